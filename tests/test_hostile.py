"""Hostile input for everything the module offers.

With no per-type code, every public type and module function found on the
module is built or called with None in every position, wrong types, no
arguments, too many, huge and negative integers and keyword names that do
not exist; what that returns of our own types (the hidden ones included) is
called the same way, and every public type is also used as made by __new__
without __init__. An outcome is a result or an ordinary exception with a
message: never a crash, a SystemError or an exception that says nothing.

Last, every type that calls what it holds is nested far past the recursion
limit and called: that needs a row per type, and a sweep makes sure each
type has one or is known to call nothing. So is every type whose string
form, hash or comparison reaches what it holds, and then shown, hashed or
compared."""
import inspect
import itertools
import operator
import types
from typing import Any, Callable, NamedTuple

import pytest

import _quandrel_functional_debug as native
import rows
from conftest import module_types
from rows import ROWS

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


def result_or_none(call, *args, **kwargs):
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
    result_or_none(repr, instance)
    result_or_none(str, instance)
    for args, kwargs in argument_patterns(["k"]):
        result_or_none(instance, *args, **kwargs)
    result_or_none(instance, *([0] * MANY), **{f"k{i}": i for i in range(100)})
    for name, descriptor in vars(type(instance)).items():
        if isinstance(descriptor, (types.GetSetDescriptorType, types.MemberDescriptorType)):
            result_or_none(getattr, instance, name)
            for value in PAIRED:
                result_or_none(setattr, instance, name, value)
            result_or_none(delattr, instance, name)
            result_or_none(instance)


@pytest.mark.parametrize("name", NAMES)
def test_built_with_hostile_arguments(name):
    target = getattr(native, name)
    result_or_none(target, *([len] * MANY))
    attacked = 0
    for args, kwargs in argument_patterns(keywords_of(target)):
        built = result_or_none(target, *args, **kwargs)
        if ours(built) and attacked < 8:  # a few instances of each shape suffice
            attack(built)
            attacked += 1


@pytest.mark.parametrize("name", [n for n in NAMES if isinstance(getattr(native, n), type)])
def test_made_without_init(name):
    cls = getattr(native, name)
    bare = result_or_none(cls.__new__, cls)
    if bare is None:
        return
    attack(bare)
    for args, kwargs in argument_patterns(keywords_of(cls)):
        # From the type: a forwarding type reads every attribute from what it wraps.
        result_or_none(cls.__init__, bare, *args, **kwargs)
        result_or_none(bare, 1)


# Nesting: a combinator that calls what it holds, wrapped around another of
# its kind to any depth, goes native all the way down with no Python frame
# in between, so only its own recursion guard stops a call from running off
# the C stack. One row per way a level reaches the callable it wraps: the
# key's first word names the type, the rest tells rows of a type apart.
# A level called with `args` calls `inner` (before or after its siblings).


class Nest(NamedTuple):
    wrap: Callable[[Any, Any], Any]  # (module, inner) -> one level around inner
    args: tuple = (1,)
    # For a level that is not called: what the lowest level wraps, made from
    # the callable at the bottom, and how the top level is entered.
    bottom: Callable[[Any], Any] = lambda seed: seed
    enter: Callable[..., Any] = operator.call


# An iterate is not called, it is advanced, and it nests through its values:
# list() of an iterate that yields the level below, as deep as you like,
# with nothing in between that guards.
ITERATE = Nest(lambda m, it: m.iterate(list, itertools.islice(it, 2)), (),
               bottom=lambda seed: iter(seed, None), enter=next)


