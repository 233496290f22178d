// callall(functions): every function of a tuple or list called with the same
// arguments; the last result is returned, the others dropped. The container
// stays live: a list may grow, and the attribute may be reassigned.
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

struct CallAll {
    PyObject_HEAD
    PyObject* _functions;  // the container, exposed as `functions` (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<CallAll>);

namespace callall {

CallAll* cast(PyObject* op) { return reinterpret_cast<CallAll*>(op); }

PyObject* call_tuple(PyObject* functions, PyObject* const* args, size_t nargsf,
                     PyObject* kwnames) {
    Py_ssize_t n = PyTuple_GET_SIZE(functions);
    if (n == 0) {
        Py_RETURN_NONE;
    }
    for (Py_ssize_t i = 0; i < n - 1; ++i) {
        PyObject* result = call_entry(PyTuple_GET_ITEM(functions, i), args, nargsf,
                                               kwnames);
        if (result == nullptr) {
            return nullptr;
        }
        Py_DECREF(result);
    }
    return call_entry(PyTuple_GET_ITEM(functions, n - 1), args, nargsf, kwnames);
}

// The functions present when the call starts, each fetched at its turn. A
// callee may shorten the list: the call then ends at its current end, with
// the last result it got.
PyObject* call_list(PyObject* functions, PyObject* const* args, size_t nargsf,
                    PyObject* kwnames) {
    Py_ssize_t n = PyList_GET_SIZE(functions);
    Ref result = Ref::borrow(Py_None);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref function = Ref::steal(compat::list_item_ref(functions, i));
        if (!function) {
            break;  // shortened meanwhile
        }
        result = Ref::steal(call_entry(function.get(), args, nargsf, kwnames));
        if (!result) {
            return nullptr;
        }
    }
    return result.release();
}

PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // Held for the whole call: a callee may reassign `functions`.
    Ref functions = Ref::steal(read_held(op, cast(op)->_functions));
    if (!functions) {  // emptied by the collector
        Py_RETURN_NONE;
    }
    if (PyTuple_CheckExact(functions.get())) {
        return call_tuple(functions.get(), args, nargsf, kwnames);
    }
    if (PyList_CheckExact(functions.get())) {
        return call_list(functions.get(), args, nargsf, kwnames);
    }
    Py_RETURN_NONE;  // any other container
}

constexpr char nesting[] = " while calling callall";
constexpr vectorcallfunc vectorcall = guarded<nesting, call>;

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("functions");
    PyObject* functions = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O:callall", keywords.names, &functions)) {
        return nullptr;
    }
    Ref container = functions != nullptr ? Ref::borrow(functions) : Ref::steal(PyList_New(0));
    if (!container) {
        return nullptr;
    }
    PyObject* op = type->tp_alloc(type, 0);
    if (op == nullptr) {
        return nullptr;
    }
    CallAll* self = cast(op);
    self->_functions = container.release();
    set_entry(self->vectorcall, vectorcall);
    return op;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    Py_VISIT(cast(op)->_functions);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    Py_CLEAR(cast(op)->_functions);
    clear_kept(cast(op));
    return 0;
}

PyObject* get_functions(PyObject* op, void*) {
    PyObject* functions = read_held(op, cast(op)->_functions);
    return functions != nullptr ? functions : Py_NewRef(Py_None);
}

// Any object may be stored; a call treats one that is neither an exact
// tuple nor an exact list as having nothing to call. Deletion is refused,
// so there is always a container to read.
int set_functions(PyObject* op, PyObject* value, void*) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_TypeError, "callall's functions cannot be deleted");
        return -1;
    }
    if (replace(cast(op), cast(op)->_functions, value) < 0) {
        return -1;
    }
    return 0;
}

PyGetSetDef getset[] = {
    {.name = "functions", .get = get_functions, .set = set_functions,
     .doc = "The list or tuple of functions to call."},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "callall(functions)\n--\n\n"
    "Call all functions with the same arguments, return the last result.\n\n"
    "Each function is executed in order and the results of all but the last\n"
    "are discarded, which suits triggering several side effects at once. A\n"
    "list is read at every call, so functions appended later are called too.\n\n"
    "Args:\n"
    "    functions: A list or tuple of callables (a new empty list if left out).\n\n"
    "Example:\n"
    "    >>> seen = []\n"
    "    >>> notify = callall([seen.append, print, len])\n"
    "    >>> notify('saved')  # seen.append('saved'), print('saved'), len('saved')\n"
    "    saved\n"
    "    5\n"
    "    >>> seen\n"
    "    ['saved']\n"
    "    >>> steps = []\n"
    "    >>> record = callall((steps.append, lambda s: steps.append(s * 2), len))\n"
    "    >>> record('x'), steps  # in order, and len's result\n"
    "    (1, ['x', 'xx'])";

PyObject* recipe(PyObject* op) {
    return (pickling::Rebuild(op, 1) << cast(op)->_functions).by_type();
}

}  // namespace callall

constinit PyTypeObject CallAll_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.callall",
    .tp_basicsize = sizeof(CallAll),
    .tp_dealloc = dealloc<callall::clear>,
    .tp_vectorcall_offset = offsetof(CallAll, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = callall::doc,
    .tp_traverse = callall::traverse,
    .tp_clear = callall::clear,
    .tp_methods = pickling::methods<callall::recipe>,
    .tp_getset = callall::getset,
    .tp_new = callall::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
