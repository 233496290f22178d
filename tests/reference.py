"""Plain-Python models of the combinators, for the property tests.

Each model mirrors what can be seen from outside of its native counterpart:
which callables it calls, in which order and with which arguments, what it
returns, and which exception it raises with which message. The names are
the module's own, so a test can take either this module or the native one
and run the same code against both.
"""
import types

# Messages the native code chooses itself.
NO_FUNCTIONS = "composeN has no functions to call: its container is empty or exhausted"
APPLY_WITHOUT_FUNCTION = "apply() requires at least one positional argument: the function to call"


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
