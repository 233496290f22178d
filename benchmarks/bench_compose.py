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


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "f(g(x)) call overhead by composition style"
    for case, (f, g, x) in CASES.items():
        bench_case(runner, case, INLINE, (f, g, x), composed(f, g),
                   CALL1, (x,))


if __name__ == "__main__":
    main()
