"""Types of the native functional building blocks (the extension module
_quandrel_functional_debug re-exports these)."""
import builtins
from collections.abc import Callable, Iterable, Iterator, Mapping
from types import TracebackType
from typing import Any, Concatenate, Generic, SupportsIndex, TypeAlias, TypeVar, final, overload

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

def typeof(obj: _T, /) -> type[_T]: ...
def identity(obj: _T, /) -> _T: ...
def apply(func: Callable[..., _R], /, *args: Any, **kwargs: Any) -> _R: ...
def call(func: Callable[..., _R], args: Iterable[Any], kwargs: Mapping[str, Any] | None, /) -> _R: ...
def first_arg(arg: _T, /, *args: Any, **kwargs: Any) -> _T: ...
# Every function but the last may give None (the next one is tried then);
# the last one's result is returned as it is. The call's arguments are
# checked against the first function.
@overload
def firstof(f1: Callable[_P, _R], /) -> Callable[_P, _R]: ...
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
def dispatch(test1: Callable[..., object], then1: Callable[..., _T1], /) -> Callable[..., _T1 | None]: ...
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
def isinstanceof(cls: type, andnot: type = ...) -> Callable[[object], bool]: ...
def instance_test(cls: type[_T], /) -> Callable[[object], _T | None]: ...
def notinstance_test(cls: type, /) -> Callable[[_T], _T | None]: ...

class _Binds(Generic[_R]):
    # Read through an instance of a class that holds it, a bound method
    # (whose first argument, the instance, is not checked).
    @overload
    def __get__(self, obj: None, type: type | None = ..., /) -> Self: ...
    @overload
    def __get__(self, obj: object, type: type | None = ..., /) -> Callable[..., _R]: ...

class _Method(_Binds[_R]):
    # Calls take anything and return _R.
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class compose(_Binds[_R], Generic[_R, _P]):
    f: Callable[[Any], _R]
    g: Callable[_P, Any]
    # g's result must be something f takes.
    def __init__(self, f: Callable[[_T], _R], g: Callable[_P, _T]) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class composeN(Generic[_R, _P]):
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
    # a's result unless it is None, else b's. The call's arguments are
    # checked against a.
    def __init__(self, a: Callable[_P, _R | None], b: Callable[..., _R]) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class callall(Generic[_R]):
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
    def __new__(cls, target: Callable[..., _R], /, *transforms: Callable[..., Any]) -> Self: ...

@final
class side_effect(Generic[_T]):
    def __new__(cls, function: Callable[[_T], object]) -> Self: ...
    def __call__(self, arg: _T, /, *args: Any, **kwargs: Any) -> _T: ...

@final
class selfapply(_Method[_R]):
    def __init__(self, target: Callable[..., Callable[..., _R]]) -> None: ...

@final
class deepwrap(_Binds[_R], Generic[_R, _P]):
    # Attribute reads and writes act on the target. A callable result is
    # wrapped again, and so still answers like the wrapper's result.
    def __init__(self, wrapper: Callable[[_T], _R], target: Callable[_P, _T]) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class partial(_Binds[_R], Generic[_R, _P]):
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
    """Every attribute read is answered by the wrapped callable."""
    def __new__(cls, func: Callable[..., _R], /, *args: Any) -> Self: ...
    def __getattr__(self, name: str) -> Any: ...

@final
class mapcall(_Method[_R]):
    """Attribute reads and writes act on the wrapped callable; a written
    value passes through the rest transform first."""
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
    """Attribute reads and writes act on the wrapped callable; a written
    value passes through the transform first."""
    def __init__(
        self, function: Callable[..., _R], transform: Callable[[Any], Any], starting: int = 0
    ) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@final
class positional_param_transform(_Method[_R]):
    """Attribute reads and writes act on the wrapped callable."""
    def __init__(
        self, function: Callable[..., _R], transform: Callable[[Any], Any], index: int
    ) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class repeatedly(_Method[_R]):
    @overload
    def __new__(cls, function: Callable[..., _R], /, *args: Any) -> Self: ...
    @overload
    def __new__(cls, /, *args: Any, function: Callable[..., _R]) -> Self: ...
    @property
    def function(self) -> Callable[..., _R]: ...

