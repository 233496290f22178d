"""dropargs, anyargs, param, positional_param and indexed: dropping the
arguments of a call, or picking one of them out."""
import re
import sys

import pytest

from conftest import Recorder, call_expecting, native_recursion_limit, raiser, record

MANY = 1_000_000  # far past any stack buffer for an argument array
INT_MAX = 2**31 - 1


def exact(message):
    return "^" + re.escape(message) + "$"


def fresh(text):
    """An equal str that is not the interned literal."""
    built = "".join(list(text))
    assert built == text and (len(text) < 2 or built is not text)
    return built


class Shown:
    """Neither tuple nor list; its str tells which form a message used."""

    def __str__(self):
        return "shown-by-str"

    def __repr__(self):
        return "shown-by-repr"


class Reinit:
    """A callee that re-runs __init__ of the dropargs calling it with another
    function, dropping the last reference to itself, and then reads its own
    state: a dropargs that did not hold it across the call reads freed memory."""

    def __init__(self):
        self.tag = ("still", "here")

    def __call__(self, *args, **kwargs):
        type(self.target).__init__(self.target, record, 0)
        return self.tag, args


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("dropargs", "(function, to_drop=1)",
         "Drop the first N positional arguments before calling function."),
        ("anyargs", "(function)",
         "Wrap a no-argument function to accept (and ignore) any arguments."),
        ("param", "(name, index)", "Extract a named or positional parameter from arguments."),
        ("positional_param", None, "positional_param(index) -> callable"),
        ("indexed", "(index)", "Create a callable that extracts element at index from a sequence."),
    ],
)
def test_signature_and_summary(m, name, signature, summary):
    cls = getattr(m, name)
    assert cls.__text_signature__ == signature
    assert cls.__doc__.splitlines()[0] == summary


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
        # the count is taken modulo 2**32
        (lambda m: m.dropargs(record, 2**32 + 1), (1, 2), {}, ((2,), {})),
    ],
    ids=["two", "default", "keyword_stays", "keywords_stay", "zero", "zero_nothing",
         "all", "by_keyword", "wraps_modulo_2_32"],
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
    "wrap, call, name",
    [
        (lambda m, c: m.dropargs(c, 0), lambda c: c(1), "dropargs"),
        (lambda m, c: m.anyargs(c), lambda c: c(), "anyargs"),
    ],
    ids=["dropargs", "anyargs"],
)
def test_nested_past_the_recursion_limit(m, wrap, call, name):
    limit = native_recursion_limit()
    c = lambda *a: a  # noqa: E731
    for _ in range(limit + 50):
        c = wrap(m, c)
    for _ in range(3):  # the guard is left on the failing path too
        with pytest.raises(RecursionError) as info:
            call(c)
        assert str(info.value).endswith(f" while calling {name}")

    c = lambda *a: a  # noqa: E731
    for _ in range(limit // 2):
        c = wrap(m, c)
    assert call(c) == ((1,) if name == "dropargs" else ())


# ------------------------------------------------------------------------- param


@pytest.mark.parametrize(
    "index, args, kwargs, expected",
    [
        (0, (1, 2, 3), {}, 1),
        (2, (1, 2, 3), {}, 3),
        (0, (), {"x": 42}, 42),
        (0, (7,), {"x": 42}, 42),  # the keyword wins
        (1, (7, 8), {"y": 1, "x": 42, "z": 2}, 42),
        (1, (7, 8), {"y": 1}, 8),
    ],
    ids=["first", "third", "keyword", "keyword_wins", "among_keywords", "other_keywords"],
)
def test_param_extracts_by_name_then_position(m, index, args, kwargs, expected):
    assert m.param("x", index)(*args, **kwargs) == expected


@pytest.mark.parametrize(
    "index, args, kwargs",
    [(1, (7,), {}), (0, (), {"y": 1}), (0, (), {}), (INT_MAX, tuple(range(5)), {})],
    ids=["too_few", "other_keyword", "nothing", "int_max"],
)
def test_param_not_passed(m, index, args, kwargs):
    with pytest.raises(ValueError, match=exact("Parameter: x wasn't passed on call")):
        m.param("x", index)(*args, **kwargs)


@pytest.mark.parametrize(
    "name, keyword",
    [
        (fresh("name"), "name"),  # built at run time, looked up among literal keywords
        ("name", fresh("name")),  # a literal, among keywords built at run time
        (fresh("éname"), fresh("éname")),
        (type("Name", (str,), {})("name"), "name"),
    ],
    ids=["fresh_name", "fresh_keyword", "both_fresh_non_ascii", "str_subclass"],
)
def test_param_finds_an_equal_name_that_is_not_the_same_object(m, name, keyword):
    extractor = m.param(name, 0)
    assert extractor("positional", **{"other": 1, keyword: 42}) == 42
    assert extractor("positional", other=1) == "positional"
    assert m.param(name, 0)(**{fresh("nam"): 1, fresh("names"): 2}, **{keyword: 3}) == 3


def test_param_string_form_and_attributes(m):
    p = m.param("x", 2)
    assert repr(p) == str(p) == "quandrel.functional.param(name = x index = 2)"
    assert (p.name, p.index) == ("x", 2)
    for attribute in ("name", "index"):
        with pytest.raises(AttributeError):
            setattr(p, attribute, "y")
    assert (p.name, p.index) == ("x", 2)
    shown = type("Shown", (str,), {"__str__": lambda self: "shown"})("x")
    assert str(m.param(shown, 0)) == "quandrel.functional.param(name = shown index = 0)"


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((1, 0), TypeError, None),
        ((b"x", 0), TypeError, None),
        (("x", "0"), TypeError, None),
        (("x",), TypeError, None),
        (("x", 2**31), OverflowError, None),
        (("x", -1), ValueError, "param index must be >= 0"),
        (("x", -(2**31)), ValueError, "param index must be >= 0"),
    ],
    ids=["name_int", "name_bytes", "index_str", "no_index", "index_too_big", "negative",
         "int_min"],
)
def test_param_refuses_bad_construction(m, args, error, message):
    with pytest.raises(error, match=exact(message) if message else None):
        m.param(*args)


