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

# Calls per loop iteration; passed to pyperf as inner_loops so reported times
# are per call and the Python loop's own cost is spread over ten calls.
UNROLL = 10


class Pair:
    """A small user class: its bound method is a common partial target."""

    def add(self, a, b):
        return a + b


TABLE = {1: "one"}
# The packed tuple (1, 2) is a key; the (1,) of the keyword call is not, so
# that call returns the packed keyword dict itself.
PACKED = {(1, 2): "packed"}


# Inline forms: the expression once (the expected result), and the same
# expression in the timing loop. Arguments are locals, as in a user's loop.

def inline2(f, a, b):
    return f(a, b)


def time_inline2(loops, f, a, b):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        f(a, b); f(a, b); f(a, b); f(a, b); f(a, b)
        f(a, b); f(a, b); f(a, b); f(a, b); f(a, b)
    return pyperf.perf_counter() - t0


def inline6(f, a, b, c, d, e, g):
    return f(a, b, c, d, e, g)


def time_inline6(loops, f, a, b, c, d, e, g):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        f(a, b, c, d, e, g); f(a, b, c, d, e, g); f(a, b, c, d, e, g)
        f(a, b, c, d, e, g); f(a, b, c, d, e, g); f(a, b, c, d, e, g)
        f(a, b, c, d, e, g); f(a, b, c, d, e, g); f(a, b, c, d, e, g)
        f(a, b, c, d, e, g)
    return pyperf.perf_counter() - t0


def inline_star(f, xs):
    return f(*xs)


def time_inline_star(loops, f, xs):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        f(*xs); f(*xs); f(*xs); f(*xs); f(*xs)
        f(*xs); f(*xs); f(*xs); f(*xs); f(*xs)
    return pyperf.perf_counter() - t0


def inline_pack(f, x, y):
    return f((x, y), {})


def time_inline_pack(loops, f, x, y):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        f((x, y), {}); f((x, y), {}); f((x, y), {}); f((x, y), {})
        f((x, y), {}); f((x, y), {}); f((x, y), {}); f((x, y), {})
        f((x, y), {}); f((x, y), {})
    return pyperf.perf_counter() - t0


def inline_pack_kw(f, x, y):
    return f((x,), {"y": y})


def time_inline_pack_kw(loops, f, x, y):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        f((x,), {"y": y}); f((x,), {"y": y}); f((x,), {"y": y})
        f((x,), {"y": y}); f((x,), {"y": y}); f((x,), {"y": y})
        f((x,), {"y": y}); f((x,), {"y": y}); f((x,), {"y": y})
        f((x,), {"y": y})
    return pyperf.perf_counter() - t0


# Call forms: one call of a wrapper (for the check), and the timing loop.

def call0(fn):
    return fn()


def time_call0(loops, fn):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(); fn(); fn(); fn(); fn()
        fn(); fn(); fn(); fn(); fn()
    return pyperf.perf_counter() - t0


def call1(fn, x):
    return fn(x)


def time_call1(loops, fn, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(x); fn(x); fn(x); fn(x); fn(x)
        fn(x); fn(x); fn(x); fn(x); fn(x)
    return pyperf.perf_counter() - t0


def call2(fn, x, y):
    return fn(x, y)


def time_call2(loops, fn, x, y):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(x, y); fn(x, y); fn(x, y); fn(x, y); fn(x, y)
        fn(x, y); fn(x, y); fn(x, y); fn(x, y); fn(x, y)
    return pyperf.perf_counter() - t0


def call_kw(fn, x, y):
    return fn(x, y=y)


def time_call_kw(loops, fn, x, y):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(x, y=y); fn(x, y=y); fn(x, y=y); fn(x, y=y); fn(x, y=y)
        fn(x, y=y); fn(x, y=y); fn(x, y=y); fn(x, y=y); fn(x, y=y)
    return pyperf.perf_counter() - t0


INLINE2 = (inline2, time_inline2)
INLINE6 = (inline6, time_inline6)
INLINE_STAR = (inline_star, time_inline_star)
INLINE_PACK = (inline_pack, time_inline_pack)
INLINE_PACK_KW = (inline_pack_kw, time_inline_pack_kw)
CALL0 = (call0, time_call0)
CALL1 = (call1, time_call1)
CALL2 = (call2, time_call2)
CALL_KW = (call_kw, time_call_kw)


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


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of bound-argument wrappers"
    for case, (f, bound, call, build, inline, caller) in CASES.items():
        once_inline, time_inline = inline
        once_call, time_call = caller
        expected = once_inline(f, *bound, *call)
        fns = build(f, *bound)
        # A wrapper that drops or reorders arguments would time the wrong call.
        for label, fn in fns.items():
            got = once_call(fn, *call)
            if got != expected:
                raise AssertionError(f"{case}/{label}: {got!r} != {expected!r}")
        runner.bench_time_func(f"{case}/inline", time_inline, f, *bound, *call,
                               inner_loops=UNROLL)
        for label, fn in fns.items():
            runner.bench_time_func(f"{case}/{label}", time_call, fn, *call,
                                   inner_loops=UNROLL)


if __name__ == "__main__":
    main()
