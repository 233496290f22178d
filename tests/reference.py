"""Plain-Python models of the combinators, for the property tests.

Each model mirrors what can be seen from outside of its native counterpart:
which callables it calls, in which order and with which arguments, what it
returns, and which exception it raises with which message. The names are
the module's own, so a test can take either this module or the native one
and run the same code against both.
"""
import builtins
import operator
import types
import warnings

# Messages the native code chooses itself.
NO_FUNCTIONS = "composeN has no functions to call: its container is empty or exhausted"
APPLY_WITHOUT_FUNCTION = "apply() requires at least one positional argument: the function to call"
SIDE_EFFECT_WITHOUT_ARGUMENT = "side_effect() requires a positional argument: the value to pass on"


class _Site:
    """compose's f and g: readable, replaceable by a callable, never deletable."""

    def __set_name__(self, owner, name):
        self.name, self.slot = name, "_" + name

    def __get__(self, obj, owner=None):
        return self if obj is None else getattr(obj, self.slot, None)

    def __set__(self, obj, value):
        if not callable(value):
            raise TypeError(f"{self.name} must be callable")
        setattr(obj, self.slot, value)

    def __delete__(self, obj):
        raise TypeError(f"{self.name} must be callable")


class compose:
    f = _Site()
    g = _Site()

    def __init__(self, /, f, g):
        # Both are checked before either is stored.
        if not callable(f):
            raise TypeError("Parameter f must be callable")
        if not callable(g):
            raise TypeError("Parameter g must be callable")
        self._f, self._g = f, g

    def __call__(self, /, *args, **kwargs):
        middle = self._g(*args, **kwargs)
        # f is read only now: g may have replaced it.
        return self._f(middle)

    def __repr__(self):
        return f"quandrel.functional.Compose(f = {self._f!s}, g = {self._g!s})"

    __str__ = __repr__

    def __get__(self, obj, owner=None):
        # Binds like a plain function.
        return self if obj is None else types.MethodType(self, obj)


class composeN:
    def __init__(self, /, *functions, **ignored):
        if not functions:
            raise TypeError("compose takes at least one argument")
        self._functions = functions[0] if len(functions) == 1 else functions

    @property
    def functions(self):
        return self._functions

    def __repr__(self):
        return f"quandrel.functional.Compose{self._functions!s}"

    __str__ = __repr__

    def __call__(self, /, *args, **kwargs):
        functions = self._functions
        if type(functions) in (tuple, list):
            # Length and items are read afresh at each step: a function may
            # change the list while the chain runs.
            if not functions:
                raise TypeError(NO_FUNCTIONS)
            result = functions[0](*args, **kwargs)
            index = 1
            while index < len(functions):
                result = functions[index](result)
                index += 1
            return result
        iterator = iter(functions)
        first = next(iterator, _NOTHING)
        if first is _NOTHING:
            raise TypeError(NO_FUNCTIONS)
        result = first(*args, **kwargs)
        for function in iterator:
            result = function(result)
        return result


_NOTHING = object()


class _Binds:
    """Binds like a plain function when stored on a class."""

    def __get__(self, obj, owner=None):
        return self if obj is None else types.MethodType(self, obj)


# first, firstof, either ---------------------------------------------------------


def _refuse_none(name, functions):
    # A cached call site cannot hold None: refused where it is built.
    for position, function in enumerate(functions, start=1):
        if function is None:
            raise TypeError(f"{name}() argument {position} must be callable, not None")


class first:
    def __init__(self, /, *functions, **ignored):
        self._elements = functions

    @property
    def elements(self):
        return self._elements

    def __call__(self, /, *args, **kwargs):
        for function in self._elements:
            result = function(*args, **kwargs)
            if result is not None:
                return result
        return None


class firstof:
    """What firstof() returns; its __init__ is object's, so re-running it
    changes nothing."""

    def __new__(cls, *functions):
        _refuse_none("firstof", functions)
        self = object.__new__(cls)
        self._functions = functions
        return self

    def __init__(self, *ignored, **also_ignored):
        pass

    def __call__(self, /, *args, **kwargs):
        # The last function's result is returned as it is, None included.
        functions = self._functions
        for function in functions[:-1]:
            result = function(*args, **kwargs)
            if result is not None:
                return result
        return functions[-1](*args, **kwargs) if functions else None


class either:
    def __init__(self, /, a, b):
        _refuse_none("either", (a, b))
        self._a, self._b = a, b

    def __call__(self, /, *args, **kwargs):
        result = self._a(*args, **kwargs)
        # b is read only now: a may have re-run __init__.
        return result if result is not None else self._b(*args, **kwargs)


# callall, juxt, spread ------------------------------------------------------------


