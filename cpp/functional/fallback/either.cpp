// either(a, b): a's result unless it is None, else b's, through two cached
// call sites.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Calls one function and, when it gives None, a second one with the same arguments. init stores
// both functions and only then installs the guarded entry, through which calls reach the shared
// call function. That function returns the first result unless it is None, so an error or a falsy
// value such as 0 ends the call without touching the second. The collector functions cover both
// callables and the kept object, and the pickling recipe hands back the two functions in
// constructor order.
struct Either {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    FastCall a;  // primary (owned)
    FastCall b;  // fallback, its result returned as it is (owned)
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<Either>);

namespace either {

Either* cast(PyObject* op) { return reinterpret_cast<Either*>(op); }

// Each function is held across its call: re-running __init__ from inside
// may replace it.
PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Either* self = cast(op);
    PyObject* result = call_held(self->a, cast(op), args, nargsf, kwnames);
    // This one test lets a failure through too: NULL is not None, so an exception from a is passed
    // on and b is not tried.
    if (result != Py_None) {
        return result;  // a value, or NULL with the error
    }
    // The None from a is an owned reference and has to be dropped before b's result takes its
    // place.
    Py_DECREF(result);
    return call_held(self->b, cast(op), args, nargsf, kwnames);
}

constexpr char nesting[] = " while calling either";
// This wrapped form is what init installs, so calls do not reach the plain call function directly.
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("a", "b");
    PyObject* functions[2];
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:either", keywords.names, &functions[0],
                                     &functions[1])) {
        return -1;
    }
    // Checked before either slot is touched: a None in second place must not leave a new a beside
    // the old b.
    if (refuse_none("either", functions, 2) < 0) {
        return -1;
    }
    Either* self = cast(op);
    if (replace(cast(op), self->a, functions[0]) < 0 ||
        replace(cast(op), self->b, functions[1]) < 0) {
        return -1;
    }
    // Set last, so a first __init__ that fails leaves the entry NULL, as the zeroed allocation
    // made it.
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

// Every object the instance owns has to be reported, or a cycle through it, such as a function
// that refers back to this instance, could not be collected.
int traverse(PyObject* op, visitproc visit, void* arg) {
    Either* self = cast(op);
    Py_VISIT(self->a.callable);
    Py_VISIT(self->b.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

// Py_CLEAR empties each field before dropping the reference, since the drop may run code that gets
// back to this instance. The deallocator is built on this function as well.
int clear(PyObject* op) {
    Either* self = cast(op);
    Py_CLEAR(self->a.callable);
    Py_CLEAR(self->b.callable);
    clear_kept(cast(op));
    return 0;
}

constexpr char doc[] =
    "either(a, b)\n--\n\n"
    "Try function 'a' first; if it returns None, try 'b' instead.\n\n"
    "An optimized two-function fallback using cached vectorcall. None\n"
    "decides, not falsiness; neither function may be None.\n\n"
    "Args:\n"
    "    a: The primary function.\n"
    "    b: The fallback function, called with the same arguments.\n\n"
    "Returns:\n"
    "    The result of a if it is not None, otherwise the result of b.\n\n"
    "Example:\n"
    "    >>> setting = either({'debug': False}.get, {'debug': True, 'level': 3}.get)\n"
    "    >>> setting('debug'), setting('level'), setting('colour')\n"
    "    (False, 3, None)";

PyObject* recipe(PyObject* op) {
    return (pickling::Rebuild(op, 2) << cast(op)->a << cast(op)->b).by_type();
}

}  // namespace either

constinit PyTypeObject Either_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.either",
    .tp_basicsize = sizeof(Either),
    .tp_dealloc = dealloc<either::clear, false, false, drops_free_nothing<&Either::a, &Either::b>>,
    .tp_vectorcall_offset = offsetof(Either, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = either::doc,
    .tp_traverse = either::traverse,
    .tp_clear = either::clear,
    .tp_methods = pickling::methods<either::recipe>,
    .tp_init = either::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
