// always(target): target itself on every call, or target() when it is
// callable; the caller's arguments are ignored either way.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Answers each call with a stored value, or with the result of calling that value without
// arguments. Both ways of constructing, init and build, end in setup, which decides whether the
// target is callable and records this as a null or non-null target_vectorcall. Calls then arrive
// at produce, which holds the target and branches on that record without testing callability
// again. Since __init__ can run again on a live object, setup swaps the target and its entry
// through replace.
struct Always {
    PyObject_HEAD
    PyObject* target;                  // returned or called (owned)
    vectorcallfunc target_vectorcall;  // NULL when target was not callable at construction
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<Always>);

namespace always {

Always* cast(PyObject* op) { return reinterpret_cast<Always*>(op); }

PyObject* produce(PyObject* op, PyObject* const*, size_t, PyObject*) {
    Always* self = cast(op);
    // always of always nests; the target may re-run __init__ meanwhile.
    Held target(self->target_vectorcall, self->target, self);
    // This test must come before the one on the entry: clear leaves target NULL, and Py_NewRef
    // below cannot take NULL.
    if (!target) {
        return nullptr;  // dropped by the collector
    }
    // always(42) arrives here with a null entry and gets a new reference to 42, without touching
    // the recursion guard.
    if (target.site().vectorcall == nullptr) {
        return Py_NewRef(target.get());  // not callable: returned as it is
    }
    RecursionGuard guard;
    if (!guard.enter(" while calling always")) {
        return nullptr;
    }
    // A NULL result carries the target's exception. It is returned only after leave(), so the
    // guard is balanced on success and failure alike.
    PyObject* result = target(nullptr, 0, nullptr);
    guard.leave();
    return result;
}

int setup(PyObject* op, PyObject* target) {
    Always* self = cast(op);
    // Decided once: a target that becomes callable later is still returned.
    FastCall next;
    // A null entry is the mark for "not callable", so produce relies on extract_vectorcall giving
    // a non-null entry for every callable.
    next.vectorcall = PyCallable_Check(target) ? extract_vectorcall(target) : nullptr;
    next.callable = Py_NewRef(target);
    // Entry and target change together, because an entry is only valid for the callable it was
    // taken from.
    if (replace(self, self->target_vectorcall, self->target, next) < 0) {
        return -1;
    }
    // Installed only after the target is stored. An object made by __new__ alone still has a null
    // entry, so calling it raises TypeError instead of reaching produce.
    set_entry(self->vectorcall, produce);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("target");
    PyObject* target;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:always", keywords.names, &target)) {
        return -1;
    }
    return setup(op, target);
}

constexpr Signature<1> signature{"always", {"target"}, 1};

// Serves calls to the type through tp_vectorcall, with no argument tuple or dict. It must accept
// the same arguments as init. Parsing comes first, so a bad call allocates nothing.
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[1] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    // Ref owns the new object until release(), so a failing setup drops it on return.
    Ref op = Ref::steal(PyType_GenericAlloc(&Always_Type, 0));
    if (!op || setup(op.get(), values[0]) < 0) {
        return nullptr;
    }
    return op.release();
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->target);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

// Also used for deallocation through dealloc. Py_CLEAR sets the field to NULL before dropping the
// reference, so code run by that drop finds no stale target, and a second clear is harmless.
int clear(PyObject* op) {
    Py_CLEAR(cast(op)->target);
    clear_kept(cast(op));
    return 0;
}

PyMemberDef members[] = {
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "always(target)\n--\n\n"
    "Create a callable that always returns target (or calls it if callable).\n\n"
    "A callable target is called with no arguments on each call; any other\n"
    "target is returned directly. All arguments are ignored.\n\n"
    "Args:\n"
    "    target: The value to return, or the callable to call.\n\n"
    "Returns:\n"
    "    A callable that ignores its arguments.\n\n"
    "Example:\n"
    "    >>> always(42)(1, 2)\n"
    "    42\n"
    "    >>> import random\n"
    "    >>> roll = always(random.random)\n"
    "    >>> roll() != roll()  # a new random value on each call\n"
    "    True";

// Only the target is passed on: target_vectorcall is a code address with no meaning in another
// process, and setup derives it from the target.
PyObject* recipe(PyObject* op) { return (pickling::Rebuild(op, 1) << cast(op)->target).by_type(); }

}  // namespace always

constinit PyTypeObject Always_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.always",
    .tp_basicsize = sizeof(Always),
    .tp_dealloc = dealloc<always::clear>,
    .tp_vectorcall_offset = offsetof(Always, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = always::doc,
    .tp_traverse = always::traverse,
    .tp_clear = always::clear,
    .tp_methods = pickling::methods<always::recipe>,
    .tp_members = always::members,
    .tp_descr_get = descr_get,
    .tp_init = always::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Always_Type, always::build>,
};

}  // namespace quandrel
