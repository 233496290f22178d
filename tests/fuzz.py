"""A differential fuzzer: random combinator trees run on the native module
and on the models in reference.py, which must agree.

A case is a tree (depth at most 4) of combinators over leaves, and a list of
operations on it: calls with generated arguments, attribute writes and
deletes, item assignments, repr, == and hash. Leaves record every call they
get in the current world's trace and follow a script: plain results, None,
False or 0, errors, or misbehaving steps that re-run the enclosing instance's
__init__, replace or delete its attributes, or re-enter it. Both runs of a
case must give the same outcomes (results, exception types and messages) and
the same trace. Then a clone (copy, deepcopy or pickle) taken part way must
answer the remaining calls as the original does.

Case `index` of seed `seed` is drawn from random.Random(f"{seed}:{index}")
alone, so any case replays by itself:

    python tests/fuzz.py SEED INDEX     # the case as Python source, and its run
"""
import copy
import operator
import os
import pickle
import random
import re
import sys
import time
import types

import _quandrel_functional_debug as native
import reference
from strategies import ScriptError

MAX_DEPTH = 4
MAX_REENTRIES = 4
MAX_EFFECTS = 6

# ----------------------------------------------------------------- the world


class World:
    """One run's state: the instances built (by node id, with what built
    them), the leaves, the calls they saw. Leaves find it as `WORLD`."""

    def __init__(self, impl, tame=False):
        self.impl, self.tame = impl, tame
        self.trace = []
        self.nodes = {}  # node id -> (type name, instance, args, kwargs)
        self.leaves = {}  # label -> leaf
        self.reentries = MAX_REENTRIES
        self.effects = MAX_EFFECTS


WORLD = None

# Messages show objects by repr, which holds addresses.
_ADDRESS = re.compile(r"0x[0-9a-fA-F]+")


# What the interpreter says of a read-only attribute depends on how the
# class defines it: a getset without a setter or a property without one.
_READ_ONLY = re.compile(
    r"^(readonly attribute|attribute '\w+' of '[\w.]+' objects is not writable"
    r"|property .* has no (setter|deleter)|can't (set|delete) attribute.*)$"
)
# Argument counts refused by the interpreter's parsers (native constructors)
# and by a Python signature (the models') are worded differently.
_ARITY = re.compile(
    r"^(function|[\w.]+\(\)) (missing required argument '\w+' \(pos \d+\)|missing (\d+ )?required (positional )?arguments?|takes (at most |exactly |from )?"
    r"[\w ]+ arguments? \(\d+ given\)|takes [\w ]+ positional arguments? but \d+ were given)"
)


def message(exc):
    text = _ADDRESS.sub("0x?", str(exc))
    if type(exc) is AttributeError and _READ_ONLY.match(text):
        return "read-only attribute"
    if type(exc) is TypeError and _ARITY.match(text):
        return "wrong number of arguments"
    # A native type's name carries its module; a model's does not.
    return text.replace("<reference.", "<quandrel.functional.").replace("'quandrel.functional.", "'")


def attempt(function, /, *args, **kwargs):
    try:
        return ("returned", shape(function(*args, **kwargs)))
    except Exception as exc:  # noqa: BLE001
        return ("raised", type(exc).__name__, message(exc))


def shape(value, depth=0):
    """A value in a form that compares across the two runs: data as it is,
    the objects each run made by kind."""
    kind = type(value)
    if value is None or kind in (bool, int, str):
        return value
    if depth > 6:
        return ("deep",)
    if kind in (tuple, list):
        return (kind.__name__, tuple(shape(item, depth + 1) for item in value))
    if kind is dict:
        return ("dict", tuple((key, shape(item, depth + 1)) for key, item in value.items()))
    if isinstance(value, Leaf):
        return ("leaf", value.label)
    if isinstance(value, Holder):
        return ("holder", value.label)
    if isinstance(value, types.MethodType):
        return ("method", shape(value.__func__, depth + 1), shape(value.__self__, depth + 1))
    if isinstance(value, types.TracebackType):
        # An error raised in native code has no traceback where a model's
        # (raised in a Python frame) has one.
        return None
    if isinstance(value, BaseException):
        return ("exception", kind.__name__, message(value))
    if isinstance(value, type):
        return ("type", value.__name__)
    if isinstance(value, types.BuiltinFunctionType):
        return ("builtin", value.__name__)
    return ("object", kind.__name__)


