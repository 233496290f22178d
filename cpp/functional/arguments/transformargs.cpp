// mapargs(function, transform, starting=0): every argument from index
// `starting` on (positional ones, then keyword values) through transform,
// then function.
#include "arguments.hpp"
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace quandrel {

struct TransformArgs {
    PyObject_HEAD
    int from;            // first index of the argument array transformed, >= 0
    FastCall func;       // the wrapped callable (owned)
    FastCall transform;  // applied to one argument at a time (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// Lets the type table use offsetof on the vectorcall field.
static_assert(std::is_standard_layout_v<TransformArgs>);

namespace transformargs {

TransformArgs* cast(PyObject* op) { return reinterpret_cast<TransformArgs*>(op); }

// The general path, for keywords or several arguments. With mapargs(print, str.upper,
// starting=1)('kept', 'a', 'b', sep='-'), p is 3, n is 4 and kept is 1: slots 1 to 3 are
// transformed, the separator included.
PyObject* vectorcall_from_alloca(Py_ssize_t s, const Held& func, const Held& transform,
                                 PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    Py_ssize_t n = p + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    ArgumentArray<> buffer(static_cast<size_t>(n) + 1);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    // The limit matters when the index lies beyond the arguments: with s at 5 and n at 3, all
    // three are copied and the loop does not run.
    Py_ssize_t kept = std::min(s, n);
    copy_arguments(slots, args, kept);
    for (Py_ssize_t i = kept; i < n; ++i) {
        slots[i] = transform(args[i]);
        if (slots[i] == nullptr) {
            // Only slots from kept up to i - 1 hold results made here; those below kept are the
            // caller's and must not be released.
            release_arguments(slots + kept, i - kept);
            return nullptr;
        }
    }
    // The count p leaves out the keyword values, which the callee finds through kwnames.
    PyObject* result =
        func(slots, static_cast<size_t>(p) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    // Runs after a failed call as well, since func takes no ownership of the transformed values.
    release_arguments(slots + kept, n - kept);
    return result;
}

PyObject* vectorcall_from(Py_ssize_t s, PyObject* op, PyObject* const* args, size_t nargsf,
                          PyObject* kwnames) {
    TransformArgs* self = cast(op);
    // Both are held for the call: either may run __init__ again meanwhile.
    Held func(self->func, cast(op));
    if (!func) {
        return nullptr;
    }
    Held transform(self->transform, cast(op));
    if (!transform) {
        return nullptr;
    }
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    if (kwnames == nullptr) {
        if (p <= s) {  // nothing reaches index s
            return func(args, nargsf, nullptr);
        }
        if (p == 1 && s == 0) {
            Ref value = Ref::steal(transform(args[0]));
            return value ? func(value.get()) : nullptr;
        }
    }
    return vectorcall_from_alloca(s, func, transform, args, nargsf, kwnames);
}

// The common starting indexes are constants of their own entries; any
// other is read from the instance. A caller's call-site cache keeps the
// entry it found, which __init__ may since have replaced: an entry whose
// constant is no longer the instance's index reads the index instead.
template <int Fixed>
PyObject* vectorcall_fixed(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Py_ssize_t from = compat::load_shared(cast(op)->from);  // __init__ may store another
    Py_ssize_t s = Fixed >= 0 && from == Fixed ? Fixed : from;
    return vectorcall_from(s, op, args, nargsf, kwnames);
}

constexpr char nested[] = " while calling mapargs";

// For 0 and 1 the index is compiled into the entry; for example 3 takes the default, whose -1
// selects the stored field.
vectorcallfunc select_vectorallfunc(int from) {
    switch (from) {
    case 0:
        return guarded<nested, vectorcall_fixed<0>>;
    case 1:
        return guarded<nested, vectorcall_fixed<1>>;
    default:
        return guarded<nested, vectorcall_fixed<-1>>;
    }
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function", "transform", "starting");
    PyObject* function;
    PyObject* transform;
    int starting = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|O&", keywords.names, &function, &transform,
                                     converter<int, convert_int>, &starting)) {
        return -1;
    }
    if (starting < 0) {
        PyErr_SetString(PyExc_ValueError, "mapargs starting must be a non-negative int");
        return -1;
    }
    // None or any other object is taken: one that is not callable fails
    // with the interpreter's TypeError when a call first reaches it.
    TransformArgs* self = cast(op);
    compat::store_shared(self->from, starting);
    if (replace(cast(op), self->transform, FastCall::any(Py_NewRef(transform))) < 0 ||
        replace(cast(op), self->func, FastCall::any(Py_NewRef(function))) < 0) {
        return -1;
    }
    set_entry(self->vectorcall, select_vectorallfunc(starting));
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    TransformArgs* self = cast(op);
    Py_VISIT(self->transform.callable);
    Py_VISIT(self->func.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    TransformArgs* self = cast(op);
    Py_CLEAR(self->transform.callable);
    Py_CLEAR(self->func.callable);
    clear_kept(cast(op));
    return 0;
}

PyMemberDef members[] = {
    {nullptr},  // sentinel: no attributes of its own, every read is forwarded
};

constexpr char doc[] =
    "mapargs(function, transform, starting=0)\n--\n\n"
    "Transform arguments before passing them to function.\n\n"
    "transform is applied to each argument from index `starting` on, and\n"
    "function is called with the transformed arguments. Values are also\n"
    "transformed when attributes are set on the instance.\n\n"
    "Args:\n"
    "    function: The callable to wrap.\n"
    "    transform: Applied to each argument and keyword value; the index\n"
    "        runs over the positional arguments, then the keyword values.\n"
    "    starting: The index from which transforming starts, default 0.\n\n"
    "Example:\n"
    "    >>> mapargs(max, int)('3', '12')\n"
    "    12\n"
    "    >>> mapargs(print, str.upper, starting=1)('kept', 'a', 'b', sep='-')\n"
    "    kept-A-B\n"
    "    >>> show = lambda *args, **kwargs: (args, kwargs)\n"
    "    >>> mapargs(show, str.upper, starting=1)('a', k='b')  # 'a' is 0, 'b' is 1\n"
    "    (('a',), {'k': 'B'})";

PyObject* recipe(PyObject* op) {
    TransformArgs* self = cast(op);
    return (pickling::Rebuild(op, 3) << self->func << self->transform).number(compat::load_shared(self->from)).by_type();
}

}  // namespace transformargs

// Writes are routed through setattro_transformed with the same transform that calls use, whatever
// the starting index is.
constinit PyTypeObject TransformArgs_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.mapargs",
    .tp_basicsize = sizeof(TransformArgs),
    .tp_dealloc = dealloc<transformargs::clear>,
    .tp_vectorcall_offset = offsetof(TransformArgs, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_getattro = forwarding::getattro<TransformArgs, &TransformArgs::func>,
    .tp_setattro = forwarding::setattro_transformed<TransformArgs, &TransformArgs::func,
                                                    &TransformArgs::transform>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = transformargs::doc,
    .tp_traverse = transformargs::traverse,
    .tp_clear = transformargs::clear,
    .tp_methods = pickling::methods<transformargs::recipe>,
    .tp_members = transformargs::members,
    .tp_descr_get = descr_get,
    .tp_init = transformargs::init,
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