class callall:
    def __init__(self, /, functions=_NOTHING):
        self._functions = [] if functions is _NOTHING else functions

    @property
    def functions(self):
        return self._functions

    @functions.setter
    def functions(self, value):
        self._functions = value

    @functions.deleter
    def functions(self):
        raise TypeError("callall's functions cannot be deleted")

    def __call__(self, /, *args, **kwargs):
        functions = self._functions
        if type(functions) not in (tuple, list):
            return None
        # A list is read live up to the length it had when the call started.
        result, length, index = None, len(functions), 0
        while index < min(length, len(functions)):
            result = functions[index](*args, **kwargs)
            index += 1
        return result


class juxt(_Binds):
    def __init__(self, /, *functions, **ignored):
        if not functions:
            raise TypeError("Vector requires at least one positional argument")
        self._functions = functions

    def __call__(self, /, *args, **kwargs):
        return tuple(function(*args, **kwargs) for function in self._functions)

    def __str__(self):
        rest = "".join(f", {function!s}" for function in self._functions[1:])
        return f"quandrel.functional.Vector({self._functions[0]!r}{rest})"

    __repr__ = __str__


class spread(_Binds):
    def __init__(self, /, *args, **ignored):
        if len(args) < 2:
            raise TypeError("spread requires at least two positional arguments")
        _refuse_none("spread", args)
        self._target, self._transforms = args[0], args[1:]

    def __call__(self, /, *args, **kwargs):
        # Keywords reach the transforms, never the target.
        return self._target(*[transform(*args, **kwargs) for transform in self._transforms])

    def __str__(self):
        rest = "".join(f", {transform!s}" for transform in self._transforms)
        return f"quandrel.functional.spread({self._target!r}{rest})"

    __repr__ = __str__


# side_effect, selfapply, deepwrap -------------------------------------------------


class side_effect:
    def __init__(self, /, function):
        self._function = function

    def __call__(self, /, *args, **kwargs):
        if not args:
            raise TypeError(SIDE_EFFECT_WITHOUT_ARGUMENT)
        self._function(args[0])
        return args[0]


class selfapply(_Binds):
    def __init__(self, /, target):
        self._target = target

    def __call__(self, /, *args, **kwargs):
        target = self._target
        function = target(*args, **kwargs)
        if not callable(function):
            raise TypeError(
                f"selfapply of function: {target!s} returned: {function!s} which isnt callable"
            )
        return function(*args, **kwargs)


class deepwrap(_Binds):
    def __init__(self, /, wrapper, target):
        # The target is checked first although it comes second.
        for name, value in (("target", target), ("wrapper", wrapper)):
            if not callable(value):
                raise TypeError(
                    f"Error constructing: quandrel.functional.deepwrap, parameter: {name} = "
                    f"{value!s}, was not callable"
                )
        self._wrapper, self._target = wrapper, target

    def __call__(self, /, *args, **kwargs):
        result = self._target(*args, **kwargs)
        wrapped = self._wrapper(result)
        return deepwrap(self._wrapper, wrapped) if callable(wrapped) else wrapped

    def __repr__(self):
        return f"quandrel.functional.deepwrap(wrapper = {self._wrapper!s}, target = {self._target!s})"

    __str__ = __repr__


def typeof(obj, /):
    return type(obj)


def identity(obj, /):
    return obj


def apply(*args, **kwargs):
    if not args:
        raise TypeError(APPLY_WITHOUT_FUNCTION)
    return args[0](*args[1:], **kwargs)


def call(*args, **kwargs):
    # The order of the checks is part of the contract.
    if kwargs:
        raise TypeError("call() does not accept keyword arguments")
    if len(args) != 3:
        raise TypeError(f"call() expects exactly 3 positional arguments, got {len(args)}")
    func, positional, keywords = args
    if not callable(func):
        raise TypeError("call() expects a callable, got " + str(func))
    if type(positional) not in (tuple, list):
        # Only a failure to start iterating is reworded; errors raised while
        # iterating pass through as they are.
        try:
            positional = iter(positional)
        except TypeError:
            raise TypeError("call() expects args to be a sequence or iterable") from None
        positional = list(positional)
    positional = tuple(positional)
    if keywords is None:
        keywords = {}
    elif not isinstance(keywords, dict):
        raise TypeError("call() expects kwargs to be a dict or None")
    return func(*positional, **keywords)


def first_arg(*args, **kwargs):
    if not args:
        raise TypeError("first_arg() requires at least one positional argument")
    return args[0]


# partial, lazy, repeatedly -----------------------------------------------------

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
UINT32_MAX = 2**32 - 1
LONG_MAX = 2**63 - 1


