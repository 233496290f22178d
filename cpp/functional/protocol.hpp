// The names pickle and copy look up on an instance. A forwarding type
// answers them itself: a wrapped callable's __reduce_ex__ would pickle the
// wrapped callable alone and lose everything bound around it. Both
// forwarding and pickling rely on it.
#pragma once

#include <Python.h>

namespace quandrel {

bool is_protocol_name(PyObject* name);  // protocol.cpp

// The names inspect reads to find a callable's signature: a forwarding type
// answers them itself too, or inspect would take the wrapped callable's
// signature (its __class__ says "function") for the instance's own.
bool is_introspection_name(PyObject* name);  // protocol.cpp
bool is_wrapped_name(PyObject* name);        // protocol.cpp: "__wrapped__"

}  // namespace quandrel
