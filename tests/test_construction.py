"""Construction through each type's own vectorcall entry against the generic
type call (argument tuple, keyword dict, new and init slots).

`T(*args, **kwargs)` takes the entry; `type.__call__(T, ...)` takes the
generic path. Both must build the same instance or raise the same error
with the same message, over good and bad argument sets; subclasses, whose
__new__ or __init__ may be overridden, must still reach them; and re-running
__init__ on an instance built by the entry still works."""
import operator
import re

import pytest

import quandrel.functional as q


class Text(str):
    pass


BIG = 2**70

# type name -> argument sets, each (args, kwargs).
CASES = {
    "compose": [
        ((len, abs), {}), ((), {"f": len, "g": abs}), ((len,), {"g": abs}),
        ((), {}), ((len,), {}), ((len, abs, len), {}), ((1, abs), {}), ((len, None), {}),
        ((len,), {"f": abs}), ((len, abs), {"f": abs}), ((len, abs), {"h": 1}),
        ((len,), {"h": 1}), ((), {"g": abs}), ((), {"f": len, "g": abs, "h": 1}),
        ((), {"h": 1}), ((), {Text("f"): len, "g": abs}),
    ],
    "composeN": [
        ((len, abs, len), {}), (([len, abs],), {}), ((len,), {"ignored": 1}),
        ((), {}), ((), {"f": len}),
    ],
    "juxt": [((len, abs), {}), ((len,), {"ignored": 1}), ((), {}), ((), {"f": len})],
    "partial": [
        ((len,), {}), ((max, 1, 2), {}), ((max, 1), {"required": 2}), (("a".join,), {}),
        ((), {}), ((), {"required": 1}), ((max,), {"required": "x"}),
        ((max,), {"required": -1}), ((max,), {"required": BIG}),
    ],
    "lazy": [((len,), {}), ((max, 1, 2), {}), (("a".join, "bc"), {}), ((), {})],
    "not_predicate": [
        ((len,), {}), ((), {"pred": len}), ((1,), {}), ((), {}), ((len, abs), {}),
        ((len,), {"pred": abs}), ((len,), {"x": 1}), ((), {"x": 1}),
        ((), {"pred": len, "x": 1}),
    ],
    "and_predicate": [((len, abs), {}), ((), {}), ((len, 1), {}), ((len,), {"x": 1})],
    "or_predicate": [((len, abs), {}), ((), {}), ((len, 1), {}), ((len,), {"x": 1})],
    "TypePredicate": [
        ((int,), {}), ((), {"type": int}), ((1,), {}), ((None,), {}), ((), {}),
        ((int, str), {}), ((int,), {"type": str}), ((), {"type": 1}), ((), {"cls": int}),
    ],
    "when": [
        ((len, abs), {}), ((), {"predicate": len, "action": abs}), ((len,), {"action": abs}),
        ((None, abs), {}), ((len, 1), {}), ((len,), {}), ((), {}), ((len, abs, len), {}),
        ((len,), {"predicate": abs}), ((len, abs), {"other": 1}), ((), {"action": abs}),
    ],
    "when_not": [
        ((len, abs), {}), ((len,), {"action": abs}), ((1, abs), {}), ((len,), {}),
        ((len,), {"other": abs}),
    ],
    "when_predicate": [
        ((len, abs), {}), ((), {"predicate": len, "function": abs}), ((len,), {}),
        ((len, abs, 1), {}), ((len,), {"predicate": abs}), ((len, abs), {"x": 1}),
    ],
    "when_not_none": [
        ((len,), {}), ((), {"target": len}), ((1,), {}), ((), {}), ((len,), {"target": len}),
        ((), {"x": len}),
    ],
    "indexed": [
        ((1,), {}), ((), {"index": 3}), ((-1,), {}), ((BIG + 5,), {}), ((True,), {}),
        (("1",), {}), ((1.5,), {}), ((None,), {}), ((), {}), ((1, 2), {}),
        ((), {"index": "x"}), ((1,), {"index": 1}), ((), {"i": 1}),
    ],
    "param": [
        (("x", 1), {}), ((), {"name": "x", "index": 0}), ((Text("x"), 2), {}),
        ((1, 1), {}), ((None, 1), {}), (("x", -1), {}), (("x", "1"), {}), (("x", 1.0), {}),
        (("x", BIG), {}), (("x", -BIG), {}), (("x", 2**31), {}), (("x",), {}), ((1,), {}),
        ((), {}), (("x",), {"name": "y"}), (("x", 1), {"index": 2}), (("x", 1, 2), {}),
        (("x",), {"i": 1}), ((), {"index": 1}), ((), {"name": 1}),
    ],
    "positional_param": [
        ((1,), {}), ((), {"index": 2}), ((-1,), {}), (("1",), {}), ((1.0,), {}),
        ((BIG,), {}), ((-2**31 - 1,), {}), ((operator.index,), {}), ((), {}), ((1, 2), {}),
        ((1,), {"index": 1}), ((), {"x": 1}),
    ],
    "method_invoker": [
        (("s", "upper"), {}), (("s", "upper", None), {}), (("s", "upper", ValueError), {}),
        ((), {"obj": "s", "method_name": "upper", "lookup_error": None}),
        (("s",), {"method_name": "upper"}), (("s", Text("upper")), {}),
        (("s", 1), {}), (("s", None), {}), (("s",), {}), ((), {}),
        (("s", "upper", None, 1), {}), (("s", "upper"), {"obj": 1}),
        (("s",), {"method_name": 1}), (("s", "upper"), {"x": 1}),
        (("s",), {"lookup_error": None}), ((1,), {"x": 1}),
        ((), {"obj": "s", "method_name": "upper", "lookup_error": None, "x": 1}),
    ],
    "constantly": [
        ((1,), {}), ((), {"value": 1}), ((), {}), ((1, 2), {}), ((1,), {"value": 2}),
        ((), {"val": 1}),
    ],
    "always": [((len,), {}), ((1,), {}), ((), {"target": len}), ((), {}), ((len, 1), {})],
    "iterate": [
        ((abs, 5), {}), ((abs, None), {}), ((1, 5), {}), ((None, 5), {}), ((), {}),
        ((abs,), {}), ((abs, 5, 6), {}), ((abs,), {"seed": 5}), ((abs, 5), {"x": 1}),
    ],
    "memoize_one_arg": [
        ((len,), {}), ((), {"target": len}), ((), {}), ((len, abs), {}),
        ((len,), {"target": abs}), ((), {"x": len}),
    ],
}


