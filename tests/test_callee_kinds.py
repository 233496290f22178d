"""Every kind of callable the interpreter has, at every call site of every
type: each stored callable, and the callables a call finds (a selfapply's
result, a method_invoker's method).

A call site chooses its call path once, by the callee's kind: its own
vectorcall entry, a direct entry for builtins by their METH_ flags, str and
int converted directly, the generic call otherwise. A kind that takes the
wrong path crashes or computes from the wrong arguments, so each kind here
computes something from its arguments (or raises a message naming them),
and each case compares the native instance with its model in reference.py:
the outcome, and what a stateful callee kept.

KINDS says how each kind may be called (example calls); SITES says which
calls a site can make its callee receive (a shape) and how the instance is
built and called so that the callee receives that call. `fits` is the one
compatibility rule: a case runs for every example call that fits the shape.
"""
import array
import ctypes
import functools
import queue
import re
import types

import pytest

import _quandrel_functional_debug as native
import reference
from conftest import Holder, Recorder, dotted, module_types, nothing, raiser, record

# METH_ flags, as in methodobject.h.
METH_VARARGS, METH_KEYWORDS, METH_NOARGS, METH_O = 0x1, 0x2, 0x4, 0x8
METH_FASTCALL, METH_METHOD = 0x80, 0x200
CALLING = METH_VARARGS | METH_KEYWORDS | METH_NOARGS | METH_O | METH_FASTCALL | METH_METHOD


def builtin_flags(function):
    """ml_flags of a builtin function's PyMethodDef (m_ml follows the object header)."""
    assert isinstance(function, types.BuiltinFunctionType)
    method_def = ctypes.c_void_p.from_address(id(function) + object.__basicsize__).value
    # PyMethodDef: ml_name, ml_meth, then ml_flags.
    return ctypes.c_int.from_address(method_def + 2 * ctypes.sizeof(ctypes.c_void_p)).value


# Kinds ----------------------------------------------------------------------


class Pair:
    """A Python class as the callee: no vectorcall entry of its own."""

    def __init__(self, *args, **kwargs):
        self.called = args, kwargs

    def __eq__(self, other):
        return type(other) is Pair and other.called == self.called

    __hash__ = None


class Made(type):
    """A metaclass whose __call__ answers in place of making an instance."""

    def __call__(cls, *args, **kwargs):
        return "made", args, kwargs


class Echo:
    def __call__(self, *args, **kwargs):
        return "echo", args, kwargs


def keywords(a, b=0, *, k=1):
    return a, b, k


def filled_queue():
    items = queue.SimpleQueue()
    for i in range(8):
        items.put(f"item{i}")
    return items


# Calls any callable taking anything can take: no arguments, one, keywords,
# three positional, and (..., tuple, dict) as pack_call passes them.
ANYTHING = [((), {}), ((1,), {}), ((1, 2), {"k": 3}), ((ValueError, "e", None), {}),
            ((1, (2,), {"k": 3}), {})]


class Kind:
    def __init__(self, make, calls=ANYTHING, seen=None, flags=None):
        self.make = make  # a fresh callee, the same kind for the native run and the model's
        self.calls = calls  # (args, kwargs) it is called with
        self.seen = seen  # what a stateful callee kept, read after the case
        self.flags = flags  # a builtin function's METH_ flags


def kept_by_self(callee):
    held = callee.__self__
    return held.qsize() if isinstance(held, queue.SimpleQueue) else list(held)


