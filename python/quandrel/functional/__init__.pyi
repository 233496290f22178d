"""Types of the native functional building blocks (the extension module
_quandrel_functional_debug re-exports these)."""
import builtins
from collections.abc import Callable, Iterable, Iterator, Mapping
from inspect import Signature
from types import TracebackType
from typing import (
    Any, Concatenate, Generic, Never, Protocol, SupportsIndex, TypeAlias, TypeGuard, TypeVar, final, overload,
)

from typing_extensions import ParamSpec, Self, disjoint_base

__version__: str
__all__ = [
    "TypePredicate",
    "advice",
    "always",
    "and_predicate",
    "anyargs",
    "apply",
    "apply_list",
    "arity_dispatch",
    "call",
    "callall",
    "catch_exception",
    "compose",
    "composeN",
    "constantly",
    "deepwrap",
    "dispatch",
    "dropargs",
    "either",
    "first",
    "first_arg",
    "firstof",
    "identity",
    "if_then_else",
    "indexed",
    "instance_test",
    "intercept",
    "isinstanceof",
    "iterate",
    "juxt",
    "lazy",
    "many_predicate",
    "mapargs",
    "mapcall",
    "memoize_one_arg",
    "method_invoker",
    "not_predicate",
    "notinstance_test",
    "or_predicate",
    "pack_call",
    "param",
    "partial",
    "positional_param",
    "positional_param_transform",
    "repeatedly",
    "selfapply",
    "side_effect",
    "spread",
    "spread_and",
    "spread_or",
    "ternary_predicate",
    "typeof",
    "walker",
    "when",
    "when_not",
    "when_not_none",
    "when_predicate",
]

_T = TypeVar("_T")
_R = TypeVar("_R")
_S = TypeVar("_S")
_T1 = TypeVar("_T1")
_T2 = TypeVar("_T2")
_T3 = TypeVar("_T3")
_T4 = TypeVar("_T4")
_T5 = TypeVar("_T5")
_T6 = TypeVar("_T6")
_A1 = TypeVar("_A1")
_A2 = TypeVar("_A2")
_A3 = TypeVar("_A3")
_A4 = TypeVar("_A4")
# The parameters of a call. It defaults to `...`, so that an annotation that
# names the result alone (`compose[str]`) still means any parameters.
_P = ParamSpec("_P", default=...)

def typeof(obj: _T, /) -> type[_T]:
    """Return the exact type of obj (equivalent to type(obj)).

    Args:
        obj: Any object.

    Returns:
        The type object of obj.

    Example:
        >>> typeof(True), typeof([])
        (<class 'bool'>, <class 'list'>)
    """
def identity(obj: _T, /) -> _T:
    """Return obj unchanged (identity function).

    Useful as a default or no-op in functional pipelines.

    Returns:
        obj, unchanged.

    Example:
        >>> sorted(['b', 'C', 'a'], key=identity)
        ['C', 'a', 'b']
    """
def apply(func: Callable[..., _R], /, *args: Any, **kwargs: Any) -> _R:
    """Call func with the given arguments (like func(*args, **kwargs)).

    Useful for applying functions stored in data structures.

    Returns:
        The result of the call.

    Example:
        >>> apply(max, 1, -5, key=abs)
        -5
        >>> [apply(f, 'a b') for f in (str.split, len)]
        [['a', 'b'], 3]
    """
def call(func: Callable[..., _R], args: Iterable[Any], kwargs: Mapping[str, Any] | None, /) -> _R:
    """Call func with packed positional args and kwargs.

    Args:
        func: The callable.
        args: A sequence (or any iterable) of positional arguments.
        kwargs: A dict of keyword arguments, or None.

    Returns:
        The result of func(*args, **kwargs).

    Example:
        >>> call(max, (1, -5), {'key': abs}), call(max, [1, 2], None)
        (-5, 2)
    """
def first_arg(arg: _T, /, *args: Any, **kwargs: Any) -> _T:
    """Return the first positional argument, ignoring the rest.

    Useful for extracting values in pipelines. At least one positional
    argument is required.

    Example:
        >>> first_arg('a', 'b', key='c')
        'a'
    """
# Every function but the last may give None (the next one is tried then);
# the last one's result is returned as it is. The call's arguments are
# checked against the first function.
@overload
def firstof(f1: Callable[_P, _R], /) -> Callable[_P, _R]:
    """Return the first non-None result from a sequence of functions.

    Calling the result calls the functions in order with the call's
    arguments until one returns something other than None, and returns
    that; the last function's result is returned as it is, None included.
    None decides, not falsiness: 0, '' and False are results. The result is
    a quandrel.functional.firstof object, which behaves as first() does and
    pickles and copies like the public types.

    Example:
        >>> cache, database = {'a': 1}, {'a': 9, 'b': 0}
        >>> lookup = firstof(cache.get, database.get, lambda key: 'default')
        >>> lookup('a'), lookup('b'), lookup('z')
        (1, 0, 'default')
    """
@overload
def firstof(f1: Callable[_P, _T1 | None], f2: Callable[..., _R], /) -> Callable[_P, _T1 | _R]: ...
@overload
def firstof(
    f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None], f3: Callable[..., _R], /
) -> Callable[_P, _T1 | _T2 | _R]: ...
@overload
def firstof(
    f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None], f3: Callable[..., _T3 | None],
    f4: Callable[..., _R], /,
) -> Callable[_P, _T1 | _T2 | _T3 | _R]: ...
@overload
def firstof(
    f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None], f3: Callable[..., _T3 | None],
    f4: Callable[..., _T4 | None], f5: Callable[..., _R], /,
) -> Callable[_P, _T1 | _T2 | _T3 | _T4 | _R]: ...
@overload
def firstof(
    f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None], f3: Callable[..., _T3 | None],
    f4: Callable[..., _T4 | None], f5: Callable[..., _T5 | None], f6: Callable[..., _R], /,
) -> Callable[_P, _T1 | _T2 | _T3 | _T4 | _T5 | _R]: ...
@overload
def firstof(*functions: Callable[..., Any]) -> Callable[..., Any]: ...

# Pairs of (test, then), and an optional last fallback; with no fallback a
# call that no test matches gives None.
@overload
def dispatch(test1: Callable[..., object], then1: Callable[..., _T1], /) -> Callable[..., _T1 | None]:
    """dispatch(test1, then1, test2, then2, ..., [otherwise])

    Create a dispatch/case expression with predicate-function pairs.

    Calling the result tries each test in order with the call's arguments;
    the first test whose answer is truthy has its then function called with
    the same arguments, and later tests are not called. With an odd number
    of arguments the last one is the fallback; without one, a call that no
    test matches returns None. The result is a quandrel.functional.dispatch
    object, which pickles and copies like the public types.

    Example:
        >>> describe = dispatch(lambda v: isinstance(v, bool), lambda v: 'flag',
        ...                     lambda v: isinstance(v, int), lambda v: 'number',
        ...                     repr)
        >>> describe(True), describe(3), describe('x')
        ('flag', 'number', "'x'")
        >>> print(dispatch(lambda v: v, str)(0))  # no match, no fallback
        None
    """
