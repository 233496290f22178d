"""memoize_one_arg, walker and iterate: a cache keyed by argument identity,
copy-on-write walks over nested tuples, lists and dicts, and an iterator
over repeated application of a function."""
import collections
import gc
import itertools
import operator
import re
import sys
import tracemalloc
import weakref

import pytest

from conftest import (
    Recorder, call_expecting, exact, nothing, raiser, record, recursion_guard,
)

# A debug interpreter is many times slower, and the leak checker runs each
# test six times over.
SCALE = 20_000 if hasattr(sys, "gettotalrefcount") else 1_000_000

WALKER = "<class 'quandrel.functional.walker'>"


class Slotted:
    """A light key that can be weakly referenced: the cache must not keep it."""

    __slots__ = ("v", "__weakref__")


class Unwatchable:
    """No weak references: the cache has to hold it."""

    __slots__ = ()


class Result:
    """A fresh result per call that can be weakly referenced, to see when the
    cache lets it go. Holds nothing of the key."""

    __slots__ = ("n", "__weakref__")

    def __init__(self, n):
        self.n = n


class Counting:
    """A target returning Result(1), Result(2), ... and keeping no reference
    to its arguments."""

    def __init__(self):
        self.calls = 0

    def __call__(self, key):
        self.calls += 1
        return Result(self.calls)


class Plain:
    pass


class View:
    """A result that holds its key."""

    __slots__ = ("key", "__weakref__")

    def __init__(self, key):
        self.key = key


# ---------------------------------------------------------------- memoize_one_arg


def test_memoize_hit_returns_the_first_result_by_every_route(m, callee):
    memo = m.memoize_one_arg(callee)
    key = [1]  # held by the cache; a weakly held one would be kept by the result
    first = memo(key)
    assert first == ((key,), {})
    assert memo(key) is first
    assert memo.target is callee


@pytest.mark.parametrize(
    "make",
    [
        lambda: [1, 2],
        lambda: {"a": 1},
        lambda: tuple([1, 2]),
        lambda: int("9" * 30),
        lambda: "".join(["ab", "cd"]),
        lambda: frozenset({1}),
    ],
    ids=["list", "dict", "tuple", "int", "str", "frozenset"],
)
def test_memoize_keys_by_identity_not_equality(m, make):
    target = Counting()
    memo = m.memoize_one_arg(target)
    a, b = make(), make()
    assert a == b and a is not b
    first, second = memo(a), memo(b)
    assert (first.n, second.n) == (1, 2)
    assert memo(a) is first and memo(b) is second
    assert target.calls == 2


def test_memoize_weakly_held_key_is_not_kept_and_evicts_its_result(m):
    target = Counting()
    memo = m.memoize_one_arg(target)
    key = Slotted()
    refs = sys.getrefcount(key)
    result = weakref.ref(memo(key))
    assert sys.getrefcount(key) == refs
    assert result() is not None  # the cache holds it
    del key
    assert result() is None  # evicted as the key died, no collection needed
    assert target.calls == 1


def test_memoize_dropped_while_a_watched_key_lives(m):
    key = Slotted()
    memo = m.memoize_one_arg(Counting())
    result = weakref.ref(memo(key))
    del memo
    gc.collect()
    del key  # its weak reference may call into a memo that was cleared
    gc.collect()
    assert result() is None


def test_memoize_result_referring_to_its_own_key_is_collected(m):
    # cache -> result -> key, and the key's weak reference -> callback ->
    # memo: a cycle the collector must see whole.
    memo = m.memoize_one_arg(View)
    key = Slotted()
    result = weakref.ref(memo(key))
    assert memo(key) is result()
    del memo, key
    gc.collect()
    assert result() is None


def test_memoize_dead_keys_leave_nothing_for_their_address(m):
    # Each fresh key is freed after its call, so the next one likely takes
    # the same address: it must miss all the same.
    memo = m.memoize_one_arg(Counting())
    assert [memo(Slotted()).n for _ in range(200)] == list(range(1, 201))


