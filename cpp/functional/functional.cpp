// Module entry point, function table and the plain module-level functions.
#include "compat.hpp"
#include "constructor.hpp"
#include "fastcall.hpp"
#include "introspection.hpp"
#include "ref.hpp"
#include "registry.hpp"

namespace quandrel {
namespace functional {

// typeof, identity, apply, call, first_arg ---------------------------------

PyObject* py_typeof(PyObject*, PyObject* obj) { return Py_NewRef(Py_TYPE(obj)); }

// The argument arrives borrowed, while the caller will release the result, so it needs a reference
// of its own.
PyObject* identity(PyObject*, PyObject* obj) { return Py_NewRef(obj); }

// Calls the first argument with the rest without copying them: the array is passed on from its
// second slot. For apply(max, 1, -5, key=abs) the array is [max, 1, -5, abs] with nargs 3; max
// receives [1, -5, abs] with a count of 2 and the same kwnames, since keyword values already
// follow the positional ones.
PyObject* apply_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // nargs leaves out keyword values, so a call with keywords alone also ends here.
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError,
                        "apply() requires at least one positional argument: the function to call");
        return nullptr;
    }
    // The callee may borrow the slot that holds func; put func back after.
    PyObject** slots = const_cast<PyObject**>(args);
    PyObject* func = slots[0];
    // The offset flag tells the callee that the slot before its arguments may be overwritten for
    // the length of the call. That holds here because the slot is the one func was read from,
    // inside the array.
    PyObject* result = call_entry(
        func, slots + 1, static_cast<size_t>(nargs - 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    slots[0] = func;
    return result;
}

// Unpacks a positional iterable and an optional dict into an ordinary call: call(max, (1, -5),
// {'key': abs}) becomes max(1, -5, key=abs) and gives -5. The arguments are checked from left to
// right, so an iterator passed as args is already used up when a bad kwargs is reported.
PyObject* call_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The table entry accepts keywords, so they must be refused here; kwnames may be null or an
    // empty tuple when there are none.
    if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
        PyErr_SetString(PyExc_TypeError, "call() does not accept keyword arguments");
        return nullptr;
    }
    if (nargs != 3) {
        PyErr_Format(PyExc_TypeError, "call() expects exactly 3 positional arguments, got %zu",
                     static_cast<size_t>(nargs));
        return nullptr;
    }
    PyObject* func = args[0];
    PyObject* kwargs = args[2];
    if (!PyCallable_Check(func)) {
        PyErr_Format(PyExc_TypeError, "call() expects a callable, got %S", func);
        return nullptr;
    }
    // A list or tuple comes back as itself with a new reference, while another iterable is read
    // into a new list. This step is what gives a non-iterable the error message written here.
    Ref sequence =
        Ref::steal(PySequence_Fast(args[1], "call() expects args to be a sequence or iterable"));
    if (!sequence) {
        return nullptr;
    }
    // PyObject_Call needs a real tuple. An exact tuple is passed through with another reference; a
    // list is copied, so later changes to the caller's list cannot alter the arguments.
    Ref positional = Ref::steal(PySequence_Tuple(sequence.get()));
    if (!positional) {
        return nullptr;
    }
    // Drops the intermediate sequence before the call, so a temporary list does not stay alive for
    // as long as the callee runs.
    sequence = Ref();
    // None stands for no keywords, which PyObject_Call expects as a null pointer.
    if (kwargs == Py_None) {
        kwargs = nullptr;
    } else if (!PyDict_Check(kwargs)) {
        PyErr_SetString(PyExc_TypeError, "call() expects kwargs to be a dict or None");
        return nullptr;
    }
    return PyObject_Call(func, positional.get(), kwargs);
}

// Keyword arguments are accepted and ignored, but they do not count as a first argument:
// first_arg(key='c') has nargs 0 and raises.
PyObject* first_arg_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject*) {
    if (nargs == 0) {
        PyErr_SetString(PyExc_TypeError, "first_arg() requires at least one positional argument");
        return nullptr;
    }
    return Py_NewRef(args[0]);
}

// Factories of the hidden types ----------------------------------------------