NESTS = {
    "advice": Nest(lambda m, f: m.advice(f)),
    "advice on_call": Nest(lambda m, f: m.advice(m.identity, on_call=f)),
    "always": Nest(lambda m, f: m.always(f), ()),
    "and_predicate": Nest(lambda m, f: m.and_predicate(f, m.identity)),
    "anyargs": Nest(lambda m, f: m.anyargs(f), ()),
    "apply_list": Nest(lambda m, f: m.apply_list(f, []), ([],)),
    "arity_dispatch": Nest(lambda m, f: m.arity_dispatch(m.identity, f)),
    "callall": Nest(lambda m, f: m.callall([f])),
    "callall tuple": Nest(lambda m, f: m.callall((m.identity, f))),
    "catch_exception": Nest(lambda m, f: m.catch_exception(f, ValueError, m.identity)),
    "compose f": Nest(lambda m, f: m.compose(f, m.identity)),
    "compose g": Nest(lambda m, f: m.compose(m.identity, f)),
    "composeN": Nest(lambda m, f: m.composeN(f, m.identity)),
    "deepwrap target": Nest(lambda m, f: m.deepwrap(m.identity, f)),
    "deepwrap wrapper": Nest(lambda m, f: m.deepwrap(f, m.identity)),
    "dispatch otherwise": Nest(lambda m, f: m.dispatch(f)),
    "dispatch test": Nest(lambda m, f: m.dispatch(f, m.identity)),
    "dispatch then": Nest(lambda m, f: m.dispatch(m.identity, f)),
    "dropargs": Nest(lambda m, f: m.dropargs(f, 0)),
    "either a": Nest(lambda m, f: m.either(f, m.identity)),
    "either b": Nest(lambda m, f: m.either(m.constantly(None), f)),
    "first": Nest(lambda m, f: m.first(m.constantly(None), f)),
    "firstof": Nest(lambda m, f: m.firstof(f, m.identity)),
    "firstof last": Nest(lambda m, f: m.firstof(f)),
    "if_then_else test": Nest(lambda m, f: m.if_then_else(f, m.identity, None)),
    "if_then_else then": Nest(lambda m, f: m.if_then_else(m.identity, f, None)),
    "intercept": Nest(lambda m, f: m.intercept(f)),
    "iterate": ITERATE,
    "juxt": Nest(lambda m, f: m.juxt(m.identity, f)),
    "lazy": Nest(lambda m, f: m.lazy(f, 1)),
    "mapargs": Nest(lambda m, f: m.mapargs(f, m.identity)),
    "mapargs starting=1": Nest(lambda m, f: m.mapargs(f, m.identity, 1), (1, 2)),
    "mapargs starting=2": Nest(lambda m, f: m.mapargs(f, m.identity, 2), (1, 2, 3)),
    "mapargs transform": Nest(lambda m, f: m.mapargs(m.identity, f)),
    "mapcall": Nest(lambda m, f: m.mapcall(f, m.identity)),
    "mapcall transform": Nest(lambda m, f: m.mapcall(m.identity, f)),
    "memoize_one_arg": Nest(lambda m, f: m.memoize_one_arg(f)),
    "method_invoker": Nest(lambda m, f: m.method_invoker(f, "__call__")),
    "not_predicate": Nest(lambda m, f: m.not_predicate(f)),
    "or_predicate": Nest(lambda m, f: m.or_predicate(f, m.identity)),
    "pack_call": Nest(lambda m, f: m.pack_call(1, f)),
    "partial": Nest(lambda m, f: m.partial(f)),
    "partial required=0": Nest(lambda m, f: m.partial(f, 1, required=0), ()),
    "positional_param_transform": Nest(
        lambda m, f: m.positional_param_transform(f, m.identity, 0)),
    "positional_param_transform transform": Nest(
        lambda m, f: m.positional_param_transform(m.identity, f, 0)),
    "repeatedly": Nest(lambda m, f: m.repeatedly(f, 1), ()),
    "selfapply": Nest(lambda m, f: m.selfapply(m.constantly(f))),
    "side_effect": Nest(lambda m, f: m.side_effect(f)),
    "spread target": Nest(lambda m, f: m.spread(f, m.identity)),
    "spread transform": Nest(lambda m, f: m.spread(m.identity, f)),
    "spread transforms=5": Nest(lambda m, f: m.spread(f, *[m.first_arg] * 5)),
    "spread_and": Nest(lambda m, f: m.spread_and(f)),
    "spread_or": Nest(lambda m, f: m.spread_or(f)),
    "ternary_predicate branch": Nest(
        lambda m, f: m.ternary_predicate(m.identity, f, m.identity)),
    "ternary_predicate condition": Nest(
        lambda m, f: m.ternary_predicate(f, m.identity, m.identity)),
    "walker": Nest(lambda m, f: m.walker(f)),
    "when action": Nest(lambda m, f: m.when(m.identity, f)),
    "when predicate": Nest(lambda m, f: m.when(f, m.identity)),
    "when_not action": Nest(lambda m, f: m.when_not(m.identity, f), (0,)),
    "when_not predicate": Nest(lambda m, f: m.when_not(f, m.identity), (0,)),
    "when_not_none": Nest(lambda m, f: m.when_not_none(f)),
    "when_predicate function": Nest(lambda m, f: m.when_predicate(m.identity, f)),
    "when_predicate predicate": Nest(lambda m, f: m.when_predicate(f, m.identity)),
}

