"""partial, lazy, repeatedly, apply_list and pack_call: binding, deferring
and reshaping the arguments of a call."""
import functools
import math
import sys
import weakref

import pytest

from conftest import (
    FREE_THREADING_BUILD, Holder, Int, Recorder, Shown, Unprintable, assert_first_change_released,
    call_expecting, exact, nothing, outcome, raiser, record,
)

MANY = 1_000_000  # far past any stack buffer for an argument array


def add(a, b):
    return a + b


class TaggingProbe:
    """A callable that can be weakly referenced: held only by a combinator's
    argument, it shows exactly when that argument is released."""

    def __call__(self, x):
        return ("probe", x)


class Described:
    """A callable with a name, a doc and room for attributes."""

    __name__ = "described"
    __doc__ = "Described callable."
    tag = "on the callable"

    def __call__(self, *args, **kwargs):
        return args, kwargs


class Trips:
    """Runs `hook` when hashed or iterated (then yields `values`): a point in
    the middle of a native callee's work where arbitrary code runs. dict.get
    has read its default by the time it hashes the key, and map iterates
    before it reads its function."""

    def __init__(self, hook, values=(1, 2)):
        self.hook = hook
        self.values = values

    def __hash__(self):
        self.hook()
        return 0

    def __iter__(self):
        self.hook()
        return iter(self.values)


# ---------------------------------------------------------------------- partial


def test_partial_joins_bound_positional_and_keyword_arguments_by_every_route(m, callee):
    assert m.partial(callee, 1, 2)(3, x=4) == ((1, 2, 3), {"x": 4})
    assert m.partial(callee, 1, 2)() == ((1, 2), {})
    assert m.partial(callee, 1)(x=2) == ((1,), {"x": 2})
    assert m.partial(callee)(1, x=2) == ((1,), {"x": 2})
    assert m.partial(callee)() == ((), {})
    assert m.partial(callee, 1, required=0)(2, k=3) == ((1,), {})
    assert m.partial(callee, 1, required=3)(2, k=3) == ((1, 2), {"k": 3})


@pytest.mark.parametrize(
    "bound, required, args, kwargs, expected",
    [
        ((1,), 0, (2,), {"k": 3}, ((1,), {})),
        ((), 0, (2,), {}, ((), {})),
        ((1,), 2, (2,), {}, ((1, 2), {})),
        # a call without arguments always uses the bound ones alone
        ((1,), 2, (), {}, ((1,), {})),
        ((1,), 5, (), {}, ((1,), {})),
        # keywords count towards the total
        ((1,), 3, (2,), {"k": 3}, ((1, 2), {"k": 3})),
        ((), 1, (), {"k": 1}, ((), {"k": 1})),
        # an int in place of the result: the combined count the call is refused with
        ((1,), 2, (2, 3), {}, 3),
        ((1,), 3, (2,), {}, 2),
        ((1,), 2, (), {"a": 1, "b": 2}, 3),
        ((1, 2), 1, (3,), {}, 3),
        ((), True, (5,), {}, ((5,), {})),
        ((1,), True, (2,), {}, 2),
        ((1,), False, (2,), {}, ((1,), {})),
    ],
)
def test_partial_required(m, bound, required, args, kwargs, expected):
    p = m.partial(record, *bound, required=required)
    if isinstance(expected, int):
        message = (f"partial() requires {int(required)} arguments (bound and passed together), "
                   f"got {expected}")
        for _ in range(2):  # the failing path leaves the instance usable
            with pytest.raises(TypeError, match=exact(message)):
                p(*args, **kwargs)
        assert p() == (bound, {})
    else:
        assert p(*args, **kwargs) == expected


class Text(str):
    pass


class BadStr:
    def __str__(self):
        raise LookupError("no text")


def same(value):
    return value


