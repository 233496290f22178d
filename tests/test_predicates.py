"""Instance tests (isinstanceof, instance_test, notinstance_test), the compound predicates (and_predicate,
or_predicate, not_predicate and their base many_predicate), spread_and,
spread_or and TypePredicate."""
import abc
import collections.abc
import gc
import sys
import weakref

import pytest

from conftest import (
    Answers, BadTruth, Empty, Falsy, Int, Recorder, Shown, Unprintable, call_expecting,
    collector_clear, exact, nothing, raiser, record,
)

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


# --------------------------------------------------------- compound predicates


def answering(log, name, answer):
    """A predicate that logs its name and the call it got, then gives `answer`."""

    def predicate(*args, **kwargs):
        log.append((name, args, kwargs))
        return answer

    return predicate


class Same:
    """Equal to any other Same: shows that the predicates' own comparison decides."""

    def __eq__(self, other):
        return isinstance(other, Same)

    __hash__ = object.__hash__


class Incomparable:
    def __eq__(self, other):
        raise KeyError("no comparison")

    __hash__ = object.__hash__


class AlwaysEqual:
    def __eq__(self, other):
        return True

    __hash__ = None


class Index:
    def __index__(self):
        return 0


@pytest.mark.parametrize(
    "kind, answers, expected, called",
    [
        ("and_predicate", [], True, 0),
        ("and_predicate", [1, 7, "x", [0]], True, 4),
        ("and_predicate", [1, 0, 1], False, 2),
        ("and_predicate", [None, 1], False, 1),
        ("and_predicate", [True, Empty()], False, 2),
        ("or_predicate", [], False, 0),
        ("or_predicate", [0, "", 7, 1], True, 3),
        ("or_predicate", [Falsy(), Empty(), [0], 1], True, 3),
        ("or_predicate", [[], None, False], False, 3),
    ],
)
def test_compound_predicates_stop_at_the_deciding_answer(m, kind, answers, expected, called):
    log = []
    p = getattr(m, kind)(*(answering(log, i, answer) for i, answer in enumerate(answers)))
    # the answer is the bool singleton, never a predicate's own result
    assert p(1, 2, k=3) is expected
    assert log == [(i, (1, 2), {"k": 3}) for i in range(called)]


@pytest.mark.parametrize(
    "answer, expected",
    [(None, True), (0, True), (Falsy(), True), (Empty(), True), (7, False), ([0], False),
     (True, False)],
)
def test_not_predicate_negates_the_truth_of_the_answer(m, answer, expected):
    log = []
    p = m.not_predicate(answering(log, "p", answer))
    assert p(1, k=2) is expected
    assert p() is expected
    assert log == [("p", (1,), {"k": 2}), ("p", (), {})]


def test_compound_predicates_pass_the_call_on_by_every_route(m, callee):
    # the callee's answer, a non-empty tuple, is truthy; the bound-method
    # spies in front borrow the slot before the arguments, and the spy behind
    # shows that the arguments reached it untouched
    answers, after = Answers(), Recorder()
    conjunction = m.and_predicate(answers.yes, callee, after)
    disjunction = m.or_predicate(answers.no, m.not_predicate(callee), after)
    calls = [((1, 2), {"k": 3}), ((), {}), ((), {"k": 1})]
    for args, kwargs in calls:
        assert conjunction(*args, **kwargs) is True
        assert disjunction(*args, **kwargs) is True
        assert m.not_predicate(callee)(*args, **kwargs) is False
    expected = [call for call in calls for _ in range(2)]
    assert answers.calls == expected
    assert after.calls == expected


FAILURES = {
    "raises": (raiser, ValueError),
    "truth_raises": (lambda *a, **k: BadTruth(), ZeroDivisionError),
}


@pytest.mark.parametrize("failure", sorted(FAILURES))
@pytest.mark.parametrize("kind, lead", [("and_predicate", True), ("or_predicate", False)])
def test_compound_predicate_errors_end_the_walk(m, kind, lead, failure):
    failing, error = FAILURES[failure]
    log = []
    p = getattr(m, kind)(answering(log, "lead", lead), failing, answering(log, "later", lead))
    for _ in range(2):  # the failed call leaves the instance usable
        with pytest.raises(error):
            p(1)
    assert [name for name, _, _ in log] == ["lead", "lead"]


