// walker(function): function applied to every leaf of nested tuples, lists
// and dicts, copy on write: a container is rebuilt only when something in it
// changed (by identity), and unchanged elements are shared.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Walker {
    PyObject_HEAD
    PyObject* func;                  // applied to leaves (owned)
    vectorcallfunc func_vectorcall;  // its entry (extract_vectorcall)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<Walker>);

namespace walker {

Walker* cast(PyObject* op) { return reinterpret_cast<Walker*>(op); }

// The function is the one held when the walk began: it may re-run the
// walker's __init__ on any leaf, which releases the stored one.
PyObject* walk(const Held& func, PyObject* obj);

// Tuples and lists alike; a list is read at its current length at each
// step, and each element is held while it is walked: the function may
// change the list meanwhile.
// A new reference, or NULL past a list's current end; a list's item is
// read with its increment in the list's own lock without the GIL.
template <bool IsList>
PyObject* item(PyObject* seq, Py_ssize_t i) {
    return IsList ? compat::list_item_ref(seq, i) : Py_NewRef(PyTuple_GET_ITEM(seq, i));
}

template <bool IsList>
Py_ssize_t length(PyObject* seq) {
    return IsList ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq);
}

// A new container after the first change at `from`: the elements before it
// shared, `changed` (a new reference, taken over) in its place, the rest
// walked into it.
template <bool IsList>
PyObject* walk_sequence_from(const Held& func, PyObject* seq, Py_ssize_t from, PyObject* changed) {
    Py_ssize_t n = length<IsList>(seq);
    if (from >= n) {
        // A list emptied past the change while it was walked: what it now
        // holds was walked already and left unchanged.
        Py_DECREF(changed);
        return PyList_GetSlice(seq, 0, n);
    }
    Ref fresh = Ref::steal(IsList ? PyList_New(n) : PyTuple_New(n));
    if (!fresh) {
        Py_DECREF(changed);
        return nullptr;
    }
    auto store = [&](Py_ssize_t i, PyObject* value) {
        if constexpr (IsList) {
            PyList_SET_ITEM(fresh.get(), i, value);
        } else {
            PyTuple_SET_ITEM(fresh.get(), i, value);
        }
    };
    // An item gone meanwhile (another thread shortened the list) leaves
    // its slot NULL, inside what the deletion below cuts off.
    for (Py_ssize_t i = 0; i < from; ++i) {
        if (PyObject* shared = item<IsList>(seq, i)) {
            store(i, shared);
        }
    }
    store(from, changed);
    for (Py_ssize_t j = from + 1; j < n; ++j) {
        Ref element = Ref::steal(item<IsList>(seq, j));
        if (!element) {
            break;
        }
        PyObject* walked = walk(func, element.get());
        if (walked == nullptr) {
            return nullptr;
        }
        store(j, walked);
    }
    if constexpr (IsList) {
        // Shrunk meanwhile: the result ends where the list now does, or at
        // its first slot never filled (NULL, which the deletion skips).
        Py_ssize_t end = length<IsList>(seq);
        for (Py_ssize_t i = 0; compat::free_threaded && i < n && i < end; ++i) {
            if (PyList_GET_ITEM(fresh.get(), i) == nullptr) {
                end = i;  // a gap only another thread leaves
            }
        }
        if (end < n) {
            if (PyList_SetSlice(fresh.get(), end, n, nullptr) < 0) {
                return nullptr;
            }
        }
    }
    return fresh.release();
}

template <bool IsList>
PyObject* walk_sequence(const Held& func, PyObject* seq) {
    for (Py_ssize_t i = 0; i < length<IsList>(seq); ++i) {
        Ref element = Ref::steal(item<IsList>(seq, i));
        if (!element) {
            break;  // shortened by another thread since the test
        }
        PyObject* walked = walk(func, element.get());
        if (walked == nullptr) {
            return nullptr;
        }
        if (walked != element.get()) {
            return walk_sequence_from<IsList>(func, seq, i, walked);
        }
        Py_DECREF(walked);
    }
    return Py_NewRef(seq);
}

PyObject* walk_tuple(const Held& func, PyObject* t) { return walk_sequence<false>(func, t); }
PyObject* walk_list(const Held& func, PyObject* l) { return walk_sequence<true>(func, l); }

