// The saved exception of a hook or handler that runs as in an `except` block.
#pragma once

#include <Python.h>

#include "compat.hpp"
#include "ref.hpp"
#include "slots.hpp"

namespace quandrel {

// The pending exception, caught for a hook or handler that then runs as in
// a Python `except` block: while it runs the caught exception is the handled
// one, so the interpreter makes it the __context__ of whatever is raised
// there, and sys.exc_info() shows it. Normalised on every version, so a
// hook sees (type, instance, traceback) on 3.11 as on 3.12 and later.
// Released exactly once: by reraise(), or else when the guard goes.
class Caught {
public:
    Caught() noexcept {
        compat::fetch_exception(&type_, &value_, &traceback_);
        previous_ = PyErr_GetHandledException();
        if (previous_ != nullptr) {
            // An enclosing generator's handled exception shows through an
            // empty slot of our own: put back exactly what was there.
            PyErr_SetHandledException(nullptr);
            Ref below = Ref::steal(PyErr_GetHandledException());
            inherited_ = below.get() == previous_;
        }
        if (value_ != nullptr && PyExceptionInstance_Check(value_)) {
            PyErr_SetHandledException(value_);
        }
    }
    ~Caught() {
        PyErr_SetHandledException(inherited_ ? nullptr : previous_);
        Py_XDECREF(previous_);
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }
    Caught(const Caught&) = delete;
    Caught& operator=(const Caught&) = delete;

    PyObject* type() const { return or_none(type_); }
    PyObject* value() const { return or_none(value_); }
    PyObject* traceback() const { return or_none(traceback_); }

    // The caught exception pending again, as the caller would have seen it.
    void reraise() {
        compat::restore_exception(&type_, &value_, &traceback_);
    }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
    PyObject* previous_ = nullptr;  // the handled exception before
    bool inherited_ = false;        // previous_ was an enclosing one's
};

}  // namespace quandrel
