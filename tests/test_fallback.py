"""first, either, callall, juxt, spread, side_effect, selfapply and deepwrap:
fallback chains, fan-out to many functions, and values fed onward."""
import functools
import gc
import re
import weakref

import pytest

from conftest import (
    Holder, Recorder, Skipper, call_expecting, native_recursion_limit, nothing, raiser, record,
)


def exact(message):
    return "^" + re.escape(message) + "$"


def returning(value, calls):
    def function(*args, **kwargs):
        calls.append(value)
        return value

    return function


class Shown:
    """A callable whose str and repr differ, to tell which one a string form used."""

    def __init__(self, name):
        self.name = name

    def __call__(self, *args, **kwargs):
        return args

    def __str__(self):
        return f"str-{self.name}"

    def __repr__(self):
        return f"repr-{self.name}"


class Token:
    """A fresh result that can be weakly referenced, to see when it is released."""


@pytest.mark.parametrize(
    "name, summary",
    [
        ("first", "Return the result of the first function that doesn't return None."),
        ("either", "Try function 'a' first; if it returns None, try 'b' instead."),
        ("callall", "Call all functions with the same arguments, return the last result."),
        ("juxt", "Juxtapose functions: call each with the same args, return tuple of results."),
        ("spread", "Apply transforms to args, then pass transformed args to target."),
        ("side_effect", "Execute a function for its side effect, returning the input unchanged."),
        ("selfapply", "Call target, then call its result with the same arguments."),
        ("deepwrap", "Recursively wrap callable results with a transformer."),
    ],
)
def test_docstring_summary(m, name, summary):
    assert getattr(m, name).__doc__.splitlines()[0] == summary


# ----------------------------------------------------------------- first, either

# (values the functions return, expected result, how many functions ran)
FALLBACKS = [
    ([None, 0], 0, 2),  # only None is skipped
    (["", 1], "", 1),
    ([False, 1], False, 1),
    ([None, None], None, 2),
    ([5, None], 5, 1),
]


@pytest.mark.parametrize(
    "values, expected, called",
    FALLBACKS + [([None, 0, 1], 0, 2), ([None, None, 7], 7, 3), ([], None, 0)],
)
def test_first_returns_the_first_result_that_is_not_none(m, values, expected, called):
    calls = []
    result = m.first(*(returning(v, calls) for v in values))(1, k=2)
    assert result == expected and type(result) is type(expected)
    assert calls == values[:called]


@pytest.mark.parametrize("values, expected, called", FALLBACKS)
def test_either_returns_a_unless_none_then_b_unchanged(m, values, expected, called):
    calls = []
    result = m.either(*(returning(v, calls) for v in values))(1, k=2)
    assert result == expected and type(result) is type(expected)
    assert calls == values[:called]


@pytest.mark.parametrize("kind", ["first", "either"])
def test_fallback_forwards_the_call_by_every_route(m, kind, callee):
    skipper = Skipper()
    chain = getattr(m, kind)(skipper.method, callee)
    assert chain(1, 2, k=3) == ((1, 2), {"k": 3})
    assert chain() == ((), {})
    assert chain(k=1) == ((), {"k": 1})
    assert skipper.calls == [((1, 2), {"k": 3}), ((), {}), ((), {"k": 1})]
    assert getattr(m, kind)(callee, raiser)(1, k=2) == ((1,), {"k": 2})


@pytest.mark.parametrize("kind", ["first", "either"])
def test_fallback_error_ends_the_chain(m, kind):
    after = Recorder()
    with pytest.raises(ValueError, match="boom"):
        getattr(m, kind)(raiser, after)(1)
    assert after.calls == []


def test_first_construction(m):
    f = m.first(record, k=nothing)  # keywords are ignored
    assert f.elements == (record,)
    with pytest.raises(AttributeError):
        f.elements = ()
    assert m.first()(1, k=2) is None
    # nothing is validated: a non-callable (None too) fails when reached
    assert m.first(lambda: 1, None)() == 1
    for bad in (None, 5):
        with pytest.raises(TypeError, match="object is not callable"):
            m.first(nothing, bad)()


def test_either_construction(m):
    assert m.either(a=nothing, b=record)(1) == ((1,), {})
    with pytest.raises(TypeError):
        m.either(record)
    with pytest.raises(TypeError):
        m.either(record, record, c=record)
    # a non-callable other than None fails only when called
    e = m.either(5, record)
    with pytest.raises(TypeError, match="'int' object is not callable"):
        e()
    bare = m.either.__new__(m.either)
    with pytest.raises(TypeError):
        bare()