# Builtins that call sites reach through an entry of their own (str and int
# with one argument, builtins taking one argument or an argument array), each
# in the shapes that take that entry and the shapes that fall back to the
# generic call.
BUILTIN_CALLS = [
    (str, (3,), {}),
    (str, (BadStr(),), {}),
    (str, (), {}),
    (str, (b"ab", "ascii"), {}),
    (str, (b"ab",), {"encoding": "ascii"}),
    (Text, (3,), {}),
    (int, ("12",), {}),
    (int, (2.5,), {}),
    (int, ("x",), {}),
    (int, ([],), {}),
    (int, ("ff", 16), {}),
    (int, ("ff",), {"base": 16}),
    (int, (), {"x": "1"}),
    (divmod, (7, 2), {}),
    (divmod, (7,), {}),
    (divmod, (7, 2), {"x": 1}),
    (math.hypot, (3, 4), {}),
    (getattr, (1, "real"), {}),
    (sorted, ([3, 1],), {"reverse": True}),
    (sorted, ([3, 1],), {"bad": 1}),
    (abs, (-1,), {}),
    (abs, ("x",), {}),
    (abs, (), {}),
    (abs, (-1, 2), {}),
    (abs, (-1,), {"x": 1}),
]


@pytest.mark.parametrize("function, args, kwargs", BUILTIN_CALLS,
                         ids=lambda v: getattr(v, "__name__", None))
def test_builtins_called_through_a_site_act_as_called_directly(m, function, args, kwargs):
    expected = outcome(function, *args, **kwargs)
    routes = {
        "partial": lambda: m.partial(function)(*args, **kwargs),
        "partial, all bound": lambda: m.partial(function, *args)(**kwargs),
        "composeN": lambda: m.composeN(function, same)(*args, **kwargs),
        "juxt": lambda: m.juxt(function)(*args, **kwargs)[0],
    }
    for route, call in routes.items():
        assert outcome(call) == expected, route


def test_partial_of_a_bound_method_acts_as_the_method(m):
    holder = Holder()
    for bound, args, kwargs in [((), (), {}), ((1,), (), {}), ((1,), (2,), {"k": 3}),
                                ((1, 2, 3), (4,), {})]:
        p = m.partial(holder.method, *bound)
        assert p(*args, **kwargs) == ((*bound, *args), kwargs)
        assert m.partial(holder.method, *bound, required=0)(*args, **kwargs) == (bound, {})
        assert p.__self__ is holder and p.__func__ is Holder.method
    # Errors name the function and count self, as the method's own do.
    class Two:
        def method(self, a):
            return a
    assert (outcome(m.partial(Two().method, 1), 2)
            == outcome(functools.partial(Two().method, 1), 2))


def test_partial_lends_the_callers_free_slot_back_unchanged(m):
    # One bound argument goes in the slot in front of the caller's arguments
    # (the interpreter's own stack here); it must be put back.
    p = m.partial(record, "bound")

    def caller(a, b):
        first = p(a, b)
        return first, a, b, p(b)

    assert caller(1, 2) == (((("bound", 1, 2)), {}), 1, 2, (("bound", 2), {}))
    assert [p(i) for i in range(3)] == [(("bound", i), {}) for i in range(3)]


@pytest.mark.parametrize(
    "value, message",
    [
        ("a", "required parameter: a wasn't int"),
        (None, "required parameter: None wasn't int"),
        (1.0, "required parameter: 1.0 wasn't int"),
        (-1, "required parameter: -1 must be >= 0"),
        (-(2**63), f"required parameter: {-(2**63)} must be >= 0"),
        (-(2**64), f"required parameter: {-(2**64)} must be >= 0"),
        (2**31, "required parameter: 2147483648 must be at most 2147483647"),
        (sys.maxsize, f"required parameter: {sys.maxsize} must be at most 2147483647"),
        (sys.maxsize + 1, f"required parameter: {sys.maxsize + 1} must be >= 0"),
        (10**100, f"required parameter: {10**100} must be >= 0"),
        (Int(-2), "required parameter: -2 must be >= 0"),
    ],
)
def test_partial_rejects_bad_required(m, value, message):
    with pytest.raises(TypeError, match=exact(message)):
        m.partial(record, 1, required=value)


def test_partial_construction(m):
    assert m.partial(add, 5)(3) == 8
    message = exact("partial requires at least one positional argument")
    with pytest.raises(TypeError, match=message):
        m.partial()
    with pytest.raises(TypeError, match=message):
        m.partial(required=1)
    # only `required` is looked at
    with pytest.warns(RuntimeWarning):
        p = m.partial(record, 1, other=2)
    assert len(p) == 1 and p(3) == ((1, 3), {})
    assert m.partial(record, required=Int(2))(1, 2) == ((1, 2), {})
    assert m.partial(record, 1, required=2**31 - 1)() == ((1,), {})