KINDS = {
    # Builtin functions, one per combination of METH_ flags.
    "builtin_o": Kind(lambda: abs, [((-3,), {}), ((-2.5,), {}), ((1, 2), {}), ((-3,), {"x": 1})],
                      flags=METH_O),
    "builtin_noargs": Kind(lambda: [1, 2].copy, [((), {}), ((1,), {})], flags=METH_NOARGS),
    "builtin_varargs": Kind(lambda: __import__("_socket").CMSG_LEN,
                            [((4,), {}), ((), {}), ((4,), {"x": 1})], flags=METH_VARARGS),
    "builtin_varargs_keywords": Kind(
        lambda: "{}-{}".format,
        [((1, 2), {}), ((1,), {}), ((1, 2), {"k": 3}), ((ValueError, "e", None), {}),
         ((1, (2,), {"k": 3}), {})],
        flags=METH_VARARGS | METH_KEYWORDS),
    "builtin_fastcall": Kind(lambda: divmod, [((7, 2), {}), ((7,), {}), ((7, 2), {"k": 1})],
                             flags=METH_FASTCALL),
    "builtin_fastcall_three": Kind(
        lambda: getattr,
        [((5, "real"), {}), ((5, "nope", 0), {}), (("abc", "upper"), {}), ((5,), {})],
        flags=METH_FASTCALL),
    "builtin_fastcall_keywords": Kind(
        lambda: sorted,
        [(([3, 1, 2],), {}), (([3, 1, 2],), {"reverse": True}), (((3, -1),), {"key": abs}),
         ((), {})],
        flags=METH_FASTCALL | METH_KEYWORDS),
    "builtin_fastcall_keywords_three": Kind(
        lambda: pow, [((2, 10), {}), ((2, 10, 1000), {}), ((), {"base": 2, "exp": 3})],
        flags=METH_FASTCALL | METH_KEYWORDS),
    # Methods of types defined with their class (PyCMethod): the C function
    # takes the defining class as an extra argument.
    "cmethod_sub": Kind(lambda: re.compile(r"\d").sub,
                        [(("#", "a1b2"), {}), (("#", "a1b2"), {"count": 1}), (("#", "a1b2", 1), {}),
                         (("#",), {})],
                        flags=METH_METHOD | METH_FASTCALL | METH_KEYWORDS),
    "cmethod_get": Kind(lambda: filled_queue().get,
                        [((), {}), ((False,), {}), ((), {"block": False}), ((False, 0), {})],
                        seen=kept_by_self, flags=METH_METHOD | METH_FASTCALL | METH_KEYWORDS),
    "cmethod_extend": Kind(lambda: array.array("i", [1]).extend,
                           [(([2, 3],), {}), ((), {}), ((b"x",), {})],
                           seen=kept_by_self, flags=METH_METHOD | METH_FASTCALL | METH_KEYWORDS),
    "bound_builtin_method": Kind(lambda: [].append, [((1,), {}), ((1, 2), {})],
                                 seen=kept_by_self, flags=METH_O),
    # Descriptors and wrappers.
    "method_descriptor_noargs": Kind(lambda: str.upper,
                                     [(("abc",), {}), ((), {}), (("abc", 1), {})]),
    "method_descriptor_o": Kind(lambda: str.join, [((",", ["a", "b"]), {}), ((",",), {})]),
    "method_descriptor_keywords": Kind(
        lambda: str.split, [(("a b",), {}), (("a-b", "-"), {}), (("a-b",), {"sep": "-"})]),
    "classmethod_descriptor": Kind(
        lambda: dict.__dict__["fromkeys"],
        [((dict, "ab"), {}), ((dict, "ab", 0), {}), ((dict, (1, 2), {}), {}), ((), {})]),
    "slot_wrapper": Kind(lambda: int.__add__, [((2, 3), {}), ((2,), {}), ((2, 3), {"k": 1})]),
    "method_wrapper": Kind(lambda: (5).__add__, [((3,), {}), ((), {})]),
    # Types: with an entry of their own, converted directly (str, int on
    # 3.11), or called through tp_call.
    "type_int": Kind(lambda: int, [(("ff", 16), {}), ((" 7 ",), {}), (("ff",), {"base": 16}),
                                      ((3.7,), {}), ((), {}), (("x",), {})]),
    "type_str": Kind(lambda: str, [((5,), {}), ((b"ab", "ascii"), {}),
                                      ((b"ab",), {"encoding": "ascii"}), ((), {})]),
    "type_tuple": Kind(lambda: tuple, [(([1, 2],), {}), ((), {}), ((1,), {})]),
    "type_list": Kind(lambda: list, [(("ab",), {}), ((), {}), ((1,), {})]),
    "type_dict": Kind(lambda: dict, [((), {"a": 1}), (([("a", 1)],), {"b": 2}), ((1,), {})]),
    "python_class": Kind(lambda: Pair),
    "metaclass_call": Kind(lambda: Made("Made", (), {})),
    # Python callables.
    "function": Kind(lambda: record),
    "function_keywords": Kind(lambda: keywords,
                              [((1,), {}), ((1, 2), {"k": 3}), ((), {}), ((1,), {"b": 2})]),
    "bound_method": Kind(lambda: Holder().method),
    "callable_instance": Kind(lambda: Echo()),
    "partial_of_builtin": Kind(lambda: functools.partial(divmod, 7),
                               [((2,), {}), ((), {}), ((2, 3), {})]),
    "partial_of_function": Kind(lambda: functools.partial(record, "p")),
    "partial_without_entry": Kind(lambda: functools.partial(Recorder())),
    # Our own combinators, and a module function (native in both runs: the
    # kind is under test, the site is what the model stands for).
    "combinator_compose": Kind(lambda: native.compose(str, abs), [((-3,), {}), ((), {})]),
    "combinator_partial": Kind(lambda: native.partial(record, "p")),
    "combinator_juxt": Kind(lambda: native.juxt(record, Echo())),
    "module_function": Kind(lambda: native.identity, [((1,), {}), (((1, 2),), {})]),
}