@overload
def dispatch(
    test1: Callable[..., object], then1: Callable[..., _T1], otherwise: Callable[..., _T2], /
) -> Callable[..., _T1 | _T2]: ...
@overload
def dispatch(
    test1: Callable[..., object], then1: Callable[..., _T1],
    test2: Callable[..., object], then2: Callable[..., _T2], /,
) -> Callable[..., _T1 | _T2 | None]: ...
@overload
def dispatch(
    test1: Callable[..., object], then1: Callable[..., _T1],
    test2: Callable[..., object], then2: Callable[..., _T2], otherwise: Callable[..., _T3], /,
) -> Callable[..., _T1 | _T2 | _T3]: ...
@overload
def dispatch(
    test1: Callable[..., object], then1: Callable[..., _T1],
    test2: Callable[..., object], then2: Callable[..., _T2],
    test3: Callable[..., object], then3: Callable[..., _T3], /,
) -> Callable[..., _T1 | _T2 | _T3 | None]: ...
@overload
def dispatch(
    test1: Callable[..., object], then1: Callable[..., _T1],
    test2: Callable[..., object], then2: Callable[..., _T2],
    test3: Callable[..., object], then3: Callable[..., _T3], otherwise: Callable[..., _T4], /,
) -> Callable[..., _T1 | _T2 | _T3 | _T4]: ...
@overload
def dispatch(*args: Callable[..., Any]) -> Callable[..., Any]: ...
# True proves an instance of cls; False proves nothing (andnot, and an ABC's
# registered classes answer False), so a TypeGuard, not a TypeIs. The second
# form is for mypy, which refuses an abstract class as a type[_T].
@overload
def isinstanceof(cls: type[_T], andnot: type = ...) -> Callable[[object], TypeGuard[_T]]:
    """Create a predicate that tests isinstance(obj, cls).

    The test is structural: the object's type or a type in its MRO. Metaclass
    __instancecheck__ hooks and virtual subclasses do not count, so an ABC
    only matches the classes that really derive from it.

    Args:
        cls: The type to test against.
        andnot: Optional type to exclude: instances of it answer False.

    Returns:
        A callable predicate of one argument answering True or False.

    Example:
        >>> is_number = isinstanceof(int, bool)
        >>> is_number(3), is_number(True), is_number('3')
        (True, False, False)
        >>> from collections.abc import Sequence
        >>> isinstanceof(Sequence)([]), isinstance([], Sequence)
        (False, True)
    """
@overload
def isinstanceof(cls: type, andnot: type = ...) -> Callable[[object], bool]: ...
def instance_test(cls: type[_T], /) -> Callable[[object], _T | None]:
    """Create a predicate: returns obj if isinstance(obj, cls), else None.

    Useful in first() chains to filter by type. The test is structural, as
    for isinstanceof.

    Example:
        >>> as_number = first(instance_test(int), lambda v: int(v.strip()))
        >>> as_number(4), as_number(' 12 ')
        (4, 12)
    """
def notinstance_test(cls: type, /) -> Callable[[_T], _T | None]:
    """Create a predicate: returns obj if NOT isinstance(obj, cls), else None.

    The inverse of instance_test.

    Example:
        >>> not_text = notinstance_test(str)
        >>> not_text(3), not_text('a')
        (3, None)
    """

class _Binds(Generic[_R]):
    # Read through an instance of a class that holds it, a bound method
    # (whose first argument, the instance, is not checked).
    __signature__: Signature
    __name__: str
    __qualname__: str
    @overload
    def __get__(self, obj: None, type: type | None = ..., /) -> Self: ...
    @overload
    def __get__(self, obj: object, type: type | None = ..., /) -> Callable[..., _R]: ...

class _Method(_Binds[_R]):
    # Calls take anything and return _R.
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class compose(_Binds[_R], Generic[_R, _P]):
    """Compose two functions: compose(f, g)(x) == f(g(x)).

    An optimized two-function composition using cached vectorcall. It behaves
    like a normal callable for attribute access: f and g can be read and
    replaced. It runs right to left, g first; composeN runs left to right.

    Args:
        f: The outer function, applied to the result of g.
        g: The inner function, called with the arguments.

    Returns:
        A callable that applies g and then f.

    Example:
        >>> inc, double = (lambda n: n + 1), (lambda n: n * 2)
        >>> compose(inc, double)(3)  # inc(double(3)): double runs first
        7
        >>> strip_upper = compose(str.upper, str.strip)
        >>> strip_upper('  hello  ')
        'HELLO'
        >>> strip_upper.f = str.title
        >>> strip_upper('  hello  ')
        'Hello'
    """
    f: Callable[[Any], _R]
    g: Callable[_P, Any]
    # g's result must be something f takes.
    def __init__(self, f: Callable[[_T], _R], g: Callable[_P, _T]) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class composeN(Generic[_R, _P]):
    """Compose multiple functions into a single callable.

    The first function is called with all arguments, its result is passed to
    the second, and so on: composeN runs left to right, composeN(f, g)(x) ==
    g(f(x)), the reverse of compose(f, g) and of the usual compose of other
    libraries. Tuple and list containers take an optimized path; any other
    iterable falls back to generic iteration. A lone argument is the
    container of the functions, and a list is read at every call.

    Args:
        *functions: One or more callables, or a single iterable of callables.

    Returns:
        A callable that applies the functions in order, the last one outermost.

    Example:
        >>> strip_upper = composeN(str.strip, str.upper)
        >>> strip_upper('  hello  ')
        'HELLO'
        >>> inc, double = (lambda n: n + 1), (lambda n: n * 2)
        >>> composeN(inc, double)(3)  # double(inc(3)): inc runs first
        8
        >>> compose(inc, double)(3), compose(double, inc)(3)
        (7, 8)
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # The first function takes the call's arguments; each further one takes
    # the result before it. One argument alone is the container of functions;
    # past six functions, nothing is checked.
    @property
    def functions(self) -> Any: ...
    @overload
    def __init__(self: composeN[Any], functions: Iterable[Callable[..., Any]], /) -> None: ...
    @overload
    def __init__(self: composeN[_R, _P], f1: Callable[_P, _T1], f2: Callable[[_T1], _R], /) -> None: ...
    @overload
    def __init__(
        self: composeN[_R, _P], f1: Callable[_P, _T1], f2: Callable[[_T1], _T2],
        f3: Callable[[_T2], _R], /,
    ) -> None: ...
    @overload
    def __init__(
        self: composeN[_R, _P], f1: Callable[_P, _T1], f2: Callable[[_T1], _T2],
        f3: Callable[[_T2], _T3], f4: Callable[[_T3], _R], /,
    ) -> None: ...
    @overload
    def __init__(
        self: composeN[_R, _P], f1: Callable[_P, _T1], f2: Callable[[_T1], _T2],
        f3: Callable[[_T2], _T3], f4: Callable[[_T3], _T4], f5: Callable[[_T4], _R], /,
    ) -> None: ...
    @overload
    def __init__(
        self: composeN[_R, _P], f1: Callable[_P, _T1], f2: Callable[[_T1], _T2],
        f3: Callable[[_T2], _T3], f4: Callable[[_T3], _T4], f5: Callable[[_T4], _T5],
        f6: Callable[[_T5], _R], /,
    ) -> None: ...
    @overload
    def __init__(
        self: composeN[Any], f1: Callable[..., Any], f2: Callable[..., Any], f3: Callable[..., Any],
        f4: Callable[..., Any], f5: Callable[..., Any], f6: Callable[..., Any],
        f7: Callable[..., Any], /, *functions: Callable[..., Any],
    ) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class first(Generic[_R, _P]):
    """Return the result of the first function that doesn't return None.

    Functions are called in order with the same arguments until one returns
    a value other than None; if all of them return None, so does the call.
    None decides, not falsiness: 0, '' and False are results.

    Example:
        >>> cache, database = {'a': 1}, {'a': 9, 'b': 0}
        >>> lookup = first(cache.get, database.get, lambda key: 'default')
        >>> lookup('a'), lookup('b'), lookup('z')
        (1, 0, 'default')
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # A call gives the first result that is not None, or None. Its
    # arguments are checked against the first function.
    @property
    def elements(self) -> tuple[Any, ...]: ...
    @overload
    def __new__(cls, f1: Callable[_P, _T1 | None], /) -> first[_T1, _P]: ...
    @overload
    def __new__(
        cls, f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None], /
    ) -> first[_T1 | _T2, _P]: ...
    @overload
    def __new__(
        cls, f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None],
        f3: Callable[..., _T3 | None], /,
    ) -> first[_T1 | _T2 | _T3, _P]: ...
    @overload
    def __new__(
        cls, f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None],
        f3: Callable[..., _T3 | None], f4: Callable[..., _T4 | None], /,
    ) -> first[_T1 | _T2 | _T3 | _T4, _P]: ...
    @overload
    def __new__(
        cls, f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None],
        f3: Callable[..., _T3 | None], f4: Callable[..., _T4 | None],
        f5: Callable[..., _T5 | None], /,
    ) -> first[_T1 | _T2 | _T3 | _T4 | _T5, _P]: ...
    @overload
    def __new__(
        cls, f1: Callable[_P, _T1 | None], f2: Callable[..., _T2 | None],
        f3: Callable[..., _T3 | None], f4: Callable[..., _T4 | None],
        f5: Callable[..., _T5 | None], f6: Callable[..., _T6 | None], /,
    ) -> first[_T1 | _T2 | _T3 | _T4 | _T5 | _T6, _P]: ...
    @overload
    def __new__(cls, *functions: Callable[..., Any]) -> first[Any]: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R | None: ...

