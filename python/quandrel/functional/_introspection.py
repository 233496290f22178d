"""Every callable instance answers ``inspect.signature``, ``__name__`` and
``__qualname__``, computed when read (nothing is stored, no call slows down).

Signatures, from the signatures of the callables held:

- wrappers that pass the call through (``when``, ``when_not``,
  ``when_predicate``, ``when_not_none``, ``deepwrap``, ``selfapply``,
  ``advice``, ``intercept``, ``catch_exception``, ``mapcall``, ``mapargs``,
  ``positional_param_transform``, ``not_predicate``, ``method_invoker``):
  the wrapped callable's; ``memoize_one_arg``: its target's first parameter,
  positional-only, as the call takes exactly one argument;
- ``partial`` drops the bound leading parameters, as ``functools.partial``
  does; ``compose(f, g)`` takes g's parameters and f's return annotation;
  ``composeN`` the first function's parameters and the last one's return;
- calls that ignore their arguments (``lazy``, ``repeatedly``, ``anyargs``,
  ``always``, ``constantly``, ``partial`` with ``required=0``):
  ``(*args, **kwargs)``, with the held function's return annotation;
- callables that all get the same arguments (``first``, ``firstof``,
  ``either``, ``callall``, ``juxt``, ``spread``'s transforms, ``dispatch``,
  the compound predicates, ``ternary_predicate``, ``if_then_else``'s
  branches): the parameters they share, ``(*args, **kwargs)`` when they
  differ;
- extractors and tests, what their call takes: ``indexed`` and ``walker``
  one positional argument, ``positional_param(i)`` at least i + 1,
  ``dropargs(f, n)`` n positional arguments before f's parameters,
  ``apply_list`` the items before the rest, ``side_effect`` and
  ``TypePredicate`` at least one;
- wherever no single answer is right: ``(*args, **kwargs)``.

Names:

- the types that forward attribute reads to a wrapped callable
  (``partial``, ``lazy``, ``deepwrap``, ``apply_list``, ``pack_call``,
  ``mapcall``, ``mapargs``, ``positional_param_transform``,
  ``when_not_none``, ``arity_dispatch``) answer its names; they answer
  ``__class__``, ``__signature__`` and ``__wrapped__`` (the wrapped callable)
  themselves;
- ``memoize_one_arg``, ``advice``, ``intercept`` and ``catch_exception``
  stand for the function they wrap, as a decorator made with
  ``functools.wraps`` does, and answer its names; ``memoize_one_arg`` also
  its ``__module__`` and ``__doc__``, and the function itself as
  ``__wrapped__``, as ``functools.lru_cache`` does;
- every other instance is named after its type and what it holds, as it was
  built: ``compose(show, int)``, ``juxt(len, compose(abs, int))``,
  ``constantly(5)``; a callable shows by its ``__name__`` (by its
  ``__qualname__`` in the qualified name), any other value by its short repr.

An instance with a dictionary (``juxt``, ``spread``, a subclass's) keeps a
value written to any of these attributes, and answers it, as a function does.

Ignored keywords: ``partial`` ignores construction keywords other than
``required``, and ``lazy`` ignores all: a construction that ignores any
warns once, with a ``RuntimeWarning`` naming them (``partial(int,
base=2)`` binds nothing and says so). The call itself never warns.
"""
# Each answer is derived from the instance's pickling recipe, __reduce__():
# what it was built from.

import functools
import inspect
import reprlib

_P = inspect.Parameter
_EMPTY = inspect.Signature.empty
_ANY = inspect.Signature([_P("args", _P.VAR_POSITIONAL), _P("kwargs", _P.VAR_KEYWORD)])
_PACKAGE = "quandrel.functional"

# Past this many leading positional arguments a signature spells no names.
_SPELLED = 64


# What an instance was built from ---------------------------------------------


def _kind(instance):
    """The name of the module's type the instance is (or derives from)."""
    for cls in type(instance).__mro__:
        if cls.__module__ == _PACKAGE:
            return cls.__name__
    raise TypeError(f"{type(instance).__name__} is not a {_PACKAGE} type")


def _recipe(instance):
    """(constructor keywords, constructor arguments)."""
    maker, arguments = instance.__reduce__()[:2]
    keywords = maker.keywords if isinstance(maker, functools.partial) else {}
    return keywords, arguments


def _signature(function):
    """function's signature, or None where inspect has none for it. Each
    helper below asks once per held callable: a nest of combinators is
    walked once, however deep."""
    if not callable(function):
        return None
    try:
        # One of ours is asked directly: inspect would read its __signature__
        # twice (unwrap's check, then the value), twice per level of a nest.
        if _answers(type(function)):
            return signature(function)
        return inspect.signature(function)
    except (TypeError, ValueError, RecursionError):
        return None