def test_kinds_cover_every_flag_combination():
    # Read from the interpreter, so a kind whose flags change in a new
    # version is noticed rather than silently testing another path.
    for name, kind in KINDS.items():
        if kind.flags is not None:
            assert builtin_flags(kind.make()) & CALLING == kind.flags, name
    assert {kind.flags for kind in KINDS.values()} - {None} == {
        METH_O, METH_NOARGS, METH_VARARGS, METH_VARARGS | METH_KEYWORDS, METH_FASTCALL,
        METH_FASTCALL | METH_KEYWORDS, METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
    }


# Shapes: which calls a site can make its callee receive -----------------------

LEAF_TYPES = (type(None), tuple, list, dict)


def returns_callable(make, args, kwargs):
    try:
        return callable(make()(*args, **kwargs))
    except Exception:  # noqa: BLE001
        return False


def found_on_type(make, args, kwargs):
    """The callee is a method of its first argument's type, found there by name."""
    callee = make()
    name = getattr(callee, "__name__", None)
    return bool(args) and isinstance(name, str) and getattr(type(args[0]), name, None) is callee


SHAPES = {
    "any": lambda make, a, k: True,
    "none": lambda make, a, k: not a and not k,
    "positional": lambda make, a, k: not k,
    "nonempty": lambda make, a, k: len(a) >= 1 and not k,
    "some": lambda make, a, k: len(a) >= 1,
    "two": lambda make, a, k: len(a) >= 2,
    "one": lambda make, a, k: len(a) == 1 and not k,
    "leaf": lambda make, a, k: len(a) == 1 and not k and type(a[0]) not in LEAF_TYPES,
    # The site passes values of its own: the kind only has to take three.
    "three": lambda make, a, k: len(a) == 3 and not k,
    "packed": lambda make, a, k: (
        not k and len(a) >= 2 and type(a[-2]) is tuple and type(a[-1]) is dict
    ),
    "returns_callable": returns_callable,
    "found_on_type": found_on_type,
}


def fits(shape, kind, args, kwargs):
    return SHAPES[shape](kind.make, args, kwargs)


# Sites ----------------------------------------------------------------------


class Host:
    """Holds the callee as a class attribute; every host is equal, so the two
    runs' results compare although each has its own."""

    def __eq__(self, other):
        return isinstance(other, Host)

    __hash__ = object.__hash__


def host_of(callee):
    return type("KindHost", (Host,), {"method": callee})()


def iterate_once(it):
    next(it)
    return it.current


def memoized_twice(memo, x):
    return memo(x), memo(x)


CONTAINERS = {
    "varargs": lambda fns: fns,
    "tuple": lambda fns: [tuple(fns)],
    "list": lambda fns: [list(fns)],
    "iterator": lambda fns: [iter(fns)],
}

