"""Allocation-failure sweep: every operation of every type and module
function runs with the k-th allocation failing (one mode) and with every
allocation from the k-th on failing (from mode), k from 0 until the
operation runs clean.

An attempt passes when it gives the clean result (the result, and the
instance's state after it, as without a failure), or raises MemoryError (or
the exception the clean run raises) and leaves the instance as it was.
SystemError, another exception, a changed result or an unraisable exception
fail it; on a debug interpreter so do references or memory blocks that keep
growing over repeated passes of an operation.

Run as a script, it sweeps one row and prints one line per failure;
test_nomemory.py runs each row in a child process of its own, so a crash
names the case (row, operation, mode, k) from the file the child announces
each attempt in before making it."""
import array
import functools
import gc
import operator
import os
import pickle
import re
import sys
import types
import weakref

import _testcapi

import _quandrel_functional_debug as m

# ---------------------------------------------------------------- callees
#
# Native callables only, and no Python frame inside the failure window: the
# interpreter itself raises SystemError ("error return without exception
# set") when an exception leaves a Python frame while an allocation fails
# (3.11 to 3.13, no extension involved: nomemory_interpreter.py shows it),
# which would bury our own faults. Each operation is thus a native callable
# with its arguments, called from the sweep's own frame.

# Shared callables print without the interpreter's repr guard: a failed
# allocation in that guard leaves an object marked as being printed, and its
# later reprs read "..." (functools.partial, list, tuple, dict).
rec = _testcapi.meth_fastcall_keywords  # (module, args, kwargs)
callee = _testcapi.meth_varargs_keywords  # the same through tp_call
none_fn = _testcapi.get_kwargs  # None when called without keywords
true_fn = _testcapi.meth_varargs_keywords  # a non-empty tuple
false_fn = _testcapi.get_kwargs
raiser = "".join  # TypeError for every call the rows make
factory = functools.partial(getattr, _testcapi, "meth_fastcall_keywords")  # one argument
inc = operator.neg
nothing = dict
# A callable whose attributes can be written: forwarded reads and writes land.
Box = type("Box", (types.SimpleNamespace,), {})
other = _testcapi.meth_o
target = [1, 2, 1]
Target = list
bound_method = types.MethodType(_testcapi.meth_fastcall_keywords, target)
key, fresh_key = functools.partial(abs), functools.partial(abs)  # weakly referenceable
strong_key = ["no weak references"]
nested = ([1, (2, 3), None], {"a": [4, 5]})

# Objects compared by identity in digests: the same in every attempt.
KEEP = dict(
    rec=rec, callee=callee, none_fn=none_fn, raiser=raiser, factory=factory, inc=inc,
    nothing=nothing, Box=Box, other=other, target=target, bound_method=bound_method,
    key=key, fresh_key=fresh_key, strong_key=strong_key, nested=nested, testcapi=_testcapi,
    m=m,
)
KNOWN = {id(obj): name for name, obj in KEEP.items()}
TWINS = []  # kept alive: a twin's id must not be reused


# ------------------------------------------------------------------ rows


class Variant:
    """One way to build an instance, and what to do with it.

    make(*args, **kwargs) builds the instance (the construct operation, swept
    too); with `given`, the instance is that object (a module function).
    calls / errors: (args, kwargs) of calls on the main and the error path.
    prime: run on each fresh instance before the operation (a cache entry).
    extras: (name, prepare) pairs beyond the generic operations, prepare
    giving (function, args) from the instance."""

    def __init__(self, make, *args, calls=(), errors=(), prime=None, extras=(), given=False,
                 **kwargs):
        self.make, self.args, self.kwargs, self.given = make, args, kwargs, given
        self.calls, self.errors = list(calls), list(errors)
        self.prime, self.extras = prime, list(extras)

    def build(self):
        if self.given:
            return self.make
        return self.make(*(a() if type(a) is Fresh else a for a in self.args), **self.kwargs)

    def arguments(self):
        return tuple(a() if type(a) is Fresh else a for a in self.args)


class Fresh:
    """An argument made anew for each instance: a failed allocation in the
    interpreter's repr guard can leave a container marked as being printed
    (its later reprs read "[...]"), which must not spill into other
    attempts."""

    def __init__(self, make):
        self.make = make

    def __call__(self):
        return self.make()


