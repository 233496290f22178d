"""mapcall, mapargs, positional_param_transform, dropargs and anyargs: the
arguments of a call transformed or dropped on their way to the wrapped callable."""
import gc
import weakref

import pytest

from conftest import Recorder, assert_first_change_released, call_expecting, exact, raiser, record

MANY = 1_000_000  # far past any stack buffer for an argument array


class Reinit:
    """A callee that re-runs __init__ of the dropargs calling it with another
    function, dropping the last reference to itself, and then reads its own
    state: a dropargs that did not hold it across the call reads freed memory."""

    def __init__(self):
        self.tag = ("still", "here")

    def __call__(self, *args, **kwargs):
        type(self.target).__init__(self.target, record, 0)
        return self.tag, args


def tag(name):
    """A transform that shows where it was applied."""
    return lambda value: (name, value)


g, h, t = tag("g"), tag("h"), tag("t")


class Described:
    """A callable with room for attributes."""

    tag = "on the callable"

    def __call__(self, *args, **kwargs):
        return args, kwargs


class Transient:
    """A distinct value that can be weakly referenced."""


# --------------------------------------------------------------------- mapcall

MAPCALL_CALLS = [
    # a single transform is the rest transform: there is no prefix
    (lambda m: m.mapcall(record, str), (1,), {"x": 2}, (("1",), {"x": "2"})),
    (lambda m: m.mapcall(record, str, int, float), ("a", "2", 3), {"d": 1},
     (("a", 2, 3.0), {"d": 1.0})),
    (lambda m: m.mapcall(record, g, h), ("a",), {}, ((("g", "a"),), {})),
    (lambda m: m.mapcall(record, g, h), ("a",), {"x": 1}, ((("g", "a"),), {"x": ("h", 1)})),
    (lambda m: m.mapcall(record, g, h), (), {}, ((), {})),
    # more positional arguments than prefix transforms: the rest transform
    (lambda m: m.mapcall(record, g, h), ("a", "b", "c"), {},
     ((("g", "a"), ("h", "b"), ("h", "c")), {})),
    # more prefix transforms than positional arguments: the extra ones go
    # uncalled, and never apply to keyword values
    (lambda m: m.mapcall(record, g, g, g, h), ("a",), {"x": 1},
     ((("g", "a"),), {"x": ("h", 1)})),
    (lambda m: m.mapcall(record, g, rest_is_identity=True), ("a", "b"), {"x": 1},
     ((("g", "a"), "b"), {"x": 1})),
    (lambda m: m.mapcall(record, g, rest_is_identity=True), (), {"x": 1}, ((), {"x": 1})),
    (lambda m: m.mapcall(record, rest_is_identity=True), (1, 2), {"x": 3}, ((1, 2), {"x": 3})),
    # any true value counts as true
    (lambda m: m.mapcall(record, g, rest_is_identity=1), ("a", "b"), {}, ((("g", "a"), "b"), {})),
    (lambda m: m.mapcall(record, g, rest_is_identity=[0]), ("a", "b"), {},
     ((("g", "a"), "b"), {})),
    # and a false one needs the rest transform
    (lambda m: m.mapcall(record, g, h, rest_is_identity=0), ("a", "b"), {},
     ((("g", "a"), ("h", "b")), {})),
]


@pytest.mark.parametrize("build, args, kwargs, expected", MAPCALL_CALLS)
def test_mapcall_transforms_each_argument(m, build, args, kwargs, expected):
    assert build(m)(*args, **kwargs) == expected


