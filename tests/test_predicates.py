"""Instance tests (isinstanceof, instance_test, notinstance_test) and the case
dispatcher built by dispatch()."""
import abc
import collections.abc

import pytest

from conftest import Recorder, call_expecting, nothing, raiser, record

# ---------------------------------------------------------------- instance tests


class Meta(type):
    def __instancecheck__(cls, obj):
        return True


class Anything(metaclass=Meta):
    pass


class Base(abc.ABC):
    pass


class Registered:
    pass


Base.register(Registered)


class Concrete(Base):
    pass


class Disguised:
    __class__ = int  # isinstance() believes this; a structural test must not


BIG = 10**30  # not a cached small int, so identity checks mean something


@pytest.mark.parametrize(
    "args, obj, expected",
    [
        ((int,), 5, True),
        ((int,), True, True),  # subclass instance
        ((int,), "a", False),
        ((object,), None, True),
        ((int, bool), 5, True),
        ((int, bool), True, False),  # instance of the excluded type
        ((int, bool), "a", False),  # fails the first test whatever andnot says
        ((bool, int), True, False),
        ((object, str), "a", False),
        ((object, str), 1, True),
    ],
)
def test_isinstanceof(m, args, obj, expected):
    assert m.isinstanceof(*args)(obj) is expected


def test_isinstanceof_by_keyword(m):
    assert m.isinstanceof(cls=int)(5) is True
    assert m.isinstanceof(int, andnot=bool)(True) is False
    assert m.isinstanceof(cls=int, andnot=bool)(5) is True


@pytest.mark.parametrize("obj, matches", [(BIG, True), (True, True), ("a", False), (None, False)])
def test_instance_filters_return_the_argument_itself(m, obj, matches):
    assert m.instance_test(int)(obj) is (obj if matches else None)
    assert m.notinstance_test(int)(obj) is (None if matches else obj)


@pytest.mark.parametrize(
    "cls, obj",
    [
        (collections.abc.Sequence, []),  # registered, not a subclass
        (Base, Registered()),
        (int, Disguised()),
        (Anything, 5),
    ],
    ids=["registered_builtin", "registered", "class_attribute", "instancecheck_hook"],
)
def test_only_the_real_type_counts(m, cls, obj):
    assert isinstance(obj, cls)  # what the structural test must not copy
    assert m.isinstanceof(cls)(obj) is False
    assert m.isinstanceof(object, cls)(obj) is True
    assert m.instance_test(cls)(obj) is None
    assert m.notinstance_test(cls)(obj) is obj


def test_real_subclasses_and_real_types_count(m):
    assert m.isinstanceof(Base)(Concrete()) is True
    assert m.isinstanceof(Disguised)(Disguised()) is True
    assert m.isinstanceof(Anything)(Anything()) is True


VARIANTS = {
    "isinstanceof": (lambda m: m.isinstanceof(int), "instanceof"),
    "isinstanceof_andnot": (lambda m: m.isinstanceof(int, bool), "instanceof"),
    "instance_test": (lambda m: m.instance_test(int), "instance_test"),
    "notinstance_test": (lambda m: m.notinstance_test(int), "notinstance_test"),
}


@pytest.mark.parametrize("variant", sorted(VARIANTS))
@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((1, 2), {}), ((), {"obj": 1}), ((1,), {"k": 2})],
    ids=["none", "two", "keyword_only", "extra_keyword"],
)
def test_instance_tests_take_exactly_one_positional_argument(m, variant, args, kwargs):
    build, name = VARIANTS[variant]
    with pytest.raises(TypeError, match=f"^{name} takes one positional argument$"):
        build(m)(*args, **kwargs)


@pytest.mark.parametrize(
    "make",
    [
        lambda m: m.isinstanceof(int, None),
        lambda m: m.isinstanceof(5),
        lambda m: m.isinstanceof(),
        lambda m: m.isinstanceof(int, bool, str),
        lambda m: m.isinstanceof(int, other=bool),
        lambda m: m.instance_test(),
        lambda m: m.instance_test(int, str),
    ],
    ids=["andnot_none", "not_a_type", "no_cls", "surplus", "unknown_keyword",
         "instance_test_none", "instance_test_two"],
)
def test_instance_test_construction_errors(m, make):
    with pytest.raises(TypeError):
        make(m)


