// catch_exception(function, exception_type, handler): the handler called
// with the same arguments when the function raises a matching exception.
#include "calls.hpp"
#include "caught.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct CatchException {
    PyObject_HEAD
    FastCall function;         // the primary callable (owned)
    PyObject* exception_type;  // what is caught: a class, a tuple, any object (owned)
    FastCall handler;          // the fallback (owned)
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<CatchException>);

namespace catchexception {

CatchException* cast(PyObject* op) { return reinterpret_cast<CatchException*>(op); }

PyObject* attempt(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    CatchException* self = cast(op);
    // Both call sites are held across their calls: either can be replaced
    // through the instance while the function or the handler runs.
    Held function(self->function, cast(op));
    if (!function) {
        return nullptr;  // dropped by the collector
    }
    PyObject* result = function(args, nargsf, kwnames);
    if (result != nullptr) {
        return result;
    }
    // Matching looks at classes only and runs no code. Nothing matches an
    // absent (deleted) exception_type.
    HeldObject exception_type(self->exception_type, self);
    if (!exception_type || !PyErr_ExceptionMatches(exception_type.get())) {
        return nullptr;
    }
    Held handler = Held::optional(self->handler, cast(op));
    if (!handler) {
        return nullptr;  // dropped by the collector: the exception passes
    }
    Caught caught;  // dropped once the handler is done, as by an except block
    return handler(args, nargsf, kwnames);
}

constexpr char where[] = " while calling catch_exception";
constexpr auto vectorcall = guarded<where, attempt>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function", "exception_type", "handler");
    PyObject* function;
    PyObject* exception_type;
    PyObject* handler;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO:catch_exception", keywords.names,
                                     &function, &exception_type, &handler)) {
        return -1;
    }
    // None included: neither call may be a call of nothing.
    if (require_callable("function", function) < 0 || require_callable("handler", handler) < 0) {
        return -1;
    }
    CatchException* self = cast(op);
    if (replace(cast(op), self->function, function) < 0 ||
        replace(cast(op), self->exception_type, exception_type) < 0 ||
        replace(cast(op), self->handler, handler) < 0) {
        return -1;
    }
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int traverse(PyObject* op, visitproc visit, void* arg) {
    CatchException* self = cast(op);
    Py_VISIT(self->function.callable);
    Py_VISIT(self->exception_type);
    Py_VISIT(self->handler.callable);
    Py_VISIT(kept_object(cast(op)));
    return 0;
}

int clear(PyObject* op) {
    CatchException* self = cast(op);
    Py_CLEAR(self->function.callable);
    Py_CLEAR(self->exception_type);
    Py_CLEAR(self->handler.callable);
    clear_kept(cast(op));
    return 0;
}

PyObject* repr(PyObject* op) {
    CatchException* self = cast(op);
    return format_held_or_none(
        "quandrel.functional.catch_exception(function = %S, exception_type = %S, handler = %S)",
        op, self->function.callable, self->exception_type, self->handler.callable);
}

// `function` and `handler` are call sites: a write rebuilds the cached
// entry with the value; a value that cannot be called, or a deletion, is
// refused and the old one stays.
template <FastCall CatchException::*Site>
PyObject* get_site(PyObject* op, void*) {
    PyObject* callable = read_held(op, cast(op)->*Site);
    return callable != nullptr ? callable : Py_NewRef(Py_None);
}

template <FastCall CatchException::*Site>
int set_site(PyObject* op, PyObject* value, void* name) {
    if (value == nullptr) {
        PyErr_Format(PyExc_TypeError, "cannot delete the %s of catch_exception",
                     static_cast<const char*>(name));
        return -1;
    }
    if (require_callable(static_cast<const char*>(name), value) < 0) {
        return -1;
    }
    if (replace(cast(op), cast(op)->*Site, value) < 0) {
        return -1;
    }
    return 0;
}

PyGetSetDef getset[] = {
    object_field<&CatchException::exception_type>("exception_type",
                                                  "Caught exception type or tuple."),
    {.name = "function", .get = get_site<&CatchException::function>,
     .set = set_site<&CatchException::function>, .doc = "Wrapped callable.",
     .closure = const_cast<char*>("function")},
    {.name = "handler", .get = get_site<&CatchException::handler>,
     .set = set_site<&CatchException::handler>,
     .doc = "Fallback callable invoked with the original arguments.",
     .closure = const_cast<char*>("handler")},
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "catch_exception(function, exception_type, handler)\n--\n\n"
    "Call function(*args, **kwargs), and if it raises exception_type,\n"
    "call handler(*args, **kwargs) instead.\n\n"
    "The handler gets the call's arguments, not the exception, and its result\n"
    "is returned. An exception the handler raises is chained to the one it\n"
    "handled, as in an except block.\n\n"
    "Args:\n"
    "    function: The primary callable.\n"
    "    exception_type: The exception class, or tuple of classes, to catch.\n"
    "    handler: The fallback, invoked with the same arguments.\n\n"
    "Returns:\n"
    "    A wrapped callable with this fallback.\n\n"
    "Example:\n"
    "    >>> to_int = catch_exception(int, ValueError, lambda text: None)\n"
    "    >>> to_int('12'), to_int('twelve')\n"
    "    (12, None)";

// A deleted exception_type catches nothing, as None does.
PyObject* recipe(PyObject* op) {
    CatchException* self = cast(op);
    return (pickling::Rebuild(op, 3) << self->function << or_none(self->exception_type)
                                     << self->handler)
        .by_type();
}

}  // namespace catchexception

constinit PyTypeObject CatchException_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.catch_exception",
    .tp_basicsize = sizeof(CatchException),
    .tp_dealloc = dealloc<catchexception::clear>,
    .tp_vectorcall_offset = offsetof(CatchException, vectorcall),
    .tp_repr = catchexception::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = catchexception::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = catchexception::doc,
    .tp_traverse = catchexception::traverse,
    .tp_clear = catchexception::clear,
    .tp_methods = pickling::methods<catchexception::recipe>,
    .tp_getset = catchexception::getset,
    .tp_descr_get = descr_get,
    .tp_init = catchexception::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
