"""callall, juxt and spread: one call fanned out to many functions."""
import gc
import weakref

import pytest

from conftest import (
    Holder, Recorder, Shown, Skipper, Token, exact, nothing, raiser, record,
)


@pytest.mark.parametrize(
    "name, summary",
    [
        ("callall", "Call all functions with the same arguments, return the last result."),
        ("juxt", "Juxtapose functions: call each with the same args, return tuple of results."),
        ("spread", "Apply transforms to args, then pass transformed args to target."),
    ],
)
def test_docstring_summary(m, name, summary):
    assert getattr(m, name).__doc__.splitlines()[0] == summary


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda m: m.spread(None, record), "spread() argument 1 must be callable, not None"),
        (lambda m: m.spread(record, None), "spread() argument 2 must be callable, not None"),
        (lambda m: m.spread(record, *[record] * 6, None),
         "spread() argument 8 must be callable, not None"),
    ],
    ids=["spread_target", "spread_transform", "spread_many"],
)
def test_none_is_refused_at_construction(m, build, message):
    with pytest.raises(TypeError, match=exact(message)):
        build(m)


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
    ],
    ids=["juxt", "spread"],
)
def test_binds_as_a_method(m, build, expected):
    combinator = build(m)
    host = type("Host", (), {"attr": combinator})()
    assert type(host).attr is combinator
    assert host.attr(1) == expected(host)


def test_callall_does_not_bind(m):
    built = m.callall([record])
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