@final
class either(Generic[_R, _P]):
    """Try function 'a' first; if it returns None, try 'b' instead.

    An optimized two-function fallback using cached vectorcall. None
    decides, not falsiness; neither function may be None.

    Args:
        a: The primary function.
        b: The fallback function, called with the same arguments.

    Returns:
        The result of a if it is not None, otherwise the result of b.

    Example:
        >>> setting = either({'debug': False}.get, {'debug': True, 'level': 3}.get)
        >>> setting('debug'), setting('level'), setting('colour')
        (False, 3, None)
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # a's result unless it is None, else b's. The call's arguments are
    # checked against a.
    def __init__(
        self: either[_T1 | _T2, _P], a: Callable[_P, _T1 | None], b: Callable[..., _T2]
    ) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class callall(Generic[_R]):
    """Call all functions with the same arguments, return the last result.

    Each function is executed in order and the results of all but the last
    are discarded, which suits triggering several side effects at once. A
    list is read at every call, so functions appended later are called too.

    Args:
        functions: A list or tuple of callables (a new empty list if left out).

    Example:
        >>> seen = []
        >>> notify = callall([seen.append, print, len])
        >>> notify('saved')  # seen.append('saved'), print('saved'), len('saved')
        saved
        5
        >>> seen
        ['saved']
        >>> steps = []
        >>> record = callall((steps.append, lambda s: steps.append(s * 2), len))
        >>> record('x'), steps  # in order, and len's result
        (1, ['x', 'xx'])
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # A call returns the last function's result; None for a container that
    # is neither a tuple nor a list, or an empty one. A list may change
    # after construction, so its calls may give None too.
    functions: Any
    @overload
    def __new__(cls) -> callall[None]: ...
    @overload
    def __new__(cls, functions: tuple[Callable[..., _R]]) -> callall[_R]: ...
    @overload
    def __new__(cls, functions: tuple[Callable[..., Any], Callable[..., _R]]) -> callall[_R]: ...
    @overload
    def __new__(
        cls, functions: tuple[Callable[..., Any], Callable[..., Any], Callable[..., _R]]
    ) -> callall[_R]: ...
    @overload
    def __new__(
        cls,
        functions: tuple[Callable[..., Any], Callable[..., Any], Callable[..., Any], Callable[..., _R]],
    ) -> callall[_R]: ...
    @overload
    def __new__(
        cls,
        functions: tuple[
            Callable[..., Any], Callable[..., Any], Callable[..., Any], Callable[..., Any],
            Callable[..., _R],
        ],
    ) -> callall[_R]: ...
    @overload
    def __new__(
        cls,
        functions: tuple[
            Callable[..., Any], Callable[..., Any], Callable[..., Any], Callable[..., Any],
            Callable[..., Any], Callable[..., _R],
        ],
    ) -> callall[_R]: ...
    @overload
    def __new__(cls, functions: list[Callable[..., _R]]) -> callall[_R | None]: ...
    @overload
    def __new__(cls, functions: object) -> callall[Any]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@disjoint_base
class juxt(_Binds[_R]):
    """Juxtapose functions: call each with the same args, return tuple of results.

    Useful for computing several values from the same input:
    juxt(f, g, h)(x) == (f(x), g(x), h(x)).

    Example:
        >>> stats = juxt(min, max, sum)
        >>> stats([3, 1, 2])
        (1, 3, 6)
    """
    # _R is the tuple of the functions' results.
    @overload
    def __new__(cls, f1: Callable[..., _T1], /) -> juxt[tuple[_T1]]: ...
    @overload
    def __new__(cls, f1: Callable[..., _T1], f2: Callable[..., _T2], /) -> juxt[tuple[_T1, _T2]]: ...
    @overload
    def __new__(
        cls, f1: Callable[..., _T1], f2: Callable[..., _T2], f3: Callable[..., _T3], /
    ) -> juxt[tuple[_T1, _T2, _T3]]: ...
    @overload
    def __new__(
        cls, f1: Callable[..., _T1], f2: Callable[..., _T2], f3: Callable[..., _T3],
        f4: Callable[..., _T4], /,
    ) -> juxt[tuple[_T1, _T2, _T3, _T4]]: ...
    @overload
    def __new__(
        cls, f1: Callable[..., _T1], f2: Callable[..., _T2], f3: Callable[..., _T3],
        f4: Callable[..., _T4], f5: Callable[..., _T5], /,
    ) -> juxt[tuple[_T1, _T2, _T3, _T4, _T5]]: ...
    @overload
    def __new__(
        cls, f1: Callable[..., _T1], f2: Callable[..., _T2], f3: Callable[..., _T3],
        f4: Callable[..., _T4], f5: Callable[..., _T5], f6: Callable[..., _T6], /,
    ) -> juxt[tuple[_T1, _T2, _T3, _T4, _T5, _T6]]: ...
    @overload
    def __new__(cls, *functions: Callable[..., _T]) -> juxt[tuple[_T, ...]]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@disjoint_base
