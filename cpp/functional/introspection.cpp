// The introspection descriptors. Read through an instance, one asks the
// package's Python side; read from the type it raises AttributeError, so
// inspect.signature(compose) still finds the type's own text signature, and
// the type's __name__ and __doc__ stay the interpreter's (a metatype
// attribute wins over the type's dictionary). A descriptor holds only its
// attribute name: made once per static type, like the method descriptors
// PyType_Ready puts beside it, it is shared by every interpreter.
#include "introspection.hpp"

#include "ref.hpp"
#include "registry.hpp"

namespace quandrel::introspection {
namespace {

constexpr char helper_module[] = "quandrel.functional._introspection";

struct Introspected {
    PyObject_HEAD
    PyObject* name;  // the attribute it answers
};

// An instance with a dictionary (juxt, spread, a Python subclass) keeps a
// written value there, and it wins, as on a function.
bool has_dict(PyObject* instance) { return Py_TYPE(instance)->tp_dictoffset != 0; }

Introspected* cast(PyObject* op) { return reinterpret_cast<Introspected*>(op); }

// A name written on an instance with a dictionary, or NULL: borrowed, and
// NULL with an error set when the lookup failed.
PyObject* written(PyObject* instance, PyObject* name, Ref& dict) {
    dict = Ref::steal(PyObject_GenericGetDict(instance, nullptr));
    return dict ? PyDict_GetItemWithError(dict.get(), name) : nullptr;
}

PyObject* get(PyObject* op, PyObject* instance, PyObject* /*type*/) {
    Introspected* self = cast(op);
    if (instance == nullptr || instance == Py_None) {
        PyErr_SetObject(PyExc_AttributeError, self->name);
        return nullptr;
    }
    if (has_dict(instance)) {
        Ref dict;
        if (PyObject* value = written(instance, self->name, dict)) {
            return Py_NewRef(value);
        }
        if (PyErr_Occurred() != nullptr) {
            return nullptr;
        }
    }
    Ref helper = Ref::steal(PyImport_ImportModule(helper_module));
    if (!helper) {
        return nullptr;
    }
    return PyObject_CallMethod(helper.get(), "answer", "OO", instance, self->name);
}

int set(PyObject* op, PyObject* instance, PyObject* value) {
    Introspected* self = cast(op);
    if (!has_dict(instance)) {
        PyErr_Format(PyExc_AttributeError, "attribute '%U' of '%s' objects is not writable",
                     self->name, Py_TYPE(instance)->tp_name);
        return -1;
    }
    Ref dict = Ref::steal(PyObject_GenericGetDict(instance, nullptr));
    if (!dict) {
        return -1;
    }
    if (value != nullptr) {
        return PyDict_SetItem(dict.get(), self->name, value);
    }
    if (PyDict_DelItem(dict.get(), self->name) < 0) {
        if (PyErr_ExceptionMatches(PyExc_KeyError)) {
            PyErr_SetObject(PyExc_AttributeError, self->name);  // only a written name goes
        }
        return -1;
    }
    return 0;
}

void dealloc(PyObject* op) {
    Py_CLEAR(cast(op)->name);
    Py_TYPE(op)->tp_free(op);
}

constinit PyTypeObject Introspected_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional._introspection.introspected",
    .tp_basicsize = sizeof(Introspected),
    .tp_dealloc = dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "An attribute of a combinator computed on access.",
    .tp_descr_get = get,
    .tp_descr_set = set,
};

bool put(PyTypeObject* type, const char* attribute) {
    Ref name = Ref::steal(PyUnicode_InternFromString(attribute));
    if (!name) {
        return false;
    }
    PyObject* found = PyDict_GetItemWithError(type->tp_dict, name.get());
    if (found != nullptr && Py_IS_TYPE(found, &Introspected_Type)) {
        return true;  // a static type keeps what an earlier import put there
    }
    if (found == nullptr && PyErr_Occurred() != nullptr) {
        return false;
    }
    Ref descriptor = Ref::steal(PyType_GenericAlloc(&Introspected_Type, 0));
    if (!descriptor) {
        return false;
    }
    cast(descriptor.get())->name = name.release();
    return PyDict_SetItem(type->tp_dict, cast(descriptor.get())->name, descriptor.get()) == 0;
}

}  // namespace

bool install(PyTypeObject* type) {
    if (type->tp_call == nullptr) {
        return true;  // iterate: an iterator, not a callable
    }
    if (PyType_Ready(&Introspected_Type) < 0) {
        return false;
    }
    if (!put(type, "__signature__")) {
        return false;
    }
    // A forwarding type's names are its wrapped callable's.
    if (type->tp_getattro == PyObject_GenericGetAttr
        && (!put(type, "__name__") || !put(type, "__qualname__"))) {
        return false;
    }
    if (type == &Memoize_Type
        && (!put(type, "__wrapped__") || !put(type, "__module__") || !put(type, "__doc__"))) {
        return false;
    }
    PyType_Modified(type);
    return true;
}

}  // namespace quandrel::introspection
