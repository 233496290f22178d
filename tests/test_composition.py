"""compose, composeN, side_effect, selfapply and deepwrap: chaining callables and
feeding values onward."""
import collections
import copy
import functools
import weakref

import pytest

from conftest import (
    Holder, Recorder, Shown, Unprintable, assert_first_change_released, collector_clear,
    double, exact, inc, raiser, record,
)


EMPTY = "composeN has no functions to call: its container is empty or exhausted"


class IdentityProbe:
    """An identity callable that can be weakly referenced: held only by a
    combinator, it dies exactly when that combinator does."""

    def __call__(self, x):
        return x


def probed_compose(m, g):
    """compose(probe, g) and a weak reference to probe. compose takes no weak
    references itself; as only it holds probe, the reference shows whether
    it is still alive."""
    probe = IdentityProbe()
    return m.compose(probe, g), weakref.ref(probe)


class FnTuple(tuple):
    """A tuple subclass: not an exact tuple, so composeN iterates it generically."""


class FnList(list):
    def __str__(self):
        return "<fns>"


# --------------------------------------------------------------------- compose


def test_compose_calls_g_with_the_call_and_f_with_its_result(m):
    assert m.compose(str.upper, str.strip)("  hello  ") == "HELLO"
    # keywords go to g only; f always gets exactly g's result
    assert m.compose(record, record)(1, k=2) == ((((1,), {"k": 2}),), {})
    assert m.compose(record, record)() == ((((), {}),), {})
    assert m.compose(f=inc, g=double)(5) == 11


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((None, record), {}, "Parameter f must be callable"),
        ((record, 1), {}, "Parameter g must be callable"),
        ((1, 2), {}, "Parameter f must be callable"),
        ((inc,), {"g": None}, "Parameter g must be callable"),
        ((inc,), {}, None),
        ((), {}, None),
        ((inc, inc, inc), {}, None),
        ((inc, inc), {"h": inc}, None),
    ],
    ids=["f_none", "g_int", "f_checked_first", "g_keyword_none", "g_missing", "no_arguments",
         "surplus", "unknown_keyword"],
)
def test_compose_rejects_bad_arguments_and_keeps_its_functions(m, args, kwargs, message):
    match = f"^{message}$" if message else None
    with pytest.raises(TypeError, match=match):
        m.compose(*args, **kwargs)
    # a failed re-init stores nothing, not even an f that passed its check
    c = m.compose(inc, double)
    with pytest.raises(TypeError, match=match):
        c.__init__(*args, **kwargs)
    assert (c.f, c.g) == (inc, double)
    assert c(5) == 11


@pytest.mark.parametrize("name", ["f", "g"])
def test_compose_function_attributes(m, name):
    c = m.compose(m.identity, m.identity)
    recorder = Recorder()  # no call entry of its own: the cached one must change
    setattr(c, name, recorder)
    assert getattr(c, name) is recorder
    assert c(5) == ((5,), {})
    setattr(c, name, str)
    assert c(5) == "5"

    message = f"^{name} must be callable$"
    with pytest.raises(TypeError, match=message):
        setattr(c, name, 3)
    with pytest.raises(TypeError, match=message):
        delattr(c, name)
    assert getattr(c, name) is str


def test_compose_string_form_shows_str_of_both_functions(m):
    c = m.compose(Shown("f"), Shown("g"))
    assert repr(c) == str(c) == "quandrel.functional.Compose(f = str-f, g = str-g)"
    with pytest.raises(ValueError, match="no str"):
        repr(m.compose(inc, Unprintable()))


def test_compose_string_form_survives_str_that_replaces_the_other_function(m):
    class ReplacesG:
        def __call__(self, x):
            return x

        def __str__(self):
            c.g = len  # drops the only reference to the old g
            return "f"

    class Doomed:
        def __call__(self, x):
            return x

        def __str__(self):
            return "old-g"

    c = m.compose(ReplacesG(), Doomed())
    assert str(c) == "quandrel.functional.Compose(f = f, g = old-g)"
    assert c.g is len


