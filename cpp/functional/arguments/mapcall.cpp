// mapcall(function, arg0tx, ..., resttx): each leading positional argument
// through a transform of its own, every other argument and keyword value
// through the rest transform (or unchanged), then function.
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

// Rewrites the arguments of a call before passing them to the wrapped callable: leading positional
// ones go through their own transforms, the others through a shared rest transform or on
// unchanged. create validates every callable before allocating, then stores the per-position
// transforms in the object's tail. call builds a new argument array, tracking which entries it
// owns, and hands it over with the caller's keyword names. Attribute writes follow the same rest
// rule, and recipe lists the parts in the order create reads them.
struct MapCall {
    PyObject_VAR_HEAD
    bool rest_is_identity;   // rest arguments pass unchanged; rest_transform empty
    FastCall rest_transform;  // later positional arguments and keyword values (owned)
    FastCall func;            // the wrapped callable (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
    // followed by Py_SIZE(self) prefix transforms, one per position (owned)
};

static_assert(std::is_standard_layout_v<MapCall>);

namespace mapcall {

MapCall* cast(PyObject* op) { return reinterpret_cast<MapCall*>(op); }
// The tail holds Py_SIZE(op) call sites, matching tp_itemsize = sizeof(FastCall); changing the
// element type means changing both.
FastCall* prefix(PyObject* op) { return trailing<FastCall>(cast(op)); }

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Nothing is ever replaced: only the collector empties the call sites,
    // the rest transform before func.
    MapCall* self = cast(op);
    FastCall func = self->func;
    FastCall rest = self->rest_transform;
    bool identity = self->rest_is_identity;
    // An empty rest transform is normal with identity set; without it, it means that the collector
    // has emptied the instance.
    if (func.callable == nullptr || (!identity && rest.callable == nullptr)) {
        return uninitialized(op);
    }
    Py_ssize_t m = Py_SIZE(op);
    // With nothing to transform, the caller's array goes on as it is, together with the offset
    // flag in nargsf.
    if (identity && m == 0) {
        return func(args, nargsf, kwnames);
    }
    Py_ssize_t p = PyVectorcall_NARGS(nargsf);
    Py_ssize_t total = p + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
    // A total of 0 means kwnames is null or an empty tuple, so passing null loses no keyword.
    if (total == 0) {
        return func(args, nargsf, nullptr);
    }
    ArgumentArray<> buffer(static_cast<size_t>(total) + 1);
    if (!buffer) {
        return nullptr;
    }
    PyObject** slots = buffer.get() + 1;  // slot 0 stays free for the callee
    const FastCall* transforms = prefix(op);
    // Prefix transforms apply to positional arguments only: surplus ones go unused, and keyword
    // values fall to the rest transform even when p < m.
    Py_ssize_t prefixed = std::min(p, m);
    // Values a transform made come first; the ones passed as they are follow.
    Py_ssize_t made = identity ? prefixed : total;
    // For mapcall(show, str, int, float)('a', '2', 3, d=1), m = 2, p = 3 and total = 4, so
    // prefixed = 2 and made = 4: str, int, float and float run in that order. With
    // rest_is_identity=True, mapcall(show, str)(1, 2, x=3) has made = 1, and the other two values
    // are copied.
    for (Py_ssize_t i = 0; i < made; ++i) {
        slots[i] = i < prefixed ? transforms[i](args[i]) : rest(args[i]);
        if (slots[i] == nullptr) {
            // Slots 0 to i - 1 hold results owned here and slot i is null, so exactly i references
            // are dropped.
            release_arguments(slots, i);
            return nullptr;
        }
    }
    // These entries are borrowed from the caller, who keeps them alive during the call; that is
    // why only the first `made` slots are released afterwards.
    copy_arguments(slots + made, args + made, total - made);
    // The count covers positional arguments alone; the callee finds the keyword values after them
    // through kwnames. The flag lets it overwrite slots[-1] for a while, which is the spare first
    // element of the buffer.
    PyObject* result =
        func(slots, static_cast<size_t>(p) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    // Runs whether or not the call succeeded, since a null result leaves the transformed values
    // owned here all the same.
    release_arguments(slots, made);
    return result;
}

constexpr char nested[] = " while calling mapcall";

PyObject* required() {
    PyErr_SetString(PyExc_TypeError,
                    "mapcall() requires a function and either a rest transform or "
                    "rest_is_identity=True");
    return nullptr;
}

PyObject* not_callable(const char* message, PyObject* value) {
    PyErr_Format(PyExc_TypeError, message, value);
    return nullptr;
}

// The positional order is function, prefix transforms, rest transform, the last being absent with
// rest_is_identity. All checks come before the allocation, so a refusal has no half-built object
// to undo.
PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    bool identity = false;
    if (kwds != nullptr) {
        Ref flag;
        int given = keyword_argument(kwds, "rest_is_identity", flag);
        if (given < 0) {
            return nullptr;
        }
        if (given != 0) {
            // Any object with a truth value is accepted, not just a bool; its truth test may run
            // Python code and raise.
            int truth = PyObject_IsTrue(flag.get());
            if (truth < 0) {
                return nullptr;
            }
            identity = truth != 0;
        }
        // given is 1 if the flag was found and 0 if not, so a larger dictionary holds some other
        // keyword. An empty dictionary passes.
        if (PyDict_GET_SIZE(kwds) > given) {
            PyErr_SetString(PyExc_TypeError,
                            "mapcall() only accepts keyword argument rest_is_identity");
            return nullptr;
        }
    }
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0 || (!identity && n == 1)) {
        return required();
    }
    PyObject* func = PyTuple_GET_ITEM(args, 0);
    PyObject* rest = identity ? nullptr : PyTuple_GET_ITEM(args, n - 1);
    // mapcall(show, str, int, float) has n = 4, hence m = 2 with float as the rest transform. With
    // the flag, mapcall(show, str) has n = 2 and m = 1.
    Py_ssize_t m = identity ? n - 1 : n - 2;
    if (!PyCallable_Check(func)) {
        return not_callable("mapcall() function must be callable, got %S", func);
    }
    if (rest != nullptr && !PyCallable_Check(rest)) {
        return not_callable("mapcall() rest transform must be callable, got %S", rest);
    }
    for (Py_ssize_t i = 1; i <= m; ++i) {
        if (!PyCallable_Check(PyTuple_GET_ITEM(args, i))) {
            return not_callable("mapcall() transforms must be callable, got %S",
                                PyTuple_GET_ITEM(args, i));
        }
    }
    PyObject* op = MapCall_Type.tp_alloc(type, m);
    if (op == nullptr) {
        return nullptr;
    }
    MapCall* self = cast(op);
    self->rest_is_identity = identity;
    self->func = FastCall(Py_NewRef(func));
    // rest is null in identity mode, so the reference is taken with the null-tolerant Py_XNewRef
    // and the call site stays empty.
    self->rest_transform = FastCall(Py_XNewRef(rest));
    FastCall* transforms = prefix(op);
    for (Py_ssize_t i = 0; i < m; ++i) {
        transforms[i] = FastCall(Py_NewRef(PyTuple_GET_ITEM(args, i + 1)));
    }
    set_entry(self->vectorcall, guarded<nested, call>);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    MapCall* self = cast(op);
    Py_VISIT(self->rest_transform.callable);
    Py_VISIT(self->func.callable);
    FastCall* transforms = prefix(op);
    for (Py_ssize_t i = 0; i < Py_SIZE(op); ++i) {
        Py_VISIT(transforms[i].callable);
    }
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

