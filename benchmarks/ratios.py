"""Print mean times from a benchmark result file, relative to ours.

Usage: python3.11 benchmarks/ratios.py RESULT.json

Works on the output of every bench_*.py script. Benchmarks are named "case/label"; in each case the
first label other than "inline" is this module's own implementation, the
reference for that case.
"partial vs X: 0.62x" means partial takes 0.62 times as long as X per call
(below 1: ours is faster). The median ratio follows in brackets: it shrugs
off the scheduling spikes a busy machine adds to the mean. "overhead" is
the mean minus the mean of the case's inline expression: the cost the
wrapper adds.
"""

import sys

import pyperf

INLINE = "inline"


def fmt_ns(seconds):
    return f"{seconds * 1e9:8.1f} ns"


def main(argv):
    if len(argv) != 2:
        sys.exit(f"usage: {argv[0]} RESULT.json")
    suite = pyperf.BenchmarkSuite.load(argv[1])

    # "case/label" -> (mean, stdev, median), grouped by case, in run order.
    cases = {}
    for bench in suite.get_benchmarks():
        case, _, label = bench.get_name().partition("/")
        stdev = bench.stdev() if bench.get_nvalue() > 1 else 0.0
        cases.setdefault(case, {})[label] = (bench.mean(), stdev,
                                             bench.median())

    for case, results in cases.items():
        print(f"== {case} ==")
        inline = results.get(INLINE, (None,))[0]
        reference = next((label for label in results if label != INLINE), None)
        width = max(len(label) for label in results)
        for label, (mean, stdev, median) in results.items():
            line = (f"  {label:<{width}}  {fmt_ns(mean)} +- {stdev * 1e9:5.1f} ns"
                    f"   median {fmt_ns(median)}")
            if inline is not None and label != INLINE:
                line += f"   overhead {fmt_ns(mean - inline)}"
            print(line)
        if reference is not None:
            ref = results[reference]
            for label, (mean, _, median) in results.items():
                if label != reference:
                    print(f"  {reference} vs {label}: {ref[0] / mean:.2f}x"
                          f" (median {ref[2] / median:.2f}x)")
        print()


if __name__ == "__main__":
    main(sys.argv)