def outcome(make):
    try:
        made = make()
    except Exception as error:
        return "raised", type(error), str(error)
    # Default reprs show the address: only the rest is compared.
    return "made", type(made), *(re.sub(" at 0x[0-9a-f]+", "", repr(part))
                                 for part in (made.__reduce__(), made))


@pytest.mark.parametrize("name", sorted(CASES))
def test_entry_builds_and_refuses_as_the_generic_call(name):
    T = getattr(q, name)
    for args, kwargs in CASES[name]:
        entry = outcome(lambda: T(*args, **kwargs))
        generic = outcome(lambda: type.__call__(T, *args, **kwargs))
        assert entry == generic, (args, kwargs)


@pytest.mark.parametrize("name", sorted(CASES))
def test_every_set_reaches_both_outcomes(name):
    # The tables above are only a comparison if each holds a built instance
    # and a refusal.
    kinds = {outcome(lambda: getattr(q, name)(*a, **k))[0] for a, k in CASES[name]}
    assert kinds == ({"made"} if name == "and_predicate" else {"made", "raised"})


@pytest.mark.parametrize("name", sorted(n for n in CASES if getattr(q, n).__init__
                                        is not object.__init__))
def test_init_reruns_on_an_instance_the_entry_built(name):
    T = getattr(q, name)
    good = [(a, k) for a, k in CASES[name] if outcome(lambda: T(*a, **k))[0] == "made"]
    (first, first_kw), (second, second_kw) = good[0], good[-1]
    made = T(*first, **first_kw)
    T.__init__(made, *second, **second_kw)
    assert outcome(lambda: made)[2:] == outcome(lambda: T(*second, **second_kw))[2:]
    for args, kwargs in CASES[name]:
        expected = outcome(lambda: T(*args, **kwargs))
        if expected[0] == "raised":
            with pytest.raises(expected[1]) as caught:
                T.__init__(made, *args, **kwargs)
            assert str(caught.value) == expected[2]


