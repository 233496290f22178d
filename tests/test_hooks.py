"""advice, intercept, catch_exception, method_invoker, always and constantly:
hooks around a call, a fallback on an exception, a method called by name,
and producers of a fixed value."""
import builtins
import gc
import sys
import traceback
import weakref

import pytest

from conftest import Recorder, exact, outcome, raiser, record

PREFIX = "quandrel.functional."


def not_callable(value):
    return exact(f"'{type(value).__name__}' object is not callable")


class Tracked(Exception):
    """An exception that can be weakly referenced: shows when it is freed."""


def fails_with(error):
    def function(*args, **kwargs):
        raise error

    return function


class Events:
    """Records the hooks and the function, in the order they run."""

    def __init__(self):
        self.seen = []

    def hook(self, name, returns=None):
        def run(*args, **kwargs):
            self.seen.append((name, args, kwargs))
            return returns

        return run


def chain(tb):
    while tb is not None:
        yield tb
        tb = tb.tb_next


HOOKED = ["advice", "intercept"]


# advice and intercept: hook order and arguments ------------------------------


@pytest.mark.parametrize("kind", HOOKED)
def test_without_hooks_a_call_is_a_call_of_the_function(m, kind, callee):
    wrapped = getattr(m, kind)(callee)
    assert wrapped(1, 2, k=3) == callee(1, 2, k=3)
    assert wrapped() == callee()


@pytest.mark.parametrize("kind", HOOKED)
def test_hooks_run_in_order_with_the_call_and_its_result(m, kind):
    events = Events()
    result = object()

    def function(*args, **kwargs):
        events.seen.append(("function", args, kwargs))
        return result

    wrapped = getattr(m, kind)(
        function,
        on_call=events.hook("on_call", returns="ignored"),
        on_result=events.hook("on_result", returns="ignored"),
        on_error=events.hook("on_error"),
    )
    assert wrapped(1, 2, k=3) is result
    assert events.seen == [
        ("on_call", (1, 2), {"k": 3}),
        ("function", (1, 2), {"k": 3}),
        ("on_result", (result,), {}),
    ]


@pytest.mark.parametrize("kind", HOOKED)
def test_on_error_sees_the_exception_and_the_caller_gets_it_unchanged(m, kind):
    events = Events()
    error = Tracked("boom")

    def function(x):
        raise error

    wrapped = getattr(m, kind)(function, on_result=events.hook("on_result"),
                               on_error=events.hook("on_error", returns="ignored"))
    with pytest.raises(Tracked) as info:
        wrapped(1)
    assert info.value is error
    ((name, (kind_seen, value, tb), kwargs),) = events.seen
    assert (name, kind_seen, value, kwargs) == ("on_error", Tracked, error, {})
    # The traceback so far: the caller's frames are added to it as it goes on.
    assert traceback.extract_tb(tb)[-1].name == "function"
    assert tb in chain(error.__traceback__)
    # The caller's traceback still runs down to the raise in the function.
    assert traceback.extract_tb(info.tb)[-1].name == "function"
    assert error.__context__ is None


@pytest.mark.parametrize("kind", HOOKED)
def test_on_error_gets_an_exception_instance_from_native_code_too(m, kind):
    # A builtin sets its error without making the instance; the hook is
    # given the instance all the same, and no traceback (no Python frame).
    events = Events()
    with pytest.raises(ValueError) as info:
        getattr(m, kind)(int, on_error=events.hook("on_error"))("x")
    ((_, (kind_seen, value, tb), _),) = events.seen
    assert kind_seen is ValueError and value is info.value and tb is None


@pytest.mark.parametrize("kind", HOOKED)
def test_failing_on_call_stops_the_call(m, kind):
    function = Recorder()
    wrapped = getattr(m, kind)(function, on_call=raiser)
    with pytest.raises(ValueError, match="boom"):
        wrapped(1)
    assert function.calls == []


