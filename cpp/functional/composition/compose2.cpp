// compose(f, g): f(g(*args, **kwargs)) through two cached call sites.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "recursion.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Calls g with the caller's arguments, then f with the single result, each through a stored
// FastCall pair of callable and entry. The type's vectorcall reaches build and __init__ reaches
// init; both parse their arguments and end in setup, which checks them, fills the sites and sets
// the call entry. The sites stay replaceable afterwards, by the f and g setters or another
// __init__, so chain reads each one through Held instead of using the record's reference directly.
struct Compose2 {
    PyObject_HEAD
    FastCall f;  // outer: called second, with g's result (owned)
    FastCall g;  // inner: called first, with the caller's arguments (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<Compose2>);

namespace compose2 {

Compose2* cast(PyObject* op) { return reinterpret_cast<Compose2*>(op); }

// With the doc's compose(inc, double)(3), g turns 3 into 6 and f turns 6 into 7.
PyObject* chain(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Each function is held across its own call: it may replace itself (or
    // re-run __init__) through this instance while it runs.
    Held g(cast(op)->g, cast(op));
    // An empty site has already raised its error inside Held's constructor, so returning NULL is
    // enough.
    if (!g) {
        return nullptr;
    }
    // mid owns g's result until f returns, since f is only lent the pointer.
    Ref mid = Ref::steal(g(args, nargsf, kwnames));
    if (!mid) {
        return nullptr;
    }
    // Read only after g has returned: if g assigns a new f to this instance, this same call
    // already uses it.
    Held f(cast(op)->f, cast(op));
    if (!f) {
        return nullptr;
    }
    return f(mid.get());
}

constexpr char where[] = " while calling compose";
// Nested compositions add no Python frame of their own, so the guard turns runaway depth into a
// RecursionError.
constexpr vectorcallfunc vectorcall = guarded<where, chain>;

int setup(PyObject* op, PyObject* f, PyObject* g) {
    // Both arguments are checked before either site changes, so a bad g in a repeated __init__
    // leaves the old f in place.
    if (!PyCallable_Check(f)) {
        PyErr_SetString(PyExc_TypeError, "Parameter f must be callable");
        return -1;
    }
    if (!PyCallable_Check(g)) {
        PyErr_SetString(PyExc_TypeError, "Parameter g must be callable");
        return -1;
    }
    Compose2* self = cast(op);
    if (replace(cast(op), self->f, f) < 0 ||
        replace(cast(op), self->g, g) < 0) {
        return -1;
    }
    // PyType_GenericNew zero-fills the record, so an instance made by __new__ alone has no entry
    // until this runs.
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("f", "g");
    PyObject* f;
    PyObject* g;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO:compose", keywords.names, &f, &g)) {
        return -1;
    }
    return setup(op, f, g);
}

constexpr Signature<2> signature{"compose", {"f", "g"}, 2};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[2] = {};
    if (parse_arguments(signature, args, nargs, kwnames, values) < 0) {
        return nullptr;
    }
    Ref op = Ref::steal(PyType_GenericAlloc(&Compose2_Type, 0));
    // The allocation is tested first. If setup fails, op's destructor drops the new instance,
    // whose unfilled sites are still NULL from the zeroed allocation.
    if (!op || setup(op.get(), values[0], values[1]) < 0) {
        return nullptr;
    }
    return op.release();
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Compose2* self = cast(op);
    // Only the callable half of a site is an object; its entry is a plain function pointer the
    // collector has no interest in.
    Py_VISIT(self->f.callable);
    Py_VISIT(self->g.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Compose2* self = cast(op);
    // The cached entry stays behind, so emptiness must be judged by callable, as Held does.
    Py_CLEAR(self->f.callable);
    Py_CLEAR(self->g.callable);
    clear_kept(cast(op));
    return 0;
}

PyObject* repr(PyObject* op) {
    Compose2* self = cast(op);
    return format_held("quandrel.functional.Compose(f = %S, g = %S)", op, self->f.callable,
                       self->g.callable);
}

// Returns a new reference either way, as a getter must; an emptied site reads as None.
PyObject* held(PyObject* op, const FastCall& site) {
    PyObject* callable = read_held(op, site);
    return callable != nullptr ? callable : Py_NewRef(Py_None);
}

int set_site(PyObject* op, FastCall& site, PyObject* value, const char* message) {
    // value is NULL for a del of the attribute. Refusing it along with non-callables means the
    // setters cannot empty a site.
    if (value == nullptr || !PyCallable_Check(value)) {
        PyErr_SetString(PyExc_TypeError, message);
        return -1;
    }
    if (replace(cast(op), site, value) < 0) {
        return -1;
    }
    return 0;
}

PyObject* get_f(PyObject* op, void*) { return held(op, cast(op)->f); }
PyObject* get_g(PyObject* op, void*) { return held(op, cast(op)->g); }
int set_f(PyObject* op, PyObject* value, void*) {
    return set_site(op, cast(op)->f, value, "f must be callable");
}
int set_g(PyObject* op, PyObject* value, void*) {
    return set_site(op, cast(op)->g, value, "g must be callable");
}

PyGetSetDef getset[] = {
    {.name = "f", .get = get_f, .set = set_f},
    {.name = "g", .get = get_g, .set = set_g},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "compose(f, g)\n--\n\n"
    "Compose two functions: compose(f, g)(x) == f(g(x)).\n\n"
    "An optimized two-function composition using cached vectorcall. It behaves\n"
    "like a normal callable for attribute access: f and g can be read and\n"
    "replaced. It runs right to left, g first; composeN runs left to right.\n\n"
    "Args:\n"
    "    f: The outer function, applied to the result of g.\n"
    "    g: The inner function, called with the arguments.\n\n"
    "Returns:\n"
    "    A callable that applies g and then f.\n\n"
    "Example:\n"
    "    >>> inc, double = (lambda n: n + 1), (lambda n: n * 2)\n"
    "    >>> compose(inc, double)(3)  # inc(double(3)): double runs first\n"
    "    7\n"
    "    >>> strip_upper = compose(str.upper, str.strip)\n"
    "    >>> strip_upper('  hello  ')\n"
    "    'HELLO'\n"
    "    >>> strip_upper.f = str.title\n"
    "    >>> strip_upper('  hello  ')\n"
    "    'Hello'";

PyObject* recipe(PyObject* op) {
    // f goes before g, matching the constructor's parameters rather than the order of calling.
    return (pickling::Rebuild(op, 2) << cast(op)->f << cast(op)->g).by_type();
}

}  // namespace compose2

// Py_TPFLAGS_METHOD_DESCRIPTOR goes with tp_descr_get: the interpreter may skip the bound method
// and pass the instance as first argument, so both routes must give the same call.
constinit PyTypeObject Compose2_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.compose",
    .tp_basicsize = sizeof(Compose2),
    .tp_dealloc = dealloc<compose2::clear, false, false,
                          drops_free_nothing<&Compose2::f, &Compose2::g>>,
    .tp_vectorcall_offset = offsetof(Compose2, vectorcall),
    .tp_repr = compose2::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = compose2::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = compose2::doc,
    .tp_traverse = compose2::traverse,
    .tp_clear = compose2::clear,
    .tp_methods = pickling::methods<compose2::recipe>,
    .tp_getset = compose2::getset,
    .tp_descr_get = descr_get,
    .tp_init = compose2::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Compose2_Type, compose2::build>,
};

}  // namespace quandrel
