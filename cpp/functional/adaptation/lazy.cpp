// lazy(func, *args): a deferred call; every call is func(*args), whatever
// it brings.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Ties a function to fixed arguments and runs it with just those on each call. Construction has
// two ways in, create for the generic path and build for the vectorcall path, and both end in
// make, which fills the struct and the slots behind it. A call goes through the guarded wrapper to
// call, which drops whatever the caller passed and runs the function with the stored arguments.
// The result is not cached, so every call runs the function again.
struct Lazy {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    // The type sets no tp_setattro, so the inherited generic setter stores attributes here instead
    // of on the wrapped function. tp_dictoffset tells the interpreter where to look.
    PyObject* dict;     // instance attributes, made on first assignment (owned)
    FastCall function;  // the wrapped callable (owned)
    // followed by Py_SIZE(self) bound arguments `args` (owned)
};

static_assert(std::is_standard_layout_v<Lazy>);

namespace lazy {

Lazy* cast(PyObject* op) { return reinterpret_cast<Lazy*>(op); }
PyObject** bound(PyObject* op) { return trailing<PyObject*>(cast(op)); }

PyObject* call(PyObject* op, PyObject* const*, size_t, PyObject*) {
    return call_bound(cast(op)->function, op, bound(op));
}

constexpr char where[] = " while calling lazy";
constexpr auto vectorcall = guarded<where, call>;

// An instance over args[0] (the function) and the rest (bound); n >= 1.
PyObject* make(PyTypeObject* type, PyObject* const* args, Py_ssize_t n) {
    // One slot for each argument after the function: lazy(sum, [1, 2, 3]) arrives with n = 2 and
    // gets one slot, holding the list. lazy(f) gets none.
    PyObject* op = Lazy_Type.tp_alloc(type, n - 1);
    if (op == nullptr) {
        return nullptr;
    }
    cast(op)->function = FastCall::any(Py_NewRef(args[0]));
    store_all(bound(op), args + 1, n - 1);
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) {
        PyErr_SetString(PyExc_TypeError, "lazy requires at least one positional argument");
        return nullptr;
    }
    // A negative result means an error is set, so construction stops there. Otherwise the keywords
    // are dropped and not stored.
    if (warn_ignored_keywords("lazy", kwds, nullptr) < 0) {  // ignored, but said so
        return nullptr;
    }
    // Points straight into the tuple's own storage, which the caller keeps alive, so nothing is
    // copied before make stores the values.
    return make(type, &PyTuple_GET_ITEM(args, 0), n);
}

// Keywords take the generic path, which decides what they mean.
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
        return generic_construct(reinterpret_cast<PyObject*>(&Lazy_Type), args,
                                 static_cast<size_t>(nargs), kwnames);
    }
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError, "lazy requires at least one positional argument");
        return nullptr;
    }
    // Naming Lazy_Type here is right because subclasses do not inherit tp_vectorcall: they are
    // built through create, which gets the actual type.
    return make(&Lazy_Type, args, nargs);
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Lazy* self = cast(op);
    Py_VISIT(self->function.callable);
    // A nonzero result from a visitor must end the walk and be returned unchanged. The dict is
    // visited too, since an instance can be stored in its own attributes and form a cycle.
    if (int failed = visit_all(bound(op), Py_SIZE(op), visit, arg)) {
        return failed;
    }
    Py_VISIT(self->dict);
    return 0;
}

// Each field is null once released, so a second run, as when deallocation follows a collection,
// finds nothing left to drop.
int clear(PyObject* op) {
    Lazy* self = cast(op);
    Py_CLEAR(self->function.callable);
    clear_all(bound(op), Py_SIZE(op));
    Py_CLEAR(self->dict);
    return 0;
}

PyObject* repr(PyObject* op) {
    return repr_bound("quandrel.functional.lazy(%S)", op, cast(op)->function.callable, bound(op),
                      Py_SIZE(op));
}

constexpr char doc[] =
    "lazy(func, *args)\n--\n\n"
    "Defer a function call until invoked.\n\n"
    "Called with any arguments (they are ignored), the result invokes\n"
    "func(*args). Similar to partial(func, *args, required=0).\n\n"
    "Example:\n"
    "    >>> total = lazy(sum, [1, 2, 3])\n"
    "    >>> total()\n"
    "    6";

PyObject* recipe(PyObject* op) {
    Py_ssize_t n = Py_SIZE(op);
    return (pickling::Rebuild(op, n + 1) << cast(op)->function).all(bound(op), n).by_type();
}

}  // namespace lazy

constinit PyTypeObject Lazy_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.lazy",
    .tp_basicsize = sizeof(Lazy),
    .tp_itemsize = sizeof(PyObject*),
    .tp_dealloc = dealloc<lazy::clear>,
    .tp_vectorcall_offset = offsetof(Lazy, vectorcall),
    .tp_repr = lazy::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = lazy::repr,
    .tp_getattro = forwarding::getattro<Lazy, &Lazy::function>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .tp_doc = lazy::doc,
    .tp_traverse = lazy::traverse,
    .tp_clear = lazy::clear,
    .tp_methods = pickling::methods<lazy::recipe>,
    .tp_descr_get = descr_get,
    .tp_dictoffset = offsetof(Lazy, dict),
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = lazy::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Lazy_Type, lazy::build>,
};

}  // namespace quandrel