@pytest.mark.parametrize(
    "make",
    [list, dict, lambda: int("7" * 30), Unwatchable, lambda: ("x", [])],
    ids=["list", "dict", "int", "slots_without_weakref", "tuple"],
)
def test_memoize_holds_keys_without_weak_references(m, make):
    key = make()
    refs = sys.getrefcount(key)
    memo = m.memoize_one_arg(Counting())
    result = weakref.ref(memo(key))
    assert sys.getrefcount(key) == refs + 1
    assert memo(key) is result()
    assert sys.getrefcount(key) == refs + 1  # a hit takes nothing more
    del memo
    gc.collect()
    assert sys.getrefcount(key) == refs
    assert result() is None


@pytest.mark.parametrize("make", [Slotted, list], ids=["weakly_held", "strongly_held"])
def test_memoize_does_not_cache_failures(m, make):
    calls = []

    def target(key):
        calls.append(None)
        if len(calls) == 1:
            raise ValueError("first")
        return "second"

    memo = m.memoize_one_arg(target)
    key = make()
    refs = sys.getrefcount(key)
    # (a traceback kept by pytest.raises would hold the key through a frame)
    call_expecting(ValueError, memo, key)
    # nothing of the failed call stays: no weak reference, no held key
    assert sys.getrefcount(key) == refs
    if make is Slotted:
        assert weakref.getweakrefcount(key) == 0
    assert memo(key) == "second"
    assert memo(key) == "second"
    assert len(calls) == 2


def test_memoize_caches_none(m):
    calls = []

    def target(key):
        calls.append(None)

    memo = m.memoize_one_arg(target)
    key = []
    assert memo(key) is None
    assert memo(key) is None
    assert len(calls) == 1


def test_memoize_accepts_a_non_callable_target_and_fails_on_call(m):
    memo = m.memoize_one_arg(5)
    assert memo.target == 5
    key = []
    for _ in range(2):  # nothing cached by the failure
        with pytest.raises(TypeError, match="object is not callable"):
            memo(key)


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((1, 2), {}), ((1,), {"k": 1}), ((), {"target": 1}), ((1, 2), {"k": 1})],
    ids=["none", "two", "one_and_keyword", "keyword_only", "two_and_keyword"],
)
def test_memoize_takes_exactly_one_positional_argument(m, args, kwargs):
    target = Recorder()
    memo = m.memoize_one_arg(target)
    with pytest.raises(TypeError, match=exact("Memo only takes one arg")):
        memo(*args, **kwargs)
    assert target.calls == []


def test_memoize_construction_and_target(m):
    assert m.memoize_one_arg(target=len).target is len
    for args, kwargs in [((), {}), ((len, len), {}), ((), {"function": len}),
                         ((len,), {"target": len})]:
        with pytest.raises(TypeError):
            m.memoize_one_arg(*args, **kwargs)
    memo = m.memoize_one_arg(len)
    with pytest.raises(AttributeError, match="readonly attribute"):
        memo.target = abs
    with pytest.raises(AttributeError, match="readonly attribute"):
        del memo.target
    assert memo.target is len


@pytest.mark.parametrize("make", [Slotted, list], ids=["weakly_held", "strongly_held"])
def test_memoize_reentrant_call_for_the_same_key(m, make):
    # The target computes the key once more through the memo: the outer
    # result wins, the inner one is released, the key is watched or held once.
    inner = []

    def target(key):
        if not inner:
            inner.append(None)
            inner[0] = weakref.ref(memo(key))
            assert inner[0]() is not None
            return Result("outer")
        return Result("inner")

    memo = m.memoize_one_arg(target)
    key = make()
    refs = sys.getrefcount(key)
    outer = memo(key)
    assert outer.n == "outer"
    assert memo(key) is outer
    assert inner[0]() is None
    if make is Slotted:
        assert weakref.getweakrefcount(key) == 1
        result = weakref.ref(outer)
        del outer, key
        assert result() is None
    else:
        assert sys.getrefcount(key) == refs + 1
        del memo
        gc.collect()
        assert sys.getrefcount(key) == refs


class WatchedRef(weakref.ref):
    """A weak reference that can itself be weakly referenced."""

    __slots__ = ("__weakref__",)