@pytest.mark.parametrize("kind", HOOKED)
def test_failing_on_result_fails_a_call_that_succeeded(m, kind):
    result = object()
    wrapped = getattr(m, kind)(lambda: result, on_result=raiser)
    with pytest.raises(ValueError, match="boom"):
        wrapped()
    assert sys.getrefcount(result) == 2  # released: only `result` and the argument


@pytest.mark.parametrize("kind", HOOKED)
def test_failing_on_error_raises_in_the_handling_of_the_functions_error(m, kind):
    original = Tracked("from the function")

    def function():
        raise original

    def on_error(kind_seen, value, tb):
        raise RuntimeError("from the hook")

    with pytest.raises(RuntimeError, match="from the hook") as info:
        getattr(m, kind)(function, on_error=on_error)()
    assert info.value.__context__ is original
    assert not info.value.__suppress_context__
    # Both tracebacks are whole: the hook's down to its raise, the
    # function's down to its own.
    assert traceback.extract_tb(info.value.__traceback__)[-1].name == "on_error"
    assert traceback.extract_tb(original.__traceback__)[-1].name == "function"
    shown = "".join(traceback.format_exception(info.value))
    assert "During handling of the above exception, another exception occurred" in shown
    assert shown.index("from the function") < shown.index("from the hook")


@pytest.mark.parametrize("kind", HOOKED)
def test_on_error_that_cannot_be_called_keeps_the_error_as_context(m, kind):
    wrapped = m.advice(raiser, on_error=5) if kind == "advice" else m.intercept(raiser)
    if kind == "intercept":
        wrapped.on_error = 5
    with pytest.raises(TypeError, match=not_callable(5)) as info:
        wrapped()
    assert type(info.value.__context__) is ValueError


@pytest.mark.parametrize("kind", HOOKED)
def test_on_error_reraising_the_same_exception(m, kind):
    original = Tracked("same")

    def function():
        raise original

    def on_error(kind_seen, value, tb):
        raise value

    with pytest.raises(Tracked) as info:
        getattr(m, kind)(function, on_error=on_error)()
    assert info.value is original
    assert original.__context__ is None  # never its own context


@pytest.mark.parametrize("kind", HOOKED)
@pytest.mark.parametrize("hook_fails", [False, True], ids=["hook_returns", "hook_raises"])
def test_the_functions_exception_is_released_once_handled(m, kind, hook_fails):
    def function():
        raise Tracked("released")

    alive = []

    def on_error(kind_seen, value, tb):
        alive.append(weakref.ref(value))
        if hook_fails:
            raise RuntimeError("hook")

    wrapped = getattr(m, kind)(function, on_error=on_error)
    with pytest.raises((Tracked, RuntimeError)) as info:
        wrapped()
    del info
    gc.collect()
    assert alive[0]() is None


@pytest.mark.parametrize("kind", HOOKED)
def test_the_hooks_run_as_in_an_except_block_and_leave_it_as_it_was(m, kind):
    handled = []

    def on_error(kind_seen, value, tb):
        handled.append(sys.exc_info()[1] is value)

    wrapped = getattr(m, kind)(raiser, on_error=on_error)
    with pytest.raises(ValueError):
        wrapped()
    assert handled == [True]
    assert sys.exc_info() == (None, None, None)
    try:
        raise KeyError("the caller's")
    except KeyError as outer:
        with pytest.raises(ValueError) as info:
            wrapped()
        assert sys.exc_info()[1] is outer
        assert info.value.__context__ is outer  # raised while the caller handled it


def test_hooks_in_a_generator_leave_its_handled_exception_as_it_was(m):
    # A generator keeps its own handled exception: with none of its own it
    # shows the caller's, and must not take that one away when it yields.
    wrapped = m.intercept(raiser, on_error=lambda *parts: None)

    def generator():
        with pytest.raises(ValueError):
            wrapped()
        yield sys.exc_info()[1]
        yield sys.exc_info()[1]

    steps = generator()
    try:
        raise KeyError("outer")
    except KeyError as outer:
        assert next(steps) is outer
    assert next(steps) is None