@disjoint_base
class apply_list(_Method[_R]):
    """Attribute reads and writes act on the wrapped callable."""
    def __new__(cls, function: Callable[..., _R], /, *initial: Any) -> Self: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class pack_call(_Method[_R]):
    """Attribute reads and writes act on the wrapped callable."""
    def __init__(self, loose: int, function: Callable[..., _R]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class dropargs(_Method[_R]):
    """Attributes of its own live in its instance dictionary."""
    def __init__(self, function: Callable[..., _R], to_drop: int = 1) -> None: ...
    @property
    def function(self) -> Callable[..., _R]: ...

@final
class anyargs(Generic[_R]):
    """Does not bind: stored on a class, it is called without the instance."""
    def __new__(cls, function: Callable[[], _R]) -> Self: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class param:
    def __init__(self, name: str, index: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def index(self) -> int: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class positional_param:
    def __init__(self, index: int) -> None: ...
    @property
    def index(self) -> int: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class indexed:
    def __init__(self, index: int) -> None: ...
    def __call__(self, seq: tuple[Any, ...] | list[Any], /) -> Any: ...

@disjoint_base
class many_predicate:
    """The base of and_predicate and or_predicate; not instantiable itself."""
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
    def __new__(cls, *predicates: Callable[..., object]) -> Self: ...

@final
class or_predicate(many_predicate):
    def __new__(cls, *predicates: Callable[..., object]) -> Self: ...

@final
class not_predicate:
    def __new__(cls, pred: Callable[..., object]) -> Self: ...
    @property
    def pred(self) -> Callable[..., object]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> bool: ...

@disjoint_base
class spread_and(_Method[bool]):
    def __new__(cls, predicate: Callable[[Any], object], starting: int = 0) -> Self: ...

@disjoint_base
class spread_or(_Method[bool]):
    def __new__(cls, predicate: Callable[[Any], object], starting: int = 0) -> Self: ...

@final
class TypePredicate:
    def __new__(cls, type: builtins.type) -> Self: ...
    @property
    def type(self) -> builtins.type: ...
    def __call__(self, obj: object, /, *args: Any, **kwargs: Any) -> bool: ...

_K = TypeVar("_K")

@final
class memoize_one_arg(Generic[_K, _R]):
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

@disjoint_base
class iterate(Iterator[_T]):
    def __init__(self, function: Callable[[_T], _T], seed: _T, /) -> None: ...
    @property
    def function(self) -> Callable[[_T], _T]: ...
    @property
    def current(self) -> _T: ...
    def __iter__(self) -> Self: ...
    def __next__(self) -> _T: ...

@final
class ternary_predicate(Generic[_R]):
    def __init__(
        self, condition: Callable[..., object], on_true: Callable[..., _R],
        on_false: Callable[..., _R],
    ) -> None: ...
    @property
    def condition(self) -> Callable[..., object]: ...
    @property
    def on_true(self) -> Callable[..., _R]: ...
    @property
    def on_false(self) -> Callable[..., _R]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class if_then_else(_Method[Any]):
    """A branch given as None answers with the call's one positional argument."""
    def __init__(
        self, test: Callable[..., object], then: Callable[..., Any] | None,
        otherwise: Callable[..., Any] | None, from_arg: int = 0,
    ) -> None: ...

# A call gives the action's result, or else its first argument unchanged.
@final
class when(_Binds[_T | _R], Generic[_T, _R, _P]):
    def __init__(
        self, predicate: Callable[..., object], action: Callable[Concatenate[_T, _P], _R]
    ) -> None: ...
    def __call__(self, arg: _T, /, *args: _P.args, **kwargs: _P.kwargs) -> _T | _R: ...

@final
class when_not(_Binds[_T | _R], Generic[_T, _R, _P]):
    def __init__(
        self, predicate: Callable[..., object], action: Callable[Concatenate[_T, _P], _R]
    ) -> None: ...
    def __call__(self, arg: _T, /, *args: _P.args, **kwargs: _P.kwargs) -> _T | _R: ...

@final
class when_predicate(Generic[_R, _P]):
    def __new__(cls, predicate: Callable[..., object], function: Callable[_P, _R]) -> Self: ...
    @property
    def predicate(self) -> Callable[..., object]: ...
    @property
    def function(self) -> Callable[_P, _R]: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R | None: ...

@final
class when_not_none(_Method[_R | None]):
    # Attribute reads and writes act on the wrapped callable. Its calls take
    # anything: an argument that is None is what they are for.
    def __init__(self, target: Callable[..., _R]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@final
class arity_dispatch(_Method[_R]):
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
    # The handler takes the same arguments; either may be replaced by any
    # callable of the same result.
    function: Callable[..., _R]
    exception_type: _ExceptionTypes
    handler: Callable[..., _R]
    def __init__(
        self, function: Callable[_P, _R], exception_type: _ExceptionTypes, handler: Callable[..., _R]
    ) -> None: ...
    def __call__(self, *args: _P.args, **kwargs: _P.kwargs) -> _R: ...

@final
class method_invoker:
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
    """Read through an instance, a bound method that still ignores its
    arguments."""
    @overload
    def __init__(self: always[_R], target: type[_R]) -> None: ...
    @overload
    def __init__(self: always[_R], target: Callable[[], _R]) -> None: ...
    @overload
    def __init__(self: always[_R], target: _R) -> None: ...

@final
class constantly(Generic[_T]):
    def __init__(self, value: _T) -> None: ...
    @property
    def value(self) -> _T: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _T: ...