PyObject* py_instanceof(PyObject*, PyObject* args, PyObject* kwds) {
    // Static, so the null-terminated name array the parser reads is built once and outlives each
    // call.
    static KeywordList keywords("cls", "andnot");
    PyObject* cls;
    // The parser leaves the variable of an absent optional argument untouched, so this null is
    // what selects the one-type builder below.
    PyObject* andnot = nullptr;
    // The O! codes make the parser itself reject anything that is not a type, so the builders
    // receive only type objects. Both pointers are borrowed from the arguments.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!|O!:isinstanceof", keywords.names,
                                     &PyType_Type, &cls, &PyType_Type, &andnot)) {
        return nullptr;
    }
    return andnot != nullptr ? instanceof_andnot(cls, andnot) : instanceof(cls);
}

PyObject* py_instance_test(PyObject*, PyObject* cls) {
    // A METH_O function gets its argument without any parsing, so the type check has to be made
    // here. Classes made by a metaclass pass too, as the check accepts instances of subclasses of
    // type.
    if (!PyType_Check(cls)) {
        PyErr_Format(PyExc_TypeError, "instance_test must be passed a type, was passed: %S", cls);
        return nullptr;
    }
    return instance_test(cls);
}

// Makes the same check as py_instance_test, with its own name in the error, before handing the
// class to the negated builder.
PyObject* py_notinstance_test(PyObject*, PyObject* cls) {
    if (!PyType_Check(cls)) {
        PyErr_Format(PyExc_TypeError, "notinstance_test must be passed a type, was passed: %S",
                     cls);
        return nullptr;
    }
    return notinstance_test(cls);
}

// Registered without METH_KEYWORDS, so the interpreter rejects keywords before this runs. The
// count is never negative, which makes the cast to an unsigned size lossless.
PyObject* dispatch_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return dispatch(args, static_cast<size_t>(nargs));
}

PyObject* firstof_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return firstof(args, static_cast<size_t>(nargs));
}

// Docstrings -------------------------------------------------------------------

constexpr char isinstanceof_doc[] =
    "isinstanceof(cls, andnot=None)\n--\n\n"
    "Create a predicate that tests isinstance(obj, cls).\n\n"
    "The test is structural: the object's type or a type in its MRO. Metaclass\n"
    "__instancecheck__ hooks and virtual subclasses do not count, so an ABC\n"
    "only matches the classes that really derive from it.\n\n"
    "Args:\n"
    "    cls: The type to test against.\n"
    "    andnot: Optional type to exclude: instances of it answer False.\n\n"
    "Returns:\n"
    "    A callable predicate of one argument answering True or False.\n\n"
    "Example:\n"
    "    >>> is_number = isinstanceof(int, bool)\n"
    "    >>> is_number(3), is_number(True), is_number('3')\n"
    "    (True, False, False)\n"
    "    >>> from collections.abc import Sequence\n"
    "    >>> isinstanceof(Sequence)([]), isinstance([], Sequence)\n"
    "    (False, True)";

// The interpreter splits off the first line, up to the "--" marker, as __text_signature__, and
// help() shows the rest. The marker and the blank line after it must keep this exact form, here
// and in the other docstrings.
constexpr char instance_test_doc[] =
    "instance_test(cls)\n--\n\n"
    "Create a predicate: returns obj if isinstance(obj, cls), else None.\n\n"
    "Useful in first() chains to filter by type. The test is structural, as\n"
    "for isinstanceof.\n\n"
    "Example:\n"
    "    >>> as_number = first(instance_test(int), lambda v: int(v.strip()))\n"
    "    >>> as_number(4), as_number(' 12 ')\n"
    "    (4, 12)";

constexpr char notinstance_test_doc[] =
    "notinstance_test(cls)\n--\n\n"
    "Create a predicate: returns obj if NOT isinstance(obj, cls), else None.\n\n"
    "The inverse of instance_test.\n\n"
    "Example:\n"
    "    >>> not_text = notinstance_test(str)\n"
    "    >>> not_text(3), not_text('a')\n"
    "    (3, None)";

constexpr char typeof_doc[] =
    "typeof(obj)\n--\n\n"
    "Return the exact type of obj (equivalent to type(obj)).\n\n"
    "Args:\n"
    "    obj: Any object.\n\n"
    "Returns:\n"
    "    The type object of obj.\n\n"
    "Example:\n"
    "    >>> typeof(True), typeof([])\n"
    "    (<class 'bool'>, <class 'list'>)";

constexpr char identity_doc[] =
    "identity(obj)\n--\n\n"
    "Return obj unchanged (identity function).\n\n"
    "Useful as a default or no-op in functional pipelines.\n\n"
    "Returns:\n"
    "    obj, unchanged.\n\n"
    "Example:\n"
    "    >>> sorted(['b', 'C', 'a'], key=identity)\n"
    "    ['C', 'a', 'b']";

