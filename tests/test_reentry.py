"""Re-entrancy sweep: callables that turn on the instance calling them.

The callables an instance holds misbehave at the k-th call one operation
makes, for every k (the calls counted by a dry run of the same case), and
in pairs, at the k-th call and again at a later one: they re-run the
instance's __init__ with other values, delete or replace every writable
attribute, replace every item (bound arguments, a live list of callables),
or drop the last outside reference to the instance, and then answer or
raise. Every callable also watches its own death (a finalizer and a weak
reference callback) and calls the instance from there, so a field whose old
callable is released before the new one is stored gets called while it
dies.

Each row builds an instance from fresh callables that only the instance
holds, so a replaced one dies as soon as nothing holds it. Each sits in a
native wrapper: a cache where the arguments allow (else a functools.partial),
which uses its own record after the call and is watched, so a callable
freed while it runs is seen even when the instance never touches it again;
or, in a run of its own, a callall of the callable and a check called with
the very array the callable got, so an argument replaced under the callee
is seen. The outcome of every call is a result or a clean exception: never
SystemError, never a crash, never a dying callable called, never a callee's
arguments changed.

Types whose constructor is tp_new-only (their __init__ is object's) have
nothing to re-run, and types with nothing to assign items of have no items
to replace: those plans are skipped for them."""
import functools
import gc
import itertools
import weakref

import pytest

from conftest import dotted, module_types


class Boom(Exception):
    """What a misbehaving callable raises after its mischief."""


def echo(*args, **kwargs):
    return args[0] if args else None


def fresh(value):
    """The answer of a callable: what it was given, a float as a new object
    of the same value, so that a walk over floats builds new containers."""
    return value + 0.0 if type(value) is float else value


class Holder:
    """A method_invoker's object: its only reference to a callable."""


# The instance is called with each in turn: no arguments, a falsy value and
# a truthy one that is also a list (both branches of the tests; a list to
# apply), a callable (a result that is called further, a new deepwrap
# level), keywords, and one nested structure of a tuple, a list and a dict
# (a walk over three leaves, each container kind in turn, each leaf changed
# by the walk).
VARIANTS = [
    ((), {}),
    ((0,), {}),
    (([0, 1], 2), {}),
    ((echo,), {}),
    ((1,), {"key": 2}),
    (((0.0, [1.5, {"key": 2.5}]),), {}),
]


def holding(c):
    holder = Holder()
    holder.method = c()
    return holder


