// pack_call(loose, function): the first `loose` positional arguments as
// they are, then a tuple of the other positional ones and a dict of the
// keywords.
#include "arguments.hpp"
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "forwarding.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace quandrel {

// Repacks a call so that the function receives a fixed shape: up to `loose` plain arguments, one
// tuple and one dict. init checks and stores the settings and sets the vectorcall entry; call then
// splits the arguments and builds both containers anew each time. As __init__ can run again on a
// live instance, call first takes hold of the function and reads the count once.
struct PackCall {
    PyObject_HEAD
    int loose;          // leading positional arguments passed unchanged, >= 0
    FastCall function;  // the wrapped callable (owned)
    vectorcallfunc vectorcall;
    // An empty Kept need not take up any room in the struct.
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<PackCall>);

namespace packcall {

PackCall* cast(PyObject* op) { return reinterpret_cast<PackCall*>(op); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    PackCall* self = cast(op);
    Held function(self->function, cast(op));  // __init__ may run again meanwhile
    if (!function) {
        return nullptr;
    }
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    // The smaller of the two, so a call with fewer arguments than `loose` reads none past its own.
    // Working from this one read keeps the split consistent throughout.
    Py_ssize_t l = std::min<Py_ssize_t>(compat::load_shared(self->loose), p);
    // Made even when nothing is left over: pack_call(3, f)('a') has l = 1 and calls f('a', (),
    // {}).
    Ref rest = Ref::steal(PyTuple_New(p - l));
    if (!rest) {
        return nullptr;
    }
    for (Py_ssize_t i = l; i < p; ++i) {
        // PyTuple_SET_ITEM takes over the reference it is given, while args are only borrowed,
        // hence the new one.
        PyTuple_SET_ITEM(rest.get(), i - l, Py_NewRef(args[i]));
    }
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords) {
        return nullptr;
    }
    Py_ssize_t k = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t j = 0; j < k; ++j) {
        // The value of keyword j sits right after the p positional arguments. The dict takes
        // references of its own.
        if (PyDict_SetItem(keywords.get(), PyTuple_GET_ITEM(kwnames, j), args[p + j]) < 0) {
            return nullptr;
        }
    }
    // The free slot, l plain arguments, the tuple and the dict. pack_call(1, print)('f', 1, 2,
    // x=3) has p = 3 and l = 1: four entries, three of them passed.
    ArgumentArray<> buffer(static_cast<size_t>(l) + 3);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    PyObject** packed = copy_arguments(slots, args, l);
    // The array only borrows both containers; rest and keywords own them until the call has
    // returned.
    packed[0] = rest.get();
    packed[1] = keywords.get();
    // No keyword names go along, as the keywords are now an ordinary positional dict.
    return function(slots, static_cast<size_t>(l + 2) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

constexpr char where[] = " while calling pack_call";
constexpr auto vectorcall = guarded<where, call>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("loose", "function");
    int loose;
    PyObject* function;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&O", keywords.names,
                                     converter<int, convert_int>, &loose, &function)) {
        return -1;
    }
    // Both checks come before anything is stored, so a rejected value leaves an instance that was
    // already set up as it was.
    if (loose < 0) {
        PyErr_SetString(PyExc_ValueError, "pack_call loose count must be a non-negative int");
        return -1;
    }
    if (!PyCallable_Check(function)) {
        PyErr_Format(PyExc_TypeError, "pack_call requires a callable function, got %S", function);
        return -1;
    }
    PackCall* self = cast(op);
    compat::store_shared(self->loose, loose);
    if (replace(cast(op), self->function, function) < 0) {
        return -1;
    }
    // Set last: if the first __init__ fails or is never run, the entry is still null, and
    // PyVectorcall_Call raises a TypeError instead of reaching call.
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->function.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->function.callable);
    clear_kept(cast(op));
    return 0;
}

constexpr char doc[] =
    "pack_call(loose, function)\n--\n\n"
    "Pack trailing positional args and kwargs before calling function.\n\n"
    "The first `loose` positional arguments are passed unchanged; a tuple of\n"
    "the remaining positional arguments and a dict of the keyword arguments\n"
    "follow them.\n\n"
    "Example:\n"
    "    >>> pack_call(1, print)('f', 1, 2, x=3)\n"
    "    f (1, 2) {'x': 3}";

// Count first, then function, as init expects them.
PyObject* recipe(PyObject* op) {
    PackCall* self = cast(op);
    return (pickling::Rebuild(op, 2).number(compat::load_shared(self->loose)) << self->function).by_type();
}

}  // namespace packcall

constinit PyTypeObject PackCall_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.pack_call",
    .tp_basicsize = sizeof(PackCall),
    .tp_dealloc = dealloc<packcall::clear>,
    .tp_vectorcall_offset = offsetof(PackCall, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_getattro = forwarding::getattro<PackCall, &PackCall::function>,
    .tp_setattro = forwarding::setattro<PackCall, &PackCall::function>,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_BASETYPE,
    .tp_doc = packcall::doc,
    .tp_traverse = packcall::traverse,
    .tp_clear = packcall::clear,
    .tp_methods = pickling::methods<packcall::recipe>,
    .tp_descr_get = descr_get,
    .tp_init = packcall::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