@pytest.mark.parametrize(
    "failing, error",
    [(raiser, ValueError), (lambda *a, **k: BadTruth(), ZeroDivisionError), (5, TypeError)],
    ids=["raises", "truth_raises", "not_callable"],
)
def test_not_predicate_passes_errors_through(m, failing, error):
    p = m.not_predicate(failing)  # callability is only found out by the call
    with pytest.raises(error):
        p(1)


def test_and_predicate_finds_non_callables_only_when_reached(m):
    log = []
    p = m.and_predicate(answering(log, "f", True), 1)
    with pytest.raises(TypeError, match="not callable"):
        p(0)
    assert m.and_predicate(answering(log, "g", False), 1)(0) is False
    assert [name for name, _, _ in log] == ["f", "g"]


@pytest.mark.parametrize(
    "args, position",
    [((1,), 0), ((record, None), 1), ((record, nothing, "x", 5), 2)],
)
def test_or_predicate_refuses_non_callables(m, args, position):
    message = f"Argument {position} to <class 'quandrel.functional.or_predicate'> is not callable"
    with pytest.raises(TypeError, match=exact(message)):
        m.or_predicate(*args)


def test_compound_construction(m):
    # keywords are ignored, their values unchecked
    assert m.and_predicate(record, nothing, x=1).elements == (record, nothing)
    assert m.or_predicate(record, x=1).elements == (record,)
    assert m.and_predicate().elements == ()
    assert m.not_predicate(nothing).pred is nothing
    assert m.not_predicate(pred=nothing).pred is nothing
    for args, kwargs in [((), {}), ((nothing, nothing), {}), ((nothing,), {"other": 1}),
                         ((), {"predicate": nothing})]:
        with pytest.raises(TypeError):
            m.not_predicate(*args, **kwargs)


@pytest.mark.parametrize("kind", ["and_predicate", "or_predicate"])
def test_compound_items_and_length(m, kind):
    p = getattr(m, kind)(record, nothing, raiser)
    assert len(p) == 3
    assert len(getattr(m, kind)()) == 0
    assert (p[0], p[True], p[2], p[Int(1)]) == (record, nothing, raiser, nothing)
    # no iteration protocol of its own: the tuple is what iterates
    with pytest.raises(TypeError):
        iter(p)
    assert list(p.elements) == [record, nothing, raiser]


@pytest.mark.parametrize(
    "key, error, message",
    [
        (-1, IndexError, "index out of range"),  # not counted from the end
        (3, IndexError, "index out of range"),
        (2**64, IndexError, "index out of range"),
        (-(2**64), IndexError, "index out of range"),
        ("0", TypeError, "Index must be an integer"),
        (slice(0, 1), TypeError, "Index must be an integer"),
        (0.0, TypeError, "Index must be an integer"),
        (Index(), TypeError, "Index must be an integer"),
    ],
)
def test_compound_item_errors(m, key, error, message):
    p = m.or_predicate(record, nothing, raiser)
    with pytest.raises(error, match=exact(message)):
        p[key]


def test_compound_equality_and_hash(m):
    a = m.and_predicate(record, nothing)
    twin = m.and_predicate(record, nothing)
    assert (a == twin) is True and (a != twin) is False
    assert hash(a) == hash(twin) == hash((m.and_predicate, (record, nothing)))
    assert hash(m.or_predicate(record, nothing)) == hash((m.or_predicate, (record, nothing)))
    assert a != m.and_predicate(nothing, record)
    assert m.and_predicate(Same()) == m.and_predicate(Same())
    # every operator goes to the tuples of predicates
    assert m.and_predicate(1, 2) < m.and_predicate(1, 3) <= m.and_predicate(1, 3)
    assert m.or_predicate(record) >= m.or_predicate(record)
    with pytest.raises(KeyError):
        m.and_predicate(Incomparable()) == m.and_predicate(Incomparable())
    with pytest.raises(TypeError):
        hash(m.and_predicate(record, []))