def test_either_reinit_from_inside_keeps_the_running_call_sound(m):
    def a(*args):
        e.__init__(lambda: "new a", lambda: "new b")
        return None

    e = m.either(a, lambda: "old b")
    assert e() == "new b"  # b is read after a returned
    assert e() == "new a"


# ---------------------------------------------------------- None is refused

@pytest.mark.parametrize(
    "build, message",
    [
        (lambda m: m.either(None, record), "either() argument 1 must be callable, not None"),
        (lambda m: m.either(record, None), "either() argument 2 must be callable, not None"),
        (lambda m: m.either(b=None, a=None), "either() argument 1 must be callable, not None"),
        (lambda m: m.spread(None, record), "spread() argument 1 must be callable, not None"),
        (lambda m: m.spread(record, None), "spread() argument 2 must be callable, not None"),
        (lambda m: m.spread(record, *[record] * 6, None),
         "spread() argument 8 must be callable, not None"),
    ],
    ids=["either_a", "either_b", "either_keywords", "spread_target", "spread_transform",
         "spread_many"],
)
def test_none_is_refused_at_construction(m, build, message):
    with pytest.raises(TypeError, match=exact(message)):
        build(m)


def test_either_reinit_with_none_keeps_its_functions(m):
    e = m.either(nothing, record)
    with pytest.raises(TypeError):
        e.__init__(None, nothing)
    assert e(1) == ((1,), {})


# -------------------------------------------------------------------- callall


def test_callall_returns_the_last_result_and_drops_the_others(m):
    f, g = Recorder(), Recorder()
    for container in ([f, g], (f, g)):
        assert m.callall(container)(1, k=2) == ((1,), {"k": 2})
    assert f.calls == g.calls == [((1,), {"k": 2})] * 2
    assert m.callall((record,))(3) == ((3,), {})
    assert m.callall(functions=[record])() == ((), {})


@pytest.mark.parametrize(
    "container",
    [(), [], {record}, frozenset(), type("Functions", (list,), {})([record]),
     type("Functions", (tuple,), {})((record,)), iter([record]), 5, None],
    ids=["empty_tuple", "empty_list", "set", "frozenset", "list_subclass", "tuple_subclass",
         "iterator", "int", "none"],
)
def test_callall_calls_nothing_for_other_or_empty_containers(m, container):
    assert m.callall(container)(1) is None


def test_callall_functions_are_live(m):
    c = m.callall()
    assert c.functions == [] and c(1) is None
    c.functions.append(record)
    assert c(1) == ((1,), {})
    c.functions = (nothing, lambda x: x * 2)
    assert c(4) == 8
    c.functions = "not callables"
    assert c(4) is None


def test_callall_refuses_deleting_its_functions(m):
    c = m.callall([record])
    with pytest.raises(TypeError, match=exact("callall's functions cannot be deleted")):
        del c.functions
    assert c(1) == ((1,), {})


def test_callall_error_ends_the_call(m):
    after = Recorder()
    for container in ([raiser, after], (raiser, after)):
        with pytest.raises(ValueError, match="boom"):
            m.callall(container)(1)
    assert after.calls == []


def test_callall_list_shortened_mid_call_ends_at_its_current_end(m):
    after = Recorder()

    def shorten(*args):
        functions.clear()
        return "shortened"

    functions = [record, shorten, after, after]
    assert m.callall(functions)(1) == "shortened"
    assert after.calls == []


def test_callall_list_changes_mid_call(m):
    def replace_and_grow(*args):
        functions[1] = lambda *a: "replacement"
        functions.append(raiser)  # past the length taken at the start
        return None

    functions = [replace_and_grow, record]
    assert m.callall(functions)() == "replacement"


def test_callall_holds_the_function_it_calls(m):
    # The juxt is held only by the list, which its first function empties:
    # it goes on reading its own functions after that, so the running call
    # must keep it alive.
    def clear(*args):
        functions.clear()
        gc.collect()

    functions = [m.juxt(clear, record)]
    assert m.callall(functions)(1) == (None, ((1,), {}))
    assert functions == []


def test_callall_forwards_the_call_by_every_route(m, callee):
    skipper = Skipper()
    c = m.callall([skipper.method, callee])
    assert c(1, 2, k=3) == ((1, 2), {"k": 3})
    assert skipper.calls == [((1, 2), {"k": 3})]


# ---------------------------------------------------------------------- juxt