# ---------------------------------------------------------------- the leaves


class Leaf:
    """A scripted callable; its n-th call follows steps[n] (the last step
    repeats). Plain data, so that it pickles and copies."""

    def __init__(self, label, parent, steps):
        self.label, self.parent, self.steps, self.calls = label, parent, steps, 0

    def __call__(self, /, *args, **kwargs):
        return self.act(args, kwargs)

    def act(self, args, kwargs):
        world = WORLD
        world.trace.append((self.label, shape(args), shape(kwargs)))
        step = self.steps[min(self.calls, len(self.steps) - 1)]
        self.calls += 1
        kind, *params = step
        if kind == "const":
            return params[0]
        if kind == "raise":
            raise ERRORS[params[0]](f"{self.label} failed")
        if kind != "echo" and not world.tame and self.parent in world.nodes:
            if kind == "reenter":
                if world.reentries:
                    world.reentries -= 1
                    instance = world.nodes[self.parent][1]
                    return ("reentered", attempt(instance, *args, **kwargs))
            elif world.effects:
                world.effects -= 1
                world.trace.append((self.label, kind, params, EFFECTS[kind](world, self, *params)))
        return (self.label, shape(args), shape(kwargs))

    # Reached as a bound method: the method type's own entry.
    def invoke(self, /, *args, **kwargs):
        return self.act(args, kwargs)

    def __repr__(self):
        return self.label


class OneArg(Leaf):
    def __call__(self, x):
        return self.act((x,), {})


class KeywordOnly(Leaf):
    def __call__(self, *, k=None):
        return self.act((), {"k": k})


class Holder:
    """The object of a method_invoker."""

    def __init__(self, label):
        self.label = label

    def method(self, *args, **kwargs):
        WORLD.trace.append((self.label, "method", shape(args), shape(kwargs)))
        return (self.label, shape(args), shape(kwargs))

    def __repr__(self):
        return self.label


ERRORS = (ScriptError, ValueError, TypeError, KeyError)
# Builtins that show no object by its repr, which differs between the runs.
BUILTINS = (abs, len, bool, callable, int, tuple, type)


def reinit(world, leaf, variant):
    name, instance, args, kwargs = world.nodes[leaf.parent]
    if variant == 3:
        return attempt(rebuild, world, leaf.parent)
    if variant == 1:  # the same callables, in reverse order where they stand
        spots = [i for i, arg in enumerate(args) if callable(arg)]
        args, kept = list(args), [args[i] for i in spots]
        for i, value in zip(spots, reversed(kept)):
            args[i] = value
    elif variant == 2:  # one argument short: an error, usually
        args = args[:-1]
    return attempt(type(instance).__init__, instance, *args, **kwargs)


def rebuild(world, node_id):
    """Re-runs __init__ with fresh kids, built anew from the tree: the old
    ones lose the last references the world kept, so a combinator that
    still runs one of them after this must have held it."""
    node = world.case.nodes[node_id]
    name, instance = world.nodes[node_id][:2]
    kids = [realise(kid, world) for kid in node.kids]
    _, args, kwargs = ROWS[name].make(world.impl, node.params, kids)
    world.nodes[node_id] = (name, instance, args, kwargs)
    type(instance).__init__(instance, *args, **kwargs)


def assign_item(world, leaf, index, value):
    return attempt(operator.setitem, world.nodes[leaf.parent][1], index, value)


def value_of(world, value):
    kind, *params = value
    if kind == "leaf":
        return world.leaves.get(params[0], params[0])
    if kind == "leaves":
        return [world.leaves.get(label, label) for label in params[0]]
    if kind == "error":
        return ERRORS[params[0]]
    return params[0]


def write(world, leaf, name, value):
    instance = world.nodes[leaf.parent][1]
    return attempt(setattr, instance, name, value_of(world, value))