# Types that call nothing they hold, so cannot nest: with the table, every
# type the module defines is classified and a new one fails the sweep below.
CALLS_NOTHING = {
    "InstanceTest": "a structural isinstance test, no __instancecheck__",
    "TypePredicate": "compares types",
    "constantly": "returns its value",
    "indexed": "subscripts its argument",
    "many_predicate": "has no instances: and_predicate and or_predicate nest",
    "param": "picks an argument",
    "positional_param": "picks an argument",
}

TYPE_NAMES = {cls.__qualname__ for cls in module_types()}
# Rows of types this build does not have are left out.
PRESENT = [row for row in sorted(NESTS) if row.split()[0] in TYPE_NAMES]

def test_every_type_is_classified():
    nesting = {row.split()[0] for row in NESTS}
    assert not nesting & CALLS_NOTHING.keys()
    assert TYPE_NAMES - nesting - CALLS_NOTHING.keys() == set()


# Stack depth is what these measure: a collection at every allocation of a
# 50,000-level chain adds minutes and no check the shallow tests lack.
@pytest.mark.unstressed
@pytest.mark.parametrize("row", PRESENT)
def test_nested_past_the_recursion_limit(m, on_small_stack, row):
    wrap, args, bottom, enter = NESTS[row]
    reached = []

    def seed(*got, **kwargs):
        reached.append(got)
        return 1

    shallow = bottom(seed)
    for _ in range(20):
        shallow = wrap(m, shallow)
    enter(shallow, *args)
    assert reached, "a level does not call what it wraps"

    chain = [bottom(seed)]
    for _ in range(on_small_stack.depth):
        chain[0] = wrap(m, chain[0])

    def call():
        for _ in range(2):  # the guard is left on the failing path too
            try:
                enter(chain[0], *args)
            except RecursionError:
                pass

    # A stack with room for the guard's depth but none for the whole chain.
    on_small_stack.guarded(call)
    # The trashcan frees the chain on the small stack.
    on_small_stack(chain.clear)


# Attribute reads and writes forwarded down a chain of forwarding
# combinators nest natively too.
FORWARDS = {
    "apply_list": lambda m, f: m.apply_list(f),
    "arity_dispatch": lambda m, f: m.arity_dispatch(m.identity, f),
    "deepwrap": lambda m, f: m.deepwrap(m.identity, f),
    "lazy": lambda m, f: m.lazy(f),
    "mapargs": lambda m, f: m.mapargs(f, m.identity),
    "mapcall": lambda m, f: m.mapcall(f, rest_is_identity=True),
    "pack_call": lambda m, f: m.pack_call(0, f),
    "partial": lambda m, f: m.partial(f),
    "positional_param_transform": lambda m, f: m.positional_param_transform(f, m.identity, 0),
    "when_not_none": lambda m, f: m.when_not_none(f),
}


# Stack depth is what these measure: a collection at every allocation of a
# 50,000-level chain adds minutes and no check the shallow tests lack.
@pytest.mark.unstressed
@pytest.mark.parametrize("name", sorted(FORWARDS))
def test_forwarded_attributes_past_the_recursion_limit(m, on_small_stack, name):
    def bottom():
        pass

    chain = [bottom]
    for _ in range(on_small_stack.depth):
        chain[0] = FORWARDS[name](m, chain[0])

    def touch():
        for access in (lambda: chain[0].__name__, lambda: setattr(chain[0], "mark", 1)):
            try:
                access()
            except (RecursionError, AttributeError, TypeError):
                pass  # a read-only forwarder refuses the write

    on_small_stack.guarded(touch)
    on_small_stack(chain.clear)


