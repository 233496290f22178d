"""Traverse completeness: the collector sees every reference an instance
owns, and nothing else.

One row per type, hidden types included. A row builds an instance with a
distinct probe in every owned slot (variable-size records with several
items, every optional field filled, the instance dictionary too) and names
what the instance owns; a heap type's instances own their type too. A
missing visit leaves a cycle through that slot uncollectable, so every new
type adds its row (tests/rows.py)."""
import collections
import gc

import pytest

from conftest import FREE_THREADING_BUILD, dotted, module_types
from rows import ROWS, Attributes, Factory, Probe

HEAPTYPE = 1 << 9


def test_every_type_has_a_row():
    assert {dotted(cls) for cls in module_types()} == set(ROWS)


def assert_sees_exactly(instance, owned):
    referents = gc.get_referents(instance)
    expected = [*owned, type(instance)] if type(instance).__flags__ & HEAPTYPE else list(owned)
    dictionaries = [entry for entry in expected if isinstance(entry, Attributes)]
    for entry in dictionaries:
        found = entry.found_in(referents)
        assert found, "instance dictionary not visited"
        expected[expected.index(entry)] = found[0]
    seen = collections.Counter(map(id, referents))
    missing = [obj for obj in expected if seen[id(obj)] == 0]
    assert missing == [], "not visited"
    assert seen == collections.Counter(map(id, expected)), "visited something it does not own"


@pytest.mark.parametrize("name", sorted(ROWS))
def test_collector_sees_exactly_what_the_instance_owns(m, name):
    if ROWS[name] is None:
        cls = next(c for c in module_types() if dotted(c) == name)
        with pytest.raises(TypeError):
            cls()
        return
    instance, owned, *kept = ROWS[name](m, Factory())
    assert dotted(type(instance)) == name
    assert_sees_exactly(instance, owned)


def test_partial_owns_what_it_replaced_while_a_call_runs(m):
    # An argument replaced mid-call is kept until the call returns; the
    # collector must see it meanwhile.
    first, second, replacement = Probe(), Probe(), Probe()
    seen = []

    def callee(*args):
        instance[0] = replacement
        seen.append(gc.get_referents(instance))

    instance = m.partial(callee, first, second)
    instance()
    (referents,) = seen
    # without the GIL a first change keeps all the instance held (conftest)
    held = (tuple, [callee, first, second]) if FREE_THREADING_BUILD else (list, [first])
    kept = [r for r in referents if type(r) is held[0] and list(r) == held[1]]
    assert len(kept) == 1, "the replaced argument is not visited"
    owned_meanwhile = [callee, replacement, second, kept[0]]
    assert collections.Counter(map(id, referents)) == collections.Counter(map(id, owned_meanwhile))


def test_composeN_owns_its_container_and_what_init_replaced_while_a_call_runs(m):
    functions = [Probe(), Probe()]
    assert_sees_exactly(m.composeN(functions), [functions])  # the container, not its items

    # Functions kept in the record stay until the call running over them
    # returns; the collector must see them and the new container meanwhile.
    first, replacement = Probe(), [Probe()]
    seen = []

    def callee(x):
        instance.__init__(replacement)
        seen.append(gc.get_referents(instance))
        return x

    instance = m.composeN(callee, first)
    assert instance(1) is None  # first was still called, and answered None
    (referents,) = seen
    assert collections.Counter(map(id, referents)) == collections.Counter(
        map(id, [replacement, callee, first]))
    # Released once the call returned; on the free-threaded build what the
    # instance held before its first change stays until it goes, still seen.
    kept = [callee, first] if FREE_THREADING_BUILD else []
    assert_sees_exactly(instance, [replacement, *kept])