@pytest.mark.parametrize("kind", HOOKED)
def test_a_hook_given_as_none_is_absent_and_reads_none(m, kind):
    wrapped = getattr(m, kind)(record, None, None, None)
    assert (wrapped.on_call, wrapped.on_result, wrapped.on_error) == (None, None, None)
    assert wrapped(1) == ((1,), {})


@pytest.mark.parametrize("kind", HOOKED)
@pytest.mark.parametrize("hook", ["on_call", "on_result", "on_error"])
def test_assigning_none_to_a_hook_calls_none_and_deleting_removes_it(m, kind, hook):
    events = Events()
    wrapped = getattr(m, kind)(raiser if hook == "on_error" else record)
    setattr(wrapped, hook, events.hook(hook))
    setattr(wrapped, hook, None)
    assert getattr(wrapped, hook) is None
    with pytest.raises(TypeError, match=not_callable(None)):
        wrapped(1)
    delattr(wrapped, hook)
    call_error = ValueError if hook == "on_error" else None
    if call_error:
        with pytest.raises(call_error):
            wrapped(1)
    else:
        assert wrapped(1) == ((1,), {})
    assert events.seen == []


def test_advice_accepts_anything_and_fails_only_when_called(m):
    function = Recorder()
    wrapped = m.advice(function, on_call=5)
    with pytest.raises(TypeError, match=not_callable(5)):
        wrapped()
    assert function.calls == []
    with pytest.raises(TypeError, match=not_callable(None)):
        m.advice(None)()


@pytest.mark.parametrize(
    "args, message",
    [
        ((None,), "Parameter 'function' must be callable, but was: None"),
        ((5,), "Parameter 'function' must be callable, but was: 5"),
        ((record, 5), "Parameter 'on_call' must be callable, but was: 5"),
        ((record, None, "x"), "Parameter 'on_result' must be callable, but was: x"),
        ((record, None, None, 1.5), "Parameter 'on_error' must be callable, but was: 1.5"),
    ],
)
def test_intercept_checks_every_argument(m, args, message):
    with pytest.raises(TypeError, match=exact(message)):
        m.intercept(*args)


def test_intercept_refused_on_reinit_keeps_what_it_had(m):
    wrapped = m.intercept(record, on_call=record)
    with pytest.raises(TypeError):
        wrapped.__init__(len, None, None, 5)
    assert (wrapped.function, wrapped.on_call) == (record, record)


def test_intercept_function_is_writable_but_never_a_call_of_nothing(m):
    wrapped = m.intercept(record)
    wrapped.function = len
    assert wrapped("abc") == 3
    wrapped.function = None
    with pytest.raises(TypeError, match=not_callable(None)):
        wrapped()
    del wrapped.function
    assert wrapped.function is None
    with pytest.raises(TypeError, match=exact(PREFIX + "intercept has no function to call")):
        wrapped()


def test_advice_function_is_read_only(m):
    wrapped = m.advice(record)
    assert wrapped.function is record
    with pytest.raises(AttributeError):
        wrapped.function = len


def test_intercept_binds_as_a_method_and_advice_does_not(m):
    events = Events()

    class Host:
        intercepted = m.intercept(record, on_call=events.hook("intercept"))
        advised = m.advice(record, on_call=events.hook("advice"))

    host = Host()
    assert host.intercepted(1) == ((host, 1), {})
    assert host.advised(1) == ((1,), {})
    assert Host.advised is vars(Host)["advised"]
    assert Host.intercepted is vars(Host)["intercepted"]
    assert events.seen == [("intercept", (host, 1), {}), ("advice", (1,), {})]


def test_intercept_repr(m):
    class Named:
        def __call__(self):
            return None

        def __str__(self):
            return "str-named"

        def __repr__(self):
            return "repr-named"

    wrapped = m.intercept(Named())
    expected = (
        PREFIX + "Intercept(on_call = None, on_result = None, on_error = None, function = {})"
    )
    assert repr(wrapped) == str(wrapped) == expected.format("str-named")
    wrapped.on_result = Named()
    assert "on_result = str-named" in repr(wrapped)


# catch_exception --------------------------------------------------------------


