"""param, positional_param and indexed: picking one argument out of a call."""
import sys

import pytest

from conftest import ShownUncallable, call_expecting, exact, fresh, record

MANY = 1_000_000  # far past any stack buffer for an argument array
INT_MAX = 2**31 - 1


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("param", "(name, index)", "Extract a named or positional parameter from arguments."),
        ("positional_param", None, "positional_param(index) -> callable"),
        ("indexed", "(index)", "Create a callable that extracts element at index from a sequence."),
    ],
)
def test_signature_and_summary(m, name, signature, summary):
    cls = getattr(m, name)
    assert cls.__text_signature__ == signature
    assert cls.__doc__.splitlines()[0] == summary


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
        (True, (1, 2), 2),
    ],
    ids=["list", "tuple", "last", "tuple_subclass", "list_subclass", "bool"],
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
        (-(2**31), (1,)),
        (INT_MAX, Shadowing((1, 2))),
    ],
    ids=["past_end", "empty_tuple", "empty_list", "minus_one", "minus_len", "int_min",
         "int_max"],
)
def test_indexed_out_of_range(m, index, seq):
    length = (tuple if isinstance(seq, tuple) else list).__len__(seq)  # of the storage
    message = f"indexed({index}): index out of range for length {length}"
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
    [("ab", "ab"), ({0: 1}, "{0: 1}"), (range(3), "range(0, 3)"),
     (ShownUncallable(), "shown-by-str"), (None, "None")],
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
    keywords = {f"k{i}": i for i in range(MANY)}
    assert m.param("k999999", 0)(-1, **keywords) == MANY - 1
    assert m.param("x", MANY - 1)(*range(MANY), **{"y": 1}) == MANY - 1
    big = tuple(range(MANY))
    assert m.indexed(MANY - 1)(big) == MANY - 1
    assert m.indexed(MANY - 1)(list(big)) == MANY - 1


def test_constructions_keep_reference_counts(m, no_leaks):
    name, arg = fresh("name"), object()
    attempts = [
        (None, lambda: m.param(name, 1)),
        (None, lambda: m.param.__init__(m.param(name, 0), name, 1)),
        (ValueError, lambda: m.param(name, -1)),
        (None, lambda: repr(m.param(name, 1))),
    ]
    with no_leaks(arg, name, record):
        for _ in range(1000):
            for error, attempt in attempts:
                call_expecting(error, attempt)


def test_param_name_is_released(m):
    name = fresh("released")
    before = sys.getrefcount(name)
    extractors = [m.param(name, 0) for _ in range(100)]
    assert sys.getrefcount(name) == before + 100
    del extractors
    assert sys.getrefcount(name) == before
