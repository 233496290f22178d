// first(*functions): the first result that is not None, or None when every
// function gave None. Calls through the interpreter's generic vectorcall.
#include "calls.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Tries functions in order and returns the first result that is not None. create keeps the
// constructor's argument tuple itself as the list of functions, and the guarded entry walks it on
// each call. Nothing replaces that tuple later: there is no __init__ slot here and the attribute
// is read-only, so a call can use it without a reference of its own. Only clear empties the field,
// and call tests for that.
struct First {
    PyObject_HEAD
    PyObject* elements;  // the constructor's positional tuple, unchanged (owned)
    vectorcallfunc vectorcall;
};

static_assert(std::is_standard_layout_v<First>);

namespace first {

First* cast(PyObject* op) { return reinterpret_cast<First*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* elements = cast(op)->elements;
    if (elements == nullptr) {
        return uninitialized(op);
    }
    // The tuple never changes and the instance owns it: no hold needed.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(elements); ++i) {
        // Every function gets the same args, nargsf and kwnames. With results None, 0 and 5 in
        // store, the loop drops the None, returns the 0 and never calls the third function.
        PyObject* result = call_entry(PyTuple_GET_ITEM(elements, i), args, nargsf,
                                               kwnames);
        if (result != Py_None) {
            return result;  // a value, or NULL with the error
        }
        Py_DECREF(result);
    }
    Py_RETURN_NONE;
}

constexpr char nesting[] = " while calling first";
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

// The functions are not checked here. An empty argument list is accepted and gives an instance
// whose calls return None, and a None among the functions is noticed only when its turn comes.
PyObject* create(PyTypeObject* type, PyObject* args, PyObject* /*kwds: ignored*/) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    First* self = cast(op);
    // The tuple is shared, not copied, so the instance takes its own reference to it.
    self->elements = Py_NewRef(args);
    set_entry(self->vectorcall, vectorcall);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->elements);
    return 0;
}

// Leaves elements NULL, the state that call answers with uninitialized.
int clear(PyObject* op) {
    Py_CLEAR(cast(op)->elements);
    return 0;
}

// READONLY matters to call: were elements assignable, a function could replace the tuple while the
// loop is still reading it. T_OBJECT reads a NULL field as None.
PyMemberDef members[] = {
    {.name = "elements", .type = T_OBJECT, .offset = offsetof(First, elements),
     .flags = READONLY, .doc = "The sequence of functions to try."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "first(*functions)\n--\n\n"
    "Return the result of the first function that doesn't return None.\n\n"
    "Functions are called in order with the same arguments until one returns\n"
    "a value other than None; if all of them return None, so does the call.\n"
    "None decides, not falsiness: 0, '' and False are results.\n\n"
    "Example:\n"
    "    >>> cache, database = {'a': 1}, {'a': 9, 'b': 0}\n"
    "    >>> lookup = first(cache.get, database.get, lambda key: 'default')\n"
    "    >>> lookup('a'), lookup('b'), lookup('z')\n"
    "    (1, 0, 'default')";

// The stored tuple already is the constructor's argument list, so it is passed on whole.
PyObject* recipe(PyObject* op) { return pickling::by_type_over(op, cast(op)->elements); }

}  // namespace first

constinit PyTypeObject First_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.first",
    .tp_basicsize = sizeof(First),
    .tp_dealloc = dealloc<first::clear>,
    .tp_vectorcall_offset = offsetof(First, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = first::doc,
    .tp_traverse = first::traverse,
    .tp_clear = first::clear,
    .tp_methods = pickling::methods<first::recipe>,
    .tp_members = first::members,
    .tp_new = first::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
