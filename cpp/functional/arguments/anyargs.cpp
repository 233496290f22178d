// anyargs(function): function() on every call, whatever the call brings.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Adapts a callable that takes no arguments so that it can be called with any. create stores the
// callable together with its vectorcall entry, looked up once, and call jumps straight to that
// entry with an empty argument list. The pair must stay matched, which holds because no code here
// replaces func after construction; clear can only empty it.
struct AnyArgs {
    PyObject_HEAD
    PyObject* func;                  // the wrapped callable (owned)
    vectorcallfunc func_vectorcall;  // its entry (extract_vectorcall)
    vectorcallfunc vectorcall;
};

static_assert(std::is_standard_layout_v<AnyArgs>);

namespace anyargs {

AnyArgs* cast(PyObject* op) { return reinterpret_cast<AnyArgs*>(op); }

// The callee gets a null array and a count of 0 without PY_VECTORCALL_ARGUMENTS_OFFSET, since
// there is no slot before the array that it could borrow.
PyObject* call(PyObject* op, PyObject* const*, size_t, PyObject*) {
    AnyArgs* self = cast(op);
    if (self->func == nullptr) {  // emptied by the collector
        return uninitialized(op);
    }
    // Nothing can replace func: the instance is immutable.
    return self->func_vectorcall(self->func, nullptr, 0, nullptr);
}

constexpr char where[] = " while calling anyargs";
constexpr auto vectorcall = guarded<where, call>;

// Any object is taken: None, or anything else not callable, fails at the
// call with the interpreter's own TypeError.
PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function");
    PyObject* function;
    // The parsed pointer is borrowed from args or kwds, hence the new reference taken when it is
    // stored.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:anyargs", keywords.names, &function)) {
        return nullptr;
    }
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    AnyArgs* self = cast(op);
    self->func = Py_NewRef(function);
    self->func_vectorcall = extract_vectorcall(function);
    set_entry(self->vectorcall, vectorcall);
    return op;
}

// The type is static, so instances hold no reference to it that would need visiting, unlike those
// of a heap type.
int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->func);
    return 0;
}

// func_vectorcall keeps its old value here, which is why call tests func and not the entry.
int clear(PyObject* op) {
    Py_CLEAR(cast(op)->func);
    return 0;
}

constexpr char doc[] =
    "anyargs(function)\n--\n\n"
    "Wrap a no-argument function to accept (and ignore) any arguments.\n\n"
    "The wrapped function is always called with no arguments.\n\n"
    "Args:\n"
    "    function: A callable taking no arguments.\n\n"
    "Returns:\n"
    "    A callable that ignores all its arguments and calls function().\n\n"
    "Example:\n"
    "    >>> fresh = anyargs(list)\n"
    "    >>> fresh('ignored', key='ignored')  # list(), whatever the call gets\n"
    "    []";

PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->func).by_type(); }

}  // namespace anyargs

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass this type, and without tp_descr_get an
// instance stored on a class is returned as it is, not bound as a method.
constinit PyTypeObject AnyArgs_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.anyargs",
    .tp_basicsize = sizeof(AnyArgs),
    .tp_dealloc = dealloc<anyargs::clear>,
    .tp_vectorcall_offset = offsetof(AnyArgs, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = anyargs::doc,
    .tp_traverse = anyargs::traverse,
    .tp_clear = anyargs::clear,
    .tp_methods = pickling::methods<anyargs::recipe>,
    .tp_new = anyargs::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
