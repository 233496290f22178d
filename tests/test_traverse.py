"""Traverse completeness: the collector sees every reference an instance
owns, and nothing else.

One row per type, hidden types included. A row builds an instance with a
distinct probe in every owned slot (variable-size records with several
items, every optional field filled, the instance dictionary too) and names
what the instance owns; a heap type's instances own their type too. A
missing visit leaves a cycle through that slot uncollectable, so every new
type adds its row here."""
import collections
import gc
import weakref

import pytest

from conftest import dotted, module_types

HEAPTYPE = 1 << 9


class Probe:
    """A distinct callable."""

    def __call__(self, *args, **kwargs):
        return None


class Attributes:
    """Stands for the instance dictionary, which holds `probe`: it has no
    handle of its own on types whose attribute reads are all forwarded."""

    def __init__(self, instance):
        self.probe = Probe()
        object.__setattr__(instance, "probe", self.probe)

    def found_in(self, referents):
        return [r for r in referents if type(r) is dict and r.get("probe") is self.probe]


class Name(str):
    """A method name that can hold attributes of its own."""


def probe_type():
    """A distinct class, for slots that hold types."""
    return type("ProbeType", (), {})


def owning(factory, *held):
    return factory(*held), list(held)


def with_attributes(built):
    instance, owned = built
    return instance, [*owned, Attributes(instance)]


def compound(factory):
    # Owns the very tuple of predicates it was called with; the weak
    # reference to it (kept alive by the row) is not owned.
    instance = factory(Probe(), Probe(), Probe())
    return instance, [instance.elements], weakref.ref(instance)


def memoize_with_entries(m):
    # Owns its target, its eviction callback, each cached result, each key
    # it holds strongly (one without weak references) and the weak reference
    # that watches each other key; a weakly held key is not its own.
    results = iter([Probe(), Probe()])
    instance = m.memoize_one_arg(lambda key: next(results))
    strong_key, weak_key = [], Probe()
    held = [instance(strong_key), instance(weak_key)]
    (watcher,) = weakref.getweakrefs(weak_key)
    owned = [instance.target, *held, strong_key, callback_of(instance), watcher]
    return instance, owned, weak_key


def callback_of(instance):
    # Bound to the instance and made at construction: found among what the
    # collector sees as the only bound method whose self is the instance.
    return next(r for r in gc.get_referents(instance)
                if getattr(r, "__self__", None) is instance)


def first_over_its_tuple(m):
    instance = m.first(Probe(), Probe())
    return instance, [instance.elements]  # owns the tuple, not its items


def composeN_over_a_list(m):
    functions = [Probe(), Probe(), Probe()]
    return m.composeN(functions), [functions]  # owns the container, not its items


