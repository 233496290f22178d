// Attribute forwarding to the callable of a record's main call site. An
// instance never initialised, or emptied by the collector, has nothing to
// forward to and says so instead of touching NULL.
#pragma once

#include <Python.h>

#include "calls.hpp"
#include "fastcall.hpp"
#include "protocol.hpp"
#include "ref.hpp"
#include "slots.hpp"

namespace quandrel::forwarding {

// Reads and writes on a wrapped object, which may itself forward: a chain
// of forwarding combinators nests natively, so the recursion guard stands
// at each level. The object is held: the lookup may replace the field.
inline PyObject* read(PyObject* wrapped, PyObject* name) {
    if (Py_EnterRecursiveCall(" while forwarding an attribute")) {
        return nullptr;
    }
    Ref hold = Ref::borrow(wrapped);
    PyObject* value = PyObject_GetAttr(wrapped, name);
    Py_LeaveRecursiveCall();
    return value;
}

inline int write(PyObject* wrapped, PyObject* name, PyObject* value) {
    if (Py_EnterRecursiveCall(" while forwarding an attribute")) {
        return -1;
    }
    Ref hold = Ref::borrow(wrapped);
    int status = PyObject_SetAttr(wrapped, name, value);  // NULL value deletes
    Py_LeaveRecursiveCall();
    return status;
}

// __wrapped__ is the wrapped callable itself, as functools.wraps leaves it.
template <typename Record, FastCall Record::*Site>
PyObject* getattro(PyObject* self, PyObject* name) {
    if (is_protocol_name(name) || is_introspection_name(name)) {
        return PyObject_GenericGetAttr(self, name);
    }
    Ref wrapped = Ref::steal(read_held(self, reinterpret_cast<Record*>(self)->*Site));
    if (!wrapped) {
        return uninitialized(self);
    }
    if (is_wrapped_name(name)) {
        return wrapped.release();
    }
    return read(wrapped.get(), name);
}

template <typename Record, FastCall Record::*Site>
int setattro(PyObject* self, PyObject* name, PyObject* value) {
    if (is_protocol_name(name) || is_introspection_name(name) || is_wrapped_name(name)) {
        return PyObject_GenericSetAttr(self, name, value);
    }
    Ref wrapped = Ref::steal(read_held(self, reinterpret_cast<Record*>(self)->*Site));
    if (!wrapped) {
        uninitialized(self);
        return -1;
    }
    return write(wrapped.get(), name, value);
}

// A write forwarded with the value passed through `Transform` first; a
// deletion is forwarded as it is, without the transform, and a protocol
// or introspection name is never forwarded nor transformed.
template <typename Record, FastCall Record::*Site, FastCall Record::*Transform>
int setattro_transformed(PyObject* self, PyObject* name, PyObject* value) {
    if (value == nullptr || is_protocol_name(name) || is_introspection_name(name)
        || is_wrapped_name(name)) {
        return setattro<Record, Site>(self, name, value);
    }
    Held transform(reinterpret_cast<Record*>(self)->*Transform, reinterpret_cast<Record*>(self));  // it may re-run __init__
    if (!transform) {
        return -1;
    }
    Ref transformed = Ref::steal(transform(value));
    if (!transformed) {
        return -1;
    }
    return setattro<Record, Site>(self, name, transformed.get());
}

}  // namespace quandrel::forwarding
