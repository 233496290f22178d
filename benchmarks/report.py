"""The suite's ratio table and bar chart, from its pyperf result.

Usage:
    python3.11 benchmarks/report.py [RESULT]   # default results/suite.json.gz
    python3.11 benchmarks/report.py --run      # run suite.py --fast first

Writes, into benchmarks/results/: report.md (the machine, the interpreter,
pyperf's settings, then one row per public combinator: ours in ns and the
ratios ours/peer, ours/lambda, ours/inline, each beside the same ratio in
instructions, with the target where one is set and whether it holds; then
instruction counts per interpreter, constructions, bytes per instance and
per cached key, and cost against N) and chart.png (ours/lambda and
ours/peer per row), scaling.png (instructions per call / N against N). The
counted sections come from the committed results of instructions.py
--peers, memory.py and scaling.py, left out where those are missing.

Ratios divide the best (lowest) time of each benchmark's values, the
median ratio following in brackets: on a shared machine noise only ever
adds time, and it comes per worker process (one process of three can run a
third slower than the others), which drags a mean of a few values far more
than the best. Below 1, ours is faster.
"""

import argparse
import datetime
import os
import statistics
import subprocess
import sys

import pyperf

from timing import closest_peer, kind

HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.join(HERE, "results")
DEFAULT = os.path.join(RESULTS, "suite.json.gz")

# (case, ours) -> {column: the highest ratio that meets the target}; a column
# is "peer", "lambda" or "inline". Every other row: faster than the lambda.
TARGETS = {
    ("compose.int", "compose"): {"peer": 0.45, "lambda": 0.85, "inline": 1.30},
    ("compose.chain3", "composeN"): {"lambda": 0.95, "inline": 1.15},
    ("partial.partial1", "partial"): {"peer": 0.95},
    ("partial.partial5", "partial"): {"peer": 0.90},
    ("partial.method", "partial"): {"peer": 0.90},
    ("selection.indexed_tuple", "indexed"): {"peer": 0.97},
    ("selection.indexed_list", "indexed"): {"peer": 0.97},
    ("traversal.memoize", "memoize_one_arg"): {"peer": 0.80},
    ("fanout.juxt3", "juxt"): {"peer": 0.70},
    # at least five times faster
    ("traversal.walk_changed", "walker"): {"lambda": 0.20},
    ("traversal.walk_same", "walker"): {"lambda": 0.20},
}
# Strictly below: "faster than".
DEFAULT_TARGET = {"lambda": 1.0}


class Timing:
    def __init__(self, bench):
        self.best = min(bench.get_values())
        self.median = bench.median()


class Row:
    """One of ours in one case, with what it is compared against."""

    def __init__(self, case, label, results):
        self.case = case
        self.label = label
        self.ours = results[label]
        self.inline = results.get("inline")
        self.peer_name = closest_peer(results)
        # The fastest of the user's equivalents: the strictest comparison.
        python = [name for name in results if kind(name) == "python"]
        self.lambda_name = min(python, key=lambda name: results[name].best) if python else None
        self.against = {
            "peer": results.get(self.peer_name),
            "lambda": results.get(self.lambda_name),
            "inline": self.inline,
        }
        targets = TARGETS.get((case, label))
        self.targeted = targets is not None
        self.targets = targets or DEFAULT_TARGET

    def ratio(self, column, median=False):
        other = self.against[column]
        if other is None:
            return None
        if median:
            return self.ours.median / other.median
        return self.ours.best / other.best

    def misses(self):
        """The columns whose target fails, as text; [] when every one holds."""
        found = []
        for column, limit in self.targets.items():
            ratio = self.ratio(column)
            if ratio is None:
                continue
            strict = not self.targeted
            if ratio > limit or (strict and ratio == limit):
                found.append(f"{column} {ratio:.2f} > {limit:.2f}" if not strict
                             else f"{column} {ratio:.2f}, not below {limit:.2f}")
        return found


def load(path):
    suite = pyperf.BenchmarkSuite.load(path)
    cases = {}
    for bench in suite.get_benchmarks():
        case, _, label = bench.get_name().partition("/")
        cases.setdefault(case, {})[label] = Timing(bench)
    rows = []
    for case, results in cases.items():
        for label in results:
            if kind(label) == "ours":
                rows.append(Row(case, label, results))
    return suite, rows


def minutes(first, last):
    span = datetime.datetime.fromisoformat(last) - datetime.datetime.fromisoformat(first)
    return f"{span.total_seconds() / 60:.0f} minutes"