def _answers(cls):
    """Whether instances of cls take their __signature__ from here."""
    found = inspect.getattr_static(cls, "__signature__", None)
    return type(found).__module__ == __name__ and type(found).__name__ == "introspected"


def _returns(signature):
    return _EMPTY if signature is None else signature.return_annotation


def _parameters_of(function, returns=None):
    """function's parameters, with the return annotation of `returns`
    (function's own when not given); (*args, **kwargs) where function has no
    signature."""
    signature = _signature(function)
    annotation = _returns(signature if returns is None else _signature(returns))
    return (signature or _ANY).replace(return_annotation=annotation)


def _passed_through(function):
    """The parameters of a function whose result is not the call's."""
    return (_signature(function) or _ANY).replace(return_annotation=_EMPTY)


def _common(functions, target=None, last_returns=False):
    """The parameters all of `functions` share, when they are the same;
    (*args, **kwargs) where they differ or one has no signature. The return
    annotation is target's, or with `last_returns` the last function's."""
    parameters = signature = None
    for function in functions:
        signature = _signature(function)
        if signature is None:
            return _ANY
        found = list(signature.parameters.values())
        if parameters is not None and found != parameters:
            return _ANY
        parameters = found
    if parameters is None:
        return _ANY
    returns = _returns(signature if last_returns else _signature(target))
    return inspect.Signature(parameters, return_annotation=returns)


def _leading(count, rest=None):
    """`count` positional-only parameters before `rest`'s parameters (or
    before *args, **kwargs); None where that cannot be spelled."""
    if count > _SPELLED:
        return None
    rest = _ANY if rest is None else rest
    names = [f"arg{i}" for i in range(count)]
    if set(rest.parameters).intersection(names):
        return None
    leading = [_P(name, _P.POSITIONAL_ONLY) for name in names]
    try:
        return rest.replace(parameters=[*leading, *rest.parameters.values()])
    except ValueError:  # rest has a default a required one would follow
        return None


def _bound(function, count):
    """function's signature with `count` leading positional arguments
    given, as inspect shows a functools.partial: the parameters they fill
    are gone, *args takes any left over."""
    signature = _signature(function)
    if signature is None:
        return _ANY
    kept = []
    for parameter in signature.parameters.values():
        if count and parameter.kind in (_P.POSITIONAL_ONLY, _P.POSITIONAL_OR_KEYWORD):
            count -= 1
            continue
        if parameter.kind is _P.VAR_POSITIONAL:
            count = 0
        kept.append(parameter)
    if count:
        return _ANY  # more bound than the function takes: every call fails
    return signature.replace(parameters=kept)


def _ignoring(function=None):
    """The signature of a call that ignores its arguments."""
    return _ANY.replace(return_annotation=_returns(_signature(function)))


def _one(name, returns):
    return inspect.Signature([_P(name, _P.POSITIONAL_ONLY)], return_annotation=returns)


def _single_positional(function):
    """memoize_one_arg: exactly one positional argument, named and
    annotated as the target's first parameter."""
    signature = _signature(function)
    for parameter in () if signature is None else signature.parameters.values():
        if parameter.kind in (_P.POSITIONAL_ONLY, _P.POSITIONAL_OR_KEYWORD):
            return inspect.Signature(
                [parameter.replace(kind=_P.POSITIONAL_ONLY, default=_P.empty)],
                return_annotation=signature.return_annotation,
            )
        break
    return _one("arg", _returns(signature))


def _method(obj, name):
    try:
        return getattr(obj, name)
    except Exception:  # the call looks it up afresh: no answer now is no error
        return None


def _dispatch_callables(arguments):
    return [argument for argument in arguments if callable(argument)]


_ONE_OBJECT = inspect.Signature(
    [_P("obj", _P.POSITIONAL_ONLY), _P("args", _P.VAR_POSITIONAL), _P("kwargs", _P.VAR_KEYWORD)]
)


def _composeN(arguments):
    functions = arguments[0] if len(arguments) == 1 else arguments
    if type(functions) not in (tuple, list) or not functions:
        return _ANY  # an iterable is read at each call: no fixed first function
    return _parameters_of(functions[0], returns=functions[-1])


def _partial(keywords, arguments):
    function, bound = arguments[0], arguments[1:]
    if keywords.get("required") == 0:
        return _ignoring(function)
    return _bound(function, len(bound))


def _dropargs(arguments):
    function, count = arguments
    return _leading(count, _signature(function)) or _ANY


def _positional_param(arguments):
    (index,) = arguments
    return _leading(index + 1) or _ANY


def _if_then_else(arguments):
    test, then, otherwise = arguments[:3]
    branches = [branch for branch in (then, otherwise) if branch is not None]
    if len(branches) < 2:
        return _ANY  # a branch left out answers the argument itself
    return _common(branches)


