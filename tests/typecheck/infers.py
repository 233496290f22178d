"""What a type checker infers from the stubs, without annotations: each
assert_type holds under mypy --strict and pyright (strict), and the file runs.
Run by tests/test_typing.py."""
from __future__ import annotations

import operator
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from typing_extensions import assert_type

import quandrel.functional as qf


def double(number: int) -> int:
    return number * 2


def to_text(number: int) -> str:
    return str(number)


def parse(text: str) -> int:
    return int(text)


def scale(number: int, factor: float, *, offset: float = 0.0) -> float:
    return number * factor + offset


def lookup(key: str) -> int | None:
    return {"a": 1}.get(key)


def spelled(key: str) -> str | None:
    return key if key.isalpha() else None


def is_int(value: object) -> bool:
    return isinstance(value, int)


def ignore(*args: object, **kwargs: object) -> None:
    pass


def unparsed(text: str) -> int:
    return -1


def is_negative(number: int) -> bool:
    return number < 0


@dataclass
class Node:
    value: int


class Leaf(Node):
    pass


def step(node: Node) -> Node:
    return Node(node.value + 1)


# compose(f, g): g's parameters, f's result.
parse_then_show = qf.compose(to_text, parse)
assert_type(parse_then_show("21"), str)
assert_type(qf.compose(str, scale)(1, 2.0, offset=1.0), str)

# composeN: the first function's parameters, the last one's result.
assert_type(qf.composeN(parse, double)("4"), int)
assert_type(qf.composeN(parse, double, to_text)("4"), str)
assert_type(qf.composeN(parse, double, double, double, double, to_text)("4"), str)
assert_type(qf.composeN([parse, double])("4"), Any)

# Fallback chains: None is tried past, and given when every function gave None.
assert_type(qf.first(lookup, spelled)("a"), int | str | None)
assert_type(qf.firstof(lookup, spelled, to_text)("a"), int | str)
assert_type(qf.firstof(lookup, spelled)("a"), int | str | None)
assert_type(qf.either(lookup, len)("a"), int)

# Fan-out: juxt gives the tuple of results, callall the last one.
assert_type(qf.juxt(parse, len, str.upper)("3"), tuple[int, int, str])
assert_type(qf.juxt(parse, len, parse, len, parse, len, parse)("3"), tuple[int, ...])
assert_type(qf.callall((ignore, parse))("3"), int)
assert_type(qf.callall([parse, len])("3"), int | None)
assert_type(qf.callall()(), None)

# partial: the bound arguments are taken off the front.
assert_type(qf.partial(scale, 2)(3.0), float)
assert_type(qf.partial(scale, 2, 3.0)(offset=1.0), float)
assert_type(qf.partial(scale)(1, 2.0), float)
assert_type(qf.partial(scale, 2, required=3)(1.5, offset=1), float)

# Conditionals keep the action's types; when gives back its argument otherwise.
assert_type(qf.when(is_int, to_text)(3), int | str)
assert_type(qf.when_not(str.isdigit, str.upper)("a"), str)
assert_type(qf.when_predicate(is_int, double)(2), int | None)
assert_type(qf.when_not_none(double)(None), int | None)
assert_type(qf.dispatch(is_int, double, to_text)(3), int | str)
assert_type(qf.dispatch(is_int, double)(3), int | None)
assert_type(qf.arity_dispatch(lambda: "none", double)(3), str | int)

# Wrappers keep the wrapped callable's parameters and result.
assert_type(qf.deepwrap(to_text, double)(2), str)
assert_type(qf.advice(scale)(1, 2.0, offset=0.5), float)
assert_type(qf.intercept(scale, on_result=ignore)(1, 2.0), float)
assert_type(qf.catch_exception(parse, ValueError, unparsed)("x"), int)
assert_type(qf.memoize_one_arg(double)(2), int)
assert_type(qf.iterate(double, 1).current, int)

# walker: a leaf function of one type keeps the structure's type.
nested: dict[str, list[int]] = {"a": [1, 2]}
assert_type(qf.walker(double)(nested), dict[str, list[int]])
assert_type(qf.walker(to_text)(nested), Any)

# always: a class is called for a fresh value; anything else is returned.
assert_type(qf.always(list[int])(1, 2), list[int])
assert_type(qf.always(42)(), int)
assert_type(qf.always(lambda: "fresh")(), str)
fresh = qf.always(list)
assert_type(fresh(), list[Any])

# Binding as a method keeps the result type.


class Host:
    shown = qf.compose(to_text, id)


assert_type(Host().shown(), str)
assert_type(qf.compose(operator.neg, double)(2), int)

# Functions of different results join into the union (juxt: the tuple),
# never into object, and never into one of them alone.
assert_type(qf.first(lookup, spelled, parse)("a"), int | str | None)
assert_type(qf.firstof(spelled, lookup, len)("a"), str | int)
assert_type(qf.either(spelled, len)("a"), str | int)
assert_type(qf.either(lookup, str.upper)("a"), int | str)
assert_type(qf.dispatch(is_negative, to_text, double)(1), str | int)
assert_type(qf.dispatch(is_negative, to_text, is_int, double)(1), str | int | None)
assert_type(qf.ternary_predicate(is_negative, to_text, double)(-1), str | int)
assert_type(qf.ternary_predicate(is_negative, double, to_text)(-1), int | str)
assert_type(qf.if_then_else(is_negative, to_text, double)(-1), str | int)
# A branch given as None gives back the call's one argument.
assert_type(qf.if_then_else(is_negative, to_text, None)(-1), str | int)
assert_type(qf.if_then_else(is_negative, None, to_text)(-1), str | int)
assert_type(qf.if_then_else(is_negative, None, None)(-1), int)
assert_type(qf.when(is_negative, to_text)(-1), int | str)
assert_type(qf.when_not(is_negative, to_text)(-1), int | str)
assert_type(qf.catch_exception(parse, ValueError, str.upper)("x"), int | str)
assert_type(qf.juxt(to_text, double, is_negative)(1), tuple[str, int, bool])

# Documented idioms that must not raise a false alarm.
to_int = qf.catch_exception(parse, ValueError, qf.constantly(None))
assert_type(to_int("x"), int | None)
seen: Callable[[Node], Node] = step
assert_type(qf.iterate(seen, Node(1)).current, Node)
assert_type(qf.iterate(step, Leaf(1)).current, Node)
# isinstanceof's True proves the type, so the action may use it; any other
# argument comes back as it is.
is_number = qf.isinstanceof(int, bool)
double_numbers = qf.when(is_number, lambda n: 2 * n)
doubled: int = double_numbers(3)
assert_type(qf.when(is_number, to_text)("3"), str)
assert_type(qf.when(is_number, to_text)(3), int | str)