@pytest.mark.parametrize("identity", [False, True], ids=["rest", "identity"])
def test_mapcall_reaches_every_kind_of_callee(m, callee, identity):
    c = m.mapcall(callee, g, rest_is_identity=True) if identity else m.mapcall(callee, g, h)
    rest = (lambda v: v) if identity else h
    assert c(1, 2, k=3) == ((("g", 1), rest(2)), {"k": rest(3)})
    assert c() == ((), {})


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "mapcall() requires a function and either a rest transform or "
                 "rest_is_identity=True"),
        ((record,), {}, "mapcall() requires a function and either a rest transform or "
                        "rest_is_identity=True"),
        ((record,), {"rest_is_identity": []}, "mapcall() requires a function and either a "
                                              "rest transform or rest_is_identity=True"),
        ((), {"rest_is_identity": True}, "mapcall() requires a function and either a rest "
                                         "transform or rest_is_identity=True"),
        ((record, g), {"other": 1}, "mapcall() only accepts keyword argument rest_is_identity"),
        ((record, g), {"rest_is_identity": True, "other": 1},
         "mapcall() only accepts keyword argument rest_is_identity"),
        ((1, g), {}, "mapcall() function must be callable, got 1"),
        ((None, g), {"rest_is_identity": True}, "mapcall() function must be callable, got None"),
        ((record, 1), {}, "mapcall() rest transform must be callable, got 1"),
        ((record, g, None), {}, "mapcall() rest transform must be callable, got None"),
        ((record, 1, g), {}, "mapcall() transforms must be callable, got 1"),
        ((record, g, None), {"rest_is_identity": True},
         "mapcall() transforms must be callable, got None"),
        # the order of the checks: function, rest transform, prefix transforms
        ((1, 2, 3), {}, "mapcall() function must be callable, got 1"),
        ((record, 2, 3), {}, "mapcall() rest transform must be callable, got 3"),
        ((record, g, 2, 3, h), {}, "mapcall() transforms must be callable, got 2"),
    ],
)
def test_mapcall_construction_errors(m, args, kwargs, message):
    with pytest.raises(TypeError, match=exact(message)):
        m.mapcall(*args, **kwargs)


def test_mapcall_flag_whose_truth_test_fails(m):
    class Undecided:
        def __bool__(self):
            raise KeyError("no truth")

    with pytest.raises(KeyError, match="no truth"):
        m.mapcall(record, g, rest_is_identity=Undecided())


@pytest.mark.parametrize("n", [4, 5, 16, 17], ids=lambda n: f"{n}_arguments")
def test_mapcall_argument_counts_on_both_sides_of_the_buffer(m, n):
    positional = tuple(range(n - 2))
    keywords = {"x": n, "y": n + 1}
    assert m.mapcall(record, str)(*positional, **keywords) == (
        tuple(map(str, positional)), {k: str(v) for k, v in keywords.items()}
    )
    assert m.mapcall(record, str, rest_is_identity=True)(*positional, **keywords) == (
        ("0", *positional[1:]), keywords
    )


def test_mapcall_attributes_act_on_the_wrapped_callable(m):
    target = Described()
    c = m.mapcall(target, g, h)
    assert c.tag == "on the callable"
    c.tag = "new"  # through the rest transform, not the prefix
    assert target.tag == ("h", "new") == c.tag
    del c.tag  # deleting calls no transform
    assert c.tag == "on the callable"
    with pytest.raises(AttributeError):
        del c.tag

    plain = m.mapcall(target, g, rest_is_identity=True)
    plain.tag = "as is"
    assert target.tag == "as is"


def test_mapcall_rest_transform_that_fails_on_a_write_sets_nothing(m):
    target = Described()
    c = m.mapcall(target, raiser)
    with pytest.raises(ValueError, match="boom"):
        c.tag = "new"
    assert target.tag == "on the callable"


# --------------------------------------------------------------------- mapargs

MAPARGS_CALLS = [
    (0, ("a", "b"), {"x": 1}, ((("t", "a"), ("t", "b")), {"x": ("t", 1)})),
    (0, ("a",), {}, ((("t", "a"),), {})),
    (0, (), {}, ((), {})),
    (0, (), {"x": 1}, ((), {"x": ("t", 1)})),
    (1, ("a", "b"), {}, (("a", ("t", "b")), {})),
    (1, ("a",), {}, (("a",), {})),
    # the index runs over the positional arguments, then the keyword values
    (1, (), {"x": 1}, ((), {"x": 1})),
    (1, (), {"x": 1, "y": 2}, ((), {"x": 1, "y": ("t", 2)})),
    (2, ("a",), {}, (("a",), {})),
    (2, ("a",), {"x": 1}, (("a",), {"x": 1})),
    (2, ("a",), {"x": 1, "y": 2}, (("a",), {"x": 1, "y": ("t", 2)})),
    (2, ("a", "b", "c"), {}, (("a", "b", ("t", "c")), {})),
    (5, ("a", "b"), {}, (("a", "b"), {})),
    (5, ("a", "b"), {"x": 1}, (("a", "b"), {"x": 1})),
]


