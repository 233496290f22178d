"""pytest plugin: two whole-suite checks that every test gets for free.
Use one at a time.

--refleaks [--refleaks-runs=WARMUPS:RUNS, default 3:3]
    Runs each test WARMUPS + RUNS times (setup, call and teardown each time)
    and fails it when the interpreter's total reference count, or its count of
    allocated memory blocks, grew on every one of the last RUNS runs. Needs a
    debug interpreter (sys.gettotalrefcount). A test that fails or skips on a
    run is reported as usual, unchecked.

--gc-stress
    Triggers the cyclic collector at almost every allocation while a test's
    body runs, and fails a test whose body left behind an object of the
    extension's types that a full collection cannot free once the test is
    torn down: a cycle the collector cannot see, which is what a missing
    traverse visit looks like.

A test marked `elsewhere` (its work runs in another process) runs once under
either check, unchecked.
"""
import gc
import re
import sys

import pytest
from _pytest.runner import runtestprotocol
from hypothesis import HealthCheck, settings

# The module name the extension gives its types.
TYPES_MODULE = "quandrel.functional"


def pytest_addoption(parser):
    group = parser.getgroup("reliability")
    group.addoption(
        "--refleaks", action="store_true",
        help="re-run each test and fail it when references or memory blocks "
        "keep growing (debug interpreter only)",
    )
    group.addoption(
        "--refleaks-runs", default="3:3", metavar="WARMUPS:RUNS",
        help="runs of each test under --refleaks: unchecked, then checked "
        "(default 3:3)",
    )
    group.addoption(
        "--gc-stress", action="store_true",
        help="collect at almost every allocation and fail a test that leaves "
        "uncollectable objects of the extension's types behind",
    )


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "unstressed: under --gc-stress, the body runs with the collector's usual "
        "thresholds (survivors are still checked)")
    config.addinivalue_line(
        "markers",
        "elsewhere: the test's work runs in another process; under --refleaks "
        "and --gc-stress it runs once, unchecked")
    refleaks, gc_stress = config.getoption("refleaks"), config.getoption("gc_stress")
    if refleaks and gc_stress:
        raise pytest.UsageError("use one of --refleaks and --gc-stress at a time")
    if refleaks:
        runs = config.getoption("refleaks_runs")
        match = re.fullmatch(r"(\d+):([1-9]\d*)", runs)
        if not match:
            raise pytest.UsageError(f"--refleaks-runs expects WARMUPS:RUNS, got {runs!r}")
        if not hasattr(sys, "gettotalrefcount"):
            raise pytest.UsageError("--refleaks needs a debug interpreter (sys.gettotalrefcount)")
        config.pluginmanager.register(
            RefLeaks(int(match[1]), int(match[2])), "reliability-refleaks")
    if gc_stress:
        config.pluginmanager.register(GCStress(), "reliability-gc-stress")
    if refleaks or gc_stress:
        # Repeated runs must draw the same examples, and store none; under
        # gc-stress every example costs a collection per allocation, so the
        # same 25 keep that job inside its time too.
        settings.register_profile(
            "repeatable", deadline=None, derandomize=True, database=None,
            max_examples=25, suppress_health_check=[HealthCheck.too_slow])
        if not config.getoption("hypothesis_profile", None):
            settings.load_profile("repeatable")


def _passed(reports):
    return all(report.passed for report in reports)


def _run_reported(item, nextitem, check):
    """One run of the test protocol, reported as pytest reports it, except
    that when every phase passed, check() may return a message that fails
    the test's call phase."""
    ihook = item.ihook
    ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    reports = runtestprotocol(item, log=False, nextitem=nextitem)
    message = check() if _passed(reports) else None
    for report in reports:
        if message is not None and report.when == "call":
            report.outcome = "failed"
            report.longrepr = message
        ihook.pytest_runtest_logreport(report=report)
    ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)


class FrozenBaseline:
    """Both checks collect very often, so what already exists is kept out of
    every collection: what collection left, and after each test what the
    test left (pytest's reports pile up, ~15 objects a test). Otherwise every
    collection walks more objects than the one before, and the suite's time
    grows with its square."""

    @staticmethod
    def _freeze():
        gc.collect()
        gc.freeze()

    @pytest.hookimpl(trylast=True)
    def pytest_collection_finish(self, session):
        self._freeze()

    @pytest.hookimpl(trylast=True)
    def pytest_runtest_logfinish(self, nodeid, location):
        # Each test was checked before this, so what it kept is no longer
        # looked at; anything that leaked was reported already.
        self._freeze()

    def pytest_sessionfinish(self, session):
        gc.unfreeze()


