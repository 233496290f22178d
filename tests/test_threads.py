"""Threads sharing one instance: callers and mutators at once.

Every type gets one shared instance, called from several threads while
another re-runs its __init__, replaces its writable attributes and assigns
its items (bound arguments, a live list of callables), each time with fresh
callables that only the instance then holds, so a caller still using one
that was replaced calls freed memory. Each result is checked against every
answer the instance can give at that moment: the answers of fresh
instances built from each choice of the callables a mutator may store
(a call that reads two fields around a mutation may mix them, so every
combination is allowed, never anything else).

On the free-threaded build with the GIL off this is the test of the module's
thread safety; with the GIL it must pass too, with switches forced often.
`--thread-rounds=N` runs N calls per caller (a few hundred by default)."""
import itertools
import random
import sys
import threading
import weakref

import pytest

from conftest import FREE_THREADING_BUILD, dotted, module_types, outcome


class Boom(Exception):
    """What a callable of the catch_exception row raises."""


def canon(value):
    """A result in a form two builds of the same choice share: callables by
    their tag (else their type's name), other objects of ours by type."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (tuple, list)):
        return type(value).__name__, tuple(map(canon, value))
    if isinstance(value, dict):
        return "dict", tuple((canon(k), canon(v)) for k, v in value.items())
    return getattr(value, "tag", type(value).__name__)


def tagged(name):
    """A maker of fresh callables that answer (name, what they were given)."""

    def make():
        def function(*args, **kwargs):
            return name, canon(args), canon(kwargs)

        function.tag = name
        return function

    return make


def answering(value, name):
    def make():
        def function(*args, **kwargs):
            return value

        function.tag = name
        return function

    return make


def raising(name):
    def make():
        def function(*args, **kwargs):
            raise Boom(name)

        function.tag = name
        return function

    return make


def returning_tagged(name):
    """A maker of factories: each call gives a fresh tagged callable."""

    def make():
        inner = tagged(name)

        def factory(*args, **kwargs):
            return inner()

        factory.tag = "factory-" + name
        return factory

    return make


class Choice:
    """A field a mutator may set: one of two makers of fresh values."""

    def __init__(self, *makers):
        self.makers = makers


def two(name):
    return Choice(tagged(name + "1"), tagged(name + "2"))


def truth(name):
    return Choice(answering(True, name + "-yes"), answering(False, name + "-no"))


def maybe(name):
    """None (the chain moves on) or an answer."""
    return Choice(answering(None, name + "-none"), tagged(name))


class Holder:
    """A method_invoker's object."""


def holding(pick):
    holder = Holder()
    holder.method = pick(two("method"))
    return holder


