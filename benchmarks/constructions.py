"""Building one instance of each type, beside its nearest peer and the lambda
(or Python function) a user would write instead.

CASES maps a name of ours to (parameters, values, rows); each row is
label -> (constructor, expression): the expression builds one instance from
the parameters, with `new` standing for the constructor (None for a lambda,
which builds itself). instructions.py counts the build-and-drop of each row
under callgrind; memory.py measures what one instance occupies.

The names and arguments follow instructions.paths(): the same callees, so a
construction row and a call row describe the same object.
"""

import functools
import importlib
import math
import operator

import quandrel.functional as qf

abs_, neg = abs, operator.neg
isdigit, isalpha, isupper = str.isdigit, str.isalpha, str.isupper
miss, hit = {}.get, {"k": 1}.get


def _python_walk(x):  # the shape of a user's recursive walker
    return x


def rows(ours, peer=None, python=None):
    """{label: (constructor, expression)}: ours first, then the peer, then the
    lambda; `ours` and `peer` are (label, constructor, expression), `python`
    the lambda's source."""
    table = {ours[0]: ours[1:]}
    if peer:
        table[peer[0]] = peer[1:]
    if python:
        table["lambda"] = (None, python)
    return table


def resolve(label):
    """The object a dotted peer label names, or None when its library is not
    installed (the CI check counts ours only, without the peer libraries)."""
    module, _, name = label.rpartition(".")
    try:
        return getattr(importlib.import_module(module), name)
    except ImportError:
        return None


def same(name, args, peer=None, python=None):
    """Ours and the peer (its label, or its label and its own expression)
    built from the same argument list."""
    expr = f"new({args})"
    if peer:
        label, *own = (peer,) if isinstance(peer, str) else peer
        new = resolve(label)
        peer = (label, new, own[0] if own else expr) if new is not None else None
    return rows((name, getattr(qf, name), expr), peer, python)