def V(make, *args, c=(), e=(), **options):
    return Variant(make, *args, calls=c, errors=e, **options)


def F(function, c=(), e=()):
    return Variant(function, calls=c, errors=e, given=True)


A = ((1,), {})
AK = ((1, 2), {"k": 3})
NONE = ((), {})
ITEMS = [("item 0", lambda i: (operator.getitem, (i, 0))),
         ("item 9", lambda i: (operator.getitem, (i, 9)))]


def predicates(make):
    return [V(make, true_fn, rec, c=[A, AK], extras=ITEMS),
            V(make, false_fn, raiser, c=[A]),
            V(make, raiser, true_fn, e=[A])]


def hooks(make):
    return [V(make, rec, callee, callee, callee, c=[A, AK]),
            V(make, raiser, callee, callee, callee, e=[A]),
            V(make, rec, raiser, callee, callee, e=[A]),
            V(make, rec, callee, raiser, callee, e=[A]),
            V(make, raiser, callee, callee, raiser, e=[A]),
            V(make, rec, None, None, None, c=[A])]


P = "quandrel.functional."
ROWS = {
    P + "compose": [V(m.compose, Box, rec, c=[A]),
        V(m.compose, rec, callee, c=[A, AK]), V(m.compose, raiser, rec, e=[A])],
    P + "composeN": [V(m.composeN, Fresh(lambda: [rec, callee, rec]), c=[A, AK]),
                     V(m.composeN, Fresh(lambda: (rec, raiser)), e=[A]),
                     V(m.composeN, Fresh(lambda: iter([rec, callee])), c=[A])],
    P + "firstof": [V(m.firstof, none_fn, rec, callee, c=[A, AK]),
                    V(m.firstof, none_fn, raiser, e=[A])],
    P + "first": [V(m.first, none_fn, rec, c=[A, AK]), V(m.first, none_fn, raiser, e=[A])],
    P + "either": [V(m.either, none_fn, rec, c=[A, AK]), V(m.either, none_fn, raiser, e=[A])],
    P + "callall": [V(m.callall, Fresh(lambda: [rec, callee]), c=[A, AK]),
                    V(m.callall, Fresh(lambda: [rec, raiser]), e=[A])],
    P + "juxt": [V(m.juxt, Box, c=[NONE]),
        V(m.juxt, rec, callee, rec, c=[A, AK]), V(m.juxt, rec, raiser, e=[A])],
    P + "spread": [V(m.spread, Box, c=[A]),
        V(m.spread, rec, callee, rec, callee, rec, c=[A, AK]),
                   V(m.spread, rec, rec, raiser, e=[A])],
    P + "side_effect": [V(m.side_effect, rec, c=[A]), V(m.side_effect, raiser, e=[A])],
    P + "selfapply": [V(m.selfapply, factory, c=[A]), V(m.selfapply, raiser, e=[A])],
    P + "deepwrap": [V(m.deepwrap, callee, factory, c=[A]), V(m.deepwrap, callee, rec, c=[A, AK]),
                     V(m.deepwrap, callee, raiser, e=[A])],
    P + "dispatch": [V(m.dispatch, false_fn, rec, true_fn, callee, rec, c=[A, AK]),
                     V(m.dispatch, false_fn, rec, raiser, callee, e=[A])],
    P + "InstanceTest": [V(m.isinstanceof, int, c=[A, (("x",), {})], e=[NONE]),
                         V(m.isinstanceof, int, bool, c=[A, ((True,), {})])],
    P + "partial": [V(m.partial, Box, c=[NONE]),
        V(m.partial, rec, 1, required=2, c=[A, ((2,), {"k": 3})],
                      e=[NONE, ((1, 2, 3), {})]),
                    V(m.partial, bound_method, 1, c=[A, AK]),
                    V(m.partial, raiser, 1, e=[A])],
    P + "lazy": [V(m.lazy, Box, c=[A]),
        V(m.lazy, rec, 1, 2, c=[A, NONE]), V(m.lazy, raiser, e=[A])],
    P + "repeatedly": [V(m.repeatedly, Box, c=[A]),
        V(m.repeatedly, rec, 1, 2, c=[A, NONE]),
                       V(m.repeatedly, function=callee, c=[A]),
                       V(m.repeatedly, raiser, e=[A])],
    P + "mapcall": [V(m.mapcall, rec, inc, callee, inc, c=[AK, ((1, 2, 3, 4), {})]),
                    V(m.mapcall, rec, inc, rest_is_identity=True, c=[AK]),
                    V(m.mapcall, rec, raiser, inc, e=[A])],
    P + "mapargs": [V(m.mapargs, Box, inc, c=[NONE]),
        V(m.mapargs, rec, inc, c=[AK]), V(m.mapargs, rec, inc, 1, c=[AK]),
                    V(m.mapargs, rec, raiser, e=[A])],
    P + "positional_param_transform": [
        V(m.positional_param_transform, rec, inc, 1, c=[AK], e=[A]),
        V(m.positional_param_transform, rec, raiser, 0, e=[A])],
    P + "apply_list": [V(m.apply_list, rec, 1, 2, c=[(([3, 4], 5), {"k": 1}), (((3,),), {})],
                         e=[((5,), {})]),
                       V(m.apply_list, raiser, e=[(([1],), {})])],
    P + "pack_call": [V(m.pack_call, 1, rec, c=[AK, A], e=[NONE]),
                      V(m.pack_call, 0, raiser, e=[A])],
    P + "dropargs": [V(m.dropargs, Box, 1, c=[A]),
        V(m.dropargs, rec, 2, c=[AK, ((1, 2, 3), {})]), V(m.dropargs, raiser, e=[A])],
    P + "anyargs": [V(m.anyargs, nothing, c=[AK]), V(m.anyargs, raiser, e=[A])],
    P + "param": [V(m.param, "x", 1, c=[((0, 1), {}), ((0,), {"x": 2})], e=[NONE])],
    P + "positional_param": [V(m.positional_param, 1, c=[AK], e=[A])],
    P + "indexed": [V(m.indexed, 1, c=[(([1, 2],), {}), (((1, 2),), {}), (("ab",), {})],
                      e=[(([],), {}), ((5,), {})])],
    # The base has no instances of its own.
    P + "many_predicate": [V(m.many_predicate)],
    P + "and_predicate": predicates(m.and_predicate),
    P + "or_predicate": predicates(m.or_predicate),
    P + "not_predicate": [V(m.not_predicate, true_fn, c=[A]), V(m.not_predicate, raiser, e=[A])],
    P + "spread_and": [V(m.spread_and, true_fn, 1, c=[AK]), V(m.spread_and, raiser, e=[A])],
    P + "spread_or": [V(m.spread_or, false_fn, 1, c=[AK]), V(m.spread_or, raiser, e=[A])],
    P + "TypePredicate": [V(m.TypePredicate, int, c=[A, (("x",), {})], e=[NONE])],
    P + "iterate": [V(m.iterate, inc, 1), V(m.iterate, raiser, 0)],
    P + "walker": [V(m.walker, inc, c=[((nested,), {}), ((5,), {})]),
                   V(m.walker, raiser, e=[((nested,), {})])],
    P + "memoize_one_arg": [
        V(m.memoize_one_arg, rec, c=[((key,), {}), ((fresh_key,), {}), ((strong_key,), {})],
          e=[NONE], prime=lambda i: i(key)),
        V(m.memoize_one_arg, raiser, e=[((key,), {})])],
    P + "ternary_predicate": [V(m.ternary_predicate, true_fn, rec, callee, c=[A]),
                              V(m.ternary_predicate, false_fn, rec, callee, c=[A]),
                              V(m.ternary_predicate, raiser, rec, callee, e=[A])],
    P + "if_then_else": [V(m.if_then_else, true_fn, rec, callee, c=[A]),
                         V(m.if_then_else, false_fn, None, callee, 1, c=[((1, 2), {})], e=[A]),
                         V(m.if_then_else, raiser, rec, callee, e=[A])],
    P + "when": [V(m.when, true_fn, rec, c=[AK]), V(m.when, false_fn, rec, c=[A]),
                 V(m.when, raiser, rec, e=[A])],
    P + "when_not": [V(m.when_not, false_fn, rec, c=[A]), V(m.when_not, true_fn, raiser, c=[A])],
    P + "when_predicate": [V(m.when_predicate, true_fn, rec, c=[AK]),
                           V(m.when_predicate, raiser, rec, e=[A])],
    P + "when_not_none": [V(m.when_not_none, Box, c=[NONE]),
        V(m.when_not_none, rec, c=[AK, ((1, None), {})]),
                          V(m.when_not_none, raiser, e=[A])],
    P + "arity_dispatch": [V(m.arity_dispatch, rec, Box, c=[A]),
        V(m.arity_dispatch, rec, callee, rec, c=[NONE, A, ((1, 2, 3), {"k": 1})]),
                           V(m.arity_dispatch, raiser, e=[NONE])],
    # Members written to what the constructor would refuse or read
    # otherwise: the reduction then writes and erases them in its state.
    P + "advice": [*hooks(m.advice),
                   V(m.advice, rec, callee, callee, callee, e=[A],
                     prime=lambda i: setattr(i, "on_result", None))],
    P + "intercept": [*hooks(m.intercept),
                      V(m.intercept, rec, callee, callee, callee, e=[A],
                        prime=lambda i: (setattr(i, "on_call", 1), delattr(i, "function")))],
    P + "catch_exception": [V(m.catch_exception, Box, KeyError, rec, c=[NONE]),
        V(m.catch_exception, rec, TypeError, callee, c=[AK]),
                            V(m.catch_exception, raiser, (KeyError, TypeError), rec, c=[AK]),
                            V(m.catch_exception, raiser, KeyError, rec, e=[A])],
    P + "method_invoker": [V(m.method_invoker, target, "count", c=[A]),
                           V(m.method_invoker, target, "absent", e=[A]),
                           V(m.method_invoker, target, "absent", KeyError("k"), e=[A])],
    P + "always": [V(m.always, nothing, c=[AK]), V(m.always, 5, c=[A]),
                   V(m.always, raiser, e=[A])],
    P + "constantly": [V(m.constantly, target, c=[AK])],
    # Module functions.
    "apply": [F(m.apply, c=[((rec, 1, 2), {"k": 3})], e=[((raiser, 1), {}), NONE])],
    "call": [F(m.call, c=[((rec, [1, 2], {"k": 3}), {}), ((rec, (1,), None), {})],
               e=[((rec, 5, None), {}), ((raiser, (), None), {})])],
    "first_arg": [F(m.first_arg, c=[AK], e=[NONE])],
    "identity": [F(m.identity, c=[A], e=[NONE])],
    "typeof": [F(m.typeof, c=[A], e=[NONE])],
    "instance_test": [F(m.instance_test, c=[((int,), {})], e=[NONE]),
                      V(m.instance_test, int, c=[A, (("x",), {})])],
    "notinstance_test": [F(m.notinstance_test, c=[((int,), {})], e=[NONE]),
                         V(m.notinstance_test, int, c=[A, (("x",), {})])],
    "isinstanceof": [F(m.isinstanceof, c=[((int,), {}), ((int, bool), {})], e=[NONE])],
    "firstof": [F(m.firstof, c=[((none_fn, rec), {})], e=[((none_fn, 5), {})])],
    "dispatch": [F(m.dispatch, c=[((true_fn, rec), {}), ((true_fn, rec, callee), {})],
                   e=[((true_fn, 5), {})])],
}


