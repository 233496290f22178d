// TypePredicate(type): True when the first argument's type is exactly
// `type`; subclasses do not match.
#include "constructor.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Compares the type of the first positional argument with one stored type by pointer identity.
// `create` and `build` parse and check the argument in their own ways, then meet in `make`, which
// takes the reference and installs `vectorcall` in the record. The stored type is visible to the
// collector through `traverse` and released by `clear`.
struct TypePredicate {
    PyObject_HEAD
    PyObject* cls;  // the exact type to match (owned)
    vectorcallfunc vectorcall;
};

static_assert(std::is_standard_layout_v<TypePredicate>);

namespace type_predicate {

TypePredicate* cast(PyObject* op) { return reinterpret_cast<TypePredicate*>(op); }

PyObject* vectorcall(PyObject* op, PyObject* const* args, size_t nargsf, PyObject*) {
    // Only positional arguments count, so a call with nothing but keywords raises too. The macro
    // also strips the flag bit that callers may set in `nargsf`, which a direct comparison with 0
    // would miss.
    if (PyVectorcall_NARGS(nargsf) == 0) {
        PyErr_SetString(PyExc_TypeError,
                        "TypePredicate takes at least one positional argument, the object to test");
        return nullptr;
    }
    // Identity ignores inheritance: with `int` stored, 5 gives True but True gives False, because
    // its type is `bool`. Further arguments are ignored. After `clear` the stored pointer is NULL,
    // which equals no object's type, so the answer is False.
    return PyBool_FromLong(reinterpret_cast<PyObject*>(Py_TYPE(args[0])) == cast(op)->cls);
}

PyObject* make(PyTypeObject* type, PyObject* cls) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    cast(op)->cls = Py_NewRef(cls);
    set_entry(cast(op)->vectorcall, vectorcall);
    return op;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("type");
    PyObject* cls;
    // `O!` raises TypeError unless the argument is an instance of `type`; classes with a custom
    // metaclass pass as well.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!:TypePredicate", keywords.names,
                                     &PyType_Type, &cls)) {
        return nullptr;
    }
    return make(type, cls);
}

constexpr Signature<1> signature{"TypePredicate", {"type"}, 1};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* cls = nullptr;
    // The callback both stores the value and checks it, and its return value reports whether the
    // check passed. `cls` is therefore used only after parsing has succeeded as a whole.
    if (parse_arguments(signature, args, nargs, kwnames, [&](size_t, PyObject* value) {
            cls = value;
            return check_type(signature.function, 1, value, &PyType_Type);
        }) < 0) {
        return nullptr;
    }
    return make(&TypePredicate_Type, cls);
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    // A class can hold this predicate in one of its own attributes while the predicate holds the
    // class; without this visit the collector could not find that cycle.
    Py_VISIT(cast(op)->cls);
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->cls);
    return 0;
}

PyMemberDef members[] = {
    {.name = "type", .type = T_OBJECT, .offset = offsetof(TypePredicate, cls),
     .flags = READONLY, .doc = "The exact type to match against."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "TypePredicate(type)\n--\n\n"
    "Test if an object's type is exactly the given type.\n\n"
    "A direct type comparison, not isinstance(): subclasses do not match.\n\n"
    "Example:\n"
    "    >>> from collections import OrderedDict\n"
    "    >>> is_dict = TypePredicate(dict)\n"
    "    >>> is_dict({}), is_dict(OrderedDict())\n"
    "    (True, False)";

PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->cls).by_type(); }

}  // namespace type_predicate

// The type lacks the base-type flag, so Python code cannot subclass it. That is why `build` can
// name `TypePredicate_Type` outright, while `create` passes on the type it was given.
constinit PyTypeObject TypePredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.TypePredicate",
    .tp_basicsize = sizeof(TypePredicate),
    .tp_dealloc = dealloc<type_predicate::clear, false, false,
                          drops_free_nothing<&TypePredicate::cls>>,
    .tp_vectorcall_offset = offsetof(TypePredicate, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = type_predicate::doc,
    .tp_traverse = type_predicate::traverse,
    .tp_clear = type_predicate::clear,
    .tp_methods = pickling::methods<type_predicate::recipe>,
    .tp_members = type_predicate::members,
    .tp_new = type_predicate::create,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&TypePredicate_Type, type_predicate::build>,
};

}  // namespace quandrel