def test_partial_items(m):
    p = m.partial(record, 1, 2)
    assert len(p) == 2
    assert (p[0], p[1], p[-1], p[-2]) == (1, 2, 2, 1)
    for index in (2, -3, 100):
        with pytest.raises(IndexError, match=exact("partial index out of range")):
            p[index]
        with pytest.raises(IndexError, match=exact("partial index out of range")):
            p[index] = 0
    p[0] = 9
    p[-1] = 8
    assert p(3) == ((9, 8, 3), {})
    assert p() == ((9, 8), {})
    for index in (0, 5):  # refused before the index is looked at
        with pytest.raises(TypeError, match=exact("partial does not support item deletion")):
            del p[index]
    assert list(p) == [9, 8]

    empty = m.partial(record)
    assert len(empty) == 0 and not empty
    assert p
    with pytest.raises(IndexError, match=exact("partial index out of range")):
        empty[0]


def test_partial_item_assignment_releases_the_old_value(m):
    probe = TaggingProbe()
    alive = weakref.ref(probe)
    if FREE_THREADING_BUILD:  # a first change keeps what it replaces (conftest): measure a second
        p = m.partial(record, 0)
        p[0] = probe
    else:
        p = m.partial(record, probe)
    del probe
    p[0] = 1
    assert alive() is None


def test_partial_string_form_shows_str_of_the_bound_arguments(m):
    f = Shown("f")
    p = m.partial(f, Shown("a"), 1, "x")
    assert repr(p) == str(p) == "quandrel.functional.partial(repr-f, str-a, 1, x)"
    assert repr(m.partial(f)) == "quandrel.functional.partial(repr-f)"
    with pytest.raises(ValueError, match="no str"):
        repr(m.partial(f, 1, Unprintable()))


@pytest.mark.parametrize("kind", ["partial", "lazy"])
def test_attribute_reads_go_to_the_function(m, kind):
    f = Described()
    c = getattr(m, kind)(f, 1)
    assert c.__name__ == "described"
    assert c.__doc__ == "Described callable."
    assert c.tag == "on the callable"
    with pytest.raises(AttributeError, match="no_such"):
        c.no_such
    # writes land on the instance, where no read ever looks
    c.mine = 1
    with pytest.raises(AttributeError, match="mine"):
        c.mine
    c.tag = "on the instance"
    assert c.tag == "on the callable"
    assert not hasattr(f, "mine")
    assert c(2) == (((1, 2), {}) if kind == "partial" else ((1,), {}))
    assert m.partial(len).__name__ == "len"


@pytest.mark.parametrize(
    "build, args",
    [
        (lambda m: m.partial(None), ()),
        (lambda m: m.partial(None, 1), (2,)),
        (lambda m: m.partial(None, 1, required=0), (2,)),
        (lambda m: m.lazy(None), ()),
        (lambda m: m.lazy(None, 1), (2,)),
    ],
    ids=["partial", "partial_combined", "partial_required_zero", "lazy", "lazy_bound"],
)
def test_none_fails_only_when_called(m, build, args):
    c = build(m)
    for _ in range(2):
        with pytest.raises(TypeError, match=exact("'NoneType' object is not callable")):
            c(*args)


@pytest.mark.parametrize("kind", ["partial", "lazy"])
def test_non_callable_fails_only_when_called(m, kind):
    c = getattr(m, kind)(5, 1)
    with pytest.raises(TypeError, match=exact("'int' object is not callable")):
        c(2)


@pytest.mark.parametrize("route", ["bound_arguments_alone", "required_zero"])
def test_partial_default_replaced_mid_call_stays_alive(m, route):
    # the callee gets the instance's own array and has already read the
    # default from it when the key's hash replaces it
    def replace():
        p[1] = "new"

    probe = TaggingProbe()
    alive = weakref.ref(probe)
    if route == "required_zero":
        p = m.partial({}.get, Trips(replace), probe, required=0)
        call = lambda: p(9, k=9)  # noqa: E731
    else:
        p = m.partial({}.get, Trips(replace), probe)
        call = p
    del probe

    result = call()
    assert type(result) is TaggingProbe, "the callee did not get the default it read"
    assert p[1] == "new"
    del result
    assert_first_change_released(alive, message="the replaced argument outlived the call")
    assert call() == "new"
    del call, p
    assert alive() is None


