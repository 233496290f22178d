"""The benchmark suite without timing: every case gives the inline result,
every timed loop runs, every public name has a row, and the report marks a
missed target."""
import pathlib
import sys

import pytest

for module in ("pyperf", "toolz", "cytoolz", "funcy"):
    pytest.importorskip(module)

BENCHMARKS = pathlib.Path(__file__).resolve().parent.parent / "benchmarks"
sys.path.insert(0, str(BENCHMARKS))

import pyperf  # noqa: E402

import quandrel.functional as qf  # noqa: E402

import report  # noqa: E402
import suite  # noqa: E402
from timing import Recorder, kind  # noqa: E402


@pytest.fixture(scope="module")
def names():
    recorder = Recorder(closest_peer_only=True)
    suite.register(recorder)
    return recorder.names


@pytest.mark.parametrize("closest_peer_only", [True, False], ids=["suite", "scripts"])
def test_every_case_checks_and_every_timed_loop_runs(closest_peer_only):
    # bench_case raises on a result that differs from the inline form's,
    # the recorder on a repeated name; one loop runs each time function.
    suite.register(Recorder(closest_peer_only=closest_peer_only, loops=1))


def test_every_public_name_has_a_row(names):
    assert suite.missing(names) == []
    assert suite.check_complete() == names


def test_suite_times_one_peer_per_case_beside_the_floor_and_the_lambda(names):
    cases = {}
    for name in names:
        case, _, label = name.partition("/")
        cases.setdefault(case, []).append(kind(label))
    for case, kinds in cases.items():
        assert kinds.count("inline") == 1, case
        assert kinds.count("peer") <= 1, case
        assert "ours" in kinds and "python" in kinds, case
        assert "other" not in kinds, case


@pytest.mark.parametrize("dropped, absent", [
    (("juxt",), ["juxt"]),
    # a base type counts only through a subclass that is timed
    (("and_predicate", "or_predicate"), ["and_predicate", "many_predicate", "or_predicate"]),
    (("identity", "typeof"), ["identity", "typeof"]),
])
def test_a_public_name_without_a_row_is_named(names, dropped, absent):
    kept = [name for name in names if name.partition("/")[2] not in dropped]
    assert sorted(suite.missing(kept)) == absent


def test_the_suite_refuses_to_run_naming_what_is_missing(monkeypatch):
    monkeypatch.delitem(suite.FAMILIES, "calls")
    with pytest.raises(SystemExit, match="no benchmark row for .*deepwrap"):
        suite.check_complete()


# The issue's targets name these peers: the suite must time them.
TARGET_PEERS = {
    "compose.int": "cytoolz.compose",
    "partial.partial1": "functools.partial",
    "partial.partial5": "functools.partial",
    "partial.method": "functools.partial",
    "selection.indexed_tuple": "operator.itemgetter",
    "selection.indexed_list": "operator.itemgetter",
    "traversal.memoize": "lru_cache",
    "fanout.juxt3": "cytoolz.juxt",
}


def test_every_target_row_is_timed_with_the_peer_the_issue_names(names):
    for case, label in report.TARGETS:
        assert f"{case}/{label}" in names
        assert f"{case}/inline" in names
    for case, peer in TARGET_PEERS.items():
        assert f"{case}/{peer}" in names


def fake_result(path, means):
    """A pyperf result file with the given "case/label" -> mean seconds."""
    benches = []
    for name, mean in means.items():
        run = pyperf.Run([mean, mean], warmups=[(1, mean)], collect_metadata=False,
                         metadata={"name": name, "loops": 1})
        benches.append(pyperf.Benchmark([run]))
    pyperf.BenchmarkSuite(benches).dump(str(path))


def test_report_marks_missed_targets_and_draws_the_chart(tmp_path):
    pytest.importorskip("matplotlib")
    result = tmp_path / "suite.json"
    fake_result(result, {
        # the issue's compose target: 0.45x peer, 0.85x lambda, 1.30x inline
        "compose.int/inline": 30e-9,
        "compose.int/compose": 36e-9,        # 1.20x inline: holds
        "compose.int/lambda": 40e-9,         # 0.90x: misses 0.85
        "compose.int/cytoolz.compose": 90e-9,  # 0.40x: holds
        # no target of its own: must beat its fastest Python equivalent
        "hooks.catch/inline": 10e-9,
        "hooks.catch/catch_exception": 20e-9,
        "hooks.catch/try/except": 25e-9,
        "hooks.catch/lambda_fixed": 19e-9,
    })
    report.main([str(result), "--out", str(tmp_path)])
    text = (tmp_path / "report.md").read_text()
    rows = {line.split(" | ")[0].strip("| "): line for line in text.splitlines()
            if line.startswith("| compose.") or line.startswith("| hooks.")}
    assert "**MISS**: lambda 0.90 > 0.85" in rows["compose.int"]
    assert "peer 0.40" not in rows["compose.int"].split("MISS")[1]
    assert "| lambda_fixed | 1.05 (1.05) |" in rows["hooks.catch"]
    assert "**MISS**: lambda 1.05, not below 1.00" in rows["hooks.catch"]
    assert "**2 miss**" in text
    assert (tmp_path / "chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_every_type_has_a_construction_row_that_builds():
    import constructions

    public_types = {name for name in qf.__all__ if isinstance(getattr(qf, name), type)}
    # a base type is built only through its subclasses
    assert public_types - {"many_predicate"} <= constructions.CASES.keys()
    for name, (params, values, rows) in constructions.CASES.items():
        assert kind(next(iter(rows))) == "ours", name
        for label, (new, expr) in rows.items():
            build = eval(f"lambda new, {params}: {expr}", vars(constructions))
            assert build(new, *values) is not None, f"{name}/{label}"


@pytest.mark.parametrize("source", ["check", "peers", "scaling"])
def test_every_counted_loop_runs(source):
    # what instructions.py runs under callgrind, one step of each
    import instructions

    loops = instructions.SOURCES[source](set())
    assert len({name for name, *_ in loops}) == len(loops)
    for name, loop, values, _ in loops:
        loop(1, *values)


def test_report_puts_instruction_ratios_beside_the_timed_ones(tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    result = tmp_path / "suite.json"
    fake_result(result, {"compose.int/inline": 30e-9, "compose.int/compose": 36e-9,
                         "compose.int/lambda": 40e-9, "compose.int/cytoolz.compose": 90e-9})
    counts = {"calls": {"compose.int": {"inline": 100, "compose": 200, "lambda": 250,
                                        "cytoolz.compose": 800}},
              "constructions": {"compose": {"compose": 300, "cytoolz.compose": 600,
                                            "lambda": 150}}}
    monkeypatch.setattr(report, "load_json",
                        lambda name: counts if name.startswith("instructions-3.11") else None)
    report.main([str(result), "--out", str(tmp_path)])
    text = (tmp_path / "report.md").read_text()
    row = next(line for line in text.splitlines() if line.startswith("| compose.int"))
    assert "| cytoolz.compose | 0.40 (0.40) | 0.25 | lambda | 0.90 (0.90) | 0.80 |" in row
    assert "| 1.20 (1.20) | 2.00 |" in row
    assert "| compose | 300 | | cytoolz.compose | 600 | | 150 | | 0.50 | 2.00 |" in text