# name -> (parameters, values, rows)
CASES = {
    "compose": ("f, g", (abs_, neg), same(
        "compose", "f, g", ("cytoolz.compose"), "lambda x: f(g(x))")),
    "composeN": ("f, g, h", (neg, abs_, str), same(
        "composeN", "f, g, h", ("cytoolz.compose", "new(h, g, f)"),
        "lambda x: h(g(f(x)))")),
    "side_effect": ("f", (abs_,), same("side_effect", "f", None, "lambda x: (f(x), x)[1]")),
    "selfapply": ("f", (qf.constantly(abs_),), same("selfapply", "f", None, "lambda x: f(x)(x)")),
    "deepwrap": ("f, g", (abs_, neg), same("deepwrap", "f, g", None, "lambda x: g(f(x))")),
    "first": ("f, g, h", (miss, miss, hit), same(
        "first", "f, g, h", None,
        "lambda x: r if (r := f(x)) is not None else r if (r := g(x)) is not None else h(x)")),
    "firstof": ("f, g, h", (miss, miss, hit), same(
        "firstof", "f, g, h", None,
        "lambda x: r if (r := f(x)) is not None else r if (r := g(x)) is not None else h(x)")),
    "either": ("f, g", (miss, hit), same(
        "either", "f, g", None, "lambda x: r if (r := f(x)) is not None else g(x)")),
    "callall": ("fs", ((abs_, neg),), same("callall", "fs", None, "lambda x: [f(x) for f in fs]")),
    "juxt": ("f, g, h", (len, isdigit, isalpha), same(
        "juxt", "f, g, h", ("cytoolz.juxt"), "lambda x: (f(x), g(x), h(x))")),
    "spread": ("t, f, g, h", (math.hypot, abs_, math.floor, math.ceil), same(
        "spread", "t, f, g, h", None, "lambda x: t(f(x), g(x), h(x))")),
    "partial": ("f, a", (divmod, 1), same(
        "partial", "f, a", ("functools.partial"), "lambda x: f(a, x)")),
    "lazy": ("f, a, b", (divmod, 1, 2), same(
        "lazy", "f, a, b", ("functools.partial"), "lambda: f(a, b)")),
    "repeatedly": ("f, a, b", (divmod, 1, 2), same(
        "repeatedly", "f, a, b", ("functools.partial"), "lambda: f(a, b)")),
    "apply_list": ("f", (math.hypot,), same("apply_list", "f", None, "lambda xs: f(*xs)")),
    "pack_call": ("i, f", (0, hit), same(
        "pack_call", "i, f", None, "lambda *args, **kwargs: f(args, kwargs)")),
    "mapcall": ("f, t", (divmod, abs_), same(
        "mapcall", "f, t", None, "lambda a, b: f(t(a), t(b))")),
    "mapargs": ("f, t", (divmod, abs_), same(
        "mapargs", "f, t", None, "lambda a, b: f(t(a), t(b))")),
    "positional_param_transform": ("f, t, i", (divmod, abs_, 1), same(
        "positional_param_transform", "f, t, i", None, "lambda a, b: f(a, t(b))")),
    "dropargs": ("f, k", (abs_, 1), same("dropargs", "f, k", None, "lambda c, x: f(x)")),
    "anyargs": ("f", ("abc".isdigit,), same(
        "anyargs", "f", None, "lambda *args, **kwargs: f()")),
    "param": ("k, i", ("y", 1), same(
        "param", "k, i", None,
        "lambda *args, **kwargs: kwargs[k] if k in kwargs else args[i]")),
    "positional_param": ("i", (1,), same(
        "positional_param", "i", ("operator.itemgetter"),
        "lambda *args: args[i]")),
    "indexed": ("i", (2,), same(
        "indexed", "i", ("operator.itemgetter"), "lambda xs: xs[i]")),
    "and_predicate": ("p, q", (isdigit, operator.truth), same(
        "and_predicate", "p, q", ("funcy.all_fn"), "lambda x: p(x) and q(x)")),
    "or_predicate": ("p, q", (isalpha, operator.not_), same(
        "or_predicate", "p, q", ("funcy.any_fn"), "lambda x: p(x) or q(x)")),
    "not_predicate": ("p", (callable,), same(
        "not_predicate", "p", ("cytoolz.complement"), "lambda x: not p(x)")),
    "spread_and": ("p", (operator.truth,), same(
        "spread_and", "p", None, "lambda *a: all(map(p, a))")),
    "spread_or": ("p", (operator.not_,), same(
        "spread_or", "p", None, "lambda *a: any(map(p, a))")),
    "TypePredicate": ("t", (int,), same("TypePredicate", "t", None, "lambda x: type(x) is t")),
    "isinstanceof": ("t", (int,), same(
        "isinstanceof", "t", ("funcy.isa"), "lambda x: isinstance(x, t)")),
    "instance_test": ("t", (int,), same(
        "instance_test", "t", None, "lambda x: isinstance(x, t)")),
    "notinstance_test": ("t", (int,), same(
        "notinstance_test", "t", None, "lambda x: not isinstance(x, t)")),
    "ternary_predicate": ("p, f, g", (isdigit, len, isalpha), same(
        "ternary_predicate", "p, f, g", None, "lambda x: f(x) if p(x) else g(x)")),
    "if_then_else": ("p, f, g", (isdigit, len, isalpha), same(
        "if_then_else", "p, f, g", None, "lambda x: f(x) if p(x) else g(x)")),
    "when": ("p, f", (isdigit, len), same("when", "p, f", None, "lambda x: f(x) if p(x) else x")),
    "when_not": ("p, f", (isdigit, len), same(
        "when_not", "p, f", None, "lambda x: x if p(x) else f(x)")),
    "when_predicate": ("p, f", (isdigit, len), same(
        "when_predicate", "p, f", None, "lambda x: f(x) if p(x) else None")),
    "when_not_none": ("f", (divmod,), same(
        "when_not_none", "f", None,
        "lambda *a: None if any(x is None for x in a) else f(*a)")),
    "dispatch": ("p, f, q, g, h", (isdigit, len, isalpha, isupper, len), same(
        "dispatch", "p, f, q, g, h", None,
        "lambda x: f(x) if p(x) else g(x) if q(x) else h(x)")),
    "arity_dispatch": ("f, g, h", (tuple, abs_, max), same(
        "arity_dispatch", "f, g, h", None,
        "lambda *a: f(*a) if not a else g(*a) if len(a) == 1 else h(*a)")),
    "advice": ("f", (neg,), same("advice", "f", None, "lambda *a, **k: f(*a, **k)")),
    "intercept": ("f", (neg,), same("intercept", "f", None, "lambda *a, **k: f(*a, **k)")),
    "catch_exception": ("f, e, h", (neg, ValueError, operator.pos), same(
        "catch_exception", "f, e, h", None, "lambda x: f(x)")),
    "method_invoker": ("o, m", ("123", "isdigit"), rows(
        ("method_invoker", qf.method_invoker, "new(o, m)"),
        ("operator.methodcaller", operator.methodcaller, "new(m)"),
        "lambda: o.isdigit()")),
    "always": ("v", (42,), same("always", "v", None, "lambda *a, **k: v")),
    "constantly": ("v", (42,), same("constantly", "v", None, "lambda *a, **k: v")),
    "memoize_one_arg": ("f", (abs_,), same(
        "memoize_one_arg", "f", ("functools.lru_cache", "new(None)(f)"))),
    "walker": ("f", (abs_,), same("walker", "f", None, "lambda x: _python_walk(x)")),
    "iterate": ("f, x", (neg, 5), same(
        "iterate", "f, x", ("cytoolz.iterate"))),
}
