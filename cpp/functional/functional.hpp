// Shared declarations of the functional module: type objects, factories,
// the common slots every combinator reuses, and the string helpers.
#pragma once

#include <Python.h>
#include <structmember.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "arguments.hpp"
#include "fastcall.hpp"
#include "recursion.hpp"
#include "ref.hpp"

namespace quandrel {

// Public static types, bound in the module.
extern PyTypeObject CallAll_Type;                   // callall
extern PyTypeObject Compose_Type;                   // composeN
extern PyTypeObject SideEffect_Type;                // side_effect
extern PyTypeObject ManyPredicate_Type;             // many_predicate
extern PyTypeObject NotPredicate_Type;              // not_predicate
extern PyTypeObject AndPredicate_Type;              // and_predicate
extern PyTypeObject OrPredicate_Type;               // or_predicate
extern PyTypeObject SpreadAnd_Type;                 // spread_and
extern PyTypeObject SpreadOr_Type;                  // spread_or
extern PyTypeObject Iterate_Type;                   // iterate
extern PyTypeObject TypePredicate_Type;             // TypePredicate
extern PyTypeObject TransformArgs_Type;             // mapargs
extern PyTypeObject MapCall_Type;                   // mapcall
extern PyTypeObject First_Type;                     // first
extern PyTypeObject Advice_Type;                    // advice
extern PyTypeObject WhenPredicate_Type;             // when_predicate
extern PyTypeObject Memoize_Type;                   // memoize_one_arg
extern PyTypeObject Partial_Type;                   // partial
extern PyTypeObject MethodInvoker_Type;             // method_invoker
extern PyTypeObject Intercept_Type;                 // intercept
extern PyTypeObject Indexer_Type;                   // indexed
extern PyTypeObject Param_Type;                     // param
extern PyTypeObject PackCall_Type;                  // pack_call
extern PyTypeObject ApplyList_Type;                 // apply_list
extern PyTypeObject PositionalParam_Type;           // positional_param
extern PyTypeObject PositionalParamTransform_Type;  // positional_param_transform
extern PyTypeObject TernaryPredicate_Type;          // ternary_predicate
extern PyTypeObject IfThenElse_Type;                // if_then_else
extern PyTypeObject AnyArgs_Type;                   // anyargs
extern PyTypeObject Walker_Type;                    // walker
extern PyTypeObject Always_Type;                    // always
extern PyTypeObject SelfApply_Type;                 // selfapply
extern PyTypeObject Spread_Type;                    // spread
extern PyTypeObject Constantly_Type;                // constantly
extern PyTypeObject Either_Type;                    // either
extern PyTypeObject Compose2_Type;                  // compose
extern PyTypeObject Vector_Type;                    // juxt
extern PyTypeObject DeepWrap_Type;                  // deepwrap
extern PyTypeObject WhenNotNone_Type;               // when_not_none
extern PyTypeObject When_Type;                      // when
extern PyTypeObject WhenNot_Type;                   // when_not
extern PyTypeObject Lazy_Type;                      // lazy
extern PyTypeObject ArityDispatch_Type;             // arity_dispatch
extern PyTypeObject CatchException_Type;            // catch_exception

// PyType_Spec tables of the heap types, made into types at import.
extern PyType_Spec Repeatedly_Spec;  // repeatedly
extern PyType_Spec DropArgs_Spec;    // dropargs

// Hidden static types: readied, never bound; built by module functions.
extern PyTypeObject FirstOf_Type;
extern PyTypeObject InstanceTest_Type;
extern PyTypeObject CasePredicate_Type;

// The record of many_predicate and of its subtypes and_predicate and
// or_predicate, which add nothing to it.
struct ManyPredicate {
    PyObject_HEAD
    PyObject* elements;  // the tuple of predicates, as given to the constructor (owned)
    vectorcallfunc vectorcall;
    PyObject* weakreflist;  // head of the weak-reference list (not owned)
};

// A many_predicate subtype's instance over the constructor's own argument
// tuple, called through `call`.
PyObject* create_many(PyTypeObject* type, PyObject* args, vectorcallfunc call);

// Copies what a subtype of many_predicate shares with it: the record's
// size and vectorcall position and its collector slots. Runs at load,
// before the entry point; many_predicate's type object is constant-
// initialised, so it is complete by then.
inline bool share_record(PyTypeObject& subtype, const PyTypeObject& base) {
    subtype.tp_basicsize = base.tp_basicsize;
    subtype.tp_vectorcall_offset = base.tp_vectorcall_offset;
    subtype.tp_traverse = base.tp_traverse;
    subtype.tp_clear = base.tp_clear;
    return true;
}

// The type object of and_predicate or or_predicate: a many_predicate with
// its own name, docstring and constructor; share_record adds the rest at
// load. The call slot is what it would inherit, set before readying as a
// vectorcall type must have it.
constexpr PyTypeObject compound_type(const char* name, const char* doc, newfunc create) {
    return {
        .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
        .tp_name = name,
        .tp_call = PyVectorcall_Call,
        .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
        .tp_doc = doc,
        .tp_base = &ManyPredicate_Type,
        .tp_new = create,
    };
}

// The extension module's own import name.
inline constexpr char native_module[] = "_quandrel_functional_debug";

// Builders behind the module functions. Each returns a new reference or
// NULL with an exception set.
PyObject* firstof(PyObject* const* args, size_t nargs);
PyObject* dispatch(PyObject* const* args, size_t nargs);
PyObject* instanceof(PyObject* cls);
PyObject* instanceof_andnot(PyObject* cls, PyObject* andnot);
PyObject* instance_test(PyObject* cls);
PyObject* notinstance_test(PyObject* cls);

// Joins the str() of each item of the tuple `elements` with `sep`.
PyObject* join(const char* sep, PyObject* elements);

// The string form of a callable with bound arguments: `format` with one %S
// for repr(callable) followed by ", " and the str() of each argument.
PyObject* repr_bound(const char* format, PyObject* callable, PyObject* const* args,
                     Py_ssize_t n);
// The same over the callables of call sites.
PyObject* repr_bound(const char* format, PyObject* callable, const FastCall* sites,
                     Py_ssize_t n);


// PyArg_ParseTupleAndKeywords still takes `char**` in 3.11.
template <typename... Names>
struct KeywordList {
    char* names[sizeof...(Names) + 1];
    constexpr explicit KeywordList(Names... n) : names{const_cast<char*>(n)..., nullptr} {}
};

// String form of held objects through a "%S" format. The objects are held
// first: str() of one may run code that replaces another's field. A missing
// reference shows the interpreter's own placeholder (PyObject_Str(NULL));
// PyUnicode_FromFormat itself asserts on NULL in debug builds. The first
// failure ends it: no further str() may run with that error pending.
template <typename... Held>
PyObject* format_held(const char* format, Held*... held) {
    Ref kept[] = {Ref::borrow(held)...};
    Ref shown[sizeof...(Held)];
    for (size_t i = 0; i < sizeof...(Held); ++i) {
        shown[i] = Ref::steal(PyObject_Str(kept[i].get()));
        if (!shown[i]) {
            return nullptr;
        }
    }
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return PyUnicode_FromFormat(format, shown[I].get()...);
    }(std::index_sequence_for<Held...>{});
}

