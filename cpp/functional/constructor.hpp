// What the constructors share: keyword lists, the callable check, keyword
// lookups that report their errors, and the refusal of None as a call site.
#pragma once

#include <Python.h>

#include <cstddef>

#include "ref.hpp"

namespace quandrel {

// PyArg_ParseTupleAndKeywords still takes `char**` in 3.11.
template <typename... Names>
struct KeywordList {
    char* names[sizeof...(Names) + 1];
    constexpr explicit KeywordList(Names... n) : names{const_cast<char*>(n)..., nullptr} {}
};

// The constructors' shared check of a named callable parameter: 0 when
// `value` is callable, else -1 with the TypeError naming the parameter.
// None is not callable, so callers that take None as "absent" test it first.
inline int require_callable(const char* name, PyObject* value) {
    if (PyCallable_Check(value)) {
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "Parameter '%s' must be callable, but was: %S", name, value);
    return -1;
}

// A constructor's keyword argument by name, as a new reference in `value`:
// 1 when given, 0 when absent, -1 with the error (making the key or
// comparing it failed). The interpreter's by-name lookup would drop that
// error and answer "absent".
inline int keyword_argument(PyObject* kwds, const char* name, Ref& value) {
    if (kwds == nullptr) {
        return 0;
    }
    Ref key = Ref::steal(PyUnicode_FromString(name));
    if (!key) {
        return -1;
    }
    PyObject* found = PyDict_GetItemWithError(kwds, key.get());
    if (found == nullptr) {
        return PyErr_Occurred() != nullptr ? -1 : 0;
    }
    value = Ref::borrow(found);
    return 1;
}

// partial and lazy bind positional arguments only and ignore keywords,
// where functools.partial would bind them: one RuntimeWarning per
// construction names the ignored ones (all but `accepted`, which may be
// NULL). 0, or -1 when a filter turns the warning into an error.
inline int warn_ignored_keywords(const char* function, PyObject* kwds, const char* accepted) {
    if (kwds == nullptr || PyDict_GET_SIZE(kwds) == 0) {
        return 0;
    }
    Ref ignored = Ref::steal(PyList_New(0));
    if (!ignored) {
        return -1;
    }
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwds, &position, &key, &value)) {
        bool kept = accepted != nullptr && PyUnicode_Check(key)
                    && PyUnicode_CompareWithASCIIString(key, accepted) == 0;
        if (!kept && PyList_Append(ignored.get(), key) < 0) {
            return -1;
        }
    }
    if (PyList_GET_SIZE(ignored.get()) == 0) {
        return 0;
    }
    return PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                            "%s() ignores the keyword arguments %R: it binds positional "
                            "arguments only",
                            function, ignored.get());
}

// A call site built from None is empty and must never be called, so the
// constructors that cache call sites refuse None among their callables:
// 0, or -1 with a TypeError naming the argument's position (from 1).
inline int refuse_none(const char* function, PyObject* const* args, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (args[i] == Py_None) {
            PyErr_Format(PyExc_TypeError, "%s() argument %zu must be callable, not None",
                         function, i + 1);
            return -1;
        }
    }
    return 0;
}

}  // namespace quandrel