# ---------------------------------------------------------------- digests


def digest(obj, path=()):
    """A value equal for equal outcomes: shared objects by identity, new
    ones by their contents, instances of the extension by what they hold."""
    name = KNOWN.get(id(obj))
    if name is not None:
        return name
    kind = type(obj)
    if kind in (int, float, str, bytes, bool, type(None)):
        return kind.__name__, obj
    if id(obj) in path or len(path) > 8:
        return "cycle", kind.__name__
    path = (*path, id(obj))
    if isinstance(obj, type):
        return "type", obj.__module__, obj.__qualname__
    if kind in (tuple, list):
        return kind.__name__, tuple(digest(item, path) for item in obj)
    if kind is dict:
        return "dict", tuple(sorted((repr(digest(k, path)), digest(v, path))
                                    for k, v in obj.items()))
    if isinstance(obj, BaseException):
        return "exception", kind.__name__, digest(obj.args, path)
    if kind is functools.partial:
        return "partial", digest(obj.__reduce__(), path)
    if kind is Box:
        return "Box", digest(vars(obj), path)
    if kind is weakref.ref:
        return "weakref", digest(obj(), path)
    if kind is types.MethodType:
        return "method", digest(obj.__self__, path), digest(obj.__func__, path)
    if kind.__module__ == "quandrel.functional":
        return instance_digest(obj, path)
    return "object", kind.__qualname__