# What the interpreter caches on its own (method cache, specialised code),
# cleared or left out so that only memory a test keeps is counted. From 3.13
# the type cache goes with the other internal caches (_clear_type_cache is
# deprecated there); only 3.11 counts the blocks of specialised code apart.
_clear_interpreter_caches = getattr(sys, "_clear_internal_caches", None) or sys._clear_type_cache
_quickened_blocks = getattr(sys, "_getquickenedcount", lambda: 0)


def _clear_hypothesis_draw_cache():
    # hypothesis keeps one draw state per Random in a weak-keyed map whose
    # value refers to its key, so no entry ever goes: one per test run.
    data = sys.modules.get("hypothesis.internal.conjecture.data")
    cache = getattr(data, "_DRAW_CHOICE_DATA", None)
    if cache is not None:
        cache.clear()


class RefLeaks(FrozenBaseline):
    def __init__(self, warmups, runs):
        self.warmups = warmups
        self.runs = runs

    @staticmethod
    def _snapshot():
        _clear_interpreter_caches()
        _clear_hypothesis_draw_cache()
        gc.collect()
        blocks = sys.getallocatedblocks() - _quickened_blocks()
        return sys.gettotalrefcount(), blocks

    def _leaks(self, item):
        # Filled in place: appending would itself add a reference per run.
        total = self.warmups + self.runs
        refs, blocks = [0] * total, [0] * total
        refs_before, blocks_before = self._snapshot()
        for run in range(total):
            # Sections of captured output pile up on the item run after run.
            item._report_sections.clear()
            # Function-scoped fixtures are torn down after each run (the next
            # item named is the test's parent); wider ones stay up, as they
            # would between two tests of one module.
            if not _passed(runtestprotocol(item, log=False, nextitem=item.parent)):
                return None  # the reported run shows why
            refs_after, blocks_after = self._snapshot()
            refs[run] = refs_after - refs_before
            blocks[run] = blocks_after - blocks_before
            refs_before, blocks_before = refs_after, blocks_after
        grew = [
            f"{what} grew on each of the last {self.runs} runs: {deltas}"
            for what, deltas in (("references", refs[self.warmups:]),
                                  ("memory blocks", blocks[self.warmups:]))
            if all(delta >= 1 for delta in deltas)
        ]
        return "leak: " + "; ".join(grew) if grew else None

    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_protocol(self, item, nextitem):
        if item.get_closest_marker("elsewhere"):
            _run_reported(item, nextitem, lambda: None)
            return True
        message = self._leaks(item)
        item._report_sections.clear()
        _run_reported(item, nextitem, lambda: message)
        return True


def _live():
    """Objects of the extension's types that survive a full collection."""
    gc.collect()
    return [obj for obj in gc.get_objects() if type(obj).__module__ == TYPES_MODULE]


_live_key = pytest.StashKey[set]()


class GCStress(FrozenBaseline):
    def __init__(self):
        self.thresholds = gc.get_threshold()

    @pytest.hookimpl(wrapper=True, tryfirst=True)
    def pytest_runtest_call(self, item):
        # Taken once fixtures are up, so only what the body built is checked.
        item.stash[_live_key] = {id(obj) for obj in _live()}
        # The youngest generation at every allocation while the body runs
        # (pytest's own bookkeeping needs no stress); the older ones keep
        # their ratios, or building long chains turns quadratic.
        if item.get_closest_marker("unstressed") or item.get_closest_marker("elsewhere"):
            return (yield)
        gc.set_threshold(1)
        try:
            return (yield)
        finally:
            gc.set_threshold(*self.thresholds)

    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_protocol(self, item, nextitem):
        if item.get_closest_marker("elsewhere"):
            _run_reported(item, nextitem, lambda: None)
            return True

        def survivors():
            before = item.stash.get(_live_key, set())
            left = [obj for obj in _live() if id(obj) not in before]
            if not left:
                return None
            shown = ", ".join(sorted({repr(obj) for obj in left})[:5])
            return (f"{len(left)} object(s) of the extension's types outlived the "
                    f"test and a full collection: {shown}")

        _run_reported(item, nextitem, survivors)
        return True
