"""Module-level functions and a pipeline of combinators over them, for the
multi-process tests: a spawned worker finds all of it by name."""
import operator

import quandrel.functional as qf


def increment(x):
    return x + 1


def square(x):
    return x * x


def is_even(x):
    return x % 2 == 0


def halve(x):
    return x // 2


def is_large(x):
    return x > 50


def describe(total, parity):
    return f"{total}:{parity}"


def build():
    """One callable of many combinator types: composition, partial
    application, fan-out, dispatch, memoization, branching and adapters."""
    branch = qf.dispatch(is_even, halve, qf.composeN(operator.neg, increment))
    return qf.compose(
        qf.juxt(
            qf.partial(operator.add, 100),
            qf.memoize_one_arg(square),
            branch,
            qf.spread(describe, qf.composeN([square, increment]), qf.when(is_even, str)),
            qf.if_then_else(is_large, qf.constantly("large"), qf.always(list)),
        ),
        qf.mapargs(increment, abs),
    )


def apply(function, value):
    """Runs in a worker with the pipeline passed as an argument."""
    return function(value)