@pytest.mark.parametrize("required", [None, 0])
def test_partial_callee_reads_its_argument_after_it_is_replaced(m, required):
    # side_effect reads the argument it returns after its function ran, and
    # the function replaced that argument on the instance meanwhile
    def replace(x):
        p[0] = "new"

    probe = TaggingProbe()
    alive = weakref.ref(probe)
    if required is None:
        p = m.partial(m.side_effect(replace), probe)
        call = p
    else:
        p = m.partial(m.side_effect(replace), probe, required=required)
        call = lambda: p("ignored")  # noqa: E731
    del probe

    result = call()
    assert type(result) is TaggingProbe, "the callee's argument changed under it"
    del result
    assert_first_change_released(alive, message="the replaced argument outlived the call")
    assert call() == "new"
    del call, p
    assert alive() is None

@pytest.mark.parametrize("nested", [False, True], ids=["direct", "nested"])
def test_partial_function_argument_replaced_mid_call_stays_alive(m, nested):
    # map iterates its argument before it reads its function from the
    # joined array, and the iteration drops the partial's reference to it
    probe = TaggingProbe()
    alive = weakref.ref(probe)

    def replace():
        p[0] = str

    def replace_in_a_nested_call():
        # the inner call replaces and returns before the outer one reads
        assert list(p(Trips(replace))) == [("probe", 1), ("probe", 2)]

    p = m.partial(map, probe)
    del probe
    result = p(Trips(replace_in_a_nested_call if nested else replace))

    assert p[0] is str
    assert list(result) == [("probe", 1), ("probe", 2)]
    del result
    assert_first_change_released(
        alive, message="the replaced argument outlived the calls that used it")
    assert list(p(Trips(nothing))) == ["1", "2"]
    del p
    assert alive() is None


def test_partial_called_again_by_its_callee(m):
    depth = []

    def f(*args):
        depth.append(args)
        if len(depth) < 3:
            return p(len(depth))
        return args

    p = m.partial(f, "a")
    assert p(0) == ("a", 2)
    assert depth == [("a", 0), ("a", 1), ("a", 2)]


# ------------------------------------------------------------ lazy, repeatedly


@pytest.mark.parametrize("kind", ["lazy", "repeatedly"])
def test_deferred_call_ignores_the_call_arguments_by_every_route(m, callee, kind):
    c = getattr(m, kind)(callee, 1, 2)
    for args, kwargs in [((), {}), ((3,), {}), ((), {"x": 4}), ((3, 4), {"x": 5})]:
        assert c(*args, **kwargs) == ((1, 2), {})
    assert getattr(m, kind)(callee)(1, x=2) == ((), {})


def test_lazy(m):
    f = Recorder()
    # keywords at construction are ignored
    with pytest.warns(RuntimeWarning):
        lz = m.lazy(f, 1, x=2)
    assert lz(3, y=4) == ((1,), {})
    assert f.calls == [((1,), {})]
    with pytest.raises(TypeError, match=exact("lazy requires at least one positional argument")):
        m.lazy()
    with pytest.raises(TypeError, match=exact("lazy requires at least one positional argument")):
        m.lazy(x=record)
    with pytest.raises(ValueError, match="boom"):
        m.lazy(raiser)()

    # no item access, and always true
    empty = m.lazy(record)
    assert empty
    with pytest.raises(TypeError):
        len(empty)
    with pytest.raises(TypeError):
        lz[0]


def test_lazy_string_form(m):
    assert repr(m.lazy(Shown("f"), "a")) == "quandrel.functional.lazy(repr-f, a)"
    lz = m.lazy(Shown("f"), Shown("a"), 2)
    assert str(lz) == repr(lz) == "quandrel.functional.lazy(repr-f, str-a, 2)"
    assert str(m.lazy(Shown("f"))) == "quandrel.functional.lazy(repr-f)"
    with pytest.raises(ValueError, match="no str"):
        repr(m.lazy(record, Unprintable()))


