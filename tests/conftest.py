"""Shared fixtures: the module, and a set of callee doubles that reach a
combinator's call sites by every route the interpreter offers."""
import functools
import gc
import re
import sys
import sysconfig

import pytest
from hypothesis import settings

import _quandrel_functional_debug as module

# Whole-suite checks (--refleaks, --gc-stress): see reliability.py.
pytest_plugins = ("reliability",)

# Sanitized, debug and gc-stressed interpreters run many times slower, so no
# example has a deadline.
settings.register_profile("default", deadline=None)
# Re-load whichever profile is current: hypothesis picks its "ci" one on CI.
settings.load_profile(settings.get_current_profile_name())


# The free-threaded build (whether or not the GIL is back on).
FREE_THREADING_BUILD = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))


# 3.13's free-threaded build never collects a class caught in a reference
# cycle once any thread has run, whatever else holds it
# (test_interpreter_threads.py shows it with no extension).
CLASS_CYCLES_KEPT = FREE_THREADING_BUILD and sys.version_info[:2] == (3, 13)
CLASS_CYCLES_KEPT_REASON = ("3.13's free-threaded collector keeps a class in a "
                            "cycle once a thread has run")


def assert_first_change_released(*alive, message="a replaced value outlived its release"):
    """Right after an instance's first change (a re-run __init__, an attribute
    write or delete, item assignment), each weak reference in `alive` to what
    it held from construction is dead on a GIL build. On the free-threaded
    build calls read those values with no reference until the first change,
    so the instance keeps them until it goes: the caller then drops the
    instance and checks that they die."""
    if FREE_THREADING_BUILD:
        assert all(ref() is not None for ref in alive), "the first change did not keep it"
    else:
        assert all(ref() is None for ref in alive), message


def pytest_addoption(parser):
    parser.addoption(
        "--nomemory", action="store_true",
        help="run the allocation-failure sweep (test_nomemory.py): every operation "
        "with failed allocations, each type in a child process",
    )
    group = parser.getgroup("fuzz", "the differential fuzzer (test_fuzz.py)")
    group.addoption(
        "--fuzz-seconds", type=float, default=None,
        help="run fuzz cases for this long (default: $QUANDREL_FUZZ_SECONDS, else 3)",
    )
    group.addoption(
        "--fuzz-cases", type=int, default=None,
        help="run exactly this many fuzz cases instead of a time budget",
    )
    group.addoption("--fuzz-seed", type=int, default=0, help="the seed of the fuzz cases (0)")
    group.addoption(
        "--fuzz-case", type=int, default=None, help="run the one fuzz case with this index",
    )
    group.addoption(
        "--fuzz-log", default=None,
        help="a file that holds the reproducer of the fuzz case running, for a crash",
    )
    parser.addoption(
        "--thread-rounds", type=int, default=300,
        help="calls per thread in the shared-instance stress tests (test_threads.py)",
    )


@pytest.fixture(scope="session")
def m():
    return module


def dotted(cls):
    return f"{cls.__module__}.{cls.__qualname__}"


def module_types():
    """Every type the extension defines, hidden ones included: the
    interpreter lists each readied type among its base's subclasses.
    The exception class is left out. A type may have no module to give
    (from 3.14 _testcapi makes a heap type whose __module__ raises), and a
    class another test left alive may have a metaclass that refuses every
    attribute read: type's own descriptor is asked, past the metaclass."""
    module_of = type.__dict__["__module__"].__get__
    found, seen, stack = [], set(), [object]
    while stack:
        for sub in type.__subclasses__(stack.pop()):
            if id(sub) not in seen:
                seen.add(id(sub))
                stack.append(sub)
                try:
                    module = module_of(sub)
                except AttributeError:
                    module = None
                if (module == "quandrel.functional"
                        and not issubclass(sub, BaseException)):
                    found.append(sub)
    return found