# Each row takes `c`, a maker of fresh callables (c(called=False) for one
# the instance never calls), and gives (factory, args, kwargs).
ROWS = {
    "quandrel.functional.compose": lambda m, c: (m.compose, (c(), c()), {}),
    "quandrel.functional.composeN": lambda m, c: (m.composeN, (c(), c(), c()), {}),
    "quandrel.functional.firstof": lambda m, c: (m.firstof, (c(), c()), {}),
    "quandrel.functional.first": lambda m, c: (m.first, (c(), c()), {}),
    "quandrel.functional.either": lambda m, c: (m.either, (c(), c()), {}),
    "quandrel.functional.callall": lambda m, c: (m.callall, ([c(), c()],), {}),
    "quandrel.functional.juxt": lambda m, c: (m.juxt, (c(), c()), {}),
    "quandrel.functional.spread": lambda m, c: (m.spread, (c(), c(), c()), {}),
    "quandrel.functional.side_effect": lambda m, c: (m.side_effect, (c(),), {}),
    "quandrel.functional.selfapply": lambda m, c: (m.selfapply, (c(),), {}),
    "quandrel.functional.deepwrap": lambda m, c: (m.deepwrap, (c(), c()), {}),
    "quandrel.functional.dispatch": lambda m, c: (m.dispatch, (c(), c(), c()), {}),
    "quandrel.functional.InstanceTest": lambda m, c: (m.isinstanceof, (int, bool), {}),
    "quandrel.functional.partial": lambda m, c: (m.partial, (c(), 1), {}),
    "quandrel.functional.lazy": lambda m, c: (m.lazy, (c(), 1), {}),
    "quandrel.functional.repeatedly": lambda m, c: (m.repeatedly, (c(), 1), {}),
    "quandrel.functional.mapcall": lambda m, c: (m.mapcall, (c(), c(), c()), {}),
    "quandrel.functional.mapargs": lambda m, c: (m.mapargs, (c(), c()), {}),
    "quandrel.functional.positional_param_transform": lambda m, c: (
        m.positional_param_transform, (c(), c(), 0), {}
    ),
    "quandrel.functional.apply_list": lambda m, c: (m.apply_list, (c(), 1), {}),
    "quandrel.functional.pack_call": lambda m, c: (m.pack_call, (1, c()), {}),
    "quandrel.functional.dropargs": lambda m, c: (m.dropargs, (c(), 1), {}),
    "quandrel.functional.anyargs": lambda m, c: (m.anyargs, (c(),), {}),
    "quandrel.functional.param": lambda m, c: (m.param, ("key", 0), {}),
    "quandrel.functional.positional_param": lambda m, c: (m.positional_param, (0,), {}),
    "quandrel.functional.indexed": lambda m, c: (m.indexed, (0,), {}),
    "quandrel.functional.many_predicate": None,  # no instances of its own
    "quandrel.functional.and_predicate": lambda m, c: (m.and_predicate, (c(), c()), {}),
    "quandrel.functional.or_predicate": lambda m, c: (m.or_predicate, (c(), c()), {}),
    "quandrel.functional.not_predicate": lambda m, c: (m.not_predicate, (c(),), {}),
    "quandrel.functional.spread_and": lambda m, c: (m.spread_and, (c(),), {}),
    "quandrel.functional.spread_or": lambda m, c: (m.spread_or, (c(),), {}),
    "quandrel.functional.TypePredicate": lambda m, c: (m.TypePredicate, (int,), {}),
    "quandrel.functional.iterate": lambda m, c: (m.iterate, (c(), 1), {}),
    "quandrel.functional.walker": lambda m, c: (m.walker, (c(),), {}),
    "quandrel.functional.memoize_one_arg": lambda m, c: (m.memoize_one_arg, (c(),), {}),
    "quandrel.functional.ternary_predicate": lambda m, c: (
        m.ternary_predicate, (c(), c(), c()), {}
    ),
    "quandrel.functional.if_then_else": lambda m, c: (m.if_then_else, (c(), c(), c()), {}),
    "quandrel.functional.when": lambda m, c: (m.when, (c(), c()), {}),
    "quandrel.functional.when_not": lambda m, c: (m.when_not, (c(), c()), {}),
    "quandrel.functional.when_predicate": lambda m, c: (m.when_predicate, (c(), c()), {}),
    "quandrel.functional.when_not_none": lambda m, c: (m.when_not_none, (c(),), {}),
    "quandrel.functional.arity_dispatch": lambda m, c: (m.arity_dispatch, (c(), c(), c()), {}),
    "quandrel.functional.advice": lambda m, c: (m.advice, (c(), c(), c(), c()), {}),
    "quandrel.functional.intercept": lambda m, c: (m.intercept, (c(), c(), c(), c()), {}),
    "quandrel.functional.catch_exception": lambda m, c: (
        m.catch_exception, (c(), Boom, c()), {}
    ),
    "quandrel.functional.method_invoker": lambda m, c: (
        m.method_invoker, (holding(c), "method"), {}
    ),
    "quandrel.functional.always": lambda m, c: (m.always, (c(),), {}),
    "quandrel.functional.constantly": lambda m, c: (m.constantly, (c(called=False),), {}),
}

# What the callables do, at one call or at two calls in a row: every single
# action, and each action that leaves callables of ours in place followed by
# itself (a second re-init reaches a callable the first one stored) or by a
# drop (the instance let go while a callable stored meanwhile runs).
PLANS = {
    "init": ("init",),
    "replace": ("replace",),
    "delete": ("delete",),
    "items": ("items",),
    "drop": ("drop",),
    "init-init": ("init", "init"),
    "replace-replace": ("replace", "replace"),
    "items-items": ("items", "items"),
    "init-drop": ("init", "drop"),
    "replace-drop": ("replace", "drop"),
    "items-drop": ("items", "drop"),
    "delete-init": ("delete", "init"),
}
# What a callable does after its action, each with its own wrapper (raising,
# checked): it answers, or raises, sitting in a watched native cache; or it
# answers, followed by a check of the arguments it got.
ANSWERS, RAISES, CHECKED = (False, False), (True, False), (False, True)
SKIPPED_ATTRIBUTES = {"__class__", "__dict__", "__weakref__", "__vectorcalloffset__"}