def other(*args, **kwargs):
    return "other", args


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((record, 1, 2), {}, ((1, 2), {})),
        ((1, 2), {"function": record}, ((1, 2), {})),
        ((), {"function": record}, ((), {})),
        ((record,), {}, ((), {})),
        # with the keyword, every positional argument is bound
        ((record,), {"function": other}, ("other", (record,))),
        ((record,), {"x": 1}, "repeatedly() only accepts the 'function' keyword"),
        ((record,), {"function": other, "x": 1},
         "repeatedly() only accepts the 'function' keyword"),
        ((), {"f": record}, "repeatedly() only accepts the 'function' keyword"),
        ((), {}, "repeatedly requires at least one positional argument"),
        ((1,), {}, "repeatedly() expects a callable, got 1"),
        ((None, record), {}, "repeatedly() expects a callable, got None"),
        ((record,), {"function": 1}, "repeatedly() expects a callable, got 1"),
    ],
)
def test_repeatedly_construction(m, args, kwargs, expected):
    if isinstance(expected, str):
        with pytest.raises(TypeError, match=exact(expected)):
            m.repeatedly(*args, **kwargs)
    else:
        r = m.repeatedly(*args, **kwargs)
        assert r() == expected
        assert r(9, k=9) == expected


def test_repeatedly_attributes(m):
    r = m.repeatedly(record, 1)
    assert r.function is record
    for change in (lambda: setattr(r, "function", len), lambda: delattr(r, "function")):
        with pytest.raises(AttributeError, match="not writable"):
            change()
    assert r.function is record

    # its own attributes live on the instance, not on the function
    r.tag = "mine"
    r.function_too = record
    assert (r.tag, r.function_too) == ("mine", record)
    assert vars(r) == {"tag": "mine", "function_too": record}
    assert not hasattr(record, "tag")
    del r.tag
    with pytest.raises(AttributeError):
        r.tag
    assert r.__name__ == "repeatedly(record, 1)"
    assert r.__doc__ == m.repeatedly.__doc__
    assert repr(r).startswith("<quandrel.functional.repeatedly object at ")
    assert r(2) == ((1,), {})
    with pytest.raises(ValueError, match="boom"):
        m.repeatedly(raiser)()

    counted = type("Counted", (m.repeatedly,), {})(record, 1)
    counted.count = 3
    assert (counted.count, counted.function, counted()) == (3, record, ((1,), {}))


def test_repeatedly_calls_afresh_each_time(m):
    counter = iter(range(10))
    r = m.repeatedly(next, counter)
    assert [r(), r(1), r(k=2)] == [0, 1, 2]


# ------------------------------------------------------------------- apply_list


@pytest.mark.parametrize(
    "make_items, expected",
    [
        (lambda: [1, 2], (1, 2)),
        (lambda: (1, 2), (1, 2)),
        (lambda: [], ()),
        (lambda: range(3), (0, 1, 2)),
        (lambda: (x * 2 for x in range(3)), (0, 2, 4)),
        (lambda: "ab", ("a", "b")),
        (lambda: {"k": 1, "j": 2}, ("k", "j")),
        (lambda: iter([5]), (5,)),
        (lambda: type("Listish", (list,), {})([7, 8]), (7, 8)),
    ],
    ids=["list", "tuple", "empty", "range", "generator", "str", "dict", "iterator",
         "list_subclass"],
)
def test_apply_list_expands_what_iteration_yields(m, make_items, expected):
    assert m.apply_list(record)(make_items()) == (expected, {})


def test_apply_list_argument_order_by_every_route(m, callee):
    assert m.apply_list(callee)([1, 2]) == ((1, 2), {})
    assert m.apply_list(callee, 0)([1, 2], 3, x=4) == ((0, 1, 2, 3), {"x": 4})
    assert m.apply_list(callee, 0, 1)((), x=4) == ((0, 1), {"x": 4})
    assert m.apply_list(callee)([]) == ((), {})