def _c_integer(value, low, high, kind):
    """An int for a C field holding low..high: refused outside it, never reduced."""
    value = operator.index(value)
    if value > high:
        raise OverflowError(f"{kind} integer is greater than maximum")
    if value < low:
        raise OverflowError(f"{kind} integer is less than minimum")
    return value


def _required(kwargs):
    if "required" not in kwargs:
        return -1
    value = kwargs["required"]
    if not isinstance(value, int):
        raise TypeError(f"required parameter: {value!s} wasn't int")
    if not 0 <= value <= LONG_MAX:
        raise TypeError(f"required parameter: {value!s} must be >= 0")
    if value > INT_MAX:
        raise TypeError(f"required parameter: {value!s} must be at most {INT_MAX}")
    return int(value)


def _warn_ignored(function, kwargs, accepted=None):
    """One warning per construction, naming the keywords it ignores."""
    ignored = [name for name in kwargs if name != accepted]
    if ignored:
        warnings.warn(
            f"{function}() ignores the keyword arguments {ignored!r}: it binds positional"
            " arguments only",
            RuntimeWarning,
            stacklevel=3,
        )


def _shown_bound(name, function, args):
    """repr of the callable, then str of each bound argument."""
    return f"quandrel.functional.{name}({function!r}{''.join(f', {arg!s}' for arg in args)})"


class partial(_Binds):
    def __init__(self, /, *args, **kwargs):
        # Keywords other than `required` are ignored, with a warning.
        if not args:
            raise TypeError("partial requires at least one positional argument")
        self._required = _required(kwargs)
        _warn_ignored("partial", kwargs, "required")
        self._function, self._args = args[0], list(args[1:])

    def __call__(self, /, *args, **kwargs):
        n = len(args) + len(kwargs)
        if n == 0 or self._required == 0:
            return self._function(*self._args)
        total = len(self._args) + n
        if self._required > 0 and self._required != total:
            raise TypeError(
                f"partial() requires {self._required} arguments (bound and passed together),"
                f" got {total}"
            )
        return self._function(*self._args, *args, **kwargs)

    def __len__(self):
        return len(self._args)

    def _index(self, i):
        if i < 0:
            i += len(self._args)
        if not 0 <= i < len(self._args):
            raise IndexError("partial index out of range")
        return i

    def __getitem__(self, i):
        return self._args[self._index(i)]

    def __setitem__(self, i, value):
        self._args[self._index(i)] = value

    def __delitem__(self, i):
        raise TypeError("partial does not support item deletion")

    def __repr__(self):
        return _shown_bound("partial", self._function, self._args)

    __str__ = __repr__


class lazy(_Binds):
    def __init__(self, /, *args, **ignored):
        if not args:
            raise TypeError("lazy requires at least one positional argument")
        _warn_ignored("lazy", ignored)
        self._function, self._args = args[0], args[1:]

    def __call__(self, /, *ignored, **also_ignored):
        return self._function(*self._args)

    def __repr__(self):
        return _shown_bound("lazy", self._function, self._args)

    __str__ = __repr__


class repeatedly(_Binds):
    def __init__(self, /, *args, **kwargs):
        if kwargs:
            if list(kwargs) != ["function"]:
                raise TypeError("repeatedly() only accepts the 'function' keyword")
            function = kwargs["function"]
        elif not args:
            raise TypeError("repeatedly requires at least one positional argument")
        else:
            function, args = args[0], args[1:]
        if not callable(function):
            raise TypeError(f"repeatedly() expects a callable, got {function!s}")
        self._function, self._args = function, args

    @property
    def function(self):
        return self._function

    def __call__(self, /, *ignored, **also_ignored):
        return self._function(*self._args)


# apply_list, pack_call ----------------------------------------------------------

NOT_A_SEQUENCE = "apply_list() expects the first positional argument to be a sequence or iterable"


class apply_list(_Binds):
    def __init__(self, /, *args, **kwargs):
        if kwargs:
            raise TypeError("apply_list() does not accept keyword arguments")
        if not args:
            raise TypeError("apply_list() requires at least one positional argument")
        if not callable(args[0]):
            raise TypeError(f"apply_list() expects a callable, got {args[0]!s}")
        self._function, self._prefix = args[0], args[1:]

    def __call__(self, /, *args, **kwargs):
        if not args:
            raise TypeError("apply_list() requires at least one positional argument")
        items = args[0]
        if type(items) not in (tuple, list):
            # As in call(): only a failure to start iterating is reworded.
            try:
                iterator = iter(items)
            except TypeError:
                raise TypeError(NOT_A_SEQUENCE) from None
            items = list(iterator)
        return self._function(*self._prefix, *items, *args[1:], **kwargs)


