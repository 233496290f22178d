"""What every combinator owes the collector, the stack and the reference
counts, one row per shape: a cycle through any slot it owns is collected, a
chain nested far deeper than the C stack could unwind recursively is still
freed, a chain nested just past the recursion limit raises RecursionError
from its own guard, and calls repeated on every path, failing ones included,
leave every reference count where it was. Rows are grouped by the source
family of the type they build."""
import re
from typing import Any, Callable, NamedTuple

import pytest

from conftest import (
    bad_truth, call_expecting, fresh, inc, nothing, pack, raiser, record, recursion_guard,
)
from rows import Name


def with_attribute(c, value):
    c.held = value
    return c


def with_instance_attribute(c, value):
    # past a type that forwards attribute writes to what it wraps
    object.__setattr__(c, "held", value)
    return c


def primed(memo, key):
    memo(key)
    return memo


# row -> build(m, node): an instance holding node in one of its slots
CYCLES = {
    # composition
    "compose_f": lambda m, node: m.compose(node, m.identity),
    "compose_g": lambda m, node: m.compose(m.identity, node),
    "composeN_tuple": lambda m, node: m.composeN(node, node),
    "composeN_list": lambda m, node: m.composeN([node]),
    "firstof": lambda m, node: m.firstof(node),
    "firstof_last": lambda m, node: m.firstof(m.identity, node),
    # fallback
    "first": lambda m, node: m.first(node),
    "either_a": lambda m, node: m.either(node, m.identity),
    "either_b": lambda m, node: m.either(m.identity, node),
    # fanout
    "callall": lambda m, node: m.callall([node]),
    "juxt": lambda m, node: m.juxt(m.identity, node),
    "spread_target": lambda m, node: m.spread(node, m.identity),
    "spread_transform": lambda m, node: m.spread(m.identity, *[m.identity] * 4, node),
    # composition, feeding values onward
    "side_effect": lambda m, node: m.side_effect(node),
    "selfapply": lambda m, node: m.selfapply(node),
    "deepwrap_wrapper": lambda m, node: m.deepwrap(node, m.identity),
    "deepwrap_target": lambda m, node: m.deepwrap(m.identity, node),
    # adaptation
    "partial": lambda m, node: m.partial(node),
    "partial_argument": lambda m, node: m.partial(record, 1, node),
    "partial_attribute": lambda m, node: with_instance_attribute(m.partial(record), node),
    "lazy": lambda m, node: m.lazy(node),
    "lazy_argument": lambda m, node: m.lazy(record, node),
    "lazy_attribute": lambda m, node: with_instance_attribute(m.lazy(record), node),
    "repeatedly": lambda m, node: m.repeatedly(node),
    "repeatedly_argument": lambda m, node: m.repeatedly(record, node),
    "repeatedly_attribute": lambda m, node: with_instance_attribute(m.repeatedly(record), node),
    "repeatedly_subclass": lambda m, node: type("Sub", (m.repeatedly,), {"node": node})(record),
    "apply_list": lambda m, node: m.apply_list(node),
    "apply_list_initial": lambda m, node: m.apply_list(record, 1, node),
    "pack_call": lambda m, node: m.pack_call(0, node),
    # arguments
    "dropargs": lambda m, node: m.dropargs(node),
    "dropargs_attribute": lambda m, node: with_attribute(m.dropargs(record), node),
    "dropargs_subclass": lambda m, node: type("Sub", (m.dropargs,), {"node": node})(record),
    "anyargs": lambda m, node: m.anyargs(node),
    "mapcall": lambda m, node: m.mapcall(node, node),
    "mapcall_prefix": lambda m, node: m.mapcall(node, node, rest_is_identity=True),
    "mapargs": lambda m, node: m.mapargs(node, node),
    "mapargs_from_1": lambda m, node: m.mapargs(node, node, 1),
    "mapargs_from_3": lambda m, node: m.mapargs(node, node, 3),
    "positional_param_transform": lambda m, node: m.positional_param_transform(node, node, 0),
    # branching: dispatch
    "dispatch_fallback": lambda m, node: m.dispatch(node),
    "dispatch_test": lambda m, node: m.dispatch(node, m.identity),
    "dispatch_then": lambda m, node: m.dispatch(m.identity, node),
    "dispatch_after_pair": lambda m, node: m.dispatch(m.identity, m.identity, node),
    # predicates
    "isinstanceof": lambda m, node: m.isinstanceof(node),
    "isinstanceof_andnot": lambda m, node: m.isinstanceof(object, node),
    "instance_test": lambda m, node: m.instance_test(node),
    "notinstance_test": lambda m, node: m.notinstance_test(node),
    "and_predicate": lambda m, node: m.and_predicate(node),
    "and_predicate_later": lambda m, node: m.and_predicate(record, node),
    "or_predicate": lambda m, node: m.or_predicate(node),
    "not_predicate": lambda m, node: m.not_predicate(node),
    "spread_and": lambda m, node: m.spread_and(node),
    "spread_or": lambda m, node: m.spread_or(node, starting=3),
    "spread_and_subclass": lambda m, node: type("Sub", (m.spread_and,), {"node": node})(record),
    "spread_or_attribute":
        lambda m, node: with_attribute(type("Sub", (m.spread_or,), {})(record), node),
    "type_predicate": lambda m, node: m.TypePredicate(node),
    # branching
    "ternary_condition": lambda m, node: m.ternary_predicate(node, m.identity, m.identity),
    "ternary_on_false": lambda m, node: m.ternary_predicate(m.identity, m.identity, node),
    "if_then_else_test": lambda m, node: m.if_then_else(node, None, None),
    "if_then_else_otherwise": lambda m, node: m.if_then_else(m.identity, None, node),
    "when_action": lambda m, node: m.when(m.identity, node),
    "when_not_predicate": lambda m, node: m.when_not(node, m.identity),
    "when_predicate": lambda m, node: m.when_predicate(m.identity, node),
    "when_not_none": lambda m, node: m.when_not_none(node),
    "arity_dispatch_last": lambda m, node: m.arity_dispatch(m.identity, node),
    # hooks
    "advice": lambda m, node: m.advice(record, node),
    "intercept": lambda m, node: m.intercept(node),
    "catch_exception": lambda m, node: m.catch_exception(record, node, record),
    "invoker_obj": lambda m, node: m.method_invoker(node, "mro"),
    "invoker_error": lambda m, node: m.method_invoker(1, "x", node),
    # the name is a str subclass whose instance dict refers to the node
    "invoker_name": lambda m, node: m.method_invoker(1, with_attribute(Name("mro"), node)),
    "always": lambda m, node: m.always(node),
    "constantly": lambda m, node: m.constantly(node),
    # traversal
    "memo_target": lambda m, node: m.memoize_one_arg(node),
    # result -> node -> memo, the key held without any cycle
    "memo_result":
        lambda m, node: primed(m.memoize_one_arg(lambda key, found=[node]: found.pop()), []),
    # a key held strongly refers to the node
    "memo_strong_key": lambda m, node: primed(m.memoize_one_arg(len), [node]),
    "walker": lambda m, node: m.walker(node),
    "iterate_function": lambda m, node: m.iterate(node, 1),
    "iterate_current": lambda m, node: m.iterate(m.identity, node),
    "iterate_subclass": lambda m, node: type("Sub", (m.iterate,), {"node": node})(m.identity, 1),
}


