"""Call overhead of two-function composition, against inline code and peers.

Every case computes f(g(x)) with cheap builtins, so the figures are dominated
by the cost of the composition machinery rather than by f and g.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_compose.py --fast -o /tmp/compose.json
    python3.11 benchmarks/ratios.py /tmp/compose.json
"""

import operator

import pyperf

import cytoolz
import funcy
import toolz
from quandrel.functional import compose, composeN

# Calls per loop iteration; passed to pyperf as inner_loops so reported times
# are per call and the Python loop's own cost is spread over ten calls.
UNROLL = 10

# name -> (f, g, argument); f is applied to the result of g.
CASES = {
    "str": (str.upper, str.strip, "  hello  "),
    "int": (abs, operator.neg, 12345),
}


def time_inline(loops, f, g, x):
    # The same loop shape as time_call, with the composition written out.
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        f(g(x)); f(g(x)); f(g(x)); f(g(x)); f(g(x))
        f(g(x)); f(g(x)); f(g(x)); f(g(x)); f(g(x))
    return pyperf.perf_counter() - t0


def time_call(loops, fn, x):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
        fn(x); fn(x); fn(x); fn(x); fn(x)
        fn(x); fn(x); fn(x); fn(x); fn(x)
    return pyperf.perf_counter() - t0


def composed(f, g):
    """Label -> callable equal to f(g(x)); ours first, as ratios.py expects."""
    return {
        "compose": compose(f, g),
        "composeN": composeN(g, f),
        "lambda": lambda x: f(g(x)),
        "toolz.compose": toolz.compose(f, g),
        "cytoolz.compose": cytoolz.compose(f, g),
        "funcy.compose": funcy.compose(f, g),
    }


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "f(g(x)) call overhead by composition style"
    for case, (f, g, x) in CASES.items():
        expected = f(g(x))
        fns = composed(f, g)
        # A wrong composition order would make the timings meaningless.
        for label, fn in fns.items():
            got = fn(x)
            if got != expected:
                raise AssertionError(f"{case}/{label}: {got!r} != {expected!r}")
        runner.bench_time_func(f"{case}/inline", time_inline, f, g, x,
                               inner_loops=UNROLL)
        for label, fn in fns.items():
            runner.bench_time_func(f"{case}/{label}", time_call, fn, x,
                                   inner_loops=UNROLL)


if __name__ == "__main__":
    main()
