"""Call overhead of the plain call helpers and the remaining call wrappers,
against inline code and the Python a user would write instead.

identity, typeof, first_arg, apply and call are module functions called
directly; instance_test and notinstance_test build predicates; callall,
side_effect, selfapply and deepwrap wrap cheap builtins (abs,
operator.neg, a dict's get), so the figures are dominated by the wrapper
rather than by the callees.

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_calls.py --fast -o /tmp/calls.json
    python3.11 benchmarks/ratios.py /tmp/calls.json
"""

import operator

import pyperf

import toolz
import quandrel.functional as qf

from timing import CALL1, CALL2, bench_case, form

INLINE_VALUE = form("x", "x")
INLINE_TYPE = form("x", "type(x)")
INLINE_FIRST = form("a, b", "a")
INLINE_CALL = form("f, x", "f(x)")
INLINE_TEST = form("cls, x", "x if isinstance(x, cls) else None")
INLINE_NOT_TEST = form("cls, x", "None if isinstance(x, cls) else x")
INLINE_ALL3 = form("f, g, h, x", "(f(x), g(x), h(x))[2]")
INLINE_TAP = form("f, x", "(f(x), x)[1]")
INLINE_SELF = form("t, x", "t(x)(x)")
INLINE_WRAP = form("w, t, x", "w(t(x))")
CALL_PACKED = form("fn, f, args", "fn(f, args, None)")
CALL_APPLY = form("fn, f, x", "fn(f, x)")


# Builders: label -> callable, ours first (ratios.py compares against it).

def identity():
    return {"identity": qf.identity, "toolz.identity": toolz.identity,
            "lambda": lambda x: x}


def typeof():
    return {"typeof": qf.typeof, "lambda": lambda x: type(x)}


def first_arg():
    return {"first_arg": qf.first_arg, "lambda": lambda x, *args, **kwargs: x}


def applying():
    return {"apply": qf.apply, "lambda": lambda f, *args, **kwargs: f(*args, **kwargs)}


def calling():
    return {"call": qf.call, "lambda": lambda f, args, kwargs: f(*args, **(kwargs or {}))}


def instance(cls):
    return {"instance_test": qf.instance_test(cls),
            "lambda": lambda x: x if isinstance(x, cls) else None}


def not_instance(cls):
    return {"notinstance_test": qf.notinstance_test(cls),
            "lambda": lambda x: None if isinstance(x, cls) else x}


def all_of(f, g, h):
    def call_all(x):
        f(x)
        g(x)
        return h(x)

    return {"callall": qf.callall((f, g, h)), "def": call_all}


def tapped(f):
    def tap(x):
        f(x)
        return x

    return {"side_effect": qf.side_effect(f), "def": tap}


def self_applied(t):
    return {"selfapply": qf.selfapply(t), "lambda": lambda x: t(x)(x)}


def python_deepwrap(w, t):
    # The same contract: wrap the result, and go on wrapping a callable one.
    def call(x):
        result = w(t(x))
        return python_deepwrap(w, result) if callable(result) else result

    return call


def deep(w, t):
    return {"deepwrap": qf.deepwrap(w, t), "def": python_deepwrap(w, t)}


# selfapply's target picks the function from its argument, as a factory does.
HANDLERS = {-5: abs}

# name -> (builder, its arguments, inline form, inline arguments, call form,
# call arguments)
CASES = {
    "identity": (identity, (), INLINE_VALUE, (5,), CALL1, (5,)),
    "typeof": (typeof, (), INLINE_TYPE, (5,), CALL1, (5,)),
    "first_arg": (first_arg, (), INLINE_FIRST, (1, 2), CALL2, (1, 2)),
    "apply": (applying, (), INLINE_CALL, (abs, -5), CALL_APPLY, (abs, -5)),
    "call": (calling, (), INLINE_CALL, (abs, -5), CALL_PACKED, (abs, (-5,))),
    "instance_test": (instance, (int,), INLINE_TEST, (int, True), CALL1, (True,)),
    "notinstance_test": (not_instance, (int,), INLINE_NOT_TEST, (int, "a"), CALL1, ("a",)),
    "callall": (all_of, (abs, operator.neg, abs), INLINE_ALL3,
                (abs, operator.neg, abs, -5), CALL1, (-5,)),
    "side_effect": (tapped, (abs,), INLINE_TAP, (abs, -5), CALL1, (-5,)),
    "selfapply": (self_applied, (HANDLERS.get,), INLINE_SELF, (HANDLERS.get, -5), CALL1, (-5,)),
    "deepwrap": (deep, (abs, operator.neg), INLINE_WRAP, (abs, operator.neg, 5), CALL1, (5,)),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (build, bound, inline, inline_args, caller, call) in CASES.items():
        bench_case(runner, prefix + case, inline, inline_args, build(*bound), caller, call)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "call overhead of call helpers and call wrappers"
    register(runner)


if __name__ == "__main__":
    main()