@pytest.mark.parametrize("row", list(CYCLES))
def test_cycle_through_combinator_is_collected(m, frees_cycle, row):
    frees_cycle(lambda node: CYCLES[row](m, node))


# row -> (wrap(m, c): one more level around c, what the innermost level holds)
DEEP = {
    # composition
    "compose_f": (lambda m, c: m.compose(c, m.identity), "identity"),
    "compose_g": (lambda m, c: m.compose(m.identity, c), "identity"),
    "composeN": (lambda m, c: m.composeN(c, m.identity), "identity"),
    "firstof": (lambda m, c: m.firstof(c), "identity"),
    # fallback
    "first": (lambda m, c: m.first(c), "identity"),
    "either": (lambda m, c: m.either(c, c), "identity"),
    # fanout
    "callall_list": (lambda m, c: m.callall([c]), "identity"),
    "callall_tuple": (lambda m, c: m.callall((c,)), "identity"),
    "juxt": (lambda m, c: m.juxt(c), "identity"),
    "spread": (lambda m, c: m.spread(c, c), "identity"),
    "spreadN": (lambda m, c: m.spread(c, *[m.identity] * 5), "identity"),
    # composition, feeding values onward
    "side_effect": (lambda m, c: m.side_effect(c), "identity"),
    "selfapply": (lambda m, c: m.selfapply(c), "identity"),
    "deepwrap_wrapper": (lambda m, c: m.deepwrap(c, m.identity), "identity"),
    "deepwrap_target": (lambda m, c: m.deepwrap(m.identity, c), "identity"),
    # adaptation
    "partial": (lambda m, c: m.partial(c), "record"),
    "partial_argument": (lambda m, c: m.partial(record, c), "record"),
    "lazy": (lambda m, c: m.lazy(record, c), "record"),
    "repeatedly": (lambda m, c: m.repeatedly(record, c), "record"),
    "apply_list": (lambda m, c: m.apply_list(record, c), "record"),
    "pack_call": (lambda m, c: m.pack_call(0, c), "record"),
    # arguments
    "dropargs": (lambda m, c: m.dropargs(c, 0), "record"),
    "anyargs": (lambda m, c: m.anyargs(c), "record"),
    "mapcall": (lambda m, c: m.mapcall(c, m.identity), "record"),
    "mapcall_prefix": (lambda m, c: m.mapcall(c, m.identity, rest_is_identity=True), "record"),
    "mapargs": (lambda m, c: m.mapargs(c, m.identity), "record"),
    "mapargs_from_1": (lambda m, c: m.mapargs(c, m.identity, 1), "record"),
    "mapargs_from_3": (lambda m, c: m.mapargs(c, m.identity, 3), "record"),
    "positional_param_transform":
        (lambda m, c: m.positional_param_transform(c, m.identity, 0), "record"),
    # branching
    "ternary_predicate": (lambda m, c: m.ternary_predicate(c, c, c), "identity"),
    "if_then_else": (lambda m, c: m.if_then_else(c, c, None), "identity"),
    "when": (lambda m, c: m.when(c, c), "identity"),
    "when_predicate": (lambda m, c: m.when_predicate(c, c), "identity"),
    "when_not_none": (lambda m, c: m.when_not_none(c), "identity"),
    "arity_dispatch": (lambda m, c: m.arity_dispatch(c, c), "identity"),
    "dispatch": (lambda m, c: m.dispatch(c), "identity"),
    # hooks
    "advice": (lambda m, c: m.advice(c), "identity"),
    "intercept": (lambda m, c: m.intercept(c), "identity"),
    "catch_exception": (lambda m, c: m.catch_exception(c, ValueError, c), "identity"),
    "method_invoker": (lambda m, c: m.method_invoker(c, "__call__"), "identity"),
    "always": (lambda m, c: m.always(c), "identity"),
}


