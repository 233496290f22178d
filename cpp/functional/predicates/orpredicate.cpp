// or_predicate(*predicates): True when any predicate answers truthy,
// stopping at the first that does.
#include "calls.hpp"
#include "predicates.hpp"
#include "registry.hpp"

namespace quandrel {

namespace or_predicate {

// Supplies what is specific to the OR form: the guarded `decide<true>` walk, a callability check
// and the type object. Both construction paths, `create` with an argument tuple and `build_many`
// with an argument array, run `check` before allocating and install the same call entry. The type
// object is completed at load by `share_record`.
constexpr char where[] = " while calling or_predicate";
constexpr auto vectorcall = guarded<where, decide<true>>;

// The index in the message counts from 0, so `or_predicate(f, 3)` complains about argument 1. With
// n = 0 the loop is skipped and an empty combination is accepted; calling it answers False.
int check(PyTypeObject* type, PyObject* const* items, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyCallable_Check(items[i])) {
            PyErr_Format(PyExc_TypeError, "Argument %i to %S is not callable",
                         static_cast<int>(i), reinterpret_cast<PyObject*>(type));
            return -1;
        }
    }
    return 0;
}

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* /*kwds: ignored*/) {
    if (check(type, &PyTuple_GET_ITEM(args, 0), PyTuple_GET_SIZE(args)) < 0) {
        return nullptr;
    }
    return create_many(type, args, vectorcall);
}

constexpr char doc[] =
    "or_predicate(*predicates)\n--\n\n"
    "Combine predicates with logical OR (short-circuit evaluation).\n\n"
    "Returns True if any predicate returns a truthy value; stops at the first\n"
    "truthy result.\n\n"
    "Example:\n"
    "    >>> zero_or_negative = or_predicate(lambda x: x == 0, lambda x: x < 0)\n"
    "    >>> zero_or_negative(0), zero_or_negative(5)\n"
    "    (True, False)\n"
    "    >>> guarded = or_predicate(lambda x: x == 0, lambda x: 10 // x > 1)\n"
    "    >>> guarded(0), guarded(20)  # 10 // 0 is never computed\n"
    "    (True, False)";

}  // namespace or_predicate

PyTypeObject OrPredicate_Type = compound_type(
    "quandrel.functional.or_predicate", or_predicate::doc, or_predicate::create,
    constructor<&OrPredicate_Type,
                build_many<&OrPredicate_Type, or_predicate::check, or_predicate::vectorcall>>);

namespace or_predicate {
// Must stay below the definition of `OrPredicate_Type`: initialisation within one source file
// follows definition order, and this writes into that object.
[[maybe_unused]] const bool shared = share_record(OrPredicate_Type, ManyPredicate_Type);
}

}  // namespace quandrel
