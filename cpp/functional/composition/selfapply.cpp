// selfapply(target): target(*args, **kwargs), then whatever it returned
// called with the same arguments.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct SelfApply {
    PyObject_HEAD
    PyObject* target;                  // the factory (owned)
    vectorcallfunc target_vectorcall;  // its entry (extract_vectorcall)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<SelfApply>);

namespace self_apply {

SelfApply* cast(PyObject* op) { return reinterpret_cast<SelfApply*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    SelfApply* self = cast(op);
    // Read as a pair and held: re-running __init__ from inside replaces both.
    Held target(self->target_vectorcall, self->target, cast(op));
    if (!target) {  // emptied by the collector
        return nullptr;
    }
    Ref function = Ref::steal(target(args, nargsf, kwnames));
    if (!function) {
        return nullptr;
    }
    if (!PyCallable_Check(function.get())) {
        PyErr_Format(PyExc_TypeError, "selfapply of function: %S returned: %S which isnt callable",
                     target.get(), function.get());
        return nullptr;
    }
    // The first callee has restored any slot it borrowed in front of args.
    return call_entry(function.get(), args, nargsf, kwnames);
}

constexpr char nesting[] = " while calling selfapply";
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("target");
    PyObject* target;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:selfapply", keywords.names, &target)) {
        return -1;
    }
    SelfApply* self = cast(op);
    // Entry and target agree before the old target's release runs any code.
    if (replace(self, self->target_vectorcall, self->target, FastCall::any(Py_NewRef(target)))
        < 0) {
        return -1;
    }
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->target);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->target);
    clear_kept(cast(op));
    return 0;
}

constexpr char doc[] =
    "selfapply(target)\n--\n\n"
    "Call target, then call its result with the same arguments.\n\n"
    "selfapply(target)(*args, **kwargs) is target(*args, **kwargs)(*args, **kwargs):\n"
    "useful where a factory picks the function that processes its arguments.\n\n"
    "Example:\n"
    "    >>> handlers = {int: lambda x: x + 1, str: str.upper}\n"
    "    >>> handle = selfapply(lambda x: handlers[type(x)])\n"
    "    >>> handle(1), handle('a')\n"
    "    (2, 'A')";

// The entry is left out: a raw function pointer means nothing in another process, and init derives
// it again from the target.
PyObject* recipe(PyObject* op) {
    return (pickling::Rebuild(op, 1) << cast(op)->target).by_type();
}

}  // namespace self_apply

constinit PyTypeObject SelfApply_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.selfapply",
    .tp_basicsize = sizeof(SelfApply),
    .tp_dealloc = dealloc<self_apply::clear>,
    .tp_vectorcall_offset = offsetof(SelfApply, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = self_apply::doc,
    .tp_traverse = self_apply::traverse,
    .tp_clear = self_apply::clear,
    .tp_methods = pickling::methods<self_apply::recipe>,
    .tp_descr_get = descr_get,
    .tp_init = self_apply::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