class spread(_Method[_R]):
    """Apply transforms to args, then pass transformed args to target.

    Each transform is called with all of the caller's arguments, and the
    results become the positional arguments of target:
    spread(f, t1, t2)(*args, **kwargs) == f(t1(*args, **kwargs), t2(*args, **kwargs)).

    Example:
        >>> spread(divmod, sum, len)([1, 2, 3])  # divmod(sum(x), len(x))
        (2, 0)
    """
    def __new__(cls, target: Callable[..., _R], /, *transforms: Callable[..., Any]) -> Self: ...

@final
class side_effect(Generic[_T]):
    """Execute a function for its side effect, returning the input unchanged.

    function(arg) is called, its result discarded and arg itself returned,
    so logging or observing fits into a pipeline without changing the data.

    Example:
        >>> pipeline = composeN(str.strip, side_effect(print), str.upper)
        >>> pipeline('  hi  ')
        hi
        'HI'
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, function: Callable[[_T], object]) -> Self: ...
    def __call__(self, arg: _T, /, *args: Any, **kwargs: Any) -> _T: ...

@final
class selfapply(_Method[_R]):
    """Call target, then call its result with the same arguments.

    selfapply(target)(*args, **kwargs) is target(*args, **kwargs)(*args, **kwargs):
    useful where a factory picks the function that processes its arguments.

    Example:
        >>> handlers = {int: lambda x: x + 1, str: str.upper}
        >>> handle = selfapply(lambda x: handlers[type(x)])
        >>> handle(1), handle('a')
        (2, 'A')
    """
    def __init__(self, target: Callable[..., Callable[..., _R]]) -> None: ...

@final
class deepwrap(_Binds[_R], Generic[_R, _P]):
    """Recursively wrap callable results with a transformer.

    target is called and wrapper applied to its result. If that is callable,
    a new deepwrap around it is returned, which goes on wrapping: useful for
    wrapping interfaces whose calls return more callables. Attribute reads
    and writes act on target.

    Args:
        wrapper: The transform applied to each result.
        target: The initial callable.

    Example:
        >>> def adder(a):
        ...     return lambda b: a + b
        >>> traced = deepwrap(lambda result: print('->', result) or result, adder)
        >>> add2 = traced(2)  # doctest: +ELLIPSIS
        -> <function adder.<locals>.<lambda> at ...>
        >>> add2(3)
        -> 5
        5
    """
    # Attribute reads and writes act on the target. A callable result is
    # wrapped again, and so still answers like the wrapper's result.
    def __init__(self, wrapper: Callable[[_T], _R], target: Callable[_P, _T]) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class partial(_Binds[_R], Generic[_R, _P]):
    """Create a partial application of a function with fixed arguments.

    Similar to functools.partial, but calls through vectorcall and joins the
    stored and the new arguments on the stack for minimal overhead.

    Args:
        func: The callable to wrap.
        *args: Positional arguments placed before the arguments of each call.
        required: 0 calls func with the stored arguments only, ignoring the
            call's; N > 0 requires the stored and passed arguments together
            to number exactly N; left out, the call's arguments are appended.

    Returns:
        A callable that prepends the stored arguments to any new ones.

    Example:
        >>> add = lambda a, b: a + b
        >>> add5 = partial(add, 5)
        >>> add5(3)
        8
        >>> partial(divmod, 7)(2)  # divmod(7, 2): the stored arguments first
        (3, 1)
    """
    # Every attribute read is answered by the wrapped callable. A call takes
    # what the bound arguments leave of the callable's parameters; past four
    # bound arguments, or with `required` given, anything.
    @overload
    def __new__(cls, func: Callable[_P, _R], /) -> partial[_R, _P]: ...
    @overload
    def __new__(cls, func: Callable[Concatenate[_A1, _P], _R], arg1: _A1, /) -> partial[_R, _P]: ...
    @overload
    def __new__(
        cls, func: Callable[Concatenate[_A1, _A2, _P], _R], arg1: _A1, arg2: _A2, /
    ) -> partial[_R, _P]: ...
    @overload
    def __new__(
        cls, func: Callable[Concatenate[_A1, _A2, _A3, _P], _R], arg1: _A1, arg2: _A2, arg3: _A3, /
    ) -> partial[_R, _P]: ...
    @overload
    def __new__(
        cls, func: Callable[Concatenate[_A1, _A2, _A3, _A4, _P], _R],
        arg1: _A1, arg2: _A2, arg3: _A3, arg4: _A4, /,
    ) -> partial[_R, _P]: ...
    @overload
    def __new__(
        cls, func: Callable[..., _R], arg1: Any, arg2: Any, arg3: Any, arg4: Any, arg5: Any, /,
        *args: Any,
    ) -> partial[_R]: ...
    @overload
    def __new__(cls, func: Callable[..., _R], /, *args: Any, required: int) -> partial[_R]: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: SupportsIndex, /) -> Any: ...
    def __setitem__(self, index: SupportsIndex, value: Any, /) -> None: ...
    def __getattr__(self, name: str) -> Any: ...

@disjoint_base
class lazy(_Method[_R]):
    """Defer a function call until invoked.

    Called with any arguments (they are ignored), the result invokes
    func(*args). Similar to partial(func, *args, required=0).

    Example:
        >>> total = lazy(sum, [1, 2, 3])
        >>> total()
        6
    """
    # Every attribute read is answered by the wrapped callable.
    def __new__(cls, func: Callable[..., _R], /, *args: Any) -> Self: ...
    def __getattr__(self, name: str) -> Any: ...

@final
class mapcall(_Method[_R]):
    """mapcall(function, arg0tx, arg1tx, ..., resttx)

    Apply per-position transforms to leading positional arguments and
    a rest transform to remaining positional args and all kwarg values
    before calling function.

    With rest_is_identity=True there is no rest transform: the remaining
    arguments and all keyword values pass unchanged. Attribute reads are
    answered by function; attribute writes reach it through the rest
    transform.

    Examples:
        >>> show = lambda *args, **kwargs: (args, kwargs)
        >>> mapcall(show, str)(1, x=2)
        (('1',), {'x': '2'})
        >>> mapcall(show, str, int, float)('a', '2', 3, d=1)
        (('a', 2, 3.0), {'d': 1.0})
        >>> mapcall(show, str, rest_is_identity=True)(1, 2, x=3)
        (('1', 2), {'x': 3})
    """
    # Attribute reads and writes act on the wrapped callable; a written
    # value passes through the rest transform first.
    def __new__(
        cls,
        function: Callable[..., _R],
        /,
        *transforms: Callable[[Any], Any],
        rest_is_identity: object = ...,
    ) -> Self: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@final
class mapargs(_Method[_R]):
    """Transform arguments before passing them to function.

    transform is applied to each argument from index `starting` on, and
    function is called with the transformed arguments. Values are also
    transformed when attributes are set on the instance.

    Args:
        function: The callable to wrap.
        transform: Applied to each argument and keyword value; the index
            runs over the positional arguments, then the keyword values.
        starting: The index from which transforming starts, default 0.

    Example:
        >>> mapargs(max, int)('3', '12')
        12
        >>> mapargs(print, str.upper, starting=1)('kept', 'a', 'b', sep='-')
        kept-A-B
        >>> show = lambda *args, **kwargs: (args, kwargs)
        >>> mapargs(show, str.upper, starting=1)('a', k='b')  # 'a' is 0, 'b' is 1
        (('a',), {'k': 'B'})
    """
    # Attribute reads and writes act on the wrapped callable; a written
    # value passes through the transform first.
    def __init__(
        self, function: Callable[..., _R], transform: Callable[[Any], Any], starting: int = 0
    ) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@final
class positional_param_transform(_Method[_R]):
    """Transform one positional argument before calling function.

    transform is applied to the positional argument at `index`; all other
    positional arguments and kwargs are left unchanged. A call with no
    positional argument at `index` raises IndexError.

    Example:
        >>> positional_param_transform(divmod, int, 1)(7, '2')
        (3, 1)
    """
    # Attribute reads and writes act on the wrapped callable.
    def __init__(
        self, function: Callable[..., _R], transform: Callable[[Any], Any], index: int
    ) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class repeatedly(_Method[_R]):
    """Wrap a function to be called repeatedly with fixed bound arguments.

    Each call invokes function(*args), whatever arguments it is given.
    Useful for generators, stateful computations, or in place of lazy().
    Unlike lazy(), it refuses a function that is not callable when built.

    Args:
        function: The callable to call (may also be passed by keyword).
        *args: Arguments bound once, at construction.

    Returns:
        A callable that always calls function(*args).

    Example:
        >>> numbers = iter([10, 20, 30])
        >>> take = repeatedly(next, numbers, None)
        >>> take(), take('ignored'), take(), take()
        (10, 20, 30, None)
    """
    @overload
    def __new__(cls, function: Callable[..., _R], /, *args: Any) -> Self: ...
    @overload
    def __new__(cls, /, *args: Any, function: Callable[..., _R]) -> Self: ...
    @property
    def function(self) -> Callable[..., _R]: ...

@disjoint_base
class apply_list(_Method[_R]):
    """Create a callable that expands a sequence into positional arguments.

    apply_list(function, *initial)(items, *suffix, **kwargs) calls
    function(*initial, *items, *suffix, **kwargs). items may be any
    sequence or iterable. Attribute reads and writes act on function.

    Example:
        >>> apply_list(max)([3, 1, 2])
        3
        >>> apply_list(print, 'values:')(['a', 'b'], 'c', sep=', ')
        values:, a, b, c
    """
    # Attribute reads and writes act on the wrapped callable.
    def __new__(cls, function: Callable[..., _R], /, *initial: Any) -> Self: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class pack_call(_Method[_R]):
    """Pack trailing positional args and kwargs before calling function.

    The first `loose` positional arguments are passed unchanged; a tuple of
    the remaining positional arguments and a dict of the keyword arguments
    follow them.

    Example:
        >>> pack_call(1, print)('f', 1, 2, x=3)
        f (1, 2) {'x': 3}
    """
    # Attribute reads and writes act on the wrapped callable.
    def __init__(self, loose: int, function: Callable[..., _R]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class dropargs(_Method[_R]):
    """Drop the first N positional arguments before calling function.

    Useful for adapting callbacks that receive extra context args. Keyword
    arguments pass unchanged; a call with fewer than to_drop positional
    arguments raises RuntimeError.

    Args:
        function: The callable to call with the remaining arguments.
        to_drop: Number of leading positional args to drop (default 1).

    Example:
        >>> on_event = dropargs(print, 2)
        >>> on_event('sender', 'event', 'payload', sep='|')
        payload
    """
    # Attributes of its own live in its instance dictionary.
    def __init__(self, function: Callable[..., _R], to_drop: int = 1) -> None: ...
    @property
    def function(self) -> Callable[..., _R]: ...

@final
class anyargs(Generic[_R]):
    """Wrap a no-argument function to accept (and ignore) any arguments.

    The wrapped function is always called with no arguments.

    Args:
        function: A callable taking no arguments.

    Returns:
        A callable that ignores all its arguments and calls function().

    Example:
        >>> fresh = anyargs(list)
        >>> fresh('ignored', key='ignored')  # list(), whatever the call gets
        []
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # Does not bind: stored on a class, it is called without the instance.
    def __new__(cls, function: Callable[[], _R]) -> Self: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class param:
    """Extract a named or positional parameter from arguments.

    Searches kwargs for name first, then falls back to args[index].
    Raises ValueError if the parameter is not found.

    Example:
        >>> param('x', 0)(1, 2, 3)
        1
        >>> param('x', 0)(x=42)
        42
        >>> param('x', 0)(1, x=42)  # the keyword is searched first
        42
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, name: str, index: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def index(self) -> int: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class positional_param:
    """positional_param(index) -> callable

    Extract a positional argument by index. Ignores kwargs.

    Raises IndexError if fewer positional args than needed; a negative
    index is refused.

    Example:
        >>> second = positional_param(1)
        >>> second('a', 'b', 'c', key='ignored')
        'b'
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, index: int) -> None: ...
    @property
    def index(self) -> int: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class indexed:
    """Create a callable that extracts element at index from a sequence.

    Works with tuples and lists through fast direct access to their items.
    Returns seq[index].

    Example:
        >>> indexed(0)([1, 2, 3])
        1
        >>> indexed(0)(('a', 'b'))
        'a'
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, index: int) -> None: ...
    def __call__(self, seq: tuple[Any, ...] | list[Any], /) -> Any: ...

@disjoint_base
class many_predicate:
    """many_predicate
    --

    Base class for compound predicates (and_predicate, or_predicate).

    Stores a tuple of predicates and offers hashing, equality, item access
    and the number of predicates; the tuple itself is the elements attribute.
    It cannot be instantiated itself.

    Example:
        >>> both = and_predicate(callable, bool)
        >>> isinstance(both, many_predicate), len(both), both[0] is callable
        (True, 2, True)
        >>> both == and_predicate(callable, bool)
        True
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # The base of and_predicate and or_predicate; not instantiable itself.
    @property
    def elements(self) -> tuple[Any, ...]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> bool: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> Any: ...
    def __hash__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...

