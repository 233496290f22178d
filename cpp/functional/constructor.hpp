// What the constructors share: keyword lists, the callable check, keyword
// lookups that report their errors, and the refusal of None as a call site.
#pragma once

#include <Python.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compat.hpp"
#include "ref.hpp"
#include "slots.hpp"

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

namespace detail {

// A keyword's name against an ASCII parameter name.
inline bool names_match(PyObject* key, const char* name) {
    return PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, name) == 0;
}

}  // namespace detail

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
        bool kept = accepted != nullptr && detail::names_match(key, accepted);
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

// Construction through the type's own vectorcall entry ----------------------
//
// Calling a type normally packs the arguments into a tuple and a dict and
// runs the new and init slots, which parse them by keyword list. The entry
// below skips all of that for the exact type; the init slot stays for
// re-running __init__ and for subclasses, which take the generic path.

// The generic path, for what the entry does not handle itself (a subclass,
// whose __new__ or __init__ may be overridden): the arguments packed as
// the type's own call slot expects them. Kept out of line: the entries'
// own path stays short.
[[gnu::noinline, gnu::cold]] inline PyObject* generic_construct(PyObject* type, PyObject* const* args, size_t nargsf,
                                   PyObject* kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Ref positional = Ref::steal(tuple_of(args, nargs));
    if (!positional) {
        return nullptr;
    }
    Ref keywords;
    Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nkw != 0) {
        keywords = Ref::steal(PyDict_New());
        if (!keywords) {
            return nullptr;
        }
        for (Py_ssize_t i = 0; i < nkw; ++i) {
            if (PyDict_SetItem(keywords.get(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) {
                return nullptr;
            }
        }
    }
    return Py_TYPE(type)->tp_call(type, positional.get(), keywords.get());
}

// A type's vectorcall entry from its "construct from an argument array"
// function: the exact type is built directly, anything else (a subclass)
// goes the generic way.
template <PyTypeObject* Type, PyObject* (*Build)(PyObject* const*, Py_ssize_t, PyObject*)>
PyObject* constructor(PyObject* type, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    if (type != reinterpret_cast<PyObject*>(Type)) {
        return generic_construct(type, args, nargsf, kwnames);
    }
    return Build(args, PyVectorcall_NARGS(nargsf), kwnames);
}

// A new instance of the exact (static, fixed-size) type `type` whose record
// is `Record`: zeroed past the header and not yet tracked, so that the
// entry fills it and then tracks it. Cheaper than the generic allocator,
// which works out sizes, flags and a library memset each time; subclasses
// keep that one.
template <typename Record>
PyObject* allocate_exact(PyTypeObject* type) {
    Record* self = PyObject_GC_New(Record, type);
    if (self != nullptr) {
        std::memset(reinterpret_cast<char*>(self) + sizeof(PyObject), 0,
                    sizeof(Record) - sizeof(PyObject));
    }
    return reinterpret_cast<PyObject*>(self);
}

// The same for a variable-size type, with room for `n` items after the
// record: the fixed fields are zeroed, the items are left for the entry to
// fill before it tracks the instance.
template <typename Record>
PyObject* allocate_exact(PyTypeObject* type, Py_ssize_t n) {
    Record* self = PyObject_GC_NewVar(Record, type, n);
    if (self != nullptr) {
        std::memset(reinterpret_cast<char*>(self) + sizeof(PyVarObject), 0,
                    sizeof(Record) - sizeof(PyVarObject));
    }
    return reinterpret_cast<PyObject*>(self);
}

// A constructor's parameters: the name its errors give (or none), the
// keyword names in order, and how many of them are required.
template <size_t N>
struct Signature {
    const char* function;
    const char* names[N];
    size_t required;
};

namespace detail {

inline const char* function_name(const char* function) {
    return function != nullptr ? function : "function";
}
inline const char* parentheses(const char* function) { return function != nullptr ? "()" : ""; }

// The position of `name` among kwnames, or -1.
inline Py_ssize_t find_keyword(PyObject* kwnames, Py_ssize_t nkw, const char* name) {
    for (Py_ssize_t i = 0; i < nkw; ++i) {
        if (names_match(PyTuple_GET_ITEM(kwnames, i), name)) {
            return i;
        }
    }
    return -1;
}

}  // namespace detail

// The keyword list's walk, for calls with keywords or a wrong count.
template <size_t N, typename Convert>
[[gnu::noinline]] int parse_keywords(const Signature<N>& signature, PyObject* const* args,
                                     Py_ssize_t nargs, PyObject* kwnames, Convert& convert) {
    using detail::function_name;
    using detail::parentheses;
    Py_ssize_t len = static_cast<Py_ssize_t>(N);
    Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    const char* function = signature.function;
    if (nargs + nkw > len) {
        PyErr_Format(PyExc_TypeError, "%.200s%s takes at most %d %sargument%s (%zd given)",
                     function_name(function), parentheses(function), static_cast<int>(len),
                     nargs == 0 ? "keyword " : "", len == 1 ? "" : "s", nargs + nkw);
        return -1;
    }
    Py_ssize_t unused = nkw;
    for (Py_ssize_t i = 0; i < len; ++i) {
        PyObject* value = nullptr;
        if (i < nargs) {
            value = args[i];
        } else if (unused != 0) {
            Py_ssize_t at = detail::find_keyword(kwnames, nkw, signature.names[i]);
            if (at >= 0) {
                value = args[nargs + at];
                --unused;
            }
        }
        if (value != nullptr) {
            if (convert(static_cast<size_t>(i), value) < 0) {
                return -1;
            }
            continue;
        }
        if (static_cast<size_t>(i) < signature.required) {
            PyErr_Format(PyExc_TypeError, "%.200s%s missing required argument '%s' (pos %d)",
                         function_name(function), parentheses(function), signature.names[i],
                         static_cast<int>(i + 1));
            return -1;
        }
        if (unused == 0) {
            return 0;
        }
    }
    if (unused == 0) {
        return 0;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        if (detail::find_keyword(kwnames, nkw, signature.names[i]) >= 0) {
            PyErr_Format(PyExc_TypeError,
                         "argument for %.200s%s given by name ('%s') and position (%d)",
                         function_name(function), parentheses(function), signature.names[i],
                         static_cast<int>(i + 1));
            return -1;
        }
    }
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        bool known = false;
        for (size_t i = 0; i < N && !known; ++i) {
            known = detail::names_match(key, signature.names[i]);
        }
        if (!known) {
            compat::unexpected_keyword(key, function != nullptr ? function : "this function",
                                       parentheses(function));
            return -1;
        }
    }
    return 0;
}

