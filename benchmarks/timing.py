"""Timing loops shared by the bench_*.py scripts.

form() turns an expression and its parameter list into the two functions a
case needs: one that evaluates the expression once, for the correctness
check, and a pyperf time function that evaluates it UNROLL times per loop
iteration. bench_case() checks one case, then registers its benchmarks.
"""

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
    runner.bench_time_func(f"{case}/inline", time_inline, *inline_args,
                           inner_loops=UNROLL)
    for label, fn in fns.items():
        runner.bench_time_func(f"{case}/{label}", time_call, fn, *call_args,
                               inner_loops=UNROLL)