@pytest.mark.parametrize("kind", [WatchedRef, weakref.ref], ids=["weakly_held", "strongly_held"])
def test_memoize_key_dying_while_its_entry_is_computed(m, kind):
    # The interpreter calls a weak reference's callback with that reference
    # borrowed, so a callback that drops the last owner kills its argument
    # mid-call: the memo must hold its key across the target call.
    owner = []

    def target(key):
        dying = bool(owner)
        owner.clear()
        return "dead key's" if dying else "fresh"

    memo = m.memoize_one_arg(target)
    referent = Plain()
    owner.append(kind(referent, memo))
    del referent  # calls memo(owner[0])
    assert owner == []
    # Keys of the same size take the freed address: none may meet an entry.
    # (With a callback each is a new object, never a shared one.)
    fresh = [kind(Plain, id) for _ in range(50)]
    assert [memo(key) for key in fresh] == ["fresh"] * 50


def test_memoize_eviction_may_run_code_that_grows_the_cache(m):
    # Releasing an evicted result runs its finalizer, which fills the cache
    # far past its size (so the table is rebuilt) while the eviction is in
    # progress.
    later = [[] for _ in range(100)]
    found = []

    class Finalizing:
        def __del__(self):
            found.extend(memo(key) for key in later)

    def target(key):
        return Finalizing() if type(key) is Slotted else Result(len(found))

    memo = m.memoize_one_arg(target)
    early = [[] for _ in range(5)]
    cached = [memo(key) for key in early]
    key = Slotted()
    memo(key)
    del key
    assert len(found) == 100
    assert all(map(operator.is_, map(memo, early), cached))
    assert all(map(operator.is_, map(memo, later), found))


def test_memoize_a_million_keys_come_and_go(m):
    # id gives a fresh int per call: a recomputed result would be equal,
    # but not the same object.
    gc.collect()
    before = sys.getallocatedblocks()
    memo = m.memoize_one_arg(id)
    # The collector's passes over two million new objects would take most
    # of the time; collection over a filled cache is left to smaller tests.
    enabled = gc.isenabled()
    gc.disable()
    try:
        keys = [Slotted() for _ in itertools.repeat(None, SCALE)]
        results = list(map(memo, keys))
    finally:
        if enabled:
            gc.enable()
    assert results == list(map(id, keys))
    assert all(map(operator.is_, map(memo, keys), results))
    del results, keys
    # every entry evicted: the collector sees only target and callback
    assert len(gc.get_referents(memo)) == 2
    gc.collect()
    assert sys.getallocatedblocks() - before < 1000
    del memo
    gc.collect()
    assert sys.getallocatedblocks() - before < 1000


def test_memoize_gives_its_table_back_when_freed(m):
    # The table is native memory, outside the block count: traced instead.
    def fill_and_drop():
        memo = m.memoize_one_arg(Counting())
        strong = [[] for _ in range(3000)]
        weak = [Slotted() for _ in range(3000)]
        for key in itertools.chain(strong, weak):
            memo(key)
        grown = tracemalloc.get_traced_memory()[0]
        del weak, memo  # the weakly held keys are evicted, the rest goes with the memo
        gc.collect()
        return grown

    tracemalloc.start()
    try:
        fill_and_drop()  # the interpreter's own first-time allocations
        baseline = tracemalloc.get_traced_memory()[0]
        for _ in range(3):
            assert fill_and_drop() - baseline > 1 << 20
        assert tracemalloc.get_traced_memory()[0] - baseline < 64 << 10
    finally:
        tracemalloc.stop()


# ------------------------------------------------------ memoize_one_arg cache control


def test_memoize_len_counts_cached_keys_and_the_memo_stays_true(m):
    memo = m.memoize_one_arg(Counting())
    assert len(memo) == 0 and memo  # an empty cache does not make the callable false
    strong, weak = [], Slotted()
    memo(strong), memo(weak), memo(strong)
    assert len(memo) == 2
    with pytest.raises(ValueError):
        m.memoize_one_arg(raiser)(strong)
    del weak
    assert len(memo) == 1


