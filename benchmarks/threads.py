"""Throughput of two threads calling one shared instance, against one thread.

For each type (and the peers: functools.partial, operator.methodcaller, a
lambda, a builtin), N calls on one thread, then N calls on each of two
threads started together on a barrier, on ONE shared instance; the figure
is the ratio of calls per second, two threads over one (2.0 is ideal).
"separate" gives each thread an instance of its own: nothing is shared,
the reference the shared figure is held to. Best of three runs.

    taskset -c 0,1 env PYTHON_GIL=0 python3.13t benchmarks/threads.py

writes results/threads-X.Y[t].json and .md. Meaningful only on a
free-threaded build with the GIL off (with the GIL both ratios stay near
1.0), and on exactly two free cores.

The calls are driven by deque(map(instance, repeat(1, N)), 0): map holds
the instance and calls it through a borrowed pointer, and 1 is immortal,
so the only writes to shared memory are the ones the call itself makes.
An instance nobody changes is called without a lock and without taking a
reference, so it should scale like the builtin. The "for" rows call from
a Python loop instead: on 3.13 loading a local takes a reference, so each
call increments and decrements the shared instance's count (an atomic
add on one cache line both cores write) and the two threads contend
however little the call does; the separate "for" row shows the same loop
without sharing. The lambda row contends for the same reason: 3.13's
frame for a Python function holds a reference to the function, taken and
dropped on every call, so a plain function shared by two threads is the
case that does not scale, however it is called. 3.14 changes both: its
loop borrows locals it knows stay alive instead of taking a reference to
each, and functions and code objects are counted by deferred reference
counting (the collector frees them), so a frame no longer writes the
function's count; an instance of ours could opt in too
(PyUnstable_Object_EnableDeferredRefcount), at the price of being freed
only by the collector, which is why it does not.

memoize_one_arg serialises its maps per instance (a hit takes the
instance's lock), so it scales below the others by design.
"""

import functools
import json
import operator
import os
import platform
import sys
import sysconfig
import threading
from collections import deque
from itertools import repeat
from pathlib import Path
from time import perf_counter

import quandrel.functional as q

HERE = Path(__file__).resolve().parent
N = 4_000_000
RUNS = 5
TARGET = 1.6  # two threads on a shared instance, two cores


def cases():
    """name -> a factory of the callable, each called with 1."""
    return {
        "compose": lambda: q.compose(abs, operator.neg),
        "composeN": lambda: q.composeN(abs, operator.neg, abs),
        "partial": lambda: q.partial(operator.add, 1),
        "catch_exception": lambda: q.catch_exception(operator.neg, ValueError, operator.pos),
        "intercept": lambda: q.intercept(operator.neg, on_call=abs),
        "advice": lambda: q.advice(operator.neg, on_call=abs),
        "juxt": lambda: q.juxt(abs, operator.neg),
        "when": lambda: q.when(operator.truth, operator.neg),
        "if_then_else": lambda: q.if_then_else(operator.truth, operator.neg, abs),
        "and_predicate": lambda: q.and_predicate(operator.truth, callable),
        "not_predicate": lambda: q.not_predicate(callable),
        "either": lambda: q.either(operator.not_, abs),
        "method_invoker": lambda: q.method_invoker(5, "__add__"),
        "walker": lambda: q.walker(operator.neg),
        "memoize_one_arg": memoized,
        "identity": lambda: q.identity,
        "functools.partial": lambda: functools.partial(operator.add, 1),
        "operator.methodcaller": lambda: operator.methodcaller("__add__", 1),
        "lambda": lambda: (lambda x: -x),
        "abs": lambda: abs,
    }


def memoized():
    f = q.memoize_one_arg(operator.neg)
    f(1)  # every timed call is a hit
    return f


def by_map(f, n):
    deque(map(f, repeat(1, n)), 0)


def by_for(f, n):
    for _ in repeat(None, n):
        f(1)


FOR_ROWS = ("compose", "partial", "functools.partial")


def elapsed(drive, instances):
    """Wall time of len(instances) threads, each driving its instance N times."""
    barrier = threading.Barrier(len(instances))
    spans = [None] * len(instances)

    def work(i):
        barrier.wait()
        start = perf_counter()
        drive(instances[i], N)
        spans[i] = (start, perf_counter())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(instances))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return max(end for _, end in spans) - min(start for start, _ in spans)


def measure(drive, make):
    shared = make()
    drive(shared, 10_000)  # warm caches and free lists
    elapsed(drive, [shared, shared])  # and wake both cores: an idle one starts slow
    best = {"one": float("inf"), "shared": float("inf"), "separate": float("inf")}
    for _ in range(RUNS):
        best["one"] = min(best["one"], elapsed(drive, [shared]))
        best["shared"] = min(best["shared"], elapsed(drive, [shared, shared]))
        best["separate"] = min(best["separate"], elapsed(drive, [make(), make()]))
    return {
        "ns_per_call": round(best["one"] / N * 1e9, 1),
        "shared": round(2 * best["one"] / best["shared"], 2),
        "separate": round(2 * best["one"] / best["separate"], 2),
    }


def main():
    free_threaded = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    cores = sorted(os.sched_getaffinity(0))
    if gil:
        print("note: the GIL is on; both ratios stay near 1.0", file=sys.stderr)
    if len(cores) != 2:
        print(f"note: {len(cores)} cores (taskset -c 0,1 for two)", file=sys.stderr)
    rows = {}
    measure(by_map, cases()["abs"])  # the first rows otherwise run slow on both cores
    for name, make in cases().items():
        rows[name] = measure(by_map, make)
        print(f"{name:<24} {rows[name]}", flush=True)
    for name in FOR_ROWS:
        rows[f"{name} (for)"] = measure(by_for, cases()[name])
        print(f"{name + ' (for)':<24} {rows[f'{name} (for)']}", flush=True)

    version = f"{sys.version_info.major}.{sys.version_info.minor}{'t' if free_threaded else ''}"
    record = {
        "about": "Calls per second of two threads over one (2.0 ideal), on one shared "
        "instance and on an instance per thread, best of five, from "
        "python benchmarks/threads.py",
        "interpreter": f"{platform.python_implementation()} {sys.version}",
        "gil": gil,
        "cores": len(cores),
        "calls_per_thread": N,
        "rows": rows,
    }
    out = HERE / "results"
    out.mkdir(exist_ok=True)
    (out / f"threads-{version}.json").write_text(json.dumps(record, indent=2) + "\n")
    lines = [f"# Two threads over one, Python {version}", "",
             "Generated by `benchmarks/threads.py`: calls per second of two threads over",
             f"one thread (2.0 ideal), {N:,} calls per thread, best of {RUNS}. \"shared\": both",
             "threads call one instance; \"separate\": one instance each. Driven by",
             "`deque(map(f, repeat(1, N)), 0)`; \"(for)\" rows call from a Python loop,",
             f"which takes a reference to the instance per call. Target: {TARGET}x shared.", "",
             f"- {record['interpreter']}, GIL {'on' if gil else 'off'}, {len(cores)} cores", "",
             "| callable | ns/call, one thread | shared | separate |",
             "|---|---:|---:|---:|"]
    for name, row in rows.items():
        mark = "" if row["shared"] >= TARGET else " (below)"
        lines.append(f"| {name} | {row['ns_per_call']} | {row['shared']:.2f}{mark}"
                     f" | {row['separate']:.2f} |")
    (out / f"threads-{version}.md").write_text("\n".join(lines) + "\n")
    print(f"wrote {out}/threads-{version}.json and .md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