@pytest.mark.parametrize("starting, args, kwargs, expected", MAPARGS_CALLS)
def test_mapargs_transforms_from_the_starting_index(m, starting, args, kwargs, expected):
    assert m.mapargs(record, t, starting)(*args, **kwargs) == expected
    # the same by keyword, and as a reinitialised instance
    c = m.mapargs(function=Described(), transform=g, starting=7)
    m.mapargs.__init__(c, function=record, transform=t, starting=starting)
    assert c(*args, **kwargs) == expected


@pytest.mark.parametrize("starting, args, kwargs, expected", MAPARGS_CALLS)
def test_mapargs_reinitialised_is_called_alike_through_another_combinator(
    m, starting, args, kwargs, expected
):
    # partial keeps the entry it found at construction: the entry of the old
    # starting index must still honour the new one.
    for old in (0, 1, 2, 7):
        c = m.mapargs(record, t, old)
        through = m.partial(c)
        m.mapargs.__init__(c, record, t, starting)
        assert through(*args, **kwargs) == expected


def test_mapargs_reaches_every_kind_of_callee(m, callee):
    assert m.mapargs(callee, t)(1) == ((("t", 1),), {})
    assert m.mapargs(callee, t, 1)(1, 2, k=3) == ((1, ("t", 2)), {"k": ("t", 3)})
    assert m.mapargs(record, callee)(1) == ((((1,), {}),), {})


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((record, t, -1), {}, ValueError, "mapargs starting must be a non-negative int"),
        ((record, t), {"starting": -(2**31)}, ValueError,
         "mapargs starting must be a non-negative int"),
        ((record,), {}, TypeError, None),
        ((record, t), {"start": 1}, TypeError, None),
        ((record, t, "1"), {}, TypeError, None),
        ((record, t, 2**31), {}, OverflowError, None),
    ],
)
def test_mapargs_construction_errors(m, args, kwargs, error, message):
    with pytest.raises(error, match=None if message is None else exact(message)):
        m.mapargs(*args, **kwargs)


def test_mapargs_attributes_act_on_the_wrapped_callable(m):
    target = Described()
    c = m.mapargs(target, t, starting=3)  # the starting index has no say here
    assert c.tag == "on the callable"
    c.tag = "new"
    assert target.tag == ("t", "new") == c.tag
    del c.tag
    assert c.tag == "on the callable"
    assert "starting" not in dir(type(c)) and not hasattr(target, "starting")
    failing = m.mapargs(target, raiser)
    with pytest.raises(ValueError, match="boom"):
        failing.tag = "new"
    assert target.tag == "on the callable"


# --------------------------------------------------- positional_param_transform


@pytest.mark.parametrize(
    "index, args, kwargs, expected",
    [
        (1, ("a", "b", "c"), {"x": 1}, (("a", ("t", "b"), "c"), {"x": 1})),
        (0, ("a",), {"x": 1}, ((("t", "a"),), {"x": 1})),
        (2, ("a", "b", "c"), {}, (("a", "b", ("t", "c")), {})),
    ],
)
def test_positional_param_transform_transforms_one_argument(m, index, args, kwargs, expected):
    assert m.positional_param_transform(record, t, index)(*args, **kwargs) == expected
    by_keyword = m.positional_param_transform(function=record, transform=t, index=index)
    assert by_keyword(*args, **kwargs) == expected


def test_positional_param_transform_reaches_every_kind_of_callee(m, callee):
    assert m.positional_param_transform(callee, t, 1)(1, 2, k=3) == ((1, ("t", 2)), {"k": 3})
    assert m.positional_param_transform(record, callee, 0)(1) == ((((1,), {}),), {})