// Only values are walked; keys stay as they are.
PyObject* walk_dict(const Held& func, PyObject* d) {
    Ref copy;  // made at the first change
    Py_ssize_t pos = 0;
    PyObject* key;
    PyObject* value;
    while (compat::dict_next_ref(d, &pos, &key, &value)) {
        Ref held_key = Ref::steal(key);
        Ref held_value = Ref::steal(value);
        Ref walked = Ref::steal(walk(func, value));
        if (!walked) {
            return nullptr;
        }
        if (!copy && walked.get() == value) {
            continue;
        }
        if (!copy) {
            copy = Ref::steal(PyDict_Copy(d));
            if (!copy) {
                return nullptr;
            }
        }
        if (PyDict_SetItem(copy.get(), key, walked.get()) < 0) {
            return nullptr;
        }
    }
    return copy ? copy.release() : Py_NewRef(d);
}

PyObject* walk(const Held& func, PyObject* obj) {
    if (obj == Py_None) {
        return Py_NewRef(Py_None);
    }
    PyTypeObject* type = Py_TYPE(obj);
    if (type != &PyTuple_Type && type != &PyList_Type && type != &PyDict_Type) {
        PyObject* one[1] = {obj};
        return func(one, 1, nullptr);
    }
    // A container that holds itself, or nesting past the guard, is an error.
    RecursionGuard guard;
    if (!guard.enter(" while walking a nested structure")) {
        return nullptr;
    }
    PyObject* result = type == &PyTuple_Type ? walk_tuple(func, obj)
                     : type == &PyList_Type  ? walk_list(func, obj)
                                             : walk_dict(func, obj);
    guard.leave();
    return result;
}

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(op));
    if (nargs == 1 && kwnames == nullptr) {
        Walker* self = cast(op);
        Held func(self->func_vectorcall, self->func, cast(op));  // __init__ may run again meanwhile
        if (!func) {
            return nullptr;
        }
        return walk(func, args[0]);
    }
    if (nargs == 1) {
        PyErr_Format(PyExc_TypeError,
                     "%S currently only takes single positional parameter, keywords: %S passed",
                     type, kwnames);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%S currently only takes single positional parameter, %i passed", type,
                     static_cast<int>(nargs));
    }
    return nullptr;
}

constexpr char where[] = " while calling walker";
constexpr auto vectorcall = guarded<where, call>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function");
    PyObject* function;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:walker", keywords.names, &function)) {
        return -1;
    }
    // None included: a walk needs a function to apply.
    if (require_callable("function", function) < 0) {
        return -1;
    }
    Walker* self = cast(op);
    if (replace(self, self->func_vectorcall, self->func, FastCall::any(Py_NewRef(function))) < 0) {
        return -1;
    }
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->func);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->func);
    clear_kept(cast(op));
    return 0;
}

constexpr char doc[] =
    "walker(function)\n--\n\n"
    "Recursively walk and transform nested data structures.\n\n"
    "Tuples, lists and dicts are traversed and function is applied to every\n"
    "leaf (anything else; None is left as it is). The structure is preserved\n"
    "and copied only on write: a container is rebuilt only when something in\n"
    "it changed, and unchanged parts are shared.\n\n"
    "Args:\n"
    "    function: The transform applied to leaves.\n\n"
    "Returns:\n"
    "    A callable that walks and transforms nested structures.\n\n"
    "Example:\n"
    "    >>> double = walker(lambda x: x * 2 if isinstance(x, int) else x)\n"
    "    >>> double({'a': [1, 2], 'b': 3})\n"
    "    {'a': [2, 4], 'b': 6}";

PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->func).by_type(); }

}  // namespace walker

constinit PyTypeObject Walker_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.walker",
    .tp_basicsize = sizeof(Walker),
    .tp_dealloc = dealloc<walker::clear>,
    .tp_vectorcall_offset = offsetof(Walker, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = walker::doc,
    .tp_traverse = walker::traverse,
    .tp_clear = walker::clear,
    .tp_methods = pickling::methods<walker::recipe>,
    .tp_init = walker::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
