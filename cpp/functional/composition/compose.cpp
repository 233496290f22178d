// composeN(*functions): the first function gets the caller's arguments, each
// further one the previous result. Functions given one by one are kept in
// the record; a lone container is read afresh at every call.
#include "calls.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Compose {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    // The container exactly as given alone, or whatever __init__ stored
    // (owned); NULL while the functions are the record's own items.
    PyObject* functions;
    // Calls under way over the items: __init__ leaves the items to them,
    // and the last to return releases them.
    Py_ssize_t running;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
    // followed by Py_SIZE(self) functions given one by one (owned)
};

static_assert(std::is_standard_layout_v<Compose>);

namespace compose {

Compose* cast(PyObject* op) { return reinterpret_cast<Compose*>(op); }
PyObject** items(PyObject* op) { return trailing<PyObject*>(cast(op)); }

// Whether the functions are the record's items: not once a container took
// their place or the collector emptied them, nor when there never were any.
bool has_items(PyObject* op) {
    return cast(op)->functions == nullptr && Py_SIZE(op) != 0 && items(op)[0] != nullptr;
}

PyObject* no_functions() {
    PyErr_SetString(PyExc_TypeError,
                    "composeN has no functions to call: its container is empty or exhausted");
    return nullptr;
}

PyObject* call_tuple(PyObject* functions, PyObject* const* args, size_t nargsf,
                     PyObject* kwnames) {
    Py_ssize_t n = PyTuple_GET_SIZE(functions);
    if (n == 0) {
        return no_functions();
    }
    Ref result = Ref::steal(call_entry(PyTuple_GET_ITEM(functions, 0), args, nargsf,
                                                kwnames));
    for (Py_ssize_t i = 1; result && i < n; ++i) {
        result = Ref::steal(call_entry(PyTuple_GET_ITEM(functions, i), result.get()));
    }
    return result.release();
}

// Read live: a function may append to or shrink the list while the chain runs.
PyObject* call_list(PyObject* functions, PyObject* const* args, size_t nargsf,
                    PyObject* kwnames) {
    Ref function = Ref::steal(compat::list_item_ref(functions, 0));
    if (!function) {
        return no_functions();
    }
    Ref result = Ref::steal(call_entry(function.get(), args, nargsf, kwnames));
    for (Py_ssize_t i = 1; result; ++i) {
        function = Ref::steal(compat::list_item_ref(functions, i));
        if (!function) {
            break;
        }
        result = Ref::steal(call_entry(function.get(), result.get()));
    }
    return result.release();
}

PyObject* call_iterable(PyObject* functions, PyObject* const* args, size_t nargsf,
                        PyObject* kwnames) {
    Ref iterator = Ref::steal(PyObject_GetIter(functions));
    if (!iterator) {
        return nullptr;
    }
    Ref function = Ref::steal(PyIter_Next(iterator.get()));
    if (!function) {
        return PyErr_Occurred() ? nullptr : no_functions();
    }
    Ref result = Ref::steal(call_entry(function.get(), args, nargsf, kwnames));
    while (result) {
        function = Ref::steal(PyIter_Next(iterator.get()));
        if (!function) {
            break;
        }
        result = Ref::steal(call_entry(function.get(), result.get()));
    }
    if (PyErr_Occurred()) {
        return nullptr;  // a call or the iteration failed; result is released
    }
    return result.release();
}

void release_items(PyObject* op) { clear_all(items(op), Py_SIZE(op)); }

// The items never change while a call runs over them (__init__ leaves them
// to the last running call; the collector clears no instance its caller
// holds) and the instance owns them: no hold needed. Without the GIL
// __init__ never releases them (the collector or dealloc does), so a call
// that found them needs no count either.
PyObject* call_items(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    Compose* self = cast(op);
    PyObject** functions = items(op);
    Py_ssize_t n = Py_SIZE(op);
    if (n == 0 || functions[0] == nullptr) {  // emptied by the collector
        return uninitialized(op);
    }
    if constexpr (!compat::free_threaded) {
        ++self->running;
    }
    Ref result = Ref::steal(call_entry(functions[0], args, nargsf, kwnames));
    for (Py_ssize_t i = 1; result && i < n; ++i) {
        result = Ref::steal(call_entry(functions[i], result.get()));
    }
    if constexpr (!compat::free_threaded) {
        if (--self->running == 0 && self->functions != nullptr) [[unlikely]] {
            release_items(op);  // __init__ ran meanwhile
        }
    }
    return result.release();
}

PyObject* call_container(PyObject* op, PyObject* const* args, size_t nargsf,
                         PyObject* kwnames) {
    // Held for the whole call: a function may re-run __init__ on this instance.
    Ref functions = Ref::steal(read_held(op, cast(op)->functions));
    if (!functions) {  // emptied by the collector
        return uninitialized(op);
    }
    if (PyTuple_CheckExact(functions.get())) {
        return call_tuple(functions.get(), args, nargsf, kwnames);
    }
    if (PyList_CheckExact(functions.get())) {
        return call_list(functions.get(), args, nargsf, kwnames);
    }
    return call_iterable(functions.get(), args, nargsf, kwnames);
}

constexpr char where[] = " while calling composeN";

// Each way in a guarded function of its own, kept out of line: the
// dispatch stays a jump, and each way's calls stay inline in it.
[[gnu::noinline]] PyObject* run_items(PyObject* op, PyObject* const* args, size_t nargsf,
                                      PyObject* kwnames) {
    return guarded<where, call_items>(op, args, nargsf, kwnames);
}

[[gnu::noinline]] PyObject* run_container(PyObject* op, PyObject* const* args, size_t nargsf,
                                          PyObject* kwnames) {
    return guarded<where, call_container>(op, args, nargsf, kwnames);
}

PyObject* vectorcall(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    if (compat::load_shared(cast(op)->functions) == nullptr) {
        return run_items(op, args, nargsf, kwnames);
    }
    return run_container(op, args, nargsf, kwnames);
}

int init(PyObject* op, PyObject* args, PyObject* /*kwds: ignored*/) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n == 0) {
        PyErr_SetString(PyExc_TypeError, "compose takes at least one argument");
        return -1;
    }
    // The items, whose count is fixed, give way to the argument tuple, as
    // the generic path keeps it: stored first, then the items released
    // unless a call still runs over them.
    Compose* self = cast(op);
    if (replace(cast(op), self->functions, n == 1 ? PyTuple_GET_ITEM(args, 0) : args) < 0) {
        return -1;
    }
    if (self->vectorcall != vectorcall) {
        self->vectorcall = vectorcall;  // only ever this entry, stored once
    }
    if (!compat::free_threaded && self->running == 0) {
        release_items(op);
    }
    return 0;
}