@pytest.mark.parametrize(
    "other",
    [
        lambda m: m.or_predicate(record),
        lambda m: m.not_predicate(record),
        lambda m: 5,
        lambda m: (record,),
    ],
    ids=["or_predicate", "not_predicate", "int", "tuple"],
)
def test_compound_predicates_of_other_types_are_unequal(m, other):
    a, b = m.and_predicate(record), other(m)
    assert (a == b) is False and (a != b) is True
    assert (b == a) is False and (b != a) is True
    with pytest.raises(TypeError):
        a < b  # noqa: B015


def test_compound_comparison_leaves_other_types_to_the_other_operand(m):
    assert m.and_predicate(record) == AlwaysEqual()
    assert AlwaysEqual() == m.or_predicate(record)


def test_compound_string_forms(m):
    f, g = Shown("f"), Shown("g")
    assert str(m.and_predicate(f, g)) == "quandrel.functional.and_predicate(str-f, str-g)"
    assert str(m.or_predicate(f)) == "quandrel.functional.or_predicate(str-f)"
    assert str(m.and_predicate()) == "quandrel.functional.and_predicate()"
    assert str(m.not_predicate(f)) == "quandrel.functional.not_predicate(str-f)"
    for p in (m.and_predicate(f), m.or_predicate(f), m.not_predicate(f)):
        name = type(p).__name__
        assert repr(p).startswith(f"<quandrel.functional.{name} object at 0x")
    for p in (m.and_predicate(f, Unprintable()), m.not_predicate(Unprintable())):
        with pytest.raises(ValueError, match="no str"):
            str(p)


class Watcher:
    """A predicate that, when released, looks at a weak reference to whoever
    held it: an instance being freed must not be handed out again."""

    def __init__(self, seen):
        self.seen = seen
        self.ref = None

    def __call__(self, *args, **kwargs):
        return True

    def __del__(self):
        self.seen.append(self.ref())


@pytest.mark.parametrize("kind", ["and_predicate", "or_predicate"])
def test_compound_predicates_take_weak_references(m, kind):
    seen, callbacks = [], []
    watcher = Watcher(seen)
    p = getattr(m, kind)(watcher)
    alive = weakref.ref(p, callbacks.append)
    watcher.ref = alive
    del watcher
    assert alive() is p
    del p
    assert alive() is None
    assert callbacks == [alive]
    assert seen == [None]

    # the collector clears them for an instance in a cycle (through an
    # instance's dictionary: a class in a cycle stays on 3.13t)
    node = Recorder()
    node.held = getattr(m, kind)(node)
    alive = weakref.ref(node.held)
    del node
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("predicates", [(record, nothing), ()], ids=["two", "none"])
@pytest.mark.parametrize("kind", ["and_predicate", "or_predicate"])
def test_compound_predicate_cleared_by_the_collector_refuses_every_use(m, kind, predicates):
    p = getattr(m, kind)(*predicates)
    collector_clear(p)
    message = exact(f"uninitialized quandrel.functional.{kind} object")
    uses = [lambda: p(1), lambda: len(p), lambda: p[0], lambda: str(p), lambda: hash(p),
            lambda: p == getattr(m, kind)(*predicates), lambda: p.__reduce__()]
    for use in uses:
        with pytest.raises(RuntimeError, match=message):
            use()
    assert p.elements is None


def test_not_predicate_takes_no_weak_references(m):
    with pytest.raises(TypeError):
        weakref.ref(m.not_predicate(record))


def test_compound_type_family(m):
    base = m.many_predicate
    assert m.and_predicate.__basicsize__ == base.__basicsize__
    assert m.or_predicate.__basicsize__ == base.__basicsize__
    assert issubclass(m.and_predicate, base) and issubclass(m.or_predicate, base)
    assert isinstance(m.or_predicate(), base)
    assert not issubclass(m.not_predicate, base)
    with pytest.raises(TypeError):
        base()
    with pytest.raises(TypeError):
        base.__new__(base)
    # the base can be subclassed in Python, but that makes nothing instantiable
    sub = type("Sub", (base,), {})
    with pytest.raises(TypeError):
        sub()


@pytest.mark.parametrize("name", ["and_predicate", "or_predicate", "not_predicate",
                                  "TypePredicate"])
