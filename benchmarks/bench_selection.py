"""Call overhead of argument droppers and extractors, against inline code and peers.

dropargs and anyargs wrap a cheap builtin, so the figures are dominated by
the cost of the wrapper rather than by the callee; param, positional_param
and indexed call nothing, so they time the extraction alone. Every case times
the expression written out inline, this module's type first, then the peers
a user would reach for instead: operator.itemgetter, toolz/cytoolz/funcy
where they have a counterpart, and a lambda.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_selection.py --fast -o /tmp/selection.json
    python3.11 benchmarks/ratios.py /tmp/selection.json
"""

import operator

import pyperf

import cytoolz
import funcy
import toolz
import quandrel.functional as qf

from timing import CALL1, CALL3, bench_case, form

# Inline forms over (*bound, *call); arguments are locals, as in a user's loop.
INLINE_CALL1 = form("f, x", "f(x)")
INLINE_CALL0 = form("f", "f()")
INLINE_ITEM = form("i, xs", "xs[i]")
INLINE_PICK = form("a, b, c", "b")
# The call forms timing.py does not provide.
CALL_DROP = form("fn, ctx, x", "fn(ctx, x)")
CALL_DROP_KW = form("fn, ctx, x", "fn(ctx, x=x)")
CALL_ANY = form("fn, x, y", "fn(x, k=y)")
CALL_KEYWORD = form("fn, x", "fn(x=x)")
CALL_KEYWORDS = form("fn, a, b, c", "fn(a=a, b=b, c=c)")
CALL_PICK_KW = form("fn, a, b, c", "fn(a, b, c=c)")
INLINE_KW_CALL = form("f, x", "f(x=x)")


def keyword_callee(x):
    """A cheap Python callee for the keyword row: builtins mostly take no keywords."""
    return x


# Builders: label -> callable, ours first (ratios.py compares against it).
# The lambdas close over what they call, as a user's would.

def dropping(f):
    return {"dropargs": qf.dropargs(f, 1),
            "lambda": lambda _, *args, **kwargs: f(*args, **kwargs),
            "lambda_fixed": lambda _, x: f(x)}


def dropping_kw(f):
    return {"dropargs": qf.dropargs(f, 1),
            "lambda": lambda _, *args, **kwargs: f(*args, **kwargs),
            "lambda_fixed": lambda _, x: f(x=x)}


def ignoring(f):
    return {"anyargs": qf.anyargs(f),
            "lambda": lambda *args, **kwargs: f()}


def by_name(name, index):
    return {"param": qf.param(name, index),
            "lambda": lambda *args, **kwargs: kwargs[name] if name in kwargs else args[index],
            "lambda_keywords": lambda **kwargs: kwargs[name]}


def by_name_positional(name, index):
    return {"param": qf.param(name, index),
            "lambda": lambda *args, **kwargs: kwargs[name] if name in kwargs else args[index]}


def by_position(index):
    return {"positional_param": qf.positional_param(index),
            "lambda": lambda *args, **kwargs: args[index],
            "lambda_positional": lambda *args: args[index]}


def by_position_kw(index):
    # a keyword is passed: only the forms that accept one
    return {"positional_param": qf.positional_param(index),
            "lambda": lambda *args, **kwargs: args[index]}


def by_item(index):
    return {"indexed": qf.indexed(index),
            "operator.itemgetter": operator.itemgetter(index),
            "toolz.get": toolz.curry(toolz.get, index),
            "cytoolz.get": cytoolz.curry(cytoolz.get, index),
            "funcy.partial(nth)": funcy.partial(funcy.nth, index),
            "lambda": lambda xs: xs[index]}


ITEMS_TUPLE = ("a", "b", "c", "d")
ITEMS_LIST = list(ITEMS_TUPLE)

# name -> (builder args, builder, inline form, inline args, call form, call args)
CASES = {
    "dropargs": ((abs,), dropping, INLINE_CALL1, (abs, -3), CALL_DROP, ("ctx", -3)),
    "dropargs_kw": ((keyword_callee,), dropping_kw, INLINE_KW_CALL, (keyword_callee, -3),
                    CALL_DROP_KW, ("ctx", -3)),
    "anyargs": (("abc".isdigit,), ignoring, INLINE_CALL0, ("abc".isdigit,), CALL_ANY,
                (1, 2)),
    "param_kw": (("x", 0), by_name, form("x", "x"), (7,), CALL_KEYWORD, (7,)),
    "param_kw3": (("c", 0), by_name, form("a, b, c", "c"), (1, 2, 3), CALL_KEYWORDS,
                  (1, 2, 3)),
    "param_pos": (("x", 1), by_name_positional, INLINE_PICK, (1, 2, 3), CALL3, (1, 2, 3)),
    "positional": ((1,), by_position, INLINE_PICK, (1, 2, 3), CALL3, (1, 2, 3)),
    "positional_kw": ((1,), by_position_kw, INLINE_PICK, (1, 2, 3), CALL_PICK_KW, (1, 2, 3)),
    "indexed_tuple": ((2,), by_item, INLINE_ITEM, (2, ITEMS_TUPLE), CALL1, (ITEMS_TUPLE,)),
    "indexed_list": ((2,), by_item, INLINE_ITEM, (2, ITEMS_LIST), CALL1, (ITEMS_LIST,)),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (bound, build, inline, inline_args, caller, call) in CASES.items():
        bench_case(runner, prefix + case, inline, inline_args, build(*bound), caller, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of argument droppers and extractors"
    register(runner)


if __name__ == "__main__":
    main()