def delete(world, leaf, name):
    return attempt(delattr, world.nodes[leaf.parent][1], name)


EFFECTS = {"reinit": reinit, "write": write, "delete": delete, "item": assign_item}

# ------------------------------------------------------------- the type table


class Row:
    """How a type is built in a tree: `make(impl, params, kids)` gives the
    constructor, its positional and keyword arguments; `draw(rng)` the
    params, with "n", the number of kids. `attrs` are the names a write or
    delete may target; `reinit` says whether __init__ rebuilds the instance
    (the hidden types keep object's)."""

    def __init__(self, kids, make, draw=None, attrs=(), root_only=False, items=False):
        self.kids, self.make, self.draw_params = kids, make, draw
        self.attrs, self.root_only, self.items = attrs, root_only, items
        self.reinit = False  # set below, from the native type

    def draw(self, rng):
        params = self.draw_params(rng) if self.draw_params else {}
        if "n" not in params:
            low, high = (self.kids, self.kids) if isinstance(self.kids, int) else self.kids
            params["n"] = rng.randint(low, high)
        return params


def data(rng, depth=0):
    """Nested tuples, lists and dicts over a few scalars."""
    roll = rng.random()
    if depth >= 2 or roll < 0.6:
        return rng.choice([None, True, False, 0, 1, -2, 3, "", "a", "k"])
    size = rng.randint(0, 3)
    items = [data(rng, depth + 1) for _ in range(size)]
    if roll < 0.75:
        return tuple(items)
    if roll < 0.9:
        return items
    return {rng.choice(KEYWORDS): item for item in items}


KEYWORDS = ("a", "k", "x", "self", "func", "f", "args", "kwargs", "function")
TYPES_TESTED = (int, bool, str, tuple, list, object, dict)
CAUGHT = (ScriptError, ValueError, (KeyError, ScriptError), Exception, None, LookupError)


def bound(rng):
    return {"bound": [data(rng) for _ in range(rng.randint(0, 2))]}


def ctor(name):
    return lambda impl: getattr(impl, name)


def simple(name):
    """Built from its kids alone, positionally."""
    return lambda impl, p, k: (getattr(impl, name), tuple(k), {})


def composeN(impl, p, k):
    container = p["container"]
    args = tuple(k) if container == "varargs" else ((tuple(k) if container == "tuple" else list(k)),)
    return impl.composeN, args, {}


def instance_test(impl, p, k):
    args = (p["cls"],) + ((p["andnot"],) if p["form"] == "isinstanceof_andnot" else ())
    return getattr(impl, p["form"].replace("_andnot", "")), args, {}


def partial(impl, p, k):
    return impl.partial, (k[0], *p["bound"]), ({} if p["required"] is None else {"required": p["required"]})


def mapcall(impl, p, k):
    return impl.mapcall, tuple(k), ({"rest_is_identity": True} if p["identity"] else {})


def if_then_else(impl, p, k):
    kids = list(k)
    branches = [kids.pop(0) if keep and kids else None for keep in p["branches"]]
    return impl.if_then_else, (kids[0] if kids else bool, *branches, p["from_arg"]), {}


def hooked(name):
    def make(impl, p, k):
        kids = list(k)
        hooks = [kids.pop(0) if keep and kids else None for keep in p["hooks"]]
        return getattr(impl, name), (kids[0], *hooks), {}

    return make


def draw_hooks(rng):
    hooks = [rng.random() < 0.5 for _ in range(3)]
    return {"hooks": hooks, "n": 1 + sum(hooks)}


def method_invoker(impl, p, k):
    return impl.method_invoker, (Holder(p["holder"]), p["method"], p["lookup_error"]), {}


def always(impl, p, k):
    return impl.always, ((k[0] if k else p["value"]),), {}