def test_final_types_cannot_be_subclassed(m, name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(m, name),), {})


@pytest.mark.parametrize(
    "build, name",
    [
        (lambda m: m.and_predicate(record), "elements"),
        (lambda m: m.not_predicate(record), "pred"),
        (lambda m: m.TypePredicate(int), "type"),
    ],
    ids=["elements", "pred", "type"],
)
def test_held_attributes_are_read_only(m, build, name):
    p = build(m)
    before = getattr(p, name)
    with pytest.raises(AttributeError):
        setattr(p, name, (nothing,))
    with pytest.raises(AttributeError):
        delattr(p, name)
    # elements is a new tuple at each read: its items are what stays
    assert getattr(p, name) == before


@pytest.mark.parametrize(
    "build, expected",
    [
        (lambda m, spy: m.and_predicate(spy), True),
        (lambda m, spy: m.or_predicate(spy), True),
        (lambda m, spy: m.not_predicate(spy), False),
    ],
    ids=["and_predicate", "or_predicate", "not_predicate"],
)
def test_compound_predicates_are_not_bound_as_class_attributes(m, build, expected):
    spy = Recorder()
    p = build(m, spy)
    host_type = type("Host", (), {"attr": p})
    host = host_type()
    assert host_type.attr is p and host.attr is p
    assert host.attr(1, k=2) is expected
    assert spy.calls == [((1,), {"k": 2})]


# ------------------------------------------------------- spread_and, spread_or


def spy(log, answer=None):
    """A one-value predicate that logs the value; answers `answer`, or by the
    sign of the value when no answer is given."""

    def predicate(value, /):  # a keyword or a second value would fail here
        log.append(value)
        return value > 0 if answer is None else answer

    return predicate


@pytest.mark.parametrize(
    "kind, starting, args, kwargs, expected, tested",
    [
        ("spread_and", 1, ("fn", 1, 2), {"three": 3}, True, [1, 2, 3]),
        ("spread_and", 1, ("fn", 1, -2, 3), {"k": 4}, False, [1, -2]),
        ("spread_and", 0, (1, 2), {"a": 3, "b": -4, "c": 5}, False, [1, 2, 3, -4]),
        ("spread_and", 0, (), {}, True, []),
        ("spread_and", 2, (-1, -2), {}, True, []),
        ("spread_and", 3, (-1, -2), {}, True, []),  # beyond the positionals
        ("spread_and", 5, (-1, 1), {"k": -2}, False, [-2]),  # keyword values still count
        ("spread_and", 2, (-1, -2, 3), {"k": 4}, True, [3, 4]),
        ("spread_or", 0, (-1, -2), {"two": -2, "three": 3, "four": 4}, True, [-1, -2, -2, 3]),
        ("spread_or", 0, (-1, -2), {}, False, [-1, -2]),
        ("spread_or", 0, (), {}, False, []),
        ("spread_or", 1, (5, -1), {}, False, [-1]),
        ("spread_or", 9, (5, 5), {}, False, []),
        ("spread_or", 9, (5,), {"k": -1, "j": 1}, True, [-1, 1]),
        ("spread_or", sys.maxsize, (5,), {}, False, []),
    ],
)
def test_spread_tests_each_value_in_order(m, kind, starting, args, kwargs, expected, tested):
    log = []
    p = getattr(m, kind)(spy(log), starting=starting)
    assert p(*args, **kwargs) is expected
    assert log == tested


@pytest.mark.parametrize(
    "kind, answer, expected",
    [
        ("spread_or", 7, True),
        ("spread_and", 7, True),
        ("spread_and", [], False),
        ("spread_and", Empty(), False),
        ("spread_or", Falsy(), False),
        ("spread_or", "x", True),
    ],
)
def test_spread_answers_are_bools(m, kind, answer, expected):
    assert getattr(m, kind)(lambda value: answer)(1, k=2) is expected


