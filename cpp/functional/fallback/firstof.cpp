// firstof(*functions): the first result that is not None; the last function
// is the fallback and its result is returned as it is. Built only by the
// module function of the same name.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Keeps its callables as FastCalls inside the object's own memory and tries them in order, passing
// on the last one's result without looking at it. firstof() does the building: it refuses None
// arguments, allocates one slot per function, fills the slots and sets the vectorcall pointer.
// Calls then go through the guard into call(), which takes the number of slots from Py_SIZE. The
// collector hooks and the pickling recipe walk the same slots with the same count, so the size
// must match what was allocated.
struct FirstOf {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    // followed by Py_SIZE(self) FastCalls `dispatch`, callables owned
};

static_assert(std::is_standard_layout_v<FirstOf>);

namespace first_of {

FirstOf* cast(PyObject* op) { return reinterpret_cast<FirstOf*>(op); }
// The slots start after the fixed fields. tp_itemsize has to stay sizeof(FastCall), or tp_alloc
// would reserve the wrong amount of room for them.
FastCall* dispatch(PyObject* op) { return trailing<FastCall>(cast(op)); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t n = Py_SIZE(op);
    // Needs its own branch: with no functions, functions[n - 1] below would read slot -1.
    if (n == 0) {
        Py_RETURN_NONE;
    }
    FastCall* functions = dispatch(op);
    // Stops one short of the end. With three functions, slots 0 and 1 are tested here and slot 2
    // is called after the loop; with one function the loop is skipped.
    for (Py_ssize_t i = 0; i < n - 1; ++i) {
        PyObject* result = functions[i](args, nargsf, kwnames);
        if (result != Py_None) {
            return result;  // a value, or NULL with the error
        }
        Py_DECREF(result);
    }
    return functions[n - 1](args, nargsf, kwnames);
}

constexpr char where[] = " while calling firstof";
constexpr auto vectorcall = guarded<where, call>;

int traverse(PyObject* op, visitproc visit, void* arg) {
    return visit_all(dispatch(op), Py_SIZE(op), visit, arg);
}

int clear(PyObject* op) {
    clear_all(dispatch(op), Py_SIZE(op));
    return 0;
}

constexpr char doc[] =
    "firstof(*functions)\n--\n\n"
    "Like first(), but optimized with cached vectorcall pointers.\n\n"
    "The object firstof() returns. Functions are called in order until one\n"
    "returns a non-None value. The last function is always called without a\n"
    "None check, which provides a guaranteed fallback.\n\n"
    "Returns:\n"
    "    The first non-None result, or the result of the last function.\n\n"
    "Example:\n"
    "    >>> lookup = firstof({'a': 1}.get, {'b': 2}.get, lambda key: 0)\n"
    "    >>> lookup('a'), lookup('b'), lookup('z')\n"
    "    (1, 2, 0)";

// The type refuses direct instantiation, so the recipe names the module function as the way to
// build a copy.
PyObject* recipe(PyObject* op) {
    return pickling::Rebuild(op, Py_SIZE(op)).all(dispatch(op), Py_SIZE(op)).by_function("firstof");
}

}  // namespace first_of

PyObject* firstof(PyObject* const* args, size_t nargs) {
    // Checked before the allocation, so a refusal has no half-built object to undo.
    if (refuse_none("firstof", args, nargs) < 0) {
        return nullptr;
    }
    // tp_alloc is not set in the type below; PyType_Ready fills it in by inheritance, so the type
    // must be readied before the first call here.
    PyObject* self = FirstOf_Type.tp_alloc(&FirstOf_Type, static_cast<Py_ssize_t>(nargs));
    if (self == nullptr) {
        return nullptr;
    }
    FastCall* functions = first_of::dispatch(self);
    for (size_t i = 0; i < nargs; ++i) {
        // The slot owns its callable, hence the new reference; args only lends them.
        functions[i] = FastCall(Py_NewRef(args[i]));
    }
    // tp_call is PyVectorcall_Call, which reads this pointer, so an instance without it could not
    // be called.
    first_of::cast(self)->vectorcall = first_of::vectorcall;
    return self;
}

constinit PyTypeObject FirstOf_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.firstof",
    .tp_basicsize = sizeof(FirstOf),
    .tp_itemsize = sizeof(FastCall),
    .tp_dealloc = dealloc<first_of::clear>,
    .tp_vectorcall_offset = offsetof(FirstOf, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = first_of::doc,
    .tp_traverse = first_of::traverse,
    .tp_clear = first_of::clear,
    .tp_methods = pickling::methods<first_of::recipe>,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