@final
class and_predicate(many_predicate):
    """Combine predicates with logical AND (short-circuit evaluation).

    Returns True only if all predicates return truthy values; stops at the
    first falsy result.

    Example:
        >>> positive_even = and_predicate(lambda x: x > 0, lambda x: x % 2 == 0)
        >>> positive_even(4), positive_even(-2)
        (True, False)
        >>> guarded = and_predicate(lambda x: x != 0, lambda x: 10 // x > 1)
        >>> guarded(0), guarded(4)  # 10 // 0 is never computed
        (False, True)
    """
    def __new__(cls, *predicates: Callable[..., object]) -> Self: ...

@final
class or_predicate(many_predicate):
    """Combine predicates with logical OR (short-circuit evaluation).

    Returns True if any predicate returns a truthy value; stops at the first
    truthy result.

    Example:
        >>> zero_or_negative = or_predicate(lambda x: x == 0, lambda x: x < 0)
        >>> zero_or_negative(0), zero_or_negative(5)
        (True, False)
        >>> guarded = or_predicate(lambda x: x == 0, lambda x: 10 // x > 1)
        >>> guarded(0), guarded(20)  # 10 // 0 is never computed
        (True, False)
    """
    def __new__(cls, *predicates: Callable[..., object]) -> Self: ...

