"""Hostile input for everything the module offers, with no per-type code.

Every public type and module function found on the module is built or
called with None in every position, wrong types, no arguments, too many,
huge and negative integers and keyword names that do not exist; what that
returns of our own types (the hidden ones included) is called the same
way, and every public type is also used as made by __new__ without
__init__. An outcome is a result or an ordinary exception with a message:
never a crash, a SystemError or an exception that says nothing."""
import inspect
import itertools
import types

import pytest

import _quandrel_functional_debug as native

NAMES = sorted(name for name in vars(native) if not name.startswith("_"))

# Wrong types, edge integers, containers and a few callables; the first
# ones are also tried in pairs and in every position.
VALUES = [
    None, -1, 2**63, "x", [], len,
    0, -(2**63) - 1, 10**100, "", (), {}, object(), int, abs, native.identity,
]
PAIRED = VALUES[:6]
MANY = 100_000  # past any fixed stack buffer


def argument_patterns(keywords):
    yield (), {}
    for value in VALUES:
        yield (value,), {}
    for pair in itertools.product(PAIRED, repeat=2):
        yield pair, {}
    for value in PAIRED:
        yield (value,) * 3, {}
        yield (len,) * 4 + (value,), {}
        yield (value,), {"no_such_keyword": value}
        for keyword in keywords:
            yield (), {keyword: value}


def keywords_of(obj):
    try:
        parameters = inspect.signature(obj).parameters.values()
    except (TypeError, ValueError):
        return []
    return [p.name for p in parameters if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]


def outcome(call, *args, **kwargs):
    """The result, or None when the call raised an acceptable exception."""
    try:
        return call(*args, **kwargs)
    except SystemError:
        raise
    except Exception as exc:  # noqa: BLE001
        assert str(exc), f"{type(exc).__name__} without a message from {call!r}"
        return None


def ours(obj):
    return type(obj).__module__ == "quandrel.functional" and callable(obj)


def attack(instance):
    """Calls, string forms and attribute writes on one of our instances."""
    outcome(repr, instance)
    outcome(str, instance)
    for args, kwargs in argument_patterns(["k"]):
        outcome(instance, *args, **kwargs)
    outcome(instance, *([0] * MANY), **{f"k{i}": i for i in range(100)})
    for name, descriptor in vars(type(instance)).items():
        if isinstance(descriptor, (types.GetSetDescriptorType, types.MemberDescriptorType)):
            outcome(getattr, instance, name)
            for value in PAIRED:
                outcome(setattr, instance, name, value)
            outcome(delattr, instance, name)
            outcome(instance)


@pytest.mark.parametrize("name", NAMES)
def test_built_with_hostile_arguments(name):
    target = getattr(native, name)
    outcome(target, *([len] * MANY))
    attacked = 0
    for args, kwargs in argument_patterns(keywords_of(target)):
        built = outcome(target, *args, **kwargs)
        if ours(built) and attacked < 8:  # a few instances of each shape suffice
            attack(built)
            attacked += 1


@pytest.mark.parametrize("name", [n for n in NAMES if isinstance(getattr(native, n), type)])
def test_made_without_init(name):
    cls = getattr(native, name)
    bare = outcome(cls.__new__, cls)
    if bare is None:
        return
    attack(bare)
    for args, kwargs in argument_patterns(keywords_of(cls)):
        # From the type: a forwarding type reads every attribute from what it wraps.
        outcome(cls.__init__, bare, *args, **kwargs)
        outcome(bare, 1)