def test_catch_exception_falls_back_on_a_matching_exception(m):
    handler = Recorder()
    caught = m.catch_exception(fails_with(ValueError("no")), ValueError, handler)
    assert caught(1, k=2) == ((1,), {"k": 2})
    assert handler.calls == [((1,), {"k": 2})]


def test_catch_exception_forwards_to_every_kind_of_callee(m, callee):
    assert m.catch_exception(callee, ValueError, raiser)(1, k=2) == ((1,), {"k": 2})
    assert m.catch_exception(raiser, ValueError, callee)(1, k=2) == ((1,), {"k": 2})


@pytest.mark.parametrize(
    "exception_type, raised, caught",
    [
        (ValueError, KeyError, False),
        ((KeyError, ValueError), ValueError, True),
        ((KeyError, ValueError), KeyError, True),
        (LookupError, KeyError, True),  # a subclass matches
        ((TypeError, (OSError, LookupError)), IndexError, True),
        ((), ValueError, False),
        (5, ValueError, False),  # any object: matches nothing raised
        (ValueError("x"), ValueError, False),
    ],
)
def test_catch_exception_matching(m, exception_type, raised, caught):
    handler = Recorder()
    wrapped = m.catch_exception(fails_with(raised("x")), exception_type, handler)
    if caught:
        wrapped()
        assert len(handler.calls) == 1
    else:
        with pytest.raises(raised):
            wrapped()
        assert handler.calls == []


def test_catch_exception_never_calls_the_handler_on_success(m):
    handler = Recorder()
    assert m.catch_exception(lambda: None, Exception, handler)() is None
    assert handler.calls == []


def test_catch_exception_with_the_exception_type_deleted_catches_nothing(m):
    wrapped = m.catch_exception(raiser, ValueError, Recorder())
    del wrapped.exception_type
    assert wrapped.exception_type is None
    with pytest.raises(ValueError):
        wrapped()
    wrapped.exception_type = (KeyError, ValueError)
    assert wrapped() == ((), {})


def test_catch_exception_handler_failure_keeps_the_caught_one_as_context(m):
    original = Tracked("caught")

    def function():
        raise original

    def handler():
        raise RuntimeError("handler")

    with pytest.raises(RuntimeError, match="handler") as info:
        m.catch_exception(function, Tracked, handler)()
    assert info.value.__context__ is original
    assert traceback.extract_tb(original.__traceback__)[-1].name == "function"
    assert traceback.extract_tb(info.value.__traceback__)[-1].name == "handler"
    seen = weakref.ref(original)
    del original, info
    gc.collect()
    assert seen() is None


def test_catch_exception_handler_runs_as_in_an_except_block(m):
    handled = []
    wrapped = m.catch_exception(raiser, ValueError, lambda: handled.append(sys.exc_info()[1]))
    wrapped()
    assert type(handled[0]) is ValueError
    assert sys.exc_info() == (None, None, None)


def test_catch_exception_binds_as_a_method(m):
    class Host:
        safe = m.catch_exception(raiser, ValueError, record)
        direct = m.catch_exception(record, ValueError, raiser)

    host = Host()
    assert host.safe(1) == ((host, 1), {})
    assert host.direct(1) == ((host, 1), {})
    assert Host.safe is vars(Host)["safe"]


@pytest.mark.parametrize(
    "args, message",
    [
        ((None, ValueError, record), "Parameter 'function' must be callable, but was: None"),
        ((record, ValueError, None), "Parameter 'handler' must be callable, but was: None"),
        ((5, ValueError, 6), "Parameter 'function' must be callable, but was: 5"),
    ],
)
def test_catch_exception_refuses_what_cannot_be_called(m, args, message):
    with pytest.raises(TypeError, match=exact(message)):
        m.catch_exception(*args)


@pytest.mark.parametrize("site", ["function", "handler"])
def test_catch_exception_call_sites_are_rebuilt_on_write(m, site):
    # A Python function (own entry) replaced by an instance without one:
    # the cached entry must follow the new value.
    wrapped = m.catch_exception(raiser, ValueError, record)
    if site == "function":
        wrapped.function = record
    replacement = Recorder()
    setattr(wrapped, site, replacement)
    if site == "handler":
        wrapped.function = raiser
    assert getattr(wrapped, site) is replacement
    assert wrapped(1) == ((1,), {})
    assert replacement.calls == [((1,), {})]


