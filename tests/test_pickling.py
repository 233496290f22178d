"""Pickling and copying: every type, hidden ones included, round-trips
through pickle (protocols 2 to 5), copy.copy and copy.deepcopy into an
object of the same type that answers the same calls and shows the same
attributes and instance dictionary. Types that forward attribute access to
a wrapped callable answer the protocol's names themselves.

One row per type, like the traverse table: a new type without a row fails
the completeness check."""
import copy
import functools
import operator
import pickle
import types

import pytest

import quandrel.functional as qf
from conftest import dotted, module_types, outcome

PROTOCOLS = range(2, pickle.HIGHEST_PROTOCOL + 1)

# Held callables are module-level functions, builtins and operator's, so
# that pickle stores them by name.


def echo(*args, **kwargs):
    return args, kwargs


def positive_or_none(x):
    return x if x > 0 else None


def pick_abs(*args):
    return abs


def double(x):
    return 2 * x


is_negative = functools.partial(operator.gt, 0)


class Counter:
    """A callable that counts its calls; pickled with its count."""

    def __init__(self):
        self.calls = 0

    def __call__(self, x):
        self.calls += 1
        return x * 10


def call(*args, **kwargs):
    return args, kwargs


def with_attributes(instance):
    """Fills the instance dictionary without an attribute write, which a
    forwarding type would send to the wrapped callable."""
    object.__setattr__(instance, "tag", ["kept"])
    return instance