def instance_digest(obj, path):
    held = sorted((digest(r, path) for r in gc.get_referents(obj)), key=repr)
    try:
        reduced = digest(obj.__reduce__(), path)
    except Exception as error:  # an unpicklable instance: its state is what it holds
        reduced = type(error).__name__
    size = len(obj) if hasattr(type(obj), "__len__") else None
    return "instance", type(obj).__qualname__, tuple(held), reduced, size


def behaviour(variant, made):
    """How a constructed instance answers the variant's calls."""
    out = []
    for args, kwargs in variant.calls + variant.errors:
        try:
            out.append(digest(made(*args, **kwargs)))
        except Exception as error:
            out.append(("raised", type(error).__name__))
    return tuple(out)


# ------------------------------------------------------------- operations


class Operation:
    """prepare(instance) gives (function, args, kwargs), called in the
    failure window; setup(instance) runs before, outside it."""

    def __init__(self, name, prepare, setup=None, constructs=False, allowed=(), relative=None,
                 blocks=True):
        self.name, self.prepare, self.setup, self.constructs = name, prepare, setup, constructs
        self.allowed = allowed  # what a failed allocation legitimately turns into
        self.blocks = blocks  # whether memory blocks are counted, or only references
        # A result that depends on the instance's identity, made comparable.
        self.relative = relative