class pack_call(_Binds):
    def __init__(self, /, loose, function):
        if loose < 0:
            raise ValueError("pack_call loose count must be a non-negative int")
        if not callable(function):
            raise TypeError(f"pack_call requires a callable function, got {function!s}")
        self._loose, self._function = loose, function

    def __call__(self, /, *args, **kwargs):
        loose = min(self._loose, len(args))
        return self._function(*args[:loose], args[loose:], dict(kwargs))


# dropargs, anyargs ----------------------------------------------------------------


def _low_32_bits(value):
    """An int reduced to 32 bits and read back as signed, like a C int cast."""
    value %= 2**32
    return value - 2**32 if value >= 2**31 else value


class dropargs(_Binds):
    def __init__(self, /, function, to_drop=1):
        # 32 bits, read unsigned or signed: -1 drops 2**32 - 1 arguments.
        to_drop = _c_integer(to_drop, INT_MIN, UINT32_MAX, "unsigned")
        self._function, self._to_drop = function, to_drop % 2**32

    @property
    def function(self):
        return self._function

    def __call__(self, /, *args, **kwargs):
        if len(args) < self._to_drop:
            raise RuntimeError(
                f"error calling dropargs {_low_32_bits(self._to_drop)},"
                f" when only {len(args)} positional parameters"
            )
        return self._function(*args[self._to_drop:], **kwargs)


class anyargs:
    """Does not bind: stored on a class it stays itself."""

    def __init__(self, /, function):
        self._function = function

    def __call__(self, /, *ignored, **also_ignored):
        return self._function()


# param, positional_param, indexed --------------------------------------------------


class param:
    def __init__(self, /, name, index):
        if index < 0:
            raise ValueError("param index must be >= 0")
        self._name, self._index = name, index

    name = property(lambda self: self._name)
    index = property(lambda self: self._index)

    def __call__(self, /, *args, **kwargs):
        if self._name in kwargs:
            return kwargs[self._name]
        if self._index < len(args):
            return args[self._index]
        raise ValueError(f"Parameter: {self._name!s} wasn't passed on call")

    def __repr__(self):
        return f"quandrel.functional.param(name = {self._name!s} index = {self._index})"


class positional_param:
    def __init__(self, /, index):
        if index < 0:
            raise ValueError("positional_param index must be >= 0")
        self._index = index

    index = property(lambda self: self._index)

    def __call__(self, /, *args, **ignored):
        if self._index < len(args):
            return args[self._index]
        raise IndexError(
            f"positional_param({self._index}): expected at least {self._index + 1}"
            f" positional args, got {len(args)}"
        )

    def __repr__(self):
        return f"quandrel.functional.positional_param({self._index})"


class indexed:
    def __init__(self, /, index):
        if not isinstance(index, int):
            raise TypeError(f"indexed() argument 1 must be int, not {type(index).__name__}")
        self._index = _c_integer(index, INT_MIN, INT_MAX, "signed")

    def __call__(self, /, *args, **kwargs):
        if kwargs or len(args) != 1:
            raise TypeError("indexer take one positional argument, a tuple or list")
        (seq,) = args
        # Read from the storage: a subclass's own __len__ or __getitem__ is not used.
        for kind in (tuple, list):
            if issubclass(type(seq), kind):
                size = kind.__len__(seq)
                if not 0 <= self._index < size:
                    raise IndexError(
                        f"indexed({self._index}): index out of range for length {size}"
                    )
                return kind.__getitem__(seq, self._index)
        raise TypeError(f"passed object: {seq!s} to demux must be tuple or list")


# mapcall, mapargs, positional_param_transform -------------------------------------

MAPCALL_REQUIRES = (
    "mapcall() requires a function and either a rest transform or rest_is_identity=True"
)


def _identity(value):
    return value


class mapcall(_Binds):
    def __init__(self, /, *args, **kwargs):
        # The flag's truth is taken before any other keyword is refused.
        identity = bool(kwargs["rest_is_identity"]) if "rest_is_identity" in kwargs else False
        if len(kwargs) > ("rest_is_identity" in kwargs):
            raise TypeError("mapcall() only accepts keyword argument rest_is_identity")
        if not args or (not identity and len(args) == 1):
            raise TypeError(MAPCALL_REQUIRES)
        function, *transforms = args
        rest = _identity if identity else transforms.pop()
        if not callable(function):
            raise TypeError(f"mapcall() function must be callable, got {function!s}")
        if not callable(rest):
            raise TypeError(f"mapcall() rest transform must be callable, got {rest!s}")
        for transform in transforms:
            if not callable(transform):
                raise TypeError(f"mapcall() transforms must be callable, got {transform!s}")
        self._function, self._prefix, self._rest = function, transforms, rest

    def __call__(self, /, *args, **kwargs):
        rest = self._rest
        # Extra prefix transforms go uncalled; positions past them take the
        # rest transform, as does every keyword value.
        made = [
            self._prefix[i](value) if i < len(self._prefix) else rest(value)
            for i, value in enumerate(args)
        ]
        return self._function(*made, **{name: rest(value) for name, value in kwargs.items()})


