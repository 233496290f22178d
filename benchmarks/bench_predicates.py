"""Call overhead of predicate combinators, against inline code and peers.

and_predicate, or_predicate, not_predicate, spread_and and spread_or combine
cheap builtin predicates, and TypePredicate and isinstanceof test a type, so
the figures are dominated by the cost of the combinator rather than by the
predicates. Every case times the expression written out inline, this
module's type first, then the peers a user would reach for instead: a
lambda, funcy all_fn/any_fn/complement/isa and toolz/cytoolz complement.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_predicates.py --fast -o /tmp/predicates.json
    python3.11 benchmarks/ratios.py /tmp/predicates.json
"""

import operator

import pyperf

import cytoolz
import funcy
import toolz
import quandrel.functional as qf

from timing import CALL1, CALL3, bench_case, form

# Inline forms over (*bound, *call); arguments are locals, as in a user's
# loop.
INLINE_AND2 = form("p, q, x", "p(x) and q(x)")
INLINE_AND5 = form("p, q, r, s, t, x",
                   "p(x) and q(x) and r(x) and s(x) and t(x)")
INLINE_OR2 = form("p, q, x", "p(x) or q(x)")
INLINE_OR5 = form("p, q, r, s, t, x", "p(x) or q(x) or r(x) or s(x) or t(x)")
INLINE_NOT = form("p, x", "not p(x)")
INLINE_TYPE = form("cls, x", "type(x) is cls")
INLINE_ISINSTANCE = form("cls, x", "isinstance(x, cls)")
INLINE_ALL3 = form("p, a, b, c", "p(a) and p(b) and p(c)")
INLINE_ANY3 = form("p, a, b, c", "p(a) or p(b) or p(c)")


# Builders: label -> callable, ours first (ratios.py compares against it).
# The lambdas close over the predicates, as a user's would.

def all_of2(p, q):
    return {"and_predicate": qf.and_predicate(p, q),
            "funcy.all_fn": funcy.all_fn(p, q),
            "lambda": lambda x: p(x) and q(x)}


def all_of5(p, q, r, s, t):
    return {"and_predicate": qf.and_predicate(p, q, r, s, t),
            "funcy.all_fn": funcy.all_fn(p, q, r, s, t),
            "lambda": lambda x: p(x) and q(x) and r(x) and s(x) and t(x)}


def any_of2(p, q):
    return {"or_predicate": qf.or_predicate(p, q),
            "funcy.any_fn": funcy.any_fn(p, q),
            "lambda": lambda x: p(x) or q(x)}


def any_of5(p, q, r, s, t):
    return {"or_predicate": qf.or_predicate(p, q, r, s, t),
            "funcy.any_fn": funcy.any_fn(p, q, r, s, t),
            "lambda": lambda x: p(x) or q(x) or r(x) or s(x) or t(x)}


def negated(p):
    return {"not_predicate": qf.not_predicate(p),
            "toolz.complement": toolz.complement(p),
            "cytoolz.complement": cytoolz.complement(p),
            "funcy.complement": funcy.complement(p),
            "lambda": lambda x: not p(x)}


def exact_type(cls):
    return {"TypePredicate": qf.TypePredicate(cls),
            "lambda": lambda x: type(x) is cls}


def instance_of(cls):
    return {"isinstanceof": qf.isinstanceof(cls),
            "funcy.isa": funcy.isa(cls),
            "lambda": lambda x: isinstance(x, cls)}


def spread_all(p):
    return {"spread_and": qf.spread_and(p), "lambda": lambda *a: all(map(p, a))}


def spread_any(p):
    return {"spread_or": qf.spread_or(p), "lambda": lambda *a: any(map(p, a))}


# Every predicate answers True on "123" for the and cases and False for the
# or cases, so no form stops early and all of them make every call. Each
# builtin has a vectorcall entry of its own (METH_O, or METH_NOARGS str
# methods), so none of the forms builds an argument tuple for it.
AND2 = (str.isdigit, operator.truth)
AND5 = (str.isdigit, str.isascii, str.isalnum, str.isprintable, operator.truth)
OR2 = (callable, str.isspace)
OR5 = (callable, str.isspace, str.isalpha, str.isupper, operator.not_)

# name -> (bound, call, builder, inline form, call form): builder(*bound)
# gives the callables, each called with `call`; the inline form computes the
# same result from (*bound, *call).
CASES = {
    "and2": (AND2, ("123",), all_of2, INLINE_AND2, CALL1),
    "and5": (AND5, ("123",), all_of5, INLINE_AND5, CALL1),
    "or2": (OR2, ("123",), any_of2, INLINE_OR2, CALL1),
    "or5": (OR5, ("123",), any_of5, INLINE_OR5, CALL1),
    "not": ((callable,), ("123",), negated, INLINE_NOT, CALL1),
    "type": ((int,), (12345,), exact_type, INLINE_TYPE, CALL1),
    # A subclass instance: the test must walk past the exact-type match.
    "isinstance": ((int,), (True,), instance_of, INLINE_ISINSTANCE, CALL1),
    "spread_and": ((str.isdigit,), ("1", "2", "3"), spread_all, INLINE_ALL3,
                   CALL3),
    "spread_or": ((str.isspace,), ("1", "2", "3"), spread_any, INLINE_ANY3,
                  CALL3),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (bound, call, build, inline, caller) in CASES.items():
        bench_case(runner, prefix + case, inline, (*bound, *call), build(*bound),
                   caller, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of predicate combinators"
    register(runner)


if __name__ == "__main__":
    main()
