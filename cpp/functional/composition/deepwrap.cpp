// deepwrap(wrapper, target): wrapper(target(*args, **kwargs)); a callable
// wrapped result comes back as a deepwrap of its own with the same wrapper.
// Attribute reads and writes go to the target.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Runs target on the caller's arguments, then wrapper on the result, and decides from that value
// whether wrapping goes on: a callable becomes the target of a new instance, anything else is
// handed out as it is. init checks both callables, stores them and sets the vectorcall entry last.
// Levels made inside call skip init and copy wrapper and entry from their parent. traverse and
// clear cover the same owned references, and call fails on an instance that clear has emptied.
struct DeepWrap {
    PyObject_HEAD
    FastCall target;   // called with the caller's arguments (owned)
    FastCall wrapper;  // applied to every result (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// offsetof in the type table and the casts between PyObject and DeepWrap pointers both need
// standard layout.
static_assert(std::is_standard_layout_v<DeepWrap>);

namespace deep_wrap {

DeepWrap* cast(PyObject* op) { return reinterpret_cast<DeepWrap*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    DeepWrap* self = cast(op);
    // Each call site is held across its call: re-running __init__ from
    // inside replaces both.
    Held target(self->target, cast(op));
    if (!target) {  // emptied by the collector
        return nullptr;
    }
    Ref result = Ref::steal(target(args, nargsf, kwnames));
    if (!result) {
        return nullptr;
    }
    // Read only after target has returned, so if target re-ran __init__ on this object, the new
    // wrapper gets this result.
    Held wrapper(self->wrapper, cast(op));
    if (!wrapper) {
        return nullptr;
    }
    Ref wrapped = Ref::steal(wrapper(result.get()));
    // One exit for two cases: null with its exception set, or a final plain value. With the adder
    // example in the doc, traced(2) yields a lambda and goes on below, while the next call yields
    // 5 and leaves here. Classes count as callable too, so they are wrapped as well.
    if (!wrapped || !PyCallable_Check(wrapped.get())) {
        return wrapped.release();
    }
    // The next level: no argument parsing, the cached wrapper entry copied.
    PyObject* next = DeepWrap_Type.tp_alloc(&DeepWrap_Type, 0);
    // wrapped still owns its value here and drops it on return.
    if (next == nullptr) {
        return nullptr;
    }
    DeepWrap* level = cast(next);
    // The reference moves from wrapped into the new level, so no count changes. Nothing from here
    // on can fail, so a half-filled level is never returned.
    level->target = FastCall(wrapped.release());
    level->wrapper = wrapper.site();
    // The copied site brings no reference of its own; the level needs one because its clear drops
    // one.
    Py_INCREF(wrapper.get());
    level->vectorcall = self->vectorcall;
    return next;
}

constexpr char nesting[] = " while calling deepwrap";
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

int not_callable(const char* parameter, PyObject* value) {
    // %S formats the value with str(), so the message shows its text, not its type.
    PyErr_Format(PyExc_TypeError, "Error constructing: %s, parameter: %s = %S, was not callable",
                 DeepWrap_Type.tp_name, parameter, value);
    return -1;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("wrapper", "target");
    PyObject* wrapper;
    PyObject* target;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:deepwrap", keywords.names, &wrapper,
                                     &target)) {
        return -1;
    }
    // Both checks run before anything is stored, so a refused __init__ leaves the earlier pair in
    // place. target is tested first: deepwrap(1, 2) reports target = 2 and does not mention
    // wrapper.
    if (!PyCallable_Check(target)) {
        return not_callable("target", target);
    }
    if (!PyCallable_Check(wrapper)) {
        return not_callable("wrapper", wrapper);
    }
    DeepWrap* self = cast(op);
    if (replace(cast(op), self->target, target) < 0 ||
        replace(cast(op), self->wrapper, wrapper) < 0) {
        return -1;
    }
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    DeepWrap* self = cast(op);
    // Py_VISIT skips null fields, which matters because tp_alloc tracks an instance before its
    // fields are filled.
    Py_VISIT(self->target.callable);
    Py_VISIT(self->wrapper.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    DeepWrap* self = cast(op);
    // Py_CLEAR nulls the field before dropping the reference, so code run by that release finds
    // the site already empty.
    Py_CLEAR(self->target.callable);
    Py_CLEAR(self->wrapper.callable);
    clear_kept(cast(op));
    return 0;
}

PyObject* repr(PyObject* op) {
    DeepWrap* self = cast(op);
    return format_held("quandrel.functional.deepwrap(wrapper = %S, target = %S)", op,
                       self->wrapper.callable, self->target.callable);
}

constexpr char doc[] =
    "deepwrap(wrapper, target)\n--\n\n"
    "Recursively wrap callable results with a transformer.\n\n"
    "target is called and wrapper applied to its result. If that is callable,\n"
    "a new deepwrap around it is returned, which goes on wrapping: useful for\n"
    "wrapping interfaces whose calls return more callables. Attribute reads\n"
    "and writes act on target.\n\n"
    "Args:\n"
    "    wrapper: The transform applied to each result.\n"
    "    target: The initial callable.\n\n"
    "Example:\n"
    "    >>> def adder(a):\n"
    "    ...     return lambda b: a + b\n"
    "    >>> traced = deepwrap(lambda result: print('->', result) or result, adder)\n"
    "    >>> add2 = traced(2)  # doctest: +ELLIPSIS\n"
    "    -> <function adder.<locals>.<lambda> at ...>\n"
    "    >>> add2(3)\n"
    "    -> 5\n"
    "    5";

PyObject* recipe(PyObject* op) {
    DeepWrap* self = cast(op);
    // The order follows init's parameters, wrapper first, which is the reverse of the field order
    // in the struct.
    return (pickling::Rebuild(op, 2) << self->wrapper << self->target).by_type();
}

}  // namespace deep_wrap

// The method-descriptor flag lets the interpreter call a deepwrap stored in a class with the
// instance as first argument, without making a bound method.
constinit PyTypeObject DeepWrap_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.deepwrap",
    .tp_basicsize = sizeof(DeepWrap),
    .tp_dealloc = dealloc<deep_wrap::clear>,
    .tp_vectorcall_offset = offsetof(DeepWrap, vectorcall),
    .tp_repr = deep_wrap::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = deep_wrap::repr,
    .tp_getattro = forwarding::getattro<DeepWrap, &DeepWrap::target>,
    .tp_setattro = forwarding::setattro<DeepWrap, &DeepWrap::target>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = deep_wrap::doc,
    .tp_traverse = deep_wrap::traverse,
    .tp_clear = deep_wrap::clear,
    .tp_methods = pickling::methods<deep_wrap::recipe>,
    .tp_descr_get = descr_get,
    .tp_init = deep_wrap::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
