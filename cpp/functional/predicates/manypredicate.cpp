// many_predicate: the base of and_predicate and or_predicate. Holds the
// predicates and gives the family its length, item access, hashing,
// comparison and string form; it has no constructor of its own.
#include "pickling.hpp"
#include "predicates.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

static_assert(std::is_standard_layout_v<ManyPredicate>);

namespace many_predicate {

ManyPredicate* cast(PyObject* op) { return reinterpret_cast<ManyPredicate*>(op); }

int traverse(PyObject* op, visitproc visit, void* arg) {
    return visit_all(predicates_of(op), Py_SIZE(op), visit, arg);
}

// Calls are refused first: code run by releasing a predicate may call the
// instance.
int clear(PyObject* op) {
    set_entry(cast(op)->vectorcall, refuse_emptied);
    clear_all(predicates_of(op), Py_SIZE(op));
    return 0;
}

// Once the collector cleared the instance, what still reaches it gets an
// error, never a NULL item.
bool emptied(PyObject* op) { return cast(op)->vectorcall == refuse_emptied; }

// The predicates as a new tuple, or NULL with the error.
PyObject* elements_of(PyObject* op) {
    if (emptied(op)) {
        return uninitialized(op);
    }
    return tuple_of_items(op, predicates_of(op), Py_SIZE(op));
}

Py_ssize_t length(PyObject* op) {
    if (emptied(op)) {
        uninitialized(op);
        return -1;
    }
    return Py_SIZE(op);
}

PyObject* subscript(PyObject* op, PyObject* key) {
    if (!PyLong_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "Index must be an integer");
        return nullptr;
    }
    if (emptied(op)) {
        return uninitialized(op);
    }
    long index = PyLong_AsLong(key);
    if (index < 0 || index >= Py_SIZE(op)) {
        PyErr_Clear();  // an OverflowError becomes the IndexError below
        PyErr_SetString(PyExc_IndexError, "index out of range");
        return nullptr;
    }
    return Py_NewRef(predicates_of(op)[index]);
}

// Hashing a tuple enters no recursion guard of the interpreter's: a chain
// of compound predicates nested in one another needs ours at each level.
Py_hash_t hash(PyObject* op) {
    Ref elements = Ref::steal(elements_of(op));
    if (!elements) {
        return -1;
    }
    Ref pair = Ref::steal(PyTuple_Pack(2, Py_TYPE(op), elements.get()));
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
    // Tuples of their own: comparing predicates runs their code, which may
    // drop a or b.
    Ref left = Ref::steal(elements_of(a));
    Ref right = left ? Ref::steal(elements_of(b)) : Ref();
    if (!right) {
        return nullptr;
    }
    return PyObject_RichCompare(left.get(), right.get(), op);
}

PyObject* str(PyObject* op) {
    Ref elements = Ref::steal(elements_of(op));
    if (!elements) {
        return nullptr;
    }
    Ref joined = Ref::steal(join(", ", elements.get()));
    if (!joined) {
        return nullptr;
    }
    return PyUnicode_FromFormat("%s(%U)", Py_TYPE(op)->tp_name, joined.get());
}

PyMappingMethods mapping_methods = {
    .mp_length = length,
    .mp_subscript = subscript,
};

// None once the collector emptied the instance.
PyObject* get_elements(PyObject* op, void* /*closure*/) {
    if (emptied(op)) {
        Py_RETURN_NONE;
    }
    return elements_of(op);
}

PyGetSetDef getset[] = {
    {.name = "elements", .get = get_elements, .set = read_only,
     .doc = "The tuple of predicates combined in this compound predicate."},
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
PyObject* recipe(PyObject* op) {
    if (emptied(op)) {
        return uninitialized(op);
    }
    return pickling::Rebuild(op, Py_SIZE(op)).all(predicates_of(op), Py_SIZE(op)).by_type();
}

}  // namespace many_predicate

PyObject* create_many(PyTypeObject* type, PyObject* args, vectorcallfunc call) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject* op = type->tp_alloc(type, n);
    if (op == nullptr) {
        return nullptr;
    }
    store_from(predicates_of(op), args, 0);
    reinterpret_cast<ManyPredicate*>(op)->vectorcall = call;
    return op;
}

constinit PyTypeObject ManyPredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.many_predicate",
    .tp_basicsize = sizeof(ManyPredicate),
    .tp_itemsize = sizeof(PyObject*),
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
    .tp_getset = many_predicate::getset,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
