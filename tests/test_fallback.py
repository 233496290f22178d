"""first, either and firstof: fallback chains that stop at the first result that is not None."""

import pytest

from conftest import (
    Recorder, Skipper, double, exact, inc, nothing, raiser, record, returning,
)


@pytest.mark.parametrize(
    "name, summary",
    [
        ("first", "Return the result of the first function that doesn't return None."),
        ("either", "Try function 'a' first; if it returns None, try 'b' instead."),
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
    ],
    ids=["either_a", "either_b", "either_keywords"],
)
def test_none_is_refused_at_construction(m, build, message):
    with pytest.raises(TypeError, match=exact(message)):
        build(m)


@pytest.mark.parametrize("build", [lambda m: m.first(record), lambda m: m.either(record, record)],
                         ids=["first", "either"])
def test_does_not_bind(m, build):
    built = build(m)
    host = type("Host", (), {"attr": built})()
    assert host.attr is built


def test_either_reinit_with_none_keeps_its_functions(m):
    e = m.either(nothing, record)
    with pytest.raises(TypeError):
        e.__init__(None, nothing)
    assert e(1) == ((1,), {})


# --------------------------------------------------------------------- firstof


@pytest.mark.parametrize(
    "values, expected, called",
    [
        ([None, 0, 1], 0, 2),  # only None is skipped
        (["", 1], "", 1),
        ([False, 1], False, 1),
        ([None, None], None, 2),  # the last result is returned as it is
        ([None], None, 1),
        ([5], 5, 1),
        ([], None, 0),
    ],
)
def test_firstof_returns_the_first_result_that_is_not_none(m, values, expected, called):
    calls = []
    result = m.firstof(*(returning(v, calls) for v in values))(1, k=2)
    assert result == expected and type(result) is type(expected)
    assert calls == values[:called]


def test_firstof_error_ends_the_chain(m):
    after = Recorder()
    with pytest.raises(ValueError, match="boom"):
        m.firstof(nothing, raiser, after)(1)
    assert after.calls == []


@pytest.mark.parametrize(
    "functions, position",
    [((None,), 1), ((inc, None), 2), ((inc, inc, None, inc), 3)],
)
def test_firstof_refuses_none(m, functions, position):
    message = f"^firstof\\(\\) argument {position} must be callable, not None$"
    with pytest.raises(TypeError, match=message):
        m.firstof(*functions)


def test_firstof_construction(m):
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        m.firstof(inc, k=double)
    # other non-callables are only found out when the chain reaches them
    fo = m.firstof(lambda: 1, 5)
    assert fo() == 1
    with pytest.raises(TypeError, match="'int' object is not callable"):
        m.firstof(nothing, 5)()

    cls = type(m.firstof(inc))
    assert f"{cls.__module__}.{cls.__qualname__}" == "quandrel.functional.firstof"
    assert all(value is not cls for value in vars(m).values())
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


def test_firstof_forwards_the_call_by_every_route(m, callee):
    skipper = Skipper()
    fo = m.firstof(skipper.method, callee)
    assert fo(1, 2, k=3) == ((1, 2), {"k": 3})
    assert fo() == ((), {})
    assert fo(k=1) == ((), {"k": 1})
    assert skipper.calls == [((1, 2), {"k": 3}), ((), {}), ((), {"k": 1})]
    assert m.firstof(callee, raiser)(1, k=2) == ((1,), {"k": 2})


def test_firstof_does_not_bind_as_a_class_attribute(m):
    c = m.firstof(record)

    class Host:
        attr = c

    host = Host()
    expected = ((1,), {"k": 2})
    assert Host.attr is c
    assert host.attr(1, k=2) == expected
    bound = host.attr  # the bound-method object, not the method-call shortcut
    assert bound(1, k=2) == expected