ROWS = {
    "quandrel.functional.compose": lambda m: (m.compose(abs, operator.neg), [call(3), call(-2)]),
    "quandrel.functional.composeN": lambda m: (
        m.composeN([operator.neg, abs, str]), [call(5), call(-1)]
    ),
    "quandrel.functional.firstof": lambda m: (
        m.firstof(positive_or_none, str), [call(3), call(-3)]
    ),
    "quandrel.functional.first": lambda m: (m.first(positive_or_none, abs), [call(3), call(-3)]),
    "quandrel.functional.either": lambda m: (m.either(positive_or_none, abs), [call(3), call(-3)]),
    "quandrel.functional.callall": lambda m: (m.callall([abs, str]), [call(-2)]),
    "quandrel.functional.juxt": lambda m: (
        with_attributes(m.juxt(abs, str, operator.neg)), [call(-2)]
    ),
    "quandrel.functional.spread": lambda m: (
        with_attributes(m.spread(operator.add, abs, operator.neg)), [call(-3)]
    ),
    "quandrel.functional.side_effect": lambda m: (m.side_effect(abs), [call(-1)]),
    "quandrel.functional.selfapply": lambda m: (m.selfapply(pick_abs), [call(-3)]),
    "quandrel.functional.deepwrap": lambda m: (m.deepwrap(str, abs), [call(-3)]),
    "quandrel.functional.dispatch": lambda m: (
        m.dispatch(is_negative, operator.neg, str), [call(-3), call(4)]
    ),
    "quandrel.functional.InstanceTest": lambda m: (
        m.isinstanceof(int, bool), [call(1), call(True), call("x")]
    ),
    "quandrel.functional.partial": lambda m: (
        with_attributes(m.partial(echo, 5)), [call(), call(1, k=2)]
    ),
    "quandrel.functional.lazy": lambda m: (with_attributes(m.lazy(echo, 1, 2)), [call(), call(9)]),
    "quandrel.functional.repeatedly": lambda m: (
        with_attributes(m.repeatedly(echo, 1, 2)), [call(), call(9)]
    ),
    "quandrel.functional.mapcall": lambda m: (
        m.mapcall(echo, abs, operator.neg), [call(-1, 2, k=3)]
    ),
    "quandrel.functional.mapargs": lambda m: (m.mapargs(echo, abs, 1), [call(-1, -2, k=-3)]),
    "quandrel.functional.positional_param_transform": lambda m: (
        m.positional_param_transform(echo, abs, 1), [call(1, -5)]
    ),
    "quandrel.functional.apply_list": lambda m: (
        m.apply_list(echo, 10), [call([1, 20]), call((3,), 4, k=5)]
    ),
    "quandrel.functional.pack_call": lambda m: (m.pack_call(1, echo), [call(1, 2, 3, k=4)]),
    "quandrel.functional.dropargs": lambda m: (
        with_attributes(m.dropargs(echo, 2)), [call(1, 2, 3, k=4)]
    ),
    "quandrel.functional.anyargs": lambda m: (m.anyargs(list), [call(1, 2)]),
    "quandrel.functional.param": lambda m: (m.param("x", 1), [call(1, 2), call(1, x=5)]),
    "quandrel.functional.positional_param": lambda m: (m.positional_param(1), [call(1, 2)]),
    "quandrel.functional.indexed": lambda m: (m.indexed(1), [call([1, 2]), call((3, 4))]),
    # The base has no instances; its subtypes' rows cover its reduction.
    "quandrel.functional.many_predicate": None,
    "quandrel.functional.and_predicate": lambda m: (
        m.and_predicate(callable, bool), [call(abs), call(0)]
    ),
    "quandrel.functional.or_predicate": lambda m: (
        m.or_predicate(callable, bool), [call(0), call(1)]
    ),
    "quandrel.functional.not_predicate": lambda m: (m.not_predicate(bool), [call(0), call(1)]),
    "quandrel.functional.spread_and": lambda m: (
        m.spread_and(bool, 1), [call(0, 1, 2), call(1, 0)]
    ),
    "quandrel.functional.spread_or": lambda m: (m.spread_or(bool, 1), [call(1, 0), call(0, 1)]),
    "quandrel.functional.TypePredicate": lambda m: (
        m.TypePredicate(int), [call(1), call(True)]
    ),
    "quandrel.functional.iterate": lambda m: (m.iterate(double, 1), None),
    "quandrel.functional.walker": lambda m: (m.walker(abs), [call([-1, (-2, {"a": -3})])]),
    "quandrel.functional.memoize_one_arg": lambda m: (m.memoize_one_arg(abs), [call(-3)]),
    "quandrel.functional.ternary_predicate": lambda m: (
        m.ternary_predicate(bool, str, abs), [call(0), call(-2)]
    ),
    "quandrel.functional.if_then_else": lambda m: (
        m.if_then_else(bool, str, None, 1), [call(1, 0), call(-1, 5)]
    ),
    "quandrel.functional.when": lambda m: (m.when(bool, str), [call(0), call(2)]),
    "quandrel.functional.when_not": lambda m: (m.when_not(bool, str), [call(0), call(2)]),
    "quandrel.functional.when_predicate": lambda m: (
        m.when_predicate(bool, str), [call(0), call(2)]
    ),
    "quandrel.functional.when_not_none": lambda m: (
        m.when_not_none(echo), [call(1), call(None)]
    ),
    "quandrel.functional.arity_dispatch": lambda m: (
        m.arity_dispatch(list, abs, echo), [call(), call(-1), call(1, 2)]
    ),
    "quandrel.functional.advice": lambda m: (m.advice(abs, None, str), [call(-1)]),
    "quandrel.functional.intercept": lambda m: (m.intercept(abs, None, str, None), [call(-1)]),
    "quandrel.functional.catch_exception": lambda m: (
        m.catch_exception(int, ValueError, echo), [call("3"), call("x")]
    ),
    "quandrel.functional.method_invoker": lambda m: (
        m.method_invoker("a-b", "split", KeyError), [call("-")]
    ),
    "quandrel.functional.always": lambda m: (m.always(list), [call(1)]),
    "quandrel.functional.constantly": lambda m: (m.constantly([1, 2]), [call(), call(1)]),
}

def through_pickle(protocol):
    def round_trip(instance):
        return pickle.loads(pickle.dumps(instance, protocol))

    return round_trip


