"""Instructions per call of the hot paths, counted under valgrind's callgrind.

Instruction counts barely move from run to run, unlike timings, so CI can
hold them to a committed baseline (instructions-baseline.json, next to this
file): a path more than 10% above its baseline fails.

    python benchmarks/instructions.py            # check against the baseline
    python benchmarks/instructions.py --update   # measure and rewrite it
    python benchmarks/instructions.py compose partial.five   # only these paths
    python benchmarks/instructions.py --peers    # every suite row and construction

Beside the calls, the check counts building and dropping one instance of
each type (new.compose, new.partial, ...; constructions.py); one missing
from the baseline is noted rather than failed. --peers counts, for the
report, the rows the benchmark suite times (ours, the closest peer, the
lambda, the inline floor) and the constructions beside their peers, and
writes results/instructions-X.Y.json and .md (X.Yt on a free-threaded
build); the check needs no peer library.

One valgrind process measures every path. For each path a generated loop
makes the call N1 times, then N2 times; the count of each stretch comes
from a callgrind dump taken at a marker call (os.getppid, which nothing
else here calls), and (I(N2) - I(N1)) / (N2 - N1) leaves the cost of one
call, start-up and loop set-up cancelled. The figure still includes the
interpreter's share: the loop step and the call site, ten calls per loop
iteration as in timing.py, and the builtin callees. "ours %" is the part
executed in the extension module itself (callgrind attributes cost per
object file), for information.

Needs valgrind on PATH and the package installed in the interpreter that
runs this script.
"""

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import types
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
BASELINE = HERE / "instructions-baseline.json"
UPDATE_COMMAND = "python benchmarks/instructions.py --update"