// The constructors' shared check of a named callable parameter: 0 when
// `value` is callable, else -1 with the TypeError naming the parameter.
// None is not callable, so callers that take None as "absent" test it first.
inline int require_callable(const char* name, PyObject* value) {
    if (PyCallable_Check(value)) {
        return 0;
    }
    PyErr_Format(PyExc_TypeError, "Parameter '%s' must be callable, but was: %S", name, value);
    return -1;
}

// A constructor's keyword argument by name, as a new reference in `value`:
// 1 when given, 0 when absent, -1 with the error (making the key or
// comparing it failed). The interpreter's by-name lookup would drop that
// error and answer "absent".
inline int keyword_argument(PyObject* kwds, const char* name, Ref& value) {
    if (kwds == nullptr) {
        return 0;
    }
    Ref key = Ref::steal(PyUnicode_FromString(name));
    if (!key) {
        return -1;
    }
    PyObject* found = PyDict_GetItemWithError(kwds, key.get());
    if (found == nullptr) {
        return PyErr_Occurred() != nullptr ? -1 : 0;
    }
    value = Ref::borrow(found);
    return 1;
}

// A call site built from None is empty and must never be called, so the
// constructors that cache call sites refuse None among their callables:
// 0, or -1 with a TypeError naming the argument's position (from 1).
inline int refuse_none(const char* function, PyObject* const* args, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (args[i] == Py_None) {
            PyErr_Format(PyExc_TypeError, "%s() argument %zu must be callable, not None",
                         function, i + 1);
            return -1;
        }
    }
    return 0;
}

