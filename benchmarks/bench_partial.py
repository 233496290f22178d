"""Call overhead of bound-argument wrappers, against inline code and peers.

partial, lazy, repeatedly, apply_list and pack_call each wrap a cheap
builtin (or a bound method), so the figures are dominated by the cost of
the wrapper rather than by the callee. Every case times the expression
written out inline, this module's type first, then the peers a user would
reach for instead: functools.partial, toolz/cytoolz curry, funcy.partial
and a lambda.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_partial.py --fast -o /tmp/partial.json
    python3.11 benchmarks/ratios.py /tmp/partial.json
"""

import functools
import math

import pyperf

import cytoolz
import funcy
import toolz
import quandrel.functional as qf

from timing import CALL0, CALL1, CALL2, bench_case, form

class Pair:
    """A small user class: its bound method is a common partial target."""

    def add(self, a, b):
        return a + b


TABLE = {1: "one"}
# The packed tuple (1, 2) is a key; the (1,) of the keyword call is not, so
# that call returns the packed keyword dict itself.
PACKED = {(1, 2): "packed"}


# Inline forms over (f, *bound, *call); arguments are locals, as in a user's
# loop. CALL_KW is the one call form timing.py does not provide.
INLINE2 = form("f, a, b", "f(a, b)")
INLINE6 = form("f, a, b, c, d, e, g", "f(a, b, c, d, e, g)")
INLINE_STAR = form("f, xs", "f(*xs)")
INLINE_PACK = form("f, x, y", "f((x, y), {})")
INLINE_PACK_KW = form("f, x, y", 'f((x,), {"y": y})')
CALL_KW = form("fn, x, y", "fn(x, y=y)")


# Builders: label -> callable, ours first (ratios.py compares against it).
# The lambdas close over their arguments, as a user's would.

def bound_peers(ours, f, *bound):
    return {
        "partial": ours,
        "functools.partial": functools.partial(f, *bound),
        "toolz.curry": toolz.curry(f, *bound),
        "cytoolz.curry": cytoolz.curry(f, *bound),
        "funcy.partial": funcy.partial(f, *bound),
    }


def one_bound(f, a):
    return {**bound_peers(qf.partial(f, a), f, a), "lambda": lambda x: f(a, x)}


def five_bound(f, a, b, c, d, e):
    return {**bound_peers(qf.partial(f, a, b, c, d, e), f, a, b, c, d, e),
            "lambda": lambda x: f(a, b, c, d, e, x)}


def no_call_arguments(ours):
    def build(f, a, b):
        return {ours: getattr(qf, ours)(f, a, b),
                "functools.partial": functools.partial(f, a, b),
                "lambda": lambda: f(a, b)}
    return build


def spread(f):
    return {"apply_list": qf.apply_list(f), "lambda": lambda xs: f(*xs)}


def packed(f):
    return {"pack_call": qf.pack_call(0, f),
            "lambda": lambda *args, **kwargs: f(args, kwargs)}


# name -> (f, bound, call, builder, inline form, call form): builder(f, *bound)
# gives the callables, each called with `call`; the inline form computes the
# same result from (f, *bound, *call).
CASES = {
    "partial1": (divmod, (1,), (2,), one_bound, INLINE2, CALL1),
    "partial5": (math.hypot, (1, 2, 3, 4, 5), (6,), five_bound, INLINE6, CALL1),
    "method": (Pair().add, (1,), (2,), one_bound, INLINE2, CALL1),
    "cmethod": (TABLE.get, (1,), (2,), one_bound, INLINE2, CALL1),
    "lazy": (divmod, (1, 2), (), no_call_arguments("lazy"), INLINE2, CALL0),
    "repeatedly": (divmod, (1, 2), (), no_call_arguments("repeatedly"),
                   INLINE2, CALL0),
    "apply_tuple": (math.hypot, (), ((3, 4, 12),), spread, INLINE_STAR, CALL1),
    "apply_list": (math.hypot, (), ([3, 4, 12],), spread, INLINE_STAR, CALL1),
    "pack": (PACKED.get, (), (1, 2), packed, INLINE_PACK, CALL2),
    "pack_kw": (PACKED.get, (), (1, 2), packed, INLINE_PACK_KW, CALL_KW),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (f, bound, call, build, inline, caller) in CASES.items():
        bench_case(runner, prefix + case, inline, (f, *bound, *call), build(f, *bound),
                   caller, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of bound-argument wrappers"
    register(runner)


if __name__ == "__main__":
    main()