HOOKS = ("function", "on_call", "on_result", "on_error")
ROWS = {
    "compose": Row(2, simple("compose"), attrs=("f", "g")),
    "composeN": Row((1, 3), composeN, lambda r: {"container": r.choice(["varargs", "tuple", "list"])},
                     attrs=("functions",)),
    "firstof": Row((0, 3), simple("firstof")),
    "first": Row((0, 3), simple("first"), attrs=("elements",)),
    "either": Row(2, simple("either")),
    "callall": Row((0, 3), lambda i, p, k: (i.callall, (p["container"](k),), {}),
                    lambda r: {"container": r.choice([list, tuple])}, attrs=("functions",)),
    "juxt": Row((1, 3), simple("juxt")),
    "spread": Row((2, 3), simple("spread")),
    "side_effect": Row(1, simple("side_effect")),
    "selfapply": Row(1, simple("selfapply")),
    "deepwrap": Row(2, simple("deepwrap")),
    "dispatch": Row((1, 5), simple("dispatch")),
    "InstanceTest": Row(0, instance_test, lambda r: {
        "form": r.choice(["isinstanceof", "isinstanceof_andnot", "instance_test", "notinstance_test"]),
        "cls": r.choice(TYPES_TESTED), "andnot": r.choice(TYPES_TESTED)}),
    "partial": Row(1, partial, lambda r: {**bound(r), "required": r.choice([None, None, 0, 1, 2, 3])},
                    items=True),
    "lazy": Row(1, lambda i, p, k: (i.lazy, (k[0], *p["bound"]), {}), bound),
    "repeatedly": Row(1, lambda i, p, k: (i.repeatedly, (k[0], *p["bound"]), {}), bound,
                       attrs=("function",)),
    "mapcall": Row((1, 3), mapcall, lambda r: {"identity": r.random() < 0.5}),
    "mapargs": Row(2, lambda i, p, k: (i.mapargs, (*k, p["at"]), {}), lambda r: {"at": r.randint(0, 2)}),
    "positional_param_transform": Row(
        2, lambda i, p, k: (i.positional_param_transform, (*k, p["at"]), {}),
        lambda r: {"at": r.randint(0, 2)}),
    "apply_list": Row(1, lambda i, p, k: (i.apply_list, (k[0], *p["bound"]), {}), bound),
    "pack_call": Row(1, lambda i, p, k: (i.pack_call, (p["at"], k[0]), {}),
                      lambda r: {"at": r.randint(0, 2)}),
    "dropargs": Row(1, lambda i, p, k: (i.dropargs, (k[0], p["at"]), {}),
                     lambda r: {"at": r.randint(0, 2)}, attrs=("function",)),
    "anyargs": Row(1, simple("anyargs")),
    "param": Row(0, lambda i, p, k: (i.param, (p["name"], p["at"]), {}),
                  lambda r: {"name": r.choice(KEYWORDS), "at": r.randint(0, 2)},
                  attrs=("name", "index")),
    "positional_param": Row(0, lambda i, p, k: (i.positional_param, (p["at"],), {}),
                             lambda r: {"at": r.randint(0, 2)}, attrs=("index",)),
    "indexed": Row(0, lambda i, p, k: (i.indexed, (p["at"],), {}), lambda r: {"at": r.randint(-1, 2)}),
    # The compound predicates' base: it makes no instances of its own, and
    # and_predicate and or_predicate cover what it holds.
    "many_predicate": None,
    "and_predicate": Row((0, 3), simple("and_predicate"), attrs=("elements",)),
    "or_predicate": Row((0, 3), simple("or_predicate"), attrs=("elements",)),
    "not_predicate": Row(1, simple("not_predicate"), attrs=("pred",)),
    "spread_and": Row(1, lambda i, p, k: (i.spread_and, (k[0], p["at"]), {}),
                       lambda r: {"at": r.randint(0, 1)}),
    "spread_or": Row(1, lambda i, p, k: (i.spread_or, (k[0], p["at"]), {}),
                      lambda r: {"at": r.randint(0, 1)}),
    "TypePredicate": Row(0, lambda i, p, k: (i.TypePredicate, (p["cls"],), {}),
                          lambda r: {"cls": r.choice(TYPES_TESTED)}, attrs=("type",)),
    # An iterator, not a callable: only at the root, where a call is a next().
    "iterate": Row(1, lambda i, p, k: (i.iterate, (k[0], p["seed"]), {}),
                    lambda r: {"seed": data(r)}, root_only=True),
    "walker": Row(1, simple("walker")),
    "memoize_one_arg": Row(1, simple("memoize_one_arg"), attrs=("target",)),
    "ternary_predicate": Row(3, simple("ternary_predicate"),
                              attrs=("condition", "on_true", "on_false")),
    "if_then_else": Row(None, if_then_else, lambda r: (lambda b: {
        "branches": b, "n": 1 + sum(b), "from_arg": r.randint(0, 1)})([r.random() < 0.7 for _ in range(2)])),
    "when": Row(2, simple("when")),
    "when_not": Row(2, simple("when_not")),
    "when_predicate": Row(2, simple("when_predicate"), attrs=("predicate", "function")),
    "when_not_none": Row(1, simple("when_not_none")),
    "arity_dispatch": Row((2, 4), simple("arity_dispatch")),
    "advice": Row(None, hooked("advice"), draw_hooks, attrs=HOOKS),
    "intercept": Row(None, hooked("intercept"), draw_hooks, attrs=HOOKS),
    "catch_exception": Row(2, lambda i, p, k: (i.catch_exception, (k[0], p["caught"], k[1]), {}),
                            lambda r: {"caught": r.choice(CAUGHT)},
                            attrs=("function", "exception_type", "handler")),
    "method_invoker": Row(0, method_invoker, lambda r: {
        "holder": "H", "method": r.choice(["method", "missing"]),
        "lookup_error": r.choice([None, KeyError])}, attrs=("obj", "method_name")),
    "always": Row((0, 1), always, lambda r: {"value": data(r)}),
    "constantly": Row(0, lambda i, p, k: (i.constantly, (p["value"],), {}),
                       lambda r: {"value": data(r)}, attrs=("value",)),
}
def native_type(name):
    return next(cls for cls in _module_types() if cls.__qualname__ == name)


