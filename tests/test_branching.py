"""Two-way branches (ternary_predicate, if_then_else), conditional wrappers
(when, when_not, when_predicate, when_not_none) and arity_dispatch."""
import weakref

import pytest

from conftest import (
    Answers, BadTruth, Empty, Falsy, Recorder, assert_first_change_released, bad_truth,
    collector_clear, double, exact, nothing, raiser, record,
)

METHOD_DESCRIPTOR = 1 << 17
BIG = 10**30  # not a cached small int, so identity checks mean something


def is_int(*args, **kwargs):
    return bool(args) and type(args[0]) is int


def answering(value, calls=None):
    """A predicate that answers `value` and records what it was asked."""

    def predicate(*args, **kwargs):
        if calls is not None:
            calls.append((args, kwargs))
        return value

    return predicate


def signature_and_summary(cls):
    lines = cls.__doc__.split("\n\n")
    return lines[0], lines[1]


@pytest.mark.parametrize(
    "name, summary",
    [
        ("ternary_predicate", "Ternary conditional: condition ? on_true : on_false."),
        ("if_then_else", "Conditional dispatch with optional argument slicing."),
        ("when", "Call action when predicate is truthy, otherwise return the\n"
                 "first argument unchanged."),
        ("when_not", "Return the first argument unchanged when predicate is truthy,\n"
                     "otherwise call action with the original arguments."),
        ("when_predicate",
         "Conditional function application: call function only if predicate is truthy."),
        ("when_not_none", "Call target only if all arguments are not None."),
        ("arity_dispatch", "Fast dispatch based on the number of positional arguments."),
    ],
)
def test_docstring_summaries(m, name, summary):
    paragraphs = getattr(m, name).__doc__.split("\n\n")
    if name == "arity_dispatch":  # the readable call form stays, as prose above the summary
        assert paragraphs.pop(0) == "arity_dispatch(handler_0, handler_1, ..., handler_n)"
    assert paragraphs[0] == summary


@pytest.mark.parametrize(
    "name", ["ternary_predicate", "if_then_else", "when", "when_not", "when_predicate",
             "when_not_none", "arity_dispatch"],
)
def test_types_cannot_be_subclassed(m, name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(m, name),), {})


# ------------------------------------------------------------ ternary_predicate


def test_ternary_predicate_picks_a_branch(m):
    tp = m.ternary_predicate(is_int, double, str)
    assert tp(3) == 6
    assert tp("a") == "a"
    assert tp([1]) == "[1]"


@pytest.mark.parametrize("answer, chosen", [(7, "yes"), ([], "no"), (None, "no"), ("x", "yes")])
def test_ternary_predicate_returns_the_branch_result_unconverted(m, answer, chosen):
    result = object()
    calls = []
    yes, no = Recorder(), Recorder()
    branches = {"yes": yes, "no": no}
    branches[chosen] = lambda *a, **k: result
    tp = m.ternary_predicate(answering(answer, calls), branches["yes"], branches["no"])
    assert tp(1, 2, k=3) is result
    assert calls == [((1, 2), {"k": 3})]
    assert yes.calls == no.calls == []


def test_ternary_predicate_passes_keywords_to_condition_and_branch(m, callee):
    calls = []
    tp = m.ternary_predicate(answering(True, calls), callee, raiser)
    assert tp(1, k=2) == ((1,), {"k": 2})
    assert calls == [((1,), {"k": 2})]


@pytest.mark.parametrize(
    "condition, on_true, on_false, error",
    [
        (1, record, record, TypeError),  # accepted at construction, fails when called
        (raiser, Recorder(), Recorder(), ValueError),
        (bad_truth, Recorder(), Recorder(), ZeroDivisionError),
    ],
    ids=["condition_not_callable", "condition_raises", "truth_raises"],
)
def test_ternary_predicate_errors_end_the_call(m, condition, on_true, on_false, error):
    tp = m.ternary_predicate(condition, on_true, on_false)
    with pytest.raises(error):
        tp(3)
    for branch in (on_true, on_false):
        assert getattr(branch, "calls", []) == []


def test_ternary_predicate_needs_only_the_chosen_branch_callable(m):
    tp = m.ternary_predicate(is_int, 5, record)
    assert tp("a") == (("a",), {})
    with pytest.raises(TypeError):
        tp(3)