def test_juxt_returns_the_tuple_of_results(m):
    assert m.juxt(min, max, sum)([1, 2, 3]) == (1, 3, 6)
    assert m.juxt(record)(1, k=2) == (((1,), {"k": 2}),)
    assert m.juxt(record, record, k=5)() == (((), {}), ((), {}))  # keywords ignored


def test_juxt_forwards_the_call_by_every_route(m, callee):
    skipper = Skipper()
    j = m.juxt(skipper.method, callee, callee)
    assert j(1, 2, k=3) == (None, ((1, 2), {"k": 3}), ((1, 2), {"k": 3}))


def test_juxt_construction_and_errors(m):
    with pytest.raises(TypeError, match=exact("Vector requires at least one positional argument")):
        m.juxt()
    with pytest.raises(TypeError, match=exact("Vector requires at least one positional argument")):
        m.juxt(f=record)
    after = Recorder()
    with pytest.raises(ValueError, match="boom"):
        m.juxt(record, raiser, after)(1)
    assert after.calls == []
    with pytest.raises(TypeError, match="'int' object is not callable"):
        m.juxt(record, 5)()


@pytest.mark.parametrize("kind", ["juxt", "spread"])
def test_fanout_string_form_shows_repr_of_the_first_then_str(m, kind):
    built = getattr(m, kind)(Shown("a"), Shown("b"), Shown("c"))
    name = "Vector" if kind == "juxt" else "spread"
    assert repr(built) == str(built) == f"quandrel.functional.{name}(repr-a, str-b, str-c)"


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda m: m.juxt(record, record), lambda host: (((host, 1), {}), ((host, 1), {}))),
        (lambda m: m.spread(record, record), lambda host: ((((host, 1), {}),), {})),
        (lambda m: m.selfapply(lambda *a: record), lambda host: ((host, 1), {})),
        (lambda m: m.deepwrap(m.identity, record), lambda host: ((host, 1), {})),
    ],
    ids=["juxt", "spread", "selfapply", "deepwrap"],
)
def test_binds_as_a_method(m, build, expected):
    combinator = build(m)
    host = type("Host", (), {"attr": combinator})()
    assert type(host).attr is combinator
    assert host.attr(1) == expected(host)


@pytest.mark.parametrize(
    "build",
    [
        lambda m: m.first(record),
        lambda m: m.either(record, record),
        lambda m: m.callall([record]),
        lambda m: m.side_effect(record),
    ],
    ids=["first", "either", "callall", "side_effect"],
)
def test_does_not_bind(m, build):
    built = build(m)
    host = type("Host", (), {"attr": built})()
    assert host.attr is built


@pytest.mark.parametrize("kind", ["juxt", "spread"])
def test_fanout_instances_keep_attributes_and_subclass(m, kind):
    built = getattr(m, kind)(record, record)
    built.label = "x"
    assert built.label == "x"

    sub = type("Sub", (getattr(m, kind),), {"extra": 1})(record, record)
    assert sub.extra == 1
    assert sub(1) == built(1)


# --------------------------------------------------------------------- spread


def numbered(i):
    return lambda *args, **kwargs: (i, args, kwargs)


# 1 to 3 transforms take arrays of fixed size, more a call-local one (16 slots
# on the stack, past that from the heap).
@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 16, 40])
def test_spread_calls_target_with_each_transform_result(m, n):
    s = m.spread(record, *(numbered(i) for i in range(n)))
    assert s(1, k=2) == (tuple((i, (1,), {"k": 2}) for i in range(n)), {})
    assert s() == (tuple((i, (), {}) for i in range(n)), {})


def test_spread_examples(m):
    assert m.spread(lambda a, b: a + b, len, sum)([1, 2, 3]) == 9
    assert m.spread(record, record)(1, k=1) == ((((1,), {"k": 1}),), {})
    with pytest.raises(TypeError, match=exact("spread requires at least two positional arguments")):
        m.spread(record)
    with pytest.raises(TypeError, match=exact("spread requires at least two positional arguments")):
        m.spread(record, transform=record)


@pytest.mark.parametrize("n", [1, 3, 4, 20])
def test_spread_target_may_use_the_slot_in_front(m, n, callee):
    # a bound method target borrows the free slot before the results
    s = m.spread(Holder().method, *[callee] * n)
    assert s(1, k=2) == (tuple([((1,), {"k": 2})] * n), {})
    # and transforms see the caller's own array, slot and all
    skipper = Skipper()
    assert m.spread(record, *[skipper.method] * n)(1, k=2) == ((None,) * n, {})
    assert skipper.calls == [((1,), {"k": 2})] * n