@final
class not_predicate:
    """Negate a predicate: returns True when pred returns falsy, and vice versa.

    Args:
        pred: A callable predicate.

    Returns:
        The logical NOT of pred's result, as True or False.

    Example:
        >>> is_not_none = not_predicate(lambda x: x is None)
        >>> is_not_none(42), is_not_none(None)
        (True, False)
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, pred: Callable[..., object]) -> Self: ...
    @property
    def pred(self) -> Callable[..., object]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> bool: ...

@disjoint_base
class spread_and(_Method[bool]):
    """Apply predicate to each positional argument from `starting` onward and keyword value.

    Returns True iff predicate(value) is truthy for every value. Keyword
    names are ignored; only their values are tested.

    Example:
        >>> all_positive = spread_and(lambda x: x > 0, starting=1)
        >>> all_positive('label', 1, 2, three=3)
        True
    """
    def __new__(cls, predicate: Callable[[Any], object], starting: int = 0) -> Self: ...

@disjoint_base
class spread_or(_Method[bool]):
    """Apply predicate to each positional argument and keyword value.

    Returns True iff predicate(value) is truthy for any value. Keyword names
    are ignored; only their values are tested. `starting` skips leading
    positional arguments as for spread_and.

    Example:
        >>> any_negative = spread_or(lambda x: x < 0)
        >>> any_negative(1, two=2, three=-3)
        True
    """
    def __new__(cls, predicate: Callable[[Any], object], starting: int = 0) -> Self: ...

@final
class TypePredicate:
    """Test if an object's type is exactly the given type.

    A direct type comparison, not isinstance(): subclasses do not match.

    Example:
        >>> from collections import OrderedDict
        >>> is_dict = TypePredicate(dict)
        >>> is_dict({}), is_dict(OrderedDict())
        (True, False)
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, type: builtins.type) -> Self: ...
    @property
    def type(self) -> builtins.type: ...
    def __call__(self, obj: object, /, *args: Any, **kwargs: Any) -> bool: ...

_K = TypeVar("_K")

@final
class memoize_one_arg(Generic[_K, _R]):
    """Memoize a single-argument function using object identity.

    Lookups take constant time in a flat hash map keyed by the argument's
    address. Entries are evicted automatically, through weak references,
    when their keys are garbage collected; an argument without weak
    references (str, int, tuple and most builtins) is kept alive by the
    cache until cache_clear(), and so is one that its result refers to (the
    argument itself, or an object holding it), as the cache holds the
    result. Keyed by identity, not equality: an equal but distinct argument
    is computed again, and an unhashable one works.

    Args:
        target: A callable taking exactly one argument.

    Returns:
        A memoized version of target.

    Example:
        >>> class Box:
        ...     def __init__(self, width, height):
        ...         self.width, self.height = width, height
        >>> @memoize_one_arg
        ... def area(shape):
        ...     print('computing')
        ...     return shape.width * shape.height
        >>> box = Box(2, 3)
        >>> area(box)
        computing
        6
        >>> area(box)
        6
        >>> area(Box(2, 3))  # equal, but another object
        computing
        6
        >>> len(area)  # the second box is gone, and so is its entry
        1
        >>> area.cache_clear(); len(area)
        0

    len() gives the number of cached arguments; cache_clear() empties the
    cache.
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    __module__: str
    def __new__(cls, target: Callable[[_K], _R]) -> Self: ...
    @property
    def target(self) -> Callable[[_K], _R]: ...
    @property
    def __wrapped__(self) -> Callable[[_K], _R]: ...
    def __call__(self, arg: _K, /) -> _R: ...
    def __len__(self) -> int: ...
    def cache_clear(self) -> None: ...

class _KeepsLeafTypes: ...
class _ChangesLeafTypes: ...

_Walk = TypeVar("_Walk", _KeepsLeafTypes, _ChangesLeafTypes)

@final
class walker(Generic[_Walk]):
    """Recursively walk and transform nested data structures.

    Tuples, lists and dicts are traversed and function is applied to every
    leaf (anything else; None is left as it is). The structure is preserved
    and copied only on write: a container is rebuilt only when something in
    it changed, and unchanged parts are shared.

    Args:
        function: The transform applied to leaves.

    Returns:
        A callable that walks and transforms nested structures.

    Example:
        >>> double = walker(lambda x: x * 2 if isinstance(x, int) else x)
        >>> double({'a': [1, 2], 'b': 3})
        {'a': [2, 4], 'b': 6}
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # A leaf function that keeps its argument's type (a lambda counts as
    # one) keeps the whole structure's type; any other gives Any.
    @overload
    def __init__(self: walker[_KeepsLeafTypes], function: Callable[[_T], _T]) -> None: ...
    @overload
    def __init__(self: walker[_ChangesLeafTypes], function: Callable[[Any], object]) -> None: ...
    @overload
    def __call__(self: walker[_KeepsLeafTypes], obj: _S, /) -> _S: ...
    @overload
    def __call__(self, obj: object, /) -> Any: ...

class _Step(Protocol[_T]):
    def __call__(self, value: _T, /) -> _T: ...

@disjoint_base
class iterate(Iterator[_T]):
    """Create an iterator yielding seed, function(seed), function(function(seed)), ...

    It computes one step ahead: yielding a value calls function on it at
    once, so after n values function has run n times, and its side effects
    and errors come one step early. The current attribute is the next value.
    A stop condition on the values therefore cannot protect function from
    the value it stops at.

    Args:
        function: The callable applied to the previous value.
        seed: The first value yielded.

    Returns:
        An endless iterator over repeated application of function.

    Example:
        >>> from itertools import islice, takewhile
        >>> list(islice(iterate(lambda n: n * 2, 1), 5))
        [1, 2, 4, 8, 16]
        >>> parent = {'leaf': 'branch', 'branch': 'root', 'root': None}
        >>> list(takewhile(lambda n: n is not None, iterate(parent.__getitem__, 'leaf')))
        Traceback (most recent call last):
        KeyError: None
        >>> list(takewhile(lambda n: n is not None, iterate(parent.get, 'leaf')))
        ['leaf', 'branch', 'root']
    """
    # The second form is for mypy, which takes _T from the seed alone when it
    # can and then refuses a function of the seed's base class.
    @overload
    def __init__(self, function: Callable[[_T], _T], seed: _T, /) -> None: ...
    @overload
    def __init__(  # type: ignore[overload-cannot-match]
        self, function: _Step[_T], seed: _T, /
    ) -> None: ...
    @property
    def function(self) -> Callable[[_T], _T]: ...
    @property
    def current(self) -> _T: ...
    def __iter__(self) -> Self: ...
    def __next__(self) -> _T: ...