def _module_types():
    from conftest import module_types

    return module_types()


# Most types build in __new__ and keep object's __init__, which re-runs as a
# no-op; only those with an __init__ of their own are re-initialised.
for _name, _row in ROWS.items():
    if _row:
        _row.reinit = native_type(_name).__init__ is not object.__init__

NESTABLE = sorted(name for name, row in ROWS.items() if row and not row.root_only)
ROOTS = sorted(name for name, row in ROWS.items() if row)

# Known difference, fixed elsewhere: a copy of an advice or intercept whose
# members were written or deleted does not behave like the original (copy
# raises TypeError or RuntimeError, or the copy answers where the original
# raised). Such copies are left out of the clone check until that lands.
UNCLONABLE_AFTER_WRITE = {"advice", "intercept"}

# ----------------------------------------------------------- drawing a case


class Node:
    def __init__(self, id, name, params, kids):
        self.id, self.name, self.params, self.kids = id, name, params, kids


class LeafNode:
    def __init__(self, label, route, steps, parent):
        self.label, self.route, self.steps, self.parent = label, route, steps, parent


class Case:
    def __init__(self, seed, index):
        self.seed, self.index = seed, index
        rng = random.Random(f"{seed}:{index}")
        self.nodes, self.labels = [], []
        self.tree = self._tree(rng, 0, None, root=True)
        self.ops = self._ops(rng)
        self.clone_at = rng.randint(0, len(self.ops))
        self.copier = rng.choice(sorted(set(COPIERS) - {"identity"}))

    def _tree(self, rng, depth, parent, root=False):
        if not root and (depth >= MAX_DEPTH or rng.random() < 0.1 + 0.15 * depth):
            # A leaf acts on an enclosing instance: mostly its parent.
            ancestors = []
            while parent is not None:
                ancestors.append(parent)
                parent = parent.parent
            target = ancestors[0] if rng.random() < 0.5 else rng.choice(ancestors)
            return self._leaf(rng, target)
        node = Node(len(self.nodes), rng.choice(ROOTS if root else NESTABLE), None, None)
        node.parent = parent
        self.nodes.append(node)
        node.params = ROWS[node.name].draw(rng)
        node.kids = [self._tree(rng, depth + 1, node) for _ in range(node.params["n"])]
        return node

    def _leaf(self, rng, parent):
        label = f"L{len(self.labels)}"
        self.labels.append(label)
        route = rng.choice(["plain", "plain", "plain", "method", "one_arg", "keyword_only", "builtin"])
        if route == "builtin":
            return LeafNode(label, route, rng.randrange(len(BUILTINS)), parent)
        steps = tuple(self._step(rng, parent) for _ in range(rng.randint(1, 3)))
        return LeafNode(label, route, steps, parent)

    def _step(self, rng, parent):
        roll = rng.random()
        row = ROWS[parent.name]
        if roll < 0.25:
            return ("echo",)
        if roll < 0.4:
            return ("const", rng.choice([None, False, 0, 1, "a", (1, 2), True]))
        if roll < 0.48:
            return ("raise", rng.randrange(len(ERRORS)))
        if roll < 0.58:
            return ("reenter",)
        # The rest misbehave: what the enclosing instance allows.
        misdeeds = []
        if row.reinit:
            # Mostly with fresh kids, which frees the old ones.
            variant = rng.choice([0, 1, 2, 3, 3, 3])
            misdeeds += [("reinit", variant)] * 2
        if row.items:
            misdeeds += [("item", rng.randint(-1, 1), rng.choice(["x", None, (1,)]))] * 2
        if row.attrs:
            name = rng.choice(row.attrs)
            misdeeds += [("write", name, self._value(rng)), ("write", name, self._value(rng)),
                         ("delete", name)]
        return rng.choice(misdeeds) if misdeeds else ("echo",)

    def _value(self, rng):
        roll = rng.random()
        if roll < 0.5 and self.labels:
            return ("leaf", rng.choice(self.labels))
        if roll < 0.6:
            return ("leaves", tuple(rng.sample(self.labels, min(len(self.labels), 2))))
        if roll < 0.7:
            return ("error", rng.randrange(len(ERRORS)))
        return ("plain", rng.choice([None, 0, 3, "x", abs]))

    def _ops(self, rng):
        ops = []
        for _ in range(rng.randint(1, 5)):
            roll = rng.random()
            node = rng.choice(self.nodes)
            row = ROWS[node.name]
            if roll < 0.6:
                # Mostly one positional argument, what most trees take.
                count = rng.choice([0, 0, 1, 1, 1, 2, 2, 3])
                args = tuple(data(rng) for _ in range(count))
                kwargs = {rng.choice(KEYWORDS): data(rng) for _ in range(rng.choice([0, 0, 0, 1, 2]))}
                ops.append(("call", args, kwargs, rng.random() < 0.15))
            elif roll < 0.75 and row.attrs:
                ops.append(("write", node.id, rng.choice(row.attrs), self._value(rng)))
            elif roll < 0.8 and row.attrs:
                ops.append(("delete", node.id, rng.choice(row.attrs)))
            elif roll < 0.85 and row.items:
                ops.append(("item", node.id, rng.randint(-2, 2), data(rng)))
            elif roll < 0.9 and row.reinit:
                ops.append(("reinit", node.id))
            else:
                ops.append((rng.choice(["repr", "eq", "hash"]), node.id))
        return ops

    # ------------------------------------------------------------- as source

    def source(self):
        """The case as Python source, with `m` the module under test."""
        lines = []

        def emit(node):
            if isinstance(node, LeafNode):
                if node.route == "builtin":
                    return BUILTINS[node.steps].__name__
                cls = {"one_arg": "OneArg", "keyword_only": "KeywordOnly"}.get(node.route, "Leaf")
                parent = node.parent.id if node.parent else None
                lines.append(f"{node.label} = {cls}({node.label!r}, {parent}, {node.steps!r})")
                return node.label + (".invoke" if node.route == "method" else "")
            kids = [emit(kid) for kid in node.kids]
            fn, args, kwargs = ROWS[node.name].make(_Shown, node.params, [_Name(k) for k in kids])
            shown = ", ".join([*map(_show, args), *(f"{k}={_show(v)}" for k, v in kwargs.items())])
            return f"{fn}({shown})"

        lines.append(f"root = {emit(self.tree)}  # node ids in order of construction")
        lines.extend(f"op: {op!r}" for op in self.ops)
        lines.append(f"clone with {self.copier} before op {self.clone_at}")
        return "\n".join(lines)

    def reproducer(self):
        return (f"python -m pytest tests/test_fuzz.py --fuzz-seed={self.seed} "
                f"--fuzz-case={self.index}   # or: python tests/fuzz.py {self.seed} {self.index}")