@pytest.mark.parametrize("site", ["function", "handler"])
def test_catch_exception_refused_writes_keep_the_old_value(m, site):
    wrapped = m.catch_exception(raiser, ValueError, record)
    old = getattr(wrapped, site)
    with pytest.raises(TypeError, match=exact(f"Parameter '{site}' must be callable, but was: 5")):
        setattr(wrapped, site, 5)
    with pytest.raises(TypeError, match=exact(f"cannot delete the {site} of catch_exception")):
        delattr(wrapped, site)
    assert getattr(wrapped, site) is old
    assert wrapped(1) == ((1,), {})


def test_catch_exception_repr(m):
    wrapped = m.catch_exception(len, (KeyError,), abs)
    expected = (
        PREFIX + "catch_exception(function = <built-in function len>, "
        "exception_type = (<class 'KeyError'>,), handler = <built-in function abs>)"
    )
    assert repr(wrapped) == str(wrapped) == expected
    del wrapped.exception_type
    assert "exception_type = None" in repr(wrapped)


# method_invoker ---------------------------------------------------------------


class Target:
    def save(self, *args, **kwargs):
        return ("save", args, kwargs)

    def __str__(self):
        return "target"


def test_method_invoker_calls_the_named_method(m):
    items = []
    append = m.method_invoker(items, "append")
    assert append(3) is None
    assert items == [3]
    assert m.method_invoker(Target(), "save")(1, k=2) == ("save", (1,), {"k": 2})


class Kinds:
    """Every way an attribute lookup can find something callable."""

    def plain(self, *args, **kwargs):
        return ("plain", self, args, kwargs)

    @staticmethod
    def static(*args, **kwargs):
        return ("static", args, kwargs)

    @classmethod
    def klass(cls, *args, **kwargs):
        return ("klass", cls, args, kwargs)

    @property
    def made(self):
        return lambda *args, **kwargs: ("made", args, kwargs)

    def __getattr__(self, name):
        if name == "dynamic":
            return lambda *args, **kwargs: ("dynamic", args, kwargs)
        raise AttributeError(name)


class Slotted:
    __slots__ = ("value",)

    def get(self, *args):
        return ("get", args)


class Custom:
    def __getattribute__(self, name):
        return lambda *args, **kwargs: ("custom", name, args, kwargs)


def shadowed():
    kinds = Kinds()
    kinds.plain = lambda *args, **kwargs: ("shadow", args, kwargs)
    return kinds


@pytest.mark.parametrize("make, name", [
    (Kinds, "plain"), (Kinds, "static"), (Kinds, "klass"), (Kinds, "made"),
    (Kinds, "dynamic"), (Kinds, "absent"), (shadowed, "plain"), (Slotted, "get"),
    (Slotted, "value"), (Custom, "anything"), (lambda: (1, 2, 1), "count"),
    (lambda: "a-b", "split"), (lambda: sys, "getrecursionlimit"), (lambda: 5, "bit_length"),
])
def test_method_invoker_finds_what_attribute_access_finds(m, make, name):
    obj = make()
    for args, kwargs in [((), {}), ((1,), {}), (("-",), {"maxsplit": 1})]:
        expected = outcome(lambda: getattr(obj, name)(*args, **kwargs))
        assert outcome(lambda: m.method_invoker(obj, name)(*args, **kwargs)) == expected


def test_method_invoker_looks_the_method_up_at_every_call(m):
    target = Target()
    invoker = m.method_invoker(target, "save")
    invoker()
    target.save = lambda *args: ("replaced", args)
    assert invoker(1) == ("replaced", (1,))
    del target.save
    assert invoker(1)[0] == "save"


