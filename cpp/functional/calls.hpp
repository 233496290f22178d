// Call helpers shared by the call paths: a held call through a site, a call
// with a first argument put in front, a call with the bound arguments
// alone, the recursion guard around a call entry, and a predicate's truth.
#pragma once

#include <Python.h>

#include "arguments.hpp"
#include "fastcall.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "slots.hpp"

namespace quandrel {

// The truth of a result, then the result released: 1, 0, or -1 with the
// error of its truth test. The bool singletons, what predicates mostly
// answer, are decided inline.
inline int consume_truth(PyObject* result) {
    int truth;
    if (result == Py_True) {
        truth = 1;
    } else if (result == Py_False || result == Py_None) {
        truth = 0;
    } else {
        truth = PyObject_IsTrue(result);
    }
    Py_DECREF(result);
    return truth;
}

// A predicate's answer for the caller's own arguments: 1 truthy, 0 falsy,
// -1 with the error of the call or of the truth test.
inline int run_predicate(PyObject* predicate, PyObject* const* args, size_t nargsf,
                         PyObject* kwnames) {
    PyObject* result = call_entry(predicate, args, nargsf, kwnames);
    return result != nullptr ? consume_truth(result) : -1;
}

// A stored callable held across its call: the callee may replace it (by
// running __init__ again, or by setting the attribute) while it runs, and
// the record's reference is then no longer there to keep it alive. The one
// way a call path reads a stored callable. Made from a site emptied by the
// collector (or never initialised), it is false; given `self`, it has also
// raised the uninitialized error, so the caller just returns.
//
// Without the GIL another thread may replace the site while this one reads
// it: the pair (callable and entry, two words) is copied and its callable
// increfed in the owner's critical section, where every replacement stores
// (replace() below); an uncontended lock, taken and dropped before the call.
// With the GIL the section is nothing and the read is the plain one.
class Held {
public:
    [[gnu::always_inline]] Held(const FastCall& site, PyObject* self) noexcept
        : site_(read(site, self)) {
        if (site_.callable == nullptr) [[unlikely]] {
            uninitialized(self);
        }
    }

    // For a site whose emptiness has a meaning of its own to the caller.
    [[gnu::always_inline]] static Held optional(const FastCall& site, PyObject* owner) noexcept {
        return Held(read(site, owner));
    }

    // For a bare stored callable whose absence has a meaning of its own.
    [[gnu::always_inline]] static Held optional(PyObject* const& callable,
                                                PyObject* owner) noexcept {
        return Held(read(callable, owner));
    }

    // A callable stored with the entry it is called through.
    [[gnu::always_inline]] Held(const vectorcallfunc& entry, PyObject* const& callable,
                                PyObject* self) noexcept
        : site_(read(entry, callable, self)) {
        if (site_.callable == nullptr) [[unlikely]] {
            uninitialized(self);
        }
    }

    // A bare stored callable, called through the entry a site would cache.
    [[gnu::always_inline]] Held(PyObject* const& callable, PyObject* self) noexcept
        : site_(read(callable, self)) {
        if (site_.callable == nullptr) [[unlikely]] {
            uninitialized(self);
        }
    }

    [[gnu::always_inline]] ~Held() { Py_XDECREF(site_.callable); }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& other) noexcept : site_(other.site_) { other.site_ = FastCall(); }
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            FastCall old = site_;
            site_ = other.site_;
            other.site_ = FastCall();
            Py_XDECREF(old.callable);
        }
        return *this;
    }

    explicit operator bool() const noexcept { return site_.callable != nullptr; }
    PyObject* get() const noexcept { return site_.callable; }
    const FastCall& site() const noexcept { return site_; }

    PyObject* operator()(PyObject* const* args, size_t nargsf, PyObject* kwnames) const {
        return site_(args, nargsf, kwnames);
    }
    PyObject* operator()(PyObject* arg) const { return site_(arg); }

private:
    explicit Held(FastCall site) noexcept : site_(site) {}

    static FastCall pair(vectorcallfunc entry, PyObject* callable) noexcept {
        FastCall site;
        site.vectorcall = entry;
        site.callable = callable;
        return site;
    }

    // The stored pair with a reference of its own (none when empty).
    [[gnu::always_inline]] static FastCall read(const FastCall& site, PyObject* owner) noexcept {
        compat::CriticalSection section(owner);
        FastCall copy = site;
        Py_XINCREF(copy.callable);
        return copy;
    }

    [[gnu::always_inline]] static FastCall read(const vectorcallfunc& entry,
                                                PyObject* const& callable,
                                                PyObject* owner) noexcept {
        compat::CriticalSection section(owner);
        FastCall copy = pair(entry, callable);
        Py_XINCREF(copy.callable);
        return copy;
    }

    [[gnu::always_inline]] static FastCall read(PyObject* const& callable,
                                                PyObject* owner) noexcept {
        PyObject* held;
        {
            compat::CriticalSection section(owner);
            held = Py_XNewRef(callable);
        }
        return FastCall::any_or_empty(held);
    }

    FastCall site_;
};

// A call through a site that the callee may replace while it runs. A site
// emptied by the collector is refused, never called. Forced inline: on the
// call paths of the branching types, whose counts rose by a tenth of a
// call when the link-time unit grew and it was kept out of line.
[[gnu::always_inline]] inline PyObject* call_held(const FastCall& site, PyObject* self,
                                                  PyObject* const* args, size_t nargsf,
                                                  PyObject* kwnames) {
    Held held(site, self);
    if (!held) {
        return nullptr;
    }
    return held(args, nargsf, kwnames);
}

// site(first, *args, **kwargs) for the caller's own arguments: `first` goes
// in the slot the caller lends in front of them (put back afterwards), else
// in front of a copy.
inline PyObject* call_prepending(const FastCall& site, PyObject* first, PyObject* const* args,
                                 size_t nargsf, PyObject* kwnames) {
    size_t nargs = static_cast<size_t>(PyVectorcall_NARGS(nargsf));
    if ((nargsf & PY_VECTORCALL_ARGUMENTS_OFFSET) != 0) {
        PyObject** slots = const_cast<PyObject**>(args) - 1;
        PyObject* saved = slots[0];
        slots[0] = first;
        PyObject* result = site(slots, nargs + 1, kwnames);
        slots[0] = saved;
        return result;
    }
    Py_ssize_t n = static_cast<Py_ssize_t>(nargs)
                 + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    ArgumentArray<> buffer(static_cast<size_t>(n) + 2);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    slots[0] = first;
    copy_arguments(slots + 1, args, n);
    return site(slots, (nargs + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
}

// A call entry that runs `Body` inside the interpreter's recursion guard,
// for combinators that can wrap one another to any depth without a Python
// frame in between. `Where` ends the RecursionError's message.
template <const char* Where, vectorcallfunc Body>
PyObject* guarded(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    RecursionGuard guard;
    if (!guard.enter(Where)) {
        return nullptr;
    }
    PyObject* result = Body(op, args, nargsf, kwnames);
    guard.leave();
    return result;
}

// A call with the instance's own bound arguments alone: the word before
// that array is the instance's, so PY_VECTORCALL_ARGUMENTS_OFFSET stays off.
// A call site emptied by the collector is refused, never called.
inline PyObject* call_bound(const FastCall& site, PyObject* self, PyObject* const* args) {
    if (site.callable == nullptr) {
        return uninitialized(self);
    }
    return site(args, static_cast<size_t>(Py_SIZE(self)), nullptr);
}

}  // namespace quandrel
