// The introspection descriptors. Read through an instance, one asks the
// package's Python side; read from the type it raises AttributeError, so
// inspect.signature(compose) still finds the type's own text signature, and
// the type's __name__ and __doc__ stay the interpreter's (a metatype
// attribute wins over the type's dictionary). A descriptor holds only its
// attribute name: made once per static type, like the method descriptors
// PyType_Ready puts beside it, it is shared by every interpreter.
#include "introspection.hpp"

#include "compat.hpp"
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

// A name written on an instance with a dictionary: 1 with it in `value`,
// 0 when absent, -1 with the error.
int written(PyObject* instance, PyObject* name, Ref& value) {
    Ref dict = Ref::steal(PyObject_GenericGetDict(instance, nullptr));
    if (!dict) {
        return -1;
    }
    PyObject* found;
    int status = compat::dict_item_ref(dict.get(), name, &found);
    value = Ref::steal(found);
    return status;
}

PyObject* get(PyObject* op, PyObject* instance, PyObject* /*type*/) {
    Introspected* self = cast(op);
    if (instance == nullptr || instance == Py_None) {
        PyErr_SetObject(PyExc_AttributeError, self->name);
        return nullptr;
    }
    if (has_dict(instance)) {
        Ref value;
        if (written(instance, self->name, value) != 0) {
            return value.release();  // NULL with the error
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

// The descriptor of `attribute` in the type's dictionary: 1 when put there,
// 0 when an earlier import did, -1 with the error.
int put(PyTypeObject* type, const char* attribute) {
    Ref name = Ref::steal(PyUnicode_InternFromString(attribute));
    if (!name) {
        return -1;
    }
    PyObject* found;
    int status = compat::dict_item_ref(type->tp_dict, name.get(), &found);
    Ref held = Ref::steal(found);
    if (status < 0) {
        return -1;
    }
    if (held && Py_IS_TYPE(held.get(), &Introspected_Type)) {
        return 0;  // a static type keeps what an earlier import put there
    }
    Ref descriptor = Ref::steal(PyType_GenericAlloc(&Introspected_Type, 0));
    if (!descriptor) {
        return -1;
    }
    cast(descriptor.get())->name = name.release();
    return PyDict_SetItem(type->tp_dict, cast(descriptor.get())->name, descriptor.get()) == 0
               ? 1
               : -1;
}

}  // namespace

bool install(PyTypeObject* type) {
    if (type->tp_call == nullptr) {
        return true;  // iterate: an iterator, not a callable
    }
    if (PyType_Ready(&Introspected_Type) < 0) {
        return false;
    }
    const char* names[6] = {"__signature__"};  // room for all three groups
    size_t n = 1;
    // A forwarding type's names are its wrapped callable's.
    if (type->tp_getattro == PyObject_GenericGetAttr) {
        names[n++] = "__name__";
        names[n++] = "__qualname__";
    }
    if (type == &Memoize_Type) {
        names[n++] = "__wrapped__";
        names[n++] = "__module__";
        names[n++] = "__doc__";
    }
    bool added = false;
    for (size_t i = 0; i < n; ++i) {
        int status = put(type, names[i]);
        if (status < 0) {
            return false;
        }
        added = added || status > 0;
    }
    // A later import (a re-import, another interpreter) writes nothing:
    // other threads may be using the type meanwhile.
    if (added) {
        PyType_Modified(type);
    }
    return true;
}

}  // namespace quandrel::introspection