class mapargs(_Binds):
    def __init__(self, /, function, transform, starting=0):
        if starting < 0:
            raise ValueError("mapargs starting must be a non-negative int")
        self._function, self._transform, self._starting = function, transform, starting

    def __call__(self, /, *args, **kwargs):
        # All three are taken at the start: a transform may run __init__ again.
        function, transform, starting = self._function, self._transform, self._starting
        values = [*args, *kwargs.values()]
        values[starting:] = [transform(value) for value in values[starting:]]
        return function(*values[: len(args)], **dict(zip(kwargs, values[len(args):])))


class positional_param_transform(_Binds):
    def __init__(self, /, function, transform, index):
        if index < 0:
            raise ValueError("positional_param_transform index must be a non-negative int")
        self._function, self._transform, self._index = function, transform, index

    def __call__(self, /, *args, **kwargs):
        function, transform, index = self._function, self._transform, self._index
        if len(args) <= index:
            raise IndexError(
                f"positional_param_transform({index}): expected at least {index + 1}"
                f" positional args, got {len(args)}"
            )
        values = list(args)
        values[index] = transform(values[index])
        return function(*values, **kwargs)


# Compound predicates, spread predicates, type tests -----------------------------


class many_predicate:
    def __init__(self, /, *predicates, **ignored):
        self._elements = predicates

    @property
    def elements(self):
        return self._elements

    def __len__(self):
        return len(self._elements)

    # Indexable but not iterable: the native type has no sequence protocol
    # to fall back on.
    __iter__ = None

    def __getitem__(self, key):
        if not isinstance(key, int):
            raise TypeError("Index must be an integer")
        if not 0 <= key < len(self._elements):
            raise IndexError("index out of range")
        return self._elements[key]

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._elements == other._elements

    def __hash__(self):
        return hash((type(self), self._elements))

    def __str__(self):
        shown = ", ".join(str(p) for p in self._elements)
        return f"quandrel.functional.{type(self).__name__}({shown})"

    def _decide(self, stop, args, kwargs):
        for predicate in self._elements:
            if bool(predicate(*args, **kwargs)) is stop:
                return stop
        return not stop


class and_predicate(many_predicate):
    def __call__(self, /, *args, **kwargs):
        return self._decide(False, args, kwargs)


class or_predicate(many_predicate):
    def __init__(self, /, *predicates, **ignored):
        for position, predicate in enumerate(predicates):
            if not callable(predicate):
                raise TypeError(
                    f"Argument {position} to <class 'quandrel.functional.or_predicate'>"
                    " is not callable"
                )
        super().__init__(*predicates)

    def __call__(self, /, *args, **kwargs):
        return self._decide(True, args, kwargs)


class not_predicate:
    def __init__(self, /, pred):
        self._pred = pred

    pred = property(lambda self: self._pred)

    def __call__(self, /, *args, **kwargs):
        return not self._pred(*args, **kwargs)

    def __str__(self):
        return f"quandrel.functional.not_predicate({self._pred!s})"


class _Spread(_Binds):
    _stop: bool

    def __init__(self, /, predicate, starting=0):
        shown = f"<class 'quandrel.functional.{type(self).__name__}'>"
        if not callable(predicate):
            raise TypeError(f"{shown} requires a callable predicate, got {predicate!s}")
        if starting < 0:
            raise ValueError(f"{shown} starting must be >= 0")
        self._predicate, self._starting = predicate, starting

    def __call__(self, /, *args, **kwargs):
        for value in (*args[self._starting:], *kwargs.values()):
            if bool(self._predicate(value)) is self._stop:
                return self._stop
        return not self._stop


class spread_and(_Spread):
    _stop = False


class spread_or(_Spread):
    _stop = True


class TypePredicate:
    def __init__(self, /, type):
        self._type = type

    type = property(lambda self: self._type)

    def __call__(self, /, *args, **kwargs):
        if not args:
            raise TypeError("TypePredicate takes at least one positional argument, the object to test")
        return builtins.type(args[0]) is self._type


# memoize_one_arg, walker, iterate -----------------------------------------------


class memoize_one_arg:
    def __init__(self, /, target):
        self._target, self._cache = target, {}

    @property
    def target(self):
        return self._target

    def __call__(self, /, *args, **kwargs):
        if len(args) != 1 or kwargs:
            raise TypeError("Memo only takes one arg")
        (arg,) = args
        if id(arg) in self._cache:
            return self._cache[id(arg)][1]
        result = self._target(arg)
        # The key is kept with its entry, so its id cannot be reused here.
        self._cache[id(arg)] = (arg, result)
        return result

    def __len__(self):
        return len(self._cache)

    def __bool__(self):
        return True

    def cache_clear(self):
        self._cache.clear()