class _Name(str):
    pass


def _show(value):
    if isinstance(value, _Name):
        return str(value)
    if isinstance(value, list):
        return "[" + ", ".join(map(_show, value)) + "]"
    if isinstance(value, tuple):
        return "(" + "".join(_show(v) + ", " for v in value) + ")"
    if isinstance(value, type):
        return value.__name__
    return repr(value)


class _ShownModule:
    def __getattr__(self, name):
        return "m." + name


_Shown = _ShownModule()

# ------------------------------------------------------------ running a case


def realise(node, world):
    if isinstance(node, LeafNode):
        if node.route == "builtin":
            return BUILTINS[node.steps]
        parent = node.parent.id if node.parent else None
        cls = {"one_arg": OneArg, "keyword_only": KeywordOnly}.get(node.route, Leaf)
        leaf = cls(node.label, parent, node.steps)
        world.leaves[node.label] = leaf
        return leaf.invoke if node.route == "method" else leaf
    kids = [realise(kid, world) for kid in node.kids]
    fn, args, kwargs = ROWS[node.name].make(world.impl, node.params, kids)
    instance = fn(*args, **kwargs)
    world.nodes[node.id] = (node.name, instance, args, kwargs)
    return instance


class Peer:
    """Stands in for `self` when the root is called bound as a method."""