@pytest.mark.parametrize(
    "name, value, shown",
    [("instance_test", 5, "5"), ("notinstance_test", "x", "x"), ("instance_test", None, "None")],
)
def test_instance_filters_want_a_type(m, name, value, shown):
    with pytest.raises(TypeError, match=f"^{name} must be passed a type, was passed: {shown}$"):
        getattr(m, name)(value)


def test_instance_tests_are_not_bound_as_class_attributes(m):
    class Host:
        test = m.isinstanceof(int)
        keep = m.instance_test(int)
        drop = m.notinstance_test(int)

    host = Host()
    assert host.test(5) is True
    assert host.keep(BIG) is BIG
    assert host.drop("a") == "a"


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


class Falsy:
    def __bool__(self):
        return False


class Empty:
    def __len__(self):
        return 0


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


class BadTruth:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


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


@pytest.mark.parametrize(
    "make, name",
    [
        (lambda m: m.dispatch(), "dispatch"),
        (lambda m: m.isinstanceof(int), "InstanceTest"),
        (lambda m: m.isinstanceof(int, bool), "InstanceTest"),
        (lambda m: m.instance_test(int), "InstanceTest"),
        (lambda m: m.notinstance_test(int), "InstanceTest"),
    ],
)
def test_factory_types_are_hidden(m, make, name):
    cls = type(make(m))
    assert f"{cls.__module__}.{cls.__qualname__}" == f"quandrel.functional.{name}"
    assert all(value is not cls for value in vars(m).values())
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


class Answers:
    """Bound-method tests: they borrow the slot in front of the caller's
    arguments, which the next callee must not notice."""

    def __init__(self):
        self.calls = []

    def no(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return False

    def yes(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return True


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


# ------------------------------------------------------------------- lifecycle


LEAK_CASES = {
    "isinstanceof": (lambda m: m.isinstanceof(object), None),
    "isinstanceof_andnot": (lambda m: m.isinstanceof(object, int), None),
    "instance_test": (lambda m: m.instance_test(object), None),
    "notinstance_test": (lambda m: m.notinstance_test(int), None),
    "dispatch_match": (lambda m: m.dispatch(record, record), None),
    "dispatch_fallback": (lambda m: m.dispatch(nothing, raiser, record), None),
    "dispatch_none": (lambda m: m.dispatch(nothing, raiser), None),
    "dispatch_test_raises": (lambda m: m.dispatch(raiser, record), ValueError),
    "dispatch_truth_raises": (lambda m: m.dispatch(lambda *a, **k: BadTruth(), record),
                              ZeroDivisionError),
}


@pytest.mark.parametrize("case", sorted(LEAK_CASES))
def test_calls_keep_reference_counts(m, no_leaks, case):
    build, error = LEAK_CASES[case]
    c = build(m)
    arg = object()
    with no_leaks(c, arg, record, raiser, nothing):
        for _ in range(10_000):
            call_expecting(error, c, arg)
        if case.startswith("dispatch"):
            for _ in range(10_000):  # keyword names travel through every callee
                call_expecting(error, c, arg, k=arg)
        else:
            for _ in range(10_000):  # the refused call
                call_expecting(TypeError, c, arg, arg)


@pytest.mark.parametrize(
    "build",
    [
        lambda m, node: m.dispatch(node),
        lambda m, node: m.dispatch(node, m.identity),
        lambda m, node: m.dispatch(m.identity, node),
        lambda m, node: m.dispatch(m.identity, m.identity, node),
        lambda m, node: m.isinstanceof(node),
        lambda m, node: m.isinstanceof(object, node),
        lambda m, node: m.instance_test(node),
        lambda m, node: m.notinstance_test(node),
    ],
    ids=["dispatch_fallback", "dispatch_test", "dispatch_then", "dispatch_after_pair",
         "isinstanceof", "isinstanceof_andnot", "instance_test", "notinstance_test"],
)
def test_cycle_through_combinator_is_collected(m, frees_cycle, build):
    frees_cycle(lambda node: build(m, node))


def test_deep_nesting_deallocates(m, on_small_stack):
    def build_and_drop():
        d = m.identity
        for _ in range(on_small_stack.depth):
            d = m.dispatch(d)
        del d  # a recursive dealloc would overflow the C stack here

    on_small_stack(build_and_drop)