class Recorder:
    """Returns what it was called with, as (args, kwargs)."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return args, kwargs


def record(*args, **kwargs):
    """A plain function: called through its own vectorcall entry."""
    return args, kwargs


class Holder:
    def method(self, *args, **kwargs):
        return args, kwargs


class Skipper:
    """Bound methods that answer None, so a chain moves on; they borrow the
    slot in front of the caller's arguments, which the next callee must not notice."""

    def __init__(self):
        self.calls = []

    def method(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return None


# Each returns (args, kwargs) for a call, whatever route reaches it:
# - a Python function (own vectorcall entry),
# - a class instance with __call__ (no entry: the generic tp_call path),
# - functools.partial over such an instance (vectorcall flag set, entry NULL),
# - functools.partial over a function (a C type with its own entry),
# - a bound method (entry of the method type).
CALLEES = {
    "function": lambda: record,
    "call_instance": Recorder,
    "partial_without_entry": lambda: functools.partial(Recorder()),
    "bound_method": lambda: Holder().method,
    "partial_with_entry": lambda: functools.partial(record),
}


@pytest.fixture(params=sorted(CALLEES))
def callee(request):
    """A fresh callee returning (args, kwargs), one per call route."""
    return CALLEES[request.param]()


def raiser(*args, **kwargs):
    raise ValueError("boom")


def nothing(*args, **kwargs):
    return None


# Small doubles shared by the test files -----------------------------------


def exact(message):
    """A pattern for pytest.raises(match=...) that accepts this message only."""
    return "^" + re.escape(message) + "$"


def fresh(text):
    """An equal str that is not the interned literal."""
    built = "".join(list(text))
    assert built == text and (len(text) < 2 or built is not text)
    return built


def inc(x):
    return x + 1


def double(x):
    return x * 2


def pack(*args, **kwargs):
    return args, kwargs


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


class ShownUncallable:
    """Not callable, so a message that refuses it shows it; str and repr
    differ to tell which one the message used."""

    def __str__(self):
        return "shown-by-str"

    def __repr__(self):
        return "shown-by-repr"


class Unprintable:
    """A callable whose str raises."""

    def __call__(self, *args, **kwargs):
        return None

    def __str__(self):
        raise ValueError("no str")


def outcome(call, *args, **kwargs):
    """What a call gave, to compare two calls: its result and the result's
    type, or the type and message of what it raised."""
    try:
        result = call(*args, **kwargs)
    except Exception as exc:  # noqa: BLE001
        return "raised", type(exc), str(exc)
    return "returned", type(result), result


class Token:
    """A fresh result that can be weakly referenced, to see when it is released."""


class BadTruth:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


def bad_truth(*args, **kwargs):
    """A predicate whose answer raises when asked for its truth."""
    return BadTruth()


class Falsy:
    def __bool__(self):
        return False


class Empty:
    def __len__(self):
        return 0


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


class Int(int):
    pass


def call_expecting(error, call, *args, **kwargs):
    """Calls and checks the outcome: a result when `error` is None, otherwise
    an exception of exactly that type (anything else propagates)."""
    try:
        call(*args, **kwargs)
    except Exception as exc:  # noqa: BLE001
        if type(exc) is not error:
            raise
    else:
        assert error is None, f"expected {error.__name__}"


@pytest.fixture
def no_leaks():
    """Asserts that the reference counts of the given objects are back where
    they started once the block is done: use as `with no_leaks(a, b): ...`."""

    class Checker:
        def __call__(self, *objects):
            self.objects = objects
            return self

        def __enter__(self):
            gc.collect()
            self.before = [sys.getrefcount(o) for o in self.objects]

        def __exit__(self, *exc):
            gc.collect()
            after = [sys.getrefcount(o) for o in self.objects]
            assert after == self.before, "reference count changed"

    return Checker()


@pytest.fixture
def frees_cycle():
    """Asserts that a combinator built over a fresh class, and stored on that
    class, is freed with it by the collector: the cycle class -> combinator ->
    class is only visible to gc if the combinator traverses what it holds.
    A class serves as both a callable and a type, so every combinator fits."""
    import weakref

    if CLASS_CYCLES_KEPT:
        pytest.skip(CLASS_CYCLES_KEPT_REASON)

    def check(build):
        node = type("Node", (), {})
        node.held = build(node)
        alive = weakref.ref(node)
        del node
        gc.collect()
        assert alive() is None, "cycle through the combinator survived gc.collect()"
        assert gc.garbage == []

    return check


def collector_clear(instance):
    """Runs the type's clear slot as the collector does when it breaks a
    cycle, leaving the instance alive with its references dropped. Called
    holding the GIL: what the clear releases may run code."""
    import ctypes

    # The type object's fields follow its variable-size header, whose size
    # the build decides (2 words and ob_size; 4 and ob_size without the GIL):
    # tp_basicsize is the header's word 1, tp_flags 18, tp_clear 21.
    word = ctypes.sizeof(ctypes.c_void_p)
    header = (object.__basicsize__ + ctypes.sizeof(ctypes.c_ssize_t)) // word
    words = (ctypes.c_void_p * (header + 22)).from_address(id(type(instance)))
    assert words[header + 1] == type(instance).__basicsize__
    assert (words[header + 18] or 0) == type(instance).__flags__
    clear = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(words[header + 21])
    assert clear(instance) == 0


def _guard_trips(depth):
    nested = []
    for _ in range(depth):
        nested = [nested]
    try:
        repr(nested)
    except RecursionError:
        return True
    return False


def _native_recursion_limit():
    """How many nested native calls a guard that counts them lets through:
    sys.getrecursionlimit() on 3.11, a fixed C budget on 3.12 (about 1,500)
    and 3.13 (10,000). Measured with the interpreter's own guarded recursion,
    repr of nested lists, one guard entry per level."""
    low, high = 0, 1000
    while not _guard_trips(high):
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        if _guard_trips(middle):
            high = middle
        else:
            low = middle
    return low


# A guarded level's share of the C stack at most, in the builds tested
# (sanitizers included).
GUARDED_LEVEL_BYTES = 1024


def run_on_stack(stack_size, function):
    """Runs function in a thread with a C stack of stack_size bytes (None:
    in this thread) and re-raises what it raised."""
    if stack_size is None:
        function()
        return
    import threading

    errors = []

    def target():
        try:
            function()
        except BaseException as exc:  # noqa: BLE001
            errors.append(exc)

    previous = threading.stack_size(stack_size)
    try:
        thread = threading.Thread(target=target)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    if errors:
        raise errors[0]


class RecursionGuard:
    """How the interpreter's recursion guard stops nested native calls; the
    one place that knows which version does what.

    To 3.13 it counts levels, so a chain one level past the count trips it
    on any stack. From 3.14 it measures the C stack in bytes: how many levels
    fit depends on the thread's stack and on what each level's frames take,
    so no count measured on one kind of level (or a stack sized from one)
    says where another trips. There the nesting runs on a thread with a
    fixed small stack, nested well past what the stack can hold."""

    def __init__(self):
        self.counts_levels = sys.version_info < (3, 14)
        if self.counts_levels:
            self.levels = _native_recursion_limit()
            self.stack_size = None  # any stack holds the count's depth
            # What its RecursionError says before " while <where>".
            self.message = "maximum recursion depth exceeded"
            self.past = self.levels + 50
            self.below = self.levels
        else:
            self.levels = None
            self.stack_size = 512 << 10
            self.message = r"Stack overflow \(used \d+ kB\)"
            # A native level takes a frame of 16 bytes at least, so this
            # many need more than the stack (anyargs, the leanest, takes 32).
            self.past = 50_000
            # Levels that surely fit beside the guard's margin (about 36 KiB).
            self.below = (self.stack_size - (64 << 10)) // GUARDED_LEVEL_BYTES

    def run(self, function):
        """Runs function where `past` levels trip the guard and `below` do not."""
        run_on_stack(self.stack_size, function)

    def error(self, where):
        """A pattern for the whole message of the guard's RecursionError."""
        return f"^{self.message} while {re.escape(where)}$"


@functools.cache
def recursion_guard():
    return RecursionGuard()


class SmallStack:
    """Runs a function in a thread with a small C stack and re-raises what it
    raised: native recursion that grows with the input crashes there on
    moderate input instead of only on huge input.

    Where the guard counts levels, from 3.13 the trashcan defers a nested
    dealloc only near the C recursion budget, so the stack holds about that
    many dealloc frames (128 bytes each, twice the largest seen) and no fewer
    than 256 KiB; `depth` nests twenty times deeper than that budget, and
    50,000 levels at least, which overflows the stack unless the trashcan cuts
    the chain. Where the guard measures bytes (the trashcan too), the stack
    is the guard's fixed one and `depth` the levels past it."""

    def __init__(self):
        guard = recursion_guard()
        if guard.counts_levels:
            limit = guard.levels
            self.stack_size = max(256 << 10, (128 * limit + 4095) & ~4095)
            self.depth = max(50_000, 20 * limit)
            # Room for the guard's depth, but none for the whole chain.
            self.guarded_stack_size = GUARDED_LEVEL_BYTES * limit + (256 << 10)
        else:
            self.stack_size = self.guarded_stack_size = guard.stack_size
            self.depth = guard.past

    def __call__(self, function):
        run_on_stack(self.stack_size, function)

    def guarded(self, function):
        """Runs function on a stack with room for the levels the guard lets
        through but none for an unguarded chain `depth` levels deep."""
        run_on_stack(self.guarded_stack_size, function)

    def frees_nested(self, seed, wrap):
        """Nests `depth` levels of wrap() around seed, then drops the whole
        chain on the small stack: a recursive dealloc would overflow it."""

        def build_and_drop():
            nested = seed
            for _ in range(self.depth):
                nested = wrap(nested)
            del nested

        self(build_and_drop)


@pytest.fixture
def on_small_stack():
    return SmallStack()


def pytest_terminal_summary(terminalreporter):
    """The shared-instance stress sizes, when those tests ran."""
    threads = sys.modules.get("test_threads")
    if threads is None or not threads.SIZES:
        return
    sizes = threads.SIZES
    changed = sorted((m, name.rsplit(".", 1)[-1]) for name, (_, m) in sizes.items() if m)
    terminalreporter.write_line(
        f"shared-instance stress: {len(sizes)} types, {sum(c for c, _ in sizes.values())} calls "
        f"({threads.CALLERS} callers each); {len(changed)} of them changed "
        f"{sum(m for m, _ in changed)} times by {threads.MUTATORS} mutators meanwhile, "
        "fewest: " + ", ".join(f"{name} {m}" for m, name in changed[:3]))