@pytest.mark.parametrize("make", [Slotted, list], ids=["weakly_held", "strongly_held"])
def test_memoize_cache_clear_releases_results_and_held_keys(m, make):
    target = Counting()
    memo = m.memoize_one_arg(target)
    key = make()
    refs = sys.getrefcount(key)
    result = weakref.ref(memo(key))
    assert memo.cache_clear() is None
    assert result() is None and len(memo) == 0
    assert sys.getrefcount(key) == refs
    # Nothing of the old entries is left for the collector either: its weak
    # reference went with it.
    assert len(gc.get_referents(memo)) == 2
    assert memo(key).n == 2 and memo(key).n == 2
    assert len(memo) == 1
    memo.cache_clear()
    memo.cache_clear()
    assert len(memo) == 0 and memo.target is target


def test_memoize_formerly_cached_key_dying_after_a_clear_changes_nothing(m):
    memo = m.memoize_one_arg(Counting())
    gone = Slotted()
    memo(gone)
    # A weak reference the cache made, kept alive past the clear: its callback
    # may still be called, and must find nothing to do.
    (kept,) = weakref.getweakrefs(gone)
    memo.cache_clear()
    others = [Slotted() for _ in range(20)] + [[] for _ in range(20)]
    cached = list(map(memo, others))
    del gone
    assert kept() is None
    assert len(memo) == 40
    assert all(map(operator.is_, map(memo, others), cached))


class Finalizing:
    """Runs `action` when freed."""

    __slots__ = ("action",)

    def __init__(self, action):
        self.action = action

    def __del__(self):
        self.action()


@pytest.mark.parametrize("owner", ["result", "key"])
def test_memoize_cache_clear_may_be_reentered_by_what_it_releases(m, owner):
    # Each released result (or strongly held key) clears the cache again and
    # caches a new entry while the outer clear is releasing: what they store
    # then stays, as it was cached after the clear.
    later = []
    seen = []

    def action():
        memo.cache_clear()
        seen.append(memo(later))

    def target(key):
        if key is later:
            return Result(len(seen))
        return Finalizing(action) if owner == "result" else Result(-1)

    memo = m.memoize_one_arg(target)
    keys = [Finalizing(action) if owner == "key" else [] for _ in range(5)]
    list(map(memo, keys))
    del keys
    memo.cache_clear()
    assert [r.n for r in seen] == [0, 1, 2, 3, 4]
    assert len(memo) == 1 and memo(later) is seen[-1]


def test_memoize_cache_clear_frees_a_key_held_only_by_its_result(m):
    # The key dies during the clear, after its weak reference went: nothing
    # calls back into the cache.
    memo = m.memoize_one_arg(View)
    result = weakref.ref(memo(Slotted()))
    assert len(memo) == 1
    memo.cache_clear()
    assert result() is None and len(memo) == 0


@pytest.mark.parametrize("target", [lambda key: key, View], ids=["itself", "holder"])
def test_memoize_result_referring_to_its_key_keeps_it_until_cache_clear(m, target):
    # The cache holds the result and the result holds the key, so the key's
    # weak reference never fires: a pass that returns its node unchanged
    # keeps every node it saw.
    memo = m.memoize_one_arg(target)
    key = Slotted()
    watched = weakref.ref(key)
    memo(key)
    del key
    gc.collect()
    assert watched() is not None and len(memo) == 1
    memo.cache_clear()
    assert watched() is None and len(memo) == 0


def test_memoize_cache_clear_takes_no_arguments(m):
    memo = m.memoize_one_arg(id)
    with pytest.raises(TypeError, match="takes no arguments"):
        memo.cache_clear(1)


# ------------------------------------------------------------ shared by memo and walker


@pytest.mark.parametrize(
    "build, argument",
    [
        (lambda m: m.memoize_one_arg(record), [1]),
        (lambda m: m.walker(record), 1),
    ],
    ids=["memoize_one_arg", "walker"],
)
def test_not_bound_as_a_class_attribute(m, build, argument):
    c = build(m)
    host_type = type("Host", (), {"attr": c})
    assert host_type.attr is c
    assert host_type().attr is c
    assert host_type().attr(argument) == ((argument,), {})


@pytest.mark.parametrize("name", ["memoize_one_arg", "walker"])
def test_not_subclassable(m, name):
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (getattr(m, name),), {})


# ----------------------------------------------------------------------- walker


def double_ints(x):
    return x * 2 if type(x) is int else x


def nested(depth, leaf):
    for level in range(depth):
        leaf = [leaf] if level % 3 == 0 else (leaf,) if level % 3 == 1 else {"k": leaf}
    return leaf