def test_method_invoker_follows_changes_to_a_dictless_type(m):
    # Instances without a __dict__: only the type (and its bases) can change
    # what the name finds, between calls or during one.
    class Base:
        __slots__ = ()

        def get(self, *args):
            return ("base", args)

    class Leaf(Base):
        __slots__ = ()

    class Other:
        __slots__ = ()

        def get(self, *args):
            return ("other", args)

    obj = Leaf()
    invoker = m.method_invoker(obj, "get", KeyError)
    assert invoker(1) == invoker(1) == ("base", (1,))
    Base.get = lambda self, *args: ("replaced", args)
    assert invoker(2) == ("replaced", (2,))
    Leaf.get = lambda self, *args: ("leaf", args)
    assert invoker(3) == ("leaf", (3,))
    del Leaf.get, Base.get
    with pytest.raises(KeyError):
        invoker()
    Base.get = lambda self: type(invoker).__init__(invoker, obj, "put") or "ran"
    Leaf.put = lambda self: "put"
    assert (invoker(), invoker()) == ("ran", "put")
    obj.__class__ = Other  # which has no put; the re-run __init__ gave no lookup_error
    with pytest.raises(AttributeError):
        invoker()
    type(invoker).__init__(invoker, obj, "get")
    assert invoker(4) == ("other", (4,))


def test_method_invoker_keeps_the_name_through_a_lookup_that_re_initialises_it(m):
    # __getattribute__ re-runs __init__, dropping the invoker's only reference
    # to its name; the lookup then hands that name to __getattr__.
    class Turning:
        def __getattribute__(self, name):
            type(invoker).__init__(invoker, self, "other")
            raise AttributeError(name)

        def __getattr__(self, name):
            return lambda: name

    name = "".join(["sa", "ve"])  # not interned: this is its only other reference
    invoker = m.method_invoker(Turning(), name)
    del name
    assert invoker() == "save"
    assert invoker() == "other"


def test_method_invoker_missing_method(m):
    with pytest.raises(AttributeError, match="nope"):
        m.method_invoker(Target(), "nope")()
    with pytest.raises(AttributeError, match="nope"):
        m.method_invoker(Target(), "nope", None)()  # None: the same as leaving it out
    error = KeyError("no such method")
    with pytest.raises(KeyError) as info:
        m.method_invoker(Target(), "nope", error)()
    assert info.value is error
    assert info.value.__context__ is None  # the lookup's AttributeError is dropped


@pytest.mark.parametrize(
    "lookup_error, raised, message",
    [
        (LookupError, LookupError, ""),  # a class, instantiated as `raise` would
        (5, TypeError, "exceptions must derive from BaseException"),
        ("text", TypeError, "exceptions must derive from BaseException"),
    ],
)
def test_method_invoker_raises_a_lookup_error_as_raise_would(m, lookup_error, raised, message):
    with pytest.raises(raised, match=exact(message)) as info:
        m.method_invoker(Target(), "nope", lookup_error)()
    assert type(info.value) is raised


class Lookups:
    @property
    def broken(self):
        raise KeyError("not an AttributeError")

    @property
    def narrower(self):
        raise NotImplementedAttribute("narrower")

    def raising(self):
        raise AttributeError("from inside the method")


class NotImplementedAttribute(AttributeError):
    pass


def test_method_invoker_replaces_only_the_lookups_attribute_error(m):
    error = ValueError("replacement")
    with pytest.raises(KeyError, match="not an AttributeError"):
        m.method_invoker(Lookups(), "broken", error)()
    with pytest.raises(ValueError, match="replacement"):
        m.method_invoker(Lookups(), "narrower", error)()  # a subclass counts


def raises_attribute_error(*args):
    raise AttributeError("from inside the method")


class Raising:
    """The method's own AttributeError, however the lookup finds the method."""

    raising = raises_attribute_error  # a function on the type: called unbound
    static = staticmethod(raises_attribute_error)

    @property
    def made(self):
        return raises_attribute_error

    def __getattr__(self, name):
        if name == "dynamic":
            return raises_attribute_error
        raise AttributeError(name)


def with_own(name):
    def make():
        obj = Raising()
        obj.own = raises_attribute_error  # found on the instance: called as it is
        return obj
    return make


