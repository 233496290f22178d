"""The suite's ratio table and bar chart, from its pyperf result.

Usage:
    python3.11 benchmarks/report.py [RESULT]   # default results/suite.json.gz
    python3.11 benchmarks/report.py --run      # run suite.py --fast first

Writes, into benchmarks/results/: report.md (the machine, the interpreter,
pyperf's settings, then one row per public combinator: ours in ns and the
ratios ours/peer, ours/lambda, ours/inline, with the target where one is
set and whether it holds) and chart.png (ours/lambda and ours/peer per row).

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


def write_markdown(suite, rows, path):
    missed = [row for row in rows if row.misses()]
    out = ["# Benchmark report", "",
           "Generated by `benchmarks/report.py` from the pyperf result of `benchmarks/suite.py`"
           " (raw result: `suite.json.gz`).", ""]
    out += environment(suite)
    out += ["", "Ratios are ours / other by the best (lowest) of each benchmark's values, the median"
            " ratio in brackets; below 1"
            " ours is faster. *peer* is the closest peer library's callable, *lambda* the fastest"
            " of the lambdas or Python functions a user would write instead, *inline* the"
            " expression written out (the floor). Targets marked with `<=` are the issue's own;"
            " every other row aims to beat its lambda.", ""]
    out.append(f"{len(rows) - len(missed)} of {len(rows)} rows meet their target;"
               f" **{len(missed)} miss**.")
    out += ["", "| case | ours | ns best (median) | peer | ours/peer | lambda | ours/lambda"
            " | ours/inline | target | holds |",
            "|---|---|---:|---|---:|---|---:|---:|---|---|"]
    for row in rows:
        misses = row.misses()
        holds = "yes" if not misses else "**MISS**: " + "; ".join(misses)
        out.append(
            f"| {row.case} | {row.label} | {row.ours.best * 1e9:.1f} ({row.ours.median * 1e9:.1f})"
            f" | {row.peer_name or ''} | {fmt(row.ratio('peer'), row.ratio('peer', True))}"
            f" | {row.lambda_name or ''}"
            f" | {fmt(row.ratio('lambda'), row.ratio('lambda', True))}"
            f" | {fmt(row.ratio('inline'), row.ratio('inline', True))}"
            f" | {target_text(row)} | {holds} |")
    out.append("")
    with open(path, "w") as file:
        file.write("\n".join(out))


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
    print(f"wrote {args.out}/report.md and chart.png: {len(rows)} rows,"
          f" {sum(1 for row in rows if row.misses())} missing their target")


if __name__ == "__main__":
    main()
