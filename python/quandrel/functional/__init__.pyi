"""Types of the native functional building blocks (the extension module
_quandrel_functional_debug re-exports these)."""
import builtins
from collections.abc import Callable, Iterable, Iterator, Mapping
from inspect import Signature
from types import TracebackType
from typing import Any, Generic, SupportsIndex, TypeAlias, TypeVar, final, overload

from typing_extensions import Self, disjoint_base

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

def typeof(obj: _T, /) -> type[_T]: ...
def identity(obj: _T, /) -> _T: ...
def apply(func: Callable[..., _R], /, *args: Any, **kwargs: Any) -> _R: ...
def call(func: Callable[..., _R], args: Iterable[Any], kwargs: Mapping[str, Any] | None, /) -> _R: ...
def first_arg(arg: _T, /, *args: Any, **kwargs: Any) -> _T: ...
def firstof(*functions: Callable[..., Any]) -> Callable[..., Any]: ...
def dispatch(*args: Callable[..., Any]) -> Callable[..., Any]: ...
def isinstanceof(cls: type, andnot: type = ...) -> Callable[[object], bool]: ...
def instance_test(cls: type[_T], /) -> Callable[[object], _T | None]: ...
def notinstance_test(cls: type, /) -> Callable[[_T], _T | None]: ...

@final
class compose(Generic[_R]):
    __signature__: Signature
    __name__: str
    __qualname__: str
    f: Callable[[Any], _R]
    g: Callable[..., Any]
    def __init__(self, f: Callable[[Any], _R], g: Callable[..., Any]) -> None: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...
    @overload
    def __get__(self, obj: None, type: type | None = ..., /) -> compose[_R]: ...
    @overload
    def __get__(self, obj: object, type: type | None = ..., /) -> Callable[..., _R]: ...

@final
class composeN:
    __signature__: Signature
    __name__: str
    __qualname__: str
    @property
    def functions(self) -> Any: ...
    def __init__(self, *functions: Any) -> None: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

class _Method(Generic[_R]):
    """Calls return _R; read through an instance of a class that holds it,
    a bound method."""
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...
    @overload
    def __get__(self, obj: None, type: type | None = ..., /) -> Self: ...
    @overload
    def __get__(self, obj: object, type: type | None = ..., /) -> Callable[..., _R]: ...

@final
class first:
    __signature__: Signature
    __name__: str
    __qualname__: str
    @property
    def elements(self) -> tuple[Any, ...]: ...
    def __new__(cls, *functions: Callable[..., Any]) -> Self: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class either(Generic[_R]):
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, a: Callable[..., _R | None], b: Callable[..., _R]) -> None: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class callall:
    """A call returns the last function's result; None for a container that
    is neither a tuple nor a list, or an empty one."""
    __signature__: Signature
    __name__: str
    __qualname__: str
    functions: Any
    def __new__(cls, functions: Any = ...) -> Self: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@disjoint_base
class juxt(_Method[tuple[Any, ...]]):
    def __new__(cls, *functions: Callable[..., Any]) -> Self: ...

@disjoint_base
class spread(_Method[_R]):
    def __new__(cls, target: Callable[..., _R], /, *transforms: Callable[..., Any]) -> Self: ...

@final
class side_effect(Generic[_T]):
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, function: Callable[[_T], object]) -> Self: ...
    def __call__(self, arg: _T, /, *args: Any, **kwargs: Any) -> _T: ...

@final
class selfapply(_Method[_R]):
    def __init__(self, target: Callable[..., Callable[..., _R]]) -> None: ...

@final
class deepwrap(_Method[Any]):
    """Attribute reads and writes act on the target."""
    def __init__(self, wrapper: Callable[[Any], Any], target: Callable[..., Any]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@disjoint_base
class partial(_Method[_R]):
    """Every attribute read is answered by the wrapped callable."""
    def __new__(cls, func: Callable[..., _R], /, *args: Any, required: int = ...) -> Self: ...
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
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, function: Callable[[], _R]) -> Self: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class param:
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
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, index: int) -> None: ...
    @property
    def index(self) -> int: ...
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

