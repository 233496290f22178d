// intercept(function, on_call, on_result, on_error): advice's hooks with
// every argument checked, every attribute writable, and method binding.
#include "constructor.hpp"
#include "hooks.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"
#include "strings.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>

namespace quandrel {

struct Intercept {
    PyObject_HEAD
    PyObject* function;   // the wrapped function (owned); NULL once deleted
    PyObject* on_call;    // each hook owned, NULL when absent
    PyObject* on_result;
    PyObject* on_error;
    vectorcallfunc vectorcall;
    [[no_unique_address]] Kept kept;  // without the GIL: see slots.hpp
};

// offsetof is only guaranteed for standard-layout types, and the member table and
// tp_vectorcall_offset both depend on it.
static_assert(std::is_standard_layout_v<Intercept>);

namespace intercept {

Intercept* cast(PyObject* op) { return reinterpret_cast<Intercept*>(op); }

constexpr auto vectorcall = hooks::vectorcall<Intercept, &Intercept::function>;
constexpr auto traverse = hooks::traverse<Intercept, &Intercept::function>;
constexpr auto clear = hooks::clear<Intercept, &Intercept::function>;

int init(PyObject* op, PyObject* args, PyObject* kwds) {
    static KeywordList keywords("function", "on_call", "on_result", "on_error");
    PyObject* values[4] = {};
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|OOO:intercept", keywords.names, &values[0],
                                     &values[1], &values[2], &values[3])) {
        return -1;
    }
    // A hook given as None is absent; the function is never absent.
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && values[i] == Py_None) {
            values[i] = nullptr;
        }
        if (values[i] != nullptr && require_callable(keywords.names[i], values[i]) < 0) {
            return -1;
        }
    }
    Intercept* self = cast(op);
    if (replace(cast(op), self->function, values[0]) < 0 ||
        replace(cast(op), self->on_call, values[1]) < 0 ||
        replace(cast(op), self->on_result, values[2]) < 0 ||
        replace(cast(op), self->on_error, values[3]) < 0) {
        return -1;
    }
    set_entry(self->vectorcall, vectorcall);
    return 0;
}

PyObject* repr(PyObject* op) {
    Intercept* self = cast(op);
    return format_held_or_none(
        "quandrel.functional.Intercept(on_call = %S, on_result = %S, on_error = %S, "
        "function = %S)",
        op, self->on_call, self->on_result, self->on_error, self->function);
}

PyGetSetDef getset[] = {
    hooks::on_call<Intercept>,
    hooks::on_result<Intercept>,
    hooks::on_error<Intercept>,
    object_field<&Intercept::function>("function", "The wrapped function being intercepted."),
    {nullptr},  // sentinel
};

// The interpreter takes __text_signature__ from the first line, up to the "--" marker, provided
// its name matches the last part of tp_name.
constexpr char doc[] =
    "intercept(function, on_call=None, on_result=None, on_error=None)\n--\n\n"
    "Intercept function calls with before/after/error hooks.\n\n"
    "Like advice, but usable as a method descriptor: stored on a class, it\n"
    "binds to the instance like a plain function. The hooks are for\n"
    "observation; the function's own result or exception propagates.\n\n"
    "Args:\n"
    "    function: The function to wrap.\n"
    "    on_call: Called before the function with the same arguments.\n"
    "    on_result: Called after a successful call with the result.\n"
    "    on_error: Called when the function raises, with the exception type,\n"
    "        value and traceback.\n\n"
    "Returns:\n"
    "    A wrapped callable that invokes the hooks around the function.\n\n"
    "Example:\n"
    "    >>> class Account:\n"
    "    ...     balance = 0\n"
    "    ...     def deposit(self, amount):\n"
    "    ...         self.balance += amount\n"
    "    ...         return self.balance\n"
    "    ...     deposit = intercept(deposit, on_result=lambda r: print('now', r))\n"
    "    >>> Account().deposit(5)\n"
    "    now 5\n"
    "    5";

}  // namespace intercept

constinit PyTypeObject Intercept_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.intercept",
    .tp_basicsize = sizeof(Intercept),
    .tp_dealloc = dealloc<intercept::clear>,
    .tp_vectorcall_offset = offsetof(Intercept, vectorcall),
    .tp_repr = intercept::repr,
    .tp_call = PyVectorcall_Call,
    .tp_str = intercept::repr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_doc = intercept::doc,
    .tp_traverse = intercept::traverse,
    .tp_clear = intercept::clear,
    .tp_methods = pickling::methods<hooks::recipe<Intercept, &Intercept::function, true>>,
    .tp_getset = intercept::getset,
    .tp_descr_get = descr_get,
    .tp_init = intercept::init,
    .tp_new = PyType_GenericNew,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
