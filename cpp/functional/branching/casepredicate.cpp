// The case dispatcher built by the module function dispatch(): (test, then)
// pairs tried in order, then an optional fallback.
#include "calls.hpp"
#include "fastcall.hpp"
#include "pickling.hpp"
#include "registry.hpp"
#include "slots.hpp"

#include <cstddef>
#include <type_traits>

namespace quandrel {

// A callable with the entry found for it once (extract_vectorcall).
struct Pair {
    // Belongs to the callable beside it; the two must be set together, since the entry is called
    // with that object.
    vectorcallfunc vectorcall;
    PyObject* callable;  // owned by the dispatcher; NULL when absent

    // Makes no null check, so callers test callable first, as call does for the pairs and for the
    // fallback.
    PyObject* operator()(PyObject* const* args, size_t nargsf, PyObject* kwnames) const {
        return vectorcall(callable, args, nargsf, kwnames);
    }
};

// One case of the dispatcher; both halves receive the same arguments.
struct IfThen {
    Pair test;
    Pair then;
};

struct CasePredicate {
    PyObject_VAR_HEAD
    vectorcallfunc vectorcall;
    // Stays zeroed from the allocation when no fallback was given, and its null callable then
    // stands for that.
    Pair otherwise;
    // followed by Py_SIZE(self) IfThen items `dispatch`
};

static_assert(std::is_standard_layout_v<CasePredicate>);
// Items are assigned into zeroed memory in which no constructor has run, and clear drops only
// their references, so the type has to do without constructors and destructors of its own.
static_assert(std::is_trivially_copyable_v<IfThen>);

namespace casepredicate {

CasePredicate* cast(PyObject* op) { return reinterpret_cast<CasePredicate*>(op); }
IfThen* cases(PyObject* op) { return trailing<IfThen>(cast(op)); }

Pair pair(PyObject* callable) {
    // Takes a new reference for the dispatcher, which clear gives back.
    return Pair{extract_vectorcall(callable), Py_NewRef(callable)};
}

// For the sign example in the doc string, sign(0) runs the first test, gets a false result, runs
// the second, gets a true one and returns 'zero'; the fallback is not touched.
PyObject* call(PyObject* op, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    IfThen* items = cases(op);
    for (Py_ssize_t k = 0; k < Py_SIZE(op); ++k) {
        // Only the collector empties a pair: refused, never called.
        if (items[k].test.callable == nullptr || items[k].then.callable == nullptr) {
            return uninitialized(op);
        }
        PyObject* res = items[k].test(args, nargsf, kwnames);
        // A test that raises ends the search: no later test and no fallback is tried.
        if (res == nullptr) {
            return nullptr;
        }
        // Takes over the reference to res, so there is no release on any of the paths below.
        int truth = consume_truth(res);
        if (truth < 0) {
            return nullptr;
        }
        if (truth) {
            // The original arguments are passed on, not the result of the test.
            return items[k].then(args, nargsf, kwnames);
        }
    }
    const Pair& otherwise = cast(op)->otherwise;
    // Here null means that no fallback was given. In a dispatcher with pairs, one emptied by the
    // collector is already refused in the loop, because clear empties the pairs first.
    if (otherwise.callable == nullptr) {
        Py_RETURN_NONE;
    }
    return otherwise(args, nargsf, kwnames);
}

constexpr char where[] = " while calling dispatch";
constexpr auto vectorcall = guarded<where, call>;

// The fallback lies outside the array and needs its own visit; when absent it is null and skipped.
int traverse(PyObject* op, visitproc visit, void* arg) {
    IfThen* items = cases(op);
    for (Py_ssize_t k = 0; k < Py_SIZE(op); ++k) {
        Py_VISIT(items[k].test.callable);
        Py_VISIT(items[k].then.callable);
    }
    Py_VISIT(cast(op)->otherwise.callable);
    return 0;
}

// The pairs go before the fallback, which call relies on to tell an emptied dispatcher from one
// without a fallback. Py_SIZE is left alone, so the loop in call still meets the null pairs.
int clear(PyObject* op) {
    IfThen* items = cases(op);
    for (Py_ssize_t k = 0; k < Py_SIZE(op); ++k) {
        Py_CLEAR(items[k].test.callable);
        Py_CLEAR(items[k].then.callable);
    }
    Py_CLEAR(cast(op)->otherwise.callable);
    return 0;
}

constexpr char doc[] =
    "dispatch(*args)\n--\n\n"
    "dispatch(test1, then1, test2, then2, ..., [otherwise])\n\n"
    "Pattern matching / case dispatch with short-circuit evaluation.\n\n"
    "The object dispatch() returns. Tests are tried in order with the call's\n"
    "arguments; the first one whose result is truthy has its then function\n"
    "called with the same arguments. With an odd number of arguments the\n"
    "last one is the fallback.\n\n"
    "Returns:\n"
    "    The result of the matched branch, or of the fallback; None when\n"
    "    nothing matches and there is no fallback.\n\n"
    "Example:\n"
    "    >>> sign = dispatch(lambda n: n < 0, lambda n: 'negative',\n"
    "    ...                 lambda n: n == 0, lambda n: 'zero',\n"
    "    ...                 lambda n: 'positive')\n"
    "    >>> sign(-2), sign(0), sign(5)\n"
    "    ('negative', 'zero', 'positive')";

// The (test, then) pairs flattened, then the fallback when there is one.
PyObject* recipe(PyObject* op) {
    Py_ssize_t pairs = Py_SIZE(op);
    PyObject* otherwise = cast(op)->otherwise.callable;
    // Two pairs and a fallback give 2 * 2 + 1 = 5 items, the same sequence that dispatch() splits
    // up again.
    pickling::Rebuild rebuild(op, 2 * pairs + (otherwise != nullptr ? 1 : 0));
    for (Py_ssize_t k = 0; k < pairs; ++k) {
        rebuild << cases(op)[k].test.callable << cases(op)[k].then.callable;
    }
    if (otherwise != nullptr) {
        rebuild << otherwise;
    }
    // The type refuses direct instantiation, so rebuilding has to name the module function instead
    // of the type.
    return rebuild.by_function("dispatch");
}

}  // namespace casepredicate

// With five arguments, pairs is 2: items 0 to 3 form the two cases and item 4 is the fallback.
// With none, the result has no cases and each call of it returns None.
PyObject* dispatch(PyObject* const* args, size_t nargs) {
    Py_ssize_t pairs = static_cast<Py_ssize_t>(nargs / 2);
    // The zeroed memory matters here, because otherwise is written only for an odd count.
    PyObject* op = CasePredicate_Type.tp_alloc(&CasePredicate_Type, pairs);
    if (op == nullptr) {
        return nullptr;
    }
    IfThen* items = casepredicate::cases(op);
    for (Py_ssize_t k = 0; k < pairs; ++k) {
        // Even positions hold the tests, odd ones the function that belongs to the test before it.
        items[k] = IfThen{casepredicate::pair(args[2 * k]), casepredicate::pair(args[2 * k + 1])};
    }
    if (nargs % 2 == 1) {
        casepredicate::cast(op)->otherwise = casepredicate::pair(args[nargs - 1]);
    }
    // Set last, once the cases and the fallback that the entry reads are in place.
    casepredicate::cast(op)->vectorcall = casepredicate::vectorcall;
    return op;
}

// Without a tp_descr_get, a dispatcher stored as a class attribute is not bound: called through an
// instance, it does not receive that instance as an argument.
constinit PyTypeObject CasePredicate_Type = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "quandrel.functional.dispatch",
    .tp_basicsize = sizeof(CasePredicate),
    .tp_itemsize = sizeof(IfThen),
    .tp_dealloc = dealloc<casepredicate::clear>,
    .tp_vectorcall_offset = offsetof(CasePredicate, vectorcall),
    .tp_call = PyVectorcall_Call,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL
              | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_doc = casepredicate::doc,
    .tp_traverse = casepredicate::traverse,
    .tp_clear = casepredicate::clear,
    .tp_methods = pickling::methods<casepredicate::recipe>,
    .tp_free = PyObject_GC_Del,
};

}  // namespace quandrel