@pytest.mark.parametrize("name", ["compose", "composeN"])
def test_instance_made_without_init(m, name):
    cls = getattr(m, name)
    c = cls.__new__(cls)
    with pytest.raises(TypeError, match="does not support vectorcall"):
        c(1)
    if name == "compose":
        assert repr(c) == "quandrel.functional.Compose(f = <NULL>, g = <NULL>)"
        assert c.f is None and c.g is None
        c.__init__(inc, double)
    else:
        assert repr(c) == "quandrel.functional.Compose<NULL>"
        assert c.functions is None
        c.__init__(double, inc)
    assert c(5) == 11


@pytest.mark.parametrize(
    "build, binds",
    [
        (lambda m: m.compose(m.identity, record), True),
        (lambda m: m.composeN(record, m.identity), False),
    ],
    ids=["compose", "composeN"],
)
def test_binding_as_a_class_attribute(m, build, binds):
    c = build(m)

    class Host:
        attr = c

    host = Host()
    expected = ((host, 1), {"k": 2}) if binds else ((1,), {"k": 2})
    assert Host.attr is c
    assert host.attr(1, k=2) == expected
    bound = host.attr  # the bound-method object, not the method-call shortcut
    assert bound(1, k=2) == expected


@pytest.mark.parametrize("route", ["built", "assigned", "bound"])
def test_compose_forwards_the_call_to_g_by_every_route(m, callee, route):
    if route == "built":
        c = m.compose(m.identity, callee)
        call = c
    elif route == "assigned":
        c = m.compose(m.identity, inc)
        c.g = callee  # the cached entry must follow the new function
        call = c
    else:
        c = m.compose(m.identity, callee)
        host = type("Host", (), {"attr": c})()
        call = lambda *a, **k: host.attr(*a, **k)  # noqa: E731

    prefix = (host,) if route == "bound" else ()
    assert call(1, 2, k=3) == ((*prefix, 1, 2), {"k": 3})
    assert call() == (prefix, {})
    assert call(k=1) == (prefix, {"k": 1})
    # f is called with g's result alone
    assert m.compose(callee, m.identity)(5) == ((5,), {})


def test_composeN_recursing_into_itself(m):
    functions = [m.identity]
    c = m.composeN(functions)
    functions.insert(0, c)
    with pytest.raises(RecursionError) as info:
        c(1)
    assert str(info.value).endswith(" while calling composeN")
    functions.pop(0)
    assert c(1) == 1


@pytest.mark.parametrize(
    "side, how, first, second",
    [
        ("f", "setattr", 2, 10),
        ("g", "setattr", 2, 10),
        # re-init swaps both; f is read only after g returns
        ("f", "reinit", 2, 100),
        ("g", "reinit", 20, 100),
    ],
)
def test_compose_function_replacing_itself_mid_call(m, side, how, first, second):
    outer = m.compose(m.identity, m.identity)
    replacement = lambda x: x * 10  # noqa: E731
    seen = []

    def swap(x):
        if how == "setattr":
            setattr(outer, side, replacement)
        else:
            outer.__init__(replacement, replacement)
        seen.append(alive() is not None)
        return x + 1

    # a native callable that still reads its own fields after swap returns
    inner, alive = probed_compose(m, swap)
    setattr(outer, side, inner)
    del inner

    assert outer(1) == first
    assert seen == [True], "the function being called was freed under it"
    assert alive() is None
    assert outer(1) == second


# -------------------------------------------------------------------- composeN

CONTAINERS = {
    "varargs": lambda fs: tuple(fs),
    "tuple": lambda fs: (tuple(fs),),
    "list": lambda fs: (list(fs),),
    "deque": lambda fs: (collections.deque(fs),),
    "tuple_subclass": lambda fs: (FnTuple(fs),),
}


