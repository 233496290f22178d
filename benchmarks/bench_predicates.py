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

# Calls per loop iteration; passed to pyperf as inner_loops so reported times
# are per call and the Python loop's own cost is spread over ten calls.
UNROLL = 10


# Inline forms: the expression once (the expected result), and the same
# expression in the timing loop. Arguments are locals, as in a user's loop.

def inline_and2(p, q, x):
    return p(x) and q(x)


def time_inline_and2(loops, p, q, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        p(x) and q(x); p(x) and q(x); p(x) and q(x); p(x) and q(x)
        p(x) and q(x); p(x) and q(x); p(x) and q(x); p(x) and q(x)
        p(x) and q(x); p(x) and q(x)
    return pyperf.perf_counter() - t0


def inline_and5(p, q, r, s, t, x):
    return p(x) and q(x) and r(x) and s(x) and t(x)


def time_inline_and5(loops, p, q, r, s, t, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
        p(x) and q(x) and r(x) and s(x) and t(x)
    return pyperf.perf_counter() - t0


def inline_or2(p, q, x):
    return p(x) or q(x)


def time_inline_or2(loops, p, q, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        p(x) or q(x); p(x) or q(x); p(x) or q(x); p(x) or q(x)
        p(x) or q(x); p(x) or q(x); p(x) or q(x); p(x) or q(x)
        p(x) or q(x); p(x) or q(x)
    return pyperf.perf_counter() - t0


def inline_or5(p, q, r, s, t, x):
    return p(x) or q(x) or r(x) or s(x) or t(x)


def time_inline_or5(loops, p, q, r, s, t, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
        p(x) or q(x) or r(x) or s(x) or t(x)
    return pyperf.perf_counter() - t0


def inline_not(p, x):
    return not p(x)


def time_inline_not(loops, p, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        not p(x); not p(x); not p(x); not p(x); not p(x)
        not p(x); not p(x); not p(x); not p(x); not p(x)
    return pyperf.perf_counter() - t0


def inline_type(cls, x):
    return type(x) is cls


def time_inline_type(loops, cls, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        type(x) is cls; type(x) is cls; type(x) is cls; type(x) is cls
        type(x) is cls; type(x) is cls; type(x) is cls; type(x) is cls
        type(x) is cls; type(x) is cls
    return pyperf.perf_counter() - t0


def inline_isinstance(cls, x):
    return isinstance(x, cls)


def time_inline_isinstance(loops, cls, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        isinstance(x, cls); isinstance(x, cls); isinstance(x, cls)
        isinstance(x, cls); isinstance(x, cls); isinstance(x, cls)
        isinstance(x, cls); isinstance(x, cls); isinstance(x, cls)
        isinstance(x, cls)
    return pyperf.perf_counter() - t0


def inline_all3(p, a, b, c):
    return p(a) and p(b) and p(c)


def time_inline_all3(loops, p, a, b, c):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        p(a) and p(b) and p(c); p(a) and p(b) and p(c)
        p(a) and p(b) and p(c); p(a) and p(b) and p(c)
        p(a) and p(b) and p(c); p(a) and p(b) and p(c)
        p(a) and p(b) and p(c); p(a) and p(b) and p(c)
        p(a) and p(b) and p(c); p(a) and p(b) and p(c)
    return pyperf.perf_counter() - t0


def inline_any3(p, a, b, c):
    return p(a) or p(b) or p(c)


def time_inline_any3(loops, p, a, b, c):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        p(a) or p(b) or p(c); p(a) or p(b) or p(c)
        p(a) or p(b) or p(c); p(a) or p(b) or p(c)
        p(a) or p(b) or p(c); p(a) or p(b) or p(c)
        p(a) or p(b) or p(c); p(a) or p(b) or p(c)
        p(a) or p(b) or p(c); p(a) or p(b) or p(c)
    return pyperf.perf_counter() - t0


# Call forms: one call of a predicate (for the check), and the timing loop.

def call1(fn, x):
    return fn(x)


def time_call1(loops, fn, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(x); fn(x); fn(x); fn(x); fn(x)
        fn(x); fn(x); fn(x); fn(x); fn(x)
    return pyperf.perf_counter() - t0


def call3(fn, a, b, c):
    return fn(a, b, c)


def time_call3(loops, fn, a, b, c):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(a, b, c); fn(a, b, c); fn(a, b, c); fn(a, b, c); fn(a, b, c)
        fn(a, b, c); fn(a, b, c); fn(a, b, c); fn(a, b, c); fn(a, b, c)
    return pyperf.perf_counter() - t0


INLINE_AND2 = (inline_and2, time_inline_and2)
INLINE_AND5 = (inline_and5, time_inline_and5)
INLINE_OR2 = (inline_or2, time_inline_or2)
INLINE_OR5 = (inline_or5, time_inline_or5)
INLINE_NOT = (inline_not, time_inline_not)
INLINE_TYPE = (inline_type, time_inline_type)
INLINE_ISINSTANCE = (inline_isinstance, time_inline_isinstance)
INLINE_ALL3 = (inline_all3, time_inline_all3)
INLINE_ANY3 = (inline_any3, time_inline_any3)
CALL1 = (call1, time_call1)
CALL3 = (call3, time_call3)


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


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of predicate combinators"
    for case, (bound, call, build, inline, caller) in CASES.items():
        once_inline, time_inline = inline
        once_call, time_call = caller
        expected = once_inline(*bound, *call)
        fns = build(*bound)
        # A wrong answer would mean the timings measure different work.
        for label, fn in fns.items():
            got = once_call(fn, *call)
            if got != expected:
                raise AssertionError(f"{case}/{label}: {got!r} != {expected!r}")
        runner.bench_time_func(f"{case}/inline", time_inline, *bound, *call,
                               inner_loops=UNROLL)
        for label, fn in fns.items():
            runner.bench_time_func(f"{case}/{label}", time_call, fn, *call,
                                   inner_loops=UNROLL)


if __name__ == "__main__":
    main()
