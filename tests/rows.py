"""One row per type of the module, hidden types included, for every table
that needs an instance with a distinct probe in each slot it owns: traverse
completeness, the raising-probe sweep, the reference-count check and the
pickling round trips.

A row is `build(m, p)`: it fills every owned slot (variable-size records
with several items, every optional field filled, the instance dictionary
too) with what the probe factory `p` makes, and returns
(instance, owned, *kept): what the instance owns, and what the caller must
keep alive meanwhile. A factory makes a callable with `p(*results)` (its
calls answer the results in turn, None when it has none), a class with
`p.type()` and a method name, a str, with `p.name(text)`; every factory
remembers what it made, in order, in `p.made`."""
import gc
import types
import weakref

# Probe factories ------------------------------------------------------------


class Probe:
    """A distinct callable."""

    def __init__(self, *results):
        object.__setattr__(self, "results", results)
        object.__setattr__(self, "calls", 0)

    def __call__(self, *args, **kwargs):
        results = object.__getattribute__(self, "results")
        calls = object.__getattribute__(self, "calls")
        object.__setattr__(self, "calls", calls + 1)
        return results[calls % len(results)] if results else None


class Name(str):
    """A method name that can hold attributes of its own."""


class Factory:
    """Plain probes: distinct objects and nothing more."""

    def __init__(self):
        self.made = []

    def keep(self, probe):
        self.made.append(probe)
        return probe

    def __call__(self, *results):
        return self.keep(Probe(*results))

    def type(self):
        return self.keep(type("ProbeType", (), {}))

    def name(self, text):
        return self.keep(Name(text))


# What the interpreter may ask of a held object other than a call: the
# interpreter finds __call__ on the type, never through __getattribute__.
USES = ("__repr__", "__str__", "__hash__", "__eq__", "__ne__", "__reduce_ex__", "__reduce__",
        "__getattribute__", "__setattr__", "__delattr__")


# Probes that pickle and compare by a token, and note each of those uses in
# `used` while `noting` is on.

used = []
noting = [False]


def noted(method):
    def noting_method(self, *args):
        if noting[0]:
            used.append(self)
        return method(self, *args)

    return noting_method


class Token(Probe):
    def __init__(self, token, *results):
        super().__init__(*results)
        object.__setattr__(self, "token", token)

    def __repr__(self):
        return f"<token {object.__getattribute__(self, 'token')}>"

    def __hash__(self):
        return hash(object.__getattribute__(self, "token"))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return object.__getattribute__(self, "token") == object.__getattribute__(other, "token")

    def __reduce_ex__(self, protocol):
        get = object.__getattribute__
        return type(self), (get(self, "token"), *get(self, "results"))


class NotedType(type):
    """The metaclass of the token types."""


class TokenName(str):
    def __reduce_ex__(self, protocol):
        return TokenName, (str.__str__(self),)


for _cls in (Token, NotedType, TokenName):
    for _use in USES:
        setattr(_cls, _use, noted(vars(_cls).get(_use) or getattr(_cls.__base__, _use)))

# Found by name when unpickled, so made here once: a factory hands them out
# in turn.
TOKEN_TYPES = [NotedType(f"TokenType{i}", (), {"__module__": __name__}) for i in range(4)]
for _cls in TOKEN_TYPES:
    globals()[_cls.__name__] = _cls


class Tokens(Factory):
    """Picklable probes, each equal only to its copies."""

    def __call__(self, *results):
        return self.keep(Token(len(self.made), *results))

    def type(self):
        return self.keep(TOKEN_TYPES[sum(isinstance(p, NotedType) for p in self.made)])

    def name(self, text):
        return self.keep(TokenName(text))


# Probes that raise their own exception from each of those uses.


class HostileError(Exception):
    """args: (index of the probe in its factory, what was asked of it)."""


def refuse(use):
    def refused(self, *args):
        raise HostileError(object.__getattribute__(self, "index"), use)

    return refused


class Hostile(Probe):
    def __init__(self, index, *results):
        super().__init__(*results)
        object.__setattr__(self, "index", index)


