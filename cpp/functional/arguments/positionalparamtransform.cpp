// positional_param_transform(function, transform, index): the positional
// argument at `index` through transform, every other argument unchanged.
#include "arguments.hpp"
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Replaces one positional argument with the result of a transform and passes all the others on
// unchanged. init stores the index and both callables and may run again on a live instance, even
// from inside a call, so vectorcall_impl holds both callables and reads the index once before
// running any of them. It then copies the caller's array, swaps in the new value and calls the
// function. Attribute reads and writes are forwarded to the function, the writes without passing
// through the transform.
struct PositionalParamTransform {
    PyObject_HEAD
    int index;           // the positional argument transformed, >= 0
    FastCall func;       // the wrapped callable (owned)
    FastCall transform;  // applied to that one argument (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// offsetof in the type object below requires a standard-layout struct.
static_assert(std::is_standard_layout_v<PositionalParamTransform>);

namespace positionalparamtransform {

PositionalParamTransform* cast(PyObject* op) {
    return reinterpret_cast<PositionalParamTransform*>(op);
}

PyObject* vectorcall_impl(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PositionalParamTransform* self = cast(op);
    // Both are held for the call: either may run __init__ again meanwhile.
    Held func(self->func, cast(op));
    if (!func) {
        return nullptr;
    }
    Held transform(self->transform, cast(op));
    if (!transform) {
        return nullptr;
    }
    // A single read keeps the range check and both uses of the index in agreement, even if the
    // transform runs __init__ with another index.
    int index = compat::load_shared(self->index);
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    // Only positional arguments count: with index 1, a call f(7, x='2') has p = 1 and is refused
    // although the array holds two values.
    if (p <= index) {
        // Counted in Py_ssize_t: index + 1 overflows an int at INT_MAX.
        PyErr_Format(PyExc_IndexError,
                     "positional_param_transform(%d): expected at least %zd positional args, "
                     "got %zd",
                     index, static_cast<Py_ssize_t>(index) + 1, p);
        return nullptr;
    }
    // Keyword values follow the positional ones in the same array, so the copy must cover both.
    Py_ssize_t n = p + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    ArgumentArray<> buffer(static_cast<size_t>(n) + 1);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    // The transform runs before the copy, so its failure leaves nothing to release but the buffer.
    // The Ref keeps the result alive until the wrapped function has returned.
    Ref value = Ref::steal(transform(args[index]));
    if (!value) {
        return nullptr;
    }
    copy_arguments(slots, args, n);
    // The overwritten entry was a borrowed pointer, so no reference is dropped. For
    // positional_param_transform(divmod, int, 1)(7, '2'), the slots go from 7, '2' to 7, 2, and
    // divmod returns (3, 1).
    slots[index] = value.get();
    return func(slots, static_cast<size_t>(p) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
}

constexpr char nested[] = " while calling positional_param_transform";

// All three arguments are required, as the format has no optional part; `index` is therefore set
// whenever parsing succeeds.
int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function", "transform", "index");
    PyObject* function;
    PyObject* transform;
    int index;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO&", keywords.names, &function, &transform,
                                     converter<int, convert_int>, &index)) {
        return -1;
    }
    // vectorcall_impl checks the upper bound alone, so this test is what keeps args[index] from
    // reading before the array. Negative indexes do not count from the end.
    if (index < 0) {
        PyErr_SetString(PyExc_ValueError,
                        "positional_param_transform index must be a non-negative int");
        return -1;
    }
    // As for mapargs: anything is taken, and one that is not callable fails
    // with the interpreter's TypeError at the first call that reaches it.
    PositionalParamTransform* self = cast(op);
    // Pairs with load_shared in vectorcall_impl and recipe, which may read the index while another
    // thread is in here.
    compat::store_shared(self->index, index);
    // The parsed pointers are borrowed, so each call site gets a reference of its own. A failure
    // in the first replace skips the second.
    if (replace(cast(op), self->func, FastCall::any(Py_NewRef(function))) < 0 ||
        replace(cast(op), self->transform, FastCall::any(Py_NewRef(transform))) < 0) {
        return -1;
    }
    // Installed last, so a first __init__ that fails leaves the zero-filled entry null and the
    // instance not callable.
    set_entry(self->vectorcall, guarded<nested, vectorcall_impl>);
    return 0;
}

// Reports the same references that clear drops; an owned reference missing here could keep a cycle
// from being collected.
int traverse(PyObject* op, visitproc visit, void* arg) {
    PositionalParamTransform* self = cast(op);
    Py_VISIT(self->transform.callable);
    Py_VISIT(self->func.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    PositionalParamTransform* self = cast(op);
    Py_CLEAR(self->transform.callable);
    Py_CLEAR(self->func.callable);
    clear_kept(cast(op));
    return 0;
}

constexpr char doc[] =
    "positional_param_transform(function, transform, index)\n--\n\n"
    "Transform one positional argument before calling function.\n\n"
    "transform is applied to the positional argument at `index`; all other\n"
    "positional arguments and kwargs are left unchanged. A call with no\n"
    "positional argument at `index` raises IndexError.\n\n"
    "Example:\n"
    "    >>> positional_param_transform(divmod, int, 1)(7, '2')\n"
    "    (3, 1)";

// The parts are listed in init's parameter order: function, transform, index.
PyObject* recipe(PyObject* op) {
    PositionalParamTransform* self = cast(op);
    return (pickling::Rebuild(op, 3) << self->func << self->transform)
        .number(compat::load_shared(self->index))
        .by_type();
}

}  // namespace positionalparamtransform

// PyType_GenericNew returns a zero-filled instance and init fills it in, which is what allows
// __init__ to be repeated. When an instance is called as a method, the receiver is positional
// argument 0, so index 1 means the first argument written in the call.
constinit PyTypeObject PositionalParamTransform_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.positional_param_transform",
    .tp_basicsize = sizeof(PositionalParamTransform),
    .tp_dealloc = dealloc<positionalparamtransform::clear>,
    .tp_vectorcall_offset = offsetof(PositionalParamTransform, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_getattro = forwarding::getattro<PositionalParamTransform, &PositionalParamTransform::func>,
    .tp_setattro = forwarding::setattro<PositionalParamTransform, &PositionalParamTransform::func>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = positionalparamtransform::doc,
    .tp_traverse = positionalparamtransform::traverse,
    .tp_clear = positionalparamtransform::clear,
    .tp_methods = pickling::methods<positionalparamtransform::recipe>,
    .tp_descr_get = descr_get,
    .tp_init = positionalparamtransform::init,
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