def test_ternary_predicate_attributes_are_read_only(m):
    tp = m.ternary_predicate(condition=is_int, on_true=double, on_false=str)
    assert (tp.condition, tp.on_true, tp.on_false) == (is_int, double, str)
    for name in ("condition", "on_true", "on_false"):
        with pytest.raises(AttributeError):
            setattr(tp, name, record)
    with pytest.raises(TypeError):
        m.ternary_predicate(is_int, double)


def test_ternary_predicate_made_without_init(m):
    tp = m.ternary_predicate.__new__(m.ternary_predicate)
    assert (tp.condition, tp.on_true, tp.on_false) == (None, None, None)
    with pytest.raises(TypeError, match="does not support vectorcall"):
        tp(1)
    tp.__init__(is_int, double, str)
    assert tp(2) == 4


def test_ternary_predicate_condition_may_rerun_init(m):
    # The condition replaces itself (its last reference) and both branches.
    def condition(x):
        tp.__init__(is_int, str, double)
        return alive() is not None

    alive = weakref.ref(condition)
    tp = m.ternary_predicate(condition, double, str)
    del condition
    assert tp(3) == "3"  # the new on_true; the old condition lived through its call
    assert_first_change_released(alive)
    assert tp(3) == "3"
    del tp
    assert alive() is None


# ------------------------------------------------------------------ if_then_else


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((3,), {}, 6),
        (("a",), {}, "same"),
        (("a", "b"), {}, None),  # the first-argument rule wants exactly one
        ((), {}, None),
        ((), {"x": 1}, None),  # keywords never stand in
    ],
    ids=["then", "one_argument", "two_arguments", "nothing", "keywords_only"],
)
def test_if_then_else_none_branch_answers_with_the_one_argument(m, args, kwargs, expected):
    ie = m.if_then_else(is_int, lambda x: x * 2, None)
    result = ie(*args, **kwargs)
    if expected == "same":
        assert result is args[0]
    else:
        assert result == expected


def test_if_then_else_none_then_branch(m):
    ie = m.if_then_else(is_int, None, str)
    big = BIG
    assert ie(big) is big
    assert ie("a") == "a"
    assert ie(["a"]) == "['a']"
    assert m.if_then_else(is_int, None, None)(big) is big


@pytest.mark.parametrize("answer, called", [(1, "then"), ([1], "then"), (0, "otherwise"),
                                            ((), "otherwise"), (None, "otherwise")])
def test_if_then_else_branches_get_the_full_call(m, answer, called):
    then, otherwise = Recorder(), Recorder()
    ie = m.if_then_else(answering(answer), then, otherwise)
    assert ie(1, 2, k=3) == ((1, 2), {"k": 3})
    chosen, other = (then, otherwise) if called == "then" else (otherwise, then)
    assert chosen.calls == [((1, 2), {"k": 3})]
    assert other.calls == []


@pytest.mark.parametrize(
    "from_arg, args, seen",
    [(0, (1, 2, 3), (1, 2, 3)), (1, (1, 2, 3), (2, 3)), (3, (1, 2, 3), ()), (2, (1, 2), ())],
)
def test_if_then_else_test_sees_a_window_and_every_keyword(m, from_arg, args, seen):
    calls = []
    then = Recorder()
    ie = m.if_then_else(answering(True, calls), then, None, from_arg)
    assert ie(*args, k=4) == (args, {"k": 4})
    assert calls == [(seen, {"k": 4})]
    assert then.calls == [(args, {"k": 4})]


@pytest.mark.parametrize(
    "from_arg, args, kwargs, shown",
    [
        (2, (1,), {}, 2),
        (1, (), {"k": 1}, 1),  # keywords do not count
        (-1, (1, 2), {}, -1),
        (-(2**31), (1,), {}, -(2**31)),
    ],
    ids=["short", "keywords_only", "negative", "int_min"],
)
def test_if_then_else_window_outside_the_arguments_is_refused(m, from_arg, args, kwargs, shown):
    calls = []
    ie = m.if_then_else(answering(True, calls), record, record, from_arg=from_arg)
    message = f"error calling if_then_else from_arg {shown}, when only {len(args)} positional parameters"
    for _ in range(2):
        with pytest.raises(RuntimeError, match=exact(message)):
            ie(*args, **kwargs)
    assert calls == []