@pytest.mark.parametrize(
    "data",
    [
        [],
        (),
        {},
        "leaf",
        [1, ("a", None, [2.5, {"k": (3,)}]), {"x": [], "y": {"z": "w"}}],
        nested(300, "deep"),
    ],
    ids=["list", "tuple", "dict", "leaf", "mixed", "deep"],
)
def test_walker_returns_the_input_itself_when_nothing_changes(m, data):
    seen = []

    def same(x):
        seen.append(x)
        return x

    assert m.walker(same)(data) is data
    assert all(x is not None for x in seen)


def test_walker_rebuilds_only_what_changed(m):
    shared_tuple, shared_list = ("x", ["y"]), ["no", "ints"]
    data = {"a": [1, 2], "b": 3, "c": shared_tuple, "d": shared_list, "e": ("s", 4, "t")}
    result = m.walker(double_ints)(data)
    assert result == {"a": [2, 4], "b": 6, "c": ("x", ["y"]), "d": ["no", "ints"],
                      "e": ("s", 8, "t")}
    assert list(result) == list(data)  # key order kept
    assert result is not data and result["a"] is not data["a"]
    assert result["c"] is shared_tuple and result["d"] is shared_list
    assert result["e"][0] is data["e"][0] and result["e"][2] is data["e"][2]
    # the input is untouched
    assert data == {"a": [1, 2], "b": 3, "c": ("x", ["y"]), "d": ["no", "ints"],
                    "e": ("s", 4, "t")}
    middle = "x" * 10
    walked = m.walker(double_ints)((1, middle, 2))
    assert walked == (2, middle, 4) and walked[1] is middle
    # a change at the end shares everything before it
    head = [["a"], "b"]
    walked = m.walker(double_ints)([*head, 5])
    assert walked == [["a"], "b", 10] and walked[0] is head[0] and walked[1] is head[1]


@pytest.mark.parametrize(
    "wrap",
    [lambda s: [s], lambda s: (s,), lambda s: {"k": s}, lambda s: [("a", {"k": s})]],
    ids=["list", "tuple", "dict", "nested"],
)
def test_walker_equal_but_distinct_result_is_a_change(m, wrap):
    def copy(s):
        return (s + ".")[:-1]  # equal, never the same object

    data = wrap("ab")
    result = m.walker(copy)(data)
    assert result == data and result is not data
    assert type(result) is type(data)


def test_walker_passes_values_not_keys(m):
    seen = []
    key = ("k", 1)

    def function(x):
        seen.append(x)
        return x * 2

    result = m.walker(function)({1: 2, key: [5], "s": (3,)})
    assert result == {1: 4, ("k", 1): [10], "s": (6,)}
    assert list(result)[1] is key
    assert seen == [2, 5, 3]


def test_walker_skips_none_at_every_depth(m):
    def refuses_none(x):
        assert x is not None
        return ("seen", x)

    walk = m.walker(refuses_none)
    assert walk(None) is None
    data = [None, (None, [None]), {"a": None, "b": {"c": None}}]
    assert walk(data) is data
    assert walk([None, 1]) == [None, ("seen", 1)]


Point = collections.namedtuple("Point", "x y")


class ListSub(list):
    pass


@pytest.mark.parametrize(
    "make",
    [
        lambda: Point(1, 2),
        lambda: collections.OrderedDict(a=1),
        lambda: collections.defaultdict(int, a=1),
        lambda: ListSub([1]),
        lambda: {1, 2},
        lambda: frozenset([1]),
        lambda: range(3),
        lambda: 5,
    ],
    ids=["namedtuple", "ordereddict", "defaultdict", "list_subclass", "set", "frozenset",
         "range", "int"],
)
def test_walker_other_objects_are_leaves(m, make):
    def leaf(x):
        return ("leaf", x)

    obj = make()
    walk = m.walker(leaf)
    assert walk(obj)[1] is obj
    inside = walk([obj, {"k": (obj,)}])
    assert inside[0][1] is obj and inside[1]["k"][0][1] is obj


