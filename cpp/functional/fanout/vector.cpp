// juxt(*functions): every function called with the same arguments, the
// results returned as a tuple in the functions' order.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Holds a fixed row of callables and, when called, hands the same arguments to each in turn and
// collects the results in a tuple. The two constructors, create for tp_new and build for the
// type's vectorcall, refuse an empty argument list and meet in make, which fills the trailing
// slots and then sets the call entry. The length is fixed at allocation and bounds the walks in
// call, traverse and clear. Slots can be emptied by clear while the object is still reachable, so
// call tests each one before using it.
struct Vector {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    PyObject* dict;  // instance attributes, made on first assignment (owned)
    // followed by Py_SIZE(self) functions `funcs` (owned)
};

// offsetof on the fields below and the casts between PyObject* and Vector* rely on this layout.
static_assert(std::is_standard_layout_v<Vector>);

namespace vector {

Vector* cast(PyObject* op) { return reinterpret_cast<Vector*>(op); }
PyObject** funcs(PyObject* op) { return trailing<PyObject*>(cast(op)); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t n = Py_SIZE(op);
    Ref results = Ref::steal(PyTuple_New(n));
    if (!results) {
        return nullptr;
    }
    // The functions never change and the instance owns them: no hold needed.
    PyObject** functions = funcs(op);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (functions[i] == nullptr) {  // emptied by the collector
            return uninitialized(op);
        }
        // The argument array is reused as it is for every function: a callee that borrows the slot
        // before it must restore that slot before returning. With min, max and sum on [3, 1, 2],
        // the passes store 1, 3 and 6.
        PyObject* result = call_entry(functions[i], args, nargsf, kwnames);
        if (result == nullptr) {
            // Dropping the half-filled tuple releases the results stored so far; its remaining
            // slots are still null, which tuple deallocation accepts.
            return nullptr;
        }
        PyTuple_SET_ITEM(results.get(), i, result);
    }
    return results.release();
}

constexpr char nesting[] = " while calling juxt";
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

PyObject* make(PyTypeObject* type, PyObject* const* args, Py_ssize_t n) {
    // The generic allocator zeroes the record and its n slots and starts collector tracking, so a
    // collection during the fill meets null slots, which the visiting macro skips.
    PyObject* op = Vector_Type.tp_alloc(type, n);
    if (op == nullptr) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        funcs(op)[i] = Py_NewRef(args[i]);
    }
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* /*kwds: ignored*/) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) {
        PyErr_SetString(PyExc_TypeError, "Vector requires at least one positional argument");
        return nullptr;
    }
    return make(type, &PyTuple_GET_ITEM(args, 0), n);
}

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* /*kwnames: ignored*/) {
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError, "Vector requires at least one positional argument");
        return nullptr;
    }
    return make(&Vector_Type, args, nargs);
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    // A nonzero answer from the visitor must end the walk and be returned unchanged.
    if (int failed = visit_all(funcs(op), Py_SIZE(op), visit, arg)) {
        return failed;
    }
    Py_VISIT(cast(op)->dict);
    return 0;
}

int clear(PyObject* op) {
    clear_all(funcs(op), Py_SIZE(op));
    Py_CLEAR(cast(op)->dict);
    return 0;
}

PyObject* repr(PyObject* op) {
    // The first function fills the callable's place and the other Py_SIZE - 1 follow as its
    // arguments, which relies on the constructors refusing zero functions.
    return repr_bound("quandrel.functional.Vector(%S)", op, funcs(op)[0], funcs(op) + 1,
                      Py_SIZE(op) - 1);
}

constexpr char doc[] =
    "juxt(*functions)\n--\n\n"
    "Juxtapose functions: call each with the same args, return tuple of results.\n\n"
    "Useful for computing several values from the same input:\n"
    "juxt(f, g, h)(x) == (f(x), g(x), h(x)).\n\n"
    "Example:\n"
    "    >>> stats = juxt(min, max, sum)\n"
    "    >>> stats([3, 1, 2])\n"
    "    (1, 3, 6)";

PyObject* recipe(PyObject* op) {
    // The functions alone are the constructor's arguments, in order, so calling the type with them
    // rebuilds an equal row.
    return pickling::Rebuild(op, Py_SIZE(op)).all(funcs(op), Py_SIZE(op)).by_type();
}

}  // namespace vector

constinit PyTypeObject Vector_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.juxt",
    .tp_basicsize = sizeof(Vector),
    .tp_itemsize = sizeof(PyObject*),
    .tp_dealloc = dealloc<vector::clear>,
    .tp_vectorcall_offset = offsetof(Vector, vectorcall),
    .tp_repr = vector::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = vector::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .tp_doc = vector::doc,
    .tp_traverse = vector::traverse,
    .tp_clear = vector::clear,
    .tp_methods = pickling::methods<vector::recipe>,
    .tp_descr_get = descr_get,
    .tp_dictoffset = offsetof(Vector, dict),
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = vector::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Vector_Type, vector::build>,
};

}  // namespace quandrel