// The order matters: call tests the rest transform and func but not the prefix transforms. With
// those two emptied first, a destructor run by the loop that calls this object is turned away
// before reaching a cleared prefix entry.
int clear(PyObject* op) {
    MapCall* self = cast(op);
    Py_CLEAR(self->rest_transform.callable);
    Py_CLEAR(self->func.callable);
    FastCall* transforms = prefix(op);
    for (Py_ssize_t i = 0; i < Py_SIZE(op); ++i) {
        Py_CLEAR(transforms[i].callable);
    }
    clear_kept(cast(op));
    return 0;
}

// Writes reach the wrapped callable as the rest transform makes them.
int setattro(PyObject* op, PyObject* name, PyObject* value) {
    if (cast(op)->rest_is_identity) {
        return forwarding::setattro<MapCall, &MapCall::func>(op, name, value);
    }
    return forwarding::setattro_transformed<MapCall, &MapCall::func, &MapCall::rest_transform>(
        op, name, value);
}

constexpr char doc[] =
    // The readable call form is prose: a signature line with "..." in it
    // would not parse.
    "mapcall(function, /, *transforms, rest_is_identity=False)\n--\n\n"
    "mapcall(function, arg0tx, arg1tx, ..., resttx)\n\n"
    "Apply per-position transforms to leading positional arguments and\n"
    "a rest transform to remaining positional args and all kwarg values\n"
    "before calling function.\n\n"
    "With rest_is_identity=True there is no rest transform: the remaining\n"
    "arguments and all keyword values pass unchanged. Attribute reads are\n"
    "answered by function; attribute writes reach it through the rest\n"
    "transform.\n\n"
    "Examples:\n"
    "    >>> show = lambda *args, **kwargs: (args, kwargs)\n"
    "    >>> mapcall(show, str)(1, x=2)\n"
    "    (('1',), {'x': '2'})\n"
    "    >>> mapcall(show, str, int, float)('a', '2', 3, d=1)\n"
    "    (('a', 2, 3.0), {'d': 1.0})\n"
    "    >>> mapcall(show, str, rest_is_identity=True)(1, 2, x=3)\n"
    "    (('1', 2), {'x': 3})";

// Without a rest transform, the flag that says so is the one keyword.
PyObject* recipe(PyObject* op) {
    MapCall* self = cast(op);
    Py_ssize_t m = Py_SIZE(op);
    bool identity = self->rest_is_identity;
    // The count is func plus m prefix transforms, and one more for the rest transform if there is
    // one.
    pickling::Rebuild rebuild(op, m + (identity ? 1 : 2));
    rebuild << self->func;
    rebuild.all(prefix(op), m);
    if (!identity) {
        return (rebuild << self->rest_transform).by_type();
    }
    // Py_BuildValue returns null with an exception set on failure, which the next line passes on
    // as a null result.
    Ref keywords = Ref::steal(Py_BuildValue("{s:O}", "rest_is_identity", Py_True));
    return keywords ? rebuild.by_type(keywords.get()) : nullptr;
}

}  // namespace mapcall

// Py_TPFLAGS_METHOD_DESCRIPTOR lets the interpreter call an instance found on a class with the
// receiver placed first. The receiver then counts as argument 0 and meets the first transform.
// There is no tp_init, so a finished instance cannot be set up again.
constinit PyTypeObject MapCall_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.mapcall",
    .tp_basicsize = sizeof(MapCall),
    .tp_itemsize = sizeof(FastCall),
    .tp_dealloc = dealloc<mapcall::clear>,
    .tp_vectorcall_offset = offsetof(MapCall, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_getattro = forwarding::getattro<MapCall, &MapCall::func>,
    .tp_setattro = mapcall::setattro,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = mapcall::doc,
    .tp_traverse = mapcall::traverse,
    .tp_clear = mapcall::clear,
    .tp_methods = pickling::methods<mapcall::recipe>,
    .tp_descr_get = descr_get,
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = mapcall::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