def environment(suite):
    benches = suite.get_benchmarks()
    meta = benches[0].get_metadata()
    runs = [run for bench in benches for run in bench.get_runs() if run.values]
    loads = [run.get_metadata().get("load_avg_1min") for run in runs]
    loads = [value for value in loads if value is not None]
    dates = sorted(run.get_metadata()["date"] for run in runs if "date" in run.get_metadata())
    processes = statistics.median(len([r for r in b.get_runs() if r.values]) for b in benches)
    values = statistics.median(len(run.values) for run in runs)
    warmups = statistics.median(len(run.warmups or ()) for run in runs)
    get = meta.get
    lines = [
        f"- Machine: {get('cpu_model_name', '?')}, {get('cpu_count', '?')} cores"
        f" ({get('cpu_freq', '?')}), {get('platform', '?')}",
    ]
    if loads:
        lines.append(f"- Load average (1 min) while timing: median {statistics.median(loads):.2f},"
                     f" max {max(loads):.2f}")
    lines += [
        f"- Interpreter: {get('python_implementation', '?')} {get('python_version', '?')},"
        f" {get('python_compiler', '?')}, CFLAGS `{get('python_cflags', '?')}`",
        f"- quandrel.functional {get('quandrel_version', '?')}",
        "- Date: " + (f"{dates[0][:16]} to {dates[-1][:16]} ({minutes(dates[0], dates[-1])})"
                      if dates else "not recorded"),
        f"- pyperf {get('perf_version', '?')}: {len(benches)} benchmarks, each {processes:g}"
        f" worker processes of {warmups:g} warmup and {values:g} values,"
        f" {get('inner_loops', 1)} calls per loop iteration; times are per call",
    ]
    return lines


def fmt(ratio, median):
    return "" if ratio is None else f"{ratio:.2f} ({median:.2f})"


def target_text(row):
    parts = []
    for column, limit in row.targets.items():
        if row.against[column] is None:
            continue
        parts.append(f"{column} <= {limit:.2f}" if row.targeted else f"{column} < {limit:.2f}")
    return ", ".join(parts)


def load_json(name):
    """A committed result of instructions.py, scaling.py or memory.py, or None."""
    import json

    try:
        with open(os.path.join(RESULTS, name)) as file:
            return json.load(file)
    except FileNotFoundError:
        return None


def version_of(suite):
    return ".".join(suite.get_benchmarks()[0].get_metadata()
                    .get("python_version", "3.11").split(".")[:2])


def counted(counts, row, column):
    """ours/other in instructions for a row's column, from the same case."""
    rows = (counts or {}).get("calls", {}).get(row.case, {})
    other = {"peer": row.peer_name, "lambda": row.lambda_name, "inline": "inline"}[column]
    ours, theirs = rows.get(row.label), rows.get(other)
    return f"{ours / theirs:.2f}" if ours and theirs else ""


def write_markdown(suite, rows, path):
    missed = [row for row in rows if row.misses()]
    version = version_of(suite)
    counts = load_json(f"instructions-{version}.json")
    out = ["# Benchmark report", "",
           "Generated by `benchmarks/report.py` from the pyperf result of `benchmarks/suite.py`"
           " (raw result: `suite.json.gz`).", ""]
    out += environment(suite)
    out += ["", "Ratios are ours / other by the best (lowest) of each benchmark's values, the median"
            " ratio in brackets; below 1"
            " ours is faster. *peer* is the closest peer library's callable, *lambda* the fastest"
            " of the lambdas or Python functions a user would write instead, *inline* the"
            " expression written out (the floor). Targets marked with `<=` are the issue's own;"
            " every other row aims to beat its lambda. The *instr* columns divide instruction"
            f" counts of the same rows (`instructions.py --peers`, Python {version}): they do not"
            " move between runs, so where a timed ratio and its count disagree, the timing is"
            " noise.", ""]
    out.append(f"{len(rows) - len(missed)} of {len(rows)} rows meet their target;"
               f" **{len(missed)} miss**.")
    out += ["", "| case | ours | ns best (median) | peer | ours/peer | instr | lambda"
            " | ours/lambda | instr | ours/inline | instr | target | holds |",
            "|---|---|---:|---|---:|---:|---|---:|---:|---:|---:|---|---|"]
    for row in rows:
        misses = row.misses()
        holds = "yes" if not misses else "**MISS**: " + "; ".join(misses)
        out.append(
            f"| {row.case} | {row.label} | {row.ours.best * 1e9:.1f} ({row.ours.median * 1e9:.1f})"
            f" | {row.peer_name or ''} | {fmt(row.ratio('peer'), row.ratio('peer', True))}"
            f" | {counted(counts, row, 'peer')}"
            f" | {row.lambda_name or ''}"
            f" | {fmt(row.ratio('lambda'), row.ratio('lambda', True))}"
            f" | {counted(counts, row, 'lambda')}"
            f" | {fmt(row.ratio('inline'), row.ratio('inline', True))}"
            f" | {counted(counts, row, 'inline')}"
            f" | {target_text(row)} | {holds} |")
    out.append("")
    out += measured_sections(version)
    with open(path, "w") as file:
        file.write("\n".join(out))