def test_apply_list_errors(m):
    al = m.apply_list(record)
    none = exact("apply_list() requires at least one positional argument")
    with pytest.raises(TypeError, match=none):
        al()
    with pytest.raises(TypeError, match=none):
        al(items=[1])
    not_iterable = exact(
        "apply_list() expects the first positional argument to be a sequence or iterable")
    with pytest.raises(TypeError, match=not_iterable):
        al(5)
    with pytest.raises(TypeError, match=not_iterable):
        al(None, [1])

    def failing():
        yield 1
        raise KeyError("iteration")

    recorder = Recorder()
    with pytest.raises(KeyError, match="iteration"):
        m.apply_list(recorder)(failing())
    assert recorder.calls == []
    with pytest.raises(ValueError, match="boom"):
        m.apply_list(raiser)([1])

    with pytest.raises(TypeError, match=exact("apply_list() does not accept keyword arguments")):
        m.apply_list(record, x=1)
    with pytest.raises(TypeError, match=exact("apply_list() does not accept keyword arguments")):
        m.apply_list(function=record)
    with pytest.raises(TypeError, match=none):
        m.apply_list()
    with pytest.raises(TypeError, match=exact("apply_list() expects a callable, got 1")):
        m.apply_list(1)
    with pytest.raises(TypeError, match=exact("apply_list() expects a callable, got None")):
        m.apply_list(None, record)


@pytest.mark.parametrize("suffix", [False, True], ids=["items_only", "with_suffix"])
def test_apply_list_items_of_a_list_emptied_mid_call_stay_alive(m, suffix):
    # map iterates before it reads its function, and the iteration empties
    # the list that held the only reference to that function
    probe = TaggingProbe()
    alive = weakref.ref(probe)
    trips = Trips(lambda: items.clear())
    items = [probe] if suffix else [probe, trips]
    del probe

    result = m.apply_list(map)(items, trips) if suffix else m.apply_list(map)(items)
    assert items == []
    assert list(result) == [("probe", 1), ("probe", 2)]
    del result
    assert alive() is None, "the list's items outlived the call"


# -------------------------------------------------------------------- pack_call


@pytest.mark.parametrize(
    "loose, args, kwargs, expected",
    [
        (1, ("f", 1, 2), {"x": 3}, ("f", (1, 2), {"x": 3})),
        (0, (1, 2), {}, ((1, 2), {})),
        (0, (), {}, ((), {})),
        (0, (), {"x": 1}, ((), {"x": 1})),
        (2, (1,), {}, (1, (), {})),
        (2, (1, 2), {"k": 1}, (1, 2, (), {"k": 1})),
        (3, (), {"k": 1}, ((), {"k": 1})),
    ],
)
def test_pack_call_packs_what_follows_the_loose_arguments(m, callee, loose, args, kwargs,
                                                          expected):
    pc = m.pack_call(loose, callee)
    assert pc(*args, **kwargs) == (expected, {})


def test_pack_call_builds_new_containers_each_call(m):
    def spoil(rest, kwargs):
        kwargs["spoiled"] = True
        return rest, dict(kwargs)

    pc = m.pack_call(0, spoil)
    args = (1, 2)
    assert pc(*args, k=1) == ((1, 2), {"k": 1, "spoiled": True})
    assert pc(*args, k=1) == ((1, 2), {"k": 1, "spoiled": True})
    kept = m.pack_call(0, lambda rest, kwargs: (rest, kwargs))
    assert kept()[1] is not kept()[1]


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((-1, record), {}, ValueError, "pack_call loose count must be a non-negative int"),
        ((1, 5), {}, TypeError, "pack_call requires a callable function, got 5"),
        ((1, None), {}, TypeError, "pack_call requires a callable function, got None"),
        ((1,), {}, TypeError, None),
        ((), {}, TypeError, None),
        (("a", record), {}, TypeError, None),
        ((1.0, record), {}, TypeError, None),
        ((2**31, record), {}, OverflowError, None),
        ((1, record), {"other": 1}, TypeError, None),
    ],
)
def test_pack_call_rejects_bad_arguments_and_keeps_its_function(m, args, kwargs, error, message):
    match = exact(message) if message else None
    with pytest.raises(error, match=match):
        m.pack_call(*args, **kwargs)
    pc = m.pack_call(1, record)
    with pytest.raises(error, match=match):
        m.pack_call.__init__(pc, *args, **kwargs)
    assert pc(1, 2) == ((1, (2,), {}), {})


def test_pack_call_keywords_and_reinit(m):
    assert m.pack_call(loose=1, function=record)(1, 2) == ((1, (2,), {}), {})
    assert m.pack_call(1, function=record)(1) == ((1, (), {}), {})
    pc = m.pack_call(0, record)
    m.pack_call.__init__(pc, 2, other)
    assert pc(1, 2, 3) == ("other", (1, 2, (3,), {}))


