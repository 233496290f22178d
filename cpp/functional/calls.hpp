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
// collector (or never initialised), it is false; made by the constructors
// (not `optional`), it has also raised the uninitialized error, so the
// caller just returns. `self` is the record, whose `kept` says how to read.
//
// With the GIL the pair is copied and its callable increfed. Without it,
// an instance that never changed is read bare: the pair stays as it was
// built, or is kept by the record (slots.hpp, Kept), so a call on any
// number of threads writes nothing shared. Once it changed, another
// thread may replace the site meanwhile: the pair (callable and entry, two
// words) is copied and its callable increfed in the owner's critical
// section, where every replacement stores; taken and dropped before the
// call.
class Held {
public:
    template <KeepsHeld Record>
    [[gnu::always_inline]] Held(const FastCall& site, Record* self) noexcept
        : Held(read(site, self)) {
        if (site_.callable == nullptr) [[unlikely]] {
            uninitialized(object_of(self));
        }
    }

    // For a site whose emptiness has a meaning of its own to the caller.
    template <KeepsHeld Record>
    [[gnu::always_inline]] static Held optional(const FastCall& site, Record* self) noexcept {
        return Held(read(site, self));
    }

    // For a bare stored callable whose absence has a meaning of its own.
    template <KeepsHeld Record>
    [[gnu::always_inline]] static Held optional(PyObject* const& callable, Record* self) noexcept {
        return bare(read(nullptr, callable, self));
    }

    // A callable stored with the entry it is called through.
    template <KeepsHeld Record>
    [[gnu::always_inline]] Held(const vectorcallfunc& entry, PyObject* const& callable,
                                Record* self) noexcept
        : Held(read(&entry, callable, self)) {
        if (site_.callable == nullptr) [[unlikely]] {
            uninitialized(object_of(self));
        }
    }

    // A bare stored callable, called through the entry a site would cache.
    template <KeepsHeld Record>
    [[gnu::always_inline]] Held(PyObject* const& callable, Record* self) noexcept
        : Held(bare(read(nullptr, callable, self))) {
        if (site_.callable == nullptr) [[unlikely]] {
            uninitialized(object_of(self));
        }
    }

    [[gnu::always_inline]] ~Held() { release(); }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& other) noexcept : Held(Read{other.site_, other.owned()}) {
        other.site_ = FastCall();
    }
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            release();
            site_ = other.site_;
#ifdef Py_GIL_DISABLED
            owned_ = other.owned_;
#endif
            other.site_ = FastCall();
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
    struct Read {
        FastCall site;
        bool owned;
    };

#ifdef Py_GIL_DISABLED
    explicit Held(Read read) noexcept : site_(read.site), owned_(read.owned) {}
    bool owned() const noexcept { return owned_; }
#else
    explicit Held(Read read) noexcept : site_(read.site) {}
    static constexpr bool owned() noexcept { return true; }
#endif

    [[gnu::always_inline]] void release() noexcept {
        if (owned()) {
            Py_XDECREF(site_.callable);
        }
    }

    // A bare callable's site: its entry found now.
    static Held bare(Read read) noexcept {
        read.site = FastCall::any_or_empty(read.site.callable);
        return Held(read);
    }

    // The stored pair, with a reference of its own when `owned`.
    template <KeepsHeld Record>
    [[gnu::always_inline]] static Read read(const FastCall& site, Record* self) noexcept {
        return read(&site.vectorcall, site.callable, self);
    }

    // `entry` NULL for a bare callable, whose entry is not stored.
    template <KeepsHeld Record>
    [[gnu::always_inline]] static Read read(const vectorcallfunc* entry, PyObject* const& callable,
                                            Record* self) noexcept {
        FastCall copy;
#ifdef Py_GIL_DISABLED
        // Callable first: a site filled meanwhile stores its entry before it.
        copy.callable = compat::load_shared(callable);
        copy.vectorcall = entry != nullptr ? compat::load_shared(*entry) : nullptr;
        if (unchanged(self)) {
            return {copy, false};
        }
        compat::CriticalSection section(object_of(self));
        copy.callable = callable;
        copy.vectorcall = entry != nullptr ? *entry : nullptr;
#else
        (void)self;
        copy.callable = callable;
        copy.vectorcall = entry != nullptr ? *entry : nullptr;
#endif
        Py_XINCREF(copy.callable);
        return {copy, true};
    }

    FastCall site_;
#ifdef Py_GIL_DISABLED
    bool owned_;  // false: read bare, from an instance that never changed
#endif
};

// A stored object (not called) read for a call, held as Held holds a
// callable: bare while the instance never changed without the GIL, with a
// reference of its own otherwise. Empty when the field is.
class HeldObject {
public:
    template <KeepsHeld Record>
    [[gnu::always_inline]] HeldObject(PyObject* const& field, Record* self) noexcept {
#ifdef Py_GIL_DISABLED
        object_ = compat::load_shared(field);
        if (unchanged(self)) {
            owned_ = false;
            return;
        }
        compat::CriticalSection section(object_of(self));
        object_ = field;
#else
        (void)self;
        object_ = field;
#endif
        Py_XINCREF(object_);
    }
    [[gnu::always_inline]] ~HeldObject() {
#ifdef Py_GIL_DISABLED
        if (!owned_) {
            return;
        }
#endif
        Py_XDECREF(object_);
    }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;

    explicit operator bool() const noexcept { return object_ != nullptr; }
    PyObject* get() const noexcept { return object_; }
    // A new reference to it, for a caller that gives it away.
    PyObject* new_reference() const noexcept { return Py_XNewRef(object_); }

private:
    PyObject* object_;
#ifdef Py_GIL_DISABLED
    bool owned_ = true;
#endif
};

// A call through a site that the callee may replace while it runs. A site
// emptied by the collector is refused, never called. Forced inline: on the
// call paths of the branching types, whose counts rose by a tenth of a
// call when the link-time unit grew and it was kept out of line.
template <KeepsHeld Record>
[[gnu::always_inline]] inline PyObject* call_held(const FastCall& site, Record* self,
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
