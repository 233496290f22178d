// The rule that keeps forwarding types from forwarding the names pickle
// and copy look up.
#include "protocol.hpp"

namespace quandrel {

bool is_protocol_name(PyObject* name) {
    static constexpr const char* names[] = {
        "__reduce__",        "__reduce_ex__", "__getstate__", "__setstate__", "__getnewargs__",
        "__getnewargs_ex__", "__copy__",      "__deepcopy__",
    };
    // Most forwarded names are not dunders: one look at the first two
    // characters settles them.
    if (!PyUnicode_Check(name) || PyUnicode_GET_LENGTH(name) < 8
        || PyUnicode_READ_CHAR(name, 0) != '_' || PyUnicode_READ_CHAR(name, 1) != '_') {
        return false;
    }
    for (const char* candidate : names) {
        if (PyUnicode_CompareWithASCIIString(name, candidate) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace quandrel