# Each row takes the module and `pick`, which turns a Choice into a fresh
# value, and gives (factory, constructor arguments, call arguments).
ONE = (1,)
ROWS = {
    "quandrel.functional.compose": lambda m, p: (m.compose, (p(two("f")), p(two("g"))), ONE),
    "quandrel.functional.composeN": lambda m, p: (
        m.composeN, (p(two("f")), p(two("g")), p(two("h"))), ONE),
    "quandrel.functional.firstof": lambda m, p: (m.firstof, (p(maybe("a")), p(two("b"))), ONE),
    "quandrel.functional.first": lambda m, p: (m.first, (p(maybe("a")), p(two("b"))), ONE),
    "quandrel.functional.either": lambda m, p: (m.either, (p(maybe("a")), p(two("b"))), ONE),
    "quandrel.functional.callall": lambda m, p: (m.callall, ([p(two("a")), p(two("b"))],), ONE),
    "quandrel.functional.juxt": lambda m, p: (m.juxt, (p(two("a")), p(two("b"))), ONE),
    "quandrel.functional.spread": lambda m, p: (
        m.spread, (p(two("f")), p(two("a")), p(two("b"))), (1, 2)),
    "quandrel.functional.side_effect": lambda m, p: (m.side_effect, (p(two("f")),), ONE),
    "quandrel.functional.selfapply": lambda m, p: (
        m.selfapply, (p(Choice(returning_tagged("s1"), returning_tagged("s2"))),), ONE),
    "quandrel.functional.deepwrap": lambda m, p: (m.deepwrap, (p(two("w")), p(two("t"))), ONE),
    "quandrel.functional.dispatch": lambda m, p: (
        m.dispatch, (p(truth("t")), p(two("then")), p(two("else"))), ONE),
    "quandrel.functional.InstanceTest": lambda m, p: (m.isinstanceof, (int, bool), ONE),
    "quandrel.functional.partial": lambda m, p: (
        m.partial, (p(two("f")), p(Choice(lambda: 10, lambda: 20)),
                    p(Choice(lambda: 3, lambda: 4))), ONE),
    "quandrel.functional.lazy": lambda m, p: (
        m.lazy, (p(two("f")), p(Choice(lambda: 10, lambda: 20))), ONE),
    "quandrel.functional.repeatedly": lambda m, p: (
        m.repeatedly, (p(two("f")), p(Choice(lambda: 10, lambda: 20))), ONE),
    "quandrel.functional.mapcall": lambda m, p: (
        m.mapcall, (p(two("f")), p(two("a")), p(two("rest"))), (1, 2, 3)),
    "quandrel.functional.mapargs": lambda m, p: (m.mapargs, (p(two("f")), p(two("t"))), (1, 2)),
    "quandrel.functional.positional_param_transform": lambda m, p: (
        m.positional_param_transform, (p(two("f")), p(two("t")), 0), (1, 2)),
    "quandrel.functional.apply_list": lambda m, p: (
        m.apply_list, (p(two("f")), p(Choice(lambda: 10, lambda: 20))), ([2, 3],)),
    "quandrel.functional.pack_call": lambda m, p: (m.pack_call, (1, p(two("f"))), (1, 2, 3)),
    "quandrel.functional.dropargs": lambda m, p: (m.dropargs, (p(two("f")), 1), (1, 2)),
    "quandrel.functional.anyargs": lambda m, p: (m.anyargs, (p(two("f")),), (1, 2)),
    "quandrel.functional.param": lambda m, p: (m.param, ("key", 0), (5,)),
    "quandrel.functional.positional_param": lambda m, p: (m.positional_param, (1,), (5, 6)),
    "quandrel.functional.indexed": lambda m, p: (m.indexed, (0,), ([7, 8],)),
    "quandrel.functional.many_predicate": None,  # no instances of its own
    "quandrel.functional.and_predicate": lambda m, p: (
        m.and_predicate, (p(truth("a")), p(truth("b"))), ONE),
    "quandrel.functional.or_predicate": lambda m, p: (
        m.or_predicate, (p(truth("a")), p(truth("b"))), ONE),
    "quandrel.functional.not_predicate": lambda m, p: (m.not_predicate, (p(truth("a")),), ONE),
    "quandrel.functional.spread_and": lambda m, p: (m.spread_and, (p(truth("a")),), (1, 2)),
    "quandrel.functional.spread_or": lambda m, p: (m.spread_or, (p(truth("a")),), (1, 2)),
    "quandrel.functional.TypePredicate": lambda m, p: (
        m.TypePredicate, (p(Choice(lambda: int, lambda: str)),), ONE),
    "quandrel.functional.iterate": None,  # its own test: each value once, in turn
    "quandrel.functional.walker": lambda m, p: (
        m.walker, (p(two("leaf")),), ((1, [2, {"k": 3}]),)),
    "quandrel.functional.memoize_one_arg": lambda m, p: (
        m.memoize_one_arg, (p(two("f")),), ONE),
    "quandrel.functional.ternary_predicate": lambda m, p: (
        m.ternary_predicate, (p(truth("c")), p(two("yes")), p(two("no"))), ONE),
    "quandrel.functional.if_then_else": lambda m, p: (
        m.if_then_else, (p(truth("c")), p(two("then")), p(two("else"))), ONE),
    "quandrel.functional.when": lambda m, p: (m.when, (p(truth("c")), p(two("f"))), ONE),
    "quandrel.functional.when_not": lambda m, p: (m.when_not, (p(truth("c")), p(two("f"))), ONE),
    "quandrel.functional.when_predicate": lambda m, p: (
        m.when_predicate, (p(truth("c")), p(two("f"))), ONE),
    "quandrel.functional.when_not_none": lambda m, p: (m.when_not_none, (p(maybe("f")),), ONE),
    "quandrel.functional.arity_dispatch": lambda m, p: (
        m.arity_dispatch, (p(two("h0")), p(two("h1")), p(two("h2"))), ONE),
    "quandrel.functional.advice": lambda m, p: (
        m.advice, (p(two("f")), p(two("call")), p(two("result")), p(two("error"))), ONE),
    "quandrel.functional.intercept": lambda m, p: (
        m.intercept, (p(two("f")), p(two("call")), p(two("result")), p(two("error"))), ONE),
    "quandrel.functional.catch_exception": lambda m, p: (
        m.catch_exception,
        (p(Choice(tagged("f"), raising("f-raises"))), Boom, p(two("handler"))), ONE),
    "quandrel.functional.method_invoker": lambda m, p: (
        m.method_invoker, (holding(p), "method"), ONE),
    "quandrel.functional.always": lambda m, p: (m.always, (p(two("f")),), ONE),
    "quandrel.functional.constantly": lambda m, p: (
        m.constantly, (p(Choice(lambda: 10, lambda: 20)),), ONE),
}
# Mutations a type has besides those found on it.
METHODS = {
    "quandrel.functional.memoize_one_arg": lambda shared, chance: shared.cache_clear(),
}
SKIPPED_ATTRIBUTES = {"__class__", "__dict__", "__weakref__", "__vectorcalloffset__"}
# Threads per shared instance: callers, each making --thread-rounds calls,
# and mutators, changing it until the callers are done.
CALLERS, MUTATORS = 4, 2
# name -> (calls, changes) of the last run, shown at the end of the session.
SIZES = {}


