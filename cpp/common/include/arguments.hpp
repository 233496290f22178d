// Call-local storage for an argument array that a combinator assembles.
#pragma once

#include <Python.h>

#include <cstddef>

namespace quandrel {

// Stack slots for the usual sizes, a block from the interpreter's allocator
// beyond them: never an unbounded stack array, and the leak job sees the
// block. Allocation failure leaves MemoryError set and the array false.
template <size_t Small = 16>
class ArgumentArray {
public:
    explicit ArgumentArray(size_t slots) noexcept
        : data_(slots <= Small && !heap_only ? small_ : allocate(slots)) {}
    ~ArgumentArray() {
        if (data_ != small_) {
            PyMem_Free(data_);
        }
    }
    ArgumentArray(const ArgumentArray&) = delete;
    ArgumentArray& operator=(const ArgumentArray&) = delete;

    explicit operator bool() const noexcept { return data_ != nullptr; }
    PyObject** get() const noexcept { return data_; }

private:
#ifdef QUANDREL_HEAP_ARGUMENTS
    static constexpr bool heap_only = true;  // sanitizer builds: see CMakeLists.txt
#else
    static constexpr bool heap_only = false;
#endif

    static PyObject** allocate(size_t slots) noexcept {
        void* block = slots <= PY_SSIZE_T_MAX / sizeof(PyObject*)
                          ? PyMem_Malloc(slots * sizeof(PyObject*))
                          : nullptr;
        if (block == nullptr) {
            PyErr_NoMemory();
        }
        return static_cast<PyObject**>(block);
    }

    PyObject* small_[Small];
    PyObject** data_;
};

// Plain pointer copies: no reference is taken.
inline PyObject** copy_arguments(PyObject** to, PyObject* const* from, Py_ssize_t n) noexcept {
    for (Py_ssize_t i = 0; i < n; ++i) {
        to[i] = from[i];
    }
    return to + n;
}

// Releases values that the combinator made for the array (a transform's
// results), once the call that used them is done.
inline void release_arguments(PyObject* const* values, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_DECREF(values[i]);
    }
}

}  // namespace quandrel