// Stores `next` (its callable a new reference of its own) as the call site,
// then drops the old callable, so code run by that release sees the new one
// in place. With a bare object, the call site is built from it.
inline void replace(FastCall& site, FastCall next) {
    PyObject* old = site.callable;
    site = next;
    Py_XDECREF(old);
}

inline void replace(FastCall& site, PyObject* value) { replace(site, FastCall(Py_XNewRef(value))); }

// The items a variable-size record keeps after its fixed fields, allocated
// with it by the type's allocator (tp_itemsize each, Py_SIZE of them).
template <typename Item, typename Record>
Item* trailing(Record* self) {
    static_assert(sizeof(Record) % alignof(Item) == 0);
    return reinterpret_cast<Item*>(self + 1);
}

// Trailing object references of a variable-size record, owned one each.
inline void store_from(PyObject** items, PyObject* tuple, Py_ssize_t first) {
    for (Py_ssize_t i = first; i < PyTuple_GET_SIZE(tuple); ++i) {
        items[i - first] = Py_NewRef(PyTuple_GET_ITEM(tuple, i));
    }
}

inline int visit_all(PyObject* const* items, Py_ssize_t n, visitproc visit, void* arg) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_VISIT(items[i]);
    }
    return 0;
}

inline void clear_all(PyObject** items, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_CLEAR(items[i]);
    }
}

// The same for trailing call sites: each owns its callable.
inline int visit_all(const FastCall* sites, Py_ssize_t n, visitproc visit, void* arg) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_VISIT(sites[i].callable);
    }
    return 0;
}

inline void clear_all(FastCall* sites, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_CLEAR(sites[i].callable);
    }
}

// Binding rule: read from a class, the combinator itself; read from an
// instance, a bound method, like a plain function.
inline PyObject* descr_get(PyObject* self, PyObject* obj, PyObject* /*type*/) {
    if (obj == nullptr || obj == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, obj);
}

// Common dealloc: untrack, clear, free. The trashcan keeps freeing a long
// chain of nested combinators from exhausting the C stack. Instances of a
// heap type made from a PyType_Spec (and of its subclasses) also own a
// reference to their type, dropped last; a type with weak references clears
// them once the held references are gone.
template <inquiry Clear, bool HeapType = false, bool WeakRefs = false>
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, (dealloc<Clear, HeapType, WeakRefs>))
    Clear(self);
    if constexpr (WeakRefs) {
        auto* list = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self)
                                                  + type->tp_weaklistoffset);
        if (*list != nullptr) {
            PyObject_ClearWeakRefs(self);
        }
    }
    type->tp_free(self);
    if constexpr (HeapType) {
        Py_DECREF(type);
    }
    Py_TRASHCAN_END
}