ROWS = {
    "quandrel.functional.compose": lambda m: owning(m.compose, Probe(), Probe()),
    "quandrel.functional.composeN": composeN_over_a_list,
    "quandrel.functional.firstof": lambda m: owning(m.firstof, Probe(), Probe(), Probe()),
    "quandrel.functional.first": first_over_its_tuple,
    "quandrel.functional.either": lambda m: owning(m.either, Probe(), Probe()),
    "quandrel.functional.callall": lambda m: owning(m.callall, [Probe(), Probe()]),
    "quandrel.functional.juxt": lambda m: with_attributes(owning(m.juxt, Probe(), Probe(), Probe())),
    # four transforms: past the variants with a fixed array
    "quandrel.functional.spread": lambda m: with_attributes(
        owning(m.spread, *(Probe() for _ in range(5)))
    ),
    "quandrel.functional.side_effect": lambda m: owning(m.side_effect, Probe()),
    "quandrel.functional.selfapply": lambda m: owning(m.selfapply, Probe()),
    "quandrel.functional.deepwrap": lambda m: owning(m.deepwrap, Probe(), Probe()),
    # two (test, then) pairs and the fallback
    "quandrel.functional.dispatch": lambda m: owning(m.dispatch, *(Probe() for _ in range(5))),
    "quandrel.functional.InstanceTest": lambda m: owning(m.isinstanceof, probe_type(), probe_type()),
    "quandrel.functional.partial": lambda m: with_attributes(
        owning(m.partial, Probe(), Probe(), Probe())
    ),
    "quandrel.functional.lazy": lambda m: with_attributes(owning(m.lazy, Probe(), Probe(), Probe())),
    "quandrel.functional.repeatedly": lambda m: with_attributes(
        owning(m.repeatedly, Probe(), Probe(), Probe())
    ),
    # the function, two prefix transforms and the rest transform
    "quandrel.functional.mapcall": lambda m: owning(m.mapcall, *(Probe() for _ in range(4))),
    "quandrel.functional.mapargs": lambda m: owning(m.mapargs, Probe(), Probe()),
    "quandrel.functional.positional_param_transform": lambda m: (
        m.positional_param_transform(function := Probe(), transform := Probe(), 1),
        [function, transform],
    ),
    "quandrel.functional.apply_list": lambda m: owning(m.apply_list, Probe(), Probe(), Probe()),
    "quandrel.functional.pack_call": lambda m: (m.pack_call(2, probe := Probe()), [probe]),
    "quandrel.functional.dropargs": lambda m: with_attributes(
        (m.dropargs(probe := Probe(), 2), [probe])
    ),
    "quandrel.functional.anyargs": lambda m: owning(m.anyargs, Probe()),
    # The extractors hold no callable and take no part in collection.
    "quandrel.functional.param": lambda m: (m.param("x", 1), []),
    "quandrel.functional.positional_param": lambda m: (m.positional_param(1), []),
    "quandrel.functional.indexed": lambda m: (m.indexed(1), []),
    # The base has no instances: its subtypes' rows cover its record.
    "quandrel.functional.many_predicate": None,
    "quandrel.functional.and_predicate": lambda m: compound(m.and_predicate),
    "quandrel.functional.or_predicate": lambda m: compound(m.or_predicate),
    "quandrel.functional.not_predicate": lambda m: owning(m.not_predicate, Probe()),
    "quandrel.functional.spread_and": lambda m: (m.spread_and(probe := Probe(), 1), [probe]),
    "quandrel.functional.spread_or": lambda m: (m.spread_or(probe := Probe(), 1), [probe]),
    "quandrel.functional.TypePredicate": lambda m: owning(m.TypePredicate, probe_type()),
    "quandrel.functional.iterate": lambda m: owning(m.iterate, Probe(), Probe()),
    "quandrel.functional.walker": lambda m: owning(m.walker, Probe()),
    "quandrel.functional.memoize_one_arg": memoize_with_entries,
    "quandrel.functional.ternary_predicate": lambda m: owning(
        m.ternary_predicate, Probe(), Probe(), Probe()
    ),
    "quandrel.functional.if_then_else": lambda m: owning(m.if_then_else, Probe(), Probe(), Probe()),
    "quandrel.functional.when": lambda m: owning(m.when, Probe(), Probe()),
    "quandrel.functional.when_not": lambda m: owning(m.when_not, Probe(), Probe()),
    "quandrel.functional.when_predicate": lambda m: owning(m.when_predicate, Probe(), Probe()),
    "quandrel.functional.when_not_none": lambda m: owning(m.when_not_none, Probe()),
    "quandrel.functional.arity_dispatch": lambda m: owning(
        m.arity_dispatch, Probe(), Probe(), Probe()
    ),
    "quandrel.functional.advice": lambda m: owning(m.advice, Probe(), Probe(), Probe(), Probe()),
    "quandrel.functional.intercept": lambda m: owning(
        m.intercept, Probe(), Probe(), Probe(), Probe()
    ),
    "quandrel.functional.catch_exception": lambda m: owning(
        m.catch_exception, Probe(), probe_type(), Probe()
    ),
    # the name too: a str subclass instance can hold the invoker
    "quandrel.functional.method_invoker": lambda m: owning(
        m.method_invoker, Probe(), Name("method"), KeyError("probe")
    ),
    "quandrel.functional.always": lambda m: owning(m.always, Probe()),
    "quandrel.functional.constantly": lambda m: owning(m.constantly, Probe()),
}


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
    instance, owned, *kept = ROWS[name](m)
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
    kept = [r for r in referents if type(r) is list and r == [first]]
    assert len(kept) == 1, "the replaced argument is not visited"
    owned_meanwhile = [callee, replacement, second, kept[0]]
    assert collections.Counter(map(id, referents)) == collections.Counter(map(id, owned_meanwhile))
