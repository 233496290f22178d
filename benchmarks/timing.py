"""Timing loops shared by the bench_*.py scripts.

form() turns an expression and its parameter list into the two functions a
case needs: one that evaluates the expression once, for the correctness
check, and a pyperf time function that evaluates it UNROLL times per loop
iteration. bench_case() checks one case, then registers its benchmarks.
kind() and closest_peer() sort a case's labels for suite.py and report.py.
"""

import quandrel.functional as qf

# Calls per loop iteration; passed to pyperf as inner_loops so reported times
# are per call and the Python loop's own cost is spread over ten calls.
UNROLL = 10

# Generated source rather than a loop calling a helper: the timed loop must be
# the expression written out on locals, as cheap as a hand-unrolled loop.
# The import is part of the source so that pyperf.perf_counter() compiles to
# the same instructions as in a script.
_SOURCE = """\
import pyperf

def once({params}):
    return {expr}

def timed(loops, {params}):
    it = range(loops)
    t0 = pyperf.perf_counter()
    for _ in it:
{body}
    return pyperf.perf_counter() - t0
"""


def form(params, expr):
    """(once, timed) for expr over params, e.g. form("fn, x", "fn(x)").

    once(*args) returns expr; timed(loops, *args) is a pyperf time function.
    """
    # Only an expression: "a; b" would otherwise compile and time two.
    compile(expr, "<expr>", "eval")
    body = "\n".join(f"        {expr}" for _ in range(UNROLL))
    source = _SOURCE.format(params=params, expr=expr, body=body)
    namespace = {}
    exec(compile(source, f"<timing: {expr}>", "exec"), namespace)
    return namespace["once"], namespace["timed"]


# One call of the callable under test, fn, with positional arguments.
CALL0 = form("fn", "fn()")
CALL1 = form("fn, x", "fn(x)")
CALL2 = form("fn, x, y", "fn(x, y)")
CALL3 = form("fn, a, b, c", "fn(a, b, c)")


def bench_case(runner, case, inline, inline_args, fns, call, call_args, same=None):
    """Check fns (label -> callable) against the inline form, then time all.

    inline and call are form() pairs: inline runs on inline_args, each
    callable on call_args. "case/inline" comes first, then the labels in
    fns order: ratios.py takes the first of them as the reference. `same`,
    if given, maps each result before the check (for a peer that gives the
    same values in another container).
    """
    once_inline, time_inline = inline
    once_call, time_call = call
    same = same or (lambda result: result)
    expected = same(once_inline(*inline_args))
    # A wrong result would mean the timings measure different work.
    for label, fn in fns.items():
        got = same(once_call(fn, *call_args))
        if got != expected:
            raise AssertionError(f"{case}/{label}: {got!r} != {expected!r}")
    if getattr(runner, "closest_peer_only", False):
        peer = closest_peer(fns)
        fns = {label: fn for label, fn in fns.items()
               if kind(label) in ("ours", "python") or label == peer}
    runner.bench_time_func(f"{case}/inline", time_inline, *inline_args,
                           inner_loops=UNROLL)
    for label, fn in fns.items():
        runner.bench_time_func(f"{case}/{label}", time_call, fn, *call_args,
                               inner_loops=UNROLL)


# Labels ------------------------------------------------------------------------

OURS = frozenset(qf.__all__)
# What a user writes instead of one of ours: the labels the bench scripts give
# their lambdas and Python functions.
PYTHON = ("lambda", "def", "python", "generator", "try/except", "id_dict")
# The closest peer is the first of these found: the C implementations of the
# standard library first, then cytoolz, then the pure-Python libraries.
PEERS = ("functools.", "operator.", "lru_cache", "cytoolz.", "toolz.", "funcy.")
# Neither ours, a peer nor a user's equivalent: left out of the suite.
OTHER = ("direct",)


def kind(label):
    """"inline", "ours", "python" (a user's lambda or function), "peer" or
    "other"."""
    if label == "inline":
        return "inline"
    if label in OTHER:
        return "other"
    if label in OURS:
        return "ours"
    if label.startswith(PYTHON):
        return "python"
    return "peer"


def closest_peer(labels):
    """The peer label compared against in the suite, or None."""
    peers = [label for label in labels if kind(label) == "peer"]
    for prefix in PEERS:
        for label in peers:
            if label.startswith(prefix):
                return label
    return peers[0] if peers else None


class Recorder:
    """A stand-in for pyperf.Runner that records benchmark names (and, with
    loops, runs each time function that many loops) without timing anything."""

    def __init__(self, closest_peer_only=False, loops=0):
        self.closest_peer_only = closest_peer_only
        self.loops = loops
        self.names = []

    def bench_time_func(self, name, time_func, *args, inner_loops=None):
        if name in self.names:
            raise ValueError(f"duplicated benchmark name: {name!r}")
        self.names.append(name)
        if self.loops:
            time_func(self.loops, *args)
