"""Identity memoization, copy-on-write walking and repeated application,
against the code a user would write and the peers.

- memoize: a cache hit of memoize_one_arg against a functools.lru_cache hit
  and a Python function over a dict keyed by id();
- walk_changed / walk_same: walker over a nested dict of lists of tuples
  with 10,000 int leaves, every leaf changing (operator.neg) or none
  (abs of non-negative ints returns the same object), against a
  hand-written recursive Python walker;
- iterate: 1,000 items of repeated application drawn from iterate, against
  toolz/cytoolz iterate and a Python generator (the figures are per 1,000).

Run (pyperf's own options apply: --fast, --rigorous, -p/--processes, ...):

    python3.11 benchmarks/bench_traversal.py --fast -o /tmp/traversal.json
    python3.11 benchmarks/ratios.py /tmp/traversal.json
"""

import collections
import functools
import itertools
import operator

import pyperf

import cytoolz
import toolz
import quandrel.functional as qf

from timing import CALL1, CALL2, bench_case, form

# memoize ----------------------------------------------------------------------


def compute(key):
    return key


def memoizers():
    by_id = {}

    def id_dict(key):
        # The usual hand-written identity cache (which keeps keys alive).
        found = by_id.get(id(key))
        if found is None:
            found = by_id[id(key)] = (key, compute(key))
        return found[1]

    return {"memoize_one_arg": qf.memoize_one_arg(compute),
            "lru_cache": functools.lru_cache(maxsize=None)(compute),
            "id_dict": id_dict}


# walker -----------------------------------------------------------------------


def python_walker(function):
    def walk(obj):
        if obj is None:
            return None
        kind = type(obj)
        if kind is tuple or kind is list:
            walked = [walk(item) for item in obj]
            if all(new is old for new, old in zip(walked, obj)):
                return obj
            return kind(walked)
        if kind is dict:
            walked = {key: walk(value) for key, value in obj.items()}
            if all(walked[key] is value for key, value in obj.items()):
                return obj
            return walked
        return function(obj)

    return walk


# 100 keys, each a list of 10 tuples of 10 ints: 10,000 leaves.
NESTED = {f"k{i}": [tuple(range(j, j + 10)) for j in range(10)] for i in range(100)}


def walkers(function):
    return {"walker": qf.walker(function), "python": python_walker(function)}


# iterate ----------------------------------------------------------------------

ITEMS = 1000


def generator_iterate(function, seed):
    while True:
        yield seed
        seed = function(seed)


def drain(make):
    """Takes ITEMS values from make(function, seed); the draining costs the
    same for every iterator compared."""
    def run(function, seed):
        return collections.deque(itertools.islice(make(function, seed), ITEMS), maxlen=1)[0]

    return run


def iterators():
    return {"iterate": drain(qf.iterate),
            "toolz.iterate": drain(toolz.iterate),
            "cytoolz.iterate": drain(cytoolz.iterate),
            "generator": drain(generator_iterate)}


def last(function, seed):
    # The floor: the same applications in a plain loop.
    for _ in range(ITEMS - 1):
        seed = function(seed)
    return seed


KEY = object()

# case -> (inline form, its arguments, callables by label, call form, call arguments)
CASES = {
    "memoize": (form("f, x", "f(x)"), (compute, KEY), memoizers(), CALL1, (KEY,)),
    "walk_changed": (CALL1, (python_walker(operator.neg), NESTED), walkers(operator.neg),
                     CALL1, (NESTED,)),
    "walk_same": (CALL1, (python_walker(abs), NESTED), walkers(abs), CALL1, (NESTED,)),
    "iterate": (CALL2, (last, operator.invert, 1), iterators(), CALL2, (operator.invert, 1)),
}


def register(runner, prefix=""):
    """Checks every case, then registers its benchmarks as prefix + case."""
    for case, (inline, inline_args, fns, call, call_args) in CASES.items():
        bench_case(runner, prefix + case, inline, inline_args, fns, call, call_args)


def main():
    runner = pyperf.Runner()
    runner.metadata["description"] = "memoization, walking and repeated application"
    register(runner)


if __name__ == "__main__":
    main()