def peer_and_lambda(rows):
    """(ours label, peer label or None, lambda label or None) of a table row."""
    labels = list(rows)
    peer = closest_peer(labels)
    python = [label for label in labels if kind(label) == "python"]
    return labels[0], peer, python[0] if python else None


def over(a, b):
    return f"{a / b:.2f}" if a and b else ""


def measured_sections(version):
    """Instruction counts on every interpreter, constructions, memory and
    scaling, from the committed results of instructions.py --peers,
    memory.py and scaling.py."""
    out = []
    versions = [v for v in ("3.11", "3.12", "3.13", "3.14", "3.15") if load_json(f"instructions-{v}.json")]
    if versions:
        out += ["## Instruction counts on each interpreter", "",
                "Median over the suite's rows of ours / other by instructions per call"
                " (`instructions.py --peers`; full tables in `instructions-X.Y.md`):", "",
                "| interpreter | rows | ours/peer | ours/lambda | ours/inline"
                " | constructions: ours/peer | ours/lambda |",
                "|---|---:|---:|---:|---:|---:|---:|"]
        for v in versions:
            data = load_json(f"instructions-{v}.json")
            columns = {"peer": [], "lambda": [], "inline": [], "new peer": [], "new lambda": []}
            for family, prefix in (("calls", ""), ("constructions", "new ")):
                for case, rows in data[family].items():
                    python = [label for label in rows if kind(label) == "python"]
                    lam = min(python, key=rows.get) if python else None
                    peer = closest_peer(rows)
                    for label, count in rows.items():
                        if kind(label) != "ours":
                            continue
                        for column, other in (("peer", peer), ("lambda", lam),
                                              ("inline", "inline")):
                            if prefix + column in columns and rows.get(other):
                                columns[prefix + column].append(count / rows[other])
            med = {k: f"{statistics.median(v):.2f}" if v else "" for k, v in columns.items()}
            out.append(f"| {v} | {len(columns['lambda'])} | {med['peer']} | {med['lambda']}"
                       f" | {med['inline']} | {med['new peer']} | {med['new lambda']} |")
        out.append("")
    counts = load_json(f"instructions-{version}.json")
    memory = load_json(f"memory-{version}.json")
    if counts or memory:
        out += [f"## Building one instance (Python {version})", "",
                "Instructions to build and drop one instance, and bytes per instance:"
                " `sys.getsizeof` and, after the slash, what building one allocates and keeps"
                " (tracemalloc over 1,000 builds: the object with what it owns, such as a heap"
                " argument array or a closure's cells). The lambda is built in place (its code"
                " object is shared, not counted).", "",
                "| type | ours instr | bytes | peer | instr | bytes | lambda instr | bytes"
                " | ours/peer instr | ours/lambda instr |",
                "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|"]
        built = (counts or {}).get("constructions", {})
        sizes = (memory or {}).get("instances", {})
        for name in sizes or built:
            rows = built.get(name) or {label: None for label in sizes.get(name, {})}
            ours, peer, lam = peer_and_lambda(rows)
            size = sizes.get(name, {})

            def cell(label):
                if label is None:
                    return " | |"
                n = rows.get(label)
                b = size.get(label)
                return (f" | {n:.0f}" if n else " |") + (f" | {b[0]} / {b[1]:.0f}" if b else " |")

            out.append(f"| {name}" + cell(ours) + (f" | {peer}" + cell(peer) if peer else " | | |")
                       + (cell(lam) if lam else " | |")
                       + f" | {over(rows.get(ours), rows.get(peer))}"
                       f" | {over(rows.get(ours), rows.get(lam))} |")
        out.append("")
    if memory:
        out += [f"## Bytes per cached key (Python {version})", "",
                "What filling an empty cache with N distinct keys allocates, divided by N"
                " (tracemalloc; the keys exist beforehand). `memoize_one_arg` keys by identity"
                " and watches a weakly referenceable key through a weak reference with a callback;"
                " an int key is held. Both tables grow by doubling, so the figure saws between"
                " table sizes.", "",
                "| keys | cache | " + " | ".join(f"{n:,}" for n, _ in
                                                  memory["keys"]["int"]["memoize_one_arg"]) + " |",
                "|---|---|" + "---:|" * len(memory["keys"]["int"]["memoize_one_arg"])]
        for key_kind, caches in memory["keys"].items():
            for cache, points in caches.items():
                out.append(f"| {key_kind} | {cache} | "
                           + " | ".join(f"{b:.0f}" for _, b in points) + " |")
        out.append("")
    scaling = load_json(f"scaling-{version}.json")
    if scaling:
        out += [f"## Cost against the work (Python {version})", "",
                "Instructions per call (`scaling.py`, under callgrind) for N functions, N bound"
                " arguments, a list N deep or N wide; ns per call (best of five, one process)"
                " after the slash. The chart `scaling.png` plots instructions per call divided"
                " by N: a straight line settling to a constant is linear growth.", "",
                "![instructions per call / N against N](scaling.png)", ""]
        ns = sorted({p["n"] for points in scaling["curves"].values() for p in points})
        out += ["| curve | " + " | ".join(str(n) for n in ns) + " |",
                "|---|" + "---:|" * len(ns)]
        for curve, points in scaling["curves"].items():
            by_n = {p["n"]: p for p in points}
            out.append(f"| {curve} | " + " | ".join(
                f"{by_n[n]['instructions']:.0f} / {by_n[n]['ns']:.0f}" if n in by_n else ""
                for n in ns) + " |")
        out.append("")
    return out