@final
class indexed:
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, index: int) -> None: ...
    def __call__(self, seq: tuple[Any, ...] | list[Any], /) -> Any: ...

@disjoint_base
class many_predicate:
    """The base of and_predicate and or_predicate; not instantiable itself."""
    __signature__: Signature
    __name__: str
    __qualname__: str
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
    __signature__: Signature
    __name__: str
    __qualname__: str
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
    __signature__: Signature
    __wrapped__: Callable[[_K], _R]
    __module__: str
    __name__: str
    __qualname__: str
    def __new__(cls, target: Callable[[_K], _R]) -> Self: ...
    @property
    def target(self) -> Callable[[_K], _R]: ...
    def __call__(self, arg: _K, /) -> _R: ...
    def __len__(self) -> int: ...
    def cache_clear(self) -> None: ...

@final
class walker:
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, function: Callable[[Any], Any]) -> None: ...
    def __call__(self, obj: Any, /) -> Any: ...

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
    __signature__: Signature
    __name__: str
    __qualname__: str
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

@final
class when(_Method[Any]):
    def __init__(self, predicate: Callable[..., object], action: Callable[..., Any]) -> None: ...

@final
class when_not(_Method[Any]):
    def __init__(self, predicate: Callable[..., object], action: Callable[..., Any]) -> None: ...

@final
class when_predicate(Generic[_R]):
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(cls, predicate: Callable[..., object], function: Callable[..., _R]) -> Self: ...
    @property
    def predicate(self) -> Callable[..., object]: ...
    @property
    def function(self) -> Callable[..., _R]: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _R | None: ...

@final
class when_not_none(_Method[_R | None]):
    """Attribute reads and writes act on the wrapped callable."""
    def __init__(self, target: Callable[..., _R]) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any, /) -> None: ...

@final
class arity_dispatch(_Method[Any]):
    """Names the instance and its type lack are read from the last handler."""
    def __new__(cls, *handlers: Callable[..., Any]) -> Self: ...
    def __getattr__(self, name: str) -> Any: ...

@final
class advice(Generic[_R]):
    """Not a method descriptor: read through an instance, the advice itself."""
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __new__(
        cls,
        function: Callable[..., _R],
        on_call: Callable[..., object] | None = None,
        on_result: Callable[[_R], object] | None = None,
        on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object]
        | None = None,
    ) -> Self: ...
    @property
    def function(self) -> Callable[..., _R]: ...
    on_call: Callable[..., object] | None
    on_result: Callable[[_R], object] | None
    on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object] | None
    def __call__(self, *args: Any, **kwargs: Any) -> _R: ...

@final
class intercept(_Method[_R]):
    on_call: Callable[..., object] | None
    on_result: Callable[[_R], object] | None
    on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object] | None
    function: Callable[..., _R]
    def __init__(
        self,
        function: Callable[..., _R],
        on_call: Callable[..., object] | None = None,
        on_result: Callable[[_R], object] | None = None,
        on_error: Callable[[type[BaseException], BaseException, TracebackType | None], object]
        | None = None,
    ) -> None: ...

_ExceptionTypes: TypeAlias = type[BaseException] | tuple[type[BaseException], ...]

@final
class catch_exception(_Method[_R]):
    function: Callable[..., _R]
    exception_type: _ExceptionTypes
    handler: Callable[..., _R]
    def __init__(
        self, function: Callable[..., _R], exception_type: _ExceptionTypes, handler: Callable[..., _R]
    ) -> None: ...

@final
class method_invoker:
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
    """Read through an instance, a bound method that still ignores its
    arguments."""
    @overload
    def __init__(self: always[_R], target: Callable[[], _R]) -> None: ...
    @overload
    def __init__(self: always[_R], target: _R) -> None: ...

@final
class constantly(Generic[_T]):
    __signature__: Signature
    __name__: str
    __qualname__: str
    def __init__(self, value: _T) -> None: ...
    @property
    def value(self) -> _T: ...
    def __call__(self, *args: Any, **kwargs: Any) -> _T: ...