def same_hash(result, instance):
    return result == hash(instance)


def addresses_hidden(result, instance):
    return re.sub("0x[0-9a-f]+", "0x?", result)


def attribute_names(instance):
    kind = type(instance)
    names = [name for cls in kind.__mro__[:-1] for name, d in vars(cls).items()
             if isinstance(d, (types.GetSetDescriptorType, types.MemberDescriptorType))
             and name != "__weakref__"]
    # An instance dictionary's entry, or a name forwarded to a target.
    return [*dict.fromkeys(names), "probe"]


def quietly(function, *args):
    def run(instance):
        try:
            function(instance, *args)
        except Exception:
            pass
    return run


def operations(variant, instance):
    if not variant.given:
        yield Operation("construct", lambda _: (variant.make, variant.arguments(), variant.kwargs),
                        constructs=True)
    if instance is None:
        return
    for n, (args, kwargs) in enumerate(variant.calls):
        yield Operation(f"call {n}", lambda i, a=args, k=kwargs: (i, a, k))
    for n, (args, kwargs) in enumerate(variant.errors):
        yield Operation(f"error call {n}", lambda i, a=args, k=kwargs: (i, a, k))
    if not variant.given:
        yield from instance_operations(variant, instance)
    for name, prepare in variant.extras:
        yield Operation(name, lambda i, p=prepare: (*p(i), {}))