// Keywords are ignored here too; the functions given one by one become the
// record's items, allocated with it.
PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* /*kwnames: ignored*/) {
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError, "compose takes at least one argument");
        return nullptr;
    }
    Py_ssize_t n = nargs == 1 ? 0 : nargs;
    PyObject* op = allocate_exact<Compose>(&Compose_Type, n);
    if (op == nullptr) {
        return nullptr;
    }
    if (n == 0) {
        cast(op)->functions = Py_NewRef(args[0]);
    } else {
        store_all(items(op), args, n);
    }
    set_entry(cast(op)->vectorcall, vectorcall);
    PyObject_GC_Track(op);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->functions);
    Py_VISIT(kept_object(cast(op)));
    return visit_all(items(op), Py_SIZE(op), visit, arg);
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->functions);
    release_items(op);
    clear_kept(cast(op));
    return 0;
}

// The functions as one object, as `functions` shows them: the container,
// or a new tuple of the items; empty, without an error, when there is
// neither (never initialised, or emptied by the collector).
Ref shown(PyObject* op) {
    if (PyObject* functions = read_held(op, cast(op)->functions)) {
        return Ref::steal(functions);
    }
    if (!has_items(op)) {
        return Ref();
    }
    return Ref::steal(tuple_of_items(op, items(op), Py_SIZE(op)));
}

PyObject* get_functions(PyObject* op, void* /*closure*/) {
    Ref functions = shown(op);
    if (!functions && PyErr_Occurred()) {
        return nullptr;
    }
    return Py_NewRef(or_none(functions.get()));
}

PyObject* repr(PyObject* op) {
    Ref functions = shown(op);
    if (!functions && PyErr_Occurred()) {
        return nullptr;
    }
    return format_held("quandrel.functional.Compose%S", op, functions.get());
}

PyGetSetDef getset[] = {
    {.name = "functions", .get = get_functions, .set = read_only,
     .doc = "The sequence of functions to compose."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "composeN(*functions)\n--\n\n"
    "Compose multiple functions into a single callable.\n\n"
    "The first function is called with all arguments, its result is passed to\n"
    "the second, and so on: composeN runs left to right, composeN(f, g)(x) ==\n"
    "g(f(x)), the reverse of compose(f, g) and of the usual compose of other\n"
    "libraries. Tuple and list containers take an optimized path; any other\n"
    "iterable falls back to generic iteration. A lone argument is the\n"
    "container of the functions, and a list is read at every call.\n\n"
    "Args:\n"
    "    *functions: One or more callables, or a single iterable of callables.\n\n"
    "Returns:\n"
    "    A callable that applies the functions in order, the last one outermost.\n\n"
    "Example:\n"
    "    >>> strip_upper = composeN(str.strip, str.upper)\n"
    "    >>> strip_upper('  hello  ')\n"
    "    'HELLO'\n"
    "    >>> inc, double = (lambda n: n + 1), (lambda n: n * 2)\n"
    "    >>> composeN(inc, double)(3)  # double(inc(3)): inc runs first\n"
    "    8\n"
    "    >>> compose(inc, double)(3), compose(double, inc)(3)\n"
    "    (7, 8)";

// The container as it is, always as the one argument: one argument is
// stored unchanged, so the rebuilt instance holds the same container.
PyObject* recipe(PyObject* op) {
    Ref functions = shown(op);
    if (!functions && PyErr_Occurred()) {
        return nullptr;
    }
    return (pickling::Rebuild(op, 1) << functions.get()).by_type();
}

}  // namespace compose

constinit PyTypeObject Compose_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.composeN",
    .tp_basicsize = sizeof(Compose),
    .tp_itemsize = sizeof(PyObject*),
    .tp_dealloc = dealloc<compose::clear>,
    .tp_vectorcall_offset = offsetof(Compose, vectorcall),
    .tp_repr = compose::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = compose::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = compose::doc,
    .tp_traverse = compose::traverse,
    .tp_clear = compose::clear,
    .tp_methods = pickling::methods<compose::recipe>,
    .tp_getset = compose::getset,
    .tp_init = compose::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&Compose_Type, compose::build>,
};

}  // namespace quandrel