def test_param_made_without_init(m):
    bare = m.param.__new__(m.param)
    assert bare.name is None
    assert repr(bare) == "quandrel.functional.param(name = <NULL> index = 0)"
    with pytest.raises(TypeError, match="does not support vectorcall"):
        bare(1)
    with pytest.raises(ValueError):
        bare.__init__("y", -1)  # refused: the instance stays as it was
    bare.__init__("y", 0)
    assert bare(1, y=2) == 2
    bare.__init__("z", 1)
    assert (bare(1, 3, y=2), repr(bare)) == (3, "quandrel.functional.param(name = z index = 1)")


# -------------------------------------------------------------- positional_param


def test_positional_param_extracts_and_ignores_keywords(m):
    second = m.positional_param(1)
    assert second("a", "b", c=3) == "b"
    assert second("a", "b", "c", b="keyword") == "b"
    assert m.positional_param(index=0)("a") == "a"
    assert m.positional_param(MANY - 1)(*range(MANY)) == MANY - 1


@pytest.mark.parametrize(
    "index, args, kwargs, shown",
    [
        (1, ("a",), {}, (1, 2, 1)),
        (0, (), {"a": 1}, (0, 1, 0)),  # keywords do not count
        # the count of arguments it needs is past the largest int
        (INT_MAX, (1, 2), {}, (INT_MAX, INT_MAX + 1, 2)),
    ],
    ids=["too_few", "keywords_only", "int_max"],
)
def test_positional_param_with_too_few_arguments(m, index, args, kwargs, shown):
    message = "positional_param(%d): expected at least %d positional args, got %d" % shown
    with pytest.raises(IndexError, match=exact(message)):
        m.positional_param(index)(*args, **kwargs)


def test_positional_param_construction_and_string_form(m):
    p = m.positional_param(3)
    assert repr(p) == str(p) == "quandrel.functional.positional_param(3)"
    assert p.index == 3
    with pytest.raises(AttributeError):
        p.index = 4
    for index in (-1, -(2**31)):
        with pytest.raises(ValueError, match=exact("positional_param index must be >= 0")):
            m.positional_param(index)
    with pytest.raises(OverflowError):
        m.positional_param(2**31)
    for args in [(), ("1",), (1, 2)]:
        with pytest.raises(TypeError):
            m.positional_param(*args)


# ------------------------------------------------------------------------ indexed


class Shadowing(tuple):
    def __getitem__(self, index):
        return "from __getitem__"

    def __len__(self):
        return 0


class ShadowingList(list):
    def __getitem__(self, index):
        return "from __getitem__"


@pytest.mark.parametrize(
    "index, seq, expected",
    [
        (0, [1, 2, 3], 1),
        (0, ("a", "b"), "a"),
        (2, [1, 2, 3], 3),
        (1, Shadowing(("a", "b")), "b"),  # read from storage, not through the subclass
        (1, ShadowingList(["a", "b"]), "b"),
        (2**32 + 1, (1, 2), 2),  # the low 32 bits of the index
        (True, (1, 2), 2),
    ],
    ids=["list", "tuple", "last", "tuple_subclass", "list_subclass", "low_bits", "bool"],
)
def test_indexed_reads_the_element(m, index, seq, expected):
    assert m.indexed(index)(seq) == expected