@pytest.mark.parametrize(
    "index, args, kwargs, expected",
    [
        (2, ("a", "b"), {}, (2, 3, 2)),
        # keyword arguments never count as positional
        (1, ("a",), {"x": 1, "y": 2}, (1, 2, 1)),
        (0, (), {"x": 1}, (0, 1, 0)),
        # the count of arguments it needs is past the largest int
        (2**31 - 1, (1, 2), {}, (2**31 - 1, 2**31, 2)),
    ],
)
def test_positional_param_transform_needs_the_positional_argument(m, index, args, kwargs, expected):
    recorder = Recorder()
    c = m.positional_param_transform(record, recorder, index)
    message = "positional_param_transform(%d): expected at least %d positional args, got %d"
    with pytest.raises(IndexError, match=exact(message % expected)):
        c(*args, **kwargs)
    assert recorder.calls == []


@pytest.mark.parametrize(
    "args, kwargs, error",
    [
        ((record, t, -1), {}, ValueError),
        ((record, t), {}, TypeError),
        ((record, t, 1.0), {}, TypeError),
        ((record, t, 2**31), {}, OverflowError),
        ((record, t, 1), {"other": 1}, TypeError),
    ],
)
def test_positional_param_transform_construction_errors(m, args, kwargs, error):
    with pytest.raises(error) as info:
        m.positional_param_transform(*args, **kwargs)
    if error is ValueError:
        assert str(info.value) == "positional_param_transform index must be a non-negative int"


def test_positional_param_transform_forwards_attributes_unchanged(m):
    target = Described()
    c = m.positional_param_transform(target, raiser, 0)  # never used for attributes
    assert c.tag == "on the callable"
    c.tag = "new"
    assert target.tag == "new" == c.tag
    del c.tag
    assert c.tag == "on the callable"


# --------------------------------------------------------- all three types

# name -> build(m, function, transform): one instance of each shape, every
# one passing some of its arguments through the transform.
KINDS = {
    "mapcall": lambda m, f, tx: m.mapcall(f, tx),
    "mapcall_prefix": lambda m, f, tx: m.mapcall(f, tx, rest_is_identity=True),
    "mapargs": lambda m, f, tx: m.mapargs(f, tx),
    "mapargs_from_1": lambda m, f, tx: m.mapargs(f, tx, 1),
    "mapargs_from_3": lambda m, f, tx: m.mapargs(f, tx, 3),
    "positional_param_transform": lambda m, f, tx: m.positional_param_transform(f, tx, 0),
}


# The kinds that transform the first positional argument alone.
ONE_VALUE = {"mapcall_prefix", "positional_param_transform"}


@pytest.fixture(params=sorted(KINDS))
def kind(request):
    return request.param


def build(m, kind, f, tx):
    return KINDS[kind](m, f, tx)


def test_binds_as_a_method_with_the_instance_first(m, kind):
    c = build(m, kind, record, t)

    class Host:
        run = c

    host = Host()
    assert Host.run is c
    args, _ = host.run("a", "b", "c")
    # from index 1 on, mapargs leaves the instance as it is
    assert args[0] == (host if kind.startswith("mapargs_from") else ("t", host))


def test_a_transform_that_raises_stops_the_call(m, kind, no_leaks):
    # values made before the failure are released, and the callee is not called
    made = []
    fails_at = 0 if kind in ONE_VALUE else 2

    def transform(value):
        if len(made) == fails_at:
            raise KeyError("stop")
        made.append(Transient())
        return made[-1]

    recorder = Recorder()
    c = build(m, kind, recorder, transform)
    args = tuple(Transient() for _ in range(6))
    with pytest.raises(KeyError, match="stop"):
        c(*args, x=7, y=8)
    assert recorder.calls == []
    survivors = [weakref.ref(v) for v in made]
    made.clear()
    assert [r() for r in survivors] == [None] * len(survivors)
    with no_leaks(c, recorder, *args):
        for _ in range(100):
            made.clear()
            call_expecting(KeyError, c, *args, x=7, y=8)


def test_transformed_values_are_released_after_the_call(m, kind, no_leaks):
    made = []

    def transform(value):
        made.append(Transient())
        return made[-1]

    c = build(m, kind, record, transform)
    args = tuple(Transient() for _ in range(20))  # past the stack buffer
    result = c(*args, k=args[0])
    assert made, "nothing was transformed"
    survivors = [weakref.ref(v) for v in made]
    made.clear()
    del result
    assert [r() for r in survivors] == [None] * len(survivors)
    with no_leaks(c, record, *args):
        for _ in range(100):
            c(*args, k=args[0])
            c(args[0])
            call_expecting(IndexError if kind == "positional_param_transform" else None, c)
            made.clear()


