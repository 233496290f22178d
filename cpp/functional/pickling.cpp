// Pickling and copying of every combinator: the shared __reduce__ and
// __setstate__.
#include "pickling.hpp"
#include "compat.hpp"
#include "registry.hpp"
#include "slots.hpp"

namespace quandrel::pickling {

Rebuild& Rebuild::operator<<(PyObject* value) noexcept {
    if (!arguments_ || next_ >= PyTuple_GET_SIZE(arguments_.get())) {
        failed_ = true;
        return *this;
    }
    if (value == nullptr) {
        missing_ = true;
    } else {
        PyTuple_SET_ITEM(arguments_.get(), next_, Py_NewRef(value));
    }
    ++next_;
    return *this;
}

Rebuild& Rebuild::number(long long value) noexcept {
    Ref made = Ref::steal(PyLong_FromLongLong(value));
    if (!made) {
        failed_ = true;
        ++next_;
        return *this;
    }
    return *this << made.get();
}

Rebuild& Rebuild::write(const char* member, PyObject* value) noexcept {
    if (!writes_ && !(writes_ = Ref::steal(PyDict_New()))) {
        failed_ = true;
    } else if (PyDict_SetItemString(writes_.get(), member, value) < 0) {
        failed_ = true;
    }
    return *this;
}

Rebuild& Rebuild::erase(const char* member) noexcept {
    Ref name = Ref::steal(PyUnicode_FromString(member));
    if (!name || (!erased_ && !(erased_ = Ref::steal(PyList_New(0))))
        || PyList_Append(erased_.get(), name.get()) < 0) {
        failed_ = true;
    }
    return *this;
}

bool Rebuild::complete() {
    if (PyErr_Occurred()) {
        return false;  // a tuple or a number could not be made
    }
    if (missing_) {
        uninitialized(self_);
        return false;
    }
    if (failed_ || next_ != PyTuple_GET_SIZE(arguments_.get())) {
        PyErr_Format(PyExc_SystemError, "%s: wrong count of arguments to rebuild from",
                     Py_TYPE(self_)->tp_name);
        return false;
    }
    return true;
}

PyObject* Rebuild::by_type(PyObject* keywords) {
    if (!complete()) {
        return nullptr;
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self_));
    if (keywords == nullptr) {
        return with_members(type);
    }
    Ref functools = Ref::steal(PyImport_ImportModule("functools"));
    Ref partial = Ref::steal(functools ? PyObject_GetAttrString(functools.get(), "partial")
                                       : nullptr);
    Ref only_type = Ref::steal(partial ? PyTuple_Pack(1, type) : nullptr);
    Ref callable = Ref::steal(only_type ? PyObject_Call(partial.get(), only_type.get(), keywords)
                                        : nullptr);
    return callable ? with_members(callable.get()) : nullptr;
}

PyObject* Rebuild::with_members(PyObject* callable) {
    if (!writes_ && !erased_) {
        return PyTuple_Pack(2, callable, arguments_.get());
    }
    Ref writes = writes_ ? Ref::borrow(writes_.get()) : Ref::steal(PyDict_New());
    Ref erased = Ref::steal(erased_ ? PyList_AsTuple(erased_.get()) : PyTuple_New(0));
    Ref members = Ref::steal(writes && erased ? PyTuple_Pack(2, writes.get(), erased.get())
                                              : nullptr);
    return members ? PyTuple_Pack(3, callable, arguments_.get(), members.get()) : nullptr;
}

PyObject* Rebuild::by_function(const char* name) {
    if (!complete()) {
        return nullptr;
    }
    Ref module = Ref::steal(PyImport_ImportModule(native_module));
    Ref function = Ref::steal(module ? PyObject_GetAttrString(module.get(), name) : nullptr);
    return function ? PyTuple_Pack(2, function.get(), arguments_.get()) : nullptr;
}

PyObject* by_type_over(PyObject* self, PyObject* arguments) {
    if (arguments == nullptr) {
        return uninitialized(self);
    }
    Py_ssize_t n = PyTuple_GET_SIZE(arguments);
    return Rebuild(self, n).all(PySequence_Fast_ITEMS(arguments), n).by_type();
}

