"""How the cost of one call grows with the work it does.

Instructions (under callgrind, through instructions.py) and time per call
against N, for N functions in composeN, juxt, callall, first,
and_predicate, dispatch (N predicate/function pairs, none answering, then
the fallback) and arity_dispatch (N handlers, a call with one argument:
the choice should not depend on N); N bound arguments in partial (and
functools.partial) across the point where the argument array moves from
the stack to the heap; walker over a list N deep and N wide.

    python benchmarks/scaling.py        # writes results/scaling-X.Y.json

report.py draws the chart from the result (results/scaling.png). Per-call
figures divided by N show a cliff as a step: the counts should settle to a
constant per unit of work.
"""

import json
import math
import operator
import sys
import tempfile
from pathlib import Path
from time import perf_counter

import quandrel.functional as q

HERE = Path(__file__).resolve().parent
NS = (1, 3, 10, 30, 100, 300, 1000)
# ArgumentArray keeps 16 slots on the stack; partial's call needs bound + 1
# call argument + 1 free slot, so 14 bound arguments are the last inline.
PARTIAL_NS = (1, 3, 10, 13, 14, 15, 16, 30, 100, 300, 1000)
# walker recurses natively; deeper than its limit raises RecursionError.
DEPTHS = (1, 3, 10, 30, 100, 300)


def nested(depth):
    x = 1
    for _ in range(depth):
        x = [x]
    return x


def curves():
    """name -> [(N, callable, argument)]: one call of callable(argument)."""
    import functools

    miss, hit = {}.get, {"k": 1}.get
    return {
        "composeN": [(n, q.composeN((abs,) * n), -5) for n in NS],
        "juxt": [(n, q.juxt(*[abs] * n), -5) for n in NS],
        "callall": [(n, q.callall([abs] * n), -5) for n in NS],
        "first": [(n, q.first(*[miss] * (n - 1), hit), "k") for n in NS],
        "and_predicate": [(n, q.and_predicate(*[operator.truth] * n), 1) for n in NS],
        "dispatch": [(n, q.dispatch(*[str.isupper, len] * n, len), "abc") for n in NS],
        "arity_dispatch": [(n, q.arity_dispatch(*[abs] * max(n, 2)), -5) for n in NS],
        "partial": [(n, q.partial(math.hypot, *[1.0] * n), 2.0) for n in PARTIAL_NS],
        "functools.partial": [(n, functools.partial(math.hypot, *[1.0] * n), 2.0)
                              for n in PARTIAL_NS],
        "walker.depth": [(n, q.walker(abs), nested(n)) for n in DEPTHS],
        "walker.breadth": [(n, q.walker(abs), list(range(n))) for n in NS],
    }


def loops():
    """(name, loop, values) per point, for instructions.py --child scaling."""
    from instructions import make_loop

    # A loop of its own per point: the interpreter specialises a call site
    # for the callee it meets, so a shared loop would carry one curve's
    # specialisation into the next.
    return [(f"{curve}/{n}", make_loop(f"{curve}/{n}", "f, x", "f(x)"), (fn, x))
            for curve, points in curves().items() for n, fn, x in points]


def seconds_per_call(fn, x, budget=0.02, repeat=5):
    """Best of `repeat` timings of a loop of about `budget` seconds."""
    from instructions import UNROLL, make_loop

    call = make_loop("timed", "f, x", "f(x)")
    steps = 1
    while True:
        start = perf_counter()
        call(steps, fn, x)
        if perf_counter() - start > budget / 10 or steps > 1 << 20:
            break
        steps *= 2
    steps = max(1, int(steps * budget / 10 / max(perf_counter() - start, 1e-9)))
    best = float("inf")
    for _ in range(repeat):
        start = perf_counter()
        call(steps, fn, x)
        best = min(best, perf_counter() - start)
    return best / (steps * UNROLL)


def main():
    sys.path.insert(0, str(HERE))
    from instructions import describe, measure

    with tempfile.TemporaryDirectory() as root:
        counts = measure([], root, source="scaling")
    record = {"about": "Instructions and seconds per call against N, from "
              "python benchmarks/scaling.py", **describe(), "curves": {}}
    for curve, points in curves().items():
        record["curves"][curve] = [
            {"n": n, "instructions": round(counts[f"{curve}/{n}"][0], 1),
             "ns": round(seconds_per_call(fn, x) * 1e9, 1)}
            for n, fn, x in points]
    version = f"{sys.version_info.major}.{sys.version_info.minor}"
    out = HERE / "results" / f"scaling-{version}.json"
    out.write_text(json.dumps(record, indent=2) + "\n")
    for curve, points in record["curves"].items():
        steps = ", ".join(f"{p['n']}: {p['instructions']:.0f}" for p in points)
        print(f"{curve}: {steps}")
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