def test_every_type_has_a_row():
    assert {dotted(cls) for cls in module_types()} == set(ROWS)


def benign(called=True):  # noqa: ARG001 (the rows' maker signature)
    # A new function object each time, so nothing else holds it.
    return lambda *args, **kwargs: echo(*args, **kwargs)


def descriptors(cls):
    found = {}
    for klass in reversed(cls.__mro__):
        for name, value in vars(klass).items():
            if name not in SKIPPED_ATTRIBUTES and type(value).__name__ in (
                "getset_descriptor", "member_descriptor"
            ):
                found[name] = value
    return found


def writable(m, name):
    """The attributes of the row's type that can be replaced, each with the
    descriptor that stores it."""
    factory, args, kwargs = ROWS[name](m, benign)
    probe = factory(*args, **kwargs)
    names = {}
    for attribute, descriptor in descriptors(type(probe)).items():
        try:
            descriptor.__set__(probe, descriptor.__get__(probe))
        except (AttributeError, TypeError):
            continue
        names[attribute] = descriptor
    return names


def has_items(m, name):
    """Whether the row's instance has items to assign: its own (bound
    arguments), or those of a list it keeps live (callables)."""
    factory, args, kwargs = ROWS[name](m, benign)
    probe = factory(*args, **kwargs)
    return hasattr(type(probe), "__setitem__") or any(
        type(descriptor.__get__(probe)) is list for descriptor in descriptors(type(probe)).values()
    )


class Token:
    """A fresh bound argument, which nothing else holds."""


class Sweep:
    """The instance under test (held in `box`, nowhere else) and what its
    callables are told to do: the actions of `plan`, each at its call of
    `arms` (counted from 1 over the case's calls, those made from a dying
    callable left out). Holds none of them."""

    def __init__(self, m, name, plan=(), arms=(), after=ANSWERS, raiser=None, wrap=False):
        self.m, self.name = m, name
        self.plan, self.arms = list(plan), list(arms)
        (self.raising, self.checked), self.raiser = after, raiser
        self.wrap = wrap
        self.box = []
        self.labels, self.dead, self.unwrapped, self.faults = [], set(), set(), []
        self.calls, self.fired = [], []  # the label of every counted call; of every armed one
        self.poking = False
        factory, args, kwargs = ROWS[name](m, self.make)
        self.box.append(factory(*args, **kwargs))
        assert dotted(type(self.box[0])) == name
        self.attributes = writable(m, name) if {"replace", "delete"} & set(plan) else {}

    def make(self, called=True):
        label = len(self.labels)
        self.labels.append((label, called))
        act = Act(self, label)
        # The callback runs while the callable is being freed; a field that
        # still leads to it then calls a dead object.
        act.watch = weakref.ref(act, self.died(self.dead, label))
        if self.checked:
            # Called with the very array the callable got, the check sees
            # an argument replaced under it.
            return self.m.callall((act, Check(act)))
        # A native wrapper that uses its own record once the callable has
        # returned, so that one freed while it runs reads freed memory; it
        # is watched, so the callable also sees it die.
        if self.wrap:
            wrapper = functools.lru_cache(maxsize=None)(act)
        else:
            wrapper = functools.partial(act)
        act.unwrap = weakref.ref(wrapper, self.died(self.unwrapped, label))
        return wrapper

    def died(self, into, label):
        def callback(_):
            into.add(label)
            self.poke()

        return callback

    def call(self, args, kwargs):
        """Calls (or, for an iterator, advances) the instance; a result that
        is itself one of ours is called once more."""
        if not self.box:
            return
        result = call_or_next(self.box[0], args, kwargs)
        if type(result).__module__ == "quandrel.functional" and callable(result):
            call_or_next(result, args, kwargs)

    def poke(self):
        """Called from a dying callable: the instance is called with every
        variant, and must reach only live callables."""
        if self.poking:
            return
        self.poking = True
        try:
            for args, kwargs in VARIANTS:
                self.outcome(args, kwargs)
        finally:
            self.poking = False

    def outcome(self, args, kwargs):
        try:
            self.call(args, kwargs)
        except SystemError as exc:
            self.faults.append(f"SystemError: {exc}")
        except Exception:  # noqa: BLE001 (any clean exception is allowed)
            pass

    def run(self, args, kwargs):
        """The case: the instance called, then once more as it was left,
        then let go."""
        self.outcome(args, kwargs)
        self.outcome(args, kwargs)
        self.box.clear()

    def mischief(self, action):
        if not self.box:
            return
        instance = self.box[0]
        if action == "init":
            factory, args, kwargs = ROWS[self.name](self.m, self.make)
            type(instance).__init__(instance, *args, **kwargs)
        elif action == "replace":
            factory, args, kwargs = ROWS[self.name](self.m, self.make)
            other = factory(*args, **kwargs)
            for descriptor in self.attributes.values():
                descriptor.__set__(instance, descriptor.__get__(other))
        elif action == "delete":
            for descriptor in self.attributes.values():
                try:
                    descriptor.__delete__(instance)
                except (AttributeError, TypeError):
                    pass
        elif action == "items":
            if hasattr(type(instance), "__setitem__"):
                for i in range(len(instance)):
                    instance[i] = Token()
            for descriptor in descriptors(type(instance)).values():
                value = descriptor.__get__(instance)
                if type(value) is list:
                    for i in range(len(value)):
                        value[i] = self.make()
        else:
            self.box.clear()