def instance_operations(variant, instance):
    twin = variant.build()
    TWINS.append(twin)
    kind = type(instance)
    yield Operation("repr", lambda i: (repr, (i,), {}), relative=addresses_hidden)
    yield Operation("==", lambda i: (operator.eq, (i, twin), {}))
    yield Operation("hash", lambda i: (hash, (i,), {}), relative=same_hash)
    yield Operation("reduce", lambda i: (i.__reduce__, (), {}))
    yield Operation("reduce_ex", lambda i: (i.__reduce_ex__, (2,), {}))
    # The pickler reports a failed import of a class's module, a failed
    # allocation included, as PicklingError (json.decoder.JSONDecoder too).
    # Through that import the pickler and unpickler now and then leave 2
    # memory blocks per pass, not reproducibly: only their references are
    # counted (reduce, rebuild and setstate cover our part, blocks counted).
    yield Operation("pickle", lambda i: (pickle.dumps, (i,), {}), allowed=(pickle.PicklingError,),
                    blocks=False)
    try:
        data = pickle.dumps(instance)
    except Exception:  # its parts do not pickle: the reduction is still swept
        data = None
    if data is not None:
        yield Operation("unpickle", lambda i: (pickle.loads, (pickle.dumps(i),), {}),
                        blocks=False)
    # A copy is the reduction's callable and arguments, then its state.
    yield Operation("rebuild", lambda i: i.__reduce__()[:2] + ({},))
    if len(instance.__reduce__()) > 2 and instance.__reduce__()[2] is not None:
        yield Operation("setstate", lambda i: (kind.__setstate__, (i, i.__reduce__()[2]), {}))
    if hasattr(kind, "__len__"):
        yield Operation("len", lambda i: (len, (i,), {}))
    if hasattr(kind, "__get__"):
        yield Operation("bind", lambda i: (kind.__get__, (i, target, Target), {}))
    if hasattr(kind, "__next__"):
        yield Operation("next", lambda i: (next, (i,), {}))
    if hasattr(kind, "cache_clear"):
        yield Operation("cache_clear", lambda i: (kind.cache_clear, (i,), {}))
    for name in attribute_names(instance):
        yield Operation(f"read {name}", lambda i, n=name: (getattr, (i, n), {}),
                        quietly(setattr, name, other) if name == "probe" else None)
        yield Operation(f"write {name}", lambda i, n=name: (setattr, (i, n, other), {}),
                        quietly(delattr, name))
        yield Operation(f"delete {name}", lambda i, n=name: (delattr, (i, n), {}),
                        quietly(setattr, name, other))
    yield Operation("read absent", lambda i: (getattr, (i, "absent_attribute"), {}))


# ---------------------------------------------------------------- sweeping


def from_memory_error(error):
    """A failed allocation the interpreter turned into another exception
    (pickle's PicklingError over a failed import): MemoryError is in its
    chain. Never SystemError."""
    seen = error
    while seen is not None and not isinstance(error, SystemError):
        if isinstance(seen, MemoryError):
            return True
        seen = seen.__cause__ or seen.__context__
    return False


