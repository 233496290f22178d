"""Memory: bytes per instance of each type beside its peer and lambda, and
bytes per cached key of memoize_one_arg against functools.lru_cache.

Per instance: sys.getsizeof of one, and what building 1,000 allocates
(tracemalloc) divided by 1,000: the object with what it owns (a heap
argument array, a closure's cells and tuple), not the arguments it shares.
Per key: what filling an empty cache with N keys allocates, divided by N;
the keys exist beforehand, so only the cache's own entries (and for
weakly referenceable keys, the weak references watching them) count. Int
keys cannot be weakly referenced: the cache holds them.

    python benchmarks/memory.py     # writes results/memory-X.Y.json
"""

import functools
import gc
import json
import sys
import tracemalloc
from pathlib import Path

import quandrel.functional as q

HERE = Path(__file__).resolve().parent
KEYS = (1_000, 10_000, 100_000, 1_000_000)
BUILT = 1_000


class Key:
    """A weakly referenceable key that hashes by identity."""

    __slots__ = ("__weakref__",)


def traced(build):
    """Bytes that build() allocated and still holds, with what it returned."""
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        kept = build()
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    return after - before, kept


def per_instance():
    """{name: {label: [getsizeof, bytes per instance built]}}."""
    sys.path.insert(0, str(HERE))
    import constructions

    table = {}
    for name, (params, values, rows) in constructions.CASES.items():
        table[name] = {}
        for label, (new, expr) in rows.items():
            build = eval(f"lambda new, {params}: {expr}", vars(constructions))
            one = build(new, *values)
            slots = [None] * BUILT

            def fill():
                for i in range(BUILT):
                    slots[i] = build(new, *values)

            spent, _ = traced(fill)
            table[name][label] = [sys.getsizeof(one), round(spent / BUILT, 1)]
    return table


def per_key():
    """{kind: {cache: [[N, bytes per key], ...]}}."""
    table = {}
    for kind, make in (("int", lambda n: list(range(10**7, 10**7 + n))),
                       ("weakref", lambda n: [Key() for _ in range(n)])):
        table[kind] = {"memoize_one_arg": [], "functools.lru_cache": []}
        for n in KEYS:
            keys = make(n)
            for cache, wrap in (("memoize_one_arg", q.memoize_one_arg),
                                ("functools.lru_cache", functools.lru_cache(None))):
                def fill():
                    f = wrap(q.constantly(None))
                    for key in keys:
                        f(key)
                    return f

                # The lower of two fills: a one-off allocation of the
                # interpreter's (a free list refilled) can land in either.
                spent = min(traced(fill)[0] for _ in range(2))
                table[kind][cache].append([n, round(spent / n, 1)])
            del keys
    return table


def main():
    sys.path.insert(0, str(HERE))
    from instructions import describe

    record = {"about": "Bytes per instance and per cached key, from python benchmarks/memory.py",
              "interpreter": describe()["interpreter"],
              "instances": per_instance(), "keys": per_key()}
    version = f"{sys.version_info.major}.{sys.version_info.minor}"
    out = HERE / "results" / f"memory-{version}.json"
    out.write_text(json.dumps(record, indent=2) + "\n")
    for kind, caches in record["keys"].items():
        for cache, points in caches.items():
            print(kind, cache, points)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