# (type, shape, run): run(ns, callee, args, kwargs) builds an instance
# around the callee and calls it so that the callee receives (args, kwargs),
# or, for "three", the site's own values.
SITES = {
    "compose.f": ("compose", "one", lambda ns, c, a, k: ns.compose(c, ns.identity)(*a)),
    "compose.g": ("compose", "any", lambda ns, c, a, k: ns.compose(ns.identity, c)(*a, **k)),
    **{
        f"composeN.{name}.first": ("composeN", "any", (
            lambda wrap: lambda ns, c, a, k: ns.composeN(*wrap([c, ns.identity]))(*a, **k)
        )(wrap))
        for name, wrap in CONTAINERS.items()
    },
    **{
        f"composeN.{name}.later": ("composeN", "one", (
            lambda wrap: lambda ns, c, a, k: ns.composeN(*wrap([ns.identity, c]))(*a)
        )(wrap))
        for name, wrap in CONTAINERS.items()
    },
    "first.function": ("first", "any", lambda ns, c, a, k: ns.first(nothing, c)(*a, **k)),
    "firstof.first": ("firstof", "any", lambda ns, c, a, k: ns.firstof(c, nothing)(*a, **k)),
    "firstof.last": ("firstof", "any", lambda ns, c, a, k: ns.firstof(nothing, c)(*a, **k)),
    "either.a": ("either", "any", lambda ns, c, a, k: ns.either(c, nothing)(*a, **k)),
    "either.b": ("either", "any", lambda ns, c, a, k: ns.either(nothing, c)(*a, **k)),
    "callall.list": ("callall", "any", lambda ns, c, a, k: ns.callall([nothing, c])(*a, **k)),
    "callall.tuple": ("callall", "any", lambda ns, c, a, k: ns.callall((c,))(*a, **k)),
    "juxt.function": ("juxt", "any", lambda ns, c, a, k: ns.juxt(nothing, c)(*a, **k)),
    "spread.target": ("spread", "nonempty", lambda ns, c, a, k: ns.spread(
        c, *[ns.positional_param(i) for i in range(len(a))])(*a)),
    "spread.transform": ("spread", "any", lambda ns, c, a, k: ns.spread(record, c)(*a, **k)),
    "side_effect.function": ("side_effect", "one", lambda ns, c, a, k: ns.side_effect(c)(*a)),
    "selfapply.target": ("selfapply", "returns_callable",
                         lambda ns, c, a, k: ns.selfapply(c)(*a, **k)),
    "selfapply.result": ("selfapply", "any",
                         lambda ns, c, a, k: ns.selfapply(ns.constantly(c))(*a, **k)),
    "deepwrap.target": ("deepwrap", "any",
                        lambda ns, c, a, k: ns.deepwrap(ns.identity, c)(*a, **k)),
    "deepwrap.wrapper": ("deepwrap", "one", lambda ns, c, a, k: ns.deepwrap(c, ns.identity)(*a)),
    "partial.unbound": ("partial", "any", lambda ns, c, a, k: ns.partial(c)(*a, **k)),
    "partial.one_bound": ("partial", "some", lambda ns, c, a, k: ns.partial(c, a[0])(*a[1:], **k)),
    "partial.two_bound": ("partial", "two",
                          lambda ns, c, a, k: ns.partial(c, *a[:2])(*a[2:], **k)),
    "partial.bound_alone": ("partial", "positional", lambda ns, c, a, k: ns.partial(c, *a)()),
    "partial.required": ("partial", "any", lambda ns, c, a, k: ns.partial(
        c, required=len(a) + len(k))(*a, **k)),
    "lazy.function": ("lazy", "positional", lambda ns, c, a, k: ns.lazy(c, *a)("ignored")),
    "repeatedly.function": ("repeatedly", "positional",
                            lambda ns, c, a, k: ns.repeatedly(c, *a)(ignored=1)),
    "apply_list.function": ("apply_list", "any",
                            lambda ns, c, a, k: ns.apply_list(c)(list(a), **k)),
    "apply_list.prefixed": ("apply_list", "some",
                            lambda ns, c, a, k: ns.apply_list(c, a[0])(iter(a[1:]), **k)),
    "pack_call.function": ("pack_call", "packed", lambda ns, c, a, k: ns.pack_call(
        len(a) - 2, c)(*a[:-2], *a[-2], **a[-1])),
    "mapcall.function": ("mapcall", "any",
                         lambda ns, c, a, k: ns.mapcall(c, rest_is_identity=True)(*a, **k)),
    "mapcall.prefix": ("mapcall", "one",
                       lambda ns, c, a, k: ns.mapcall(ns.identity, c, ns.identity)(*a)),
    "mapcall.rest": ("mapcall", "one", lambda ns, c, a, k: ns.mapcall(record, c)(*a, key=a[0])),
    "mapargs.function": ("mapargs", "any",
                         lambda ns, c, a, k: ns.mapargs(c, ns.identity)(*a, **k)),
    "mapargs.transform": ("mapargs", "one",
                          lambda ns, c, a, k: ns.mapargs(record, c)(*a, key=a[0])),
    "positional_param_transform.function": ("positional_param_transform", "some", (
        lambda ns, c, a, k: ns.positional_param_transform(c, ns.identity, 0)(*a, **k))),
    "positional_param_transform.transform": ("positional_param_transform", "one", (
        lambda ns, c, a, k: ns.positional_param_transform(record, c, 1)("first", *a))),
    "dropargs.function": ("dropargs", "any",
                          lambda ns, c, a, k: ns.dropargs(c, 1)("dropped", *a, **k)),
    "anyargs.function": ("anyargs", "none", lambda ns, c, a, k: ns.anyargs(c)("ignored", k=1)),
    "and_predicate.predicate": ("and_predicate", "any",
                                lambda ns, c, a, k: ns.and_predicate(c)(*a, **k)),
    "or_predicate.predicate": ("or_predicate", "any",
                               lambda ns, c, a, k: ns.or_predicate(nothing, c)(*a, **k)),
    "not_predicate.pred": ("not_predicate", "any",
                           lambda ns, c, a, k: ns.not_predicate(c)(*a, **k)),
    "spread_and.predicate": ("spread_and", "one",
                             lambda ns, c, a, k: ns.spread_and(c)(*a, key=a[0])),
    "spread_or.predicate": ("spread_or", "one", lambda ns, c, a, k: ns.spread_or(c, 1)(0, *a)),
    "walker.function": ("walker", "leaf",
                        lambda ns, c, a, k: ns.walker(c)([a[0], (a[0],), {"key": a[0]}])),
    "memoize_one_arg.target": ("memoize_one_arg", "one",
                               lambda ns, c, a, k: memoized_twice(ns.memoize_one_arg(c), *a)),
    "iterate.function": ("iterate", "one", lambda ns, c, a, k: iterate_once(ns.iterate(c, *a))),
    "ternary_predicate.condition": ("ternary_predicate", "any", lambda ns, c, a, k: (
        ns.ternary_predicate(c, ns.constantly("yes"), ns.constantly("no"))(*a, **k))),
    "ternary_predicate.on_true": ("ternary_predicate", "any", lambda ns, c, a, k: (
        ns.ternary_predicate(ns.constantly(True), c, nothing)(*a, **k))),
    "ternary_predicate.on_false": ("ternary_predicate", "any", lambda ns, c, a, k: (
        ns.ternary_predicate(ns.constantly(False), nothing, c)(*a, **k))),
    "if_then_else.test": ("if_then_else", "any", lambda ns, c, a, k: (
        ns.if_then_else(c, ns.constantly("yes"), ns.constantly("no"))(*a, **k))),
    "if_then_else.test_from_arg": ("if_then_else", "any", lambda ns, c, a, k: (
        ns.if_then_else(c, ns.constantly("yes"), None, 1)("skipped", *a, **k))),
    "if_then_else.then": ("if_then_else", "any", lambda ns, c, a, k: (
        ns.if_then_else(ns.constantly(True), c, None)(*a, **k))),
    "if_then_else.otherwise": ("if_then_else", "any", lambda ns, c, a, k: (
        ns.if_then_else(ns.constantly(False), None, c)(*a, **k))),
    **{
        f"{name}.{role}": (name, "any", (lambda name, order: lambda ns, c, a, k: getattr(
            ns, name)(*order(ns, c))(*a, **k))(name, order))
        for name, truth, second in (
            ("when", True, "action"), ("when_not", False, "action"),
            ("when_predicate", True, "function"),
        )
        for role, order in (
            ("predicate", lambda ns, c: (c, nothing)),
            (second, (lambda truth: lambda ns, c: (ns.constantly(truth), c))(truth)),
        )
    },
    "when_not_none.target": ("when_not_none", "any",
                             lambda ns, c, a, k: ns.when_not_none(c)(*a, **k)),
    "dispatch.test": ("dispatch", "any", lambda ns, c, a, k: (
        ns.dispatch(c, ns.constantly("then"), ns.constantly("otherwise"))(*a, **k))),
    "dispatch.then": ("dispatch", "any", lambda ns, c, a, k: (
        ns.dispatch(nothing, nothing, ns.constantly(True), c)(*a, **k))),
    "dispatch.otherwise": ("dispatch", "any", lambda ns, c, a, k: (
        ns.dispatch(nothing, nothing, c)(*a, **k))),
    "arity_dispatch.handler": ("arity_dispatch", "any", lambda ns, c, a, k: ns.arity_dispatch(
        *[nothing] * len(a), c, nothing)(*a, **k)),
    "arity_dispatch.fallback": ("arity_dispatch", "some", lambda ns, c, a, k: ns.arity_dispatch(
        *[nothing] * len(a), c)(*a, **k)),
    "advice.function": ("advice", "any", lambda ns, c, a, k: ns.advice(c)(*a, **k)),
    "advice.on_call": ("advice", "any", lambda ns, c, a, k: ns.advice(record, on_call=c)(*a, **k)),
    "advice.on_result": ("advice", "one",
                         lambda ns, c, a, k: ns.advice(ns.identity, on_result=c)(*a)),
    "intercept.function": ("intercept", "any", lambda ns, c, a, k: ns.intercept(c)(*a, **k)),
    "intercept.on_call": ("intercept", "any",
                          lambda ns, c, a, k: ns.intercept(record, on_call=c)(*a, **k)),
    "intercept.on_result": ("intercept", "one",
                            lambda ns, c, a, k: ns.intercept(ns.identity, on_result=c)(*a)),
    "advice.on_error": ("advice", "three", lambda ns, c, a, k: ns.advice(raiser, on_error=c)()),
    "intercept.on_error": ("intercept", "three",
                           lambda ns, c, a, k: ns.intercept(raiser, on_error=c)()),
    "catch_exception.function": ("catch_exception", "any", lambda ns, c, a, k: (
        ns.catch_exception(c, ValueError, ns.constantly("handled"))(*a, **k))),
    "catch_exception.handler": ("catch_exception", "any", lambda ns, c, a, k: (
        ns.catch_exception(raiser, ValueError, c)(*a, **k))),
    "method_invoker.instance_attribute": ("method_invoker", "any", lambda ns, c, a, k: (
        ns.method_invoker(types.SimpleNamespace(method=c), "method")(*a, **k))),
    "method_invoker.class_attribute": ("method_invoker", "any", lambda ns, c, a, k: (
        ns.method_invoker(host_of(c), "method")(*a, **k))),
    "method_invoker.found_on_type": ("method_invoker", "found_on_type", lambda ns, c, a, k: (
        ns.method_invoker(a[0], c.__name__)(*a[1:], **k))),
    "always.target": ("always", "none", lambda ns, c, a, k: ns.always(c)("ignored", k=1)),
}

