"""Hypothesis strategies shared by the property tests, and the scripted
callables they describe.

A generated `Script` is plain data: by which route the callable is reached
and what it does on its first, second, ... call. A `World` turns a list of
scripts into live callables for one run and records every call they get.
Each run builds a fresh world, so the native run and the model run of one
scenario start from the same state and their traces can be compared.
"""
import functools
from dataclasses import dataclass

from hypothesis import strategies as st

# Drawn from short lists: cheaper than st.text, and the tests only compare
# these values, so a few distinct ones (str and repr differing) are enough.
texts = st.sampled_from(["", "a", "bé", "x y", "'q'", "1"])
# Keyword names, among them the parameter names of the callables that
# forward keywords, which a sloppy signature would capture.
identifiers = st.sampled_from(
    ["a", "k", "x_1", "é", "_", "self", "func", "args", "kwargs", "f", "g", "obj", "functions"]
)
scalars = st.one_of(st.none(), st.booleans(), st.integers(-3, 300), texts)
values = scalars | st.lists(scalars, max_size=3).map(tuple)
positional = st.lists(values, max_size=4).map(tuple)
# Pairs rather than st.dictionaries: no draws rejected as duplicate keys.
keywords = st.lists(st.tuples(identifiers, values), max_size=3).map(dict)


class Masquerade:
    """Claims another class through __class__; its real type is still its own."""

    __class__ = property(lambda self: int)


# Fresh mutable objects and types too, for functions that take anything.
objects = st.one_of(
    values,
    st.builds(object),
    st.builds(Masquerade),
    st.builds(list, positional),
    st.builds(dict, keywords),
    st.sampled_from([int, bool, type, object, frozenset()]),
)


class ScriptError(Exception):
    """Raised by scripts only, so it cannot come from anywhere else."""


ERRORS = (ValueError, KeyError, TypeError, RuntimeError, ScriptError)

# Budgets per run: a script that re-enters or grows a list on every call
# must still let the run end.
MAX_REENTRIES = 4
MAX_EFFECTS = 4


@dataclass(frozen=True)
class Step:
    # (which, k): run world.effects[which % len](world, k) before the action;
    # the scenario decides what effects exist.
    effect: tuple | None
    # ("echo",): return the call as data; ("const", value); ("raise", type,
    # message); ("reenter", catch): call world.target with the same arguments
    # (if catch, return its error as data), or echo once the budget is spent.
    action: tuple


@dataclass(frozen=True)
class Script:
    route: str
    steps: tuple  # the n-th call follows steps[n]; the last step repeats


class Scripted:
    """A callable that records its calls in the world's trace and follows its
    steps; built afresh for every run."""

    def __init__(self, world, label, steps):
        self.world, self.label, self.steps = world, label, steps
        self.calls = 0

    def __call__(self, /, *args, **kwargs):
        world = self.world
        world.trace.append((self.label, args, tuple(kwargs.items())))
        step = self.steps[min(self.calls, len(self.steps) - 1)]
        self.calls += 1
        if step.effect and world.effects and world.effects_left:
            world.effects_left -= 1
            which, k = step.effect
            world.effects[which % len(world.effects)](world, k)
        kind, *params = step.action
        if kind == "raise":
            error, message = params
            raise error(message)
        if kind == "const":
            return params[0]
        if kind == "reenter" and world.target is not None and world.reentries_left:
            world.reentries_left -= 1
            try:
                return (self.label, "reentered", world.target(*args, **kwargs))
            except Exception as exc:
                if not params[0]:
                    raise
                return (self.label, "caught", type(exc), str(exc))
        return (self.label, args, tuple(kwargs.items()))

    invoke = __call__


# How a combinator reaches a scripted callable: each is a different path
# through the interpreter's call machinery.
ROUTES = {
    "instance": lambda s: s,  # no vectorcall entry: the type's call slot
    "function": lambda s: lambda *a, **k: s(*a, **k),  # a function's own entry
    "partial": functools.partial,  # vectorcall flag set, entry NULL
    "method": lambda s: s.invoke,  # a bound method borrows the slot before its args
}

ACTIONS = {
    "echo": st.just(("echo",)),
    "const": st.tuples(st.just("const"), values),
    "raise": st.tuples(st.just("raise"), st.sampled_from(ERRORS), texts),
    "reenter": st.tuples(st.just("reenter"), st.booleans()),
}

EFFECT_PICKS = [(which, k) for which in range(6) for k in range(6)]


def scripts(actions=tuple(ACTIONS), max_steps=2):
    """Scripts whose steps draw their action from the named kinds."""
    step = st.builds(
        Step,
        effect=st.none() | st.sampled_from(EFFECT_PICKS),
        action=st.one_of([ACTIONS[name] for name in actions]),
    )
    return st.builds(
        Script,
        route=st.sampled_from(sorted(ROUTES)),
        steps=st.lists(step, min_size=1, max_size=max_steps).map(tuple),
    )


class World:
    """One run's state: `fns`, the callables built from `callees` (Scripts,
    or plain values that stand for themselves), the calls they saw, and
    `target`, the object under test, which re-entering scripts call."""

    def __init__(self, callees, effects=()):
        self.trace = []
        self.target = None
        self.data = None  # whatever else a scenario's effects act on
        self.effects = effects
        self.reentries_left = MAX_REENTRIES
        self.effects_left = MAX_EFFECTS
        self.fns = [
            ROUTES[callee.route](Scripted(self, f"f{i}", callee.steps))
            if isinstance(callee, Script) else callee
            for i, callee in enumerate(callees)
        ]

    def index(self, fn):
        """Where fn stands among the built callables: comparable across runs."""
        return next(i for i, candidate in enumerate(self.fns) if candidate is fn)

    def pick(self, k):
        return self.fns[k % len(self.fns)]

    def close(self):
        # Callables and world refer to each other; drop the links at once
        # instead of leaving a cycle per run to the collector.
        self.fns = self.target = self.effects = self.data = None
