"""Argument counts at the edges of the combinators' argument buffers, by
every route a call can take, and the recursion guard left balanced by
failing calls.

Buffers keep 16 slots inline and take a block beyond; a combinator that
puts a value in front of the caller's arguments borrows the caller's spare
slot when the call carries PY_VECTORCALL_ARGUMENTS_OFFSET and copies them
otherwise. So each type is called with counts around 16 and 32 and with a
thousand, positionally and with keywords, by a plain call (the spare slot
lent), through f(*args, **kwargs) (no spare slot without keywords) and,
for the types that bind, as a method of an instance. Each outcome is the
plain-Python model's where there is one, else a result or a clean
exception. Sanitizer builds take every buffer from the heap, so a write
one past the end is caught at any count."""
import functools

import pytest

import reference
from conftest import Holder, dotted, module_types, nothing, record, recursion_guard

COUNTS = [0, 1, 15, 16, 17, 32, 33, 1000]
KEYWORDS = [{}, {"key": "value"}]


def returns_record(*args, **kwargs):
    return record


# Each row builds an instance over `f` (the callables' stand-in) from `ns`,
# the native module or the models. `model` is False where no model exists.
ROWS = {
    "quandrel.functional.compose": lambda ns, f: ns.compose(f, f),
    "quandrel.functional.composeN": lambda ns, f: ns.composeN(f, f),
    "quandrel.functional.firstof": lambda ns, f: ns.firstof(nothing, f),
    "quandrel.functional.first": lambda ns, f: ns.first(nothing, f),
    "quandrel.functional.either": lambda ns, f: ns.either(nothing, f),
    "quandrel.functional.callall": lambda ns, f: ns.callall([f, f]),
    "quandrel.functional.juxt": lambda ns, f: ns.juxt(f, f),
    "quandrel.functional.spread": lambda ns, f: ns.spread(f, f, f),
    "quandrel.functional.side_effect": lambda ns, f: ns.side_effect(f),
    "quandrel.functional.selfapply": lambda ns, f: ns.selfapply(
        returns_record if f is record else f
    ),
    "quandrel.functional.deepwrap": lambda ns, f: ns.deepwrap(f, f),
    "quandrel.functional.partial": lambda ns, f: ns.partial(f, "bound"),
    "quandrel.functional.lazy": lambda ns, f: ns.lazy(f, "bound"),
    "quandrel.functional.repeatedly": lambda ns, f: ns.repeatedly(f, "bound"),
    "quandrel.functional.mapcall": lambda ns, f: ns.mapcall(f, repr, f),
    "quandrel.functional.mapargs": lambda ns, f: ns.mapargs(f, repr, 1),
    "quandrel.functional.positional_param_transform": lambda ns, f: (
        ns.positional_param_transform(f, repr, 14)
    ),
    "quandrel.functional.apply_list": lambda ns, f: ns.apply_list(f, "bound"),
    "quandrel.functional.pack_call": lambda ns, f: ns.pack_call(15, f),
    "quandrel.functional.dropargs": lambda ns, f: ns.dropargs(f, 15),
    "quandrel.functional.anyargs": lambda ns, f: ns.anyargs(f),
    "quandrel.functional.param": lambda ns, f: ns.param("key", 16),
    "quandrel.functional.positional_param": lambda ns, f: ns.positional_param(16),
    "quandrel.functional.indexed": lambda ns, f: ns.indexed(16),
    "quandrel.functional.and_predicate": lambda ns, f: ns.and_predicate(f, f),
    "quandrel.functional.or_predicate": lambda ns, f: ns.or_predicate(nothing, f),
    "quandrel.functional.not_predicate": lambda ns, f: ns.not_predicate(f),
    "quandrel.functional.spread_and": lambda ns, f: ns.spread_and(f, 15),
    "quandrel.functional.spread_or": lambda ns, f: ns.spread_or(f),
    "quandrel.functional.TypePredicate": lambda ns, f: ns.TypePredicate(str),
    "quandrel.functional.walker": lambda ns, f: ns.walker(f),
    "quandrel.functional.memoize_one_arg": lambda ns, f: ns.memoize_one_arg(f),
    "quandrel.functional.ternary_predicate": lambda ns, f: ns.ternary_predicate(f, f, f),
    "quandrel.functional.if_then_else": lambda ns, f: ns.if_then_else(f, f, f, 16),
    "quandrel.functional.when": lambda ns, f: ns.when(f, f),
    "quandrel.functional.when_not": lambda ns, f: ns.when_not(nothing, f),
    "quandrel.functional.when_predicate": lambda ns, f: ns.when_predicate(f, f),
    "quandrel.functional.when_not_none": lambda ns, f: ns.when_not_none(f),
    "quandrel.functional.arity_dispatch": lambda ns, f: ns.arity_dispatch(*[f] * 17),
    "quandrel.functional.advice": lambda ns, f: ns.advice(f, f, f, f),
    "quandrel.functional.intercept": lambda ns, f: ns.intercept(f, f, f, f),
    "quandrel.functional.catch_exception": lambda ns, f: ns.catch_exception(f, ValueError, f),
    "quandrel.functional.method_invoker": lambda ns, f: ns.method_invoker(
        HOLDER if f is record else f, "method"
    ),
    "quandrel.functional.always": lambda ns, f: ns.always(f),
    "quandrel.functional.constantly": lambda ns, f: ns.constantly(f),
}
HOLDER = Holder()