@pytest.mark.parametrize("row", list(DEEP))
@pytest.mark.unstressed  # stack depth, not the collector, is what it measures
def test_deep_nesting_deallocates(m, on_small_stack, row):
    wrap, bottom = DEEP[row]
    on_small_stack.frees_nested(m.identity if bottom == "identity" else record,
                                lambda c: wrap(m, c))


class Nested(NamedTuple):
    wrap: Callable[[Any, Any], Any]  # (module, c) -> one more level around c
    args: tuple = (1,)
    bottom: Callable[[Any], Any] = lambda m: m.identity
    guard: str | None = None  # the type named by the RecursionError, when it must be its own
    # (module, limit) -> None: checks that a chain below the limit still answers
    below: Callable[[Any, int], None] | None = None


ANYTHING = object()


def answers(divisor, expected, arg=1):
    """A chain limit // divisor levels deep of the row's own wrap answers
    `expected` (or anything, for ANYTHING)."""
    def check(m, limit, row):
        c = NESTED[row].bottom(m)
        for _ in range(limit // divisor):
            c = NESTED[row].wrap(m, c)
        got = c(*((m.identity,) if arg == "identity" else (arg,) if arg is not None else ()))
        assert expected is ANYTHING or got == (m.identity if expected == "identity" else expected)
    return check


def compose_chain_of_inc(m, limit, row):
    c = m.identity
    for _ in range(limit // 2):
        c = m.compose(c, inc)
    assert c(0) == limit // 2


def args_of(*args):
    return lambda *a: a


# Every level calls the next natively, with no Python frame in between unless
# the row says so; selfapply's levels end in identity(identity), identity again.
NESTED = {
    # composition
    "compose": Nested(lambda m, c: m.compose(m.identity, c), guard="compose",
                      below=compose_chain_of_inc),
    "side_effect": Nested(lambda m, c: m.side_effect(c), guard="side_effect",
                          below=answers(3, 1)),
    "selfapply": Nested(lambda m, c: m.selfapply(c), ("identity",), guard="selfapply",
                        below=answers(3, "identity", "identity")),
    "deepwrap_target": Nested(lambda m, c: m.deepwrap(m.identity, c), guard="deepwrap",
                              below=answers(3, 1)),
    # the identity each level calls first may trip its own guard first
    "deepwrap_wrapper": Nested(lambda m, c: m.deepwrap(c, m.identity), below=answers(3, 1)),
    # fallback
    "first": Nested(lambda m, c: m.first(c), guard="first", below=answers(3, 1)),
    "either_a": Nested(lambda m, c: m.either(c, m.identity), guard="either", below=answers(3, 1)),
    # a Python frame a level
    "either_b": Nested(lambda m, c: m.either(lambda x: None, c), below=answers(3, 1)),
    # fanout
    "callall_tuple": Nested(lambda m, c: m.callall((c,)), guard="callall", below=answers(3, 1)),
    "callall_list": Nested(lambda m, c: m.callall([m.identity, c]), below=answers(3, 1)),
    "juxt": Nested(lambda m, c: m.juxt(c), guard="juxt", below=answers(3, ANYTHING)),
    "spread_target": Nested(lambda m, c: m.spread(c, m.identity), below=answers(3, 1)),
    "spread_transform": Nested(lambda m, c: m.spread(m.identity, c), guard="spread",
                               below=answers(3, 1)),
    "spreadN": Nested(lambda m, c: m.spread(m.first_arg, c, *[m.identity] * 4), guard="spread",
                      below=answers(3, 1)),
    # arguments
    "dropargs": Nested(lambda m, c: m.dropargs(c, 0), bottom=lambda m: args_of(),
                       guard="dropargs", below=answers(2, (1,))),
    "anyargs": Nested(lambda m, c: m.anyargs(c), (), bottom=lambda m: args_of(),
                      guard="anyargs", below=answers(2, (), None)),
    # Unguarded, these depths would simply succeed: identity's own guard sees
    # one level only. (Either guard may be the one that trips.)
    "mapcall": Nested(lambda m, c: m.mapcall(c, m.identity), (1, 2, 3, 4),
                      bottom=lambda m: record),
    "mapcall_prefix": Nested(lambda m, c: m.mapcall(c, m.identity, rest_is_identity=True),
                             (1, 2, 3, 4), bottom=lambda m: record),
    "mapargs": Nested(lambda m, c: m.mapargs(c, m.identity), (1, 2, 3, 4),
                      bottom=lambda m: record),
    "mapargs_from_1": Nested(lambda m, c: m.mapargs(c, m.identity, 1), (1, 2, 3, 4),
                             bottom=lambda m: record),
    "mapargs_from_3": Nested(lambda m, c: m.mapargs(c, m.identity, 3), (1, 2, 3, 4),
                             bottom=lambda m: record),
    "positional_param_transform": Nested(
        lambda m, c: m.positional_param_transform(c, m.identity, 0), (1, 2, 3, 4),
        bottom=lambda m: record),
    # hooks
    "advice": Nested(lambda m, c: m.advice(c)),
    "intercept": Nested(lambda m, c: m.intercept(c)),
    "catch_exception": Nested(lambda m, c: m.catch_exception(c, ValueError, c)),
    "method_invoker": Nested(lambda m, c: m.method_invoker(c, "__call__")),
    "always": Nested(lambda m, c: m.always(c), (), bottom=lambda m: (lambda: 1)),
}


@pytest.mark.parametrize("row", list(NESTED))
def test_nested_past_the_recursion_limit(m, row):
    wrap, args, bottom, name, below = NESTED[row]
    args = tuple(m.identity if a == "identity" else a for a in args)
    guard = recursion_guard()
    c = bottom(m)
    for _ in range(guard.past):
        c = wrap(m, c)

    def call_past():
        for _ in range(3):  # the guard is left on the failing path too
            with pytest.raises(RecursionError) as info:
                c(*args)
            assert name is None or re.match(guard.error(f"calling {name}"), str(info.value))

    guard.run(call_past)
    if below is not None:
        guard.run(lambda: below(m, guard.below, row))


def deepest_that_answers(call_at):
    """The largest n for which call_at(n)() raises no RecursionError."""
    def trips(n):
        try:
            call_at(n)()
        except RecursionError:
            return True
        return False

    low, high = 0, 1000
    while not trips(high):
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        low, high = (low, middle) if trips(middle) else (middle, high)
    return low


def nested_lists(n):
    x = []
    for _ in range(n):
        x = [x]
    return lambda: repr(x)


def chain_of(wrap, leaf):
    def call_at(n):
        c = leaf
        for _ in range(n):
            c = wrap(c)
        return lambda: c(1)
    return call_at


@pytest.mark.skipif(not recursion_guard().counts_levels,
                    reason="the guard measures the C stack, not levels: no exact depth to compare")
@pytest.mark.parametrize("wrap", [
    lambda m, c: m.compose(m.identity, c),
    lambda m, c: m.partial(c),
    lambda m, c: m.not_predicate(c),
    lambda m, c: m.advice(c),
], ids=["compose", "partial", "not_predicate", "advice"])
def test_the_deepest_chain_that_answers_is_the_interpreters_own(m, wrap):
    # A chain of n levels enters the guard n times. The interpreter's own
    # recursion, repr of lists n deep, enters it n + 1 times (the innermost
    # list too) and once more for the call of the builtin repr. Both are
    # measured from this frame: to 3.11 Python frames count too.
    native = deepest_that_answers(nested_lists)
    assert deepest_that_answers(chain_of(lambda c: wrap(m, c), m.identity)) == native + 2


# Repeated calls -------------------------------------------------------------


class Repeated(NamedTuple):
    build: Callable[[Any, Any], Any]  # (module, arg) -> the instance called
    # arg -> [(expected error or None, args, kwargs)]: each shape repeated `times` times in turn
    calls: Callable[[Any], list]
    times: int = 10_000
    settle: bool = False  # one call before counting, so first-call caches are filled
    after: Callable[[], Any] | None = None  # run after each call


def call(error, *args, **kwargs):
    return error, args, kwargs


def keyword_call(build, error, times=10_000, settle=False):
    """Called as (arg, k=arg)."""
    return Repeated(lambda m, a: build(m), lambda a: [call(error, a, k=a)], times, settle)


def branch_call(build, error, error_on_none):
    """Called as (arg, arg, k=arg), then as (None,): the branch a None argument takes."""
    return Repeated(lambda m, a: build(m),
                    lambda a: [call(error, a, a, k=a), call(error_on_none, None)], 5_000)


def instance_test_call(build):
    """Called with its one argument, then refused with two."""
    return Repeated(lambda m, a: build(m), lambda a: [call(None, a), call(TypeError, a, a)])


def dispatch_call(build, error):
    """Called as (arg,), then as (arg, k=arg): keyword names travel through every callee."""
    return Repeated(lambda m, a: build(m), lambda a: [call(error, a), call(error, a, k=a)])


def predicate_call(build, error):
    """Called as (arg, arg, k=arg), then as (arg,)."""
    return Repeated(lambda m, a: build(m), lambda a: [call(error, a, a, k=a), call(error, a)])


def hook_call(build, error, after=None):
    """Called as (arg, k=arg), a hundred times."""
    return Repeated(lambda m, a: build(m), lambda a: [call(error, a, k=a)], 100, after=after)


def unpack(packed):
    return packed[0][0]


class Functions:
    """A container that is neither a tuple nor a list."""

    def __init__(self, *functions):
        self.functions = functions

    def __iter__(self):
        return iter(self.functions)


class FailingIteration:
    def __iter__(self):
        yield 1
        raise KeyError("iteration")


MANY_ARGS = 20  # past the stack buffer of an argument array


def bound_spread(m):
    host = type("Host", (), {"attr": m.spread_and(record)})()
    return host.attr


class Missing:
    """Has no method named "nope"."""


LOOKUP_ERROR = KeyError("x")


class OnType:
    """Its method is `record`, found on the type: the lookup's reference to
    the function it finds there is counted with record's."""

    method = record


def on_instance():
    holder = Missing()
    holder.method = record  # found in the instance's dictionary
    return holder


REPEATED = {
    # composition
    "compose": keyword_call(lambda m: m.compose(unpack, pack), None),
    "compose_g_raises": keyword_call(lambda m: m.compose(unpack, raiser), ValueError),
    "compose_f_raises": keyword_call(lambda m: m.compose(raiser, pack), ValueError),
    "composeN_tuple": keyword_call(lambda m: m.composeN(pack, unpack), None),
    "composeN_tuple_raises": keyword_call(lambda m: m.composeN(pack, raiser, unpack), ValueError),
    "composeN_list": keyword_call(lambda m: m.composeN([pack, unpack]), None),
    "composeN_list_raises": keyword_call(lambda m: m.composeN([pack, raiser]), ValueError),
    "composeN_iterable": keyword_call(lambda m: m.composeN(Functions(pack, unpack)), None),
    "composeN_iterable_raises":
        keyword_call(lambda m: m.composeN(Functions(pack, raiser)), ValueError),
    "composeN_empty": keyword_call(lambda m: m.composeN(Functions()), TypeError),
    "firstof": keyword_call(lambda m: m.firstof(nothing, pack), None),
    "firstof_raises": keyword_call(lambda m: m.firstof(nothing, raiser, pack), ValueError),
    "firstof_empty": keyword_call(lambda m: m.firstof(), None),
    "side_effect": keyword_call(lambda m: m.side_effect(pack), None, 2_000, True),
    "side_effect_raises": keyword_call(lambda m: m.side_effect(raiser), ValueError, 2_000, True),
    "selfapply": keyword_call(lambda m: m.selfapply(lambda *a, **k: pack), None, 2_000, True),
    "selfapply_not_callable": keyword_call(lambda m: m.selfapply(pack), TypeError, 2_000, True),
    "deepwrap": keyword_call(lambda m: m.deepwrap(m.identity, pack), None, 2_000, True),
    "deepwrap_callable":
        keyword_call(lambda m: m.deepwrap(m.identity, lambda *a, **k: pack), None, 2_000, True),
    "deepwrap_raises": keyword_call(lambda m: m.deepwrap(raiser, pack), ValueError, 2_000, True),
    # fallback
    "first": keyword_call(lambda m: m.first(nothing, pack), None, 2_000, True),
    "first_raises": keyword_call(lambda m: m.first(nothing, raiser, pack), ValueError, 2_000, True),
    "either": keyword_call(lambda m: m.either(nothing, pack), None, 2_000, True),
    "either_raises": keyword_call(lambda m: m.either(raiser, pack), ValueError, 2_000, True),
    # fanout
    "callall_list": keyword_call(lambda m: m.callall([pack, pack]), None, 2_000, True),
    "callall_tuple_raises":
        keyword_call(lambda m: m.callall((pack, raiser)), ValueError, 2_000, True),
    "juxt": keyword_call(lambda m: m.juxt(pack, pack), None, 2_000, True),
    "juxt_raises": keyword_call(lambda m: m.juxt(pack, raiser), ValueError, 2_000, True),
    "spread1": keyword_call(lambda m: m.spread(pack, pack), None, 2_000, True),
    "spread3_raises":
        keyword_call(lambda m: m.spread(pack, pack, pack, raiser), ValueError, 2_000, True),
    "spread20": keyword_call(lambda m: m.spread(pack, *[pack] * 20), None, 2_000, True),
    "spread5_target_raises":
        keyword_call(lambda m: m.spread(raiser, *[pack] * 5), ValueError, 2_000, True),
    # adaptation
    "partial": Repeated(lambda m, a: m.partial(record, a), lambda a: [call(None, a, k=a)]),
    "partial_bound_only": Repeated(lambda m, a: m.partial(record, a), lambda a: [call(None)]),
    "partial_required_zero":
        Repeated(lambda m, a: m.partial(record, a, required=0), lambda a: [call(None, a, k=a)]),
    "partial_wrong_count": Repeated(lambda m, a: m.partial(record, a, required=5),
                                    lambda a: [call(TypeError, a, k=a)]),
    "partial_heap": Repeated(lambda m, a: m.partial(record, *[a] * MANY_ARGS),
                             lambda a: [call(None, *[a] * MANY_ARGS, k=a)]),
    "partial_raises":
        Repeated(lambda m, a: m.partial(raiser, a), lambda a: [call(ValueError, a, k=a)]),
    "partial_none": Repeated(lambda m, a: m.partial(None, a), lambda a: [call(TypeError, a)]),
    "lazy": Repeated(lambda m, a: m.lazy(record, a), lambda a: [call(None, a, k=a)]),
    "lazy_raises": Repeated(lambda m, a: m.lazy(raiser, a), lambda a: [call(ValueError)]),
    "repeatedly": Repeated(lambda m, a: m.repeatedly(record, a), lambda a: [call(None, a, k=a)]),
    "repeatedly_raises":
        Repeated(lambda m, a: m.repeatedly(raiser, a), lambda a: [call(ValueError)]),
    "apply_list_list":
        Repeated(lambda m, a: m.apply_list(record, a), lambda a: [call(None, [a, a], a, k=a)]),
    "apply_list_tuple": Repeated(lambda m, a: m.apply_list(record), lambda a: [call(None, (a,))]),
    "apply_list_iterable":
        Repeated(lambda m, a: m.apply_list(record), lambda a: [call(None, {a: a})]),
    "apply_list_heap": Repeated(lambda m, a: m.apply_list(record, a),
                                lambda a: [call(None, [a] * MANY_ARGS, a, k=a)]),
    "apply_list_not_iterable":
        Repeated(lambda m, a: m.apply_list(record), lambda a: [call(TypeError, a)]),
    "apply_list_iteration_fails": Repeated(lambda m, a: m.apply_list(record),
                                           lambda a: [call(KeyError, FailingIteration())]),
    "apply_list_no_positional":
        Repeated(lambda m, a: m.apply_list(record), lambda a: [call(TypeError, k=a)]),
    "apply_list_raises":
        Repeated(lambda m, a: m.apply_list(raiser), lambda a: [call(ValueError, [a], k=a)]),
    "pack_call": Repeated(lambda m, a: m.pack_call(1, record), lambda a: [call(None, a, a, k=a)]),
    "pack_call_heap": Repeated(lambda m, a: m.pack_call(MANY_ARGS, record),
                               lambda a: [call(None, *[a] * MANY_ARGS, k=a)]),
    "pack_call_raises":
        Repeated(lambda m, a: m.pack_call(1, raiser), lambda a: [call(ValueError, a, a, k=a)]),
    "pack_call_nothing": Repeated(lambda m, a: m.pack_call(0, nothing), lambda a: [call(None)]),
    # arguments
    "dropargs": Repeated(lambda m, a: m.dropargs(record, 1), lambda a: [call(None, a, a, k=a)]),
    "dropargs_too_few":
        Repeated(lambda m, a: m.dropargs(record, 3), lambda a: [call(RuntimeError, a, k=a)]),
    "dropargs_raises": Repeated(lambda m, a: m.dropargs(raiser), lambda a: [call(ValueError, a, a)]),
    "dropargs_none": Repeated(lambda m, a: m.dropargs(None), lambda a: [call(TypeError, a, a, k=a)]),
    "anyargs": Repeated(lambda m, a: m.anyargs(lambda: a), lambda a: [call(None, a, k=a)]),
    "anyargs_raises": Repeated(lambda m, a: m.anyargs(raiser), lambda a: [call(ValueError, a)]),
    "anyargs_none": Repeated(lambda m, a: m.anyargs(None), lambda a: [call(TypeError, a)]),
    # extraction
    "param_keyword": Repeated(lambda m, a: m.param("k", 0), lambda a: [call(None, a, k=a)]),
    "param_fresh_keyword":
        Repeated(lambda m, a: m.param(fresh("key"), 0), lambda a: [call(None, a, key=a)]),
    "param_positional": Repeated(lambda m, a: m.param("k", 1), lambda a: [call(None, a, a, j=a)]),
    "param_missing": Repeated(lambda m, a: m.param("k", 1), lambda a: [call(ValueError, a, j=a)]),
    "positional_param":
        Repeated(lambda m, a: m.positional_param(1), lambda a: [call(None, a, a, k=a)]),
    "positional_param_missing":
        Repeated(lambda m, a: m.positional_param(1), lambda a: [call(IndexError, a)]),
    "indexed_tuple": Repeated(lambda m, a: m.indexed(0), lambda a: [call(None, (a,))]),
    "indexed_list": Repeated(lambda m, a: m.indexed(0), lambda a: [call(None, [a])]),
    "indexed_out_of_range": Repeated(lambda m, a: m.indexed(1), lambda a: [call(IndexError, [a])]),
    "indexed_wrong_type": Repeated(lambda m, a: m.indexed(0), lambda a: [call(TypeError, a)]),
    "indexed_keyword": Repeated(lambda m, a: m.indexed(0), lambda a: [call(TypeError, (a,), k=a)]),
    # branching: dispatch
    "dispatch_match": dispatch_call(lambda m: m.dispatch(record, record), None),
    "dispatch_fallback": dispatch_call(lambda m: m.dispatch(nothing, raiser, record), None),
    "dispatch_none": dispatch_call(lambda m: m.dispatch(nothing, raiser), None),
    "dispatch_test_raises": dispatch_call(lambda m: m.dispatch(raiser, record), ValueError),
    "dispatch_truth_raises":
        dispatch_call(lambda m: m.dispatch(bad_truth, record), ZeroDivisionError),
    # branching
    "ternary_true":
        branch_call(lambda m: m.ternary_predicate(record, record, raiser), None, None),
    "ternary_raises":
        branch_call(lambda m: m.ternary_predicate(nothing, record, raiser), ValueError, ValueError),
    "ternary_truth_raises": branch_call(lambda m: m.ternary_predicate(bad_truth, record, record),
                                        ZeroDivisionError, ZeroDivisionError),
    "if_then_else_then": branch_call(lambda m: m.if_then_else(record, record, raiser), None, None),
    "if_then_else_none": branch_call(lambda m: m.if_then_else(nothing, raiser, None), None, None),
    "if_then_else_window": branch_call(lambda m: m.if_then_else(record, record, None, 3),
                                       RuntimeError, RuntimeError),
    "if_then_else_raises":
        branch_call(lambda m: m.if_then_else(raiser, record, None), ValueError, ValueError),
    "when_action": branch_call(lambda m: m.when(record, record), None, None),
    "when_pass": branch_call(lambda m: m.when(nothing, raiser), None, None),
    "when_not_pass": branch_call(lambda m: m.when_not(record, raiser), None, None),
    "when_truth_raises":
        branch_call(lambda m: m.when_not(bad_truth, record), ZeroDivisionError, ZeroDivisionError),
    "when_predicate": branch_call(lambda m: m.when_predicate(record, record), None, None),
    "when_predicate_none": branch_call(lambda m: m.when_predicate(nothing, raiser), None, None),
    "when_not_none": branch_call(lambda m: m.when_not_none(record), None, None),
    # a None argument skips the call that raises
    "when_not_none_raises": branch_call(lambda m: m.when_not_none(raiser), ValueError, None),
    "arity_dispatch":
        branch_call(lambda m: m.arity_dispatch(raiser, record, record), None, None),
    "arity_dispatch_raises":
        branch_call(lambda m: m.arity_dispatch(raiser, raiser), ValueError, ValueError),
    # predicates: instance tests
    "isinstanceof": instance_test_call(lambda m: m.isinstanceof(object)),
    "isinstanceof_andnot": instance_test_call(lambda m: m.isinstanceof(object, int)),
    "instance_test": instance_test_call(lambda m: m.instance_test(object)),
    "notinstance_test": instance_test_call(lambda m: m.notinstance_test(int)),
    # predicates
    "and_true": predicate_call(lambda m: m.and_predicate(record, record), None),
    "and_false": predicate_call(lambda m: m.and_predicate(record, nothing, raiser), None),
    "and_raises": predicate_call(lambda m: m.and_predicate(record, raiser, record), ValueError),
    "and_truth_raises": predicate_call(lambda m: m.and_predicate(bad_truth), ZeroDivisionError),
    "and_not_callable": predicate_call(lambda m: m.and_predicate(record, 5), TypeError),
    "or_true": predicate_call(lambda m: m.or_predicate(nothing, record, raiser), None),
    "or_false": predicate_call(lambda m: m.or_predicate(nothing, nothing), None),
    "or_raises": predicate_call(lambda m: m.or_predicate(nothing, raiser), ValueError),
    "not": predicate_call(lambda m: m.not_predicate(record), None),
    "not_raises": predicate_call(lambda m: m.not_predicate(raiser), ValueError),
    "not_truth_raises": predicate_call(lambda m: m.not_predicate(bad_truth), ZeroDivisionError),
    "spread_and": predicate_call(lambda m: m.spread_and(record), None),
    "spread_and_stops": predicate_call(lambda m: m.spread_and(nothing), None),
    "spread_and_bound": predicate_call(bound_spread, None),
    "spread_or": predicate_call(lambda m: m.spread_or(nothing), None),
    "spread_or_starting": predicate_call(lambda m: m.spread_or(record, starting=5), None),
    "spread_or_raises": predicate_call(lambda m: m.spread_or(raiser), ValueError),
    "spread_or_truth_raises": predicate_call(lambda m: m.spread_or(bad_truth), ZeroDivisionError),
    # as the others, then refused without a positional argument
    "type_predicate": Repeated(
        lambda m, a: m.TypePredicate(object),
        lambda a: [call(None, a, a, k=a), call(None, a), call(TypeError, k=a)]),
    # hooks
    "advice_raises":
        hook_call(lambda m: m.advice(raiser, on_call=record, on_error=record), ValueError),
    "intercept_result_hook_raises":
        hook_call(lambda m: m.intercept(record, on_result=raiser), ValueError),
    "intercept_error_hook_raises":
        hook_call(lambda m: m.intercept(raiser, on_error=raiser), ValueError),
    "catch_exception_handler_raises":
        hook_call(lambda m: m.catch_exception(raiser, ValueError, raiser), ValueError),
    # Raising the stored instance extends its traceback, as `raise` does, and
    # so keeps every calling frame: each call starts it afresh.
    "method_invoker_on_type": hook_call(lambda m: m.method_invoker(OnType(), "method"), None),
    "method_invoker_on_instance":
        hook_call(lambda m: m.method_invoker(on_instance(), "method"), None),
    "method_invoker_missing": hook_call(
        lambda m: m.method_invoker(Missing(), "nope", LOOKUP_ERROR), KeyError,
        lambda: LOOKUP_ERROR.with_traceback(None)),
    "always_raises": hook_call(lambda m: m.always(raiser), ValueError),
}


@pytest.mark.parametrize("row", list(REPEATED))
def test_calls_keep_reference_counts(m, no_leaks, row):
    build, calls, times, settle, after = REPEATED[row]
    arg = object()
    c = build(m, arg)
    shapes = calls(arg)
    if settle:
        for error, args, kwargs in shapes:
            call_expecting(error, c, *args, **kwargs)
    with no_leaks(c, arg, record, raiser, nothing, pack, unpack):
        for error, args, kwargs in shapes:
            for _ in range(times):
                call_expecting(error, c, *args, **kwargs)
                if after is not None:
                    after()
