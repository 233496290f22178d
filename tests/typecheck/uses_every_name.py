"""Documented use of every public name: passes mypy --strict against the
installed stubs, with no configuration. Run by tests/test_typing.py."""
from __future__ import annotations

import operator
import pickle

import _quandrel_functional_debug as native
import quandrel.functional as qf


def shout(text: str) -> str:
    return text.upper()


def is_int(value: object) -> bool:
    return isinstance(value, int)


def describe(value: object) -> str:
    return repr(value)


clean: qf.compose[str] = qf.compose(shout, str.strip)
cleaned: str = clean("  hello  ")
clean.f = str.lower
outer: qf.compose[str] = pickle.loads(pickle.dumps(qf.compose))(shout, str.strip)

steps = qf.composeN(str.strip, str.split, len)
count = steps("  a b c ")
held = steps.functions

lookup = qf.firstof({"a": 1}.get, dict[str, int]().get)
route = qf.dispatch(is_int, describe, describe)
only_ints = qf.instance_test(int)
maybe_int: int | None = only_ints(3)
not_ints = qf.notinstance_test(int)
kept: str | None = not_ints("text")
strict_int = qf.isinstanceof(int, bool)
answer: bool = strict_int(True)

biggest: int = qf.apply(max, 1, 2)
called: int = qf.call(operator.add, (1, 2), None)
first: int = qf.first_arg(1, 2, k=3)
same: str = qf.identity("x")
kind: type[bool] = qf.typeof(True)

add_five: qf.partial[int] = qf.partial(operator.add, 5)
eight: int = add_five(3)
bound_count: int = len(add_five)
first_bound = add_five[0]
add_five[0] = 6
name = add_five.__name__
deferred: qf.lazy[int] = qf.lazy(sum, [1, 2, 3])
six: int = deferred()
again = qf.repeatedly(str.upper, "ab")
letters: str = again()
kept_function = again.function
again_by_keyword = qf.repeatedly("ab", function=str.upper)
spread = qf.apply_list(max)
largest: int = spread([3, 1, 2])
def summarize(first: str, rest: tuple[object, ...], keywords: dict[str, object]) -> str:
    return f"{first}: {len(rest)} more, {len(keywords)} by name"


packed = qf.pack_call(1, summarize)
described: str = packed("x", 1, key=2)
packed.note = "forwarded"


class Host:
    total = qf.partial(sum)


via_method = Host().total

both = qf.and_predicate(str.isdigit, str.isascii)
either = qf.or_predicate(str.isdigit, str.isspace)
neither: bool = qf.not_predicate(either)("x")
digits: bool = both("12") and either(" ")
first_test = both[0]
tests: tuple[object, ...] = both.elements
count_of_tests: int = len(both)
all_positive = qf.spread_and(is_int, starting=1)
any_negative = qf.spread_or(is_int)
spread_answers: bool = all_positive("label", 1, 2) or any_negative(1, x=2)
is_dict = qf.TypePredicate(dict)
exact: bool = is_dict({})
tested_type: type = is_dict.type
base: type[qf.many_predicate] = qf.many_predicate

@qf.memoize_one_arg
def area(shape: tuple[int, int]) -> int:
    return shape[0] * shape[1]


six_again: int = area((2, 3))
memoized_target = area.target
doubled = qf.walker(lambda leaf: leaf * 2 if isinstance(leaf, int) else leaf)
walked = doubled({"a": [1, 2], "b": 3})
powers = qf.iterate(lambda n: n * 2, 1)
first_power: int = next(powers)
upcoming: int = powers.current
step_function = powers.function

def cached(key: str) -> str | None:
    return None


tried = qf.first(cached, shout)
tried_result = tried("key")
tried_functions: tuple[object, ...] = tried.elements
fallback: qf.either[str] = qf.either(cached, shout)
fell_back: str = fallback("key")
notify = qf.callall([describe, shout])
notify("saved")
notify.functions = (describe,)
stats = qf.juxt(min, max, sum)
low_high_total: tuple[object, ...] = stats([3, 1, 2])
add_length_and_sum: qf.spread[int] = qf.spread(operator.add, len, sum)
nine: int = add_length_and_sum([1, 2, 3])
logged: qf.side_effect[str] = qf.side_effect(describe)
passed_on: str = logged("value")
handle: qf.selfapply[str] = qf.selfapply(lambda value: describe)
handled: str = handle(1)
wrapped = qf.deepwrap(describe, shout)
wrapped_result = wrapped("x")
wrapped_name = wrapped.__name__
wrapped.note = "on the target"


class Report:
    stats = qf.juxt(describe, id)


report_stats: tuple[object, ...] = Report().stats()

# The extension module is typed under its own name too.
native_clean: native.compose[str] = native.compose(shout, str.strip)
version: str = qf.__version__
exported: list[str] = qf.__all__