def test_if_then_else_bound_method_tests_the_call_arguments(m):
    calls = []

    class Host:
        check = m.if_then_else(answering(True, calls), record, None, 1)

    host = Host()
    assert Host.__dict__["check"].__get__(None, Host) is Host.__dict__["check"]
    assert host.check(3) == ((host, 3), {})
    assert calls == [((3,), {})]
    assert not type(Host.__dict__["check"]).__flags__ & METHOD_DESCRIPTOR


def test_if_then_else_reaches_every_kind_of_callee(m, callee):
    assert m.if_then_else(callee, callee, None)(1, k=2) == ((1,), {"k": 2})
    assert m.if_then_else(nothing, raiser, callee)(1, k=2) == ((1,), {"k": 2})


@pytest.mark.parametrize(
    "args, name, shown",
    [
        ((1, record, record), "test", "1"),
        ((None, record, record), "test", "None"),
        ((record, "x", record), "then", "x"),
        ((record, None, 2.5), "otherwise", "2.5"),
        ((3, 4, 5), "test", "3"),  # tested in order
    ],
)
def test_if_then_else_refuses_non_callables(m, args, name, shown):
    message = f"Parameter '{name}' must be callable, but was: {shown}"
    with pytest.raises(TypeError, match=exact(message)):
        m.if_then_else(*args)


@pytest.mark.parametrize(
    "args, kwargs",
    [((record, record), {}), ((record, record, record), {"from_arg": "1"}),
     ((record, record, record, 0, 1), {}), ((record, record, record), {"start": 1})],
    ids=["missing_otherwise", "from_arg_not_int", "surplus", "unknown_keyword"],
)
def test_if_then_else_argument_errors(m, args, kwargs):
    with pytest.raises(TypeError):
        m.if_then_else(*args, **kwargs)


@pytest.mark.parametrize(
    "test, error",
    [(raiser, ValueError), (bad_truth, ZeroDivisionError)],
    ids=["test_raises", "truth_raises"],
)
def test_if_then_else_test_errors_end_the_call(m, test, error):
    then, otherwise = Recorder(), Recorder()
    with pytest.raises(error):
        m.if_then_else(test, then, otherwise)(1)
    assert then.calls == otherwise.calls == []


def test_if_then_else_test_may_rerun_init(m):
    def test(x):
        m.if_then_else.__init__(ie, is_int, None, str)  # drops the only reference to test
        return alive() is not None

    alive = weakref.ref(test)
    ie = m.if_then_else(test, double, double)
    del test
    big = BIG
    assert ie(big) is big  # then, as replaced meanwhile: None
    assert_first_change_released(alive)
    del ie
    assert alive() is None


# ------------------------------------------------------------- when, when_not


@pytest.mark.parametrize(
    "kind, arg, expected",
    [("when", 3, 6), ("when", "a", "same"), ("when_not", 3, "same"), ("when_not", "a", "aa")],
)
def test_when_and_when_not(m, kind, arg, expected):
    result = getattr(m, kind)(is_int, double)(arg)
    assert result is arg if expected == "same" else result == expected


@pytest.mark.parametrize("kind, answer", [("when", 0), ("when_not", 1)])
@pytest.mark.parametrize(
    "args, kwargs, expected",
    [((BIG, 2), {}, BIG), ((), {}, None), ((), {"x": 1}, None), ((BIG,), {"x": 1}, BIG)],
    ids=["several", "nothing", "keywords_only", "one_and_keywords"],
)
def test_pass_through_is_the_first_positional_argument(m, kind, answer, args, kwargs, expected):
    action = Recorder()
    result = getattr(m, kind)(answering(answer), action)(*args, **kwargs)
    assert result is (args[0] if args else None)
    assert action.calls == []


@pytest.mark.parametrize("kind, answer", [("when", [1]), ("when_not", "")])
def test_conditional_action_gets_the_full_call(m, kind, answer, callee):
    calls = []
    wrapped = getattr(m, kind)(answering(answer, calls), callee)
    assert wrapped(1, 2, k=3) == ((1, 2), {"k": 3})
    assert calls == [((1, 2), {"k": 3})]