def write_scaling_chart(version, path):
    scaling = load_json(f"scaling-{version}.json")
    if not scaling:
        return
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=90)
    for curve, points in scaling["curves"].items():
        xs = [p["n"] for p in points]
        ax.plot(xs, [p["instructions"] / p["n"] for p in points], marker=".", linewidth=1,
                label=curve, linestyle="--" if "." in curve and "walker" not in curve else "-")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.axvline(14.5, color="grey", linewidth=0.6, linestyle=":")
    ax.set_xlabel("N (functions, bound arguments, depth or breadth)")
    ax.set_ylabel("instructions per call / N")
    ax.set_title(f"Cost per unit of work, Python {version}", fontsize=9)
    ax.grid(linestyle=":", linewidth=0.5)
    ax.legend(fontsize=6.5, ncol=2, frameon=False)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def write_chart(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import matplotlib.ticker

    def name(row):
        case = row.case.partition(".")[2]
        return row.label if case == row.label else f"{case}: {row.label}"

    names = [name(row) for row in rows]
    lam = [row.ratio("lambda") for row in rows]
    peer = [row.ratio("peer") for row in rows]
    height = 0.32
    fig, ax = plt.subplots(figsize=(8, 0.17 * len(rows) + 1.2), dpi=110)
    ys = range(len(rows))
    ax.barh([y - height / 2 for y in ys], [v or 0 for v in lam], height,
            label="ours / lambda (or Python function)", color="#4c72b0")
    ax.barh([y + height / 2 for y in ys], [v or 0 for v in peer], height,
            label="ours / closest peer", color="#dd8452")
    ax.axvline(1.0, color="black", linewidth=1)
    ax.set_xscale("log")
    shown = [v for v in lam + peer if v]
    low, high = min(shown + [1.0]) / 1.3, max(shown + [1.0]) * 1.3
    ticks = [t for t in (0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5) if low <= t <= high]
    ax.set_xticks(ticks)
    ax.set_xticklabels([f"{tick:g}" for tick in ticks])
    ax.xaxis.set_minor_locator(matplotlib.ticker.NullLocator())
    ax.tick_params(axis="x", top=True, labeltop=True)
    ax.set_xlim(low, high)
    ax.set_yticks(list(ys))
    ax.set_yticklabels(names, fontsize=6.5)
    ax.invert_yaxis()
    ax.set_ylim(len(rows) - 0.5, -0.5)
    ax.set_xlabel("time ratio, log scale (below 1: ours is faster)")
    ax.legend(loc="lower center", bbox_to_anchor=(0.5, 1.02), ncol=2, fontsize=7,
              frameon=False)
    ax.grid(axis="x", linestyle=":", linewidth=0.5)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def run_suite(result):
    if os.path.exists(result):
        os.remove(result)  # pyperf refuses to overwrite its -o file
    subprocess.run([sys.executable, os.path.join(HERE, "suite.py"), "--fast", "--quiet",
                    "-o", result], check=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("result", nargs="?", default=DEFAULT,
                        help="pyperf result of suite.py (.json or .json.gz)")
    parser.add_argument("--run", action="store_true",
                        help="run suite.py --fast into RESULT first")
    parser.add_argument("--out", default=RESULTS, help="directory for report.md and chart.png")
    args = parser.parse_args(argv)
    if args.run:
        run_suite(args.result)
    suite, rows = load(args.result)
    os.makedirs(args.out, exist_ok=True)
    write_markdown(suite, rows, os.path.join(args.out, "report.md"))
    write_chart(rows, os.path.join(args.out, "chart.png"))
    write_scaling_chart(version_of(suite), os.path.join(args.out, "scaling.png"))
    print(f"wrote {args.out}/report.md and chart.png: {len(rows)} rows,"
          f" {sum(1 for row in rows if row.misses())} missing their target")


if __name__ == "__main__":
    main()