@pytest.fixture(params=sorted(CONTAINERS))
def given(request):
    """How composeN receives its functions: the constructor's arguments."""
    return CONTAINERS[request.param]


def test_composeN_chains_in_reading_order(m, given):
    c = m.composeN(*given([record, lambda r: ("second", r), lambda r: ("third", r)]))
    assert c(1, k=2) == ("third", ("second", ((1,), {"k": 2})))
    assert c(1, k=2) == ("third", ("second", ((1,), {"k": 2})))  # read afresh
    assert m.composeN(*given([record, m.identity]))() == ((), {})


def test_composeN_error_ends_the_chain(m, given):
    before, after = Recorder(), Recorder()
    c = m.composeN(*given([before, raiser, after]))
    with pytest.raises(ValueError, match="boom"):
        c(1)
    assert before.calls == [((1,), {})]
    assert after.calls == []


@pytest.mark.parametrize(
    "functions",
    [(), [], collections.deque(), iter(()), FnTuple()],
    ids=["tuple", "list", "deque", "iterator", "tuple_subclass"],
)
def test_composeN_with_nothing_to_call(m, functions):
    c = m.composeN(functions)
    for _ in range(2):
        with pytest.raises(TypeError, match=f"^{EMPTY}$"):
            c(1)


def test_composeN_needs_an_argument(m):
    with pytest.raises(TypeError, match="^compose takes at least one argument$"):
        m.composeN()
    with pytest.raises(TypeError, match="^compose takes at least one argument$"):
        m.composeN(f=inc)


def test_composeN_ignores_keywords_at_construction(m):
    assert m.composeN(inc, double, x=1).functions == (inc, double)
    lone = m.composeN(inc, x=1)
    assert lone.functions is inc
    with pytest.raises(TypeError, match="'function' object is not iterable"):
        lone(1)


def test_composeN_one_shot_iterator(m):
    c = m.composeN(iter([inc, double]))
    assert c(1) == 4
    with pytest.raises(TypeError, match=f"^{EMPTY}$"):
        c(1)


def test_composeN_iteration_error(m):
    def functions(fail_after):
        for f in (inc, double)[:fail_after]:
            yield f
        raise KeyError("iteration")

    for fail_after in (0, 1, 2):
        with pytest.raises(KeyError, match="iteration"):
            m.composeN(functions(fail_after))(1)


def test_composeN_list_is_read_live(m):
    functions = [inc]
    c = m.composeN(functions)
    assert c(1) == 2
    functions.append(double)
    assert c(1) == 4

    def grow(x):
        functions.append(double)
        return x

    functions[:] = [grow, inc]
    assert c(1) == 4  # double, appended during the call, is called in the same call
    assert functions == [grow, inc, double]


def test_composeN_list_cleared_mid_call(m):
    after = Recorder()
    seen = []

    def clear(x):
        functions.clear()
        seen.append(alive() is not None)
        return x + 1

    inner, alive = probed_compose(m, clear)  # reads its own fields after clear returns
    # not first in the list: the head of the chain is fetched on its own path
    functions = [m.identity, inner, after]
    del inner
    c = m.composeN(functions)

    assert c(1) == 2
    assert seen == [True], "the function being called was freed under it"
    assert after.calls == []
    with pytest.raises(TypeError, match=f"^{EMPTY}$"):
        c(1)


def test_composeN_reinit_mid_call_finishes_the_old_chain(m):
    seen = []

    def reinit(x):
        c.__init__(double, m.identity)
        seen.append(alive() is not None)
        return x + 1

    inner, alive = probed_compose(m, reinit)
    c = m.composeN(inner, inc)
    del inner

    assert c(1) == 3
    assert seen == [True]
    assert_first_change_released(alive)
    assert c(1) == 2
    del c
    assert alive() is None


