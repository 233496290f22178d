// method_invoker(obj, method_name, lookup_error): obj.<method_name>(...),
// looked up afresh on every call.
#include "calls.hpp"
#include "compat.hpp"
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

struct MethodInvoker {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* lookup_error;  // raised when the lookup fails (owned), NULL when absent
    PyObject* obj;           // whose method is called (owned)
    PyObject* methodname;    // a str, or an instance of a subclass (owned)
    // What the last lookup found on obj's type, while that type's version
    // tag says its attributes are unchanged: the lookup's answer again,
    // without the walk of the type's bases. NULL when there is none.
    PyObject* method;           // the function found (owned)
    PyTypeObject* method_type;  // the type it was found for (borrowed: compared only)
    unsigned int method_version;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

static_assert(std::is_standard_layout_v<MethodInvoker>);

namespace methodinvoker {

// Without the GIL the cache stays empty: two callers would race on it, and
// a call path that writes the record would need a lock.
constexpr bool caches_lookup = !compat::free_threaded;

MethodInvoker* cast(PyObject* op) { return reinterpret_cast<MethodInvoker*>(op); }

// The stored lookup_error pending, as `raise lookup_error` would make it:
// an exception instance itself, a class instantiated; anything else cannot
// be raised, and says so instead of leaving a SystemError.
void raise_lookup_error(PyObject* error) {
    if (PyExceptionInstance_Check(error)) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    } else if (PyExceptionClass_Check(error)) {
        PyErr_SetNone(error);
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
}

// The failed lookup's error, or lookup_error in place of its
// AttributeError. Out of line: the call path stays short.
[[gnu::cold, gnu::noinline]] PyObject* lookup_failed(MethodInvoker* self) {
    HeldObject stored(self->lookup_error, self);  // clearing may run code
    if (stored && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        Ref error = Ref::borrow(stored.get());
        PyErr_Clear();
        raise_lookup_error(error.get());
    }
    return nullptr;
}

// A slot wrapper of another class, stored on obj's class: its unbound call
// would refuse obj in words of its own, so it is bound as the attribute
// read does, which raises the attribute read's error.
[[gnu::cold, gnu::noinline]] PyObject* call_rebound(PyObject* method, PyObject* obj,
                                                    PyObject* const* args, size_t nargsf,
                                                    PyObject* kwnames) {
    Ref bound = Ref::steal(Py_TYPE(method)->tp_descr_get(
        method, obj, reinterpret_cast<PyObject*>(Py_TYPE(obj))));
    if (!bound) {
        return nullptr;
    }
    return call_entry(bound.get(), args, nargsf, kwnames);
}

// Keeps what a lookup found on obj's type for the next calls: only for a
// function found on the type itself (called with obj first), an exact str
// name and instances without a __dict__ of their own, so that nothing but
// a change to the type (which resets its version tag) can change the answer.
void remember(MethodInvoker* self, PyTypeObject* type, PyObject* method) {
    if constexpr (!caches_lookup) {
        return;
    }
    if (type->tp_version_tag == 0 || type->tp_dictoffset != 0
        || PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)
        || !PyUnicode_CheckExact(self->methodname)) {
        return;
    }
    Py_XSETREF(self->method, Py_NewRef(method));
    self->method_type = type;
    self->method_version = type->tp_version_tag;
}

// Inlined into its guard: one frame for the whole call.
[[gnu::always_inline]] inline PyObject* invoke(PyObject* op, PyObject* const* args,
                                               size_t nargsf, PyObject* kwnames) {
    MethodInvoker* self = cast(op);
    // __init__ may run again during the lookup or the call.
    HeldObject held(self->obj, self);
    PyObject* obj = held.get();
    if (obj == nullptr) {
        return uninitialized(op);  // dropped by the collector
    }
    PyTypeObject* type = Py_TYPE(obj);
    Ref method;
    if (caches_lookup && self->method != nullptr && type == self->method_type
        && type->tp_version_tag == self->method_version) {
        method = Ref::borrow(self->method);
    } else {
        PyObject* found = nullptr;
        bool unbound;
        {
            HeldObject name(self->methodname, self);  // for the lookup
            unbound = compat::get_method(obj, name.get(), &found);
        }
        method = Ref::steal(found);
        if (!method) {
            return lookup_failed(self);
        }
        if (!unbound) {
            return call_entry(method.get(), args, nargsf, kwnames);
        }
        // Found without running any code: obj and its type are as read.
        remember(self, type, method.get());
    }
    if (Py_IS_TYPE(method.get(), &PyWrapperDescr_Type)
        && !PyObject_TypeCheck(obj, PyDescr_TYPE(method.get()))) [[unlikely]] {
        return call_rebound(method.get(), obj, args, nargsf, kwnames);
    }
    // One call site for both: a second would change what the compiler
    // inlines elsewhere.
    return call_prepending(FastCall::unbound_method(method.get()), obj, args, nargsf, kwnames);
}

// An invoker of an invoker's __call__ nests without a frame in between.
constexpr char where[] = " while calling method_invoker";
constexpr auto vectorcall = guarded<where, invoke>;

int setup(PyObject* op, PyObject* obj, PyObject* methodname, PyObject* lookup_error) {
    MethodInvoker* self = cast(op);
    // None, the signature's default, is the same as leaving it out.
    if (lookup_error == Py_None) {
        lookup_error = nullptr;
    }
    if (replace(self, self->obj, obj) < 0 || replace(self, self->methodname, methodname) < 0) {
        return -1;
    }
    if constexpr (caches_lookup) {
        Py_CLEAR(self->method);
    }
    if (replace(self, self->lookup_error, lookup_error) < 0) {
        return -1;
    }
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("obj", "method_name", "lookup_error");
    PyObject* obj;
    PyObject* methodname;
    PyObject* lookup_error = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO!|O:method_invoker", keywords.names, &obj,
                                     &PyUnicode_Type, &methodname, &lookup_error)) {
        return -1;
    }
    return setup(op, obj, methodname, lookup_error);
}