class walker:
    def __init__(self, /, function):
        if not callable(function):
            raise TypeError(f"Parameter 'function' must be callable, but was: {function!s}")
        self._function = function

    def __call__(self, /, *args, **kwargs):
        shown = "<class 'quandrel.functional.walker'>"
        if len(args) == 1 and kwargs:
            raise TypeError(
                f"{shown} currently only takes single positional parameter,"
                f" keywords: {tuple(kwargs)!s} passed"
            )
        if len(args) != 1 or kwargs:
            raise TypeError(
                f"{shown} currently only takes single positional parameter, {len(args)} passed"
            )
        # The whole walk uses the function held when it began: a leaf may
        # re-run __init__.
        return self._walk(args[0], self._function)

    def _walk(self, obj, function):
        if obj is None:
            return None
        kind = type(obj)
        if kind is tuple or kind is list:
            walked = [self._walk(item, function) for item in obj]
            changed = any(new is not old for new, old in zip(walked, obj))
            return kind(walked) if changed else obj
        if kind is dict:
            walked = {key: self._walk(value, function) for key, value in obj.items()}
            changed = any(walked[key] is not value for key, value in obj.items())
            return walked if changed else obj
        return function(obj)


class iterate:
    def __init__(self, /, *args, **kwargs):
        if kwargs:
            raise TypeError("iterate() does not accept keyword arguments")
        if len(args) != 2:
            raise TypeError(f"iterate() takes exactly 2 arguments ({len(args)} given)")
        function, seed = args
        if not callable(function):
            raise TypeError(f"iterate() expects a callable, got {function!s}")
        self._function, self._current = function, seed

    function = property(lambda self: self._function)
    current = property(lambda self: self._current)

    def __iter__(self):
        return self

    def __next__(self):
        value = self._current
        self._current = self._function(value)
        return value


# Branching and dispatch ---------------------------------------------------------


def _require_callable(name, value):
    if not callable(value):
        raise TypeError(f"Parameter '{name}' must be callable, but was: {value!s}")


def _only_positional(args):
    """What a branch left out answers: the one positional argument, or None."""
    return args[0] if len(args) == 1 else None


class ternary_predicate:
    def __init__(self, /, condition, on_true, on_false):
        self._condition, self._on_true, self._on_false = condition, on_true, on_false

    condition = property(lambda self: self._condition)
    on_true = property(lambda self: self._on_true)
    on_false = property(lambda self: self._on_false)

    def __call__(self, /, *args, **kwargs):
        truth = bool(self._condition(*args, **kwargs))
        # The branch is read only now: the condition may have re-run __init__.
        return (self._on_true if truth else self._on_false)(*args, **kwargs)


class if_then_else(_Binds):
    def __init__(self, /, test, then, otherwise, from_arg=0):
        # A signed 32-bit field, converted while parsing: before the callables
        # are checked. A negative start is kept, and refused by each call.
        from_arg = _c_integer(from_arg, INT_MIN, INT_MAX, "signed")
        _require_callable("test", test)
        if then is not None:
            _require_callable("then", then)
        if otherwise is not None:
            _require_callable("otherwise", otherwise)
        self._from_arg = from_arg
        self._test, self._then, self._otherwise = test, then, otherwise

    def __call__(self, /, *args, **kwargs):
        start = self._from_arg
        if not 0 <= start <= len(args):
            raise RuntimeError(
                f"error calling if_then_else from_arg {start},"
                f" when only {len(args)} positional parameters"
            )
        truth = bool(self._test(*args[start:], **kwargs))
        branch = self._then if truth else self._otherwise
        return _only_positional(args) if branch is None else branch(*args, **kwargs)


class _Conditional(_Binds):
    _passthrough_on_true: bool

    def __init__(self, /, predicate, action):
        _require_callable("predicate", predicate)
        _require_callable("action", action)
        self._predicate, self._action = predicate, action

    def __call__(self, /, *args, **kwargs):
        if bool(self._predicate(*args, **kwargs)) is not self._passthrough_on_true:
            return self._action(*args, **kwargs)
        return args[0] if args else None


class when(_Conditional):
    _passthrough_on_true = False


class when_not(_Conditional):
    _passthrough_on_true = True


class when_predicate:
    def __init__(self, /, predicate, function):
        self._predicate, self._function = predicate, function

    predicate = property(lambda self: self._predicate)
    function = property(lambda self: self._function)

    def __call__(self, /, *args, **kwargs):
        if self._predicate(*args, **kwargs):
            return self._function(*args, **kwargs)
        return None


