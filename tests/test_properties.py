"""Property tests: the native combinators against their models in reference.py.

`same_behaviour` runs a scenario once with the native module and once with
the model, each time over fresh scripted callables built from the same
scripts, and requires the same outcome (the value, or the exception's type
and message) and the same trace of calls. Covering a new combinator takes a
model in reference.py and a property here that builds it in a scenario.
"""
import contextlib
import itertools
import operator
import re
import types
import warnings

from hypothesis import given, note, strategies as st

import _quandrel_functional_debug as native
import reference
from strategies import (
    ERRORS, ROUTES, Script, ScriptError, Step, World, identifiers, keywords, objects,
    positional, scalars, scripts, texts, values,
)


def attempt(function, /, *args, **kwargs):
    """The outcome of a call, in a form that compares across runs."""
    try:
        return ("returned", function(*args, **kwargs))
    except Exception as exc:  # noqa: BLE001
        return ("raised", type(exc), str(exc))


@contextlib.contextmanager
def warned():
    """The warnings raised in the block, as (category, message, file): the
    file shows the warning points at the line that made the instance."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        found = []
        yield found
    found.extend((w.category, str(w.message), w.filename) for w in caught)


def same_behaviour(scenario, callees=(), effects=()):
    """Runs scenario(impl, world) with impl the native module, then the model,
    each with a fresh World over `callees` and `effects` (what scripts may do
    to world.target); both must give the same outcome and trace. Returns the
    native (outcome, trace)."""
    runs = []
    for impl in (native, reference):
        world = World(callees, effects)
        runs.append((attempt(scenario, impl, world), world.trace))
        world.close()
    native_run, model_run = runs
    assert native_run == model_run
    return native_run


class Peer:
    """Stands in for `self` when a combinator binds as a method. All peers are
    equal, so the two runs' traces compare although each has its own."""

    def __eq__(self, other):
        return isinstance(other, Peer)

    __hash__ = object.__hash__


