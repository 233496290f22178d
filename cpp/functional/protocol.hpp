// The names pickle and copy look up on an instance. A forwarding type
// answers them itself: a wrapped callable's __reduce_ex__ would pickle the
// wrapped callable alone and lose everything bound around it. Both
// forwarding and pickling rely on it.
#pragma once

#include <Python.h>

namespace quandrel {

bool is_protocol_name(PyObject* name);  // protocol.cpp

}  // namespace quandrel