# Slots other than the call reach what an instance holds too: hashing,
# comparison and the string forms nest natively down a chain just as calls
# do. One row per way a level shows, hashes or compares the level below;
# a comparison gets two equal chains, so that == cannot stop at identity.
SLOT_NESTS = {
    "hash and_predicate": (lambda m, f: m.and_predicate(f, m.identity), lambda a, b: hash(a)),
    "hash or_predicate": (lambda m, f: m.or_predicate(m.identity, f), lambda a, b: hash(a)),
    "== and_predicate": (lambda m, f: m.and_predicate(m.identity, f), operator.eq),
    "== or_predicate": (lambda m, f: m.or_predicate(f, m.identity), operator.eq),
    "str and_predicate": (lambda m, f: m.and_predicate(m.identity, f), lambda a, b: str(a)),
    "str not_predicate": (lambda m, f: m.not_predicate(f), lambda a, b: str(a)),
    "repr arity_dispatch": (lambda m, f: m.arity_dispatch(m.identity, f), lambda a, b: repr(a)),
    "repr catch_exception": (
        lambda m, f: m.catch_exception(m.identity, ValueError, f), lambda a, b: repr(a)),
    "repr compose f": (lambda m, f: m.compose(f, m.identity), lambda a, b: repr(a)),
    "repr compose g": (lambda m, f: m.compose(m.identity, f), lambda a, b: repr(a)),
    "repr composeN": (lambda m, f: m.composeN(m.identity, f), lambda a, b: repr(a)),
    "repr constantly": (lambda m, f: m.constantly(f), lambda a, b: repr(a)),
    "repr deepwrap": (lambda m, f: m.deepwrap(m.identity, f), lambda a, b: repr(a)),
    "repr intercept": (lambda m, f: m.intercept(f, m.identity), lambda a, b: repr(a)),
    "repr juxt": (lambda m, f: m.juxt(m.identity, f), lambda a, b: repr(a)),
    "repr lazy": (lambda m, f: m.lazy(m.identity, f), lambda a, b: repr(a)),
    "repr method_invoker": (lambda m, f: m.method_invoker(f, "x"), lambda a, b: repr(a)),
    "repr partial": (lambda m, f: m.partial(m.identity, f), lambda a, b: repr(a)),
    "repr spread": (lambda m, f: m.spread(m.identity, f), lambda a, b: repr(a)),
    "repr when_not_none": (lambda m, f: m.when_not_none(f), lambda a, b: repr(a)),
}


def test_every_type_that_shows_hashes_or_compares_what_it_holds_has_a_row(m):
    reaching = set()
    for name, build in ROWS.items():
        for operation in (repr, str, hash, operator.eq) if build else ():
            factory = rows.Tokens()
            held, twin = build(m, factory)[0], build(m, factory)[0]
            rows.used.clear()
            rows.noting[0] = True
            try:
                operation(held, twin) if operation is operator.eq else operation(held)
            finally:
                rows.noting[0] = False
            if rows.used:
                reaching.add(name.rpartition(".")[2])
    rows.used.clear()
    assert reaching - {row.split()[1] for row in SLOT_NESTS} == set()


@pytest.mark.unstressed
@pytest.mark.parametrize("row", sorted(SLOT_NESTS))
def test_hashed_compared_and_shown_past_the_recursion_limit(m, on_small_stack, row):
    wrap, operation = SLOT_NESTS[row]
    chains = [m.identity] * (2 if operation is operator.eq else 1)
    # Deep enough to overflow the small stack below without the guard.
    for _ in range(on_small_stack.depth):
        chains = [wrap(m, chain) for chain in chains]

    def run():
        for _ in range(2):  # the guard is left on the failing path too
            with pytest.raises(RecursionError):
                operation(chains[0], chains[-1])

    on_small_stack.guarded(run)
    on_small_stack(chains.clear)