@pytest.mark.parametrize("kind", ["when", "when_not"])
@pytest.mark.parametrize(
    "args, name, shown",
    [((1, record), "predicate", "1"), ((record, 1), "action", "1"),
     ((None, record), "predicate", "None"), ((record, None), "action", "None"),
     (("p", "a"), "predicate", "p")],
)
def test_conditional_refuses_non_callables(m, kind, args, name, shown):
    message = f"Parameter '{name}' must be callable, but was: {shown}"
    with pytest.raises(TypeError, match=exact(message)):
        getattr(m, kind)(*args)
    with pytest.raises(TypeError):
        getattr(m, kind)(record)


@pytest.mark.parametrize("kind", ["when", "when_not"])
@pytest.mark.parametrize("predicate, error", [(raiser, ValueError), (bad_truth, ZeroDivisionError)])
def test_conditional_predicate_errors_end_the_call(m, kind, predicate, error):
    action = Recorder()
    with pytest.raises(error):
        getattr(m, kind)(predicate, action)(1)
    assert action.calls == []


@pytest.mark.parametrize("kind, answer", [("when", False), ("when_not", True)])
def test_conditional_bound_method_passes_its_owner_through(m, kind, answer):
    class Host:
        check = getattr(m, kind)(answering(answer), record)

    host = Host()
    assert host.check(1) is host
    assert Host.check is Host.__dict__["check"]
    assert not type(Host.check).__flags__ & METHOD_DESCRIPTOR


def test_conditional_by_keyword_and_init_run_again(m):
    w = m.when(predicate=is_int, action=double)
    assert w(2) == 4
    m.when.__init__(w, is_int, str)
    assert w(2) == "2"
    # The pass-through answer is the type's, whichever way __init__ ran.
    wn = m.when_not(is_int, str)
    m.when_not.__init__(wn, is_int, str)
    assert wn(2) == 2


@pytest.mark.parametrize("kind", ["when", "when_not"])
def test_conditional_made_without_init(m, kind):
    cls = getattr(m, kind)
    bare = cls.__new__(cls)
    with pytest.raises(TypeError, match="does not support vectorcall"):
        bare(1)


@pytest.mark.parametrize("kind", ["when", "when_not"])
def test_conditional_cleared_by_the_collector_refuses_calls(m, kind):
    wrapped = getattr(m, kind)(is_int, double)
    collector_clear(wrapped)
    with pytest.raises(RuntimeError, match=exact(f"uninitialized quandrel.functional.{kind} object")):
        wrapped(1)


# ---------------------------------------------------------------- when_predicate


def test_when_predicate(m):
    wp = m.when_predicate(is_int, double)
    assert wp(3) == 6
    assert wp("a") is None  # not the argument
    assert (wp.predicate, wp.function) == (is_int, double)
    for name in ("predicate", "function"):
        with pytest.raises(AttributeError):
            setattr(wp, name, record)


def test_when_predicate_passes_the_call_on(m, callee):
    calls = []
    wp = m.when_predicate(predicate=answering(7, calls), function=callee)
    assert wp(1, k=2) == ((1,), {"k": 2})
    assert calls == [((1,), {"k": 2})]


@pytest.mark.parametrize(
    "predicate, function, error",
    [(1, record, TypeError), (raiser, record, ValueError), (bad_truth, record, ZeroDivisionError),
     (is_int, 1, TypeError)],
    ids=["predicate_not_callable", "predicate_raises", "truth_raises", "function_not_callable"],
)
def test_when_predicate_failures_come_at_call_time(m, predicate, function, error):
    wp = m.when_predicate(predicate, function)
    with pytest.raises(error):
        wp(3)


def test_when_predicate_is_not_bound(m):
    class Host:
        check = m.when_predicate(answering(True), record)

    assert Host().check(1) == ((1,), {})
    with pytest.raises(TypeError):
        m.when_predicate(is_int)


def test_when_predicate_cleared_by_the_collector(m):
    wp = m.when_predicate(is_int, double)
    collector_clear(wp)
    assert wp.predicate is None
    with pytest.raises(RuntimeError):
        wp(3)


# ----------------------------------------------------------------- when_not_none