_SIGNATURES = {
    "compose": lambda k, a: _parameters_of(a[1], returns=a[0]),
    "composeN": lambda k, a: _composeN(a),
    "first": lambda k, a: _common(a),
    "firstof": lambda k, a: _common(a),
    "either": lambda k, a: _common(a),
    "callall": lambda k, a: (
        _common(a[0], last_returns=True) if type(a[0]) in (tuple, list) else _ANY
    ),
    "juxt": lambda k, a: _common(a),
    # The transforms take the call's arguments; the target their results.
    "spread": lambda k, a: _common(a[1:], target=a[0]),
    "side_effect": lambda k, a: _ONE_OBJECT,
    "selfapply": lambda k, a: _passed_through(a[0]),
    "deepwrap": lambda k, a: _passed_through(a[1]),
    "dispatch": lambda k, a: _common(_dispatch_callables(a)),
    "InstanceTest": lambda k, a: _one("obj", _EMPTY),
    "partial": _partial,
    "lazy": lambda k, a: _ignoring(a[0]),
    "repeatedly": lambda k, a: _ignoring(a[0]),
    "apply_list": lambda k, a: inspect.Signature(
        [_P("items", _P.POSITIONAL_ONLY), *_ANY.parameters.values()],
        return_annotation=_returns(_signature(a[0])),
    ),
    "pack_call": lambda k, a: _ignoring(a[1]),
    "mapcall": lambda k, a: _parameters_of(a[0]),
    "mapargs": lambda k, a: _parameters_of(a[0]),
    "positional_param_transform": lambda k, a: _parameters_of(a[0]),
    "dropargs": lambda k, a: _dropargs(a),
    "anyargs": lambda k, a: _ignoring(a[0]),
    "param": lambda k, a: _ANY,
    "positional_param": lambda k, a: _positional_param(a),
    "indexed": lambda k, a: _one("sequence", _EMPTY),
    "many_predicate": lambda k, a: _common(a),
    "and_predicate": lambda k, a: _common(a),
    "or_predicate": lambda k, a: _common(a),
    "not_predicate": lambda k, a: _passed_through(a[0]),
    "spread_and": lambda k, a: _ANY,
    "spread_or": lambda k, a: _ANY,
    "TypePredicate": lambda k, a: _ONE_OBJECT,
    "walker": lambda k, a: _one("obj", _EMPTY),
    "memoize_one_arg": lambda k, a: _single_positional(a[0]),
    "ternary_predicate": lambda k, a: _common(a[1:]),
    "if_then_else": lambda k, a: _if_then_else(a),
    "when": lambda k, a: _parameters_of(a[1]),
    "when_not": lambda k, a: _parameters_of(a[1]),
    "when_predicate": lambda k, a: _parameters_of(a[1]),
    "when_not_none": lambda k, a: _parameters_of(a[0]),
    "arity_dispatch": lambda k, a: _ANY,
    "advice": lambda k, a: _parameters_of(a[0]),
    "intercept": lambda k, a: _parameters_of(a[0]),
    "catch_exception": lambda k, a: _parameters_of(a[0]),
    "method_invoker": lambda k, a: _parameters_of(_method(a[0], a[1])),
    "always": lambda k, a: _ignoring(a[0]),
    "constantly": lambda k, a: _ANY,
}


def signature(instance):
    keywords, arguments = _recipe(instance)
    return _SIGNATURES[_kind(instance)](keywords, arguments)


# Names -------------------------------------------------------------------------

# Wrappers that stand for the one function they call, as a decorator made
# with functools.wraps does: they answer its names.
_WRAPPERS = {"memoize_one_arg": 0, "advice": 0, "intercept": 0, "catch_exception": 0}


def _part(value, attribute):
    """How a held object shows in a derived name: a callable (or a class)
    by its own name, any other value by its short repr."""
    if callable(value):
        try:
            name = getattr(value, attribute)
        except Exception:
            name = None
        if isinstance(name, str):
            return name
        return type(value).__name__
    return reprlib.repr(value)


def _name(instance, attribute):
    kind = _kind(instance)
    _, arguments = _recipe(instance)
    if kind in _WRAPPERS:
        return _part(arguments[_WRAPPERS[kind]], attribute)
    if kind == "composeN" and len(arguments) == 1 and type(arguments[0]) in (tuple, list):
        arguments = arguments[0]
    if kind == "callall" and type(arguments[0]) in (tuple, list):
        arguments = arguments[0]
    held = ", ".join(_part(argument, attribute) for argument in arguments)
    return f"{kind}({held})"


def answer(instance, name):
    if name == "__signature__":
        return signature(instance)
    if name in ("__name__", "__qualname__"):
        return _name(instance, name)
    # memoize_one_arg's wrapper names, functools.lru_cache's
    target = _recipe(instance)[1][0]
    if name == "__wrapped__":
        return target
    return getattr(target, name)