def test_pack_call_made_without_init(m):
    pc = m.pack_call.__new__(m.pack_call)
    for _ in range(2):
        with pytest.raises(TypeError, match="does not support vectorcall"):
            pc(1)
    with pytest.raises(RuntimeError):
        pc.__name__
    with pytest.raises(RuntimeError):
        pc.x = 1
    with pytest.raises(RuntimeError):
        del pc.x
    m.pack_call.__init__(pc, 1, record)
    assert pc(1, 2) == ((1, (2,), {}), {})


def test_pack_call_init_run_again_mid_call(m):
    seen = []

    def reinit(rest, kwargs):
        m.pack_call.__init__(pc, 1, record)  # drops the only reference to `inner`
        seen.append(alive() is not None)
        return rest

    # a native callable that still reads its own fields once reinit returns
    probe = TaggingProbe()
    alive = weakref.ref(probe)
    inner = m.compose(probe, reinit)
    del probe
    pc = m.pack_call(0, inner)
    del inner

    assert pc(1, k=2) == ("probe", (1,))
    assert seen == [True], "the function being called was freed under it"
    assert_first_change_released(alive)
    assert pc(1, 2) == ((1, (2,), {}), {})
    del pc
    assert alive() is None


# ------------------------------------------- forwarding, binding, subclasses


@pytest.mark.parametrize("build", [
    lambda m, f: m.apply_list(f, 1),
    lambda m, f: m.pack_call(1, f),
], ids=["apply_list", "pack_call"])
def test_attribute_reads_writes_and_deletions_go_to_the_function(m, build):
    f = Described()
    c = build(m, f)
    assert (c.__name__, c.__doc__, c.tag) == ("described", "Described callable.", "on the callable")
    with pytest.raises(AttributeError, match="no_such"):
        c.no_such
    c.mine = 1
    assert f.mine == 1 and c.mine == 1
    c.tag = "changed"
    assert Described.tag == "on the callable" and f.tag == "changed"
    del c.mine
    assert not hasattr(f, "mine")
    with pytest.raises(AttributeError):
        del c.mine
    # a callable that refuses attributes refuses them through the combinator
    refusing = build(m, len)
    with pytest.raises(AttributeError):
        refusing.mine = 1
    assert refusing.__name__ == "len"


class Bag:
    """An instance that expands to two items."""

    def __iter__(self):
        return iter(("a", "b"))


@pytest.mark.parametrize(
    "build, expected",
    [
        # the instance comes after the bound arguments
        (lambda m: m.partial(record, 1), lambda host: ((1, host, 2), {"k": 3})),
        (lambda m: m.lazy(record, 1), lambda host: ((1,), {})),
        (lambda m: m.repeatedly(record, 1), lambda host: ((1,), {})),
        # the instance is the argument that is expanded
        (lambda m: m.apply_list(record, 0), lambda host: ((0, "a", "b", 2), {"k": 3})),
        (lambda m: m.pack_call(1, record), lambda host: ((host, (2,), {"k": 3}), {})),
    ],
    ids=["partial", "lazy", "repeatedly", "apply_list", "pack_call"],
)
def test_binding_as_a_class_attribute(m, build, expected):
    c = build(m)
    host_type = type("Host", (Bag,), {"attr": c})
    host = host_type()
    assert host_type.attr is c
    assert host.attr(2, k=3) == expected(host)
    bound = host.attr  # the bound-method object, not the method-call shortcut
    assert bound.__self__ is host
    assert bound(2, k=3) == expected(host)


SUBCLASSES = {
    "partial": (lambda cls: cls(record, 1), ((1, 2), {})),
    "lazy": (lambda cls: cls(record, 1), ((1,), {})),
    "repeatedly": (lambda cls: cls(record, 1), ((1,), {})),
    "apply_list": (lambda cls: cls(record, 1), ((1, 2), {})),
    "pack_call": (lambda cls: cls(1, record), ((2, (), {}), {})),
}


@pytest.mark.parametrize("name", sorted(SUBCLASSES))
def test_python_subclass(m, name, no_leaks):
    build, expected = SUBCLASSES[name]
    base = getattr(m, name)
    sub = type("Sub", (base,), {})
    c = build(sub)
    assert type(c) is sub and isinstance(c, base)
    assert c([2] if name == "apply_list" else 2) == expected
    # instances of a subclass are freed, and give back what they hold of it
    with no_leaks(sub, base, record):
        for _ in range(100):
            build(sub)([2])


