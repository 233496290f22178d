"""Every public combinator in one pyperf run, each case next to its closest
peer, the lambda or Python function a user would write, and the inlined
expression as the floor.

The cases are those of the bench_*.py scripts, named "family.case/label";
of each case's peers only the closest is timed (see timing.closest_peer).
The suite refuses to run while a public name of quandrel.functional has no
row: a name counts through the label of the row that calls what it is or
builds (isinstanceof, dispatch, firstof), a base type through a subclass.

Run (pyperf's own options apply; --fast takes about ten minutes on two quiet
cores), then turn the result into benchmarks/results/:

    python3.11 benchmarks/suite.py --fast -o benchmarks/results/suite.json.gz
    python3.11 benchmarks/report.py benchmarks/results/suite.json.gz

or both at once: python3.11 benchmarks/report.py --run
"""

import sys

import pyperf

import quandrel.functional as qf

import bench_arguments
import bench_branching
import bench_calls
import bench_compose
import bench_fanout
import bench_hooks
import bench_partial
import bench_predicates
import bench_selection
import bench_traversal
from timing import Recorder, kind

FAMILIES = {
    "compose": bench_compose,
    "partial": bench_partial,
    "predicates": bench_predicates,
    "branching": bench_branching,
    "selection": bench_selection,
    "arguments": bench_arguments,
    "fanout": bench_fanout,
    "hooks": bench_hooks,
    "traversal": bench_traversal,
    "calls": bench_calls,
}


def register(runner):
    """Checks every case of every family, then registers its benchmarks."""
    for family, module in FAMILIES.items():
        module.register(runner, prefix=f"{family}.")


def missing(names):
    """The public names that no benchmark name in `names` covers."""
    covered = {name.partition("/")[2] for name in names}
    covered = {label for label in covered if kind(label) == "ours"}
    # A base type counts through the types derived from it.
    types = [getattr(qf, label) for label in covered if isinstance(getattr(qf, label), type)]
    result = []
    for name in qf.__all__:
        obj = getattr(qf, name)
        if name in covered:
            continue
        if isinstance(obj, type) and any(issubclass(t, obj) for t in types):
            continue
        result.append(name)
    return result


def check_complete():
    """Builds every case without timing; exits naming the uncovered names."""
    recorder = Recorder(closest_peer_only=True)
    register(recorder)
    absent = missing(recorder.names)
    if absent:
        sys.exit("benchmarks/suite.py: no benchmark row for "
                 + ", ".join(absent) + ": add a case to one of the bench_*.py scripts")
    return recorder.names


class SuiteRunner(pyperf.Runner):
    # bench_case times only the closest peer of each case under this runner.
    closest_peer_only = True


# Fewer worker processes than pyperf's 20 keep the whole suite near ten
# minutes with --fast (3 processes of 2 values each; --fast halves this
# default whatever -p says); without --fast, -p/-n override.
PROCESSES = 6


def main():
    # pyperf's workers rerun this script: the manager has checked already.
    if "--worker" not in sys.argv:
        check_complete()
    runner = SuiteRunner(processes=PROCESSES)
    runner.metadata["description"] = "quandrel.functional: every public combinator"
    runner.metadata["quandrel_version"] = qf.__version__
    register(runner)


if __name__ == "__main__":
    main()
