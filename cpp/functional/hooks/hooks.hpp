// What advice and intercept share: the call with its three hooks, the
// collector slots over the function and the hooks, and the pickling recipe.
#pragma once

#include "calls.hpp"
#include "caught.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>

namespace quandrel::hooks {

// Each hook runs out of line: its locals would otherwise sit in the frame
// that stays on the stack across the wrapped call, at every level of a
// nested chain. Each hook is held across its own call: it can be replaced
// through the instance while it runs.

// 0, or -1 with the hook's exception.
template <typename Record>
[[gnu::noinline]] int run_on_call(Record* self, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    if (Held hook = Held::optional(self->on_call, self); hook) {
        Ref ignored = Ref::steal(hook(args, nargsf, kwnames));
        if (!ignored) {
            return -1;
        }
    }
    return 0;
}

template <typename Record>
[[gnu::noinline]] int run_on_result(Record* self, PyObject* result) {
    if (Held hook = Held::optional(self->on_result, self); hook) {
        Ref ignored = Ref::steal(hook(result));
        if (!ignored) {
            return -1;
        }
    }
    return 0;
}

// NULL, with the hook's exception or the function's again.
template <typename Record>
[[gnu::noinline]] PyObject* run_on_error(Record* self) {
    if (Held hook = Held::optional(self->on_error, self); hook) {
        Caught error;
        PyObject* ignored = PyObject_CallFunctionObjArgs(hook.get(), error.type(), error.value(),
                                                         error.traceback(), nullptr);
        if (ignored == nullptr) {
            return nullptr;  // the hook's exception, the function's as its context
        }
        Py_DECREF(ignored);  // before the exception is pending again
        error.reraise();
    }
    return nullptr;
}

// Both records lay out the function and its hooks alike; only the name of
// the function's field differs. An absent hook costs a test, not a call.
template <typename Record, PyObject* Record::*Function>
PyObject* advise(Record* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    if (compat::load_shared(self->on_call) != nullptr && run_on_call(self, args, nargsf, kwnames) < 0) {
        return nullptr;
    }
    Held function = Held::optional(self->*Function, self);  // replaceable, like the hooks
    if (!function) {
        // Deleted (intercept), or dropped by the collector: nothing to call.
        PyErr_Format(PyExc_TypeError, "%s has no function to call", Py_TYPE(self)->tp_name);
        return nullptr;
    }
    Ref result = Ref::steal(function(args, nargsf, kwnames));
    if (!result) {
        return compat::load_shared(self->on_error) != nullptr ? run_on_error(self) : nullptr;
    }
    if (compat::load_shared(self->on_result) != nullptr && run_on_result(self, result.get()) < 0) {
        return nullptr;
    }
    return result.release();
}

template <typename Record, PyObject* Record::*Function>
PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return advise<Record, Function>(reinterpret_cast<Record*>(op), args, nargsf, kwnames);
}

// advice and intercept may wrap one another to any depth.
inline constexpr char where[] = " while calling a hooked function";
template <typename Record, PyObject* Record::*Function>
constexpr auto vectorcall = guarded<where, call<Record, Function>>;

template <typename Record, PyObject* Record::*Function>
int traverse(PyObject* op, visitproc visit, void* arg) {
    Record* self = reinterpret_cast<Record*>(op);
    Py_VISIT(self->*Function);
    Py_VISIT(self->on_call);
    Py_VISIT(self->on_result);
    Py_VISIT(self->on_error);
    Py_VISIT(kept_object(self));
    return 0;
}

template <typename Record, PyObject* Record::*Function>
int clear(PyObject* op) {
    Record* self = reinterpret_cast<Record*>(op);
    Py_CLEAR(self->*Function);
    Py_CLEAR(self->on_call);
    Py_CLEAR(self->on_result);
    Py_CLEAR(self->on_error);
    clear_kept(self);
    return 0;
}

// Rebuilt from the function and the three hooks, in the constructor's order.
// A hook written as None is absent to the constructor but called by the
// instance, and a checked constructor (`Checked`, intercept's) refuses what
// its members accept (any value, a deleted function): such a field is
// rebuilt from what the constructor takes, then written or erased as it is.
template <typename Record, PyObject* Record::*Function, bool Checked>
PyObject* recipe(PyObject* op) {
    Record* self = reinterpret_cast<Record*>(op);
    if (self->vectorcall == nullptr) {
        return uninitialized(op);  // never initialised: no call to rebuild
    }
    pickling::Rebuild rebuild(op, 4);
    PyObject* function = self->*Function;
    if (Checked && (function == nullptr || !PyCallable_Check(function))) {
        // Any callable stands in until the member is written or erased.
        rebuild << reinterpret_cast<PyObject*>(Py_TYPE(op));
        if (function == nullptr) {
            rebuild.erase("function");
        } else {
            rebuild.write("function", function);
        }
    } else {
        rebuild << function;
    }
    auto hook = [&](const char* name, PyObject* value) {
        if (value != nullptr && (value == Py_None || (Checked && !PyCallable_Check(value)))) {
            rebuild << Py_None;
            rebuild.write(name, value);
        } else {
            rebuild << or_none(value);
        }
    };
    hook("on_call", self->on_call);
    hook("on_result", self->on_result);
    hook("on_error", self->on_error);
    return rebuild.by_type();
}

// The hooks' attribute entries: writable, deletion leaves the hook absent.
template <typename Record>
constexpr PyGetSetDef on_call = object_field<&Record::on_call>(
    "on_call", "Callback invoked before the function with the same args.");
template <typename Record>
constexpr PyGetSetDef on_result = object_field<&Record::on_result>(
    "on_result", "Callback invoked after success with the result.");
template <typename Record>
constexpr PyGetSetDef on_error = object_field<&Record::on_error>(
    "on_error", "Callback invoked on exception with (type, value, traceback).");

}  // namespace quandrel::hooks