class when_not_none(_Binds):
    def __init__(self, /, target):
        if not callable(target):
            raise TypeError(
                "Error constructing: quandrel.functional.when_not_none,"
                f" parameter target: {target!s} must be callable"
            )
        object.__setattr__(self, "_target", target)

    def __call__(self, /, *args, **kwargs):
        if any(value is None for value in (*args, *kwargs.values())):
            return None
        return self._target(*args, **kwargs)

    def __repr__(self):
        return f"quandrel.functional.when_not_none({self._target!s})"

    __str__ = __repr__

    # Every attribute read and write is the target's.
    def __getattr__(self, name):
        return getattr(self._target, name)

    def __setattr__(self, name, value):
        setattr(self._target, name, value)

    def __delattr__(self, name):
        delattr(self._target, name)


class dispatch:
    """What dispatch() returns: (test, then) pairs and an optional fallback,
    fixed at construction; its __init__ is object's. It takes anything: what
    is not callable fails when it is called."""

    def __new__(cls, *functions):
        self = object.__new__(cls)
        pairs = len(functions) // 2 * 2
        self._cases = list(zip(functions[:pairs:2], functions[1:pairs:2]))
        self._otherwise = functions[-1] if len(functions) % 2 else None
        return self

    def __init__(self, *ignored, **also_ignored):
        pass

    def __call__(self, /, *args, **kwargs):
        for test, then in self._cases:
            if test(*args, **kwargs):
                return then(*args, **kwargs)
        return None if self._otherwise is None else self._otherwise(*args, **kwargs)


class arity_dispatch(_Binds):
    def __init__(self, /, *handlers, **ignored):
        if len(handlers) <= 1:
            raise TypeError(
                "arity_dispatch requires at least 2 handlers"
                " (one or more specific + a generic fallback)"
            )
        for position, handler in enumerate(handlers):
            if not callable(handler):
                raise TypeError(f"arity_dispatch handler {position} must be callable, got {handler!s}")
        self._handlers = handlers

    def __call__(self, /, *args, **kwargs):
        return self._handlers[min(len(args), len(self._handlers) - 1)](*args, **kwargs)

    def __repr__(self):
        return f"quandrel.functional.arity_dispatch({', '.join(map(repr, self._handlers))})"

    __str__ = __repr__

    def __getattr__(self, name):
        return getattr(self._handlers[-1], name)


# advice, intercept, catch_exception, method_invoker, always, constantly -------

# Stands for a hook or exception_type that is absent (never given, given as
# None, or deleted); its attribute reads None.
_ABSENT = object()


class _Held:
    """A plain writable attribute over an absent-able slot: a deletion leaves
    it absent, assigning None stores None itself."""

    def __set_name__(self, owner, name):
        self.slot = "_" + name

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        value = getattr(obj, self.slot, _ABSENT)
        return None if value is _ABSENT else value

    def __set__(self, obj, value):
        setattr(obj, self.slot, value)

    def __delete__(self, obj):
        setattr(obj, self.slot, _ABSENT)


def _native_traceback(exc):
    """The traceback the native hook passes: None for an error raised in
    native code with no Python frame between (here: only frames of these
    models, which stand for native code)."""
    tb = exc.__traceback__
    while tb is not None:
        if tb.tb_frame.f_code.co_filename != __file__:
            return exc.__traceback__
        tb = tb.tb_next
    return None


class _Hooked:
    on_call = _Held()
    on_result = _Held()
    on_error = _Held()

    def _store(self, function, on_call, on_result, on_error):
        self._function = function
        self._on_call, self._on_result, self._on_error = (
            _ABSENT if hook is None else hook for hook in (on_call, on_result, on_error)
        )

    def __call__(self, /, *args, **kwargs):
        if self._on_call is not _ABSENT:
            self._on_call(*args, **kwargs)
        function = self._function
        if function is _ABSENT:
            raise TypeError(f"quandrel.functional.{type(self).__name__} has no function to call")
        try:
            result = function(*args, **kwargs)
        except BaseException as exc:
            # What the hook raises has the function's exception as context.
            if self._on_error is not _ABSENT:
                self._on_error(type(exc), exc, _native_traceback(exc))
            raise
        if self._on_result is not _ABSENT:
            self._on_result(result)
        return result


class advice(_Hooked):
    """Not a method descriptor: read through an instance, itself."""

    def __init__(self, /, function, on_call=None, on_result=None, on_error=None):
        self._store(function, on_call, on_result, on_error)

    function = property(lambda self: self._function)


