// String helpers shared by the string forms of the combinators.
#include "functional.hpp"

namespace quandrel {

PyObject* join(const char* sep, PyObject* elements) {
    Ref parts = Ref::steal(PyList_New(PyTuple_Size(elements)));
    if (!parts) {
        return nullptr;
    }
    // The size is asked again at each step: str() of an item runs Python code.
    for (Py_ssize_t i = 0; i < PyTuple_Size(elements); ++i) {
        PyObject* item = PyTuple_GetItem(elements, i);
        if (item == nullptr) {
            return nullptr;
        }
        PyObject* text = PyObject_Str(item);
        if (text == nullptr) {
            return nullptr;
        }
        PyList_SET_ITEM(parts.get(), i, text);
    }
    Ref separator = Ref::steal(PyUnicode_FromString(sep));
    if (!separator) {
        return nullptr;
    }
    return PyUnicode_Join(separator.get(), parts.get());
}

}  // namespace quandrel
