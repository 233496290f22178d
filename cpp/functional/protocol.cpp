// The rule that keeps forwarding types from forwarding the names pickle
// and copy look up.
#include "protocol.hpp"

#include <cstddef>

namespace quandrel {

namespace {

// Most forwarded names are not dunders: one look at the first two
// characters settles them.
template <std::size_t N>
bool is_one_of(PyObject* name, const char* const (&names)[N]) {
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

}  // namespace

bool is_protocol_name(PyObject* name) {
    static constexpr const char* names[] = {
        "__reduce__",        "__reduce_ex__", "__getstate__", "__setstate__", "__getnewargs__",
        "__getnewargs_ex__", "__copy__",      "__deepcopy__",
    };
    return is_one_of(name, names);
}

bool is_introspection_name(PyObject* name) {
    static constexpr const char* names[] = {"__signature__", "__class__"};
    return is_one_of(name, names);
}

bool is_wrapped_name(PyObject* name) {
    static constexpr const char* names[] = {"__wrapped__"};
    return is_one_of(name, names);
}

}  // namespace quandrel
