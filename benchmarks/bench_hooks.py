"""Call overhead of the hook wrappers and constant producers, against
inline code and what a user would write instead.

catch_exception when nothing is raised, against a Python function with
try/except; method_invoker against operator.methodcaller; constantly (and
always over a value) against `lambda *a, **k: v`; advice and intercept with
no hook set against calling the function directly. The callees are cheap
builtins with a vectorcall entry of their own, so the wrapper's cost shows.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_hooks.py --fast -o /tmp/hooks.json
    python3.11 benchmarks/ratios.py /tmp/hooks.json
"""

import operator

import pyperf

import quandrel.functional as qf

from timing import CALL1, bench_case, form

INLINE_CALL = form("f, x", "f(x)")
INLINE_COUNT = form("x", "x.count(x)")
INLINE_VALUE = form("v, x", "v")


# Builders: label -> callable, ours first (ratios.py compares against it).

def guarded(f, handler):
    def try_except(x):
        try:
            return f(x)
        except ValueError:
            return handler(x)

    return {"catch_exception": qf.catch_exception(f, ValueError, handler),
            "try/except": try_except}


def invoker(t):
    # Both look "count" (METH_O) up on t at every call and call it with t:
    # the invoker holds t and is given it, methodcaller is given t and holds it.
    return {"method_invoker": qf.method_invoker(t, "count"),
            "operator.methodcaller": operator.methodcaller("count", t),
            "lambda": lambda x: x.count(t)}


def constant(v):
    return {"constantly": qf.constantly(v),
            "always": qf.always(v),
            "lambda": lambda *a, **k: v}


def unhooked(f):
    # The lambda is the pass-through a user would put in place to hook later.
    return {"advice": qf.advice(f),
            "intercept": qf.intercept(f),
            "lambda": lambda *args, **kwargs: f(*args, **kwargs),
            "direct": f}


PAIR = ("a", "b")

# name -> (inline args, call args, fns, inline form).
CASES = {
    "catch": ((operator.neg, 5), (5,), guarded(operator.neg, operator.pos), INLINE_CALL),
    "invoker": ((PAIR,), (PAIR,), invoker(PAIR), INLINE_COUNT),
    "constant": ((42, 5), (5,), constant(42), INLINE_VALUE),
    "advice": ((operator.neg, 5), (5,), unhooked(operator.neg), INLINE_CALL),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (inline_args, call, fns, inline) in CASES.items():
        bench_case(runner, prefix + case, inline, inline_args, fns, CALL1, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of hooks and constant producers"
    register(runner)


if __name__ == "__main__":
    main()