def test_walker_calls_its_function_by_every_route(m, callee):
    walk = m.walker(callee)
    assert walk(5) == ((5,), {})
    assert walk([1, (2,), {"k": 3}]) == [((1,), {}), (((2,), {}),), {"k": ((3,), {})}]


def test_walker_construction(m):
    assert m.walker(function=double_ints)([1]) == [2]
    for args, kwargs in [((), {}), ((len, len), {}), ((), {"func": len})]:
        with pytest.raises(TypeError):
            m.walker(*args, **kwargs)
    for value in [5, None]:
        with pytest.raises(TypeError,
                           match=exact(f"Parameter 'function' must be callable, but was: {value}")):
            m.walker(value)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, 2), {}, f"{WALKER} currently only takes single positional parameter, 2 passed"),
        ((), {}, f"{WALKER} currently only takes single positional parameter, 0 passed"),
        ((), {"k": 1}, f"{WALKER} currently only takes single positional parameter, 0 passed"),
        ((1, 2), {"k": 1}, f"{WALKER} currently only takes single positional parameter, 2 passed"),
        ((1,), {"k": 1, "j": 2},
         f"{WALKER} currently only takes single positional parameter, keywords: ('k', 'j') passed"),
    ],
)
def test_walker_takes_exactly_one_positional_argument(m, args, kwargs, message):
    function = Recorder()
    with pytest.raises(TypeError, match=exact(message)):
        m.walker(function)(*args, **kwargs)
    assert function.calls == []


class Made:
    """A fresh result that can be weakly referenced."""

    __slots__ = ("__weakref__",)


@pytest.mark.parametrize(
    "wrap",
    [
        lambda items: list(items),
        lambda items: tuple(items),
        lambda items: dict(enumerate(items)),
        lambda items: {"before": [1], "inner": [(list(items),)], "after": 2},
    ],
    ids=["list", "tuple", "dict", "nested"],
)
def test_walker_error_leaves_no_partial_result(m, wrap):
    made = []

    def function(x):
        if x == "boom":
            raise ValueError("boom")
        result = Made()  # every leaf before the failure changes
        made.append(weakref.ref(result))
        return result

    data = wrap([1, 2, "boom", 4])
    snapshot = repr(data)
    with pytest.raises(ValueError, match="^boom$"):
        m.walker(function)(data)
    assert made and all(ref() is None for ref in made)
    assert repr(data) == snapshot


def self_containing_list():
    x = []
    x.append(x)
    return x


def self_containing_dict():
    x = {}
    x["me"] = x
    return x


def tuple_through_a_list():
    inner = []
    t = (inner,)
    inner.append(t)
    return t


def with_leaves_before_itself():
    x = [1, "a"]
    x.append({"k": x})
    return x


@pytest.mark.parametrize(
    "make",
    [
        self_containing_list,
        self_containing_dict,
        tuple_through_a_list,
        lambda: nested(recursion_guard().past, 1),
        with_leaves_before_itself,
    ],
    ids=["list", "dict", "tuple", "too_deep", "leaves_first"],
)
def test_walker_unbounded_nesting_raises_recursion_error(m, make):
    guard = recursion_guard()
    data = make()

    def walk_past():
        for function in [m.identity, lambda x: x, double_ints]:
            walk = m.walker(function)
            for _ in range(3):  # the guard is left on the failing path too
                with pytest.raises(RecursionError) as info:
                    walk(data)
                # With leaves on the way down, the call for a leaf may be what
                # trips the guard, with the message of the interpreter's own call.
                if make is not with_leaves_before_itself:
                    assert re.match(guard.error("walking a nested structure"), str(info.value))

    def walk_below():
        depth = guard.below // 2
        assert m.walker(double_ints)(nested(depth, 1)) == nested(depth, 2)

    guard.run(walk_past)
    guard.run(walk_below)