# Module functions that call what they are given.
FUNCTION_SITES = {
    "apply": ("apply", "any", lambda ns, c, a, k: ns.apply(c, *a, **k)),
    "call": ("call", "any", lambda ns, c, a, k: ns.call(c, a, k)),
}

# Types whose instances call nothing they hold.
CALLS_NOTHING = {"param", "positional_param", "indexed", "TypePredicate", "InstanceTest",
                "constantly", "many_predicate"}

ALL_SITES = {**SITES, **FUNCTION_SITES}


def test_every_type_has_its_sites():
    found = {dotted(cls) for cls in module_types()}
    covered = {site_type for site_type, _, _ in SITES.values()} | CALLS_NOTHING
    assert found == {f"quandrel.functional.{name}" for name in covered}


def test_every_kind_meets_sites_and_every_site_kinds():
    cases = {(site, kind) for site, kind, _ in CASES}
    assert {kind for _, kind in cases} == set(KINDS)
    assert {site for site, _ in cases} == set(ALL_SITES)


def comparable(result):
    """A result as the two runs can compare it: an instance of a combinator
    (a deepwrap wrapping a callable result) by its type's name alone."""
    if type(result).__module__ in ("quandrel.functional", reference.__name__):
        return "combinator", type(result).__name__
    return "returned", type(result), result


def run_case(ns, site, kind, args, kwargs):
    callee = kind.make()
    try:
        got = comparable(ALL_SITES[site][2](ns, callee, args, kwargs))
    except Exception as exc:  # noqa: BLE001
        assert not isinstance(exc, SystemError), exc
        got = "raised", type(exc), str(exc)
    return got, kind.seen(callee) if kind.seen else None


CASES = [
    (site, name, call)
    for site, (_, shape, _) in ALL_SITES.items()
    for name, kind in KINDS.items()
    for call in kind.calls
    if fits(shape, kind, *call)
]


@pytest.mark.parametrize("site", sorted(ALL_SITES))
def test_every_kind_at_the_site_matches_the_model(site):
    mismatches = []
    for case_site, name, (args, kwargs) in CASES:
        if case_site == site:
            got = run_case(native, site, KINDS[name], args, kwargs)
            expected = run_case(reference, site, KINDS[name], args, kwargs)
            if got != expected:
                mismatches.append((name, args, kwargs, got, expected))
    assert not mismatches, "\n".join(map(repr, mismatches))