constexpr char apply_doc[] =
    "apply(func, *args, **kwargs)\n--\n\n"
    "Call func with the given arguments (like func(*args, **kwargs)).\n\n"
    "Useful for applying functions stored in data structures.\n\n"
    "Returns:\n"
    "    The result of the call.\n\n"
    "Example:\n"
    "    >>> apply(max, 1, -5, key=abs)\n"
    "    -5\n"
    "    >>> [apply(f, 'a b') for f in (str.split, len)]\n"
    "    [['a', 'b'], 3]";

constexpr char call_doc[] =
    "call(func, args, kwargs)\n--\n\n"
    "Call func with packed positional args and kwargs.\n\n"
    "Args:\n"
    "    func: The callable.\n"
    "    args: A sequence (or any iterable) of positional arguments.\n"
    "    kwargs: A dict of keyword arguments, or None.\n\n"
    "Returns:\n"
    "    The result of func(*args, **kwargs).\n\n"
    "Example:\n"
    "    >>> call(max, (1, -5), {'key': abs}), call(max, [1, 2], None)\n"
    "    (-5, 2)";

constexpr char first_arg_doc[] =
    "first_arg(*args, **kwargs)\n--\n\n"
    "Return the first positional argument, ignoring the rest.\n\n"
    "Useful for extracting values in pipelines. At least one positional\n"
    "argument is required.\n\n"
    "Example:\n"
    "    >>> first_arg('a', 'b', key='c')\n"
    "    'a'";

// Only the line before the marker becomes the signature. The paired form below it is not valid
// signature syntax, so it stays in the body as text.
constexpr char dispatch_doc[] =
    "dispatch(*args)\n--\n\n"
    "dispatch(test1, then1, test2, then2, ..., [otherwise])\n\n"
    "Create a dispatch/case expression with predicate-function pairs.\n\n"
    "Calling the result tries each test in order with the call's arguments;\n"
    "the first test whose answer is truthy has its then function called with\n"
    "the same arguments, and later tests are not called. With an odd number\n"
    "of arguments the last one is the fallback; without one, a call that no\n"
    "test matches returns None. The result is a quandrel.functional.dispatch\n"
    "object, which pickles and copies like the public types.\n\n"
    "Example:\n"
    "    >>> describe = dispatch(lambda v: isinstance(v, bool), lambda v: 'flag',\n"
    "    ...                     lambda v: isinstance(v, int), lambda v: 'number',\n"
    "    ...                     repr)\n"
    "    >>> describe(True), describe(3), describe('x')\n"
    "    ('flag', 'number', \"'x'\")\n"
    "    >>> print(dispatch(lambda v: v, str)(0))  # no match, no fallback\n"
    "    None";

constexpr char firstof_doc[] =
    "firstof(*functions)\n--\n\n"
    "Return the first non-None result from a sequence of functions.\n\n"
    "Calling the result calls the functions in order with the call's\n"
    "arguments until one returns something other than None, and returns\n"
    "that; the last function's result is returned as it is, None included.\n"
    "None decides, not falsiness: 0, '' and False are results. The result is\n"
    "a quandrel.functional.firstof object, which behaves as first() does and\n"
    "pickles and copies like the public types.\n\n"
    "Example:\n"
    "    >>> cache, database = {'a': 1}, {'a': 9, 'b': 0}\n"
    "    >>> lookup = firstof(cache.get, database.get, lambda key: 'default')\n"
    "    >>> lookup('a'), lookup('b'), lookup('z')\n"
    "    (1, 0, 'default')";

constexpr char module_doc[] =
    "High-performance functional programming utilities for Python.\n\n"
    "This module provides optimized implementations of common functional\n"
    "patterns including composition, partial application, memoization,\n"
    "predicate combinators, and more. All types support Python 3.11+\n"
    "vectorcall for minimal call overhead.";