@pytest.mark.parametrize(
    "first_change, shrink_at, shrink, expected",
    [
        (1, 2, lambda data: data.__delitem__(slice(2, None)), [10, 20]),
        (1, 1, lambda data: data.pop(), [10, 20, 30]),
        (9, 2, lambda data: data.clear(), []),
        # emptied after the result was started, or by the very first change
        (1, 2, lambda data: data.clear(), []),
        (1, 3, lambda data: data.clear(), []),
        (2, 2, lambda data: data.clear(), []),
    ],
    ids=["cut_after_current", "pop_last", "cleared_unchanged", "cleared_after_a_change",
         "cleared_later", "cleared_by_the_first_change"],
)
def test_walker_list_shrunk_by_the_function(m, first_change, shrink_at, shrink, expected):
    data = [1, 2, 3, 4]

    def function(x):
        if x == shrink_at:
            shrink(data)
        return x * 10 if x >= first_change else x

    result = m.walker(function)(data)
    # nothing read past the list's end: the result ends where the list now ends
    assert result == expected
    assert len(result) == len(data)


def test_walker_dict_emptied_by_the_function_keeps_its_keys_alive(m):
    key = "".join(["on", "ly"])  # held by the dict alone once dropped here
    data = {key: 1}
    del key

    def function(x):
        data.clear()
        return x * 10

    result = m.walker(function)(data)
    assert all(k == "only" for k in result)
    assert all(v == 10 for v in result.values())



@pytest.mark.parametrize("wrap", ["when_not", "partial"])
@pytest.mark.parametrize("data", [(1, 2, 3), [1, (2, [3])], {"a": 1, "b": (2, 3)}],
                         ids=["tuple", "nested", "dict"])
def test_walker_reinitialised_at_every_leaf_walks_on_with_its_function(m, wrap, data):
    # each leaf re-runs __init__ with a fresh function, dropping the one
    # stored before: the walk goes on with the function it began with
    seen = []

    def leaf(x):
        seen.append(x)
        w.__init__(make())
        return False

    def make():
        if wrap == "when_not":
            return m.when_not(leaf, str)
        return m.partial(m.compose(str, m.side_effect(leaf)))

    w = m.walker(make())
    expected = m.walker(str)(data)
    assert w(data) == expected
    assert seen == [1, 2, 3]


# ---------------------------------------------------------------------- iterate


def test_iterate_yields_the_seed_then_repeated_results(m):
    calls = []

    def double(x):
        calls.append(x)
        return x * 2

    it = m.iterate(double, 1)
    assert it.current == 1 and it.function is double
    assert calls == []
    assert iter(it) is it
    assert next(it) == 1
    assert it.current == 2 and calls == [1]
    assert list(itertools.islice(it, 4)) == [2, 4, 8, 16]
    assert len(calls) == 5 and it.current == 32


def test_iterate_calls_its_function_by_every_route(m, callee):
    it = m.iterate(callee, 0)
    assert [next(it) for _ in range(3)] == [0, ((0,), {}), ((((0,), {}),), {})]


