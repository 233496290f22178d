// String helpers shared by the string forms of the combinators.
#include "compat.hpp"
#include "fastcall.hpp"
#include "ref.hpp"
#include "strings.hpp"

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

namespace {

// repr(callable), then ", " and str() of each further object, all inside
// `format`'s one %S; `item(i)` gives the i-th further object. Each is read
// in `owner`'s critical section, where item assignment stores.
template <typename Item>
PyObject* format_bound(const char* format, PyObject* owner, PyObject* const& callable,
                       Py_ssize_t n, Item item) {
    Ref parts = Ref::steal(PyList_New(n + 1));
    if (!parts) {
        return nullptr;
    }
    // Each object is held while its text is made: str() of one may replace
    // another (partial's items are assignable). A missing one shows the
    // interpreter's placeholder.
    Ref held;
    {
        compat::CriticalSection section(owner);
        held = Ref::borrow(callable);
    }
    PyObject* head = PyObject_Repr(held.get());
    if (head == nullptr) {
        return nullptr;
    }
    PyList_SET_ITEM(parts.get(), 0, head);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* piece = format_held(", %S", owner, item(i));
        if (piece == nullptr) {
            return nullptr;
        }
        PyList_SET_ITEM(parts.get(), i + 1, piece);
    }
    // One join rather than a concatenation per argument: linear in n.
    Ref empty = Ref::steal(PyUnicode_FromString(""));
    if (!empty) {
        return nullptr;
    }
    Ref text = Ref::steal(PyUnicode_Join(empty.get(), parts.get()));
    if (!text) {
        return nullptr;
    }
    return PyUnicode_FromFormat(format, text.get());
}

}  // namespace

PyObject* repr_bound(const char* format, PyObject* owner, PyObject* const& callable,
                     PyObject* const* args, Py_ssize_t n) {
    return format_bound(format, owner, callable, n,
                        [args](Py_ssize_t i) -> PyObject* const& { return args[i]; });
}

PyObject* repr_bound(const char* format, PyObject* owner, PyObject* const& callable,
                     const FastCall* sites, Py_ssize_t n) {
    return format_bound(format, owner, callable, n,
                        [sites](Py_ssize_t i) -> PyObject* const& { return sites[i].callable; });
}

}  // namespace quandrel