@pytest.mark.parametrize(
    "index, seq",
    [
        (3, [1, 2, 3]),
        (1, ()),
        (0, []),
        (-1, [1, 2, 3]),  # negative indexes are outside too
        (-3, (1, 2, 3)),
        (2**31, (1,)),  # read back as a negative int
        (2**64 - 1, [1]),
        (INT_MAX, Shadowing((1, 2))),
    ],
    ids=["past_end", "empty_tuple", "empty_list", "minus_one", "minus_len", "int_min",
         "u64_max", "int_max"],
)
def test_indexed_out_of_range(m, index, seq):
    shown = (index % 2**32) - (2**32 if index % 2**32 >= 2**31 else 0)
    length = (tuple if isinstance(seq, tuple) else list).__len__(seq)  # of the storage
    message = f"indexed({shown}): index out of range for length {length}"
    with pytest.raises(IndexError, match=exact(message)):
        m.indexed(index)(seq)


def test_indexed_sees_a_list_as_it_is_at_the_call(m):
    items = []
    second = m.indexed(1)
    with pytest.raises(IndexError):
        second(items)
    items.extend("ab")
    assert second(items) == "b"
    items.clear()
    with pytest.raises(IndexError):
        second(items)


@pytest.mark.parametrize(
    "seq, shown",
    [("ab", "ab"), ({0: 1}, "{0: 1}"), (range(3), "range(0, 3)"), (Shown(), "shown-by-str"),
     (None, "None")],
    ids=["str", "dict", "range", "shown_by_str", "none"],
)
def test_indexed_refuses_what_is_not_a_tuple_or_list(m, seq, shown):
    message = f"passed object: {shown} to demux must be tuple or list"
    with pytest.raises(TypeError, match=exact(message)):
        m.indexed(0)(seq)


@pytest.mark.parametrize(
    "args, kwargs",
    [(((1,), (2,)), {}), ((), {}), (((1,),), {"k": 1}), ((), {"seq": (1,)})],
    ids=["two", "none", "one_plus_keyword", "keyword_only"],
)
def test_indexed_takes_exactly_one_positional_argument(m, args, kwargs):
    message = "indexer take one positional argument, a tuple or list"
    with pytest.raises(TypeError, match=exact(message)):
        m.indexed(0)(*args, **kwargs)


def test_indexed_construction(m):
    for args, kwargs in [((), {}), (("0",), {}), ((1.0,), {}), ((0, 1), {}), ((), {"i": 0})]:
        with pytest.raises(TypeError):
            m.indexed(*args, **kwargs)
    assert m.indexed(index=1)((1, 2)) == 2
    bare = m.indexed.__new__(m.indexed)
    with pytest.raises(TypeError, match="does not support vectorcall"):
        bare((1,))


# ------------------------------------------------------------ shared behaviour


@pytest.mark.parametrize(
    "build, expected",
    [(lambda m: m.param("x", 0), ("a",)), (lambda m: m.positional_param(0), ("a",)),
     (lambda m: m.indexed(0), "a")],
    ids=["param", "positional_param", "indexed"],
)
def test_extractors_do_not_bind_and_cannot_be_subclassed(m, build, expected):
    extractor = build(m)
    host = type("Host", (), {"pick": extractor})()
    assert host.pick is extractor
    assert host.pick(("a",)) == expected  # the host is not passed
    with pytest.raises(TypeError):
        type("Sub", (type(extractor),), {})
    with pytest.raises(AttributeError):
        extractor.tag = 1
    assert not type(extractor).__flags__ & (1 << 14)  # Py_TPFLAGS_HAVE_GC


def test_a_million_arguments(m):
    args, kwargs = m.dropargs(record, 1)(*range(MANY), k=1)
    assert len(args) == MANY - 1 and args[0] == 1 and kwargs == {"k": 1}
    assert m.dropargs(record, MANY)(*range(MANY), k=1) == ((), {"k": 1})
    with pytest.raises(RuntimeError, match=f"when only {MANY - 1} positional"):
        m.dropargs(record, MANY)(*range(MANY - 1))
    keywords = {f"k{i}": i for i in range(MANY)}
    assert m.param("k999999", 0)(-1, **keywords) == MANY - 1
    assert m.param("x", MANY - 1)(*range(MANY), **{"y": 1}) == MANY - 1
    big = tuple(range(MANY))
    assert m.indexed(MANY - 1)(big) == MANY - 1
    assert m.indexed(MANY - 1)(list(big)) == MANY - 1