class Iterable:
    """Neither tuple nor list: iterated afresh at every call."""

    def __init__(self, items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


class BackwardsTuple(tuple):
    """Not an exact tuple, so it must be iterated, which runs backwards:
    indexing it instead would call the functions in the wrong order."""

    def __iter__(self):
        return reversed(self)


class BackwardsList(list):
    """The same for a list: not exact, so not read by index."""

    def __iter__(self):
        return reversed(self)


def failing_after(items, error=ScriptError):
    yield from items
    raise error("midway")


# The positional arguments of composeN for each way of handing it functions.
CONTAINERS = {
    "varargs": tuple,
    "tuple": lambda fns: (tuple(fns),),
    "list": lambda fns: (list(fns),),
    "tuple_subclass": lambda fns: (BackwardsTuple(reversed(fns)),),
    "list_subclass": lambda fns: (BackwardsList(reversed(fns)),),
    "iterable": lambda fns: (Iterable(list(fns)),),
    "iterator": lambda fns: (iter(list(fns)),),
    "failing_generator": lambda fns: (failing_after(list(fns)),),
}
CHAINS = ["compose", *CONTAINERS]


def effect_sets(effects):
    """Each effect alone, so that every effect a script has is that one, then
    all of them together."""
    return [{name: effects[name]} for name in effects] + [effects]


def chain(kind, impl, fns):
    """A combinator of the given kind that calls fns in list order."""
    if kind == "compose":
        return impl.compose(fns[1], fns[0])
    return impl.composeN(*CONTAINERS[kind](fns))


# compose --------------------------------------------------------------------

# What scripts may do to the compose under test while it runs.
COMPOSE_EFFECTS = {
    "set_f": lambda world, k: setattr(world.target, "f", world.pick(k)),
    "set_g": lambda world, k: setattr(world.target, "g", world.pick(k)),
    "set_not_callable": lambda world, k: setattr(world.target, "fg"[k % 2], k),
    "delete": lambda world, k: delattr(world.target, "fg"[k % 2]),
    # Every third one fails on g, and then stores neither.
    "reinit": lambda world, k: world.target.__init__(
        world.pick(k), world.pick(k + 1) if k % 3 else k
    ),
}

# How the test reaches the compose: directly, or bound as a method of a
# class attribute, which puts the instance in front of the arguments.
ENTRIES = {
    "direct": lambda target: target,
    "method": lambda target: type("Host", (Peer,), {"run": target})().run,
}


@given(
    callees=st.lists(scripts(), min_size=2, max_size=4),
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    times=st.integers(1, 2),
)
def test_compose_matches_model(callees, by_keyword, args, kwargs, times):
    # Each effect set called directly, then all effects through the method route.
    runs = [("direct", effects) for effects in effect_sets(COMPOSE_EFFECTS)]
    for entry, effects in runs + [("method", COMPOSE_EFFECTS)]:
        note(f"entry: {entry}, effects: {list(effects)}")

        def scenario(impl, world):
            f, g = world.fns[:2]
            world.target = impl.compose(f=f, g=g) if by_keyword else impl.compose(f, g)
            call = ENTRIES[entry](world.target)
            outcomes = [attempt(call, *args, **kwargs) for _ in range(times)]
            return outcomes, world.index(world.target.f), world.index(world.target.g)

        same_behaviour(scenario, callees, list(effects.values()))


@given(f=scripts() | scalars, g=scripts() | scalars, by_keyword=st.booleans(), args=positional)
def test_compose_construction_matches_model(f, g, by_keyword, args):
    def scenario(impl, world):
        f, g = world.fns
        target = impl.compose(f=f, g=g) if by_keyword else impl.compose(f, g)
        return target(*args)

    same_behaviour(scenario, [f, g])


# composeN -------------------------------------------------------------------


@given(
    callees=st.lists(scripts(), max_size=5),
    ignored=keywords,
    args=positional,
    kwargs=keywords,
    times=st.integers(1, 2),
)
def test_composeN_matches_model(callees, ignored, args, kwargs, times):
    for kind in CONTAINERS:
        note(f"container: {kind}")

        def scenario(impl, world):
            world.target = impl.composeN(*CONTAINERS[kind](world.fns), **ignored)
            return [attempt(world.target, *args, **kwargs) for _ in range(times)]

        same_behaviour(scenario, callees)


# What scripts may do to the list of the composeN under test while it runs.
LIST_EFFECTS = {
    "append": lambda world, k: world.target.functions.append(world.pick(k)),
    "insert": lambda world, k: world.target.functions.insert(k % 3, world.pick(k)),
    "delete_head": lambda world, k: world.target.functions.__delitem__(slice(k % 3)),
    "clear": lambda world, k: world.target.functions.clear(),
    # A new list for later calls; the running call keeps the one it started with.
    "reinit": lambda world, k: world.target.__init__(world.fns[k % 3:]),
}


@given(
    callees=st.lists(scripts(), min_size=1, max_size=6),
    size=st.integers(1, 6),
    args=positional,
    times=st.integers(1, 3),
)
def test_composeN_reads_a_list_changed_mid_call_live(callees, size, args, times):
    for effects in effect_sets(LIST_EFFECTS):
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            world.target = impl.composeN(world.fns[:size])
            outcomes = [attempt(world.target, *args) for _ in range(times)]
            return outcomes, [world.index(fn) for fn in world.target.functions]

        same_behaviour(scenario, callees, list(effects.values()))


# Both ---------------------------------------------------------------------------


@given(
    callees=st.lists(scripts(actions=("reenter", "echo", "raise")), min_size=2, max_size=4),
    args=positional,
    kwargs=keywords,
)
def test_reentrant_chains_match_model(callees, args, kwargs):
    for kind in CHAINS:
        note(f"chain: {kind}")

        def scenario(impl, world):
            world.target = chain(kind, impl, world.fns)
            return world.target(*args, **kwargs)

        same_behaviour(scenario, callees[:2] if kind == "compose" else callees)


@given(
    size=st.integers(2, 5),
    position=st.integers(0, 4),
    error=st.sampled_from(ERRORS),
    message=texts,
    route=st.sampled_from(sorted(ROUTES)),
    args=positional,
)
def test_chain_stops_at_the_first_error(size, position, error, message, route, args):
    for kind in CHAINS:
        note(f"chain: {kind}")
        n = 2 if kind == "compose" else size
        at = position % n
        callees = [
            Script(route, (Step(None, ("raise", error, message) if i == at else ("echo",)),))
            for i in range(n)
        ]

        def scenario(impl, world):
            return chain(kind, impl, world.fns)(*args)

        outcome, trace = same_behaviour(scenario, callees)
        assert outcome == ("raised", error, str(error(message)))
        assert [label for label, *_ in trace] == [f"f{i}" for i in range(at + 1)]


# Module functions -----------------------------------------------------------


@given(value=objects)
def test_typeof_and_identity_match_model(value):
    same_behaviour(lambda impl, world: (impl.typeof(value), impl.identity(value) is value))


@given(args=st.lists(objects, max_size=3), kwargs=keywords)
def test_first_arg_matches_model(args, kwargs):
    def scenario(impl, world):
        result = impl.first_arg(*args, **kwargs)
        return result, result is args[0]

    same_behaviour(scenario)


@given(callee=scripts(), with_function=st.booleans(), args=positional, kwargs=keywords)
def test_apply_matches_model(callee, with_function, args, kwargs):
    def scenario(impl, world):
        fn = world.fns[0]
        world.target = lambda *a, **k: impl.apply(fn, *a, **k)
        if with_function:
            return impl.apply(fn, *args, **kwargs)
        return impl.apply(**kwargs)

    same_behaviour(scenario, [callee])


class Unopenable:
    """Refuses to give an iterator: only a TypeError here means "not iterable"."""

    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error("no iterator")


class KwargsDict(dict):
    pass


# call()'s second argument, built afresh per run from generated data.
CALL_ARGS = {
    "tuple": tuple,
    "list": list,
    "iterable": Iterable,
    "generator": lambda items: (item for item in items),
    "fails_midway": lambda items, error: failing_after(items, error),
    "unopenable": Unopenable,
    "value": lambda value: value,
}
call_args = st.one_of(
    st.tuples(st.sampled_from(["tuple", "list", "iterable", "generator"]), positional),
    st.tuples(st.just("value"), texts),
    # Whatever the iteration raises passes through, a TypeError included.
    st.tuples(st.just("fails_midway"), positional, st.sampled_from([TypeError, ScriptError])),
)
bad_call_args = st.one_of(
    st.tuples(st.just("unopenable"), st.sampled_from(ERRORS)),
    st.tuples(st.just("value"), st.none() | st.booleans() | st.integers()),
)
call_kwargs = st.none() | keywords | st.builds(KwargsDict, keywords)
bad_call_kwargs = st.one_of(
    st.builds(types.MappingProxyType, keywords),
    st.lists(st.tuples(identifiers, values), max_size=2),
    st.booleans() | st.integers() | texts,
)

# Every way a call() can be wrong, alone and combined: the empty set is the
# call that goes through, and every pair shows which check comes first.
CALL_FAULTS = ["keywords", "count", "func", "args", "kwargs"]
FAULT_SETS = [
    set(faults) for n in range(len(CALL_FAULTS) + 1)
    for faults in itertools.combinations(CALL_FAULTS, n)
]


@given(
    func=scripts(),
    bad_func=texts | scalars,  # a str shows whether the message used str or repr
    args=call_args,
    bad_args=bad_call_args,
    kwargs=call_kwargs,
    bad_kwargs=bad_call_kwargs,
    count=st.sampled_from([0, 1, 2, 4, 5]),
    extra=st.tuples(values, values),
    own_keyword=st.tuples(identifiers, values),
)
def test_call_matches_model_with_any_faults(
    func, bad_func, args, bad_args, kwargs, bad_kwargs, count, extra, own_keyword
):
    for faults in FAULT_SETS:
        note(f"faults: {sorted(faults)}")

        def scenario(impl, world):
            kind, *params = bad_args if "args" in faults else args
            packed = (
                world.fns[1] if "func" in faults else world.fns[0],
                CALL_ARGS[kind](*params),
                bad_kwargs if "kwargs" in faults else kwargs,
                *extra,
            )
            packed = packed[:count] if "count" in faults else packed[:3]
            return impl.call(*packed, **dict([own_keyword] if "keywords" in faults else []))

        same_behaviour(scenario, [func, bad_func])


# partial, lazy, repeatedly ------------------------------------------------------


# What scripts may do to the partial under test while it runs: replace a
# bound argument (an index past the end raises IndexError in the script).
# Through the operator: every attribute read on a partial is the callable's.
# (Values only: a scripted callable bound as an argument would show in the
# trace as an object of its own run.)
PARTIAL_EFFECTS = {
    "assign_last": lambda world, k: operator.setitem(world.target, -1, k),
    "assign": lambda world, k: operator.setitem(world.target, k % 3, (k,)),
}
required_values = st.none() | st.integers(-1, 7) | st.sampled_from([2**31, 2**63, True]) | texts


@given(
    callee=scripts(),
    bound=positional,
    required=required_values,
    ignored=keywords,
    args=positional,
    kwargs=keywords,
    times=st.integers(1, 2),
)
def test_partial_matches_model(callee, bound, required, ignored, args, kwargs, times):
    runs = [("direct", {}), ("direct", PARTIAL_EFFECTS), ("method", PARTIAL_EFFECTS)]
    for entry, effects in runs:
        note(f"entry: {entry}, effects: {list(effects)}")

        def scenario(impl, world):
            extra = ignored if required is None else {**ignored, "required": required}
            with warned() as caught:
                world.target = impl.partial(world.fns[0], *bound, **extra)
            call = ENTRIES[entry](world.target)
            outcomes = [attempt(call, *args, **kwargs) for _ in range(times)]
            items = [world.target[i] for i in range(-len(world.target), len(world.target))]
            return outcomes, items, attempt(lambda: world.target[len(world.target)]), caught

        same_behaviour(scenario, [callee], list(effects.values()))


@given(
    callee=scripts() | scalars,
    bound=positional,
    ignored=keywords,
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_deferred_calls_match_model(callee, bound, ignored, by_keyword, args, kwargs, entry):
    for kind in ("lazy", "repeatedly"):
        note(f"kind: {kind}")

        def scenario(impl, world):
            function = world.fns[0]
            with warned() as caught:
                if kind == "repeatedly" and by_keyword:
                    world.target = impl.repeatedly(*bound, function=function, **ignored)
                else:
                    world.target = getattr(impl, kind)(function, *bound, **ignored)
            call = ENTRIES[entry](world.target)
            return [attempt(call, *args, **kwargs) for _ in range(2)], caught

        same_behaviour(scenario, [callee])


# apply_list, pack_call ------------------------------------------------------------

# apply_list's first call argument: built like call()'s second, afresh per run.
items_args = st.one_of(
    st.tuples(st.sampled_from(["tuple", "list", "iterable", "generator"]), positional),
    st.tuples(st.just("fails_midway"), positional, st.sampled_from([TypeError, ScriptError])),
    st.tuples(st.just("unopenable"), st.sampled_from(ERRORS)),
    st.tuples(st.just("value"), scalars),
)

# What scripts may do to the list being expanded while the call runs.
LIST_ITEMS_EFFECTS = {
    "clear": lambda world, k: world.data.clear() if type(world.data) is list else None,
    "append": lambda world, k: world.data.append(k) if type(world.data) is list else None,
}


@given(
    callee=scripts() | scalars,
    initial=positional,
    items=items_args,
    suffix=positional,
    kwargs=keywords,
    construction_keywords=st.sampled_from([{}, {"x": 1}]),
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_apply_list_matches_model(
    callee, initial, items, suffix, kwargs, construction_keywords, entry
):
    for effects in [{}, LIST_ITEMS_EFFECTS]:
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            kind, *params = items
            world.data = CALL_ARGS[kind](*params)
            world.target = impl.apply_list(world.fns[0], *initial, **construction_keywords)
            call = ENTRIES[entry](world.target)
            if entry == "method":  # the instance is what gets expanded
                return attempt(call, *suffix, **kwargs)
            return [attempt(call, world.data, *suffix, **kwargs), attempt(call, **kwargs)]

        same_behaviour(scenario, [callee], list(effects.values()))


# What scripts may do to the pack_call under test while it runs: run
# __init__ again (taken from the type: attribute reads are the callable's).
PACK_CALL_EFFECTS = {
    "reinit": lambda world, k: type(world.target).__init__(world.target, k % 3, world.pick(k)),
}


@given(
    callee=scripts() | scalars,
    loose=st.integers(-1, 4),
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_pack_call_matches_model(callee, loose, by_keyword, args, kwargs, entry):
    for effects in [{}, PACK_CALL_EFFECTS]:
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            function = world.fns[0]
            world.target = (
                impl.pack_call(loose=loose, function=function) if by_keyword
                else impl.pack_call(loose, function)
            )
            call = ENTRIES[entry](world.target)
            return [attempt(call, *args, **kwargs) for _ in range(2)]

        same_behaviour(scenario, [callee], list(effects.values()))


# dropargs, anyargs ------------------------------------------------------------------

# What scripts may do to the dropargs under test while it runs: run __init__
# again with another callable and count.
DROPARGS_EFFECTS = {
    "reinit": lambda world, k: type(world.target).__init__(world.target, world.pick(k), k % 3),
}


@given(
    callee=scripts() | scalars,
    to_drop=st.none() | st.integers(-1, 5) | st.sampled_from([2**31, 2**32 - 1, 2**32 + 1, -(2**31), -(2**31) - 1, 2**64 - 1]),
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_dropargs_matches_model(callee, to_drop, by_keyword, args, kwargs, entry):
    for effects in [{}, DROPARGS_EFFECTS]:
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            count = {} if to_drop is None else {"to_drop": to_drop}
            if by_keyword:
                world.target = impl.dropargs(function=world.fns[0], **count)
            else:
                world.target = impl.dropargs(world.fns[0], *count.values())
            call = ENTRIES[entry](world.target)
            calls = [attempt(call, *args, **kwargs) for _ in range(2)]
            return calls, world.index(world.target.function)

        same_behaviour(scenario, [callee], list(effects.values()))


@given(
    callee=scripts() | scalars,
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_anyargs_matches_model(callee, by_keyword, args, kwargs, entry):
    def scenario(impl, world):
        function = world.fns[0]
        world.target = impl.anyargs(function=function) if by_keyword else impl.anyargs(function)
        call = ENTRIES[entry](world.target)
        return [attempt(call, *args, **kwargs) for _ in range(2)]

    same_behaviour(scenario, [callee])


# param, positional_param, indexed ---------------------------------------------------


@given(
    name=identifiers,
    index=st.integers(-1, 4),
    args=positional,
    kwargs=keywords,
    fresh_name=st.booleans(),
)
def test_param_matches_model(name, index, args, kwargs, fresh_name):
    # A name built at run time is equal to the call's keyword without being it.
    looked_up = "".join(list(name)) if fresh_name else name

    def scenario(impl, world):
        extractor = impl.param(looked_up, index)
        facts = (str(extractor), repr(extractor), extractor.name, extractor.index)
        return attempt(extractor, *args, **kwargs), facts

    same_behaviour(scenario)


@given(index=st.integers(-1, 4), args=positional, kwargs=keywords)
def test_positional_param_matches_model(index, args, kwargs):
    def scenario(impl, world):
        extractor = impl.positional_param(index=index)
        facts = (str(extractor), repr(extractor), extractor.index)
        return attempt(extractor, *args, **kwargs), facts

    same_behaviour(scenario)


class ShadowTuple(tuple):
    """Its own item access disagrees with its storage: indexed reads the storage."""

    def __getitem__(self, index):
        return "shadow"

    def __len__(self):
        return 0


class ShadowList(list):
    def __getitem__(self, index):
        return "shadow"

    def __len__(self):
        return 0


class ShownIterable(Iterable):
    """Neither tuple nor list, with a str that compares across runs."""

    def __str__(self):
        return f"Shown{self.items}"


SEQUENCES = {
    "tuple": tuple,
    "list": list,
    "tuple_subclass": ShadowTuple,
    "list_subclass": ShadowList,
    "iterable": lambda items: ShownIterable(items),
    "text": lambda items: "".join(map(str, items)),
    "dict": lambda items: dict(enumerate(items)),
}


@given(
    index=st.integers(-3, 5) | st.sampled_from([2**31 - 1, 2**31, 2**32 + 1, -(2**31), -(2**31) - 1, 2**64 - 1]),
    kind=st.sampled_from(sorted(SEQUENCES)),
    items=positional,
    extra=st.sampled_from([(), (1,), ("k",)]),
)
def test_indexed_matches_model(index, kind, items, extra):
    def scenario(impl, world):
        extractor = impl.indexed(index)
        seq = SEQUENCES[kind](items)
        if extra == ("k",):
            return attempt(extractor, seq, k=1)
        return attempt(extractor, seq, *extra), attempt(extractor)

    same_behaviour(scenario)


# mapcall, mapargs, positional_param_transform -------------------------------------

# rest_is_identity as given to mapcall: None leaves it out; any truth value counts.
identity_flags = st.sampled_from([None, False, True, 0, 1, [], [0]])


@given(
    callees=st.lists(scripts() | scalars, max_size=4),
    flag=identity_flags,
    other_keywords=st.sampled_from([{}, {"x": 1}]),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_mapcall_matches_model(callees, flag, other_keywords, args, kwargs, entry):
    def scenario(impl, world):
        options = other_keywords if flag is None else {**other_keywords, "rest_is_identity": flag}
        world.target = impl.mapcall(*world.fns, **options)
        call = ENTRIES[entry](world.target)
        return [attempt(call, *args, **kwargs) for _ in range(2)]

    same_behaviour(scenario, callees)


# What scripts may do to the instance under test while it runs: run __init__
# again with other callables and another index (the last may be negative,
# and is then refused).
def reinit_with_index(world, k):
    type(world.target).__init__(world.target, world.pick(k), world.pick(k + 1), k % 4 - 1)


@given(
    callees=st.lists(scripts() | scalars, min_size=2, max_size=2),
    index=st.none() | st.integers(-1, 5),
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_transforming_one_or_more_arguments_matches_model(
    callees, index, by_keyword, args, kwargs, entry
):
    kinds = {"mapargs": "starting", "positional_param_transform": "index"}
    for (kind, keyword), effects in itertools.product(kinds.items(), [[], [reinit_with_index]]):
        note(f"kind: {kind}, effects: {len(effects)}")

        def scenario(impl, world):
            function, transform = world.fns
            if index is None:  # only mapargs has a default
                options = {} if kind == "mapargs" else {keyword: 0}
            else:
                options = {keyword: index}
            build = getattr(impl, kind)
            world.target = (
                build(function=function, transform=transform, **options) if by_keyword
                else build(function, transform, *options.values())
            )
            call = ENTRIES[entry](world.target)
            return [attempt(call, *args, **kwargs) for _ in range(2)]

        same_behaviour(scenario, callees, effects)


# Compound predicates, spread predicates, type tests -----------------------------


@given(
    callees=st.lists(scripts() | scalars, max_size=4),
    args=positional,
    kwargs=keywords,
    index=st.integers(-1, 4),
)
def test_compound_predicates_match_model(callees, args, kwargs, index):
    for kind in ("and_predicate", "or_predicate"):
        note(f"kind: {kind}")

        def scenario(impl, world):
            build = getattr(impl, kind)
            world.target = build(*world.fns)
            other = impl.or_predicate if kind == "and_predicate" else impl.and_predicate
            same, different = build(*world.fns), attempt(other, *world.fns)
            facts = (
                len(world.target),
                [world.index(p) for p in world.target.elements],
                attempt(lambda: world.index(world.target[index])),
                world.target == same, world.target != same,
                world.target == different[1] if different[0] == "returned" else None,
                world.target != 5,
            )
            return [attempt(world.target, *args, **kwargs) for _ in range(2)], facts

        same_behaviour(scenario, callees)


@given(callee=scripts() | scalars, args=positional, kwargs=keywords)
def test_not_predicate_matches_model(callee, args, kwargs):
    def scenario(impl, world):
        world.target = impl.not_predicate(pred=world.fns[0])
        return [attempt(world.target, *args, **kwargs) for _ in range(2)]

    same_behaviour(scenario, [callee])


@given(
    callee=scripts() | scalars,
    starting=st.integers(-1, 5),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_spread_predicates_match_model(callee, starting, args, kwargs, entry):
    for kind in ("spread_and", "spread_or"):
        note(f"kind: {kind}")

        def scenario(impl, world):
            world.target = getattr(impl, kind)(world.fns[0], starting=starting)
            call = ENTRIES[entry](world.target)
            return [attempt(call, *args, **kwargs) for _ in range(2)]

        same_behaviour(scenario, [callee])


@given(cls=st.sampled_from([int, bool, object, type, str, tuple]), args=st.lists(objects, max_size=3),
       kwargs=keywords)
def test_type_predicate_matches_model(cls, args, kwargs):
    same_behaviour(lambda impl, world: impl.TypePredicate(cls)(*args, **kwargs))


# memoize_one_arg, walker, iterate -------------------------------------------------


@given(
    callee=scripts(actions=("echo", "const", "raise", "reenter")),
    keys=st.lists(objects, min_size=1, max_size=4),
    # -1 clears the cache
    order=st.lists(st.integers(-1, 3), max_size=8),
)
def test_memoize_matches_model(callee, keys, order):
    def step(memo, i):
        if i < 0:
            return memo.cache_clear(), len(memo)
        return attempt(memo, keys[i % len(keys)]), len(memo)

    def scenario(impl, world):
        world.target = impl.memoize_one_arg(world.fns[0])
        return [step(world.target, i) for i in order]

    same_behaviour(scenario, [callee])


leaves = st.one_of(st.none(), st.booleans(), st.integers(-3, 9), texts)
nested = st.recursive(
    leaves,
    lambda inner: st.one_of(
        st.lists(inner, max_size=3),
        st.lists(inner, max_size=3).map(tuple),
        st.dictionaries(texts, inner, max_size=3),
    ),
    max_leaves=12,
)
LEAF_FUNCTIONS = {
    "identity": lambda x: x,
    "double_ints": lambda x: x * 2 if type(x) is int else x,
    "copy_strings": lambda x: "".join(list(x)) if type(x) is str and x else x,
    "fails_on_seven": lambda x: 1 // (x - 7) if type(x) is int else x,
}


@given(data=nested, name=st.sampled_from(sorted(LEAF_FUNCTIONS)))
def test_walker_matches_model(data, name):
    def scenario(impl, world):
        seen = []

        def function(leaf):
            seen.append(leaf)
            return LEAF_FUNCTIONS[name](leaf)

        outcome = attempt(impl.walker(function), data)
        unchanged = outcome[0] == "returned" and outcome[1] is data
        return outcome, unchanged, seen

    same_behaviour(scenario)


@given(callee=scripts(actions=("echo", "const", "raise")), seed=values, steps=st.integers(0, 5))
def test_iterate_matches_model(callee, seed, steps):
    def scenario(impl, world):
        iterator = impl.iterate(world.fns[0], seed)
        return [attempt(next, iterator) for _ in range(steps)], iterator.current

    same_behaviour(scenario, [callee])


# Branching and dispatch -------------------------------------------------------------

# Every init-built branching type may have __init__ run again by what it calls
# (taken from the type: when_not_none's attribute reads are its target's).
REINIT_EFFECTS = {
    "ternary_predicate": lambda world, k: type(world.target).__init__(
        world.target, world.pick(k), world.pick(k + 1), world.pick(k + 2)
    ),
    "if_then_else": lambda world, k: type(world.target).__init__(
        world.target, world.pick(k), None if k % 2 else world.pick(k + 1), world.pick(k + 2), k % 3
    ),
    "when": lambda world, k: type(world.target).__init__(world.target, world.pick(k), world.pick(k + 1)),
    "when_not_none": lambda world, k: type(world.target).__init__(world.target, world.pick(k)),
}
REINIT_EFFECTS["when_not"] = REINIT_EFFECTS["when"]

branch_callees = scripts() | scalars


@given(callees=st.lists(branch_callees, min_size=3, max_size=3), args=positional, kwargs=keywords,
       reinit=st.booleans())
def test_ternary_predicate_matches_model(callees, args, kwargs, reinit):
    def scenario(impl, world):
        world.target = impl.ternary_predicate(*world.fns)
        held = [world.index(f) for f in (world.target.condition, world.target.on_true)]
        return [attempt(world.target, *args, **kwargs) for _ in range(2)], held

    effects = [REINIT_EFFECTS["ternary_predicate"]] if reinit else []
    same_behaviour(scenario, callees, effects)


@given(
    callees=st.tuples(branch_callees, branch_callees | st.none(), branch_callees | st.none()),
    from_arg=st.integers(-1, 4) | st.sampled_from([2**31 - 1, 2**31, 2**32 + 1, -(2**31), -(2**31) - 1]),
    by_keyword=st.booleans(),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
    reinit=st.booleans(),
)
def test_if_then_else_matches_model(callees, from_arg, by_keyword, args, kwargs, entry, reinit):
    def scenario(impl, world):
        test, then, otherwise = world.fns
        world.target = (
            impl.if_then_else(test=test, then=then, otherwise=otherwise, from_arg=from_arg)
            if by_keyword else impl.if_then_else(test, then, otherwise, from_arg)
        )
        call = ENTRIES[entry](world.target)
        return [attempt(call, *args, **kwargs) for _ in range(2)]

    effects = [REINIT_EFFECTS["if_then_else"]] if reinit else []
    same_behaviour(scenario, list(callees), effects)


@given(
    callees=st.lists(branch_callees | st.none(), min_size=2, max_size=2),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
    reinit=st.booleans(),
)
def test_conditional_transforms_match_model(callees, args, kwargs, entry, reinit):
    for kind in ("when", "when_not"):
        note(f"kind: {kind}")

        def scenario(impl, world):
            world.target = getattr(impl, kind)(*world.fns)
            call = ENTRIES[entry](world.target)
            return [attempt(call, *args, **kwargs) for _ in range(2)]

        effects = [REINIT_EFFECTS[kind]] if reinit else []
        same_behaviour(scenario, callees, effects)


@given(callees=st.lists(branch_callees, min_size=2, max_size=2), args=positional, kwargs=keywords)
def test_when_predicate_matches_model(callees, args, kwargs):
    def scenario(impl, world):
        world.target = impl.when_predicate(*world.fns)
        held = [world.index(world.target.predicate), world.index(world.target.function)]
        return [attempt(world.target, *args, **kwargs) for _ in range(2)], held

    same_behaviour(scenario, callees)


@given(
    callee=branch_callees,
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
    reinit=st.booleans(),
)
def test_when_not_none_matches_model(callee, args, kwargs, entry, reinit):
    def scenario(impl, world):
        world.target = impl.when_not_none(world.fns[0])
        call = ENTRIES[entry](world.target)
        return [attempt(call, *args, **kwargs) for _ in range(2)], str(world.target) == repr(
            world.target
        )

    effects = [REINIT_EFFECTS["when_not_none"]] if reinit else []
    same_behaviour(scenario, [callee], effects)


@given(
    callees=st.lists(branch_callees, max_size=4),
    ignored=keywords,
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_arity_dispatch_matches_model(callees, ignored, args, kwargs, entry):
    def scenario(impl, world):
        world.target = impl.arity_dispatch(*world.fns, **ignored)
        call = ENTRIES[entry](world.target)
        return [attempt(call, *args, **kwargs) for _ in range(2)]

    same_behaviour(scenario, callees)


# advice, intercept, catch_exception, method_invoker, always, constantly ------


def attempt_in_context(function, /, *args, **kwargs):
    """attempt(), and for an exception also the one it was raised in the
    handling of: a failing hook or handler keeps the function's exception."""
    try:
        return ("returned", function(*args, **kwargs))
    except Exception as exc:  # noqa: BLE001
        context = exc.__context__
        return ("raised", type(exc), str(exc), type(context), str(context))


def comparable_error_hook(hook):
    """on_error gets the exception and its traceback, which differ between
    the two runs: the scripted hook sees the class name and message."""
    return lambda kind, value, traceback: hook(kind.__name__, str(value))


HOOK_NAMES = ("on_call", "on_result", "on_error")

# What scripts may do to the advice or intercept under test while it runs.
HOOK_EFFECTS = {
    "set_hook": lambda world, k: setattr(world.target, HOOK_NAMES[k % 2], world.pick(k)),
    "set_none": lambda world, k: setattr(world.target, HOOK_NAMES[k % 2], None),
    "delete_hook": lambda world, k: delattr(world.target, HOOK_NAMES[k % 3]),
}
INTERCEPT_EFFECTS = {
    **HOOK_EFFECTS,
    "set_function": lambda world, k: setattr(world.target, "function", world.pick(k)),
    "delete_function": lambda world, k: delattr(world.target, "function"),
}


@given(
    kind=st.sampled_from(["advice", "intercept"]),
    function=scripts(),
    hooks=st.tuples(*[st.none() | scripts(("echo", "const", "raise", "reenter"))] * 3),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_hooks_match_model(kind, function, hooks, args, kwargs, entry):
    # advice does not bind: through a class it is called as it is.
    effects = HOOK_EFFECTS if kind == "advice" else INTERCEPT_EFFECTS
    for chosen in [{}, effects]:
        note(f"effects: {list(chosen)}")

        def scenario(impl, world):
            fns = iter(world.fns)
            built = [next(fns)] + [None if hook is None else next(fns) for hook in hooks]
            if built[3] is not None:
                built[3] = comparable_error_hook(built[3])
            world.target = getattr(impl, kind)(*built)
            call = ENTRIES[entry](world.target)
            outcomes = [attempt_in_context(call, *args, **kwargs) for _ in range(2)]
            return outcomes, [getattr(world.target, name) is None for name in HOOK_NAMES]

        callees = [function] + [hook for hook in hooks if hook is not None]
        same_behaviour(scenario, callees, list(chosen.values()))


SITES = ("function", "handler")
CATCH_EFFECTS = {
    "set_function": lambda world, k: setattr(world.target, "function", world.pick(k)),
    "set_handler": lambda world, k: setattr(world.target, "handler", world.pick(k)),
    "set_not_callable": lambda world, k: setattr(world.target, SITES[k % 2], k),
    "delete_site": lambda world, k: delattr(world.target, SITES[k % 2]),
    "set_caught": lambda world, k: setattr(world.target, "exception_type", ERRORS[k % 5]),
    "delete_caught": lambda world, k: delattr(world.target, "exception_type"),
}

CAUGHT = [ValueError, LookupError, Exception, (KeyError, ScriptError), (), 5, ValueError("x")]


@given(
    function=scripts(),
    handler=scripts(),
    caught=st.sampled_from(CAUGHT),
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_catch_exception_matches_model(function, handler, caught, args, kwargs, entry):
    for effects in effect_sets(CATCH_EFFECTS):
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            world.target = impl.catch_exception(world.fns[0], caught, world.fns[1])
            call = ENTRIES[entry](world.target)
            outcomes = [attempt_in_context(call, *args, **kwargs) for _ in range(2)]
            sites = [world.index(world.target.function), world.index(world.target.handler)]
            return outcomes, sites, str(world.target.exception_type)

        same_behaviour(scenario, [function, handler], list(effects.values()))


class Receiver:
    """The fixed object of a method_invoker; its methods are scripts."""


# Scripts may replace or remove the receiver's method between calls.
INVOKER_EFFECTS = {
    "replace": lambda world, k: setattr(world.data, "method", world.pick(k)),
    "remove": lambda world, k: vars(world.data).pop("method", None),
}


# Made per run: a raised instance keeps the traceback of its last raise, and
# with it the frames of the run that raised it.
LOOKUP_ERRORS = {
    "absent": lambda: None,
    "instance": lambda: KeyError("absent"),
    "class": lambda: ScriptError,
    "not_an_exception": lambda: 5,
}


@given(
    method=scripts(),
    name=st.sampled_from(["method", "missing", "__eq__"]),  # __eq__: of the class
    lookup_error=st.sampled_from(sorted(LOOKUP_ERRORS)),
    args=positional,
    kwargs=keywords,
)
def test_method_invoker_matches_model(method, name, lookup_error, args, kwargs):
    for effects in [{}, INVOKER_EFFECTS]:
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            world.data = Receiver()
            world.data.method = world.fns[0]
            invoker = impl.method_invoker(world.data, name, LOOKUP_ERRORS[lookup_error]())
            return [attempt(invoker, *args, **kwargs) for _ in range(2)], invoker.method_name

        same_behaviour(scenario, [method], list(effects.values()))


@given(
    target=scripts(("echo", "const", "raise")) | scalars,
    args=positional,
    kwargs=keywords,
    entry=st.sampled_from(sorted(ENTRIES)),
)
def test_constant_producers_match_model(target, args, kwargs, entry):
    def scenario(impl, world):
        fn = world.fns[0]
        always = ENTRIES[entry](impl.always(fn))
        constantly = ENTRIES[entry](impl.constantly(fn))
        outcomes = [attempt(always, *args, **kwargs) for _ in range(2)]
        # constantly hands back its value itself, never a call's result.
        same = [constantly(*args, **kwargs) is fn for _ in range(2)]
        return outcomes, same

    same_behaviour(scenario, [target])


# first, firstof, either --------------------------------------------------------

FALLBACKS = {
    "first": lambda impl, fns: impl.first(*fns),
    "firstof": lambda impl, fns: impl.firstof(*fns),
    "either": lambda impl, fns: impl.either(*fns[:2]),
}


@given(
    callees=st.lists(scripts() | st.none() | scalars, min_size=2, max_size=5),
    args=positional,
    kwargs=keywords,
    times=st.integers(1, 2),
)
def test_fallbacks_match_model(callees, args, kwargs, times):
    for kind, build in FALLBACKS.items():
        note(f"fallback: {kind}")

        def scenario(impl, world):
            world.target = build(impl, world.fns)
            return [attempt(world.target, *args, **kwargs) for _ in range(times)]

        same_behaviour(scenario, callees)


# callall, juxt, spread -----------------------------------------------------------

CALLALL_CONTAINERS = {
    "list": list,
    "tuple": tuple,
    "list_subclass": BackwardsList,
    "tuple_subclass": BackwardsTuple,
    "iterable": Iterable,
}

# What scripts may do to the callall under test, or to its list, while it runs.
CALLALL_EFFECTS = {
    "append": lambda world, k: world.target.functions.append(world.pick(k)),
    "insert": lambda world, k: world.target.functions.insert(k % 3, world.pick(k)),
    "delete_head": lambda world, k: world.target.functions.__delitem__(slice(k % 3)),
    "clear": lambda world, k: world.target.functions.clear(),
    "assign": lambda world, k: setattr(world.target, "functions", world.fns[k % 3:]),
    "assign_tuple": lambda world, k: setattr(world.target, "functions", tuple(world.fns[k % 2:])),
    "delete": lambda world, k: delattr(world.target, "functions"),
}


@given(
    callees=st.lists(scripts(), max_size=5),
    container=st.sampled_from(sorted(CALLALL_CONTAINERS)),
    args=positional,
    kwargs=keywords,
    times=st.integers(1, 3),
)
def test_callall_matches_model(callees, container, args, kwargs, times):
    for effects in effect_sets(CALLALL_EFFECTS):
        note(f"effects: {list(effects)}")

        def scenario(impl, world):
            world.target = impl.callall(CALLALL_CONTAINERS[container](world.fns))
            outcomes = [attempt(world.target, *args, **kwargs) for _ in range(times)]
            functions = world.target.functions
            if type(functions) in (tuple, list):
                functions = [world.index(fn) for fn in functions]
            else:
                functions = type(functions)
            return outcomes, functions

        same_behaviour(scenario, callees, list(effects.values()))


@given(
    callees=st.lists(scripts() | st.none() | scalars, min_size=0, max_size=6),
    kind=st.sampled_from(["juxt", "spread"]),
    entry=st.sampled_from(sorted(ENTRIES)),
    ignored=keywords,
    args=positional,
    kwargs=keywords,
)
def test_fanout_matches_model(callees, kind, entry, ignored, args, kwargs):
    def scenario(impl, world):
        world.target = getattr(impl, kind)(*world.fns, **ignored)
        return ENTRIES[entry](world.target)(*args, **kwargs)

    same_behaviour(scenario, callees)


@given(names=st.lists(texts, min_size=2, max_size=5), kind=st.sampled_from(["juxt", "spread"]))
def test_fanout_string_form_matches_model(names, kind):
    class Named:
        def __init__(self, name):
            self.name = name

        def __call__(self):
            return None

        __str__ = lambda self: f"str {self.name}"  # noqa: E731
        __repr__ = lambda self: f"repr {self.name}"  # noqa: E731

    same_behaviour(lambda impl, world: str(getattr(impl, kind)(*map(Named, names))))


# side_effect, selfapply, deepwrap -------------------------------------------------


def without_addresses(outcome):
    """Messages that show a callable's default str name its address, which
    differs between the two runs."""
    if outcome[0] == "raised":
        return (*outcome[:2], re.sub(r" at 0x[0-9a-f]+", "", outcome[2]))
    return outcome


def echo_of(result):
    """The label of the script whose echo `result` is, or None."""
    if isinstance(result, tuple) and len(result) == 3 and result[0] in ("f0", "f1", "f2"):
        return result[0]
    return None


def picks_a_function(world, result):
    """A scripted result turned into what a factory or a wrapper returns: for
    an echo of the first function the second one, for an echo of the second
    the first, otherwise the result itself."""
    return {"f0": world.fns[1], "f1": world.fns[0]}.get(echo_of(result), result)


class Factory:
    """selfapply's target: the first function's result, picked over. Its str
    is fixed, as the message for a result that is not callable shows it, and
    a re-entering script may return that message as data."""

    def __init__(self, world):
        self.world = world

    def __call__(self, *args, **kwargs):
        return picks_a_function(self.world, self.world.fns[0](*args, **kwargs))

    def __str__(self):
        return "factory"


@given(callee=scripts() | scalars, args=positional, kwargs=keywords)
def test_side_effect_matches_model(callee, args, kwargs):
    def scenario(impl, world):
        world.target = impl.side_effect(world.fns[0])
        result = world.target(*args, **kwargs)
        return result, bool(args) and result is args[0]

    same_behaviour(scenario, [callee])


@given(
    callees=st.lists(scripts(), min_size=2, max_size=2),
    entry=st.sampled_from(sorted(ENTRIES)),
    args=positional,
    kwargs=keywords,
)
def test_selfapply_matches_model(callees, entry, args, kwargs):
    def scenario(impl, world):
        world.target = impl.selfapply(Factory(world))
        return ENTRIES[entry](world.target)(*args, **kwargs)

    same_behaviour(scenario, callees)


# No re-entering scripts: what they return would hold the two runs' own
# deepwrap objects, which compare by identity.
@given(
    callees=st.lists(scripts(actions=("echo", "const", "raise")), min_size=3, max_size=3),
    entry=st.sampled_from(sorted(ENTRIES)),
    args=positional,
    kwargs=keywords,
    levels=st.integers(1, 4),
)
def test_deepwrap_matches_model(callees, entry, args, kwargs, levels):
    def scenario(impl, world):
        def wrapper(result):
            # The third script sees every result; where it echoes, the
            # result goes on, as a function for an echo of the others.
            seen = world.fns[2](result)
            return picks_a_function(world, result) if echo_of(seen) == "f2" else seen

        world.target = impl.deepwrap(wrapper, world.fns[0])
        call, outcomes = ENTRIES[entry](world.target), []
        for _ in range(levels):
            outcome = attempt(call, *args, **kwargs)
            if outcome[0] == "returned" and isinstance(outcome[1], impl.deepwrap):
                call, outcome = outcome[1], ("deepwrap",)
            outcomes.append(outcome)
        return outcomes

    same_behaviour(scenario, callees)


@given(wrapper=scripts() | scalars, target=scripts() | scalars)
def test_deepwrap_construction_matches_model(wrapper, target):
    def scenario(impl, world):
        outcome = attempt(impl.deepwrap, *world.fns)
        return ("built",) if outcome[0] == "returned" else without_addresses(outcome)

    same_behaviour(scenario, [wrapper, target])