@pytest.mark.parametrize(
    "new_args, result",
    [(([double],), 2), ((double, inc), 3), ((inc, inc, double), 6), ((double,) * 4, 16)],
    ids=["list", "fewer", "as_many", "more"],
)
def test_composeN_reinit_replaces_the_functions_given_one_by_one(m, new_args, result):
    # The functions given one by one live in the record, sized for them:
    # __init__ stores its arguments instead, as on an instance built from a
    # container, and the old functions go when no call runs.
    old = IdentityProbe()
    alive = weakref.ref(old)
    c = m.composeN(old, inc, inc)
    del old
    c.__init__(*new_args)
    assert_first_change_released(alive)
    shown = new_args[0] if len(new_args) == 1 else new_args
    assert c.functions is shown if len(new_args) == 1 else c.functions == shown
    assert repr(c) == "quandrel.functional.Compose" + str(shown)
    assert c(1) == result
    assert copy.copy(c).functions == shown
    del c
    assert alive() is None


def test_composeN_reinit_mid_call_keeps_the_running_chain_and_serves_nested_calls(m):
    # The running call finishes the chain it started with; a call it makes
    # meanwhile already sees the new container, and the old functions are
    # released no sooner than the running call returns.
    seen = []

    def reinit(x):
        if x == 1:
            c.__init__([double])
            seen.append((c(10), alive_tail() is not None))
        return x + 1

    tail = IdentityProbe()
    alive_tail = weakref.ref(tail)
    c = m.composeN(reinit, tail, inc)
    del tail

    assert c(1) == 3
    assert seen == [(20, True)]
    assert_first_change_released(alive_tail)
    assert c(1) == 2 and c.functions == [double]
    del c
    assert alive_tail() is None


def test_composeN_cleared_by_the_collector_refuses_calls(m):
    message = exact("uninitialized quandrel.functional.composeN object")
    for c in (m.composeN(inc, double), m.composeN([inc, double])):
        collector_clear(c)
        with pytest.raises(RuntimeError, match=message):
            c(1)
        with pytest.raises(RuntimeError, match=message):
            c.__reduce__()
        assert c.functions is None
        assert repr(c) == "quandrel.functional.Compose<NULL>"
        c.__init__(inc, double)  # filled again, with a container of its own
        assert c(1) == 4


def test_composeN_string_form_shows_str_of_its_container(m):
    a, b = Shown("a"), Shown("b")
    c = m.composeN(a, b)
    assert repr(c) == str(c) == "quandrel.functional.Compose" + str((a, b))
    assert repr(m.composeN(FnList([a]))) == "quandrel.functional.Compose<fns>"
    with pytest.raises(AttributeError):
        c.functions = ()


@pytest.mark.parametrize(
    "name, summary",
    [
        ("side_effect", "Execute a function for its side effect, returning the input unchanged."),
        ("selfapply", "Call target, then call its result with the same arguments."),
        ("deepwrap", "Recursively wrap callable results with a transformer."),
    ],
)
def test_docstring_summary(m, name, summary):
    assert getattr(m, name).__doc__.splitlines()[0] == summary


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


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda m: m.selfapply(lambda *a: record), lambda host: ((host, 1), {})),
        (lambda m: m.deepwrap(m.identity, record), lambda host: ((host, 1), {})),
    ],
    ids=["selfapply", "deepwrap"],
)
def test_binds_as_a_method(m, build, expected):
    combinator = build(m)
    host = type("Host", (), {"attr": combinator})()
    assert type(host).attr is combinator
    assert host.attr(1) == expected(host)


def test_side_effect_does_not_bind(m):
    built = m.side_effect(record)
    host = type("Host", (), {"attr": built})()
    assert host.attr is built


def test_selfapply_returning_itself_natively_hits_the_guard(m):
    s = m.selfapply(functools.partial(m.first_arg))  # s(s) returns s, and so on
    with pytest.raises(RecursionError):
        s(s)