@pytest.mark.parametrize("n, failing", [(1, 0), (2, 1), (3, 2), (5, 4), (20, 17)])
def test_spread_failing_transform_releases_earlier_results(m, n, failing):
    made = []

    def make(*args):
        token = Token()
        made.append(weakref.ref(token))
        return token

    target = Recorder()
    transforms = [make] * failing + [raiser] + [make] * (n - failing - 1)
    with pytest.raises(ValueError, match="boom"):
        m.spread(target, *transforms)(1)
    assert target.calls == []
    assert len(made) == failing
    assert all(ref() is None for ref in made)


def test_spread_releases_results_after_the_target(m):
    made = []

    def make(*args):
        token = Token()
        made.append(weakref.ref(token))
        return token

    for n in (1, 2, 3, 6):
        made.clear()
        assert m.spread(lambda *a: len(a), *[make] * n)() == n
        with pytest.raises(ValueError):
            m.spread(raiser, *[make] * n)()
        assert len(made) == 2 * n and all(ref() is None for ref in made)


# ---------------------------------------------------------------- side_effect


def test_side_effect_returns_its_argument_itself(m):
    seen = []
    arg = object()
    s = m.side_effect(lambda x: seen.append(x) or "ignored")
    assert s(arg) is arg
    assert s(arg, 2, k=3) is arg  # f gets the first positional argument only
    assert seen == [arg, arg]
    assert m.side_effect(function=record)(1) == 1


def test_side_effect_errors(m):
    f = Recorder()
    with pytest.raises(TypeError, match=exact(
            "side_effect() requires a positional argument: the value to pass on")):
        m.side_effect(f)(k=1)
    assert f.calls == []
    with pytest.raises(ValueError, match="boom"):
        m.side_effect(raiser)(1)
    with pytest.raises(TypeError, match="'int' object is not callable"):
        m.side_effect(5)(1)
    with pytest.raises(TypeError):
        m.side_effect()


# ------------------------------------------------------------------ selfapply


def test_selfapply_calls_the_result_with_the_same_arguments(m):
    target = Recorder()
    result = Recorder()
    target_returns = lambda *a, **k: target(*a, **k) and result  # noqa: E731
    assert m.selfapply(target_returns)(1, k=2) == ((1,), {"k": 2})
    assert target.calls == result.calls == [((1,), {"k": 2})]
    handlers = {int: lambda x: x + 1, str: str.upper}
    handle = m.selfapply(target=lambda x: handlers[type(x)])
    assert (handle(1), handle("a")) == (2, "A")


def test_selfapply_forwards_by_every_route(m, callee):
    # the target borrows the slot in front of the arguments; the second call
    # still gets them unchanged
    factory = type("Factory", (), {"pick": lambda self, *a, **k: callee})()
    assert m.selfapply(factory.pick)(1, 2, k=3) == ((1, 2), {"k": 3})
    assert m.selfapply(lambda *a, **k: callee)(1, 2, k=3) == ((1, 2), {"k": 3})


def test_selfapply_errors(m):
    class Five:
        def __call__(self, *args):
            return 5

        def __str__(self):
            return "five"

    with pytest.raises(TypeError, match=exact(
            "selfapply of function: five returned: 5 which isnt callable")):
        m.selfapply(Five())(1)
    with pytest.raises(ValueError, match="boom"):
        m.selfapply(raiser)(1)
    with pytest.raises(ValueError, match="boom"):
        m.selfapply(lambda: raiser)()
    with pytest.raises(TypeError, match="'int' object is not callable"):
        m.selfapply(5)()
    with pytest.raises(TypeError):
        m.selfapply.__new__(m.selfapply)()


def test_selfapply_reinit_from_inside(m):
    def target(*args):
        s.__init__(lambda *a: record)
        return lambda *a: "first"

    s = m.selfapply(target)
    assert s(1) == "first"
    assert s(1) == ((1,), {})


# ------------------------------------------------------------------- deepwrap


def test_deepwrap_wraps_results_and_callable_results_again(m):
    assert m.deepwrap(lambda r: r + 1, lambda x: x * 3)(1) == 4

    def adder(x):
        return lambda y: x + y

    def wrapper(result):
        seen.append(result)
        return result

    seen = []
    d = m.deepwrap(wrapper, adder)
    inner = d(1)
    assert type(inner) is m.deepwrap
    assert repr(inner).startswith("quandrel.functional.deepwrap(wrapper = ")
    assert inner(2) == 3
    assert seen[-1] == 3 and callable(seen[0])

    # the test is made on the wrapped value, not the target's raw result
    assert m.deepwrap(lambda r: 0, adder)(1) == 0
    g = m.deepwrap(lambda r: record, m.identity)(1)
    assert type(g) is m.deepwrap and g.__name__ == "record"
    assert type(g(2)) is m.deepwrap  # record's result is wrapped into record again