def add(a=0, b=0):
    return a + b


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [((1, 2), {}, 3), ((1, None), {}, None), ((None,), {}, None), ((1,), {"b": None}, None),
     ((), {}, 0), ((), {"a": 1, "b": 2}, 3)],
    ids=["values", "none_positional", "only_none", "none_keyword", "nothing", "keywords"],
)
def test_when_not_none(m, args, kwargs, expected):
    target = Recorder()
    wn = m.when_not_none(lambda *a, **k: (target(*a, **k), add(*a, **k))[1])
    assert wn(*args, **kwargs) == expected
    assert len(target.calls) == (expected is not None)


def test_when_not_none_tests_identity_not_equality(m):
    class LikeNone:
        def __eq__(self, other):
            return other is None

        __hash__ = object.__hash__

    like = LikeNone()
    assert m.when_not_none(record)(like, k=like) == ((like,), {"k": like})


def test_when_not_none_reaches_every_kind_of_callee(m, callee):
    assert m.when_not_none(callee)(1, k=2) == ((1,), {"k": 2})


@pytest.mark.parametrize("target, shown", [(3, "3"), (None, "None"), ("f", "f")])
def test_when_not_none_refuses_non_callables(m, target, shown):
    message = (f"Error constructing: quandrel.functional.when_not_none, parameter target: {shown}"
               " must be callable")
    with pytest.raises(TypeError, match=exact(message)):
        m.when_not_none(target)


def test_when_not_none_stands_in_for_its_target(m):
    def target(a, b):
        """Adds."""
        return a + b

    wn = m.when_not_none(target=target)
    assert (wn.__name__, wn.__doc__) == ("target", "Adds.")
    # but it is no function: inspect would take the target's signature for its own
    assert wn.__class__ is type(wn) is m.when_not_none
    assert not isinstance(wn, type(target))
    assert wn.__wrapped__ is target
    wn.note = "kept"
    assert target.note == "kept"
    del wn.note
    assert not hasattr(target, "note")
    assert repr(wn) == str(wn) == f"quandrel.functional.when_not_none({target})"


def test_when_not_none_binds_like_a_function(m):
    class Host:
        total = m.when_not_none(record)

    host = Host()
    assert host.total(1) == ((host, 1), {})
    assert host.total(None) is None
    assert type(Host.__dict__["total"]).__flags__ & METHOD_DESCRIPTOR


def test_when_not_none_without_target_refuses_forwarding(m):
    bare = m.when_not_none.__new__(m.when_not_none)
    cleared = m.when_not_none(record)
    collector_clear(cleared)
    message = exact("uninitialized quandrel.functional.when_not_none object")
    for wn in (bare, cleared):
        with pytest.raises(RuntimeError, match=message):
            wn.__name__
        with pytest.raises(RuntimeError, match=message):
            wn.x = 1
        with pytest.raises(RuntimeError, match=message):
            del wn.x
        assert repr(wn) == "quandrel.functional.when_not_none(<NULL>)"
    with pytest.raises(TypeError, match="does not support vectorcall"):
        bare(1)
    with pytest.raises(RuntimeError, match=message):
        cleared(1)
    assert cleared(None) is None  # refused before the target is needed
    m.when_not_none.__init__(bare, record)
    assert bare(1) == ((1,), {})


def test_when_not_none_target_may_rerun_init(m):
    def target(x):
        m.when_not_none.__init__(wn, str)  # drops the only reference to target
        return alive() is not None

    alive = weakref.ref(target)
    wn = m.when_not_none(target)
    del target
    assert wn(1) is True
    assert wn(1) == "1"


# ---------------------------------------------------------------- arity_dispatch


def named(label):
    def handler(*args, **kwargs):
        return label, args, kwargs

    return handler


@pytest.mark.parametrize(
    "args, kwargs, label",
    [((), {}, "zero"), ((1,), {}, "one"), ((1, 2), {}, "generic"), ((1, 2, 3), {}, "generic"),
     ((), {"x": 1}, "zero"), ((1,), {"x": 1, "y": 2}, "one")],
)
def test_arity_dispatch_selects_by_positional_count(m, args, kwargs, label):
    ad = m.arity_dispatch(named("zero"), named("one"), named("generic"))
    assert ad(*args, **kwargs) == (label, args, kwargs)