constexpr Signature<3> signature{"method_invoker", {"obj", "method_name", "lookup_error"}, 2};

PyObject* build(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* values[3] = {};
    if (parse_arguments(signature, args, nargs, kwnames, [&](size_t i, PyObject* value) {
            values[i] = value;
            return i == 1 ? check_type(signature.function, 2, value, &PyUnicode_Type) : 0;
        }) < 0) {
        return nullptr;
    }
    PyObject* op = PyType_GenericAlloc(&MethodInvoker_Type, 0);
    if (op != nullptr && setup(op, values[0], values[1], values[2]) < 0) {
        Py_CLEAR(op);
    }
    return op;
}

// The name is visited too: an instance of a str subclass can hold the
// invoker in its own attributes.
int traverse(PyObject* op, visitproc visit, void* arg) {
    MethodInvoker* self = cast(op);
    Py_VISIT(self->obj);
    Py_VISIT(self->methodname);
    Py_VISIT(self->lookup_error);
    Py_VISIT(self->method);
    Py_VISIT(kept_object(self));
    return 0;
}

int clear(PyObject* op) {
    MethodInvoker* self = cast(op);
    Py_CLEAR(self->obj);
    Py_CLEAR(self->methodname);
    Py_CLEAR(self->lookup_error);
    Py_CLEAR(self->method);
    clear_kept(self);
    return 0;
}

PyObject* repr(PyObject* op) {
    MethodInvoker* self = cast(op);
    return format_held("quandrel.functional.methodinvoker(%S.%S)", op, self->obj, self->methodname);
}

PyGetSetDef getset[] = {
    held_field<&MethodInvoker::methodname>("method_name",
                                           "The method name to look up on the object."),
    held_field<&MethodInvoker::obj>("obj", "The object on which to invoke the method."),
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "method_invoker(obj, method_name, lookup_error=None)\n--\n\n"
    "Create a callable that invokes a method on a fixed object.\n\n"
    "method_name is looked up on obj at every call and called with the\n"
    "arguments given. When the lookup fails with AttributeError and\n"
    "lookup_error is set, that exception is raised instead.\n\n"
    "Args:\n"
    "    obj: The object whose method is called.\n"
    "    method_name: The name of the method, a str.\n"
    "    lookup_error: The exception to raise when obj has no such attribute.\n\n"
    "Returns:\n"
    "    A callable: method_invoker(obj, name)(*args, **kwargs) equals\n"
    "    getattr(obj, name)(*args, **kwargs).\n\n"
    "Example:\n"
    "    >>> log = []\n"
    "    >>> record = method_invoker(log, 'append')\n"
    "    >>> record('started'); record('stopped')\n"
    "    >>> log\n"
    "    ['started', 'stopped']";

PyObject* recipe(PyObject* op) {
    MethodInvoker* self = cast(op);
    return (pickling::Rebuild(op, 3) << self->obj << self->methodname
                                     << or_none(self->lookup_error))
        .by_type();
}

}  // namespace methodinvoker

constinit PyTypeObject MethodInvoker_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.method_invoker",
    .tp_basicsize = sizeof(MethodInvoker),
    .tp_dealloc = dealloc<methodinvoker::clear>,
    .tp_vectorcall_offset = offsetof(MethodInvoker, vectorcall),
    .tp_repr = methodinvoker::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = methodinvoker::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = methodinvoker::doc,
    .tp_traverse = methodinvoker::traverse,
    .tp_clear = methodinvoker::clear,
    .tp_methods = pickling::methods<methodinvoker::recipe>,
    .tp_getset = methodinvoker::getset,
    .tp_init = methodinvoker::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
    .tp_vectorcall = constructor<&MethodInvoker_Type, methodinvoker::build>,
};

}  // namespace quandrel
