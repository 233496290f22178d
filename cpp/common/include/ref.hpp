// Owned reference for locals on call and error paths. Records keep raw
// fields; only temporaries use this.
#pragma once

#include <Python.h>

#include <utility>

namespace quandrel {

class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference (or NULL from a failed call).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Takes a reference of its own to a borrowed object.
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        PyObject* old = std::exchange(p_, std::exchange(other.p_, nullptr));
        Py_XDECREF(old);  // after the store, like Py_SETREF
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference back to the interpreter.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

static_assert(sizeof(Ref) == sizeof(PyObject*));

}  // namespace quandrel