def test_arity_dispatch_with_two_handlers(m):
    ad = m.arity_dispatch(named("a"), named("b"))
    assert ad()[0] == ad(k=1)[0] == "a"
    assert ad(1)[0] == ad(*range(100))[0] == "b"


def test_arity_dispatch_reaches_every_kind_of_callee(m, callee):
    ad = m.arity_dispatch(raiser, callee)
    assert ad(1, k=2) == ((1,), {"k": 2})
    with pytest.raises(ValueError, match="boom"):  # a handler's error passes through
        ad()


@pytest.mark.parametrize(
    "args, message",
    [
        ((), "arity_dispatch requires at least 2 handlers (one or more specific + a generic fallback)"),
        ((record,), "arity_dispatch requires at least 2 handlers (one or more specific + a generic fallback)"),
        ((record, 3), "arity_dispatch handler 1 must be callable, got 3"),
        ((None, 3), "arity_dispatch handler 0 must be callable, got None"),
        ((record, record, "x"), "arity_dispatch handler 2 must be callable, got x"),
    ],
)
def test_arity_dispatch_construction_errors(m, args, message):
    with pytest.raises(TypeError, match=exact(message)):
        m.arity_dispatch(*args)


def test_arity_dispatch_ignores_keywords_at_construction(m):
    ad = m.arity_dispatch(named("a"), named("b"), handler=3)
    assert ad()[0] == "a"


def test_arity_dispatch_string_forms(m):
    class Shown:
        def __call__(self):
            return None

        def __repr__(self):
            return "shown"

        def __str__(self):
            return "not this"

    f, g = Shown(), record
    ad = m.arity_dispatch(f, g)
    assert repr(ad) == str(ad) == f"quandrel.functional.arity_dispatch(shown, {g!r})"
    big = m.arity_dispatch(*[f] * 50_000)  # one join: linear in the handlers
    assert repr(big) == "quandrel.functional.arity_dispatch(" + ", ".join(["shown"] * 50_000) + ")"


def test_arity_dispatch_attributes_fall_back_to_the_last_handler(m):
    def last():
        """Last."""

    last.extra = 5
    ad = m.arity_dispatch(named("first"), last)
    assert ad.__class__ is m.arity_dispatch
    assert ad.__doc__ == m.arity_dispatch.__doc__  # the type's own
    assert (ad.__name__, ad.extra) == ("last", 5)
    with pytest.raises(AttributeError):
        ad.missing_everywhere
    with pytest.raises(AttributeError):
        ad.x = 1


def test_arity_dispatch_binds_and_the_owner_counts(m):
    class Host:
        act = m.arity_dispatch(named("zero"), named("one"), named("more"))

    host = Host()
    assert host.act() == ("one", (host,), {})
    assert host.act(1) == ("more", (host, 1), {})
    assert Host.act() == ("zero", (), {})
    assert type(Host.act).__flags__ & METHOD_DESCRIPTOR


def test_arity_dispatch_cleared_by_the_collector(m):
    ad = m.arity_dispatch(record, record)
    collector_clear(ad)
    message = exact("uninitialized quandrel.functional.arity_dispatch object")
    with pytest.raises(RuntimeError, match=message):
        ad(1)
    with pytest.raises(RuntimeError, match=message):
        ad.__name__
    assert ad.__class__ is m.arity_dispatch  # its own attributes still answer
    assert repr(ad) == "quandrel.functional.arity_dispatch(<NULL>, <NULL>)"


def test_dispatch_cleared_by_the_collector_refuses_calls(m):
    d = m.dispatch(record, record, record)
    collector_clear(d)
    with pytest.raises(RuntimeError, match=exact("uninitialized quandrel.functional.dispatch object")):
        d(1)


# --------------------------------------------------------------------- lifecycle


def keeps(value):
    return lambda *args, **kwargs: value


def test_large_argument_counts(m):
    many = [1] * 100_000
    assert m.arity_dispatch(nothing, lambda *a: len(a))(*many) == 100_000
    assert m.when_not_none(raiser)(*many, None) is None
    assert m.if_then_else(answering(True), None, None, 99_999)(*many) is None
    with pytest.raises(RuntimeError):
        m.if_then_else(answering(True), None, None, 100_001)(*many)


# ------------------------------------------------------------------- dispatch