class intercept(_Binds, _Hooked):
    function = _Held()

    def __init__(self, /, function, on_call=None, on_result=None, on_error=None):
        # Checked in order, all before anything is stored; only the hooks
        # may be None.
        _require_callable("function", function)
        for name, hook in (("on_call", on_call), ("on_result", on_result), ("on_error", on_error)):
            if hook is not None:
                _require_callable(name, hook)
        self._store(function, on_call, on_result, on_error)

    def __repr__(self):
        return (
            f"quandrel.functional.Intercept(on_call = {self.on_call!s}, on_result = "
            f"{self.on_result!s}, on_error = {self.on_error!s}, function = {self.function!s})"
        )

    __str__ = __repr__


def _matches(raised, given):
    """The interpreter's matching of a raised class: a tuple matches by any
    item, an exception class by subclass, anything else only by identity."""
    if given is _ABSENT:
        return False
    if isinstance(given, tuple):
        return any(_matches(raised, item) for item in given)
    if isinstance(given, type) and issubclass(given, BaseException):
        return type.__subclasscheck__(given, raised)
    return raised is given


class _CallSite:
    """catch_exception's function and handler: replaced only by a callable,
    never deleted."""

    def __set_name__(self, owner, name):
        self.name, self.slot = name, "_" + name

    def __get__(self, obj, owner=None):
        return self if obj is None else getattr(obj, self.slot)

    def __set__(self, obj, value):
        _require_callable(self.name, value)
        setattr(obj, self.slot, value)

    def __delete__(self, obj):
        raise TypeError(f"cannot delete the {self.name} of catch_exception")


class catch_exception(_Binds):
    function = _CallSite()
    exception_type = _Held()
    handler = _CallSite()

    def __init__(self, /, function, exception_type, handler):
        _require_callable("function", function)
        _require_callable("handler", handler)
        self._function, self._exception_type, self._handler = function, exception_type, handler

    def __call__(self, /, *args, **kwargs):
        try:
            return self._function(*args, **kwargs)
        except BaseException as exc:
            if not _matches(type(exc), self._exception_type):
                raise
            # Inside the except block: the caught exception is the context
            # of whatever the handler raises.
            return self._handler(*args, **kwargs)

    def __repr__(self):
        return (
            f"quandrel.functional.catch_exception(function = {self.function!s}, "
            f"exception_type = {self.exception_type!s}, handler = {self.handler!s})"
        )

    __str__ = __repr__


class method_invoker:
    """Not a method descriptor."""

    def __init__(self, /, obj, method_name, lookup_error=None):
        if not isinstance(method_name, str):
            raise TypeError(
                f"method_invoker() argument 2 must be str, not {type(method_name).__name__}"
            )
        self._obj, self._name, self._lookup_error = obj, method_name, lookup_error

    obj = property(lambda self: self._obj)
    method_name = property(lambda self: self._name)

    def __call__(self, /, *args, **kwargs):
        try:
            method = getattr(self._obj, self._name)
        except AttributeError:
            if self._lookup_error is None:
                raise
        else:
            return method(*args, **kwargs)
        # Raised outside the except block: the lookup's error is no context.
        raise self._lookup_error

    def __repr__(self):
        return f"quandrel.functional.methodinvoker({self._obj!s}.{self._name!s})"

    __str__ = __repr__


class always(_Binds):
    def __init__(self, /, target):
        # Decided once, at construction.
        self._target, self._calls = target, callable(target)

    def __call__(self, /, *args, **kwargs):
        return self._target() if self._calls else self._target


class constantly:
    """Not a method descriptor; the value is never called."""

    def __init__(self, /, value):
        self._value = value

    value = property(lambda self: self._value)

    def __call__(self, /, *args, **kwargs):
        return self._value

    def __repr__(self):
        return f"quandrel.functional.constantly({self._value!s})"

    __str__ = __repr__


# isinstanceof, instance_test, notinstance_test: one hidden type ---------------


class InstanceTest:
    """Its __init__ is object's; the test is structural, by the MRO."""

    def __init__(self, *ignored, **also_ignored):
        pass

    def __call__(self, /, *args, **kwargs):
        if len(args) != 1 or kwargs:
            raise TypeError(f"{self._name} takes one positional argument")
        (obj,) = args
        found = builtins.type.__subclasscheck__(self._type, builtins.type(obj))
        if self._andnot is not None:
            found = found and not builtins.type.__subclasscheck__(self._andnot, builtins.type(obj))
        if self._filter is None:
            return found
        return obj if found is self._filter else None


def _instance_test(name, cls, andnot=None, keep=None):
    self = InstanceTest()
    self._name, self._type, self._andnot, self._filter = name, cls, andnot, keep
    return self


def isinstanceof(cls, *andnot):
    return _instance_test("instanceof", cls, *andnot)


def instance_test(cls):
    return _instance_test("instance_test", cls, keep=True)


def notinstance_test(cls):
    return _instance_test("notinstance_test", cls, keep=False)