# Calls per stretch: the second minus the first is what is counted. Large
# enough that a stray allocation or cache refill is well under 0.1% of the
# difference, small enough that the whole run takes seconds.
N1, N2 = 2_000, 6_000
UNROLL = 10
# Calls before counting: 3.11 specialises an instruction after a few runs
# of it, and the first calls fill free lists and caches.
WARMUP = 500
# Steps (of UNROLL) in the first stretch of a construction: an allocation and
# a deallocation each, as steady as a call, so a third of a call's stretch
# keeps the check cheap.
NEW_STEPS = 70
# A calibrated loop's steps by how much dearer than identity its call is:
# (below this ratio, steps).
STEPS = ((8, N1 // UNROLL), (100, 40), (2000, 8), (float("inf"), 2))

LIMIT = 0.10  # a rise above this fails; a drop beyond it suggests --update
MARKER = "getppid"

# The loop the interpreter runs for one path: the call written out UNROLL
# times on locals, as in timing.py. repeat() rather than range(): range
# makes a new int for each step past 256, which would add allocator work
# that depends on the loop's length and on the heap's state.
_SOURCE = """\
from itertools import repeat

def loop(n, {params}):
    for _ in repeat(None, n):
{body}
"""


def paths():
    """name -> (parameter names, values, call expression), in report order.

    One entry per combinator's main call, with builtin callees so that the
    combinator's own work dominates. Built in the measured process only.
    """
    import math
    import operator

    import quandrel.functional as q

    class Point:
        def shift(self, a, b):
            return b

    digits = "123"
    letters = "abc"
    miss = {}.get
    hit = {"k": 1}.get
    nested = {"a": [1, 2, (3, 4)], "b": (5, [6, 7]), "c": 8}
    memo = q.memoize_one_arg(abs)
    memo(5)
    table = [
        ("compose", "f, x", (q.compose(abs, operator.neg), 5), "f(x)"),
        ("composeN", "f, x", (q.composeN(operator.neg, abs, str), 5), "f(x)"),
        ("side_effect", "f, x", (q.side_effect(abs), 5), "f(x)"),
        ("selfapply", "f, x", (q.selfapply(q.constantly(abs)), -5), "f(x)"),
        ("deepwrap", "f, x", (q.deepwrap(abs, operator.neg), 5), "f(x)"),
        ("first", "f, x", (q.first(miss, miss, hit), "k"), "f(x)"),
        ("firstof", "f, x", (q.firstof(miss, miss, hit), "k"), "f(x)"),
        ("either", "f, x", (q.either(miss, hit), "k"), "f(x)"),
        ("callall", "f, x", (q.callall((abs, operator.neg)), 5), "f(x)"),
        ("juxt", "f, x", (q.juxt(len, str.isdigit, str.isalpha), digits), "f(x)"),
        ("spread", "f, x", (q.spread(math.hypot, abs, math.floor, math.ceil), 2.5), "f(x)"),
        ("partial", "f, x", (q.partial(divmod, 1), 2), "f(x)"),
        ("partial.five", "f, x", (q.partial(math.hypot, 1, 2, 3, 4, 5), 6), "f(x)"),
        ("partial.method", "f, x", (q.partial(Point().shift, 1), 2), "f(x)"),
        ("partial.builtin_method", "f, x", (q.partial({1: 2}.get, 1), 0), "f(x)"),
        ("lazy", "f", (q.lazy(divmod, 1, 2),), "f()"),
        ("repeatedly", "f", (q.repeatedly(divmod, 1, 2),), "f()"),
        ("apply_list", "f, x", (q.apply_list(math.hypot), (3, 4)), "f(x)"),
        ("pack_call", "f, x, y", (q.pack_call(0, hit), 1, 2), "f(x, y)"),
        ("apply", "f, g, x, y", (q.apply, divmod, 7, 2), "f(g, x, y)"),
        ("call", "f, g, a", (q.call, divmod, (7, 2)), "f(g, a, None)"),
        ("mapcall", "f, x, y", (q.mapcall(divmod, abs), -7, 2), "f(x, y)"),
        ("mapargs", "f, x, y", (q.mapargs(divmod, abs), -7, 2), "f(x, y)"),
        ("positional_param_transform", "f, x, y",
         (q.positional_param_transform(divmod, abs, 1), 7, -2), "f(x, y)"),
        ("dropargs", "f, c, x", (q.dropargs(abs, 1), "ctx", -5), "f(c, x)"),
        ("anyargs", "f, x", (q.anyargs(letters.isdigit), 1), "f(x, k=2)"),
        ("param", "f, x, y", (q.param("y", 1), 1, 2), "f(x, y=y)"),
        ("positional_param", "f, x, y, z", (q.positional_param(1), 1, 2, 3), "f(x, y, z)"),
        ("indexed.tuple", "f, x", (q.indexed(2), (1, 2, 3, 4)), "f(x)"),
        ("indexed.list", "f, x", (q.indexed(2), [1, 2, 3, 4]), "f(x)"),
        ("first_arg", "f, x, y", (q.first_arg, 1, 2), "f(x, y)"),
        ("identity", "f, x", (q.identity, 5), "f(x)"),
        ("typeof", "f, x", (q.typeof, 5), "f(x)"),
        ("and_predicate", "f, x", (q.and_predicate(str.isdigit, operator.truth), digits), "f(x)"),
        ("or_predicate", "f, x", (q.or_predicate(str.isalpha, operator.not_), digits), "f(x)"),
        ("not_predicate", "f, x", (q.not_predicate(callable), 5), "f(x)"),
        ("spread_and", "f, x, y, z", (q.spread_and(operator.truth), 1, 2, 3), "f(x, y, z)"),
        ("spread_or", "f, x, y, z", (q.spread_or(operator.not_), 1, 2, 3), "f(x, y, z)"),
        ("TypePredicate", "f, x", (q.TypePredicate(int), 12345), "f(x)"),
        ("isinstanceof", "f, x", (q.isinstanceof(int), True), "f(x)"),
        ("instance_test", "f, x", (q.instance_test(int), 5), "f(x)"),
        ("notinstance_test", "f, x", (q.notinstance_test(int), "x"), "f(x)"),
        ("ternary_predicate", "f, x",
         (q.ternary_predicate(str.isdigit, len, str.isalpha), digits), "f(x)"),
        ("if_then_else", "f, x", (q.if_then_else(str.isdigit, len, str.isalpha), digits), "f(x)"),
        ("when", "f, x", (q.when(str.isdigit, len), digits), "f(x)"),
        ("when_not", "f, x", (q.when_not(str.isdigit, len), letters), "f(x)"),
        ("when_predicate", "f, x", (q.when_predicate(str.isdigit, len), digits), "f(x)"),
        ("when_not_none", "f, x, y", (q.when_not_none(divmod), 7, 2), "f(x, y)"),
        ("dispatch", "f, x",
         (q.dispatch(str.isdigit, len, str.isalpha, str.isupper, len), letters), "f(x)"),
        ("arity_dispatch", "f, x", (q.arity_dispatch(tuple, abs, max), -5), "f(x)"),
        ("advice", "f, x", (q.advice(operator.neg), 5), "f(x)"),
        ("intercept", "f, x", (q.intercept(operator.neg), 5), "f(x)"),
        ("catch_exception", "f, x",
         (q.catch_exception(operator.neg, ValueError, operator.pos), 5), "f(x)"),
        ("method_invoker", "f", (q.method_invoker(digits, "isdigit"),), "f()"),
        ("always", "f, x", (q.always(42), 5), "f(x)"),
        ("constantly", "f, x", (q.constantly(42), 5), "f(x)"),
        ("memoize.hit", "f, x", (memo, 5), "f(x)"),
        # A miss is a call on an empty cache; the clear is counted with it.
        ("memoize.miss", "f, x", (q.memoize_one_arg(abs), 5), "(f(x), f.cache_clear())"),
        ("walker", "f, x", (q.walker(abs), nested), "f(x)"),
        ("walker.changed", "f, x", (q.walker(operator.neg), nested), "f(x)"),
        ("iterate", "f, it", (next, q.iterate(operator.neg, 5)), "f(it)"),
    ]
    return {name: (params, values, expr) for name, params, values, expr in table}


def constructions():
    """name -> (parameter names, values, expression): the build-and-drop of one
    instance of each of ours (constructions.CASES, the first row of each)."""
    sys.path.insert(0, str(HERE))
    from constructions import CASES

    table = {}
    for name, (params, values, rows) in CASES.items():
        label, (new, expr) = next(iter(rows.items()))
        table[f"new.{name}"] = (f"new, {params}", (new, *values), expr)
    return table


def make_loop(name, params, expr, namespace=None):
    """loop(n, *values): expr evaluated UNROLL times per step, n steps."""
    body = "\n".join(f"        {expr}" for _ in range(UNROLL))
    namespace = dict(namespace or {})
    exec(compile(_SOURCE.format(params=params, body=body), f"<{name}>", "exec"), namespace)
    return namespace["loop"]


def check_loops(selected):
    """The hot paths and the constructions of ours, at fixed stretch lengths."""
    loops = []
    for table, steps in ((paths(), N1 // UNROLL), (constructions(), NEW_STEPS)):
        for name, (params, values, expr) in table.items():
            if not selected or name in selected:
                loops.append((name, make_loop(name, params, expr), values, steps))
    return loops


class _Capture:
    """A stand-in for pyperf.Runner keeping each benchmark's time function."""

    closest_peer_only = True

    def __init__(self):
        self.loops = []

    def bench_time_func(self, name, time_func, *args, inner_loops=None):
        # pyperf's time functions take (loops, *args) like our loops; the
        # clock reads they make cancel out between the two stretches. The
        # bench scripts share one time function among their cases, so each
        # row gets a fresh copy: the interpreter specialises the call site in
        # the code object, and one specialised for the previous row's callee
        # would count a different path.
        fresh = types.FunctionType(time_func.__code__.replace(), time_func.__globals__,
                                   time_func.__name__, time_func.__defaults__,
                                   time_func.__closure__)
        self.loops.append((f"call:{name}", fresh, args, None))


def peer_loops(selected):
    """Every suite case's rows (ours, the closest peer, the lambda, the
    inline floor), then every construction row, at calibrated lengths."""
    sys.path.insert(0, str(HERE))
    import constructions as built
    import suite

    capture = _Capture()
    suite.register(capture)
    loops = capture.loops
    for name, (params, values, rows) in built.CASES.items():
        for label, (new, expr) in rows.items():
            loops.append((f"new:{name}/{label}",
                          make_loop(name, f"new, {params}", expr, vars(built)),
                          (new, *values), None))
    return [loop for loop in loops if not selected or loop[0] in selected]


def scaling_loops(selected):
    sys.path.insert(0, str(HERE))
    import scaling

    return [(name, loop, values, None) for name, loop, values in scaling.loops()
            if not selected or name in selected]


SOURCES = {"check": check_loops, "peers": peer_loops, "scaling": scaling_loops}


def _best_time(loop, values, steps=1, repeat=3):
    from time import perf_counter

    best = float("inf")
    for _ in range(repeat):
        start = perf_counter()
        loop(steps, *values)
        best = min(best, perf_counter() - start)
    return best


def child(source, selected):
    """Run inside valgrind: each loop's two stretches, between markers.

    Prints [name, calls in the first stretch, in the second] per loop, in
    order, as JSON. A loop given no step count (steps None) is calibrated:
    it gets fewer steps the dearer its call,
    relative to a one-step loop of identity, so that a walk over thousands of
    leaves runs tens of calls rather than thousands.
    """
    import gc

    marker = os.getppid
    loops = SOURCES[source](selected)
    first = N1 // UNROLL
    reference = None
    if any(steps is None for *_, steps in loops):
        import quandrel.functional as q

        floor = make_loop("floor", "f, x", "f(x)")
        floor(WARMUP // UNROLL, q.identity, 5)
        reference = _best_time(floor, (q.identity, 5))
    # A collection would land at different points in the two stretches.
    gc.collect()
    gc.disable()
    done = []
    for name, loop, values, steps in loops:
        if steps is None:
            # Coarse steps, so that timing noise rarely changes the choice.
            dearer = _best_time(loop, values) / reference
            steps = next(n for limit, n in STEPS if dearer < limit)
            loop(steps, *values)
            loop(steps, *values)
        else:
            warmup = min(WARMUP // UNROLL, steps)
            loop(warmup, *values)
            loop(warmup, *values)
        n1, n2 = steps, steps * N2 // N1
        marker()
        loop(n1, *values)
        marker()
        loop(n2, *values)
        marker()
        done.append([name, n1 * UNROLL, n2 * UNROLL])
    # The GIL's state once every peer is imported (one may turn it back on).
    print(json.dumps({"gil": sys._is_gil_enabled()}) if hasattr(sys, "_is_gil_enabled")
          else "{}")
    print(json.dumps(done))


def read_dump(path):
    """(total, {object file: self instructions}) of one callgrind dump.

    Written with --compress-strings=no --compress-pos=no, so every "ob=" line
    names its object file and every cost line starts with a digit.
    """
    by_object = {}
    current = None
    total = None
    skip_next = False
    with open(path) as dump:
        for line in dump:
            if skip_next:  # the inclusive cost of a call, counted at the callee
                skip_next = False
            elif line[:1].isdigit():
                by_object[current] = by_object.get(current, 0) + int(line.split()[-1])
            elif line.startswith("ob="):
                current = line[3:].strip()
            elif line.startswith("calls="):
                skip_next = True
            elif line.startswith("totals:"):
                total = int(line.split()[1])
    if total is None or total != sum(by_object.values()):
        raise RuntimeError(f"{path}: the object files' counts do not add up to the total")
    return total, by_object


CHILD = {}  # what the measured process reported about itself


def measure(selected, workdir, source="check"):
    """{name: (instructions per call, share in the extension module)}."""
    import _quandrel_functional_debug as ext

    out = Path(workdir) / "callgrind.out"
    command = [
        "valgrind", "--tool=callgrind", "--quiet", f"--dump-before={MARKER}",
        "--compress-strings=no", "--compress-pos=no", f"--callgrind-out-file={out}",
        sys.executable, str(Path(__file__).resolve()), "--child", source, *selected,
    ]
    env = dict(os.environ, PYTHONHASHSEED="0")
    run = subprocess.run(command, env=env, capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        raise SystemExit(f"the measured process failed (exit {run.returncode})")
    *_, state, last = run.stdout.strip().splitlines()
    done = json.loads(last)
    CHILD.update(json.loads(state))
    ours = os.path.realpath(ext.__file__)

    def in_ours(objects):
        return sum(n for ob, n in objects.items() if ob and os.path.realpath(ob) == ours)

    results = {}
    for i, (name, n1, n2) in enumerate(done):
        # Dump k holds what ran between the (k-1)th and kth marker; each
        # path has three: its warm-up, then its N1 and N2 stretches.
        first_total, first_objects = read_dump(f"{out}.{3 * i + 2}")
        second_total, second_objects = read_dump(f"{out}.{3 * i + 3}")
        per_call = (second_total - first_total) / (n2 - n1)
        share = (in_ours(second_objects) - in_ours(first_objects)) / (n2 - n1) / per_call
        results[name] = (per_call, share)
        for dump in (2, 3):
            os.remove(f"{out}.{3 * i + dump}")
    return results


def describe():
    """Where the counts come from: they include the interpreter's own work."""
    cpu = ""
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next((line.split(":", 1)[1].strip() for line in info
                        if line.startswith("model name")), "")
    except OSError:
        pass
    valgrind = subprocess.run(["valgrind", "--version"], capture_output=True,
                              text=True).stdout.strip()
    interpreter = f"{platform.python_implementation()} {sys.version}"
    if sysconfig.get_config_var("Py_GIL_DISABLED") and "gil" in CHILD:
        interpreter += ", GIL " + ("on" if CHILD["gil"] else "off")
    return {
        "interpreter": interpreter,
        "machine": f"{platform.machine()} {cpu}".strip(),
        "valgrind": valgrind,
    }


def table(results, baseline):
    rows = [("path", "instr/call", "baseline", "change", "ours %")]
    for name, (per_call, share) in results.items():
        base = baseline.get(name)
        # + 0.0 turns a rounded -0.0 into 0.0
        change = f"{round(per_call / base - 1, 3) + 0.0:+.1%}" if base else "-"
        rows.append((name, f"{per_call:.1f}", f"{base:.1f}" if base else "-", change,
                     f"{share:.0%}"))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        print(f"{row[0]:<{widths[0]}}  " + "  ".join(
            f"{cell:>{width}}" for cell, width in zip(row[1:], widths[1:])))


RESULTS = HERE / "results"


def ratio(ours, other):
    return f"{ours / other:.2f}" if ours and other else ""


def peers(selected):
    """Counts every suite row and construction; writes the per-interpreter table."""
    with tempfile.TemporaryDirectory() as root:
        results = measure(selected, root, source="peers")
    sys.path.insert(0, str(HERE))
    from timing import closest_peer, kind

    # A free-threaded build gets its own file beside the one with the GIL.
    free_threaded = "t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""
    version = f"{sys.version_info.major}.{sys.version_info.minor}{free_threaded}"
    tables = {"call": {}, "new": {}}
    for name, (per_call, _) in results.items():
        family, _, rest = name.partition(":")
        case, _, label = rest.partition("/")
        tables[family].setdefault(case, {})[label] = round(per_call, 1)
    record = {
        "about": "Instructions per call of every row of the benchmark suite (calls) and of "
        "building and dropping one instance (constructions), from "
        "python benchmarks/instructions.py --peers",
        **describe(),
        "calls": tables["call"],
        "constructions": tables["new"],
    }
    RESULTS.mkdir(exist_ok=True)
    (RESULTS / f"instructions-{version}.json").write_text(json.dumps(record, indent=2) + "\n")

    out = [f"# Instructions per call, Python {version}", "",
           "Generated by `benchmarks/instructions.py --peers` under callgrind: instructions",
           "per call (the interpreter's loop step and call site included), ours beside the",
           "closest peer, the fastest lambda or Python function, and the expression written",
           "out inline. Ratios below 1: ours executes fewer instructions. They move by",
           "well under 1% between runs, unlike timings.", "",
           f"- {record['interpreter']}", f"- {record['machine']}, {record['valgrind']}", ""]
    for family, title in (("call", "Calls"), ("new", "Constructions (build and drop one)")):
        out += [f"## {title}", "",
                "| case | ours | instr | peer | instr | ours/peer | python | instr"
                " | ours/python | inline | ours/inline |",
                "|---|---|---:|---|---:|---:|---|---:|---:|---:|---:|"]
        for case, rows in tables[family].items():
            peer = closest_peer(rows)
            python = [label for label in rows if kind(label) == "python"]
            lam = min(python, key=rows.get) if python else None
            inline = rows.get("inline")
            for label, count in rows.items():
                if kind(label) != "ours":
                    continue
                out.append(
                    f"| {case} | {label} | {count:.0f} | {peer or ''}"
                    f" | {rows[peer]:.0f} | {ratio(count, rows[peer])}" if peer else
                    f"| {case} | {label} | {count:.0f} | | |")
                out[-1] += (f" | {lam} | {rows[lam]:.0f} | {ratio(count, rows[lam])}"
                            if lam else " | | |")
                out[-1] += (f" | {inline:.0f} | {ratio(count, inline)} |" if inline
                            else " | | |")
        out.append("")
    (RESULTS / f"instructions-{version}.md").write_text("\n".join(out))
    print(f"wrote {RESULTS}/instructions-{version}.json and .md: {len(results)} rows")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="*", help="measure only these paths")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true",
                      help="compare with the baseline (the default)")
    mode.add_argument("--update", action="store_true",
                      help="measure every path and rewrite the baseline")
    parser.add_argument("--baseline", type=Path, default=BASELINE,
                        help="baseline file (default: %(default)s)")
    parser.add_argument("--runs", type=int, default=1,
                        help="valgrind processes, run in parallel; the figure is their "
                        "mean and the largest spread is shown (default: 1)")
    parser.add_argument("--peers", action="store_true",
                        help="count every row of the benchmark suite (ours, the closest "
                        "peer, the lambda, the inline floor) and every construction, and "
                        "write results/instructions-X.Y.json and .md; no check")
    parser.add_argument("--child", choices=sorted(SOURCES), help=argparse.SUPPRESS)
    args = parser.parse_args()
    global UPDATE_COMMAND
    if args.baseline.resolve() != BASELINE:
        # Every hint names the baseline being checked, so that it can be
        # copied as it is (one baseline per interpreter).
        UPDATE_COMMAND += f" --baseline {args.baseline}"

    if args.child:
        child(args.child, set(args.paths))
        return 0
    if args.peers:
        return peers(args.paths)
    unknown = sorted(set(args.paths) - set(paths()) - set(constructions()))
    if unknown:
        parser.error(f"no such path: {', '.join(unknown)}")
    if args.update and args.paths:
        parser.error("--update measures every path")
    if shutil.which("valgrind") is None:
        raise SystemExit("valgrind is not on PATH (e.g. apt-get install valgrind)")

    with tempfile.TemporaryDirectory() as root:
        dirs = [tempfile.mkdtemp(dir=root) for _ in range(args.runs)]
        with ThreadPoolExecutor(max_workers=min(args.runs, os.cpu_count() or 1)) as pool:
            runs = list(pool.map(lambda d: measure(args.paths, d), dirs))
    results = {name: (sum(run[name][0] for run in runs) / len(runs),
                      sum(run[name][1] for run in runs) / len(runs)) for name in runs[0]}
    about = describe()

    if args.update:
        record = {
            "about": "Instructions per call of each path, from " + UPDATE_COMMAND
            + "; CI fails a path more than 10% above its figure.",
            **about,
            "calls": [N1, N2],
            "paths": {name: round(per_call, 1) for name, (per_call, _) in results.items()},
        }
        args.baseline.write_text(json.dumps(record, indent=2) + "\n")

    try:
        record = json.loads(args.baseline.read_text())
    except FileNotFoundError:
        table(results, {})
        print(f"\nFAILED: no baseline at {args.baseline}; write it with {UPDATE_COMMAND}")
        return 1
    baseline = record["paths"]
    table(results, baseline)
    if args.runs > 1:
        spread, name = max(
            ((max(run[name][0] for run in runs) - min(run[name][0] for run in runs))
             / results[name][0], name) for name in results)
        print(f"\nlargest spread between the {args.runs} runs: {spread:.4%} ({name})")
    if args.update:
        print(f"\nwrote {args.baseline}")
        return 0

    print()
    for key in ("interpreter", "machine"):
        if record.get(key) != about[key]:
            print(f"NOTE: the baseline's {key} differs; the counts include the work of "
                  f"the interpreter and the C library (which picks routines by CPU), so "
                  f"expect shifts:\n  baseline: {record.get(key)}\n"
                  f"  here:     {about[key]}")
    failures = []
    # A construction missing from the baseline is noted rather than failed,
    # so that a baseline of calls alone still checks.
    optional = set(constructions())
    for name, (per_call, _) in results.items():
        base = baseline.get(name)
        if base is None and name in optional:
            print(f"note: {name} is not in the baseline; add it with {UPDATE_COMMAND}")
        elif base is None:
            failures.append(f"{name}: not in the baseline; add it with {UPDATE_COMMAND}")
        elif per_call > base * (1 + LIMIT):
            failures.append(f"{name}: {per_call:.1f} instructions per call, "
                            f"{per_call / base - 1:+.1%} over the baseline's {base:.1f}")
        elif per_call < base * (1 - LIMIT):
            print(f"note: {name} dropped to {per_call:.1f} from {base:.1f} "
                  f"({per_call / base - 1:+.1%}); lock it in with {UPDATE_COMMAND}")
    if not args.paths:
        for name in baseline.keys() - results.keys():
            print(f"note: {name} is in the baseline but no longer measured; "
                  f"drop it with {UPDATE_COMMAND}")
    if failures:
        print(f"FAILED ({len(failures)} path(s)):")
        for failure in failures:
            print(f"  {failure}")
        print(f"A rise above {LIMIT:.0%} fails. If it is intended, rewrite the baseline with "
              f"{UPDATE_COMMAND} and commit it with the change.")
        return 1
    print(f"passed: {len(results)} path(s) within {LIMIT:.0%} of the baseline (or below)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