def test_the_callee_error_passes_through(m, kind):
    with pytest.raises(ValueError, match="boom"):
        build(m, kind, raiser, t)(1, 2, 3, 4, k=5)


def test_a_million_arguments(m, kind):
    c = build(m, kind, record, lambda value: -value)
    try:
        args, kwargs = c(*range(MANY), k=1)
    except MemoryError:
        return
    rest_too = kind not in ONE_VALUE
    assert len(args) == MANY
    assert args[-1] == (-(MANY - 1) if rest_too else MANY - 1)
    assert kwargs == {"k": -1 if rest_too else 1}


@pytest.mark.parametrize("position", ["function", "transform"])
def test_none_or_a_non_callable_fails_with_type_error(m, kind, position):
    # mapcall refuses at construction; the other two when a call reaches it
    for bad in (None, 1):
        f, tx = (bad, t) if position == "function" else (record, bad)
        if kind.startswith("mapcall"):
            with pytest.raises(TypeError, match="must be callable"):
                build(m, kind, f, tx)
            continue
        c = build(m, kind, f, tx)
        with pytest.raises(TypeError, match="object is not callable"):
            c(1, 2, 3, 4)


def test_mapargs_calls_a_missing_transform_only_when_needed(m):
    assert m.mapargs(record, None)() == ((), {})
    assert m.mapargs(record, None, 2)(1, 2) == ((1, 2), {})
    with pytest.raises(TypeError, match="'NoneType' object is not callable"):
        m.mapargs(record, None)(1)


@pytest.mark.parametrize("name", ["mapargs", "positional_param_transform"])
def test_made_without_init(m, name):
    cls = getattr(m, name)
    bare = cls.__new__(cls)
    for _ in range(2):
        with pytest.raises(TypeError, match="does not support vectorcall"):
            bare(1)
    with pytest.raises(RuntimeError, match="uninitialized"):
        bare.__name__
    with pytest.raises(RuntimeError, match="uninitialized"):
        bare.x = 1
    with pytest.raises(RuntimeError, match="uninitialized"):
        del bare.x
    cls.__init__(bare, record, t, 0)
    assert bare(1) == ((("t", 1),), {})


@pytest.mark.parametrize("name", ["mapcall", "mapargs", "positional_param_transform"])
def test_not_subclassable(m, name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(m, name),), {})


@pytest.mark.parametrize("name", ["mapargs", "positional_param_transform"])
@pytest.mark.parametrize("during", ["function", "transform"])
def test_init_run_again_mid_call_keeps_what_the_call_uses(m, name, during):
    # the callables of the running call stay alive while __init__ drops them
    cls = getattr(m, name)
    seen = []

    def reinit():
        cls.__init__(c, record, t, 0)  # drops the only reference to both
        gc.collect()
        seen.append((function_alive() is not None, transform_alive() is not None))

    def function(*args, **kwargs):
        if during == "function":
            reinit()
        return "old function", args

    def transform(value):
        if during == "transform":
            reinit()
        return ("old transform", value)

    c = cls(function, transform, 0)
    function_alive, transform_alive = weakref.ref(function), weakref.ref(transform)
    del function, transform
    assert c(1) == ("old function", (("old transform", 1),))
    assert seen == [(True, True)]
    assert_first_change_released(function_alive, transform_alive)
    assert c(1) == ((("t", 1),), {})
    del c
    assert function_alive() is None and transform_alive() is None


# ---------------------------------------------------------------------- dropargs


