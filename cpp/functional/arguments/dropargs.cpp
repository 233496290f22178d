// dropargs(function, to_drop=1): function called without the first to_drop
// positional arguments. A heap type, made from its PyType_Spec at import.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quandrel {

struct DropArgs {
    PyObject_HEAD
    FastCall f;        // the wrapped callable (owned); None calls through the generic path
    uint32_t to_drop;  // leading positional arguments dropped
    vectorcallfunc vectorcall;
    PyObject* dict;  // instance attributes, made on first assignment (owned)
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// The members table takes offsets into this struct, which needs standard layout.
static_assert(std::is_standard_layout_v<DropArgs>);

namespace dropargs {

DropArgs* cast(PyObject* op) { return reinterpret_cast<DropArgs*>(op); }

PyObject* forward(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    DropArgs* self = cast(op);
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    // Read once: __init__ may store another count meanwhile.
    auto to_drop = static_cast<Py_ssize_t>(compat::load_shared(self->to_drop));
    if (p < to_drop) {
        PyErr_Format(PyExc_RuntimeError,
                     "error calling dropargs %i, when only %i positional parameters",
                     static_cast<int>(to_drop), static_cast<int>(p));
        return nullptr;
    }
    Held f(self->f, self);  // __init__ may run again meanwhile
    if (!f) {
        return nullptr;
    }
    // The keyword values stay where they are, after the kept positional ones.
    return f(args + to_drop, static_cast<size_t>(p - to_drop), kwnames);
}

constexpr char where[] = " while calling dropargs";
constexpr auto vectorcall = guarded<where, forward>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function", "to_drop");
    PyObject* function;
    uint32_t to_drop = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|O&:dropargs", keywords.names, &function,
                                     converter<uint32_t, convert_uint32>, &to_drop)) {
        return -1;
    }
    DropArgs* self = cast(op);
    // None fails at the call, as not callable.
    if (replace(self, self->f, FastCall::any(Py_NewRef(function))) < 0) {
        return -1;
    }
    compat::store_shared(self->to_drop, to_drop);
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    DropArgs* self = cast(op);
    Py_VISIT(Py_TYPE(op));  // instances of a heap type own a reference to it
    Py_VISIT(self->f.callable);
    Py_VISIT(self->dict);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    DropArgs* self = cast(op);
    Py_CLEAR(self->f.callable);
    Py_CLEAR(self->dict);
    clear_kept(cast(op));
    return 0;
}

PyObject* recipe(PyObject* op) {
    DropArgs* self = cast(op);
    // Function and count in the parameter order of init; the count is saved even when it is the
    // default 1.
    return (pickling::Rebuild(op, 2) << self->f).number(self->to_drop).by_type();
}

PyMemberDef members[] = {
    {.name = "__vectorcalloffset__", .type = T_PYSSIZET,
     .offset = offsetof(DropArgs, vectorcall), .flags = READONLY,
     .doc = "Offset of vectorcall function pointer."},
    {.name = "__dictoffset__", .type = T_PYSSIZET, .offset = offsetof(DropArgs, dict),
     .flags = READONLY},
    {nullptr},  // sentinel
};

PyGetSetDef getset[] = {
    held_field<&DropArgs::f>("function", "The wrapped function to call after dropping args."),
    {.name = "__dict__", .get = PyObject_GenericGetDict, .set = PyObject_GenericSetDict},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "dropargs(function, to_drop=1)\n--\n\n"
    "Drop the first N positional arguments before calling function.\n\n"
    "Useful for adapting callbacks that receive extra context args. Keyword\n"
    "arguments pass unchanged; a call with fewer than to_drop positional\n"
    "arguments raises RuntimeError.\n\n"
    "Args:\n"
    "    function: The callable to call with the remaining arguments.\n"
    "    to_drop: Number of leading positional args to drop (default 1).\n\n"
    "Example:\n"
    "    >>> on_event = dropargs(print, 2)\n"
    "    >>> on_event('sender', 'event', 'payload', sep='|')\n"
    "    payload";

// There is no Py_tp_new entry, so creation is inherited from object and the set-up is left to
// init.
PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<clear, true>)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_doc, const_cast<char*>(doc)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_methods, pickling::methods<recipe>},
    {Py_tp_members, members},
    {Py_tp_getset, getset},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_init, reinterpret_cast<void*>(init)},
    {0, nullptr},  // sentinel
};

}  // namespace dropargs

// itemsize is 0 because, with nothing bound per instance, no array follows the struct.
PyType_Spec DropArgs_Spec = {
    .name = "quandrel.functional.dropargs",
    .basicsize = sizeof(DropArgs),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
           | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .slots = dropargs::slots,
};

}  // namespace quandrel