SUBCLASSABLE = [(q.partial, (max, 1, 2)), (q.lazy, (max, 1, 2)), (q.juxt, (len, abs))]


@pytest.mark.parametrize("T, args", SUBCLASSABLE, ids=lambda v: getattr(v, "__name__", ""))
def test_subclasses_take_their_own_new_and_init(T, args):
    seen = []

    class WithNew(T):
        def __new__(cls, *a, **k):
            seen.append(("new", a))
            return super().__new__(cls, *a[::-1], **k)

    class WithInit(T):
        def __init__(self, *a, **k):
            seen.append(("init", a))

    made = WithNew(*args)
    assert type(made) is WithNew
    assert repr(made) == repr(T(*args[::-1]))
    made = WithInit(*args)
    assert type(made) is WithInit
    assert seen == [("new", args), ("init", args)]


# Integers stored in a C field ----------------------------------------------
#
# A value the field cannot hold is refused with an OverflowError, on both
# paths alike and with no warning (3.15's keyword list warns for unsigned
# formats given one), never reduced modulo 2**32 into the field.

# type name -> (the argument set around the value, the field's range, the
# message refusing a negative value, for a type that refuses one itself).
INT = (-(2**31), 2**31 - 1, "signed")
FIELDS = {
    "indexed": (lambda v: ((v,), {}), INT, None),
    "param": (lambda v: (("x", v), {}), INT, "param index must be >= 0"),
    "positional_param": (lambda v: ((), {"index": v}), INT, "positional_param index must be >= 0"),
    "positional_param_transform": (
        lambda v: ((len, abs, v), {}), INT,
        "positional_param_transform index must be a non-negative int"),
    "mapargs": (lambda v: ((len, abs), {"starting": v}), INT,
                "mapargs starting must be a non-negative int"),
    "pack_call": (lambda v: ((v, len), {}), INT, "pack_call loose count must be a non-negative int"),
    "if_then_else": (lambda v: ((len, None, None, v), {}), INT, None),
    # 32 bits read unsigned or signed, as "I" takes them: -1 is 2**32 - 1.
    "dropargs": (lambda v: ((len,), {"to_drop": v}), (-(2**31), 2**32 - 1, "unsigned"), None),
    "spread_and": (lambda v: ((len, v), {}), (-(2**63), 2**63 - 1, "signed"),
                   "<class 'quandrel.functional.spread_and'> starting must be >= 0"),
    "spread_or": (lambda v: ((len,), {"starting": v}), (-(2**63), 2**63 - 1, "signed"),
                  "<class 'quandrel.functional.spread_or'> starting must be >= 0"),
}

BOUNDARIES = [
    -(2**64), -(2**63) - 1, -(2**63), -(2**31) - 1, -(2**31), -1, 0,
    2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63 - 1, 2**63, 2**64,
]


def expected_outcome(name, value):
    _, (low, high, kind), negative = FIELDS[name]
    if value > high:
        return "raised", OverflowError, f"{kind} integer is greater than maximum"
    if value < low:
        return "raised", OverflowError, f"{kind} integer is less than minimum"
    if value < 0 and negative is not None:
        return "raised", ValueError, negative
    return "made", value % 2**32 if name == "dropargs" else value