def logged(log, name, function):
    def step(*args, **kwargs):
        log.append(name)
        return function(*args, **kwargs)

    return step


@pytest.mark.parametrize(
    "arg, fallback, expected, steps",
    [
        (1, True, ("f", 1), ["is_int", "f"]),
        ("s", True, ("g", "s"), ["is_int", "is_str", "g"]),
        (1.5, True, ("h", 1.5), ["is_int", "is_str", "h"]),
        (1, False, ("f", 1), ["is_int", "f"]),
        (1.5, False, None, ["is_int", "is_str"]),
    ],
)
def test_dispatch_tries_tests_in_order(m, arg, fallback, expected, steps):
    log = []
    cases = [
        logged(log, "is_int", lambda x: isinstance(x, int)),
        logged(log, "f", lambda x: ("f", x)),
        logged(log, "is_str", lambda x: isinstance(x, str)),
        logged(log, "g", lambda x: ("g", x)),
    ]
    if fallback:
        cases.append(logged(log, "h", lambda x: ("h", x)))
    assert m.dispatch(*cases)(arg) == expected
    assert log == steps


@pytest.mark.parametrize(
    "answer, matches",
    [(0, False), ([], False), (None, False), ("", False), (Falsy(), False), (Empty(), False),
     (7, True), ([0], True), ("x", True), (object(), True)],
)
def test_dispatch_uses_the_truth_of_test_results(m, answer, matches):
    d = m.dispatch(lambda x: answer, lambda x: ("then", x), lambda x: ("otherwise", x))
    assert d(1) == ("then" if matches else "otherwise", 1)


def test_dispatch_returns_the_branch_result_unconverted(m):
    assert m.dispatch(lambda x: True, lambda x: [])(1) == []
    assert m.dispatch(lambda x: False, None, lambda x: 0)(1) == 0


def test_dispatch_with_instance_tests(m):
    d = m.dispatch(m.isinstanceof(int, bool), lambda x: "int", m.instance_test(str), str.upper,
                   lambda x: "other")
    assert [d(1), d("a"), d(True)] == ["int", "A", "other"]


@pytest.mark.parametrize(
    "test, then, error",
    [
        (raiser, None, ValueError),
        (lambda x: BadTruth(), None, ZeroDivisionError),
        (lambda x: True, raiser, ValueError),
        (lambda x: True, 5, TypeError),  # non-callables are only found out when reached
        (5, None, TypeError),
    ],
    ids=["test_raises", "truth_raises", "branch_raises", "branch_not_callable",
         "test_not_callable"],
)
def test_dispatch_errors_end_the_call(m, test, then, error):
    later, otherwise = Recorder(), Recorder()
    d = m.dispatch(test, then, later, later, otherwise)
    with pytest.raises(error):
        d(1)
    assert later.calls == otherwise.calls == []


def test_dispatch_fallback_error(m):
    with pytest.raises(ValueError, match="boom"):
        m.dispatch(lambda x: False, 5, raiser)(1)


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda m: m.dispatch(record), ((1,), {"k": 2})),  # fallback only
        (lambda m: m.dispatch(), None),
        (lambda m: m.dispatch(lambda *a, **k: False, record), None),
    ],
    ids=["single", "empty", "pair_without_fallback"],
)
def test_dispatch_builder_shapes(m, build, expected):
    d = build(m)
    assert d(1, k=2) == expected
    if expected is None:
        assert d() is None


def test_dispatch_construction_and_type(m):
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        m.dispatch(record, k=record)

    class Host:
        attr = m.dispatch(record)  # not bound: the instance is not passed

    assert Host().attr(1) == ((1,), {})


def test_dispatch_forwards_the_call_by_every_route(m, callee):
    # tests, branch and fallback all see the caller's positionals and keywords
    answers = Answers()
    as_then = m.dispatch(answers.yes, callee)
    as_otherwise = m.dispatch(answers.no, record, callee)
    as_test = m.dispatch(callee, record)  # its (args, kwargs) answer is truthy
    for d in (as_then, as_otherwise, as_test):
        assert d(1, 2, k=3) == ((1, 2), {"k": 3})
        assert d() == ((), {})
        assert d(k=1) == ((), {"k": 1})
    assert answers.calls == [((1, 2), {"k": 3}), ((), {}), ((), {"k": 1})] * 2
