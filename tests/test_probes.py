"""Every type's row (tests/rows.py) filled three ways.

- Raising probes: each held object raises its own HostileError from its
  string forms, hash, comparison, reduction and attribute access. String
  forms, hash, ==, pickling, copying and forwarded attribute access of the
  instance must raise the error of the probe they reach first, and give
  their usual outcome where they reach none. Which probe comes first, if
  any, is read off the same row filled with token probes, which note their
  use instead of refusing it.
- Token probes in every slot survive pickling and copying: the clone holds
  an equal probe in the same slot of its own, for every slot.
- Reference counts of the probes, of the exception class they raise and of
  the exception instance stay put across many calls down the normal and
  error paths (hooks, handlers, fallbacks): a release build has no total
  reference count to watch, so this is the leak check of 3.12 and 3.13."""
import copy
import gc
import operator
import pickle
import sys

import pytest

import rows
from rows import ROWS, HostileError

BUILT = sorted(name for name, row in ROWS.items() if row is not None)


def build(m, name, factory):
    instance, owned, *kept = ROWS[name](m, factory)
    return instance, [instance, owned, kept]  # the second keeps the row alive


# Raising probes -------------------------------------------------------------


OPERATIONS = {
    "repr": lambda a, b: repr(a),
    "str": lambda a, b: str(a),
    "hash": lambda a, b: hash(a),
    "== itself": lambda a, b: a == a,
    "== twin": operator.eq,
    "!= twin": operator.ne,
    **{f"pickle{protocol}": (lambda protocol: lambda a, b: pickle.dumps(a, protocol))(protocol)
       for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1)},
    "copy": lambda a, b: copy.copy(a),
    "deepcopy": lambda a, b: copy.deepcopy(a),
    # forwarded by the types that forward attribute access, else refused
    "getattr": lambda a, b: a.probe_mark,
    "setattr": lambda a, b: setattr(a, "probe_mark", 1),
    "delattr": lambda a, b: delattr(a, "probe_mark"),
}


def operation_outcome(operation, a, b):
    """The operation's result, or the exception itself, for the caller to ask
    which probe raised it."""
    try:
        return "result", operation(a, b)
    except Exception as exc:  # noqa: BLE001
        return "error", exc


def first_use(m, name, operation):
    """The outcome with token probes, and the index of the first probe the
    operation used (None: it used none)."""
    factory = rows.Tokens()
    a, keep_a = build(m, name, factory)
    b, keep_b = build(m, name, factory)
    rows.used.clear()
    rows.noting[0] = True
    try:
        result = operation_outcome(operation, a, b)
    finally:
        rows.noting[0] = False
    first = None
    if rows.used:
        first = next(i for i, probe in enumerate(factory.made) if probe is rows.used[0])
    rows.used.clear()
    return result, first


@pytest.mark.parametrize("name", BUILT)
def test_raising_probes_raise_their_own_error_or_are_not_reached(m, name):
    for label, operation in OPERATIONS.items():
        (kind, expected), first = first_use(m, name, operation)
        factory = rows.Hostiles()
        a, keep_a = build(m, name, factory)
        b, keep_b = build(m, name, factory)
        got, value = operation_outcome(operation, a, b)
        where = f"{label} of {name}"
        if first is not None:
            assert got == "error" and type(value) is HostileError, (where, value)
            assert value.args[0] == first, (where, value.args, "not the first probe reached")
        elif kind == "error":
            assert got == "error" and type(value) is type(expected), (where, value)
        else:
            assert got == "result", (where, value)
            if label.startswith(("==", "!=")):
                assert value == expected, where


class FlakyError(Exception):
    pass


class Flaky(rows.Probe):
    """Shows itself on every attempt but the first."""

    def __repr__(self):
        if not object.__getattribute__(self, "shown"):
            object.__setattr__(self, "shown", True)
            raise FlakyError
        return "flaky"

    __str__ = __repr__


class Flakies(rows.Factory):
    def __call__(self, *results):
        probe = Flaky(*results)
        object.__setattr__(probe, "shown", False)
        return self.keep(probe)