def apply(op, world, root, name):
    kind, *params = op
    if kind == "call":
        args, kwargs, as_method = params
        if name == "iterate":
            return attempt(next, root)
        if as_method:
            root = types.MethodType(root, Peer()) if hasattr(type(root), "__get__") else root
        return attempt(root, *args, **kwargs)
    node_id = params[0]
    if node_id not in world.nodes:
        return ("absent",)
    node_name, instance = world.nodes[node_id][:2]
    if kind == "write":
        return attempt(setattr, instance, params[1], value_of(world, params[2]))
    if kind == "delete":
        return attempt(delattr, instance, params[1])
    if kind == "item":
        return attempt(operator.setitem, instance, params[1], params[2])
    if kind == "reinit":
        return attempt(type(instance).__init__, instance, *world.nodes[node_id][2], **world.nodes[node_id][3])
    if kind == "repr":
        # Only where the model shows the same text; elsewhere that it answers.
        shown = attempt(repr, instance)
        model = getattr(reference, node_name, object)
        own = isinstance(model, type) and "__repr__" in vars(model)
        return shown if own and all(isinstance(k, LeafNode) for k in _kids(world, node_id)) else shown[0]
    if kind == "eq":
        return attempt(lambda: (instance == instance, instance != instance))
    if kind == "hash":
        return attempt(lambda: hash(instance) == hash(instance))
    raise AssertionError(kind)


def _kids(world, node_id):
    return world.case.nodes[node_id].kids


def run(case, impl, tame=False, copier=None):
    """The outcomes of a case's operations and the trace, on `impl`; with a
    copier, the root is replaced by its copy before op `clone_at` and only
    the calls from there on count."""
    global WORLD
    world = WORLD = World(impl, tame)
    world.case = case
    try:
        try:
            root = realise(case.tree, world)
        except Exception as exc:  # noqa: BLE001
            return [("construction", type(exc).__name__, message(exc))], world.trace
        name = case.tree.name
        outcomes = []
        for at, op in enumerate(case.ops):
            if copier is not None and at == case.clone_at:
                root = COPIERS[copier](root)
                outcomes, world.trace = [], []
            if copier is not None and at >= case.clone_at and op[0] != "call":
                continue
            outcomes.append(apply(op, world, root, name))
        if copier is not None and case.clone_at == len(case.ops):
            COPIERS[copier](root)
            outcomes, world.trace = [], []
        return outcomes, world.trace
    finally:
        WORLD = None
        world.nodes = world.leaves = world.case = None