@pytest.fixture
def rounds(request):
    return request.config.getoption("--thread-rounds")


@pytest.fixture(autouse=True)
def switching_often():
    """With the GIL, a switch every few microseconds interleaves the threads
    about as finely as running them apart does."""
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(previous)


def run_threads(*targets):
    """Runs each target in a thread of its own, started together; the
    failures of all of them, as text."""
    start = threading.Barrier(len(targets))
    failures = []

    def run(target):
        start.wait()
        try:
            target()
        except BaseException as exc:  # noqa: BLE001
            failures.append(f"{target.__name__}: {type(exc).__name__}: {exc}")

    threads = [threading.Thread(target=run, args=(t,)) for t in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


class Row:
    """A row's instances, built from any choice of its fields."""

    def __init__(self, m, name):
        self.m, self.row = m, ROWS[name]
        self.fields = self.count_fields()

    def count_fields(self):
        counted = []

        def pick(choice):
            counted.append(choice)
            return choice.makers[0]()

        self.row(self.m, pick)
        return len(counted)

    def parts(self, bits):
        """(factory, constructor arguments, call arguments) for one choice."""
        bits = iter(bits)
        return self.row(self.m, lambda choice: choice.makers[next(bits)]())

    def build(self, bits):
        factory, args, call = self.parts(bits)
        return factory(*args), call

    def random_bits(self, chance):
        return [chance.randrange(2) for _ in range(self.fields)]

    def answers(self):
        """Every outcome an instance can give, over every choice."""
        found = set()
        for bits in itertools.product((0, 1), repeat=self.fields):
            instance, call = self.build(bits)
            found.add(canon(outcome(instance, *call)))
        return found


def writable(instance):
    names = []
    for klass in reversed(type(instance).__mro__):
        for name, value in vars(klass).items():
            if name in SKIPPED_ATTRIBUTES or type(value).__name__ not in (
                    "getset_descriptor", "member_descriptor"):
                continue
            try:
                value.__set__(instance, value.__get__(instance))
            except (AttributeError, TypeError):
                continue
            names.append(name)
    return names


def mutations(row, shared):
    """What a mutator can do to the shared instance, each taking a fresh
    donor built from a random choice: re-run __init__ with the donor's
    arguments, copy one of its writable attributes, assign one of its items
    (its own, or those of a live list attribute); or call a method that
    changes it (METHODS)."""
    cls = type(shared)
    found = []
    if cls.__init__ is not object.__init__:
        def init(chance):
            _, args, _ = row.parts(row.random_bits(chance))
            cls.__init__(shared, *args)  # forwarding types answer __init__ from what they wrap

        found.append(init)
    for name in writable(shared):
        def assign(chance, name=name):
            donor, _ = row.build(row.random_bits(chance))
            value = getattr(donor, name)
            del donor
            if type(value) is list:  # a live list: its items, in place
                target = getattr(shared, name)
                if len(target) == len(value):
                    index = chance.randrange(len(value))
                    target[index] = value[index]
                    return
            setattr(shared, name, value)

        found.append(assign)
    if hasattr(cls, "__setitem__"):
        def item(chance):
            donor, _ = row.build(row.random_bits(chance))
            index = chance.randrange(len(donor))
            shared[index] = donor[index]

        found.append(item)
    if dotted(cls) in METHODS:
        found.append(lambda chance: METHODS[dotted(cls)](shared, chance))
    return found


def test_every_type_has_a_row():
    assert {dotted(cls) for cls in module_types()} == set(ROWS)


@pytest.mark.parametrize("name", sorted(name for name, row in ROWS.items() if row))
def test_callers_and_mutators_on_one_instance(m, name, rounds):
    row = Row(m, name)
    allowed = row.answers()
    shared, call = row.build([0] * row.fields)
    changes = mutations(row, shared)
    done = threading.Event()
    wrong = []

    def caller():
        for _ in range(rounds):
            got = canon(outcome(shared, *call))
            if got not in allowed:
                wrong.append(got)

    made = []

    def mutator(seed):
        def mutate():
            chance = random.Random(seed)
            count = 0
            while not done.is_set():
                chance.choice(changes)(chance)
                count += 1
            made.append(count)

        return mutate

    failures = []

    def callers():
        try:
            failures.extend(run_threads(*[caller] * CALLERS))
        finally:
            done.set()

    if changes:
        assert run_threads(callers, *map(mutator, range(MUTATORS))) == []
    else:
        callers()
    assert failures == []
    SIZES[name] = (CALLERS * rounds, sum(made))
    assert wrong[:3] == [], f"{len(wrong)} results outside {sorted(map(repr, allowed))}"


def test_iterate_yields_each_value_once_in_turn(m, rounds):
    # A builtin step: with the GIL no switch happens inside a step. (A step
    # in Python may switch after the value is read and before the next one
    # is stored, so two threads can get the same value: nothing promises
    # more than the step itself does.)
    shared = m.iterate((1).__add__, 0)
    seen = [[] for _ in range(3)]

    def consumer(into):
        def consume():
            for _ in range(rounds * 4):
                into.append(next(shared))

        return consume

    assert run_threads(*map(consumer, seen)) == []
    for values in seen:
        assert values == sorted(values)  # each thread sees them in turn
    every = sorted(itertools.chain(*seen))
    assert every == list(range(len(every)))  # none twice, none skipped
    assert shared.current == len(every)


class Key:
    """A weakly referenced memoize key: its entry leaves when it dies."""

    def __init__(self, value):
        self.value = value


def test_memoize_evicts_under_concurrent_inserts(m, rounds):
    calls = []

    def target(key):
        calls.append(key.value)
        return key.value * 2

    shared = m.memoize_one_arg(target)
    kept = [[] for _ in range(3)]

    def inserter(into, base):
        def insert():
            for i in range(rounds):
                key = Key(base + i)
                assert shared(key) == 2 * (base + i)
                assert shared(key) == 2 * (base + i)  # the cached result
                if i % 4 == 0:
                    into.append(key)  # kept alive: stays cached
                # else its entry is evicted as it dies, beside the others' inserts

        return insert

    assert run_threads(*(inserter(into, n * 1_000_000) for n, into in enumerate(kept))) == []
    alive = list(itertools.chain(*kept))
    assert len(shared) == len(alive)
    before = len(calls)
    assert [shared(key) for key in alive] == [2 * key.value for key in alive]
    assert len(calls) == before  # all of them still cached
    # each key computed once, even where two threads could race on none
    assert sorted(calls) == sorted(set(calls))
    del kept, alive
    assert len(shared) == 0


def test_partial_counts_every_call_under_item_assignment(m, rounds):
    calls = []

    def add(*args):
        calls.append(None)
        return sum(args)

    shared = m.partial(add, 10, 1)
    allowed = {a + b + 100 for a in (10, 20) for b in (1, 2)}
    wrong = []
    done = threading.Event()

    def caller():
        for _ in range(rounds):
            got = shared(100)
            if got not in allowed:
                wrong.append(got)

    def assigner():
        chance = random.Random(1)
        while not done.is_set():
            shared[0] = chance.choice((10, 20))
            shared[1] = chance.choice((1, 2))

    def callers():
        assert run_threads(caller, caller) == []
        done.set()

    assert run_threads(callers, assigner) == []
    assert wrong == []
    assert len(calls) == 2 * rounds  # no call lost, none made twice


def test_callables_a_mutator_replaced_die(m):
    # The cross-check on the table's premise: a replaced callable is freed
    # at once, so a caller still using it would use freed memory. Without
    # the GIL what the instance held at its first change stays until it
    # goes; what is stored since is freed as with the GIL.
    shared = m.compose(tagged("f")(), tagged("g")())
    first = weakref.ref(shared.f)
    shared.f = tagged("f2")()
    assert (first() is None) is not FREE_THREADING_BUILD
    old = weakref.ref(shared.f)
    shared.f = tagged("f3")()
    assert old() is None
    del shared
    assert first() is None


@pytest.mark.elsewhere
@pytest.mark.skipif(not FREE_THREADING_BUILD, reason="only a free-threaded build can run without the GIL")
def test_importing_the_module_leaves_the_gil_off():
    # Without PYTHON_GIL=0 the interpreter turns the GIL back on (with a
    # RuntimeWarning) for a module that does not declare it can run without.
    import os
    import subprocess

    environment = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    code = "import sys, _quandrel_functional_debug; print(sys._is_gil_enabled())"
    done = subprocess.run([sys.executable, "-W", "error", "-c", code], env=environment,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout.strip()) == (0, "False"), done.stderr
