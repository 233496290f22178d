// advice(function, on_call, on_result, on_error): the function called
// between hooks that watch its arguments, its result or its exception.
#include "constructor.hpp"
#include "hooks.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

// Wraps a Python callable so that optional hooks run around each call, by filling one object and
// leaving its behaviour to templates in the hooks namespace. create takes references to the
// function and the hooks and installs the call entry, which later calls reach through
// tp_vectorcall_offset. The type sets no tp_init, so construction happens in create alone. The
// templates are bound to the func member at compile time, and the type table at the end joins
// these parts.
struct Advice {
    PyObject_HEAD
    PyObject* func;       // the wrapped function, any object (owned)
    PyObject* on_call;    // each hook owned, NULL when absent
    PyObject* on_result;
    PyObject* on_error;
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// offsetof is used below on func and vectorcall, and it is only dependable for standard-layout
// types. A base class with data or a virtual method would stop the build here.
static_assert(std::is_standard_layout_v<Advice>);

namespace advice {

constexpr auto vectorcall = hooks::vectorcall<Advice, &Advice::func>;
constexpr auto traverse = hooks::traverse<Advice, &Advice::func>;
constexpr auto clear = hooks::clear<Advice, &Advice::func>;

// Nothing is checked: a value that cannot be called fails when it is.
PyObject* create(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function", "on_call", "on_result", "on_error");
    // Only function is required by the format, so it alone has no initial value. The hooks after
    // the "|" stay untouched when omitted and need their nullptr.
    PyObject* function;
    PyObject* on_call = nullptr;
    PyObject* on_result = nullptr;
    PyObject* on_error = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|OOO:advice", keywords.names, &function,
                                     &on_call, &on_result, &on_error)) {
        return nullptr;
    }
    auto* self = reinterpret_cast<Advice*>(type->tp_alloc(type, 0));
    if (self == nullptr) {
        return nullptr;
    }
    // None and an omitted hook both become NULL, so an absent hook has one form. For advice(int,
    // None, f), on_call and on_error end up NULL while on_result holds a new reference to f.
    auto hook = [](PyObject* value) { return value == Py_None ? nullptr : Py_XNewRef(value); };
    // The parsed pointers are borrowed from the caller's arguments, so the object must take its
    // own references to outlive them.
    self->func = Py_NewRef(function);
    self->on_call = hook(on_call);
    self->on_result = hook(on_result);
    self->on_error = hook(on_error);
    set_entry(self->vectorcall, vectorcall);
    return reinterpret_cast<PyObject*>(self);
}

// T_OBJECT reads a NULL field as None instead of raising, and READONLY keeps Python code from
// swapping the function.
PyMemberDef members[] = {
    {.name = "function", .type = T_OBJECT, .offset = offsetof(Advice, func), .flags = READONLY,
     .doc = "The wrapped function being advised."},
    {nullptr},  // sentinel
};

PyGetSetDef getset[] = {
    hooks::on_call<Advice>,
    hooks::on_result<Advice>,
    hooks::on_error<Advice>,
    {nullptr},  // sentinel
};

constexpr char doc[] =
    "advice(function, on_call=None, on_result=None, on_error=None)\n--\n\n"
    "Wrap a function with before/after/error hooks (AOP-style advice).\n\n"
    "The hooks are called for their side effects and the wrapped function's\n"
    "result is returned. Exceptions propagate after on_error has been called;\n"
    "a hook that raises replaces the result with its own exception.\n\n"
    "Args:\n"
    "    function: The function to wrap.\n"
    "    on_call: Called before the function with the same arguments.\n"
    "    on_result: Called after a successful call with the result.\n"
    "    on_error: Called when the function raises, with the exception type,\n"
    "        value and traceback.\n\n"
    "Returns:\n"
    "    A wrapped callable that invokes the hooks around the function.\n\n"
    "Example:\n"
    "    >>> logged = advice(int, on_call=lambda *a: print('call', a),\n"
    "    ...                 on_result=lambda r: print('result', r),\n"
    "    ...                 on_error=lambda t, v, tb: print('error', t.__name__))\n"
    "    >>> logged('7')\n"
    "    call ('7',)\n"
    "    result 7\n"
    "    7\n"
    "    >>> try:\n"
    "    ...     logged('x')\n"
    "    ... except ValueError as error:\n"
    "    ...     print('raised', error)\n"
    "    call ('x',)\n"
    "    error ValueError\n"
    "    raised invalid literal for int() with base 10: 'x'";

}  // namespace advice

// The object type is left null for PyType_Ready to fill in. Py_TPFLAGS_HAVE_GC requires
// tp_traverse and goes with PyObject_GC_Del as tp_free. Py_TPFLAGS_BASETYPE is absent, so Python
// code cannot subclass the type.
constinit PyTypeObject Advice_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.advice",
    .tp_basicsize = sizeof(Advice),
    .tp_dealloc = dealloc<advice::clear>,
    .tp_vectorcall_offset = offsetof(Advice, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL,
    .tp_doc = advice::doc,
    .tp_traverse = advice::traverse,
    .tp_clear = advice::clear,
    .tp_methods = pickling::methods<hooks::recipe<Advice, &Advice::func, false>>,
    .tp_members = advice::members,
    .tp_getset = advice::getset,
    .tp_new = advice::create,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
