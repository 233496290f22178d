"""Misuse that mypy --strict must reject: each marked line fails with the
error code its comment names, and no other line fails. Run by
tests/test_typing.py."""
import quandrel.functional as qf


def shout(text: str) -> str:
    return text.upper()


qf.instance_test("int")  # expect: arg-type
qf.compose(shout, 42)  # expect: arg-type
number: int = qf.identity("text")  # expect: assignment
qf.typeof(obj=1)  # expect: call-arg
loud: qf.compose[bytes] = qf.compose(shout, str.strip)  # expect: arg-type
qf.partial(42)  # expect: call-overload
qf.partial(shout, required="2")  # expect: call-overload
qf.partial(func=shout)  # expect: call-overload
text: int = qf.lazy(shout, "a")()  # expect: assignment
qf.repeatedly(shout, "a", unknown=1)  # expect: call-overload
qf.apply_list(shout)[0]  # expect: index
qf.pack_call("1", shout)  # expect: arg-type
qf.mapcall(shout, str.strip, other=1)  # expect: call-arg
qf.positional_param_transform(shout, str.strip)  # expect: call-arg
qf.not_predicate(shout, shout)  # expect: call-arg
qf.TypePredicate(3)  # expect: arg-type
qf.spread_and(shout, starting="1")  # expect: arg-type
flag: str = qf.and_predicate(shout)("a")  # expect: assignment
qf.memoize_one_arg(shout)(3)  # expect: arg-type
qf.walker()  # expect: call-arg
qf.iterate(shout, 1)  # expect: arg-type
qf.if_then_else(shout, None)  # expect: call-arg
qf.if_then_else(shout, None, None, from_arg="1")  # expect: arg-type
qf.when_not_none(shout, shout)  # expect: call-arg
maybe: str = qf.when_not_none(shout)("a")  # expect: assignment
qf.anyargs(shout)  # expect: arg-type
qf.param(1, 0)  # expect: arg-type
qf.intercept(shout, on_result=3)  # expect: arg-type
qf.catch_exception(shout, "ValueError", shout)  # expect: arg-type
qf.method_invoker([], 3)  # expect: arg-type
qf.constantly(1).value = 2  # expect: misc
qf.spread(shout, target=len)  # expect: call-arg
qf.side_effect(shout)(3)  # expect: arg-type
count: int = qf.either(shout, shout)("a")  # expect: assignment