class HostileType(type):
    """The metaclass of the hostile classes."""


class HostileName(str):
    pass


for _cls in (Hostile, HostileType, HostileName):
    for _use in USES:
        setattr(_cls, _use, refuse(_use))


class Hostiles(Factory):
    """Probes whose every use but a call raises HostileError, naming the
    probe by its place in `made`."""

    def __call__(self, *results):
        return self.keep(Hostile(len(self.made), *results))

    def type(self):
        cls = HostileType("HostileType", (), {})
        type.__setattr__(cls, "index", len(self.made))
        return self.keep(cls)

    def name(self, text):
        name = HostileName(text)
        object.__setattr__(name, "index", len(self.made))
        return self.keep(name)


# Rows -------------------------------------------------------------------------


class Attributes:
    """Stands for the instance dictionary, which holds `probe`: it has no
    handle of its own on types whose attribute reads are all forwarded."""

    def __init__(self, instance, p):
        self.probe = p()
        object.__setattr__(instance, "probe", self.probe)

    def found_in(self, referents):
        return [r for r in referents if type(r) is dict and r.get("probe") is self.probe]


def owning(factory, *held):
    return factory(*held), list(held)


def with_attributes(p, built):
    instance, owned = built
    return instance, [*owned, Attributes(instance, p)]


def compound(factory, p):
    # Owns its predicates; the weak reference to it (kept alive by the row)
    # is not owned.
    instance = factory(*(held := [p(), p(), p()]))
    return instance, held, weakref.ref(instance)


class Result:
    """A value a memoized target answers: no probe, not carried by a copy."""


def memoize_with_entries(m, p):
    # Owns its target, its eviction callback, each cached result, each key
    # it holds strongly (one without weak references) and the weak reference
    # that watches each other key; a weakly held key is not its own.
    instance = m.memoize_one_arg(p(Result(), Result()))
    strong_key, weak_key = [], p()
    held = [instance(strong_key), instance(weak_key)]
    (watcher,) = weakref.getweakrefs(weak_key)
    owned = [instance.target, *held, strong_key, callback_of(instance), watcher]
    return instance, owned, weak_key


def callback_of(instance):
    # Bound to the instance and made at construction: found among what the
    # collector sees as the only bound method whose self is the instance.
    return next(r for r in gc.get_referents(instance)
                if type(r) is types.BuiltinMethodType and r.__self__ is instance)


def first_over_its_tuple(m, p):
    instance = m.first(p(), p())
    return instance, [instance.elements]  # owns the tuple, not its items