def test_subclass_of_pack_call_with_its_own_init(m):
    class Packer(m.pack_call):
        def __init__(self, function):
            super().__init__(0, function)

    assert Packer(record)(1, k=2) == (((1,), {"k": 2}), {})
    bare = Packer.__new__(Packer)
    with pytest.raises(TypeError, match="does not support vectorcall"):
        bare()


# ------------------------------------------------------------- argument arrays


def counted(n):
    return tuple(range(n)), {}


@pytest.mark.parametrize(
    "run, expected",
    [
        (lambda m, n: m.partial(record, *range(n // 2))(*range(n // 2, n)), counted),
        (lambda m, n: m.partial(record, *range(n // 2))(*range(n // 2, n - 1), k=n - 1),
         lambda n: (tuple(range(n - 1)), {"k": n - 1})),
        (lambda m, n: m.partial(record, *range(n // 2), required=n)(*range(n // 2, n)), counted),
        (lambda m, n: m.apply_list(record, *range(n // 3))(list(range(n // 3, n - 1)), n - 1),
         counted),
        (lambda m, n: m.apply_list(record)(tuple(range(n - 1)), k=n - 1),
         lambda n: (tuple(range(n - 1)), {"k": n - 1})),
        (lambda m, n: m.pack_call(n, record)(*range(n), k=n),
         lambda n: ((*range(n), (), {"k": n}), {})),
        (lambda m, n: m.pack_call(n // 2, record)(*range(n)),
         lambda n: ((*range(n // 2), tuple(range(n // 2, n)), {}), {})),
    ],
    ids=["partial", "partial_keyword", "partial_required", "apply_list",
         "apply_list_keyword", "pack_call", "pack_call_half"],
)
def test_argument_counts_across_the_stack_buffer(m, run, expected):
    # every size near the point where the array moves off the stack
    for n in range(1, 41):
        assert run(m, n) == expected(n), n


def test_a_million_arguments(m):
    half = MANY // 2
    args, kwargs = m.partial(record, *range(half))(*range(half, MANY - 1), k=-1)
    assert len(args) == MANY - 1 and args[-1] == MANY - 2 and kwargs == {"k": -1}
    p = m.partial(record, *range(half), required=MANY)
    assert len(p(*range(half))[0]) == MANY
    with pytest.raises(TypeError, match=f"got {MANY + 1}$"):
        p(*range(half + 1))

    args, _ = m.apply_list(record, -1)(range(MANY), MANY)
    assert len(args) == MANY + 2 and args[:2] == (-1, 0) and args[-1] == MANY

    args, _ = m.pack_call(MANY, record)(*range(MANY))
    assert len(args) == MANY + 2 and args[-3:] == (MANY - 1, (), {})
    args, _ = m.pack_call(1, record)(*range(MANY))
    assert args[0] == 0 and len(args[1]) == MANY - 1

    assert len(m.lazy(record, *range(MANY))()[0]) == MANY


# ------------------------------------------------------------------- lifecycle


def test_failed_constructions_keep_reference_counts(m, no_leaks):
    arg = object()
    attempts = [
        (TypeError, lambda: m.partial(record, arg, required="a")),
        (TypeError, lambda: m.partial(record, arg, required=-1)),
        (TypeError, lambda: m.partial(record, arg, required=2**40)),
        (TypeError, lambda: m.repeatedly(arg)),
        (TypeError, lambda: m.repeatedly(arg, x=record)),
        (TypeError, lambda: m.repeatedly(arg, function=arg)),
        (TypeError, lambda: m.apply_list(arg)),
        (TypeError, lambda: m.apply_list(record, arg, x=arg)),
        (ValueError, lambda: m.pack_call(-1, record)),
        (TypeError, lambda: m.pack_call(1, arg)),
        (None, lambda: m.repeatedly(arg, function=record)),
        (None, lambda: m.pack_call.__init__(m.pack_call(1, record), 2, record)),
    ]
    with no_leaks(arg, record):
        for _ in range(1000):
            for error, attempt in attempts:
                call_expecting(error, attempt)
