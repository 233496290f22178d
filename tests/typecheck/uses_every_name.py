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

per_position: qf.mapcall[str] = qf.mapcall(operator.add, str.upper, str.lower)
joined: str = per_position("a", "B")
shown = qf.mapcall(describe, str, rest_is_identity=True)
shown.note = "forwarded"
as_ints: qf.mapargs[str] = qf.mapargs(describe, int)
described_int: str = as_ints("12")
as_ints.note = "7"
second_as_int: qf.positional_param_transform[tuple[int, int]] = qf.positional_param_transform(
    divmod, int, 1
)
quotient, remainder = second_as_int(7, "2")
same_as_upper: qf.positional_param_transform[str] = qf.positional_param_transform(
    shout, str.strip, 0
)
same_as_upper.note = "forwarded"


def on_event(event: object, payload: str) -> int:
    return len(payload)


handler: qf.dropargs[int] = qf.dropargs(on_event, to_drop=1)
handled: int = handler("context", "event", "payload")
wrapped_handler = handler.function
ticks: qf.anyargs[float] = qf.anyargs(float)
tick: float = ticks("ignored", key="ignored")
named = qf.param("x", 0)
by_name: object = named(x=1)
extracted_name: str = named.name
fallback_index: int = named.index
second = qf.positional_param(1)
picked: object = second("a", "b")
second_index: int = second.index
head = qf.indexed(0)
first_item: object = head([1, 2, 3])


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
cached_keys: int = len(area)
area.cache_clear()
doubled = qf.walker(lambda leaf: leaf * 2 if isinstance(leaf, int) else leaf)
walked = doubled({"a": [1, 2], "b": 3})
powers = qf.iterate(lambda n: n * 2, 1)
first_power: int = next(powers)
upcoming: int = powers.current
step_function = powers.function

halve_even = qf.ternary_predicate(lambda n: n % 2 == 0, lambda n: n // 2, lambda n: n)
halved: int = halve_even(4)
condition = halve_even.condition
branches = (halve_even.on_true, halve_even.on_false)
absolute = qf.if_then_else(lambda n: n < 0, operator.neg, None)
magnitude = absolute(-3)
second_is_int = qf.if_then_else(is_int, describe, None, from_arg=1)
stripped = qf.when(lambda v: isinstance(v, str), str.strip)("  a ")
as_text = qf.when_not(lambda v: isinstance(v, str), str)(3)
half = qf.when_predicate(is_int, lambda n: n // 2)
maybe_half: int | None = half(4)
tested_by = (half.predicate, half.function)
safe_add: qf.when_not_none[int] = qf.when_not_none(operator.add)
maybe_sum: int | None = safe_add(1, None)
safe_add_name = safe_add.__name__
by_arity = qf.arity_dispatch(lambda: 0, lambda side: side * side, lambda w, h: w * h)
ten = by_arity(2, 5)
by_arity_name = by_arity.__name__


class Cell:
    text = qf.when(is_int, describe)


cell_text = Cell().text()


def log_error(kind: type[BaseException], error: BaseException, tb: object) -> None:
    print(kind.__name__, error)


advised: qf.advice[str] = qf.advice(shout, on_call=print, on_error=log_error)
advised_text: str = advised("quiet")
advised.on_result = print
advised_function = advised.function
intercepted: qf.intercept[str] = qf.intercept(shout, on_result=print)
intercepted_text: str = intercepted("quiet")
intercepted.function = str.lower
del intercepted.on_call
parse = qf.catch_exception(int, ValueError, lambda text: -1)
parsed: int = parse("x")
parse.exception_type = (ValueError, TypeError)
settings: dict[str, int] = {}
lookup_setting = qf.method_invoker(settings, "get", KeyError("settings"))
setting = lookup_setting("a")
invoked_name: str = lookup_setting.method_name
fresh_list: qf.always[list[int]] = qf.always(list[int])
answer_always: qf.always[int] = qf.always(42)
answers: list[int] = fresh_list(1, 2)
forty_two: int = answer_always()
constant = qf.constantly(shout)
same_shout = constant(1, x=2)
held_value = constant.value


class Hooked:
    traced = qf.intercept(shout)
    safe = qf.catch_exception(shout, ValueError, shout)


hooked_method = Hooked().traced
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
self_applied: str = handle(1)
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