@pytest.mark.parametrize("failure", ["raises", "truth_raises"])
@pytest.mark.parametrize("kind", ["spread_and", "spread_or"])
def test_spread_errors_end_the_call(m, kind, failure):
    log = []
    carry_on = kind == "spread_and"  # the answer that does not decide

    def predicate(value):
        log.append(value)
        if value == 2:
            return raiser() if failure == "raises" else BadTruth()
        return carry_on

    p = getattr(m, kind)(predicate)
    for _ in range(2):  # the failed call leaves the instance usable
        with pytest.raises(ValueError if failure == "raises" else ZeroDivisionError):
            p(1, 2, 3, k=4)
    assert log == [1, 2, 1, 2]
    assert p(1, k=3) is carry_on


def test_spread_calls_the_predicate_by_every_route(m, callee):
    # the callee's answer, a non-empty tuple, is truthy
    assert m.spread_and(callee)(1, 2, k=3) is True
    assert m.spread_or(callee)(1, 2, k=3) is True
    assert m.spread_or(callee)() is False
    assert m.spread_or(callee, starting=2)(1, 2) is False
    assert m.spread_or(callee, starting=2)(1, 2, k=3) is True


@pytest.mark.parametrize("kind", ["spread_and", "spread_or"])
def test_spread_construction_messages_name_the_type(m, kind):
    base = getattr(m, kind)
    sub = type("Sub", (base,), {})
    for cls in (base, sub):
        with pytest.raises(TypeError, match=exact(f"{cls} requires a callable predicate, got 3")):
            cls(3)
        # callability is checked before `starting`
        with pytest.raises(TypeError,
                           match=exact(f"{cls} requires a callable predicate, got None")):
            cls(None, starting=-1)
        for starting in (-1, -(2**40)):
            with pytest.raises(ValueError, match=exact(f"{cls} starting must be >= 0")):
                cls(record, starting)


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        ((), {}, TypeError),
        ((), {"starting": 1}, TypeError),
        ((record, "1"), {}, TypeError),
        ((record, 1.5), {}, TypeError),
        ((record, sys.maxsize + 1), {}, OverflowError),
        ((record, 1, 2), {}, TypeError),
        ((record,), {"other": 1}, TypeError),
        ((record, 1), {"starting": 1}, TypeError),
    ],
    ids=["no_predicate", "only_starting", "starting_str", "starting_float", "starting_huge",
         "surplus", "unknown_keyword", "starting_twice"],
)
@pytest.mark.parametrize("kind", ["spread_and", "spread_or"])
def test_spread_argument_errors(m, kind, args, kwargs, error):
    with pytest.raises(error):
        getattr(m, kind)(*args, **kwargs)


def test_spread_accepted_arguments(m):
    log = []
    assert m.spread_or(predicate=spy(log), starting=2)(-1, -2, 3) is True
    assert m.spread_and(spy(log), 1)(-1, 2) is True
    assert m.spread_and(spy(log), Int(1))(-1, 3) is True
    assert log == [3, 2, 3]


@pytest.mark.parametrize("kind, answer", [("spread_and", True), ("spread_or", False)])
def test_spread_binds_as_a_class_attribute(m, kind, answer):
    log = []
    cls = getattr(m, kind)
    skipping, testing = cls(spy(log, answer), starting=1), cls(spy(log, answer))
    host_type = type("Host", (), {"skipping": skipping, "testing": testing})
    host = host_type()
    assert host_type.skipping is skipping
    # the owner instance comes first, so starting=1 leaves only the call's values
    assert host.skipping(1, k=2) is answer
    assert host.testing(3) is answer
    bound = host.skipping  # the bound-method object, not the method-call shortcut
    assert bound.__self__ is host
    assert bound(4) is answer
    assert log == [1, 2, host, 3, 4]


@pytest.mark.parametrize("kind", ["spread_and", "spread_or"])
def test_spread_python_subclass(m, kind, no_leaks):
    base = getattr(m, kind)
    sub = type("Sub", (base,), {})
    log = []
    p = sub(spy(log), starting=1)
    assert type(p) is sub and isinstance(p, base)
    assert p("x", 1, k=-2) is (kind == "spread_or")
    assert log == ([1] if kind == "spread_or" else [1, -2])
    p.note = "subclass instances have a dict"
    assert p.note == "subclass instances have a dict"
    # instances of a subclass are freed, and give back what they hold of it
    with no_leaks(sub, base, record):
        for _ in range(100):
            sub(record)(1, k=2)