COPIERS = {
    **{f"pickle{protocol}": through_pickle(protocol) for protocol in PROTOCOLS},
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


def test_every_type_has_a_row():
    assert {dotted(cls) for cls in module_types()} == set(ROWS)


def public_attributes(instance):
    """The values of the descriptors the type itself shows."""
    names = sorted(
        name
        for cls in type(instance).__mro__
        for name, value in vars(cls).items()
        if not name.startswith("_")
        and isinstance(value, (types.GetSetDescriptorType, types.MemberDescriptorType))
    )
    return {name: getattr(instance, name) for name in names}


def instance_tag(instance):
    # Read without attribute forwarding.
    try:
        return object.__getattribute__(instance, "tag")
    except AttributeError:
        return None


def assert_same(original, rebuilt, calls):
    assert type(rebuilt) is type(original)
    assert rebuilt is not original
    if calls is None:  # an iterator: the same values from here on
        assert [next(rebuilt) for _ in range(4)] == [next(original) for _ in range(4)]
    else:
        for args, kwargs in calls:
            assert outcome(rebuilt, *args, **kwargs) == outcome(original, *args, **kwargs)
    assert public_attributes(rebuilt) == public_attributes(original)
    assert instance_tag(rebuilt) == instance_tag(original)


@pytest.mark.parametrize("copier", sorted(COPIERS))
@pytest.mark.parametrize("name", sorted(name for name in ROWS if ROWS[name] is not None))
def test_round_trip_gives_an_equal_object_of_the_same_type(m, name, copier):
    original, calls = ROWS[name](m)
    assert dotted(type(original)) == name
    assert_same(original, COPIERS[copier](original), calls)


DELETED = object()
# Calls beside each row's own: none, and one that makes most functions raise
# (so that error hooks run).
MORE_CALLS = [((), {}), ((-1, "x"), {})]


@pytest.mark.parametrize("copier", sorted(COPIERS))
@pytest.mark.parametrize("name", sorted(name for name in ROWS if ROWS[name] is not None))
def test_a_member_written_or_deleted_copies_as_it_is(m, name, copier):
    # Whatever a member takes, None, a value that cannot be called, another
    # callable or a deletion, the clone holds as the original does: even
    # where the constructor would refuse it or read it otherwise.
    for member in public_attributes(ROWS[name](m)[0]):
        for value in (None, 1, abs, DELETED):
            original, calls = ROWS[name](m)
            try:
                if value is DELETED:
                    delattr(original, member)
                else:
                    setattr(original, member, value)
            except (AttributeError, TypeError, ValueError):
                continue  # refused: the state cannot arise
            assert_same(original, COPIERS[copier](original), calls and calls + MORE_CALLS)
            assert repr(COPIERS[copier](original)) == repr(original) or " at 0x" in repr(original)

def test_the_base_of_the_compound_predicates_has_no_instance_to_reduce(m):
    with pytest.raises(TypeError):
        m.many_predicate()


# Exact rebuilds of what a record derives from its arguments --------------


@pytest.mark.parametrize("copier", sorted(COPIERS))
@pytest.mark.parametrize(
    "build, calls",
    [
        # keyword-only flags, rebuilt as keywords
        (lambda m: m.partial(echo, 1, required=3), [call(2, 3), call(2), call()]),
        (lambda m: m.partial(echo, 1, required=0), [call(), call(2, 3)]),
        (lambda m: m.mapcall(echo, abs, rest_is_identity=True), [call(-1, -2, k=-3), call()]),
        # starting indexes and counts
        (lambda m: m.mapargs(echo, abs, 5), [call(*range(-7, 0))]),
        (lambda m: m.spread_or(bool, 3), [call(0, 0, 0, 0), call(0, 0, 0, 1)]),
        (lambda m: m.pack_call(0, echo), [call(1, k=2)]),
        (lambda m: m.dropargs(None, 0), [call(1)]),
        # the edges of each field rebuild as themselves
        (lambda m: m.dropargs(None, -1), [call(1)]),
        (lambda m: m.dropargs(None, 2**32 - 1), [call(1)]),
        (lambda m: m.indexed(-1), [call([1, 2])]),
        (lambda m: m.indexed(-(2**31)), [call([1, 2])]),
        (lambda m: m.indexed(2**31 - 1), [call([1, 2])]),
        (lambda m: m.if_then_else(bool, str, abs, -(2**31)), [call(1, 2)]),
        (lambda m: m.if_then_else(bool, str, abs, 2**31 - 1), [call(1, 2)]),
        # every variant of the hidden types
        (lambda m: m.isinstanceof(int), [call(True), call("x")]),
        (lambda m: m.instance_test(int), [call(True), call("x")]),
        (lambda m: m.notinstance_test(int), [call(True), call("x")]),
        (lambda m: m.dispatch(), [call(1)]),
        (lambda m: m.dispatch(is_negative, str), [call(-1), call(1)]),
        (lambda m: m.dispatch(is_negative, str, None), [call(-1), call(1)]),
        (lambda m: m.firstof(), [call(1)]),
        # one argument is the container itself, whatever it is
        (lambda m: m.composeN((abs, str)), [call(-1)]),
        (lambda m: m.composeN(abs), [call(-1)]),
        (lambda m: m.composeN(abs, str), [call(-1)]),
        (lambda m: m.callall((abs, str)), [call(-1)]),
        (lambda m: m.callall(), [call(-1)]),
        (lambda m: m.callall("not a container of functions"), [call(-1)]),
        (lambda m: m.spread(echo, abs, str, abs, str, abs), [call(-1)]),
        (lambda m: m.advice(abs), [call(-1)]),
        (lambda m: m.catch_exception(int, (ValueError, TypeError), echo), [call(None)]),
    ],
)
def test_derived_fields_are_rebuilt_exactly(m, build, calls, copier):
    original = build(m)
    rebuilt = COPIERS[copier](original)
    assert type(rebuilt) is type(original)
    assert repr(rebuilt) == repr(original) or "object at" in repr(original)
    for args, kwargs in calls:
        assert outcome(rebuilt, *args, **kwargs) == outcome(original, *args, **kwargs)
    assert public_attributes(rebuilt) == public_attributes(original)


@pytest.mark.parametrize(
    "build, function",
    [
        (lambda m: m.isinstanceof(int), "isinstanceof"),
        (lambda m: m.isinstanceof(int, bool), "isinstanceof"),
        (lambda m: m.instance_test(int), "instance_test"),
        (lambda m: m.notinstance_test(int), "notinstance_test"),
        (lambda m: m.firstof(abs), "firstof"),
        (lambda m: m.dispatch(abs, str), "dispatch"),
    ],
)
def test_hidden_types_reduce_to_the_function_that_makes_them(m, build, function):
    rebuild, args = build(m).__reduce__()
    assert rebuild is getattr(m, function)


def test_shallow_copy_shares_containers_and_deep_copy_copies_them(m):
    functions = [abs, str]
    for build, read in [(m.composeN, "functions"), (m.callall, "functions")]:
        original = build(functions)
        assert getattr(copy.copy(original), read) is functions
        deep = getattr(copy.deepcopy(original), read)
        assert deep == functions and deep is not functions
        assert type(getattr(pickle.loads(pickle.dumps(original)), read)) is list


def test_copies_are_independent_of_the_original(m):
    original = m.callall([abs])
    rebuilt = copy.deepcopy(original)
    original.functions.append(str)
    assert rebuilt(-1) == 1 and original(-1) == "-1"


# What is and is not carried ----------------------------------------------


def test_memoize_pickles_its_function_not_its_cache(m):
    counter = Counter()
    memo = m.memoize_one_arg(counter)
    assert memo(7) == 70 and memo(7) == 70
    assert counter.calls == 1
    rebuilt = pickle.loads(pickle.dumps(memo))
    assert rebuilt.target.calls == 1  # the function is carried, with its own state
    assert rebuilt(7) == 70
    assert rebuilt.target.calls == 2  # a miss: the cache stayed behind
    shallow = copy.copy(memo)
    assert shallow.target is counter
    assert shallow(7) == 70 and counter.calls == 2
    assert memo(7) == 70 and counter.calls == 2  # the original keeps its cache


def test_iterate_resumes_where_it_was(m):
    it = m.iterate(double, 1)
    assert [next(it) for _ in range(3)] == [1, 2, 4]
    for copier in COPIERS.values():
        rebuilt = copier(it)
        assert rebuilt.current == 8
        assert [next(rebuilt) for _ in range(3)] == [8, 16, 32]
    assert next(it) == 8  # the original did not move


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize(
    "build",
    [
        lambda m, f: m.compose(f, abs),
        lambda m, f: m.partial(f, 1),
        lambda m, f: m.juxt(abs, f),
        lambda m, f: m.memoize_one_arg(f),
        lambda m, f: m.composeN([abs, f]),
        lambda m, f: m.constantly(f),
        lambda m, f: m.dispatch(f, abs),
        lambda m, f: m.iterate(f, 0),
    ],
)
def test_an_unpicklable_held_value_gives_pickles_own_error(m, build, protocol):
    instance = build(m, lambda x: x)
    with pytest.raises((pickle.PicklingError, AttributeError)) as raised:
        pickle.dumps(instance, protocol)
    assert "lambda" in str(raised.value)


def test_an_instance_never_initialised_refuses_to_reduce(m):
    for cls in module_types():
        try:
            bare = cls.__new__(cls)
        except TypeError:
            continue  # made whole by its constructor, or not at all
        try:
            reduced = bare.__reduce__()
        except RuntimeError as exc:
            assert str(exc) == f"uninitialized {dotted(cls)} object"
            with pytest.raises(RuntimeError):
                pickle.dumps(bare)
            with pytest.raises(RuntimeError):
                copy.copy(bare)
        else:
            # Nothing held, nothing missing: a plain-number record.
            assert reduced[0] is cls, dotted(cls)


# Forwarding types answer the protocol's names themselves -------------------


class Trap:
    """A picklable callable that defines every protocol name, and one plain
    attribute; a wrapper must forward only the plain one."""

    marker = "forwarded"
    used = []

    def __call__(self, *args, **kwargs):
        return args, kwargs

    def __reduce_ex__(self, protocol):
        Trap.used.append("__reduce_ex__")
        return (Trap, ())

    def __reduce__(self):
        Trap.used.append("__reduce__")
        return (Trap, ())

    def __getstate__(self):
        return None

    def __setstate__(self, state):
        Trap.used.append("__setstate__")

    def __getnewargs__(self):
        return ()

    def __getnewargs_ex__(self):
        return (), {}

    def __copy__(self):
        Trap.used.append("__copy__")
        return self

    def __deepcopy__(self, memo):
        Trap.used.append("__deepcopy__")
        return self


PROTOCOL_NAMES = [
    "__reduce__", "__reduce_ex__", "__getstate__", "__setstate__",
    "__getnewargs__", "__getnewargs_ex__", "__copy__", "__deepcopy__",
]

FORWARDING = {
    "partial": lambda m, t: m.partial(t, 1),
    "lazy": lambda m, t: m.lazy(t, 1),
    "apply_list": lambda m, t: m.apply_list(t, 1),
    "pack_call": lambda m, t: m.pack_call(1, t),
    "mapcall": lambda m, t: m.mapcall(t, abs, abs),
    "mapcall_identity": lambda m, t: m.mapcall(t, abs, rest_is_identity=True),
    "mapargs": lambda m, t: m.mapargs(t, abs, 1),
    "positional_param_transform": lambda m, t: m.positional_param_transform(t, abs, 0),
    "when_not_none": lambda m, t: m.when_not_none(t),
    "deepwrap": lambda m, t: m.deepwrap(str, t),
    "arity_dispatch": lambda m, t: m.arity_dispatch(abs, t),
}


@pytest.mark.parametrize("name", sorted(FORWARDING))
def test_forwarding_types_do_not_forward_the_protocol_names(m, name):
    trap = Trap()
    wrapper = FORWARDING[name](m, trap)
    assert wrapper.marker == "forwarded"  # everything else still forwards
    for attribute in PROTOCOL_NAMES:
        try:
            found = getattr(wrapper, attribute)
        except AttributeError:
            continue
        assert getattr(found, "__self__", None) is wrapper, attribute
    Trap.used.clear()
    for copier in COPIERS.values():
        rebuilt = copier(wrapper)
        assert type(rebuilt) is type(wrapper)
        assert outcome(rebuilt, -1) == outcome(wrapper, -1)
        assert outcome(rebuilt, [-1]) == outcome(wrapper, [-1])
    # The wrapped callable was pickled and copied as itself, never in the
    # wrapper's place.
    assert "__setstate__" not in Trap.used and "__copy__" not in Trap.used


@pytest.mark.parametrize("name", sorted(FORWARDING))
def test_writing_a_protocol_name_does_not_reach_the_wrapped_callable(m, name):
    trap = Trap()
    wrapper = FORWARDING[name](m, trap)
    try:
        wrapper.__deepcopy__ = None
    except (AttributeError, TypeError):
        pass
    assert "__deepcopy__" not in vars(trap)


# Subclasses keep their type, their dictionary and their slots -------------
# (module-level classes, so that pickle finds them by name)


class SubJuxt(qf.juxt):
    pass


class SubSpread(qf.spread):
    pass


class SubPartial(qf.partial):
    pass


class SubLazy(qf.lazy):
    pass


class SubRepeatedly(qf.repeatedly):
    pass


class SubDropargs(qf.dropargs):
    pass


class SubIterate(qf.iterate):
    pass


class SubSpreadAnd(qf.spread_and):
    pass


class SlottedSpreadAnd(qf.spread_and):
    __slots__ = ("label",)


SUBCLASSES = {
    SubJuxt: ((abs, str), call(-1)),
    SubSpread: ((operator.add, abs, abs), call(-1)),
    SubPartial: ((echo, 1), call(2)),
    SubLazy: ((echo, 1), call()),
    SubRepeatedly: ((echo, 1), call()),
    SubDropargs: ((echo, 1), call(1, 2)),
    SubIterate: ((double, 3), None),
    SubSpreadAnd: ((bool, 1), call(0, 1)),
}


@pytest.mark.parametrize("copier", sorted(COPIERS))
@pytest.mark.parametrize("cls", SUBCLASSES, ids=lambda cls: cls.__name__)
def test_subclasses_keep_their_type_and_dictionary(cls, copier):
    args, sample = SUBCLASSES[cls]
    original = cls(*args)
    object.__setattr__(original, "note", {"n": 1})
    rebuilt = COPIERS[copier](original)
    assert type(rebuilt) is cls
    assert object.__getattribute__(rebuilt, "note") == {"n": 1}
    if sample is None:
        assert [next(rebuilt) for _ in range(3)] == [next(original) for _ in range(3)]
    else:
        args, kwargs = sample
        assert outcome(rebuilt, *args, **kwargs) == outcome(original, *args, **kwargs)


@pytest.mark.parametrize("copier", sorted(COPIERS))
def test_subclass_slots_are_restored(copier):
    original = SlottedSpreadAnd(bool, 1)
    original.label = "kept"
    rebuilt = COPIERS[copier](original)
    assert type(rebuilt) is SlottedSpreadAnd and rebuilt.label == "kept"
    assert rebuilt(0, 1) is True and rebuilt(0, 0) is False


def test_a_subclass_getstate_and_setstate_are_honoured(m):
    seen = []

    class Custom(m.juxt):
        def __getstate__(self):
            return {"from": "getstate"}

        def __setstate__(self, state):
            seen.append(state)

    rebuilt = copy.copy(Custom(abs))
    assert type(rebuilt) is Custom and seen == [{"from": "getstate"}]


def test_setstate_refuses_a_malformed_state(m):
    instance = m.juxt(abs)
    with pytest.raises(TypeError):
        instance.__setstate__(42)
    with pytest.raises(TypeError):
        instance.__setstate__((None, 42))
    with pytest.raises(AttributeError):
        m.compose(abs, abs).__setstate__({"x": 1})  # no instance dictionary
    instance.__setstate__(None)
    instance.__setstate__(({"x": 1}, None))
    assert object.__getattribute__(instance, "x") == 1
