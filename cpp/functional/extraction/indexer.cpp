// indexed(index): the element at `index` of the one tuple or list it is
// called with, read from the item storage.
#include "constructor.hpp"
#include "pickling.hpp"
#include "registry.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Indexer {
    PyObject_HEAD
    int index;  // a negative one is out of range
    vectorcallfunc vectorcall;

    PyObject* get(PyObject* obj) const;
};

// offsetof in the type object below needs a standard-layout struct.
static_assert(std::is_standard_layout_v<Indexer>);

namespace indexer {

Indexer* cast(PyObject* op) { return reinterpret_cast<Indexer*>(op); }

// The index is first checked here, not at construction: for size 3, indexes 0 to 2 pass while 3
// and -1 raise IndexError, and an empty container refuses every index. The container keeps its own
// reference to the item, so the caller is given a new one.
PyObject* element(PyObject* const* items, Py_ssize_t size, int index) {
    if (index < 0 || index >= size) {
        PyErr_Format(PyExc_IndexError, "indexed(%d): index out of range for length %zd", index,
                     size);
        return nullptr;
    }
    return Py_NewRef(items[index]);
}

PyObject* tuple_element(PyObject* obj, int index) {
    return element(reinterpret_cast<PyTupleObject*>(obj)->ob_item, PyTuple_GET_SIZE(obj), index);
}

// Without the GIL another thread may change the list meanwhile: the item
// is read with its reference under the list's lock.
PyObject* list_element(PyObject* obj, int index) {
    if constexpr (compat::free_threaded) {
        PyObject* item = index >= 0 ? compat::list_item_ref(obj, index) : nullptr;
        if (item == nullptr) {
            PyErr_Format(PyExc_IndexError, "indexed(%d): index out of range for length %zd",
                         index, PyList_GET_SIZE(obj));
        }
        return item;
    }
    return element(reinterpret_cast<PyListObject*>(obj)->ob_item, PyList_GET_SIZE(obj), index);
}

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // An empty kwnames tuple counts as no keywords.
    if ((kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) || PyVectorcall_NARGS(nargsf) != 1) {
        PyErr_SetString(PyExc_TypeError, "indexer take one positional argument, a tuple or list");
        return nullptr;
    }
    return cast(op)->get(args[0]);
}

void setup(PyObject* op, int index) {
    Indexer* self = cast(op);
    compat::store_shared(self->index, index);
    set_entry(self->vectorcall, call);
}

constexpr Signature<1> signature{"indexed", {"index"}, 1};

// An int proper (no __index__), as the keyword list's "K" took, that fits
// the field: both paths.
int convert_index(PyObject* value, int* index) {
    if (check_type(signature.function, 1, value, &PyLong_Type) < 0) {
        return -1;
    }
    return convert_int(value, index);
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("index");
    int index;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&:indexed", keywords.names,
                                     converter<int, convert_index>, &index)) {
        return -1;
    }
    setup(op, index);
    return 0;
}

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    int index;
    if (parse_arguments(signature, args, nargs, kwnames, [&](size_t, PyObject* value) {
            return convert_index(value, &index);
        }) < 0) {
        return nullptr;
    }
    PyObject* op = PyType_GenericAlloc(&Indexer_Type, 0);
    if (op != nullptr) {
        setup(op, index);
    }
    return op;
}

constexpr char doc[] =
    "indexed(index)\n--\n\n"
    "Create a callable that extracts element at index from a sequence.\n\n"
    "Works with tuples and lists through fast direct access to their items.\n"
    "Returns seq[index].\n\n"
    "Example:\n"
    "    >>> indexed(0)([1, 2, 3])\n"
    "    1\n"
    "    >>> indexed(0)(('a', 'b'))\n"
    "    'a'";

// The low 32 bits are all that was kept of the index: given back unsigned,
// they are parsed into the same index.
PyObject* recipe(PyObject* op) {
    return pickling::Rebuild(op, 1).number(compat::load_shared(cast(op)->index)).by_type();
}

}  // namespace indexer

// Exact types first, the common case; subclasses are read the same way,
// without their __getitem__.
PyObject* Indexer::get(PyObject* obj) const {
    int index = compat::load_shared(this->index);  // __init__ may store another meanwhile
    if (PyTuple_CheckExact(obj)) {
        return indexer::tuple_element(obj, index);
    }
    if (PyList_CheckExact(obj)) {
        return indexer::list_element(obj, index);
    }
    if (PyTuple_Check(obj)) {
        return indexer::tuple_element(obj, index);
    }
    if (PyList_Check(obj)) {
        return indexer::list_element(obj, index);
    }
    PyErr_Format(PyExc_TypeError, "passed object: %S to demux must be tuple or list", obj);
    return nullptr;
}

constinit PyTypeObject Indexer_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.indexed",
    .tp_basicsize = sizeof(Indexer),
    .tp_vectorcall_offset = offsetof(Indexer, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = indexer::doc,
    .tp_methods = pickling::methods<indexer::recipe>,
    .tp_init = indexer::init,
    .tp_new = PyType_GenericNew,
    .tp_vectorcall = constructor<&Indexer_Type, indexer::build>,
};

}  // namespace quandrel