# ---------------------------------------------------------------- TypePredicate


@pytest.mark.parametrize(
    "cls, obj, expected",
    [
        (dict, {}, True),
        (dict, collections.OrderedDict(), False),
        (int, 5, True),
        (int, True, False),
        (int, Int(1), False),
        (Int, Int(1), True),
        (int, Disguised(), False),  # isinstance() would say True
        (Disguised, Disguised(), True),
        (Base, Concrete(), False),
        (Base, Registered(), False),
        (Anything, 5, False),  # the metaclass hook is not asked
        (Anything, Anything(), True),
        (object, object(), True),
        (object, None, False),
        (type(None), None, True),
        (type, int, True),
        (type, Anything, False),  # its type is the metaclass
    ],
)
def test_type_predicate_matches_the_exact_type(m, cls, obj, expected):
    assert m.TypePredicate(cls)(obj) is expected


def test_type_predicate_tests_only_the_first_positional_argument(m):
    p = m.TypePredicate(int)
    assert p(5, "x", k=1) is True
    assert p("x", 5) is False
    assert p(5, obj="x") is True
    message = exact("TypePredicate takes at least one positional argument, the object to test")
    for kwargs in ({}, {"obj": 5}):
        with pytest.raises(TypeError, match=message):
            p(**kwargs)


def test_type_predicate_construction(m):
    assert m.TypePredicate(dict).type is dict
    assert m.TypePredicate(type=Anything).type is Anything  # a class with a metaclass
    for args, kwargs in [((3,), {}), ((None,), {}), ((), {}), ((int, str), {}),
                         ((), {"cls": int}), ((int,), {"type": int})]:
        with pytest.raises(TypeError):
            m.TypePredicate(*args, **kwargs)


def test_type_predicate_is_not_bound_as_a_class_attribute(m):
    p = m.TypePredicate(int)
    host_type = type("Host", (), {"attr": p})
    host = host_type()
    assert host.attr is p
    assert host.attr(5) is True
    with pytest.raises(TypeError, match="at least one positional argument"):
        host.attr()


# ------------------------------------------------- predicates: lifecycle


def test_predicate_failures_keep_reference_counts(m, no_leaks):
    arg = object()
    p = m.and_predicate(arg)
    attempts = [
        (TypeError, lambda: m.or_predicate(record, arg)),
        (TypeError, lambda: m.not_predicate(arg, arg)),
        (TypeError, lambda: m.spread_and(arg)),
        (ValueError, lambda: m.spread_or(record, starting=-1)),
        (TypeError, lambda: m.spread_or(record, arg)),
        (TypeError, lambda: m.TypePredicate(arg)),
        (IndexError, lambda: p[1]),
        (IndexError, lambda: p[2**64]),
        (TypeError, lambda: p[arg]),
        (TypeError, lambda: hash(m.and_predicate(arg, []))),
        (ValueError, lambda: str(m.and_predicate(arg, Unprintable()))),
        (ValueError, lambda: str(m.not_predicate(Unprintable()))),
        (TypeError, lambda: p < m.or_predicate(record)),
        (None, lambda: p[0]),
        (None, lambda: hash(p)),
        (None, lambda: str(p)),
        (None, lambda: p == m.and_predicate(arg)),
        (None, lambda: p == m.or_predicate(record)),
        (None, lambda: weakref.ref(p)),
    ]
    with no_leaks(arg, record, p):
        for _ in range(1000):
            for error, attempt in attempts:
                call_expecting(error, attempt)


@pytest.mark.parametrize(
    "wrap",
    [
        lambda m, p: m.and_predicate(p),
        lambda m, p: m.or_predicate(record, p),
        lambda m, p: m.not_predicate(p),
        lambda m, p: m.spread_and(p),
        lambda m, p: m.spread_or(p, starting=1),
    ],
    ids=["and_predicate", "or_predicate", "not_predicate", "spread_and", "spread_or"],
)
@pytest.mark.unstressed  # stack depth, not the collector, is what it measures
def test_deep_predicate_nesting_deallocates(m, on_small_stack, wrap):
    on_small_stack.frees_nested(record, lambda p: wrap(m, p))
