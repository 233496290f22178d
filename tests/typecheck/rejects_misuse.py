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