class Act:
    def __init__(self, sweep, label):
        self.sweep, self.label = sweep, label
        self.seen = None  # the arguments of its last call that returned

    def __call__(self, *args, **kwargs):
        sweep = self.sweep
        if self.label in sweep.dead or getattr(self, "dying", False):
            sweep.faults.append(f"callable {self.label} called while it was freed")
        if not sweep.poking:
            sweep.calls.append(self.label)
            if sweep.arms and len(sweep.calls) == sweep.arms[0]:
                del sweep.arms[0]
                sweep.fired.append(self.label)
                try:
                    sweep.mischief(sweep.plan.pop(0))
                except Exception as exc:  # noqa: BLE001
                    sweep.faults.append(f"the mischief itself failed: {exc!r}")
                if self.label in sweep.unwrapped:
                    sweep.faults.append(f"callable {self.label} freed while it ran")
                if sweep.raising:
                    raise Boom
        if self.label == sweep.raiser:
            raise Boom
        self.seen = (args, kwargs)
        return fresh(echo(*args, **kwargs))

    def __del__(self):
        self.dying = True
        self.sweep.poke()


class Check:
    """Called by the wrapper right after its callable, with the same
    argument array: what the callable was given must still be there."""

    def __init__(self, act):
        self.act = act

    def __call__(self, *args, **kwargs):
        seen, self.act.seen = self.act.seen, None
        if seen is not None and not (
            len(seen[0]) == len(args) and all(a is b for a, b in zip(seen[0], args))
            and seen[1].keys() == kwargs.keys()
            and all(seen[1][key] is kwargs[key] for key in kwargs)
        ):
            self.act.sweep.faults.append(
                f"the arguments of callable {self.act.label} changed under it"
            )
        return fresh(echo(*args, **kwargs))


def call_or_next(instance, args, kwargs):
    if callable(instance):
        return instance(*args, **kwargs)
    return next(instance)


def hashable(args, kwargs):
    try:
        hash((args, tuple(kwargs.items())))
    except TypeError:
        return False
    return True


def types_with_rows():
    return sorted(name for name, row in ROWS.items() if row is not None)


def sweep_labels(m, name):
    sweep = Sweep(m, name)
    labels = sweep.labels
    sweep.box.clear()
    return labels


def inapplicable(m, name, plan):
    cls = next(c for c in module_types() if dotted(c) == name)
    if "init" in plan and cls.__init__ is object.__init__:
        return "tp_new-only constructor: no __init__ to re-run"
    if "items" in plan and not has_items(m, name):
        return "no items to assign"
    return None