ROWS = {
    "quandrel.functional.compose": lambda m, p: owning(m.compose, p(), p()),
    # functions given one by one, kept in the record (a container: test_traverse)
    "quandrel.functional.composeN": lambda m, p: owning(m.composeN, p(), p(), p()),
    "quandrel.functional.firstof": lambda m, p: owning(m.firstof, p(), p(), p()),
    "quandrel.functional.first": first_over_its_tuple,
    "quandrel.functional.either": lambda m, p: owning(m.either, p(), p()),
    "quandrel.functional.callall": lambda m, p: owning(m.callall, [p(), p()]),
    "quandrel.functional.juxt": lambda m, p: with_attributes(p, owning(m.juxt, p(), p(), p())),
    # four transforms: past the variants with a fixed array
    "quandrel.functional.spread": lambda m, p: with_attributes(
        p, owning(m.spread, *(p() for _ in range(5)))
    ),
    "quandrel.functional.side_effect": lambda m, p: owning(m.side_effect, p()),
    "quandrel.functional.selfapply": lambda m, p: owning(m.selfapply, p()),
    "quandrel.functional.deepwrap": lambda m, p: owning(m.deepwrap, p(), p()),
    # two (test, then) pairs and the fallback
    "quandrel.functional.dispatch": lambda m, p: owning(m.dispatch, *(p() for _ in range(5))),
    "quandrel.functional.InstanceTest": lambda m, p: owning(m.isinstanceof, p.type(), p.type()),
    "quandrel.functional.partial": lambda m, p: with_attributes(
        p, owning(m.partial, p(), p(), p())
    ),
    "quandrel.functional.lazy": lambda m, p: with_attributes(p, owning(m.lazy, p(), p(), p())),
    "quandrel.functional.repeatedly": lambda m, p: with_attributes(
        p, owning(m.repeatedly, p(), p(), p())
    ),
    # the function, two prefix transforms and the rest transform
    "quandrel.functional.mapcall": lambda m, p: owning(m.mapcall, *(p() for _ in range(4))),
    "quandrel.functional.mapargs": lambda m, p: owning(m.mapargs, p(), p()),
    "quandrel.functional.positional_param_transform": lambda m, p: (
        m.positional_param_transform(function := p(), transform := p(), 1),
        [function, transform],
    ),
    "quandrel.functional.apply_list": lambda m, p: owning(m.apply_list, p(), p(), p()),
    "quandrel.functional.pack_call": lambda m, p: (m.pack_call(2, probe := p()), [probe]),
    "quandrel.functional.dropargs": lambda m, p: with_attributes(
        p, (m.dropargs(probe := p(), 2), [probe])
    ),
    "quandrel.functional.anyargs": lambda m, p: owning(m.anyargs, p()),
    # The extractors hold no callable and take no part in collection.
    "quandrel.functional.param": lambda m, p: (m.param("x", 1), []),
    "quandrel.functional.positional_param": lambda m, p: (m.positional_param(1), []),
    "quandrel.functional.indexed": lambda m, p: (m.indexed(1), []),
    # The base has no instances: its subtypes' rows cover its record.
    "quandrel.functional.many_predicate": None,
    "quandrel.functional.and_predicate": lambda m, p: compound(m.and_predicate, p),
    "quandrel.functional.or_predicate": lambda m, p: compound(m.or_predicate, p),
    "quandrel.functional.not_predicate": lambda m, p: owning(m.not_predicate, p()),
    "quandrel.functional.spread_and": lambda m, p: (m.spread_and(probe := p(), 1), [probe]),
    "quandrel.functional.spread_or": lambda m, p: (m.spread_or(probe := p(), 1), [probe]),
    "quandrel.functional.TypePredicate": lambda m, p: owning(m.TypePredicate, p.type()),
    "quandrel.functional.iterate": lambda m, p: owning(m.iterate, p(), p()),
    "quandrel.functional.walker": lambda m, p: owning(m.walker, p()),
    "quandrel.functional.memoize_one_arg": memoize_with_entries,
    "quandrel.functional.ternary_predicate": lambda m, p: owning(
        m.ternary_predicate, p(), p(), p()
    ),
    "quandrel.functional.if_then_else": lambda m, p: owning(m.if_then_else, p(), p(), p()),
    "quandrel.functional.when": lambda m, p: owning(m.when, p(), p()),
    "quandrel.functional.when_not": lambda m, p: owning(m.when_not, p(), p()),
    "quandrel.functional.when_predicate": lambda m, p: owning(m.when_predicate, p(), p()),
    "quandrel.functional.when_not_none": lambda m, p: owning(m.when_not_none, p()),
    "quandrel.functional.arity_dispatch": lambda m, p: owning(m.arity_dispatch, p(), p(), p()),
    "quandrel.functional.advice": lambda m, p: owning(m.advice, p(), p(), p(), p()),
    "quandrel.functional.intercept": lambda m, p: owning(m.intercept, p(), p(), p(), p()),
    "quandrel.functional.catch_exception": lambda m, p: owning(
        m.catch_exception, p(), p.type(), p()
    ),
    # the name too: a str subclass instance can hold the invoker
    "quandrel.functional.method_invoker": lambda m, p: owning(
        m.method_invoker, p(), p.name("method"), p()
    ),
    "quandrel.functional.always": lambda m, p: owning(m.always, p()),
    "quandrel.functional.constantly": lambda m, p: owning(m.constantly, p()),
}
