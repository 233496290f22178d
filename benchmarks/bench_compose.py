"""Call overhead of composition, against inline code and peers.

Every case computes f(g(x)) with cheap builtins, so the figures are dominated
by the cost of the composition machinery rather than by f and g; "chain3"
runs composeN over three functions, the last of them str.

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

from timing import CALL1, bench_case, form

# name -> (f, g, argument); f is applied to the result of g.
CASES = {
    "str": (str.upper, str.strip, "  hello  "),
    "int": (abs, operator.neg, 12345),
}

# The composition written out, as the reference for the composed callables.
INLINE = form("f, g, x", "f(g(x))")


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


# composeN applies its functions left to right: composeN(f, g, h)(x) is
# h(g(f(x))). str has no vectorcall entry in 3.11, while the interpreter
# calls str(x) directly, so this row shows what calling it from native code
# costs.
CHAIN3 = (operator.neg, abs, str, 12345)
INLINE3 = form("f, g, h, x", "h(g(f(x)))")


def chained(f, g, h):
    return {
        "composeN": composeN(f, g, h),
        "lambda": lambda x: h(g(f(x))),
        "toolz.compose": toolz.compose(h, g, f),
        "cytoolz.compose": cytoolz.compose(h, g, f),
        "funcy.compose": funcy.compose(h, g, f),
    }


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (f, g, x) in CASES.items():
        bench_case(runner, prefix + case, INLINE, (f, g, x), composed(f, g),
                   CALL1, (x,))
    f, g, h, x = CHAIN3
    bench_case(runner, prefix + "chain3", INLINE3, CHAIN3, chained(f, g, h),
               CALL1, (x,))


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "f(g(x)) call overhead by composition style"
    register(runner)


if __name__ == "__main__":
    main()