// Pickling and copying: one __reduce__ for every type, built on a small
// per-type recipe that says what the instance is rebuilt from, and one
// __setstate__ that puts back an instance dictionary (and a subclass's
// slots) without going through attribute forwarding.
namespace pickling {

// The names pickle and copy look up on an instance. A forwarding type
// answers them itself: a wrapped callable's __reduce_ex__ would pickle the
// wrapped callable alone and lose everything bound around it.
bool is_protocol_name(PyObject* name);

// The arguments an instance is rebuilt from, added in order. A missing one
// (NULL: never initialised, or emptied by the collector) makes the reduction
// fail with the same error a call would give.
class Rebuild {
public:
    Rebuild(PyObject* self, Py_ssize_t count) noexcept
        : self_(self), arguments_(Ref::steal(PyTuple_New(count))) {}

    Rebuild& operator<<(PyObject* value) noexcept;  // borrowed
    Rebuild& operator<<(const FastCall& site) noexcept { return *this << site.callable; }
    Rebuild& number(long long value) noexcept;
    template <typename Item>
    Rebuild& all(const Item* items, Py_ssize_t n) noexcept {
        for (Py_ssize_t i = 0; i < n; ++i) {
            *this << items[i];
        }
        return *this;
    }

    // (type(self), arguments); with keywords, the type is called through
    // functools.partial(type(self), **keywords).
    PyObject* by_type(PyObject* keywords = nullptr);
    // (the module function `name`, arguments): hidden types are rebuilt by
    // the function that makes them.
    PyObject* by_function(const char* name);

private:
    bool complete();

    PyObject* self_;
    Ref arguments_;
    Py_ssize_t next_ = 0;
    bool missing_ = false;
    bool failed_ = false;
};

// A new (callable, arguments) pair, or NULL with an error.
using Recipe = PyObject* (*)(PyObject* self);

// The pair of a type that keeps its constructor's argument tuple: the type
// called with its items again.
PyObject* by_type_over(PyObject* self, PyObject* arguments);

// The recipe's pair, followed by the instance's state when it has one.
PyObject* reduce_with(PyObject* self, PyObject* recipe);
PyObject* setstate(PyObject* self, PyObject* state);

template <Recipe Of>
PyObject* reduce(PyObject* self, PyObject* /*unused*/) {
    return reduce_with(self, Of(self));
}

// The two method-table entries; a type with methods of its own lists them
// among its own, any other takes `methods`.
template <Recipe Of>
inline constexpr PyMethodDef reduce_method = {"__reduce__", reduce<Of>, METH_NOARGS,
                                              "Return state information for pickling."};
inline constexpr PyMethodDef setstate_method = {"__setstate__", setstate, METH_O,
                                                "Set state information for unpickling."};

template <Recipe Of>
inline PyMethodDef methods[] = {reduce_method<Of>, setstate_method, {nullptr}};

}  // namespace pickling

// Attribute forwarding to the callable of a record's main call site. An
// instance never initialised, or emptied by the collector, has nothing to
// forward to and says so instead of touching NULL.
namespace forwarding {

inline PyObject* missing(PyObject* self) {
    PyErr_Format(PyExc_RuntimeError, "uninitialized %s object", Py_TYPE(self)->tp_name);
    return nullptr;
}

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

template <typename Record, FastCall Record::*Site>
PyObject* getattro(PyObject* self, PyObject* name) {
    if (pickling::is_protocol_name(name)) {
        return PyObject_GenericGetAttr(self, name);
    }
    PyObject* wrapped = (reinterpret_cast<Record*>(self)->*Site).callable;
    if (wrapped == nullptr) {
        return missing(self);
    }
    return read(wrapped, name);
}

template <typename Record, FastCall Record::*Site>
int setattro(PyObject* self, PyObject* name, PyObject* value) {
    if (pickling::is_protocol_name(name)) {
        return PyObject_GenericSetAttr(self, name, value);
    }
    PyObject* wrapped = (reinterpret_cast<Record*>(self)->*Site).callable;
    if (wrapped == nullptr) {
        missing(self);
        return -1;
    }
    return write(wrapped, name, value);
}

// A write forwarded with the value passed through `Transform` first; a
// deletion is forwarded as it is, without the transform, and a protocol
// name is never forwarded nor transformed.
template <typename Record, FastCall Record::*Site, FastCall Record::*Transform>
int setattro_transformed(PyObject* self, PyObject* name, PyObject* value) {
    if (value == nullptr || pickling::is_protocol_name(name)) {
        return setattro<Record, Site>(self, name, value);
    }
    FastCall transform = reinterpret_cast<Record*>(self)->*Transform;
    if (transform.callable == nullptr) {
        missing(self);
        return -1;
    }
    Ref hold = Ref::borrow(transform.callable);  // it may re-run __init__
    Ref transformed = Ref::steal(transform(value));
    if (!transformed) {
        return -1;
    }
    return setattro<Record, Site>(self, name, transformed.get());
}

}  // namespace forwarding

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

