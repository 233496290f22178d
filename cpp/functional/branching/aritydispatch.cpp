// arity_dispatch(*handlers): handler i serves calls with exactly i
// positional arguments; the last one serves every larger count too.
#include "calls.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "protocol.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Picks one of several stored callables by the number of positional arguments and forwards the
// whole call to it. create checks the handlers and stores them in the object's variable-length
// tail, so Py_SIZE is also the handler count that the other functions use as their bound. Calls
// enter through the vectorcall field, which create fills with the guarded wrapper around call.
// After create, the only function here that changes a handler is clear, which empties it, so call
// and getattro test for null before using one.
struct ArityDispatch {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    // followed by Py_SIZE(self) FastCalls `handlers`, callables owned
};

static_assert(std::is_standard_layout_v<ArityDispatch>);

namespace arity_dispatch {

ArityDispatch* cast(PyObject* op) { return reinterpret_cast<ArityDispatch*>(op); }
FastCall* handlers(PyObject* op) { return trailing<FastCall>(cast(op)); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Py_ssize_t count = Py_SIZE(op);
    // With three handlers count is 3: a call with 1 positional argument takes index 1, while calls
    // with 2 and with 7 both take index 2. create refuses fewer than two handlers, so count - 1 is
    // a valid index.
    const FastCall& handler = handlers(op)[nargs < count ? nargs : count - 1];
    // Immutable after construction: only the collector empties a handler.
    if (handler.callable == nullptr) {
        return uninitialized(op);
    }
    // The original nargsf goes on rather than the masked nargs, so the handler still sees the
    // offset flag if the caller set it. args is not shifted, so that flag stays true.
    return handler(args, nargsf, kwnames);
}

constexpr char where[] = " while calling arity_dispatch";
constexpr auto vectorcall = guarded<where, call>;

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* /*kwds*/) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    // This also stops the empty call, which would leave count - 1 at -1 in call and getattro.
    if (n <= 1) {
        PyErr_SetString(PyExc_TypeError,
                        "arity_dispatch requires at least 2 handlers "
                        "(one or more specific + a generic fallback)");
        return nullptr;
    }
    // Checking all handlers before the allocation means a refusal has no half-built object to
    // undo.
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* handler = PyTuple_GET_ITEM(args, i);
        if (!PyCallable_Check(handler)) {
            PyErr_Format(PyExc_TypeError, "arity_dispatch handler %zd must be callable, got %S", i,
                         handler);
            return nullptr;
        }
    }
    // The inherited allocator records n as Py_SIZE and zeroes the tail, so a collection that meets
    // the object before the loop below is done finds null callables, which Py_VISIT skips.
    PyObject* op = type->tp_alloc(type, n);
    if (op == nullptr) {
        return nullptr;
    }
    FastCall* items = handlers(op);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The argument tuple only lends its items, so each slot takes a reference of its own,
        // given back in clear.
        items[i] = FastCall(Py_NewRef(PyTuple_GET_ITEM(args, i)));
    }
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    FastCall* items = handlers(op);
    for (Py_ssize_t i = 0; i < Py_SIZE(op); ++i) {
        Py_VISIT(items[i].callable);
    }
    return 0;
}

int clear(PyObject* op) {
    FastCall* items = handlers(op);
    for (Py_ssize_t i = 0; i < Py_SIZE(op); ++i) {
        // Py_CLEAR nulls the slot before it drops the reference, so code run by that drop finds an
        // empty handler instead of a freed one.
        Py_CLEAR(items[i].callable);
    }
    return 0;
}

PyObject* repr(PyObject* op) {
    FastCall* items = handlers(op);
    Ref parts = Ref::steal(PyList_New(Py_SIZE(op)));
    if (!parts) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < Py_SIZE(op); ++i) {
        // A handler the collector dropped shows the interpreter's placeholder.
        PyObject* shown = PyObject_Repr(items[i].callable);
        if (shown == nullptr) {
            return nullptr;
        }
        // The list takes over the reference to shown. If a later repr fails, the list is dropped
        // with its remaining slots null, which its deallocation accepts.
        PyList_SET_ITEM(parts.get(), i, shown);
    }
    // One join rather than a concatenation per handler: linear in their number.
    Ref separator = Ref::steal(PyUnicode_FromString(", "));
    if (!separator) {
        return nullptr;
    }
    Ref text = Ref::steal(PyUnicode_Join(separator.get(), parts.get()));
    if (!text) {
        return nullptr;
    }
    return PyUnicode_FromFormat("quandrel.functional.arity_dispatch(%U)", text.get());
}

// The instance's own and its type's attributes first; any other name is
// the last handler's, the one that serves every count from its position on,
// except the pickle and copy protocol's, which stay the instance's.
PyObject* getattro(PyObject* op, PyObject* name) {
    PyObject* found = PyObject_GenericGetAttr(op, name);
    if (found != nullptr || is_protocol_name(name)) {
        return found;
    }
    // Only a missing attribute is looked up on the last handler; any other exception stays set for
    // the caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
        return nullptr;
    }
    // Without this, a successful second lookup would return a value with the first one's
    // AttributeError still set.
    PyErr_Clear();
    PyObject* last = handlers(op)[Py_SIZE(op) - 1].callable;
    if (last == nullptr) {
        return uninitialized(op);
    }
    return forwarding::read(last, name);
}

constexpr char doc[] =
    "arity_dispatch(*handlers)\n--\n\n"
    "arity_dispatch(handler_0, handler_1, ..., handler_n)\n\n"
    "Fast dispatch based on the number of positional arguments.\n\n"
    "handler_i serves calls with exactly i positional arguments; the last\n"
    "handler is the generic fallback for every larger count. Keyword\n"
    "arguments do not count and reach the handler unchanged.\n\n"
    "Example:\n"
    "    >>> area = arity_dispatch(lambda: 0, lambda side: side * side,\n"
    "    ...                       lambda width, height: width * height)\n"
    "    >>> area(), area(3), area(2, 5)\n"
    "    (0, 9, 10)";

PyObject* recipe(PyObject* op) {
    // Slot order must be kept, because a handler's index is the argument count it serves.
    return pickling::Rebuild(op, Py_SIZE(op)).all(handlers(op), Py_SIZE(op)).by_type();
}

}  // namespace arity_dispatch

// Handlers are stored by tp_new and there is no tp_init here, so running __init__ again cannot
// swap them during a call.
constinit PyTypeObject ArityDispatch_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.arity_dispatch",
    .tp_basicsize = sizeof(ArityDispatch),
    .tp_itemsize = sizeof(FastCall),
    .tp_dealloc = dealloc<arity_dispatch::clear>,
    .tp_vectorcall_offset = offsetof(ArityDispatch, vectorcall),
    .tp_repr = arity_dispatch::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = arity_dispatch::repr,
    .tp_getattro = arity_dispatch::getattro,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = arity_dispatch::doc,
    .tp_traverse = arity_dispatch::traverse,
    .tp_clear = arity_dispatch::clear,
    .tp_methods = pickling::methods<arity_dispatch::recipe>,
    .tp_descr_get = descr_get,
    .tp_new = arity_dispatch::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