// Casts to PyCFunction are the method table's own convention.
template <typename F>
PyCFunction method(F f) {
    // Going through void (*)() keeps compilers from warning about a cast between unlike function
    // types. It also removes their check, so the flags in each table entry must match the
    // function's real parameters.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// The flags decide how the interpreter calls each function: METH_O passes one object,
// METH_FASTCALL an array and a count, and METH_KEYWORDS adds the keyword names or, with
// METH_VARARGS, a dict. Entries wrapped in method() have a signature other than the plain
// two-object one. The table must outlive the module, as the function objects point into it.
PyMethodDef module_methods[] = {
    {"isinstanceof", method(py_instanceof), METH_VARARGS | METH_KEYWORDS, isinstanceof_doc},
    {"instance_test", py_instance_test, METH_O, instance_test_doc},
    {"notinstance_test", py_notinstance_test, METH_O, notinstance_test_doc},
    {"typeof", py_typeof, METH_O, typeof_doc},
    {"identity", identity, METH_O, identity_doc},
    {"apply", method(apply_impl), METH_FASTCALL | METH_KEYWORDS, apply_doc},
    {"call", method(call_impl), METH_FASTCALL | METH_KEYWORDS, call_doc},
    {"first_arg", method(first_arg_impl), METH_FASTCALL | METH_KEYWORDS, first_arg_doc},
    {"dispatch", method(dispatch_impl), METH_FASTCALL, dispatch_doc},
    {"firstof", method(firstof_impl), METH_FASTCALL, firstof_doc},
    {nullptr},  // sentinel
};

// What a module object keeps: the exception class its import made. Per
// module, so per interpreter: a class made in a sub-interpreter goes with
// that interpreter's module instead of outliving it in a process-wide
// variable (which the next import, in any interpreter, would then release).
struct ModuleState {
    // Owned by the module and null until create_module stores the class; the hooks below accept
    // either state.
    PyObject* thread_local_error;
};

ModuleState* state_of(PyObject* module) {
    return static_cast<ModuleState*>(PyModule_GetState(module));
}

// Reports the class to the collector, so that cycles running through the module and the class can
// be found.
int module_traverse(PyObject* module, visitproc visit, void* arg) {
    if (ModuleState* state = state_of(module)) {
        Py_VISIT(state->thread_local_error);
    }
    return 0;
}

// Py_CLEAR nulls the field before releasing the class, so running this from the collector and
// again from module_free releases it once.
int module_clear(PyObject* module) {
    if (ModuleState* state = state_of(module)) {
        Py_CLEAR(state->thread_local_error);
    }
    return 0;
}

// Covers a module that goes away by reference count alone, without the collector having called
// module_clear; the class would otherwise leak.
void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

// A size of zero or more gives each module object its own state and lets the entry point run again
// for another interpreter. create_module must therefore cope with static types that an earlier
// import has already readied, for which PyType_Ready simply succeeds.
PyModuleDef moduledef = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = native_module,
    .m_doc = module_doc,
    .m_size = sizeof(ModuleState),
    .m_methods = module_methods,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

// Registration tables, in the order of readying and binding. Each new
// combinator type is one more entry here.

PyTypeObject* const hidden_types[] = {
    &FirstOf_Type,
    &InstanceTest_Type,
    &CasePredicate_Type,
    nullptr,
};

// Unlike the static types, these are made into new type objects each time create_module runs. The
// closing null ends the loop there and must stay last.
PyType_Spec* const specs[] = {
    &Repeatedly_Spec,
    &DropArgs_Spec,
    nullptr,
};

// Each entry is readied and then bound under the last part of its tp_name; the names beside the
// entries only repeat that. The null must stay last, as both loops over the table stop at it.
PyTypeObject* const types[] = {
    &CallAll_Type,                   // callall
    &Compose_Type,                   // composeN
    &SideEffect_Type,                // side_effect
    &ManyPredicate_Type,             // many_predicate
    &NotPredicate_Type,              // not_predicate
    &AndPredicate_Type,              // and_predicate
    &OrPredicate_Type,               // or_predicate
    &SpreadAnd_Type,                 // spread_and
    &SpreadOr_Type,                  // spread_or
    &Iterate_Type,                   // iterate
    &TypePredicate_Type,             // TypePredicate
    &TransformArgs_Type,             // mapargs
    &MapCall_Type,                   // mapcall
    &First_Type,                     // first
    &Advice_Type,                    // advice
    &WhenPredicate_Type,             // when_predicate
    &Memoize_Type,                   // memoize_one_arg
    &Partial_Type,                   // partial
    &MethodInvoker_Type,             // method_invoker
    &Intercept_Type,                 // intercept
    &Indexer_Type,                   // indexed
    &Param_Type,                     // param
    &PackCall_Type,                  // pack_call
    &ApplyList_Type,                 // apply_list
    &PositionalParam_Type,           // positional_param
    &PositionalParamTransform_Type,  // positional_param_transform
    &TernaryPredicate_Type,          // ternary_predicate
    &IfThenElse_Type,                // if_then_else
    &AnyArgs_Type,                   // anyargs
    &Walker_Type,                    // walker
    &Always_Type,                    // always
    &SelfApply_Type,                 // selfapply
    &Spread_Type,                    // spread
    &Constantly_Type,                // constantly
    &Either_Type,                    // either
    &Compose2_Type,                  // compose
    &Vector_Type,                    // juxt
    &DeepWrap_Type,                  // deepwrap
    &WhenNotNone_Type,               // when_not_none
    &When_Type,                      // when
    &WhenNot_Type,                   // when_not
    &Lazy_Type,                      // lazy
    &ArityDispatch_Type,             // arity_dispatch
    &CatchException_Type,            // catch_exception
    nullptr,
};

// The module attribute of a type: the last component of its dotted name.
const char* attribute_name(const char* dotted) {
    // "quandrel.functional.juxt" has its last dot before "juxt", so the result points at "juxt"
    // within the same string. Nothing is allocated, and the pointer is valid only as long as the
    // type's name.
    const char* dot = std::strrchr(dotted, '.');
    return dot != nullptr ? dot + 1 : dotted;
}

// The module takes a reference of its own, so the caller's stays with the caller. False means that
// an exception is pending.
bool bind(PyObject* module, PyTypeObject* type) {
    return PyModule_AddObjectRef(module, attribute_name(type->tp_name),
                                 reinterpret_cast<PyObject*>(type)) == 0;
}

// Builds the module in dependency order: the object and its state, then the exception class, then
// the types. An early return drops the only reference to the module, and its free hook releases
// the class if one was stored; the pending exception reaches the importer.
PyObject* create_module() {
    Ref module = Ref::steal(PyModule_Create2(&moduledef, PYTHON_API_VERSION));
    if (!module) {
        return nullptr;
    }
    // Reachable only among RuntimeError's subclasses: the module holds it.
    state_of(module.get())->thread_local_error = PyErr_NewException(
        "quandrel.functional.ThreadLocalError", PyExc_RuntimeError, nullptr);
    if (state_of(module.get())->thread_local_error == nullptr) {
        return nullptr;
    }
    compat::find_thread_state();
    for (PyTypeObject* const* type = hidden_types; *type != nullptr; ++type) {
        // Readying comes first because it fills the type's dictionary and inherited slots. Hidden
        // types stop here and get no module attribute.
        if (PyType_Ready(*type) < 0 || !introspection::install(*type)) {
            return nullptr;
        }
    }
    for (PyType_Spec* const* entry = specs; *entry != nullptr; ++entry) {
        // This reference lasts for one pass of the loop. Once bind succeeds the module holds its
        // own, so dropping this one leaves the type alive; on failure the type goes with it.
        Ref type = Ref::steal(PyType_FromSpec(*entry));
        if (!type || !introspection::install(reinterpret_cast<PyTypeObject*>(type.get()))
            || !bind(module.get(), reinterpret_cast<PyTypeObject*>(type.get()))) {
            return nullptr;
        }
    }
    // All the public static types are readied before the next loop binds the first, so a failure
    // here leaves none of them as a module attribute.
    for (PyTypeObject* const* type = types; *type != nullptr; ++type) {
        if (PyType_Ready(*type) < 0 || !introspection::install(*type)) {
            return nullptr;
        }
    }
    for (PyTypeObject* const* type = types; *type != nullptr; ++type) {
        if (!bind(module.get(), *type)) {
            return nullptr;
        }
    }
    // Every call path, store and piece of module state is sound with other
    // threads running (CONTRIBUTING.md, "Threads"): importing the module
    // leaves the GIL off.
    if (compat::declare_gil_free(module.get()) < 0) {
        return nullptr;
    }
    // Passes the reference to the interpreter; without the release, the guard would destroy the
    // module on return.
    return module.release();
}

}  // namespace functional
}  // namespace quandrel

// The import system looks this symbol up as PyInit_ followed by the module's name, so it must
// change together with native_module. It stands outside the namespaces, and the macro gives it C
// linkage so that the name is exported unmangled.
PyMODINIT_FUNC PyInit__quandrel_functional_debug() { return quandrel::functional::create_module(); }