// The walk of and_predicate (Stop false) and or_predicate (Stop true): the
// first predicate whose answer is Stop decides; with none, the other answer.
template <bool Stop>
PyObject* decide(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PyObject* elements = reinterpret_cast<ManyPredicate*>(op)->elements;
    if (elements == nullptr) {
        return forwarding::missing(op);
    }
    // The tuple never changes and the instance owns it: no hold needed.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(elements); ++i) {
        int truth = run_predicate(PyTuple_GET_ITEM(elements, i), args, nargsf, kwnames);
        if (truth < 0) {
            return nullptr;
        }
        if (truth == static_cast<int>(Stop)) {
            return PyBool_FromLong(Stop);
        }
    }
    return PyBool_FromLong(!Stop);
}

// A call through a site that the callee may replace (by running __init__
// again) while it runs: the callable is held for the call. A site emptied by
// the collector is refused, never called.
inline PyObject* call_held(const FastCall& site, PyObject* self, PyObject* const* args,
                           size_t nargsf, PyObject* kwnames) {
    FastCall held = site;
    if (held.callable == nullptr) {
        return forwarding::missing(self);
    }
    Ref hold = Ref::borrow(held.callable);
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

// A held reference shown or passed as None when absent.
inline PyObject* or_none(PyObject* held) { return held != nullptr ? held : Py_None; }

// The pending exception, caught for a hook or handler that then runs as in
// a Python `except` block: while it runs the caught exception is the handled
// one, so the interpreter makes it the __context__ of whatever is raised
// there, and sys.exc_info() shows it. Normalised on every version, so a
// hook sees (type, instance, traceback) on 3.11 as on 3.12 and later.
// Released exactly once: by reraise(), or else when the guard goes.
class Caught {
public:
    Caught() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        value_ = PyErr_GetRaisedException();
        if (value_ != nullptr) {
            type_ = Py_NewRef(Py_TYPE(value_));
            traceback_ = PyException_GetTraceback(value_);
        }
#else
        PyErr_Fetch(&type_, &value_, &traceback_);
        PyErr_NormalizeException(&type_, &value_, &traceback_);
        // The frames unwound so far are only in the fetched traceback.
        if (traceback_ != nullptr && value_ != nullptr && PyExceptionInstance_Check(value_)) {
            PyException_SetTraceback(value_, traceback_);
        }
#endif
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
#if PY_VERSION_HEX >= 0x030C0000
        Py_CLEAR(type_);
        Py_CLEAR(traceback_);
        PyErr_SetRaisedException(std::exchange(value_, nullptr));
#else
        PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr),
                      std::exchange(traceback_, nullptr));
#endif
    }

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
    PyObject* previous_ = nullptr;  // the handled exception before
    bool inherited_ = false;        // previous_ was an enclosing one's
};

// A call with the instance's own bound arguments alone: the word before
// that array is the instance's, so PY_VECTORCALL_ARGUMENTS_OFFSET stays off.
// A call site emptied by the collector is refused, never called.
inline PyObject* call_bound(const FastCall& site, PyObject* self, PyObject* const* args) {
    if (site.callable == nullptr) {
        return forwarding::missing(self);
    }
    return site(args, static_cast<size_t>(Py_SIZE(self)), nullptr);
}

}  // namespace quandrel
