// The hidden predicate type behind isinstanceof, instance_test and
// notinstance_test. The variant is chosen once, as the instance's entry.
// The test is structural (PyObject_TypeCheck): no __instancecheck__ hooks,
// no virtual subclasses, no __class__ attribute.
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// The fields are filled once, by `create`. `vectorcall` does double duty: it is what a call runs,
// and `recipe` compares it to learn which variant the instance is.
struct InstanceTest {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* type;    // the type tested (owned)
    PyObject* andnot;  // the type excluded, or NULL (owned)
};

// offsetof, used for tp_vectorcall_offset, and the casts from PyObject* both rely on standard
// layout.
static_assert(std::is_standard_layout_v<InstanceTest>);

namespace instancetest {

InstanceTest* cast(PyObject* op) { return reinterpret_cast<InstanceTest*>(op); }

// The one argument of a well-formed call, or NULL with `message` raised.
PyObject* only_argument(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                        const char* message) {
    // PyVectorcall_NARGS masks off the flag bit that callers may set in `nargsf`. An empty
    // `kwnames` tuple passes; f(x, y=1) has one positional but one keyword name, so it is refused.
    if (PyVectorcall_NARGS(nargsf) != 1 || (kwnames != nullptr && PyTuple_GET_SIZE(kwnames))) {
        PyErr_SetString(PyExc_TypeError, message);
        return nullptr;
    }
    // Borrowed from the caller's argument array: whoever returns it must take a new reference, as
    // `filter` does.
    return args[0];
}

// Subclasses count: True passes for int, since bool derives from int. The cast is unchecked, so
// `type` must already be a type object.
bool is_a(PyObject* obj, PyObject* type) {
    return PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(type));
}

PyObject* instanceof(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* obj = only_argument(args, nargsf, kwnames, "instanceof takes one positional argument");
    if (obj == nullptr) {
        return nullptr;
    }
    return PyBool_FromLong(is_a(obj, cast(op)->type));
}

// An instance of `type` that is not also an instance of `andnot`.
PyObject* instanceof_andnot(PyObject* op, PyObject* const* args, size_t nargsf,
                            PyObject* kwnames) {
    PyObject* obj = only_argument(args, nargsf, kwnames, "instanceof takes one positional argument");
    if (obj == nullptr) {
        return nullptr;
    }
    InstanceTest* self = cast(op);
    // With type int and andnot bool, 3 gives True, True gives False, and "a" gives False at the
    // first test. `andnot` is read without a NULL check, so this entry belongs only on instances
    // made with one.
    return PyBool_FromLong(is_a(obj, self->type) && !is_a(obj, self->andnot));
}

// Named arrays, since `filter` takes its message as a template argument.
constexpr char instance_test_message[] = "instance_test takes one positional argument";
constexpr char notinstance_test_message[] = "notinstance_test takes one positional argument";

// The argument itself when its test result is `keep`, else None.
template <bool keep, const char* message>
PyObject* filter(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* obj = only_argument(args, nargsf, kwnames, message);
    if (obj == nullptr) {
        return nullptr;
    }
    // For int and 5, keep=true returns 5 and keep=false returns None; for "a" it is the other way
    // round. An argument of None comes back as None in both.
    return Py_NewRef(is_a(obj, cast(op)->type) == keep ? obj : Py_None);
}

constexpr vectorcallfunc instancetest = filter<true, instance_test_message>;
constexpr vectorcallfunc notinstancetest = filter<false, notinstance_test_message>;

// Allocates through tp_alloc directly, because the type refuses instantiation from Python. The
// memory arrives zeroed and already tracked by the collector, so a traversal before the fields are
// set meets only NULLs, which Py_VISIT skips.
PyObject* create(PyObject* cls, PyObject* andnot, vectorcallfunc func) {
    PyObject* op = InstanceTest_Type.tp_alloc(&InstanceTest_Type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    InstanceTest* self = cast(op);
    self->type = Py_NewRef(cls);
    self->andnot = Py_XNewRef(andnot);
    set_entry(self->vectorcall, func);
    return op;
}

// A class can hold a predicate that tests for that same class; reporting both references lets the
// collector find such a cycle.
int traverse(PyObject* op, visitproc visit, void* arg) {
    InstanceTest* self = cast(op);
    Py_VISIT(self->type);
    Py_VISIT(self->andnot);
    return 0;
}

int clear(PyObject* op) {
    InstanceTest* self = cast(op);
    Py_CLEAR(self->type);
    Py_CLEAR(self->andnot);
    return 0;
}

constexpr char doc[] =
    "InstanceTest\n--\n\n"
    "Fast isinstance-style predicates with cached type checks.\n\n"
    "The internal type behind isinstanceof, instance_test and notinstance_test.\n"
    "It uses the direct structural type test, not isinstance().";

// Each variant is made by its own module function; the entry tells which.
PyObject* recipe(PyObject* op) {
    InstanceTest* self = cast(op);
    vectorcallfunc entry = self->vectorcall;
    // Handled apart because it alone rebuilds from two arguments: a test for int but not bool
    // reduces to isinstanceof with (int, bool).
    if (entry == instanceof_andnot) {
        return (pickling::Rebuild(op, 2) << self->type << self->andnot).by_function("isinstanceof");
    }
    // The last name is the fallback for any other entry, so a new variant needs its own case here
    // or it would be unpickled as notinstance_test.
    const char* function = entry == instanceof     ? "isinstanceof"
                         : entry == instancetest ? "instance_test"
                                                 : "notinstance_test";
    // If `clear` has emptied the field, Rebuild notes the NULL and the reduction raises an error
    // instead of returning a pair.
    return (pickling::Rebuild(op, 1) << self->type).by_function(function);
}

}  // namespace instancetest

// `andnot` must not be NULL here; the one-argument form goes through `instanceof`, which leaves
// the field NULL.
PyObject* instanceof_andnot(PyObject* cls, PyObject* andnot) {
    return instancetest::create(cls, andnot, instancetest::instanceof_andnot);
}
PyObject* instanceof(PyObject* cls) {
    return instancetest::create(cls, nullptr, instancetest::instanceof);
}
PyObject* instance_test(PyObject* cls) {
    return instancetest::create(cls, nullptr, instancetest::instancetest);
}
PyObject* notinstance_test(PyObject* cls) {
    return instancetest::create(cls, nullptr, instancetest::notinstancetest);
}

// With no base-type flag and no instance dictionary, there is no extra state to pickle: the shared
// reduce returns just the function and its arguments.
constinit PyTypeObject InstanceTest_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.InstanceTest",
    .tp_basicsize = sizeof(InstanceTest),
    .tp_dealloc = dealloc<instancetest::clear>,
    .tp_vectorcall_offset = offsetof(InstanceTest, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = instancetest::doc,
    .tp_traverse = instancetest::traverse,
    .tp_clear = instancetest::clear,
    .tp_methods = pickling::methods<instancetest::recipe>,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