@pytest.mark.parametrize("make, name, args, message", [
    (Raising, "raising", (), "from inside the method"),
    (Raising, "static", (), "from inside the method"),
    (Raising, "made", (), "from inside the method"),
    (Raising, "dynamic", (), "from inside the method"),
    (with_own("own"), "own", (), "from inside the method"),
    # Builtins: a slot of the type, called unbound, and a module's function.
    (Lookups, "__getattribute__", ("missing",), "has no attribute 'missing'"),
    (lambda: builtins, "getattr", (Lookups(), "missing"), "has no attribute 'missing'"),
])
def test_method_invoker_passes_the_methods_own_attribute_error(m, make, name, args, message):
    with pytest.raises(AttributeError, match=message):
        m.method_invoker(make(), name, ValueError("replacement"))(*args)


def test_method_invoker_takes_a_str_subclass_name_and_only_a_str(m):
    class Name(str):
        pass

    assert m.method_invoker(Target(), Name("save"))()[0] == "save"
    with pytest.raises(TypeError, match="argument 2 must be str, not int"):
        m.method_invoker(Target(), 5)


def test_method_invoker_attributes_and_repr(m):
    target = Target()
    invoker = m.method_invoker(target, "save", KeyError("x"))
    assert invoker.obj is target and invoker.method_name == "save"
    assert not hasattr(invoker, "lookup_error")
    with pytest.raises(AttributeError):
        invoker.obj = 1
    assert repr(invoker) == str(invoker) == PREFIX + "methodinvoker(target.save)"


def test_method_invoker_does_not_bind(m):
    class Host:
        invoke = m.method_invoker(Target(), "save")

    assert Host().invoke(1) == ("save", (1,), {})


# always and constantly ------------------------------------------------------


def test_always_returns_a_value_whatever_the_arguments(m):
    assert m.always(42)(1, 2, k=3) == 42
    assert m.always(None)() is None


def test_always_calls_a_callable_target_without_arguments(m):
    count = iter(range(1, 10))
    counter = m.always(lambda: next(count))
    assert [counter(), counter("ignored", k=1), counter()] == [1, 2, 3]
    made = m.always(list)
    first, second = made(5), made()
    assert first == second == [] and first is not second
    with pytest.raises(ValueError, match="boom"):
        m.always(raiser)()


def test_always_decides_once_whether_to_call(m):
    class Late:
        pass

    late = Late()
    produce = m.always(late)
    Late.__call__ = lambda self: "called"
    assert produce() is late


def test_always_binds_and_still_ignores_the_instance(m):
    class Host:
        answer = m.always(42)
        fresh = m.always(list)

    host = Host()
    assert host.answer() == 42 and host.fresh() == []
    assert type(host.answer).__name__ == "method"
    assert Host.answer is vars(Host)["answer"]


def test_constantly_returns_its_value_itself_and_never_calls_it(m):
    value = Recorder()
    constant = m.constantly(value)
    assert constant() is value and constant(1, 2, x=3) is value
    assert value.calls == []
    assert constant.value is value
    with pytest.raises(AttributeError):
        constant.value = 1


def test_constantly_string_forms_and_no_binding(m):
    constant = m.constantly(42)
    assert repr(constant) == str(constant) == PREFIX + "constantly(42)"

    class Host:
        answer = constant

    assert Host().answer is constant


@pytest.mark.parametrize(
    "name, summary",
    [
        ("advice", "Wrap a function with before/after/error hooks (AOP-style advice)."),
        ("intercept", "Intercept function calls with before/after/error hooks."),
        ("catch_exception", "Call function(*args, **kwargs), and if it raises exception_type,\n"
                            "call handler(*args, **kwargs) instead."),
        ("method_invoker", "Create a callable that invokes a method on a fixed object."),
        ("always", "Create a callable that always returns target (or calls it if callable)."),
        ("constantly", "Create a callable that always returns the same value."),
    ],
)
def test_docstring_summary(m, name, summary):
    assert getattr(m, name).__doc__.split("\n\n")[0] == summary