def test_deepwrap_forwards_keywords_to_the_target(m, callee):
    assert m.deepwrap(m.identity, callee)(1, 2, k=3) == ((1, 2), {"k": 3})
    assert m.deepwrap(m.identity, Holder().method)(1, k=3) == ((1,), {"k": 3})


@pytest.mark.parametrize(
    "wrapper, target, parameter, shown",
    [(len, 5, "target", "5"), (5, len, "wrapper", "5"), (5, 6, "target", "6")],
    ids=["target", "wrapper", "target_first"],
)
def test_deepwrap_construction_errors(m, wrapper, target, parameter, shown):
    message = (f"Error constructing: quandrel.functional.deepwrap, parameter: {parameter} = "
               f"{shown}, was not callable")
    with pytest.raises(TypeError, match=exact(message)):
        m.deepwrap(wrapper, target)
    with pytest.raises(TypeError, match=exact(message)):
        m.deepwrap(target=target, wrapper=wrapper)


def test_deepwrap_forwards_attribute_reads_and_writes(m):
    def target(x):
        """Target's doc."""
        return x

    d = m.deepwrap(m.identity, target)
    assert d.__name__ == "target" and d.__doc__ == "Target's doc."
    d.x = 1
    assert target.x == 1 and d.x == 1
    del d.x
    assert not hasattr(target, "x")
    with pytest.raises(AttributeError):
        d.missing
    assert repr(d) == f"quandrel.functional.deepwrap(wrapper = {m.identity}, target = {target})"


def test_deepwrap_without_init(m):
    bare = m.deepwrap.__new__(m.deepwrap)
    message = exact("uninitialized quandrel.functional.deepwrap object")
    with pytest.raises(RuntimeError, match=message):
        bare.x
    with pytest.raises(RuntimeError, match=message):
        bare.x = 1
    with pytest.raises(TypeError):
        bare()
    assert "<NULL>" in repr(bare)


# ------------------------------------------------------------------ recursion


# name -> (one more level around c, the argument, the result below the limit,
# the suffix of the guard that trips). Every level calls the next natively,
# with no Python frame in between; selfapply's levels end in
# identity(identity), which is identity again.
NESTING = {
    "first": (lambda m, c: m.first(c), 1, 1, "first"),
    "either_a": (lambda m, c: m.either(c, m.identity), 1, 1, "either"),
    "either_b": (lambda m, c: m.either(lambda x: None, c), 1, 1, None),  # a Python frame a level
    "callall_tuple": (lambda m, c: m.callall((c,)), 1, 1, "callall"),
    "callall_list": (lambda m, c: m.callall([m.identity, c]), 1, 1, None),
    "juxt": (lambda m, c: m.juxt(c), 1, None, "juxt"),
    "spread_target": (lambda m, c: m.spread(c, m.identity), 1, 1, None),
    "spread_transform": (lambda m, c: m.spread(m.identity, c), 1, 1, "spread"),
    "spreadN": (lambda m, c: m.spread(m.first_arg, c, *[m.identity] * 4), 1, 1, "spread"),
    "side_effect": (lambda m, c: m.side_effect(c), 1, 1, "side_effect"),
    "selfapply": (lambda m, c: m.selfapply(c), "identity", "identity", "selfapply"),
    "deepwrap_target": (lambda m, c: m.deepwrap(m.identity, c), 1, 1, "deepwrap"),
    # the identity each level calls first may trip its own guard first
    "deepwrap_wrapper": (lambda m, c: m.deepwrap(c, m.identity), 1, 1, None),
}


