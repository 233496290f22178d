// many_predicate: the base of and_predicate and or_predicate. Holds the tuple
// of predicates and gives the family its length, item access, hashing,
// comparison and string form; it has no constructor of its own.
#include "pickling.hpp"
#include "predicates.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

static_assert(std::is_standard_layout_v<ManyPredicate>);

namespace many_predicate {

ManyPredicate* cast(PyObject* op) { return reinterpret_cast<ManyPredicate*>(op); }

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->elements);
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->elements);
    return 0;
}

// A collector's clear leaves `elements` NULL; what still reaches the
// instance then gets an error, never a NULL tuple.
PyObject* elements_of(PyObject* op) {
    PyObject* elements = cast(op)->elements;
    if (elements == nullptr) {
        uninitialized(op);
    }
    return elements;
}

Py_ssize_t length(PyObject* op) {
    PyObject* elements = elements_of(op);
    return elements != nullptr ? PyTuple_GET_SIZE(elements) : -1;
}

PyObject* subscript(PyObject* op, PyObject* key) {
    if (!PyLong_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "Index must be an integer");
        return nullptr;
    }
    PyObject* elements = elements_of(op);
    if (elements == nullptr) {
        return nullptr;
    }
    long index = PyLong_AsLong(key);
    if (index < 0 || index >= PyTuple_GET_SIZE(elements)) {
        PyErr_Clear();  // an OverflowError becomes the IndexError below
        PyErr_SetString(PyExc_IndexError, "index out of range");
        return nullptr;
    }
    return Py_NewRef(PyTuple_GET_ITEM(elements, index));
}

// Hashing a tuple enters no recursion guard of the interpreter's: a chain
// of compound predicates nested in one another needs ours at each level.
Py_hash_t hash(PyObject* op) {
    PyObject* elements = elements_of(op);
    if (elements == nullptr) {
        return -1;
    }
    Ref pair = Ref::steal(PyTuple_Pack(2, Py_TYPE(op), elements));
    if (!pair) {
        return -1;
    }
    RecursionGuard guard;
    if (!guard.enter(" while hashing a compound predicate")) {
        return -1;
    }
    Py_hash_t hashed = PyObject_Hash(pair.get());
    guard.leave();
    return hashed;
}

PyObject* richcompare(PyObject* a, PyObject* b, int op) {
    // Only the same exact type compares by its predicates: anything else is
    // left to the other operand, so == answers False and != True.
    if (Py_TYPE(a) != Py_TYPE(b)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyObject* left = elements_of(a);
    PyObject* right = left != nullptr ? elements_of(b) : nullptr;
    if (right == nullptr) {
        return nullptr;
    }
    // Held: comparing predicates runs their code, which may drop a or b.
    return PyObject_RichCompare(Ref::borrow(left).get(), Ref::borrow(right).get(), op);
}

PyObject* str(PyObject* op) {
    PyObject* elements = elements_of(op);
    if (elements == nullptr) {
        return nullptr;
    }
    Ref joined = Ref::steal(join(", ", elements));
    if (!joined) {
        return nullptr;
    }
    return PyUnicode_FromFormat("%s(%U)", Py_TYPE(op)->tp_name, joined.get());
}

PyMappingMethods mapping_methods = {
    .mp_length = length,
    .mp_subscript = subscript,
};

PyMemberDef members[] = {
    {.name = "elements", .type = T_OBJECT, .offset = offsetof(ManyPredicate, elements),
     .flags = READONLY, .doc = "The tuple of predicates combined in this compound predicate."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "many_predicate\n--\n\n"
    "Base class for compound predicates (and_predicate, or_predicate).\n\n"
    "Stores a tuple of predicates and offers hashing, equality, item access\n"
    "and the number of predicates; the tuple itself is the elements attribute.\n"
    "It cannot be instantiated itself.\n\n"
    "Example:\n"
    "    >>> both = and_predicate(callable, bool)\n"
    "    >>> isinstance(both, many_predicate), len(both), both[0] is callable\n"
    "    (True, 2, True)\n"
    "    >>> both == and_predicate(callable, bool)\n"
    "    True";

// Shared by and_predicate and or_predicate: the type called with the
// predicates again.
PyObject* recipe(PyObject* op) { return pickling::by_type_over(op, cast(op)->elements); }

}  // namespace many_predicate

PyObject* create_many(PyTypeObject* type, PyObject* args, vectorcallfunc call) {
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    auto* self = reinterpret_cast<ManyPredicate*>(op);
    self->elements = Py_NewRef(args);
    self->vectorcall = call;
    return op;
}

constinit PyTypeObject ManyPredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.many_predicate",
    .tp_basicsize = sizeof(ManyPredicate),
    .tp_dealloc = dealloc<many_predicate::clear, false, true>,
    .tp_vectorcall_offset = offsetof(ManyPredicate, vectorcall),
    .tp_as_mapping = &many_predicate::mapping_methods,
    .tp_hash = many_predicate::hash,
    .tp_call = PyVectorcall_Call,
    .tp_str = many_predicate::str,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_BASETYPE,
    .tp_doc = many_predicate::doc,
    .tp_traverse = many_predicate::traverse,
    .tp_clear = many_predicate::clear,
    .tp_richcompare = many_predicate::richcompare,
    .tp_weaklistoffset = offsetof(ManyPredicate, weakreflist),
    .tp_methods = pickling::methods<many_predicate::recipe>,
    .tp_members = many_predicate::members,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