def cases(m, name, plan):
    """Every case of the plan for the row: each variant, each wrapper, each
    callable made to raise in turn where that reaches a callable no earlier
    one did (error hooks and handlers are reached only when another callable
    raises first), at every choice of calls (counted by a dry run) for the
    plan's actions."""
    labels = sweep_labels(m, name)
    for args, kwargs in VARIANTS:
        wrap = hashable(args, kwargs)
        for afters in ((ANSWERS, RAISES), (CHECKED,)):
            reached = set()
            for raiser in [None, *(label for label, called in labels if called)]:
                dry = Sweep(m, name, after=afters[0], raiser=raiser, wrap=wrap)
                dry.run(args, kwargs)
                assert dry.faults == []
                if set(dry.calls) <= reached:
                    continue
                reached |= set(dry.calls)
                # A first action may bring calls the dry run did not make
                # (the second call of a cached callable reaches the one
                # stored instead): the later action may come one call past
                # its end.
                last = len(dry.calls) + len(plan) - 1
                for after in afters:
                    for arms in itertools.combinations(range(1, last + 1), len(plan)):
                        yield args, kwargs, arms, after, raiser, wrap


@pytest.mark.parametrize("plan", PLANS)
@pytest.mark.parametrize("name", types_with_rows())
def test_callables_turning_on_the_instance(m, name, plan):
    plan = PLANS[plan]
    reason = inapplicable(m, name, plan)
    if reason:
        pytest.skip(reason)
    labels = sweep_labels(m, name)
    fired = set()
    for case in cases(m, name, plan):
        args, kwargs, arms, after, raiser, wrap = case
        sweep = Sweep(m, name, plan, arms, after, raiser, wrap)
        sweep.run(args, kwargs)
        assert sweep.faults == [], case
        if len(plan) == 1:
            # Until the first action the case runs as its dry run did.
            assert sweep.arms == [], case
        fired |= set(sweep.fired[:1])
    if len(plan) == 1:
        assert fired >= {label for label, called in labels if called}, "a callable never called"


def replaceable(m, name):
    """The fields that can be swapped from outside: __init__ when there is
    one, and each writable attribute (a callable, or what holds some)."""
    sweep = Sweep(m, name, ("replace",))
    fields = ["__init__"] if type(sweep.box[0]).__init__ is not object.__init__ else []
    fields += list(sweep.attributes)
    sweep.box.clear()
    return fields


@pytest.mark.parametrize("name", types_with_rows())
def test_a_replaced_callable_dying_calls_the_instance(m, name):
    fields = replaceable(m, name)
    for field in fields:
        sweep = Sweep(m, name, ("replace",))
        if field == "__init__":
            sweep.mischief("init")
        else:
            sweep.attributes = {field: sweep.attributes[field]}
            sweep.mischief("replace")
        sweep.poke()
        sweep.box.clear()
        gc.collect()
        assert sweep.faults == [], field


class Key:
    """A cache key that only the collector frees: it refers to itself."""

    def __init__(self, tag):
        self.tag, self.me = tag, self


def test_memoize_while_the_collector_evicts_cycles(m):
    # Each round caches a batch of keys with the collector off and lets
    # them become garbage; then a new key's target turns the collector back
    # on (threshold 1) and answers without allocating, so the collection
    # runs inside the new key's weak reference: it frees the batch, whose
    # callbacks evict their entries while the new entry is being stored.
    # (3.11 collects inside the allocation; from 3.12 the collection waits
    # for the interpreter's next check, and only the results are checked.)
    def target(key):
        if key.tag < 0:
            gc.enable()
        return key.tag * 2  # an int: not tracked, so its allocation starts no collection

    memo = m.memoize_one_arg(target)
    kept = []
    thresholds = gc.get_threshold()
    gc.collect()
    gc.set_threshold(1)
    try:
        for round_ in range(1, 51):
            gc.disable()
            for tag in range(round_ * 1000, round_ * 1000 + 100):
                assert memo(Key(tag)) == tag * 2
            key = Key(-round_)
            assert memo(key) == -round_ * 2
            kept.append(key)
            for old in kept:
                assert memo(old) == old.tag * 2
    finally:
        gc.enable()
        gc.set_threshold(*thresholds)
    gc.collect()
    assert len(memo) == len(kept)
    for old in kept:
        assert memo(old) == old.tag * 2
