"""Call overhead of fan-out and fallback combinators, against inline code and peers.

juxt calls three functions with one argument and gathers the results;
spread feeds one argument to 1, 3 and 5 transforms and their results to a
target; either and first try functions until one gives a value other than
None. The callees are cheap builtins with vectorcall entries of their own,
so the figures are dominated by the combinator rather than by the callees.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_fanout.py --fast -o /tmp/fanout.json
    python3.11 benchmarks/ratios.py /tmp/fanout.json
"""

import math
import operator

import pyperf

import cytoolz
import funcy
import toolz
import quandrel.functional as qf

from timing import CALL1, bench_case, form

# juxt ------------------------------------------------------------------------

JUXT3 = (len, str.upper, str.isdigit)
INLINE_JUXT3 = form("f, g, h, x", "(f(x), g(x), h(x))")


def juxtaposed(f, g, h):
    # funcy's gives a list of the same results: checked as a tuple.
    return {"juxt": qf.juxt(f, g, h),
            "cytoolz.juxt": cytoolz.juxt(f, g, h),
            "toolz.juxt": toolz.juxt(f, g, h),
            "funcy.juxt": funcy.juxt(f, g, h),
            "lambda": lambda x: (f(x), g(x), h(x))}


# spread ----------------------------------------------------------------------

# math.hypot takes any number of arguments through its own entry; the
# transforms are one-argument builtins on a float.
SPREAD1 = (math.hypot, abs)
SPREAD3 = (math.hypot, abs, math.floor, math.sqrt)
SPREAD5 = (math.hypot, abs, math.floor, math.ceil, math.sqrt, operator.neg)
INLINE_SPREAD1 = form("t, a, x", "t(a(x))")
INLINE_SPREAD3 = form("t, a, b, c, x", "t(a(x), b(x), c(x))")
INLINE_SPREAD5 = form("t, a, b, c, d, e, x", "t(a(x), b(x), c(x), d(x), e(x))")


def spread1(t, a):
    return {"spread": qf.spread(t, a), "lambda": lambda x: t(a(x))}


def spread3(t, a, b, c):
    return {"spread": qf.spread(t, a, b, c), "lambda": lambda x: t(a(x), b(x), c(x))}


def spread5(t, a, b, c, d, e):
    return {"spread": qf.spread(t, a, b, c, d, e),
            "lambda": lambda x: t(a(x), b(x), c(x), d(x), e(x))}


# either, first ---------------------------------------------------------------

# dict.get answers None for a key it lacks: the misses move the chain on,
# the hit ends it.
MISS, OTHER_MISS, HIT = {}.get, {"other": 0}.get, {"key": 1}.get
INLINE_EITHER = form("a, b, x", "r if (r := a(x)) is not None else b(x)")
INLINE_FIRST3 = form(
    "a, b, c, x",
    "r if (r := a(x)) is not None else s if (s := b(x)) is not None else c(x)",
)


def either_of(a, b):
    return {"either": qf.either(a, b),
            "firstof": qf.firstof(a, b),
            "lambda": lambda x: r if (r := a(x)) is not None else b(x)}


def first_of3(a, b, c):
    return {"first": qf.first(a, b, c),
            "firstof": qf.firstof(a, b, c),
            "lambda": lambda x: (r if (r := a(x)) is not None
                                 else s if (s := b(x)) is not None else c(x))}


# name -> (bound, call, builder, inline form, result mapping for the check)
CASES = {
    "juxt3": (JUXT3, ("123",), juxtaposed, INLINE_JUXT3, tuple),
    "spread1": (SPREAD1, (6.25,), spread1, INLINE_SPREAD1, None),
    "spread3": (SPREAD3, (6.25,), spread3, INLINE_SPREAD3, None),
    "spread5": (SPREAD5, (6.25,), spread5, INLINE_SPREAD5, None),
    "either": ((MISS, HIT), ("key",), either_of, INLINE_EITHER, None),
    "first3": ((MISS, OTHER_MISS, HIT), ("key",), first_of3, INLINE_FIRST3, None),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (bound, call, build, inline, same) in CASES.items():
        bench_case(runner, prefix + case, inline, (*bound, *call), build(*bound), CALL1, call,
                   same=same)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of fan-out and fallback combinators"
    register(runner)


if __name__ == "__main__":
    main()