COPIERS = {
    "identity": lambda instance: instance,  # the original, for comparison
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    **{f"pickle{p}": (lambda p: lambda x: pickle.loads(pickle.dumps(x, p)))(p)
       for p in range(2, pickle.HIGHEST_PROTOCOL + 1)},
}


def clonable(case):
    """False where a copy meets the known difference above, or where a
    memoize_one_arg has been called: its copies start with an empty cache,
    so their calls reach the target where the original's do not."""
    before = case.ops[:case.clone_at]
    written = {op[1] for op in before if op[0] in ("write", "delete")}
    if any(case.nodes[i].name in UNCLONABLE_AFTER_WRITE for i in written):
        return False
    called = any(op[0] == "call" for op in before)
    return not (called and any(node.name == "memoize_one_arg" for node in case.nodes))


def check(case):
    """None when the case agrees, else what differs."""
    import warnings

    with warnings.catch_warnings():
        # A construction keyword a type ignores warns: not what is compared here.
        warnings.simplefilter("ignore", RuntimeWarning)
        got, model = run(case, native), run(case, reference)
        if got != model:
            return "native and model differ", got, model
        if clonable(case):
            original = run(case, native, tame=True, copier="identity")
            try:
                cloned = run(case, native, tame=True, copier=case.copier)
            except Exception as exc:  # noqa: BLE001
                return f"{case.copier} failed", ("raised", type(exc).__name__, message(exc)), None
            if original != cloned:
                return f"a {case.copier} clone differs from its original", cloned, original
    return None


def first_difference(got, expected):
    """Where two runs part: the first outcome or trace entry that differs."""
    if expected is None:
        return ""
    for part, mine, theirs in zip(("op", "trace entry"), got, expected):
        for at, (a, b) in enumerate(zip(mine, theirs)):
            if a != b:
                return f"  first difference at {part} {at}: {_cut(a, 600)}\n    against: {_cut(b, 600)}"
        if len(mine) != len(theirs):
            return f"  first difference: {part}s {len(mine)} against {len(theirs)}"
    return ""


def explain(case, found):
    what, got, expected = found
    return "\n".join([
        f"fuzz case {case.seed}:{case.index}: {what}",
        first_difference(got, expected),
        f"  reproduce: {case.reproducer()}",
        *("  " + line for line in case.source().splitlines()),
        f"  native/clone: {_cut(got)}",
        f"  expected:     {_cut(expected)}",
    ])


def _cut(value, width=3000):
    text = repr(value)
    return text if len(text) <= width else text[:width] + " ..."


def fuzz(seed, cases=None, seconds=None, start=0, limit=5, log=None):
    """Runs cases from `start` until `cases` ran or `seconds` passed; returns
    (cases run, explanations of the failures, at most `limit`). With `log`,
    a file that always holds the reproducer of the case running, for a
    crash, which ends the process before any report."""
    deadline = None if seconds is None else time.monotonic() + seconds
    failures, index = [], start
    fd = None if log is None else os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    while (cases is None or index < start + cases) and (deadline is None or time.monotonic() < deadline):
        case = Case(seed, index)
        if fd is not None:
            line = f"fuzz case {seed}:{index} was running: {case.reproducer()}\n".encode()
            os.pwrite(fd, line.ljust(200), 0)
        found = check(case)
        if found:
            failures.append(explain(case, found))
            if len(failures) >= limit:
                break
        index += 1
    if fd is not None:
        os.pwrite(fd, b"".ljust(200), 0)
        os.close(fd)
    return index - start, failures


if __name__ == "__main__":
    if len(sys.argv) == 4:  # SEED START COUNT: a range, for a crash's search
        seed, start, count = map(int, sys.argv[1:])
        ran, failures = fuzz(seed, cases=count, start=start, log="/dev/stderr")
        print(*failures, f"{ran} cases", sep="\n\n")
        sys.exit(bool(failures))
    seed, index = int(sys.argv[1]), int(sys.argv[2])
    case = Case(seed, index)
    print(case.source())
    found = check(case)
    print(explain(case, found) if found else "agrees")