# name -> (build: m, arg -> (callable, call args, call kwargs), expected error)
LEAK_CASES = {
    "dropargs": (lambda m, a: (m.dropargs(record, 1), (a, a), {"k": a}), None),
    "dropargs_too_few": (lambda m, a: (m.dropargs(record, 3), (a,), {"k": a}), RuntimeError),
    "dropargs_raises": (lambda m, a: (m.dropargs(raiser), (a, a), {}), ValueError),
    "dropargs_none": (lambda m, a: (m.dropargs(None), (a, a), {"k": a}), TypeError),
    "anyargs": (lambda m, a: (m.anyargs(lambda: a), (a,), {"k": a}), None),
    "anyargs_raises": (lambda m, a: (m.anyargs(raiser), (a,), {}), ValueError),
    "anyargs_none": (lambda m, a: (m.anyargs(None), (a,), {}), TypeError),
    "param_keyword": (lambda m, a: (m.param("k", 0), (a,), {"k": a}), None),
    "param_fresh_keyword": (lambda m, a: (m.param(fresh("key"), 0), (a,), {"key": a}), None),
    "param_positional": (lambda m, a: (m.param("k", 1), (a, a), {"j": a}), None),
    "param_missing": (lambda m, a: (m.param("k", 1), (a,), {"j": a}), ValueError),
    "positional_param": (lambda m, a: (m.positional_param(1), (a, a), {"k": a}), None),
    "positional_param_missing": (lambda m, a: (m.positional_param(1), (a,), {}), IndexError),
    "indexed_tuple": (lambda m, a: (m.indexed(0), ((a,),), {}), None),
    "indexed_list": (lambda m, a: (m.indexed(0), ([a],), {}), None),
    "indexed_out_of_range": (lambda m, a: (m.indexed(1), ([a],), {}), IndexError),
    "indexed_wrong_type": (lambda m, a: (m.indexed(0), (a,), {}), TypeError),
    "indexed_keyword": (lambda m, a: (m.indexed(0), ((a,),), {"k": a}), TypeError),
}


@pytest.mark.parametrize("case", sorted(LEAK_CASES))
def test_calls_keep_reference_counts(m, no_leaks, case):
    build, error = LEAK_CASES[case]
    arg = object()
    c, args, kwargs = build(m, arg)
    with no_leaks(c, arg, record, raiser):
        for _ in range(10_000):
            call_expecting(error, c, *args, **kwargs)


def test_constructions_keep_reference_counts(m, no_leaks):
    name, arg = fresh("name"), object()
    attempts = [
        (None, lambda: m.dropargs(arg, 2)),
        (None, lambda: m.dropargs.__init__(m.dropargs(record), arg, 1)),
        (TypeError, lambda: m.dropargs(arg, "1")),
        (None, lambda: m.anyargs(arg)),
        (TypeError, lambda: m.anyargs(arg, arg)),
        (None, lambda: m.param(name, 1)),
        (None, lambda: m.param.__init__(m.param(name, 0), name, 1)),
        (ValueError, lambda: m.param(name, -1)),
        (None, lambda: repr(m.param(name, 1))),
    ]
    with no_leaks(arg, name, record):
        for _ in range(1000):
            for error, attempt in attempts:
                call_expecting(error, attempt)


def with_attribute(c, value):
    c.held = value
    return c


@pytest.mark.parametrize(
    "build",
    [
        lambda m, node: m.dropargs(node),
        lambda m, node: with_attribute(m.dropargs(record), node),
        lambda m, node: type("Sub", (m.dropargs,), {"node": node})(record),
        lambda m, node: m.anyargs(node),
    ],
    ids=["dropargs", "dropargs_attribute", "dropargs_subclass", "anyargs"],
)
def test_cycle_through_combinator_is_collected(m, frees_cycle, build):
    frees_cycle(lambda node: build(m, node))


@pytest.mark.parametrize(
    "wrap",
    [lambda m, c: m.dropargs(c, 0), lambda m, c: m.anyargs(c)],
    ids=["dropargs", "anyargs"],
)
@pytest.mark.unstressed  # stack depth, not the collector, is what it measures
def test_deep_nesting_deallocates(m, on_small_stack, wrap):
    on_small_stack.frees_nested(record, lambda c: wrap(m, c))


def test_param_name_is_released(m):
    name = fresh("released")
    before = sys.getrefcount(name)
    extractors = [m.param(name, 0) for _ in range(100)]
    assert sys.getrefcount(name) == before + 100
    del extractors
    assert sys.getrefcount(name) == before