@pytest.mark.parametrize("name", BUILT)
def test_a_failed_string_form_leaves_nothing_behind(m, name):
    # Each attempt fails on the next element until all have shown once;
    # then the string forms are whole, as if nothing had failed before.
    factory = Flakies()
    instance, keep = build(m, name, factory)
    for form in (repr, str):
        for _ in range(len(factory.made) + 1):
            try:
                text = form(instance)
                break
            except FlakyError:
                pass
        assert "..." not in text and form(instance) == text


# Pickling and copying carry every slot ----------------------------------------


def stored(instance):
    """The probes an instance owns, in the order the collector visits them,
    with the items of the containers it owns and the values of its
    dictionary: every slot, as something that compares across a copy."""

    def comparable(obj):
        if isinstance(obj, rows.Token):
            return "token", object.__getattribute__(obj, "token")
        if isinstance(obj, rows.TokenName):
            return "name", str.__str__(obj)
        if any(obj is cls for cls in rows.TOKEN_TYPES):
            return "type", obj.__name__
        return None

    found = []
    for referent in gc.get_referents(instance):
        items = referent.values() if type(referent) is dict else (
            referent if type(referent) in (list, tuple) else [referent])
        found += [c for c in map(comparable, items) if c is not None]
    return found


COPIERS = {
    **{f"pickle{protocol}": (lambda protocol: lambda x: pickle.loads(pickle.dumps(x, protocol)))(
        protocol) for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1)},
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


@pytest.mark.parametrize("name", BUILT)
def test_clones_hold_an_equal_probe_in_every_slot(m, name):
    instance, keep = build(m, name, rows.Tokens())
    expected = stored(instance)
    for label, copier in COPIERS.items():
        clone = copier(instance)
        assert type(clone) is type(instance)
        assert stored(clone) == expected, label


# Reference counts on every path -------------------------------------------------


class ProbeError(Exception):
    pass


class Acting(rows.Token):
    """A token probe whose calls follow the current script: answer, answer
    None or False, raise, or alternate."""

    script = "answer"
    turn = 0
    error = ProbeError("probe")
    answer = rows.Result()

    def __call__(self, *args, **kwargs):
        cls = type(self)
        cls.turn += 1
        act = cls.script
        if act == "alternate":
            act = "raise" if cls.turn % 2 else "answer"
        elif act == "every third":
            act = "raise" if cls.turn % 3 == 0 else "none"
        if act == "raise":
            raise cls.error
        if act == "answer":
            return super().__call__() or cls.answer
        return {"none": None, "false": False}[act]


class Actors(rows.Tokens):
    def __call__(self, *results):
        return self.keep(Acting(len(self.made), *results))

    def type(self):
        return self.keep(ProbeError)  # caught by catch_exception


SCRIPTS = ["answer", "none", "false", "raise", "alternate", "every third"]


def exercise(instance, argument, nested):
    """Every script through every kind of call, with the string forms, hash
    and copies; outcomes are not checked here, a SystemError aside. The
    nested data is made once: a cache keeps what it cannot weakly key."""
    patterns = [(), (argument,), (argument, argument), (nested,)]
    for script in SCRIPTS:
        Acting.script, Acting.turn = script, 0
        attempts = [lambda args=args: instance(*args) for args in patterns]
        attempts += [lambda: instance(argument, k=argument), lambda: next(instance),
                     lambda: repr(instance), lambda: hash(instance), lambda: instance == instance,
                     lambda: copy.copy(instance)]
        for attempt in attempts:
            try:
                attempt()
            except SystemError:
                raise
            except Exception:  # noqa: BLE001
                pass
            error = Acting.error
            error.__traceback__ = error.__context__ = error.__cause__ = None


@pytest.mark.parametrize("name", BUILT)
def test_reference_counts_stay_put_on_every_path(m, name):
    factory = Actors()
    instance, keep = build(m, name, factory)
    argument = factory()
    probes = {id(probe): probe for probe in factory.made}.values()
    watched = [*probes, Acting.error, ProbeError, Acting.answer]
    nested = [argument, (argument,)]
    exercise(instance, argument, nested)  # caches and lazily made state settle
    gc.collect()
    before = [sys.getrefcount(o) for o in watched]
    for _ in range(5):
        exercise(instance, argument, nested)
    gc.collect()
    after = [sys.getrefcount(o) for o in watched]
    grown = [(o, b, a) for o, b, a in zip(watched, before, after) if a != b]
    assert grown == [], f"{name}: reference counts changed"
