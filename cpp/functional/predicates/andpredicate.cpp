// and_predicate(*predicates): True when every predicate answers truthy,
// stopping at the first that does not.
#include "calls.hpp"
#include "predicates.hpp"
#include "registry.hpp"

namespace quandrel {

namespace and_predicate {

// Ends with the text naming this predicate; a namespace-scope array because a string literal
// cannot be a template argument.
constexpr char where[] = " while calling and_predicate";
// The same entry goes to `create` and to `build_many` below, so both ways of making an instance
// store one and the same call function.
constexpr auto vectorcall = guarded<where, decide<false>>;

PyObject* create(PyTypeObject* type, PyObject* args, PyObject* /*kwds: ignored*/) {
    // The instance gets one item per positional argument, so an empty `args` makes one of length
    // zero.
    return create_many(type, args, vectorcall);
}

constexpr char doc[] =
    "and_predicate(*predicates)\n--\n\n"
    "Combine predicates with logical AND (short-circuit evaluation).\n\n"
    "Returns True only if all predicates return truthy values; stops at the\n"
    "first falsy result.\n\n"
    "Example:\n"
    "    >>> positive_even = and_predicate(lambda x: x > 0, lambda x: x % 2 == 0)\n"
    "    >>> positive_even(4), positive_even(-2)\n"
    "    (True, False)\n"
    "    >>> guarded = and_predicate(lambda x: x != 0, lambda x: 10 // x > 1)\n"
    "    >>> guarded(0), guarded(4)  # 10 // 0 is never computed\n"
    "    (False, True)";

}  // namespace and_predicate

PyTypeObject AndPredicate_Type = compound_type(
    "quandrel.functional.and_predicate", and_predicate::doc, and_predicate::create,
    constructor<&AndPredicate_Type,
                build_many<&AndPredicate_Type, nullptr, and_predicate::vectorcall>>);

namespace and_predicate {
// Defined for the effect of its initialiser, which runs while the library loads. It has to stay
// below AndPredicate_Type: objects of one source file are initialised in the order they are
// defined. ManyPredicate_Type is constinit and so is ready before either.
[[maybe_unused]] const bool shared = share_record(AndPredicate_Type, ManyPredicate_Type);
}

}  // namespace quandrel