def test_iterate_retries_the_same_value_after_a_failing_step(m):
    calls = []

    def flaky(x):
        calls.append(x)
        if len(calls) == 3:
            raise ValueError("third")
        return x + 1

    it = m.iterate(flaky, 0)
    assert [next(it), next(it)] == [0, 1]
    with pytest.raises(ValueError, match="^third$"):
        next(it)
    assert it.current == 2
    assert [next(it), next(it)] == [2, 3]
    assert calls == [0, 1, 2, 2, 3]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((5, 1), {}, exact("iterate() expects a callable, got 5")),
        ((None, 1), {}, exact("iterate() expects a callable, got None")),
        ((), {"function": len, "seed": 1}, exact("iterate() does not accept keyword arguments")),
        ((len,), {"seed": 1}, exact("iterate() does not accept keyword arguments")),
        # keywords are refused before the arguments are looked at
        ((5,), {"seed": 1}, exact("iterate() does not accept keyword arguments")),
        ((len,), {}, "2 arguments"),
        ((len, 1, 2), {}, "2 arguments"),
        ((), {}, "2 arguments"),
    ],
)
def test_iterate_construction_errors(m, args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        m.iterate(*args, **kwargs)


def test_iterate_attributes_are_read_only_and_it_is_not_callable(m):
    it = m.iterate(len, "ab")
    for name in ["function", "current"]:
        with pytest.raises(AttributeError, match="not writable"):
            setattr(it, name, 1)
        with pytest.raises(AttributeError, match="not writable"):
            delattr(it, name)
    assert (it.function, it.current) == (len, "ab")
    assert not callable(it)
    with pytest.raises(TypeError, match="is not callable"):
        it()


def test_iterate_subclass(m):
    class Skips(m.iterate):
        def __init__(self):
            pass

    class Counts(m.iterate):
        def __init__(self, start):
            super().__init__(lambda x: x + 1, start)

    skipped = Skips()
    assert skipped.function is None and skipped.current is None
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(skipped)
    assert list(itertools.islice(Counts(5), 3)) == [5, 6, 7]


def test_iterate_advanced_by_its_own_function(m):
    # The inner step replaces `current` while the outer one still returns it.
    inner = []

    def step(x):
        if not inner:
            inner.append("entered")
            inner.append(next(it))
        return [*x, len(x) + 1]

    it = m.iterate(step, [1])  # the seed is held by the iterator alone
    assert next(it) == [1]
    assert inner == ["entered", [1]]
    assert it.current == [1, 2]
    assert next(it) == [1, 2]


# ------------------------------------------------------------- references and cycles


@pytest.mark.parametrize(
    "target, error",
    [(id, None), (nothing, None), (raiser, ValueError), (object(), TypeError)],
    ids=["id", "none", "raises", "not_callable"],
)
def test_memoize_calls_keep_reference_counts(m, no_leaks, target, error):
    strong = [1]
    with no_leaks(target, strong):
        memo = m.memoize_one_arg(target)
        for _ in range(2000):
            call_expecting(error, memo, strong)
            call_expecting(error, memo, Slotted())
            call_expecting(error, memo, [])
            call_expecting(TypeError, memo, strong, strong)
            call_expecting(TypeError, memo, k=strong)
        del memo


def test_memoize_cache_clear_keeps_reference_counts(m, no_leaks):
    strong, weak = [1], Slotted()
    with no_leaks(strong, weak, id):
        memo = m.memoize_one_arg(id)
        for _ in range(2000):
            memo(strong), memo(weak), memo(Slotted()), memo([])
            memo.cache_clear()
            memo(strong)
        del memo


def fails_on(bad):
    def function(x):
        if x == bad:
            raise ValueError(bad)
        return double_ints(x)

    return function


@pytest.mark.parametrize(
    "function, make, error",
    [
        (lambda x: x, lambda: [1, ("a", {"k": [2]})], None),
        (double_ints, lambda: [1, ("a", {"k": [2]})], None),
        (double_ints, lambda: {"a": ("b", 3), "c": [None, 4]}, None),
        (fails_on(3), lambda: [1, (2, {"k": [3, 4]})], ValueError),
        (fails_on(2), lambda: {"a": 1, "b": [2]}, ValueError),
        (double_ints, self_containing_list, RecursionError),
    ],
    ids=["unchanged", "changed", "dict", "fails_in_list", "fails_in_dict", "recursion"],
)
def test_walker_calls_keep_reference_counts(m, no_leaks, function, make, error):
    walk, argument = m.walker(function), make()
    with no_leaks(walk, function, argument):
        for _ in range(500):
            call_expecting(error, walk, argument)
            call_expecting(TypeError, walk, argument, argument)
            call_expecting(TypeError, walk, argument, k=argument)


def test_iterate_steps_keep_reference_counts(m, no_leaks):
    seed = object()
    calls = itertools.count()

    def sometimes(x):
        if next(calls) % 3 == 0:
            raise ValueError("step")
        return x

    with no_leaks(seed, sometimes, raiser):
        for function in [sometimes, raiser, nothing]:
            it = m.iterate(function, seed)
            for _ in range(3000):
                try:
                    next(it)
                except ValueError:
                    pass
            del it


def test_failed_constructions_keep_reference_counts(m, no_leaks):
    arg = object()
    attempts = [
        lambda: m.memoize_one_arg(),
        lambda: m.memoize_one_arg(arg, arg),
        lambda: m.memoize_one_arg(arg, target=arg),
        lambda: m.walker(arg),
        lambda: m.walker(record, arg),
        lambda: m.walker(None),
        lambda: m.iterate(arg, arg),
        lambda: m.iterate(record, arg, arg),
        lambda: m.iterate(record, seed=arg),
    ]
    with no_leaks(arg, record):
        for _ in range(1000):
            for attempt in attempts:
                call_expecting(TypeError, attempt)