@pytest.mark.parametrize("case", sorted(NESTING))
def test_nested_past_the_recursion_limit(m, case):
    wrap, arg, expected, name = NESTING[case]
    arg = m.identity if arg == "identity" else arg
    expected = m.identity if expected == "identity" else expected

    def nest(depth):
        c = m.identity
        for _ in range(depth):
            c = wrap(m, c)
        return c

    limit = native_recursion_limit()
    deep = nest(limit + 50)
    for _ in range(3):  # the guard is left on the failing path too
        with pytest.raises(RecursionError) as info:
            deep(arg)
        assert name is None or str(info.value).endswith(f" while calling {name}")
    result = nest(limit // 3)(arg)
    assert expected is None or result == expected


def test_selfapply_returning_itself_natively_hits_the_guard(m):
    s = m.selfapply(functools.partial(m.first_arg))  # s(s) returns s, and so on
    with pytest.raises(RecursionError):
        s(s)


@pytest.mark.parametrize(
    "wrap",
    [
        lambda m, c: m.first(c),
        lambda m, c: m.either(c, c),
        lambda m, c: m.callall([c]),
        lambda m, c: m.callall((c,)),
        lambda m, c: m.juxt(c),
        lambda m, c: m.spread(c, c),
        lambda m, c: m.spread(c, *[m.identity] * 5),
        lambda m, c: m.side_effect(c),
        lambda m, c: m.selfapply(c),
        lambda m, c: m.deepwrap(c, m.identity),
        lambda m, c: m.deepwrap(m.identity, c),
    ],
    ids=["first", "either", "callall_list", "callall_tuple", "juxt", "spread", "spreadN",
         "side_effect", "selfapply", "deepwrap_wrapper", "deepwrap_target"],
)
@pytest.mark.unstressed  # stack depth, not the collector, is what it measures
def test_deep_nesting_deallocates(m, on_small_stack, wrap):
    on_small_stack.frees_nested(m.identity, lambda c: wrap(m, c))


@pytest.mark.parametrize(
    "build",
    [
        lambda m, node: m.first(node),
        lambda m, node: m.either(node, m.identity),
        lambda m, node: m.either(m.identity, node),
        lambda m, node: m.callall([node]),
        lambda m, node: m.juxt(m.identity, node),
        lambda m, node: m.spread(node, m.identity),
        lambda m, node: m.spread(m.identity, *[m.identity] * 4, node),
        lambda m, node: m.side_effect(node),
        lambda m, node: m.selfapply(node),
        lambda m, node: m.deepwrap(node, m.identity),
        lambda m, node: m.deepwrap(m.identity, node),
    ],
    ids=["first", "either_a", "either_b", "callall", "juxt", "spread_target", "spread_transform",
         "side_effect", "selfapply", "deepwrap_wrapper", "deepwrap_target"],
)
def test_cycle_through_combinator_is_collected(m, frees_cycle, build):
    frees_cycle(lambda node: build(m, node))


# --------------------------------------------------------------- reference counts


def pack(*args, **kwargs):
    return args, kwargs


LEAK_CASES = {
    "first": (lambda m: m.first(nothing, pack), None),
    "first_raises": (lambda m: m.first(nothing, raiser, pack), ValueError),
    "either": (lambda m: m.either(nothing, pack), None),
    "either_raises": (lambda m: m.either(raiser, pack), ValueError),
    "callall_list": (lambda m: m.callall([pack, pack]), None),
    "callall_tuple_raises": (lambda m: m.callall((pack, raiser)), ValueError),
    "juxt": (lambda m: m.juxt(pack, pack), None),
    "juxt_raises": (lambda m: m.juxt(pack, raiser), ValueError),
    "spread1": (lambda m: m.spread(pack, pack), None),
    "spread3_raises": (lambda m: m.spread(pack, pack, pack, raiser), ValueError),
    "spread20": (lambda m: m.spread(pack, *[pack] * 20), None),
    "spread5_target_raises": (lambda m: m.spread(raiser, *[pack] * 5), ValueError),
    "side_effect": (lambda m: m.side_effect(pack), None),
    "side_effect_raises": (lambda m: m.side_effect(raiser), ValueError),
    "selfapply": (lambda m: m.selfapply(lambda *a, **k: pack), None),
    "selfapply_not_callable": (lambda m: m.selfapply(pack), TypeError),
    "deepwrap": (lambda m: m.deepwrap(m.identity, pack), None),
    "deepwrap_callable": (lambda m: m.deepwrap(m.identity, lambda *a, **k: pack), None),
    "deepwrap_raises": (lambda m: m.deepwrap(raiser, pack), ValueError),
}


@pytest.mark.parametrize("case", sorted(LEAK_CASES))
def test_calls_keep_reference_counts(m, no_leaks, case):
    build, error = LEAK_CASES[case]
    c = build(m)
    arg = object()
    call_expecting(error, c, arg, k=arg)
    with no_leaks(c, arg, pack, raiser, nothing):
        for _ in range(2_000):
            call_expecting(error, c, arg, k=arg)