@final
class ternary_predicate(Generic[_R]):
    """Ternary conditional: condition ? on_true : on_false.

    condition is called with the arguments; on_true is then called with the
    same arguments when its answer is truthy, on_false when it is falsy.

    Returns:
        The result of the branch called, unchanged.

    Example:
        >>> halve_even = ternary_predicate(lambda n: n % 2 == 0, lambda n: n // 2, str)
        >>> halve_even(4), halve_even(3)
        (2, '3')
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # A call gives either branch's result.
    def __init__(
        self: ternary_predicate[_T1 | _T2], condition: Callable[..., object],
        on_true: Callable[..., _T1], on_false: Callable[..., _T2],
    ) -> None: ...
    @property
    def condition(self) -> Callable[..., object]: ...
    @property
    def on_true(self) -> Callable[..., _R]: ...
    @property
    def on_false(self) -> Callable[..., _R]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

class _CallsBoth: ...
class _PassesArgument: ...

_Branches = TypeVar("_Branches", _CallsBoth, _PassesArgument)

@final
class if_then_else(_Binds[Any], Generic[_R, _Branches]):
    """Conditional dispatch with optional argument slicing.

    test is called with the positional arguments from position from_arg on
    (and every keyword argument); a truthy answer calls then, a falsy one
    otherwise, each with all the arguments.

    Args:
        test: The predicate.
        then: Called when test is truthy; None answers with the call's
            positional argument when it has exactly one, else with None.
        otherwise: Called when test is falsy; None as for then.
        from_arg: The first positional argument test sees; defaults to 0.
            A call with fewer positional arguments raises RuntimeError.

    Example:
        >>> absolute = if_then_else(lambda n: n < 0, lambda n: -n, None)
        >>> absolute(-3), absolute(4)
        (3, 4)
    """
    # A branch given as None answers with the call's positional argument when
    # there is exactly one, else with None.
    @overload
    def __init__(
        self: if_then_else[_T1 | _T2, _CallsBoth], test: Callable[..., object],
        then: Callable[..., _T1], otherwise: Callable[..., _T2], from_arg: int = 0,
    ) -> None: ...
    @overload
    def __init__(
        self: if_then_else[_T1, _PassesArgument], test: Callable[..., object],
        then: Callable[..., _T1], otherwise: None, from_arg: int = 0,
    ) -> None: ...
    @overload
    def __init__(
        self: if_then_else[_T2, _PassesArgument], test: Callable[..., object],
        then: None, otherwise: Callable[..., _T2], from_arg: int = 0,
    ) -> None: ...
    @overload
    def __init__(
        self: if_then_else[Never, _PassesArgument], test: Callable[..., object],
        then: None, otherwise: None, from_arg: int = 0,
    ) -> None: ...
    @overload
    def __call__(
        self: if_then_else[_R, _PassesArgument], arg: _A1, /, **kwargs: Any
    ) -> _R | _A1: ...
    @overload
    def __call__(self: if_then_else[_R, _PassesArgument], *args: Any, **kwargs: Any) -> _R | None: ...
    @overload
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

# A call gives the action's result, or else its first argument unchanged.
@final
class when(_Binds[_T | _R], Generic[_T, _R, _P]):
    """Call action when predicate is truthy, otherwise return the
    first argument unchanged.

    Args:
        predicate: Called with the arguments to decide.
        action: Called with the same arguments when predicate is truthy.

    Returns:
        A callable that applies action only when the predicate matches.

    Example:
        >>> strip_text = when(lambda v: isinstance(v, str), str.strip)
        >>> strip_text('  a '), strip_text(3)
        ('a', 3)
    """
    # A TypeGuard predicate (isinstanceof) tells the action what it gets; a
    # call then takes any one argument and may give it back.
    @overload
    def __init__(
        self: when[object, _R, []], predicate: Callable[[Any], TypeGuard[_S]],
        action: Callable[[_S], _R],
    ) -> None: ...
    @overload
    def __init__(
        self, predicate: Callable[..., object], action: Callable[Concatenate[_T, _P], _R]
    ) -> None: ...
    @overload
    def __call__(self: when[object, _R, []], arg: _A1, /) -> _A1 | _R: ...
    @overload
    def __call__(self, arg: _T, /, *args: _P.args, **kwargs: _P.kwargs) -> _T | _R: ...

@final
class when_not(_Binds[_T | _R], Generic[_T, _R, _P]):
    """Return the first argument unchanged when predicate is truthy,
    otherwise call action with the original arguments.

    Args:
        predicate: Called with the arguments to decide.
        action: Called with the same arguments when predicate is falsy.

    Returns:
        A callable that skips action when the predicate matches.

    Example:
        >>> to_text = when_not(lambda v: isinstance(v, str), str)
        >>> to_text('a'), to_text(3)
        ('a', '3')
    """
    def __init__(
        self, predicate: Callable[..., object], action: Callable[Concatenate[_T, _P], _R]
    ) -> None: ...
    def __call__(self, arg: _T, /, *args: _P.args, **kwargs: _P.kwargs) -> _T | _R: ...

@final
class when_predicate(Generic[_R, _P]):
    """Conditional function application: call function only if predicate is truthy.

    Returns:
        function(*args, **kwargs) when predicate(*args, **kwargs) is truthy,
        otherwise None.

    Example:
        >>> half = when_predicate(lambda n: n % 2 == 0, lambda n: n // 2)
        >>> half(4), half(3)
        (2, None)
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, predicate: Callable[..., object], function: Callable[_P, _R]) -> Self: ...
    @property
    def predicate(self) -> Callable[..., object]: ...
    @property
    def function(self) -> Callable[_P, _R]: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R | None: ...