// Parses a vectorcall's arguments against `signature`, in the keyword
// list's way and with its messages: too many, a required one missing, one
// given by name and position, an unknown keyword. `convert(i, value)` takes
// each given argument in order (0, or -1 with an error set); the absent
// optional ones it never sees. 0, or -1 with the error.
template <size_t N, typename Convert>
int parse_arguments(const Signature<N>& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, Convert&& convert) {
    if ((kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)
        && nargs <= static_cast<Py_ssize_t>(N) && static_cast<size_t>(nargs) >= signature.required) {
        // The usual call: positional arguments only, as many as allowed.
        for (Py_ssize_t i = 0; i < nargs; ++i) {
            if (convert(static_cast<size_t>(i), args[i]) < 0) {
                return -1;
            }
        }
        return 0;
    }
    return parse_keywords(signature, args, nargs, kwnames, convert);
}

// The same, keeping each given argument as it is (borrowed) in `values`;
// the absent optional ones stay as they were.
template <size_t N>
int parse_arguments(const Signature<N>& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject* (&values)[N]) {
    if ((kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)
        && nargs <= static_cast<Py_ssize_t>(N) && static_cast<size_t>(nargs) >= signature.required) {
        for (Py_ssize_t i = 0; i < nargs; ++i) {
            values[i] = args[i];
        }
        return 0;
    }
    // The walk fills an array of its own: `values` never has its address
    // taken, so the usual call keeps it in registers.
    PyObject* found[N];
    for (size_t i = 0; i < N; ++i) {
        found[i] = values[i];
    }
    auto keep = [&](size_t i, PyObject* value) {
        found[i] = value;
        return 0;
    };
    if (parse_keywords(signature, args, nargs, kwnames, keep) < 0) {
        return -1;
    }
    for (size_t i = 0; i < N; ++i) {
        values[i] = found[i];
    }
    return 0;
}