# No model: a result or a clean exception will do.
NATIVE_ONLY = {
    "quandrel.functional.dispatch": lambda ns, f: ns.dispatch(f, f, f),
    "quandrel.functional.InstanceTest": lambda ns, f: ns.isinstanceof(str, bool),
}
# Not callable, or no instances: no call to count arguments of.
NOT_CALLED = {"quandrel.functional.iterate", "quandrel.functional.many_predicate"}


def test_every_type_has_a_row():
    found = {dotted(cls) for cls in module_types()}
    assert found == set(ROWS) | set(NATIVE_ONLY) | NOT_CALLED


@functools.cache
def plain_caller(n, keywords):
    # Spelled-out arguments: the interpreter lends the slot in front of
    # them (past its own limit on spelled-out arguments it builds a tuple).
    spelled = ", ".join([*(f"a[{i}]" for i in range(n)), *(f"{k}={k!r}" for k in keywords)])
    namespace = {}
    exec(f"def call(f, a):\n    return f({spelled})\n", namespace)
    return namespace["call"]


class Host:
    """Binds the combinator stored on it as a method."""


def routes(instance, binds):
    def plain(args, kwargs):
        return plain_caller(len(args), tuple(kwargs))(instance, args)

    def unpacked(args, kwargs):
        return instance(*args, **kwargs)

    found = [plain, unpacked]
    if binds:
        def bound(call):
            def method(args, kwargs):
                Host.attribute = instance
                bound_method = HOST.attribute
                del Host.attribute
                return call(bound_method, args, kwargs)
            return method

        found += [bound(lambda f, a, k: plain_caller(len(a), tuple(k))(f, a)),
                  bound(lambda f, a, k: f(*a, **k))]
    return found


HOST = Host()


def route_outcome(call, args, kwargs):
    """What a route gave: ("result", value), or the type and message of what
    it raised. A SystemError is never an outcome."""
    try:
        return "result", call(args, kwargs)
    except Exception as exc:  # noqa: BLE001
        assert not isinstance(exc, SystemError), exc
        return type(exc), str(exc)


@pytest.mark.parametrize("name", sorted(ROWS) + sorted(NATIVE_ONLY))
def test_argument_counts_by_every_route(m, name):
    build = ROWS.get(name) or NATIVE_ONLY[name]
    native = build(m, record)
    model = build(reference, record) if name in ROWS else None
    assert dotted(type(native)) == name
    # The native type decides whether it binds: a model built by a plain
    # function may bind where the native instance does not.
    binds = hasattr(type(native), "__get__")
    native_routes = routes(native, binds)
    model_routes = routes(model, binds) if model is not None else [None] * len(native_routes)
    for n, kwargs in [(n, k) for n in COUNTS for k in KEYWORDS]:
        args = tuple(f"a{i}" for i in range(n))
        for native_route, model_route in zip(native_routes, model_routes):
            got = route_outcome(native_route, args, kwargs)
            if model_route is not None:
                assert got == route_outcome(model_route, args, kwargs), (n, kwargs, native_route)


def raiser(*args, **kwargs):
    raise ValueError("boom")


FAILING = [((), {}), (("a",), {}), (("a", "b"), {}), (("a",), {"key": "value"})]


def test_failing_calls_leave_the_recursion_guard_as_they_found_it(m):
    # A guard entered on an error path and never left shrinks the depth
    # that every later call may nest to (one left twice widens it): after
    # each type's failing calls the guard lets exactly as many levels
    # through as before. (A guard that measures the stack keeps no count to
    # unbalance; it must let as many through all the same.)
    guard = recursion_guard()
    depth = GuardDepth(2 * guard.past)

    def fail_every_call():
        before = depth.measure()
        for name, build in sorted({**ROWS, **NATIVE_ONLY}.items()):
            instance = build(m, raiser)
            for _ in range(500):
                for args, kwargs in FAILING:
                    try:
                        instance(*args, **kwargs)
                    except Exception:  # noqa: BLE001, S110
                        pass
            assert depth.is_exactly(before), name

    guard.run(fail_every_call)


class GuardDepth:
    """How many levels of guarded native recursion get through: comparing
    two equal nested lists enters the guard once per level, and costs far
    less than the probe's repr, whose strings grow with the depth."""

    def __init__(self, most):
        self.pair = [], []
        self.most = most
        for _ in range(most):
            self.pair = [self.pair[0]], [self.pair[1]]

    def passes(self, levels):
        left, right = self.pair
        for _ in range(self.most - levels):
            left, right = left[0], right[0]
        try:
            return left == right
        except RecursionError:
            return False

    def measure(self):
        low, high = 0, self.most  # passes(low); not passes(high)
        while high - low > 1:
            middle = (low + high) // 2
            if self.passes(middle):
                low = middle
            else:
                high = middle
        return low

    def is_exactly(self, levels):
        return self.passes(levels) and not self.passes(levels + 1)
