"""Misuse that mypy --strict and pyright (strict) must reject: each marked
line fails with the error codes its comment names (mypy's after "expect:",
pyright's rules after "pyright:"), and no other line fails. Run by
tests/test_typing.py."""
import quandrel.functional as qf


def shout(text: str) -> str:
    return text.upper()


def parse(text: str) -> int:
    return int(text)


def double(number: int) -> int:
    return number * 2


def lookup(key: str) -> int | None:
    return None


def is_int(value: object) -> bool:
    return isinstance(value, int)


qf.instance_test("int")  # expect: arg-type  pyright: reportArgumentType
qf.compose(shout, 42)  # expect: arg-type  pyright: reportArgumentType
number: int = qf.identity("text")  # expect: assignment  pyright: reportAssignmentType
qf.typeof(obj=1)  # expect: call-arg  pyright: reportCallIssue
loud: qf.compose[bytes] = qf.compose(shout, str.strip)  # expect: arg-type  pyright: reportAssignmentType
qf.partial(42)  # expect: call-overload  pyright: reportArgumentType
qf.partial(shout, required="2")  # expect: call-overload  pyright: reportArgumentType
qf.partial(func=shout)  # expect: call-overload  pyright: reportCallIssue
text: int = qf.lazy(shout, "a")()  # expect: assignment  pyright: reportAssignmentType
qf.repeatedly(shout, "a", unknown=1)  # expect: call-overload  pyright: reportCallIssue
qf.apply_list(shout)[0]  # expect: index  pyright: reportIndexIssue
qf.pack_call("1", shout)  # expect: arg-type  pyright: reportArgumentType
qf.mapcall(shout, str.strip, other=1)  # expect: call-arg  pyright: reportCallIssue
qf.positional_param_transform(shout, str.strip)  # expect: call-arg  pyright: reportCallIssue
qf.not_predicate(shout, shout)  # expect: call-arg  pyright: reportCallIssue
qf.TypePredicate(3)  # expect: arg-type  pyright: reportArgumentType
qf.spread_and(shout, starting="1")  # expect: arg-type  pyright: reportArgumentType
flag: str = qf.and_predicate(shout)("a")  # expect: assignment  pyright: reportAssignmentType
qf.memoize_one_arg(shout)(3)  # expect: arg-type  pyright: reportArgumentType
qf.walker()  # expect: call-overload  pyright: reportCallIssue
qf.iterate(shout, 1)  # expect: arg-type  pyright: reportArgumentType reportCallIssue
qf.if_then_else(shout, None)  # expect: call-overload  pyright: reportCallIssue
qf.if_then_else(shout, None, None, from_arg="1")  # expect: call-overload  pyright: reportArgumentType reportCallIssue
qf.when_not_none(shout, shout)  # expect: call-arg  pyright: reportCallIssue
maybe: str = qf.when_not_none(shout)("a")  # expect: assignment  pyright: reportAssignmentType
qf.anyargs(shout)  # expect: arg-type  pyright: reportArgumentType
qf.param(1, 0)  # expect: arg-type  pyright: reportArgumentType
qf.intercept(shout, on_result=3)  # expect: arg-type  pyright: reportArgumentType
qf.catch_exception(shout, "ValueError", shout)  # expect: arg-type  pyright: reportArgumentType
qf.method_invoker([], 3)  # expect: arg-type  pyright: reportArgumentType
qf.constantly(1).value = 2  # expect: misc  pyright: reportAttributeAccessIssue
qf.spread(shout, target=len)  # expect: call-arg  pyright: reportCallIssue
qf.side_effect(shout)(3)  # expect: arg-type  pyright: reportArgumentType
count: int = qf.either(shout, shout)("a")  # expect: assignment  pyright: reportAssignmentType
# What the stubs carry through from the callables they are given.
qf.compose(parse, double)  # expect: arg-type  pyright: reportArgumentType
qf.composeN(parse, shout)  # expect: arg-type  pyright: reportArgumentType
qf.partial(shout, 1)  # expect: misc  pyright: reportArgumentType
qf.partial(divmod, 7)("2")  # expect: arg-type  pyright: reportArgumentType
qf.partial(divmod, 7)()  # expect: call-arg  pyright: reportCallIssue
qf.first(lookup, shout)(1)  # expect: arg-type  pyright: reportArgumentType
qf.either(lookup, len)(1)  # expect: arg-type  pyright: reportArgumentType
pair: tuple[int] = qf.juxt(parse, len)("3")  # expect: assignment  pyright: reportAssignmentType
qf.when(is_int, double)("3")  # expect: arg-type  pyright: reportArgumentType
qf.when_predicate(is_int, double)("3")  # expect: arg-type  pyright: reportArgumentType
qf.deepwrap(str, double)("3")  # expect: arg-type  pyright: reportArgumentType
qf.advice(parse)(3)  # expect: arg-type  pyright: reportArgumentType
qf.intercept(parse)(3)  # expect: arg-type  pyright: reportArgumentType
qf.catch_exception(parse, ValueError, shout)(3)  # expect: arg-type  pyright: reportArgumentType
halved: int = qf.ternary_predicate(is_int, double, shout)(2)  # expect: assignment  pyright: reportAssignmentType
parsed: int = qf.catch_exception(parse, ValueError, lookup)("x")  # expect: assignment  pyright: reportAssignmentType