// The keyword list's converters, with its messages. "O!": an instance of
// `type`; `position` counts from 1.
inline int check_type(const char* function, size_t position, PyObject* value,
                      PyTypeObject* type) {
    if (PyObject_TypeCheck(value, type)) {
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "%s%sargument %zu must be %.50s, not %.50s",
                 function != nullptr ? function : "", function != nullptr ? "() " : "", position,
                 type->tp_name, value == Py_None ? "None" : Py_TYPE(value)->tp_name);
    return -1;
}

// Integers stored in a C field. A value the field cannot hold is refused
// with an OverflowError, never reduced modulo a power of two, and never
// with the deprecation warning the keyword list's unsigned formats give on
// 3.15: both construction paths of a type run the same converter (the
// keyword list through "O&"), so they agree. One message form, the keyword
// list's own for "i": "<signed|unsigned> integer is greater than maximum"
// or "... less than minimum", whatever the magnitude (where "i" switches to
// "Python int too large to convert to C long" past a long). Like "i", any
// object with __index__ is taken.
namespace detail {

// The refusal, out of line: the conversion itself stays inlined in each
// constructor, and small enough there that the calls' own helpers keep
// their inlining in the link-time unit.
[[gnu::noinline, gnu::cold]] inline int out_of_range(const char* kind, bool above) {
    PyErr_Format(PyExc_OverflowError, "%s integer is %s", kind,
                 above ? "greater than maximum" : "less than minimum");
    return -1;
}

inline int integer_in(PyObject* value, long long min, long long max, const char* kind,
                      long long* out) {
    int overflow = 0;
    long long converted = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (converted == -1 && overflow == 0 && PyErr_Occurred() != nullptr) {
        return -1;
    }
    if (overflow != 0 || converted > max || converted < min) {
        return out_of_range(kind, overflow > 0 || converted > max);
    }
    *out = converted;
    return 0;
}

}  // namespace detail

// A C int.
inline int convert_int(PyObject* value, int* out) {
    long long converted = 0;  // set on success; gcc cannot see the refusal's -1
    if (detail::integer_in(value, INT_MIN, INT_MAX, "signed", &converted) < 0) {
        return -1;
    }
    *out = static_cast<int>(converted);
    return 0;
}

// A Py_ssize_t.
inline int convert_ssize(PyObject* value, Py_ssize_t* out) {
    long long converted = 0;  // set on success; gcc cannot see the refusal's -1
    if (detail::integer_in(value, PY_SSIZE_T_MIN, PY_SSIZE_T_MAX, "signed", &converted) < 0) {
        return -1;
    }
    *out = static_cast<Py_ssize_t>(converted);
    return 0;
}

// A 32-bit unsigned field. A negative int down to INT_MIN is its two's
// complement, as "I" has it (and still takes without a warning on 3.15):
// -1 is all bits set.
inline int convert_uint32(PyObject* value, uint32_t* out) {
    long long converted = 0;  // set on success; gcc cannot see the refusal's -1
    if (detail::integer_in(value, INT_MIN, UINT32_MAX, "unsigned", &converted) < 0) {
        return -1;
    }
    *out = static_cast<uint32_t>(converted);
    return 0;
}

// One of the converters above for the keyword list's "O&": 1, or 0 with
// the error.
template <typename T, int (*Convert)(PyObject*, T*)>
int converter(PyObject* value, void* out) {
    return Convert(value, static_cast<T*>(out)) == 0 ? 1 : 0;
}

}  // namespace quandrel