@pytest.mark.parametrize("name", sorted(FIELDS))
def test_integer_fields_refuse_what_they_cannot_hold(name):
    T = getattr(q, name)
    arguments = FIELDS[name][0]
    for value in BOUNDARIES:
        args, kwargs = arguments(value)
        expected = expected_outcome(name, value)
        entry = outcome(lambda: T(*args, **kwargs))
        assert entry == outcome(lambda: type.__call__(T, *args, **kwargs)), value
        assert entry[:3] == expected if expected[0] == "raised" else entry[0] == "made", value
        if expected[0] == "made":
            # The value kept, as rebuilt (dropargs: its 32 bits, read unsigned).
            kept = [part for part in T(*args, **kwargs).__reduce__()[1] if type(part) is int]
            assert kept == [expected[1]], value
        elif T.__init__ is not object.__init__:
            made = T(*arguments(0)[0], **arguments(0)[1])
            with pytest.raises(expected[1], match=f"^{re.escape(expected[2])}$"):
                T.__init__(made, *args, **kwargs)


def _record(*args, **kwargs):
    return args, kwargs


# The values at the edges of a field, at work: (build, call arguments, what
# the call answers or raises).
EDGES = [
    (lambda: q.indexed(2**31 - 1), ([7, 8],),
     (IndexError, "indexed(2147483647): index out of range for length 2")),
    (lambda: q.indexed(-(2**31)), ((7, 8),),
     (IndexError, "indexed(-2147483648): index out of range for length 2")),
    (lambda: q.param("x", 2**31 - 1), (1, 2), (ValueError, "Parameter: x wasn't passed on call")),
    (lambda: q.positional_param(2**31 - 1), (1, 2),
     (IndexError, "positional_param(2147483647): expected at least 2147483648 positional args,"
                  " got 2")),
    (lambda: q.positional_param_transform(_record, abs, 2**31 - 1), (1, 2),
     (IndexError, "positional_param_transform(2147483647): expected at least 2147483648"
                  " positional args, got 2")),
    (lambda: q.mapargs(_record, abs, 2**31 - 1), (-1, -2), ((-1, -2), {})),
    (lambda: q.pack_call(2**31 - 1, _record), (1, 2), ((1, 2, (), {}), {})),
    (lambda: q.if_then_else(bool, _record, None, 2**31 - 1), (1,),
     (RuntimeError, "error calling if_then_else from_arg 2147483647, when only 1 positional"
                    " parameters")),
    (lambda: q.if_then_else(bool, _record, None, -(2**31)), (1,),
     (RuntimeError, "error calling if_then_else from_arg -2147483648, when only 1 positional"
                    " parameters")),
    # No call has 2**32 - 1 positional arguments: each is refused, the count
    # shown signed.
    (lambda: q.dropargs(_record, 2**32 - 1), (1, 2),
     (RuntimeError, "error calling dropargs -1, when only 2 positional parameters")),
    (lambda: q.dropargs(_record, -(2**31)), (),
     (RuntimeError, "error calling dropargs -2147483648, when only 0 positional parameters")),
    (lambda: q.dropargs(_record, 2**31 - 1), (1,),
     (RuntimeError, "error calling dropargs 2147483647, when only 1 positional parameters")),
    (lambda: q.spread_and(bool, 2**63 - 1), (0, 0), True),
    (lambda: q.spread_or(bool, 2**63 - 1), (1,), False),
]


@pytest.mark.parametrize("build, args, expected", EDGES, ids=[
    "indexed_int_max", "indexed_int_min", "param_int_max", "positional_param_int_max",
    "positional_param_transform_int_max", "mapargs_int_max", "pack_call_int_max",
    "if_then_else_int_max", "if_then_else_int_min", "dropargs_uint32_max", "dropargs_int_min",
    "dropargs_int_max", "spread_and_ssize_max", "spread_or_ssize_max"])
def test_integer_fields_at_their_edges(build, args, expected):
    made = build()
    if isinstance(expected, tuple) and isinstance(expected[0], type):
        with pytest.raises(expected[0], match=f"^{re.escape(expected[1])}$"):
            made(*args)
    else:
        assert made(*args) == expected