class Sweep:
    def __init__(self, row, announce_fd):
        self.row, self.fd = row, announce_fd
        self.failures = []
        self.failed = {}  # one report per operation and mode
        self.attempts = 0
        self.unraisable = [None]
        sys.unraisablehook = self.hook

    def hook(self, unraisable):
        self.unraisable[0] = unraisable.exc_type  # no allocation in the window

    def announce(self, case):
        os.pwrite(self.fd, case.encode().ljust(400)[:400], 0)

    def fresh(self, variant, operation):
        if operation.constructs:
            return None
        instance = variant.build()
        if variant.prime is not None:
            variant.prime(instance)
        if operation.setup is not None:
            operation.setup(instance)
        return instance

    def outcome(self, variant, operation, instance, result, error):
        if error is not None:
            return "raised", type(error)
        if operation.constructs:
            return "ok", digest(result), behaviour(variant, result)
        if operation.relative is not None:
            result = operation.relative(result, instance)
        return "ok", digest(result), digest(instance)

    def attempt(self, variant, operation, start, stop):
        self.attempts += 1
        instance = self.fresh(variant, operation)
        before = digest(instance) if instance is not None else None
        function, args, kwargs = operation.prepare(instance)
        result = error = None
        gc.disable()
        if start is not None:
            _testcapi.set_nomemory(start, stop)
        try:
            result = function(*args, **kwargs)
        except BaseException as caught:
            error = caught
        _testcapi.remove_mem_hooks()
        gc.enable()
        if error is not None:
            error.__traceback__ = None
        return instance, before, result, error

    def fail(self, case, message):
        where = case.rsplit(" k=", 1)[0]
        if where not in self.failed:
            self.failed[where] = 0
            self.failures.append(f"{case}: {message}")
        self.failed[where] += 1

    def check(self, case, variant, operation, clean, attempt):
        instance, before, result, error = attempt
        if self.unraisable[0] is not None:
            self.fail(case, f"unraisable {self.unraisable[0].__name__}")
            self.unraisable[0] = None
        if error is None:
            got = self.outcome(variant, operation, instance, result, error)
            if got != clean:
                self.fail(case, f"changed result {got!r}, clean {clean!r}")
            return got == clean
        expected = clean[1] if clean[0] == "raised" else None
        if (type(error) not in (MemoryError, expected, *operation.allowed)
                and not from_memory_error(error)):
            self.fail(case, f"raised {type(error).__name__}: {error}")
        elif instance is not None and digest(instance) != before:
            self.fail(case, f"{type(error).__name__} changed the instance")
        return type(error) is expected and expected is not MemoryError

    def sweep(self, name, variant, operation):
        """Both modes over k; returns how many k the from mode needed."""
        # Warm caches (method caches, interned names) so runs allocate alike.
        for _ in range(2):
            self.attempt(variant, operation, None, 0)
        clean = self.outcome(variant, operation, *self.pick(self.attempt(variant, operation,
                                                                         None, 0)))
        if clean[0] == "raised" and clean[1] in (SystemError, MemoryError):
            self.failures.append(f"{name}: clean run raised {clean[1].__name__}")
            return 0
        k, streak = 0, 0
        while streak < 3 and k < 2000:
            case = f"{name} from k={k}"
            self.announce(case)
            done = self.check(case, variant, operation, clean,
                              self.attempt(variant, operation, k, 0))
            streak = streak + 1 if done else 0
            k += 1
        if streak < 3:
            self.failures.append(f"{name}: never ran clean")
        limit = k
        for k in range(limit):
            case = f"{name} one k={k}"
            self.announce(case)
            self.check(case, variant, operation, clean,
                       self.attempt(variant, operation, k, k + 1))
        return limit

    @staticmethod
    def pick(attempt):
        instance, _, result, error = attempt
        return instance, result, error

    def passes(self, variant, operation, limit, inject=True):
        for k in range(limit):
            for start, stop in ((k, 0), (k, k + 1)):
                self.attempt(variant, operation, start if inject else None, stop)

    def grows(self, variant, operation, limit, passes):
        """Whether references, or else memory blocks, grew over each of
        `passes` repeated passes by more than over a control pass, the same
        attempts without a failure: the sweep's own objects settle into the
        interpreter's caches slowly. The counts go into a raw array, so no
        object made for the measurement outlives it."""
        counts = array.array("q", bytes(8 * 4 * passes))
        for n in range(passes):
            for inject in (False, True):
                at = 4 * n + 2 * inject
                gc.collect()
                counts[at], counts[at + 1] = sys.gettotalrefcount(), sys.getallocatedblocks()
                self.passes(variant, operation, limit, inject)
                gc.collect()
                counts[at] = sys.gettotalrefcount() - counts[at]
                counts[at + 1] = sys.getallocatedblocks() - counts[at + 1]
        self.deltas = [(counts[i + 2] - counts[i], counts[i + 3] - counts[i + 1])
                       for i in range(0, 4 * passes, 4)]
        return (all(refs > 0 for refs, _ in self.deltas)
                or operation.blocks and all(blocks > 0 for _, blocks in self.deltas))

    def leaks(self, name, variant, operation, limit):
        # Warm-up passes fill the interpreter's free lists and caches, whose
        # blocks settle after a few passes; then three checked passes, and
        # six more only to confirm.
        self.announce(f"{name} leak passes")
        for _ in range(3):
            self.passes(variant, operation, limit)
        if all(self.grows(variant, operation, limit, 3) for _ in range(3)):
            self.failures.append(f"{name}: references or memory blocks grow on every pass "
                                 f"{self.deltas}")

    def run(self):
        for number, variant in enumerate(ROWS[self.row]):
            try:
                instance = variant.build()
            except Exception:
                instance = None
            for operation in operations(variant, instance):
                name = f"{self.row} variant {number} {operation.name}"
                limit = self.sweep(name, variant, operation)
                if hasattr(sys, "gettotalrefcount"):
                    self.leaks(name, variant, operation, limit)


def main(row, announce_path):
    fd = os.open(announce_path, os.O_WRONLY | os.O_CREAT, 0o600)
    sweep = Sweep(row, fd)
    sweep.run()
    for failure in sweep.failures:
        print(failure)
    print(f"# {sweep.attempts} attempts")
    sys.stdout.flush()


if __name__ == "__main__":
    main(*sys.argv[1:])
