"""Call overhead of the branching combinators, against inline code and the
Python a user would write instead.

when, when_not, if_then_else (and ternary_predicate, when_predicate,
when_not_none beside them) against the conditional lambda they replace;
arity_dispatch against a `*args` function that branches on len(args);
dispatch against an if/elif function. The callees are cheap builtins, so
the figures are dominated by the cost of the branching rather than by the
work in the branches. Every case times the expression written out inline,
this module's type first, then the Python equivalents.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_branching.py --fast -o /tmp/branching.json
    python3.11 benchmarks/ratios.py /tmp/branching.json
"""

import pyperf

import quandrel.functional as qf

from timing import CALL0, CALL1, CALL2, CALL3, bench_case, form

# Inline forms over (*bound, *call); arguments are locals, as in a user's
# loop.
INLINE_WHEN = form("p, a, x", "a(x) if p(x) else x")
INLINE_WHEN_NOT = form("p, a, x", "x if p(x) else a(x)")
INLINE_BRANCH = form("p, t, o, x", "t(x) if p(x) else o(x)")
INLINE_NOT_NONE = form("f, x, y", "None if x is None or y is None else f(x, y)")
INLINE_CALL0 = form("f", "f()")
INLINE_CALL1 = form("f, x", "f(x)")
INLINE_CALL3 = form("f, a, b, c", "f(a, b, c)")
INLINE_CASE = form("p, f, q, g, h, x", "f(x) if p(x) else g(x) if q(x) else h(x)")


# Builders: label -> callable, ours first (ratios.py compares against it).
# The Python equivalents close over the callables, as a user's would.

def conditional(p, a):
    return {"when": qf.when(p, a), "lambda": lambda x: a(x) if p(x) else x}


def conditional_taken(p, a):
    # when_predicate answers None where when passes through: taken rows only.
    return {"when": qf.when(p, a),
            "when_predicate": qf.when_predicate(p, a),
            "lambda": lambda x: a(x) if p(x) else x}


def conditional_not(p, a):
    return {"when_not": qf.when_not(p, a),
            "lambda": lambda x: x if p(x) else a(x)}


def two_way(p, t, o):
    return {"if_then_else": qf.if_then_else(p, t, o),
            "ternary_predicate": qf.ternary_predicate(p, t, o),
            "lambda": lambda x: t(x) if p(x) else o(x)}


def not_none(f):
    return {"when_not_none": qf.when_not_none(f),
            "lambda": lambda x, y: None if x is None or y is None else f(x, y)}


def by_arity(h0, h1, hn):
    def by_len(*args):
        n = len(args)
        if n == 0:
            return h0()
        if n == 1:
            return h1(*args)
        return hn(*args)

    return {"arity_dispatch": qf.arity_dispatch(h0, h1, hn), "def *args": by_len}


def by_case(p, f, q, g, h):
    def if_elif(x):
        if p(x):
            return f(x)
        elif q(x):
            return g(x)
        return h(x)

    return {"dispatch": qf.dispatch(p, f, q, g, h), "def if/elif": if_elif}


# The arity handlers: tuple() for no argument, abs(x) for one, max(...) for
# more; each a builtin with a vectorcall entry of its own.
ARITY = (tuple, abs, max)
# str.isdigit and str.isalpha decide; int, str.upper and len answer.
CASE = (str.isdigit, int, str.isalpha, str.upper, len)

# name -> (bound, call, builder, inline form, handler called inline, call
# form): builder(*bound) gives the callables, each called with `call`; the
# inline form computes the same result from (*handler, *call), or from
# (*bound, *call) where handler is None.
CASES = {
    # the action runs, and the argument passes through
    "when_call": ((str.isdigit, int), ("123",), conditional_taken, INLINE_WHEN, None, CALL1),
    "when_pass": ((str.isdigit, int), ("abc",), conditional, INLINE_WHEN, None, CALL1),
    "when_not_call": ((str.isdigit, str.upper), ("abc",), conditional_not, INLINE_WHEN_NOT,
                      None, CALL1),
    "when_not_pass": ((str.isdigit, str.upper), ("123",), conditional_not, INLINE_WHEN_NOT,
                      None, CALL1),
    "if_then": ((str.isdigit, int, str.upper), ("123",), two_way, INLINE_BRANCH, None, CALL1),
    "if_else": ((str.isdigit, int, str.upper), ("abc",), two_way, INLINE_BRANCH, None, CALL1),
    "when_not_none": ((divmod,), (7, 2), not_none, INLINE_NOT_NONE, None, CALL2),
    "arity0": (ARITY, (), by_arity, INLINE_CALL0, (tuple,), CALL0),
    "arity1": (ARITY, (-3,), by_arity, INLINE_CALL1, (abs,), CALL1),
    "arity3": (ARITY, (1, 2, 3), by_arity, INLINE_CALL3, (max,), CALL3),
    # the second test matches: two tests and a branch
    "dispatch": (CASE, ("abc",), by_case, INLINE_CASE, None, CALL1),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (bound, call, build, inline, handler, caller) in CASES.items():
        # The inline form takes the bound callables unless it calls one
        # handler directly (the arity rows).
        inline_args = (*(bound if handler is None else handler), *call)
        bench_case(runner, prefix + case, inline, inline_args, build(*bound), caller, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of branching combinators"
    register(runner)


if __name__ == "__main__":
    main()