@final
class when_not_none(_Method[_R | None]):
    """Call target only if all arguments are not None.

    If any positional or keyword argument is None, the call returns None at
    once without calling target. Attribute reads and writes act on target.

    Example:
        >>> add = when_not_none(lambda a, b: a + b)
        >>> add(1, 2), add(1, None)
        (3, None)
    """
    # Attribute reads and writes act on the wrapped callable. Its calls take
    # anything: an argument that is None is what they are for.
    def __init__(self, target: Callable[..., _R]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@final
class arity_dispatch(_Method[_R]):
    """arity_dispatch(handler_0, handler_1, ..., handler_n)

    Fast dispatch based on the number of positional arguments.

    handler_i serves calls with exactly i positional arguments; the last
    handler is the generic fallback for every larger count. Keyword
    arguments do not count and reach the handler unchanged.

    Example:
        >>> area = arity_dispatch(lambda: 0, lambda side: side * side,
        ...                       lambda width, height: width * height)
        >>> area(), area(3), area(2, 5)
        (0, 9, 10)
    """
    # Names the instance and its type lack are read from the last handler.
    @overload
    def __new__(cls, h0: Callable[..., _T1], /) -> arity_dispatch[_T1]: ...
    @overload
    def __new__(cls, h0: Callable[..., _T1], h1: Callable[..., _T2], /) -> arity_dispatch[_T1 | _T2]: ...
    @overload
    def __new__(
        cls, h0: Callable[..., _T1], h1: Callable[..., _T2], h2: Callable[..., _T3], /
    ) -> arity_dispatch[_T1 | _T2 | _T3]: ...
    @overload
    def __new__(
        cls, h0: Callable[..., _T1], h1: Callable[..., _T2], h2: Callable[..., _T3],
        h3: Callable[..., _T4], /,
    ) -> arity_dispatch[_T1 | _T2 | _T3 | _T4]: ...
    @overload
    def __new__(
        cls, h0: Callable[..., _T1], h1: Callable[..., _T2], h2: Callable[..., _T3],
        h3: Callable[..., _T4], h4: Callable[..., _T5], /,
    ) -> arity_dispatch[_T1 | _T2 | _T3 | _T4 | _T5]: ...
    @overload
    def __new__(
        cls, h0: Callable[..., _T1], h1: Callable[..., _T2], h2: Callable[..., _T3],
        h3: Callable[..., _T4], h4: Callable[..., _T5], h5: Callable[..., _T6], /,
    ) -> arity_dispatch[_T1 | _T2 | _T3 | _T4 | _T5 | _T6]: ...
    @overload
    def __new__(cls, *handlers: Callable[..., _T]) -> arity_dispatch[_T]: ...
    def __getattr__(self, name: str) -> Any: ...

@final
class advice(Generic[_R, _P]):
    """Wrap a function with before/after/error hooks (AOP-style advice).

    The hooks are called for their side effects and the wrapped function's
    result is returned. Exceptions propagate after on_error has been called;
    a hook that raises replaces the result with its own exception.

    Args:
        function: The function to wrap.
        on_call: Called before the function with the same arguments.
        on_result: Called after a successful call with the result.
        on_error: Called when the function raises, with the exception type,
            value and traceback.

    Returns:
        A wrapped callable that invokes the hooks around the function.

    Example:
        >>> logged = advice(int, on_call=lambda *a: print('call', a),
        ...                 on_result=lambda r: print('result', r),
        ...                 on_error=lambda t, v, tb: print('error', t.__name__))
        >>> logged('7')
        call ('7',)
        result 7
        7
        >>> try:
        ...     logged('x')
        ... except ValueError as error:
        ...     print('raised', error)
        call ('x',)
        error ValueError
        raised invalid literal for int() with base 10: 'x'
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    # Not a method descriptor: read through an instance, the advice itself.
    def __new__(
        cls,
        function: Callable[_P, _R],
        on_call: Callable[..., object] | None = None,
        on_result: Callable[[_R], object] | None = None,
        on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object]
        | None = None,
    ) -> Self: ...
    @property
    def function(self) -> Callable[_P, _R]: ...
    on_call: Callable[..., object] | None
    on_result: Callable[[_R], object] | None
    on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object] | None
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class intercept(_Binds[_R], Generic[_R, _P]):
    """Intercept function calls with before/after/error hooks.

    Like advice, but usable as a method descriptor: stored on a class, it
    binds to the instance like a plain function. The hooks are for
    observation; the function's own result or exception propagates.

    Args:
        function: The function to wrap.
        on_call: Called before the function with the same arguments.
        on_result: Called after a successful call with the result.
        on_error: Called when the function raises, with the exception type,
            value and traceback.

    Returns:
        A wrapped callable that invokes the hooks around the function.

    Example:
        >>> class Account:
        ...     balance = 0
        ...     def deposit(self, amount):
        ...         self.balance += amount
        ...         return self.balance
        ...     deposit = intercept(deposit, on_result=lambda r: print('now', r))
        >>> Account().deposit(5)
        now 5
        5
    """
    # `function` may be replaced by any callable of the same result.
    on_call: Callable[..., object] | None
    on_result: Callable[[_R], object] | None
    on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object] | None
    function: Callable[..., _R]
    def __init__(
        self,
        function: Callable[_P, _R],
        on_call: Callable[..., object] | None = None,
        on_result: Callable[[_R], object] | None = None,
        on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object]
        | None = None,
    ) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

_ExceptionTypes: TypeAlias = type[BaseException] | tuple[type[BaseException], ...]

@final
class catch_exception(_Binds[_R], Generic[_R, _P]):
    """Call function(*args, **kwargs), and if it raises exception_type,
    call handler(*args, **kwargs) instead.

    The handler gets the call's arguments, not the exception, and its result
    is returned. An exception the handler raises is chained to the one it
    handled, as in an except block.

    Args:
        function: The primary callable.
        exception_type: The exception class, or tuple of classes, to catch.
        handler: The fallback, invoked with the same arguments.

    Returns:
        A wrapped callable with this fallback.

    Example:
        >>> to_int = catch_exception(int, ValueError, lambda text: None)
        >>> to_int('12'), to_int('twelve')
        (12, None)
    """
    # The handler takes the same arguments; either may be replaced by any
    # callable of the same result.
    function: Callable[..., _R]
    exception_type: _ExceptionTypes
    handler: Callable[..., _R]
    def __init__(
        self: catch_exception[_T1 | _T2, _P], function: Callable[_P, _T1],
        exception_type: _ExceptionTypes, handler: Callable[..., _T2],
    ) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class method_invoker:
    """Create a callable that invokes a method on a fixed object.

    method_name is looked up on obj at every call and called with the
    arguments given. When the lookup fails with AttributeError and
    lookup_error is set, that exception is raised instead.

    Args:
        obj: The object whose method is called.
        method_name: The name of the method, a str.
        lookup_error: The exception to raise when obj has no such attribute.

    Returns:
        A callable: method_invoker(obj, name)(*args, **kwargs) equals
        getattr(obj, name)(*args, **kwargs).

    Example:
        >>> log = []
        >>> record = method_invoker(log, 'append')
        >>> record('started'); record('stopped')
        >>> log
        ['started', 'stopped']
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(
        self,
        obj: object,
        method_name: str,
        lookup_error: BaseException | type[BaseException] | None = None,
    ) -> None: ...
    @property
    def method_name(self) -> str: ...
    @property
    def obj(self) -> Any: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class always(_Method[_R]):
    """Create a callable that always returns target (or calls it if callable).

    A callable target is called with no arguments on each call; any other
    target is returned directly. All arguments are ignored.

    Args:
        target: The value to return, or the callable to call.

    Returns:
        A callable that ignores its arguments.

    Example:
        >>> always(42)(1, 2)
        42
        >>> import random
        >>> roll = always(random.random)
        >>> roll() != roll()  # a new random value on each call
        True
    """
    # Read through an instance, a bound method that still ignores its
    # arguments.
    @overload
    def __init__(self: always[_R], target: type[_R]) -> None: ...
    @overload
    def __init__(self: always[_R], target: Callable[[], _R]) -> None: ...
    @overload
    def __init__(self: always[_R], target: _R) -> None: ...

@final
class constantly(Generic[_T]):
    """Create a callable that always returns the same value.

    All arguments are ignored and the value is returned unchanged. Unlike
    always, the value is never called, even when it is callable.

    Args:
        value: The value to return.

    Returns:
        A callable that ignores its arguments.

    Example:
        >>> constantly(42)()
        42
        >>> constantly(42)(1, 2, x=3)
        42
    """
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, value: _T) -> None: ...
    @property
    def value(self) -> _T: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _T: ...
