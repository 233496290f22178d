// repeatedly(function, *args): function(*args) on every call, whatever the
// call brings. A heap type, made from its PyType_Spec at import.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Calls one fixed callable with one fixed argument list, discarding whatever each caller passes.
// create checks the callable, allocates a single variable-sized object with the bound arguments in
// its tail, and installs the vectorcall entry as its last step. Calls then arrive through that
// entry, directly or by way of tp_call, and call reads the stored parts without changing them. The
// clear method empties the object for both the collector and deallocation, while recipe lists the
// same parts again for pickling.
struct Repeatedly {
    PyObject_VAR_HEAD
    FastCall f;  // the wrapped callable (owned)
    vectorcallfunc vectorcall;
    PyObject* dict;  // instance attributes, made on first assignment (owned)
    // followed by Py_SIZE(self) bound arguments `args` (owned)
};

// offsetof in the member table, and the cast between PyObject* and this struct, are well defined
// only for a standard-layout type.
static_assert(std::is_standard_layout_v<Repeatedly>);

namespace repeatedly {

Repeatedly* cast(PyObject* op) { return reinterpret_cast<Repeatedly*>(op); }
PyObject** bound(PyObject* op) { return trailing<PyObject*>(cast(op)); }

// The incoming parameters are unnamed because none affects the result: after repeatedly(next,
// numbers, None), both take() and take('ignored') run next(numbers, None).
PyObject* call(PyObject* op, PyObject* const*, size_t, PyObject*) {
    return call_bound(cast(op)->f, op, bound(op));
}

constexpr char where[] = " while calling repeatedly";
constexpr auto vectorcall = guarded<where, call>;

int normalize_function(PyObject* function) {
    if (!PyCallable_Check(function)) {
        PyErr_Format(PyExc_TypeError, "repeatedly() expects a callable, got %S", function);
        return -1;
    }
    return 0;
}

// The callable comes by keyword or as args[0], and `first` marks where the bound arguments begin.
// repeatedly(next, it, None) gives first = 1 and 3 - 1 = 2 bound arguments; repeatedly(it, None,
// function=next) gives first = 0 and the same 2.
PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    Ref hold;  // the keyword dictionary is the caller's
    Py_ssize_t first;  // of the bound arguments in `args`
    if (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0) {
        int given = keyword_argument(kwds, "function", hold);
        if (given < 0) {
            return nullptr;
        }
        // The size test refuses 'function' accompanied by another keyword; given == 0 refuses a
        // single keyword of another name.
        if (PyDict_GET_SIZE(kwds) != 1 || given == 0) {
            PyErr_SetString(PyExc_TypeError, "repeatedly() only accepts the 'function' keyword");
            return nullptr;
        }
        first = 0;
    } else if (PyTuple_GET_SIZE(args) == 0) {
        PyErr_SetString(PyExc_TypeError, "repeatedly requires at least one positional argument");
        return nullptr;
    } else {
        hold = Ref::borrow(PyTuple_GET_ITEM(args, 0));
        first = 1;
    }
    if (normalize_function(hold.get()) < 0) {
        return nullptr;
    }
    // The memory comes zero-filled and already tracked by the collector, so the fields read as
    // null until they are stored below.
    PyObject* op = PyType_GenericAlloc(type, PyTuple_GET_SIZE(args) - first);
    if (op == nullptr) {
        return nullptr;
    }
    cast(op)->f = FastCall(hold.release());
    store_from(bound(op), args, first);
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Repeatedly* self = cast(op);
    Py_VISIT(Py_TYPE(op));  // instances of a heap type own a reference to it
    Py_VISIT(self->f.callable);
    // Py_VISIT returns from this function by itself on a nonzero result; a plain helper cannot, so
    // its result is passed on by hand.
    if (int failed = visit_all(bound(op), Py_SIZE(op), visit, arg)) {
        return failed;
    }
    Py_VISIT(self->dict);
    return 0;
}

// Py_CLEAR nulls the field before dropping the reference, so a destructor that reaches this object
// again does not find a dying callable there.
int clear(PyObject* op) {
    Repeatedly* self = cast(op);
    Py_CLEAR(self->f.callable);
    clear_all(bound(op), Py_SIZE(op));
    Py_CLEAR(self->dict);
    return 0;
}

// The parts follow create's positional form, function first, so an instance built with function=
// is rebuilt without the keyword. Two bound arguments make n + 1 = 3 parts.
PyObject* recipe(PyObject* op) {
    Py_ssize_t n = Py_SIZE(op);
    return (pickling::Rebuild(op, n + 1) << cast(op)->f).all(bound(op), n).by_type();
}

PyObject* get_function(PyObject* op, void*) {
    PyObject* function = cast(op)->f.callable;
    return Py_NewRef(function != nullptr ? function : Py_None);
}

// PyType_FromSpec recognises these two names and takes the type's vectorcall and dictionary
// offsets from them; the spec has no field for either.
PyMemberDef members[] = {
    {.name = "__vectorcalloffset__", .type = T_PYSSIZET,
     .offset = offsetof(Repeatedly, vectorcall), .flags = READONLY,
     .doc = "Offset of vectorcall function pointer."},
    {.name = "__dictoffset__", .type = T_PYSSIZET, .offset = offsetof(Repeatedly, dict),
     .flags = READONLY},
    {nullptr},  // sentinel
};

PyGetSetDef getset[] = {
    {.name = "function", .get = get_function,
     .doc = "The wrapped function called on each invocation."},
    {.name = "__dict__", .get = PyObject_GenericGetDict, .set = PyObject_GenericSetDict},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "repeatedly(function, *args)\n--\n\n"
    "Wrap a function to be called repeatedly with fixed bound arguments.\n\n"
    "Each call invokes function(*args), whatever arguments it is given.\n"
    "Useful for generators, stateful computations, or in place of lazy().\n"
    "Unlike lazy(), it refuses a function that is not callable when built.\n\n"
    "Args:\n"
    "    function: The callable to call (may also be passed by keyword).\n"
    "    *args: Arguments bound once, at construction.\n\n"
    "Returns:\n"
    "    A callable that always calls function(*args).\n\n"
    "Example:\n"
    "    >>> numbers = iter([10, 20, 30])\n"
    "    >>> take = repeatedly(next, numbers, None)\n"
    "    >>> take(), take('ignored'), take(), take()\n"
    "    (10, 20, 30, None)";

// There is no Py_tp_init: create does all the work, and the inherited object.__init__ tolerates
// the extra arguments because tp_new is overridden.
PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<clear, true>)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_doc, const_cast<char*>(doc)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_methods, pickling::methods<recipe>},
    {Py_tp_members, members},
    {Py_tp_getset, getset},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_new, reinterpret_cast<void*>(create)},
    {0, nullptr},  // sentinel
};

}  // namespace repeatedly

PyType_Spec Repeatedly_Spec = {
    .name = "quandrel.functional.repeatedly",
    .basicsize = sizeof(Repeatedly),
    .itemsize = sizeof(PyObject*),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
           | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .slots = repeatedly::slots,
};

}  // namespace quandrel