namespace {

// A class made in Python keeps what it adds (its instance dictionary, its
// __slots__, or whatever its own __getstate__ says) in the state; one of
// ours has its instance dictionary at most. The heap types of the module
// derive from object directly; a subclass made in Python from one of ours
// is a heap type over another base.
PyObject* state_of(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    if (PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) && type->tp_base != &PyBaseObject_Type) {
        return PyObject_CallMethod(self, "__getstate__", nullptr);
    }
    if (type->tp_dictoffset > 0) {
        // Taken in the instance's critical section, where a __dict__
        // assignment stores and releases the old one without the GIL.
        Ref dict;
        {
            compat::CriticalSection section(self);
            dict = Ref::borrow(*reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self)
                                                             + type->tp_dictoffset));
        }
        if (dict && PyDict_GET_SIZE(dict.get()) != 0) {
            return dict.release();
        }
    }
    return Py_NewRef(Py_None);
}

int restore_slots(PyObject* self, PyObject* slots) {
    if (!PyDict_Check(slots)) {
        PyErr_SetString(PyExc_TypeError, "slot state is not a dictionary");
        return -1;
    }
    PyObject* name;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (compat::dict_next_ref(slots, &pos, &name, &value)) {
        // Held: storing may release the last other reference to either.
        Ref held_name = Ref::steal(name);
        Ref held_value = Ref::steal(value);
        if (PyObject_GenericSetAttr(self, name, value) < 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

PyObject* reduce_with(PyObject* self, PyObject* recipe) {
    Ref pair = Ref::steal(recipe);
    if (!pair) {
        return nullptr;
    }
    Ref state = Ref::steal(state_of(self));
    if (!state) {
        return nullptr;
    }
    PyObject* callable = PyTuple_GET_ITEM(pair.get(), 0);
    PyObject* arguments = PyTuple_GET_ITEM(pair.get(), 1);
    if (PyTuple_GET_SIZE(pair.get()) == 3) {
        // (dictionary or None, members to write, members to erase); the
        // types that write members are never subclassed, so there are no
        // slots of a subclass to join.
        PyObject* members = PyTuple_GET_ITEM(pair.get(), 2);
        Ref full = Ref::steal(PyTuple_Pack(3, state.get(), PyTuple_GET_ITEM(members, 0),
                                           PyTuple_GET_ITEM(members, 1)));
        return full ? PyTuple_Pack(3, callable, arguments, full.get()) : nullptr;
    }
    if (state.get() == Py_None) {
        return pair.release();
    }
    return PyTuple_Pack(3, callable, arguments, state.get());
}

// The state as object.__getstate__ makes it: None, the instance dictionary,
// or (dictionary or None, slots). The dictionary is reached directly, never
// through attribute reads a forwarding type would send elsewhere.
PyObject* setstate(PyObject* self, PyObject* state) {
    PyObject* slots = nullptr;
    PyObject* erased = nullptr;  // names of members to delete, after the writes
    if (PyTuple_Check(state) && PyTuple_GET_SIZE(state) == 3) {
        erased = PyTuple_GET_ITEM(state, 2);
        if (!PyTuple_Check(erased)) {
            PyErr_SetString(PyExc_TypeError, "erased members are not a tuple");
            return nullptr;
        }
    }
    if (PyTuple_Check(state) && (PyTuple_GET_SIZE(state) == 2 || erased != nullptr)) {
        slots = PyTuple_GET_ITEM(state, 1);
        state = PyTuple_GET_ITEM(state, 0);
    }
    Ref held = Ref::borrow(state);
    Ref held_slots = Ref::borrow(slots);
    Ref held_erased = Ref::borrow(erased);
    if (state != Py_None) {
        if (!PyDict_Check(state)) {
            PyErr_SetString(PyExc_TypeError, "state is not a dictionary");
            return nullptr;
        }
        if (PyDict_GET_SIZE(state) != 0) {
            Ref dict = Ref::steal(PyObject_GenericGetDict(self, nullptr));
            if (!dict || PyDict_Update(dict.get(), state) < 0) {
                return nullptr;
            }
        }
    }
    if (slots != nullptr && slots != Py_None && restore_slots(self, slots) < 0) {
        return nullptr;
    }
    for (Py_ssize_t i = 0; erased != nullptr && i < PyTuple_GET_SIZE(erased); ++i) {
        if (PyObject_GenericSetAttr(self, PyTuple_GET_ITEM(erased, i), nullptr) < 0) {
            return nullptr;
        }
    }
    Py_RETURN_NONE;
}

}  // namespace quandrel::pickling
