"""Call overhead of argument transformers, against inline code and a lambda.

mapcall, mapargs and positional_param_transform pass arguments through a
cheap builtin transform (abs) before a cheap builtin callee (divmod, or
round of an int where a keyword takes part), so the figures are dominated
by the wrapper rather than by the work. Every case times the expression
written out inline, this module's type first, then the lambda that
transforms its arguments itself; none of the peer libraries has an
equivalent.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_arguments.py --fast -o /tmp/arguments.json
    python3.11 benchmarks/ratios.py /tmp/arguments.json
"""

import pyperf

import quandrel.functional as qf

from timing import CALL1, CALL2, bench_case, form

# Inline forms over (f, t, *call): the callee, the transform, the arguments.
INLINE_ONE = form("f, t, a", "f(t(a))")
INLINE_BOTH = form("f, t, a, b", "f(t(a), t(b))")
INLINE_FIRST = form("f, t, a, b", "f(t(a), b)")
INLINE_SECOND = form("f, t, a, b", "f(a, t(b))")
INLINE_KW = form("f, t, a, b", "f(t(a), ndigits=t(b))")
INLINE_KW_FIRST = form("f, t, a, b", "f(t(a), ndigits=b)")
CALL_KW = form("fn, x, y", "fn(x, ndigits=y)")


# Builders: label -> callable, ours first (ratios.py compares against it).

# mapcall(f, t) and mapargs(f, t) both pass every argument through t.

def both(ours):
    def build(f, t):
        return {ours: getattr(qf, ours)(f, t), "lambda": lambda a, b: f(t(a), t(b))}
    return build


def first_only(f, t):
    return {"mapcall": qf.mapcall(f, t, rest_is_identity=True),
            "lambda": lambda a, b: f(t(a), b)}


def per_position(f, t):
    # one prefix transform, one rest transform
    return {"mapcall": qf.mapcall(f, t, t), "lambda": lambda a, b: f(t(a), t(b))}


def one_argument(f, t):
    return {"mapargs": qf.mapargs(f, t), "lambda": lambda a: f(t(a))}


def from_second(f, t):
    return {"mapargs": qf.mapargs(f, t, 1), "lambda": lambda a, b: f(a, t(b))}


def second_only(f, t):
    return {"positional_param_transform": qf.positional_param_transform(f, t, 1),
            "lambda": lambda a, b: f(a, t(b))}


def keyword_both(ours):
    def build(f, t):
        return {ours: getattr(qf, ours)(f, t),
                "lambda": lambda a, ndigits: f(t(a), ndigits=t(ndigits))}
    return build


def keyword_first(f, t):
    return {"mapcall": qf.mapcall(f, t, rest_is_identity=True),
            "lambda": lambda a, ndigits: f(t(a), ndigits=ndigits)}


# name -> (f, t, call, builder, inline form, call form): builder(f, t) gives
# the callables, each called with `call`; the inline form computes the same
# result from (f, t, *call).
CASES = {
    "mapcall_rest": (divmod, abs, (-7, -2), both("mapcall"), INLINE_BOTH, CALL2),
    "mapcall_prefix": (divmod, abs, (-7, -2), per_position, INLINE_BOTH, CALL2),
    "mapcall_identity": (divmod, abs, (-7, 2), first_only, INLINE_FIRST, CALL2),
    "mapcall_kw": (round, abs, (-7, 1), keyword_both("mapcall"), INLINE_KW, CALL_KW),
    "mapcall_kw_identity": (round, abs, (-7, 1), keyword_first, INLINE_KW_FIRST, CALL_KW),
    "mapargs1": (abs, abs, (-7,), one_argument, INLINE_ONE, CALL1),
    "mapargs": (divmod, abs, (-7, -2), both("mapargs"), INLINE_BOTH, CALL2),
    "mapargs_from1": (divmod, abs, (7, -2), from_second, INLINE_SECOND, CALL2),
    "mapargs_kw": (round, abs, (-7, 1), keyword_both("mapargs"), INLINE_KW, CALL_KW),
    "positional_param_transform": (divmod, abs, (7, -2), second_only, INLINE_SECOND, CALL2),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (f, t, call, build, inline, caller) in CASES.items():
        bench_case(runner, prefix + case, inline, (f, t, *call), build(f, t), caller, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of argument transformers"
    register(runner)


if __name__ == "__main__":
    main()
