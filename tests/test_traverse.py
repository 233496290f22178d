"""Traverse completeness: the collector sees every reference an instance
owns, and nothing else.

One row per type, hidden types included. A row builds an instance with a
distinct probe in every owned slot (variable-size records with several
items, every optional field filled) and names what the instance owns; a
heap type's instances own their type too. A missing visit leaves a cycle
through that slot uncollectable, so every new type adds its row here."""
import collections
import gc

import pytest

from conftest import dotted, module_types

HEAPTYPE = 1 << 9


class Probe:
    """A distinct callable."""

    def __call__(self, *args, **kwargs):
        return None


def probe_type():
    """A distinct class, for slots that hold types."""
    return type("ProbeType", (), {})


def owning(factory, *held):
    return factory(*held), held


def composeN_over_a_list(m):
    functions = [Probe(), Probe(), Probe()]
    return m.composeN(functions), [functions]  # owns the container, not its items


ROWS = {
    "quandrel.functional.compose": lambda m: owning(m.compose, Probe(), Probe()),
    "quandrel.functional.composeN": composeN_over_a_list,
    "quandrel.functional.firstof": lambda m: owning(m.firstof, Probe(), Probe(), Probe()),
    # two (test, then) pairs and the fallback
    "quandrel.functional.dispatch": lambda m: owning(m.dispatch, *(Probe() for _ in range(5))),
    "quandrel.functional.InstanceTest": lambda m: owning(m.isinstanceof, probe_type(), probe_type()),
}


def test_every_type_has_a_row():
    assert sorted(dotted(cls) for cls in module_types()) == sorted(ROWS)


@pytest.mark.parametrize("name", sorted(ROWS))
def test_collector_sees_exactly_what_the_instance_owns(m, name):
    instance, owned = ROWS[name](m)
    assert dotted(type(instance)) == name
    expected = [*owned, type(instance)] if type(instance).__flags__ & HEAPTYPE else list(owned)
    seen = collections.Counter(map(id, gc.get_referents(instance)))
    missing = [obj for obj in expected if seen[id(obj)] == 0]
    assert missing == [], "not visited"
    assert seen == collections.Counter(map(id, expected)), "visited something it does not own"