@pytest.mark.parametrize(
    "build, args, kwargs, expected",
    [
        (lambda m: m.dropargs(record, 2), ("a", "b", "c"), {}, (("c",), {})),
        (lambda m: m.dropargs(record), ("a", "b"), {}, (("b",), {})),
        (lambda m: m.dropargs(record), ("a",), {"x": 1}, ((), {"x": 1})),
        (lambda m: m.dropargs(record, 1), ("a", "b"), {"x": 1, "y": 2}, (("b",), {"x": 1, "y": 2})),
        (lambda m: m.dropargs(record, 0), ("a", "b"), {"x": 1}, (("a", "b"), {"x": 1})),
        (lambda m: m.dropargs(record, 0), (), {}, ((), {})),
        (lambda m: m.dropargs(record, 3), (1, 2, 3), {}, ((), {})),
        (lambda m: m.dropargs(function=record, to_drop=2), (1, 2, 3), {}, ((3,), {})),
    ],
    ids=["two", "default", "keyword_stays", "keywords_stay", "zero", "zero_nothing",
         "all", "by_keyword"],
)
def test_dropargs_drops_leading_positional_arguments(m, build, args, kwargs, expected):
    assert build(m)(*args, **kwargs) == expected


@pytest.mark.parametrize(
    "to_drop, args, kwargs, shown",
    [
        (1, (), {}, (1, 0)),
        (1, (), {"x": 1}, (1, 0)),  # keywords do not count
        (3, (1, 2), {"a": 1, "b": 2}, (3, 2)),
        (-1, (1, 2), {}, (-1, 2)),  # 2**32 - 1 to drop, shown signed
        (2**31, (), {}, (-(2**31), 0)),
    ],
    ids=["nothing", "keywords_only", "too_few", "minus_one", "int_min"],
)
def test_dropargs_with_too_few_arguments(m, to_drop, args, kwargs, shown):
    recorder = Recorder()
    d = m.dropargs(recorder, to_drop)
    message = "error calling dropargs %i, when only %i positional parameters" % shown
    with pytest.raises(RuntimeError, match=exact(message)):
        d(*args, **kwargs)
    assert recorder.calls == []


def test_dropargs_reaches_every_kind_of_callee(m, callee):
    d = m.dropargs(callee, 1)
    assert d("dropped", 1, 2, k=3) == ((1, 2), {"k": 3})
    assert d("dropped") == ((), {})
    # A bound method may borrow the slot in front of its arguments: that slot
    # is the caller's dropped argument here, and must be left as it was.
    packed = ("dropped", 1, 2)
    for _ in range(3):
        assert d(*packed) == ((1, 2), {})
    assert packed == ("dropped", 1, 2)


@pytest.mark.parametrize("function", [None, 5, "text"], ids=["none", "int", "str"])
def test_dropargs_over_something_not_callable_fails_at_the_call(m, function):
    d = m.dropargs(function)
    assert d.function is function
    for _ in range(3):
        with pytest.raises(TypeError, match="object is not callable"):
            d(1, 2)
    with pytest.raises(RuntimeError):  # the count is checked first
        d()


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((record, 1, 2), {}), ((record, "1"), {}), ((record,), {"count": 1}),
     ((record, 1.5), {}), ((), {"to_drop": 1})],
    ids=["nothing", "three", "count_str", "unknown_keyword", "count_float", "no_function"],
)
def test_dropargs_refuses_bad_construction(m, args, kwargs):
    with pytest.raises(TypeError):
        m.dropargs(*args, **kwargs)


def test_dropargs_attributes(m):
    d = m.dropargs(record, 2)
    assert d.function is record
    for change in (lambda: setattr(d, "function", len), lambda: delattr(d, "function")):
        with pytest.raises(AttributeError):
            change()
    assert d.function is record
    d.tag = "mine"
    assert (d.tag, vars(d)) == ("mine", {"tag": "mine"})
    assert not hasattr(record, "tag")
    del d.tag
    assert vars(d) == {}
    assert repr(d).startswith("<quandrel.functional.dropargs object at ")
    with pytest.raises(ValueError, match="boom"):
        m.dropargs(raiser)(1, 2)


def test_dropargs_binds_and_drops_the_instance(m):
    host_type = type("Host", (), {"handler": m.dropargs(record)})
    host = host_type()
    assert host_type.handler is vars(host_type)["handler"]
    assert host.handler("a", k=1) == (("a",), {"k": 1})
    bound = host.handler  # the bound-method object, not the method-call shortcut
    assert bound.__self__ is host
    assert bound("a") == (("a",), {})
    assert m.dropargs(record, 2).__get__(host)("a", "b") == (("b",), {})


