// apply_list(function, *initial)(items, *suffix, **kwargs):
// function(*initial, *items, *suffix, **kwargs).
#include "arguments.hpp"
#include "calls.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Builds callables that spread one iterable into positional arguments. create stores the function
// in the struct and the initial arguments in the slots behind it, then sets the vectorcall entry.
// A call enters through the guarded wrapper and reaches call, which joins the initial arguments,
// the items and the rest in one temporary array and hands that to the function. After creation
// only clear touches the stored references, emptying them.
struct ApplyList {
    PyObject_VAR_HEAD
    FastCall function;  // the wrapped callable (owned)
    vectorcallfunc vectorcall;
    // followed by Py_SIZE(self) initial arguments `prefix` (owned)
};

// The type table uses offsetof, which is only sure to work on a standard-layout struct.
static_assert(std::is_standard_layout_v<ApplyList>);

namespace applylist {

ApplyList* cast(PyObject* op) { return reinterpret_cast<ApplyList*>(op); }
PyObject** prefix(PyObject* op) { return trailing<PyObject*>(cast(op)); }

PyObject* no_positional() {
    PyErr_SetString(PyExc_TypeError, "apply_list() requires at least one positional argument");
    return nullptr;
}

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    if (p == 0) {
        return no_positional();
    }
    FastCall function = cast(op)->function;
    // clear leaves a null callable behind, so a call that arrives afterwards stops here, before it
    // reads the emptied initial arguments.
    if (function.callable == nullptr) {
        return uninitialized(op);
    }
    // Held until the call returns, so its items stay alive during it.
    Ref items = Ref::steal(PySequence_Fast(
        args[0], "apply_list() expects the first positional argument to be a sequence or iterable"));
    if (!items) {
        return nullptr;
    }
    Py_ssize_t k = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    Py_ssize_t m = Py_SIZE(op);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    Py_ssize_t positional = m + n + (p - 1);
    // Room for the free slot, all positional arguments and the keyword values. apply_list(print,
    // 'values:')(['a', 'b'], 'c', sep=', ') has m = 1, n = 2, p = 2 and k = 1, so positional is 4
    // and the array has 6 entries.
    ArgumentArray<> buffer(static_cast<size_t>(positional + k) + 1);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    PyObject** from_items = copy_arguments(slots, prefix(op), m);
    PyObject** after_items =
        copy_arguments(from_items, PySequence_Fast_ITEMS(items.get()), n);
    // Keyword values follow the positional ones in args, so one copy brings both, and kwnames
    // still matches the last k entries.
    copy_arguments(after_items, args + 1, p - 1 + k);
    // A list the caller still holds can be emptied by the callee: its items
    // are held for the call too. A tuple cannot change.
    bool shared = PyList_CheckExact(items.get()) && items.get() == args[0];
    // PySequence_Fast returns an exact list or tuple itself and builds a new list from anything
    // else. That new list is held by items alone, so it needs no extra references.
    if (shared) {
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_INCREF(from_items[i]);
        }
    }
    PyObject* result =
        function(slots, static_cast<size_t>(positional) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    if (shared) {
        // Walks the array, not the list, which may have changed by now: the n objects released are
        // the ones taken above, also when the call failed.
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_DECREF(from_items[i]);
        }
    }
    return result;
}

constexpr char where[] = " while calling apply_list";
constexpr auto vectorcall = guarded<where, call>;

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    if (kwds != nullptr && PyDict_GET_SIZE(kwds) != 0) {
        PyErr_SetString(PyExc_TypeError, "apply_list() does not accept keyword arguments");
        return nullptr;
    }
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) {
        return no_positional();
    }
    PyObject* function = PyTuple_GET_ITEM(args, 0);
    if (!PyCallable_Check(function)) {
        PyErr_Format(PyExc_TypeError, "apply_list() expects a callable, got %S", function);
        return nullptr;
    }
    // The memory comes zeroed, so slots not yet stored read as null to the collector. The size n -
    // 1 leaves out the function, which has its own field.
    PyObject* op = ApplyList_Type.tp_alloc(type, n - 1);
    if (op == nullptr) {
        return nullptr;
    }
    cast(op)->function = FastCall(Py_NewRef(function));
    set_entry(cast(op)->vectorcall, vectorcall);
    store_from(prefix(op), args, 1);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->function.callable);
    return visit_all(prefix(op), Py_SIZE(op), visit, arg);
}

// The callable goes first and is set to null before its reference is dropped, so code run by that
// release cannot call into half-emptied arguments.
int clear(PyObject* op) {
    Py_CLEAR(cast(op)->function.callable);
    clear_all(prefix(op), Py_SIZE(op));
    return 0;
}

constexpr char doc[] =
    "apply_list(function, *initial)\n--\n\n"
    "Create a callable that expands a sequence into positional arguments.\n\n"
    "apply_list(function, *initial)(items, *suffix, **kwargs) calls\n"
    "function(*initial, *items, *suffix, **kwargs). items may be any\n"
    "sequence or iterable. Attribute reads and writes act on function.\n\n"
    "Example:\n"
    "    >>> apply_list(max)([3, 1, 2])\n"
    "    3\n"
    "    >>> apply_list(print, 'values:')(['a', 'b'], 'c', sep=', ')\n"
    "    values:, a, b, c";

// Function first, then the initial arguments: the order in which create takes them.
PyObject* recipe(PyObject* op) {
    Py_ssize_t n = Py_SIZE(op);
    return (pickling::Rebuild(op, n + 1) << cast(op)->function).all(prefix(op), n).by_type();
}

}  // namespace applylist

constinit PyTypeObject ApplyList_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.apply_list",
    .tp_basicsize = sizeof(ApplyList),
    .tp_itemsize = sizeof(PyObject*),
    .tp_dealloc = dealloc<applylist::clear>,
    .tp_vectorcall_offset = offsetof(ApplyList, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_getattro = forwarding::getattro<ApplyList, &ApplyList::function>,
    .tp_setattro = forwarding::setattro<ApplyList, &ApplyList::function>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .tp_doc = applylist::doc,
    .tp_traverse = applylist::traverse,
    .tp_clear = applylist::clear,
    .tp_methods = pickling::methods<applylist::recipe>,
    .tp_descr_get = descr_get,
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = applylist::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