def test_dropargs_subclass(m, no_leaks):
    class Handler(m.dropargs):
        def __init__(self, function):
            super().__init__(function, 2)

    h = Handler(record)
    h.note = 1
    assert (h(1, 2, 3), h.function, h.note) == (((3,), {}), record, 1)
    with no_leaks(Handler, m.dropargs, record):
        for _ in range(100):
            Handler(record)(1, 2)


def test_dropargs_made_without_init(m):
    bare = m.dropargs.__new__(m.dropargs)
    assert bare.function is None
    with pytest.raises(TypeError, match="does not support vectorcall"):
        bare(1)
    bare.__init__(record)
    assert bare(1, 2) == ((2,), {})


def test_dropargs_holds_its_function_across_the_call(m):
    callee = Reinit()
    d = m.dropargs(callee, 1)
    callee.target = d
    del callee
    assert d(0, 1) == (("still", "here"), (1,))
    assert d.function is record and d(5) == ((5,), {})


# ----------------------------------------------------------------------- anyargs


def test_anyargs_calls_with_no_arguments(m):
    recorder = Recorder()
    a = m.anyargs(recorder)
    assert a() == ((), {})
    assert a(1) == ((), {})
    assert a(x=1) == ((), {})
    assert a(*range(MANY), **{f"k{i}": i for i in range(100)}) == ((), {})
    assert recorder.calls == [((), {})] * 4
    assert m.anyargs(function=recorder)(1) == ((), {})


def test_anyargs_reaches_every_kind_of_callee(m, callee):
    assert m.anyargs(callee)(1, k=2) == ((), {})


@pytest.mark.parametrize("function", [None, 5], ids=["none", "int"])
def test_anyargs_over_something_not_callable_fails_at_the_call(m, function):
    a = m.anyargs(function)
    for _ in range(3):
        with pytest.raises(TypeError, match="object is not callable"):
            a(1)


def test_anyargs_refuses_bad_construction(m):
    for args, kwargs in [((), {}), ((record, record), {}), ((), {"func": record})]:
        with pytest.raises(TypeError):
            m.anyargs(*args, **kwargs)


def test_anyargs_does_not_bind_and_has_no_attributes(m):
    recorder = Recorder()
    a = m.anyargs(recorder)
    host = type("Host", (), {"tick": a})()
    assert host.tick is a
    assert host.tick(1) == ((), {})
    with pytest.raises(AttributeError):
        a.tag = 1
    with pytest.raises(TypeError):
        type("Sub", (m.anyargs,), {})
    with pytest.raises(ValueError, match="boom"):
        m.anyargs(raiser)()


# ----------------------------------------------------------------- recursion


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("dropargs", "(function, to_drop=1)",
         "Drop the first N positional arguments before calling function."),
        ("anyargs", "(function)",
         "Wrap a no-argument function to accept (and ignore) any arguments."),
    ],
)
def test_signature_and_summary(m, name, signature, summary):
    cls = getattr(m, name)
    assert cls.__text_signature__ == signature
    assert cls.__doc__.splitlines()[0] == summary


def test_dropargs_a_million_arguments(m):
    args, kwargs = m.dropargs(record, 1)(*range(MANY), k=1)
    assert len(args) == MANY - 1 and args[0] == 1 and kwargs == {"k": 1}
    assert m.dropargs(record, MANY)(*range(MANY), k=1) == ((), {"k": 1})
    with pytest.raises(RuntimeError, match=f"when only {MANY - 1} positional"):
        m.dropargs(record, MANY)(*range(MANY - 1))


def test_dropping_constructions_keep_reference_counts(m, no_leaks):
    arg = object()
    attempts = [
        (None, lambda: m.dropargs(arg, 2)),
        (None, lambda: m.dropargs.__init__(m.dropargs(record), arg, 1)),
        (TypeError, lambda: m.dropargs(arg, "1")),
        (None, lambda: m.anyargs(arg)),
        (TypeError, lambda: m.anyargs(arg, arg)),
    ]
    with no_leaks(arg, record):
        for _ in range(1000):
            for error, attempt in attempts:
                call_expecting(error, attempt)
