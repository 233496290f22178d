"""The differential fuzzer (fuzz.py): random combinator trees over scripted
leaves, the native module against the models in reference.py, and clones
against their originals.

The suite runs it for a few seconds; `--fuzz-seconds` (or
QUANDREL_FUZZ_SECONDS) sets the budget, `--fuzz-cases` a fixed number of
cases, `--fuzz-seed` the seed, `--fuzz-case` one case alone, as a failure's
reproducer prints; `--fuzz-log=FILE` keeps the running case's reproducer in
FILE, for a crash. Under the debug jobs it runs a fixed number of cases, so
that every repeated run does the same work."""
import os

import pytest

import fuzz
from conftest import dotted, module_types

LEAK_CHECK_CASES = 40


def test_every_type_has_a_row():
    assert {dotted(cls) for cls in module_types()} == {
        f"quandrel.functional.{name}" for name in fuzz.ROWS
    }


def test_the_tables_are_consistent():
    for name, row in fuzz.ROWS.items():
        if row is None:
            continue
        instance = fuzz.native_type(name)
        for attr in row.attrs:
            assert hasattr(instance, attr), (name, attr)


def budget(config):
    """(cases, seconds): a fixed count where the debug jobs repeat tests."""
    cases = config.getoption("fuzz_cases")
    seconds = config.getoption("fuzz_seconds")
    if cases is None and seconds is None:
        if config.getoption("refleaks", False) or config.getoption("gc_stress", False):
            return LEAK_CHECK_CASES, None
        seconds = float(os.environ.get("QUANDREL_FUZZ_SECONDS", 3))
    return cases, seconds


def test_native_agrees_with_the_models(pytestconfig):
    seed = pytestconfig.getoption("fuzz_seed")
    one = pytestconfig.getoption("fuzz_case")
    log = pytestconfig.getoption("fuzz_log")
    if one is not None:
        ran, failures = fuzz.fuzz(seed, cases=1, start=one, log=log)
    else:
        cases, seconds = budget(pytestconfig)
        ran, failures = fuzz.fuzz(seed, cases=cases, seconds=seconds, log=log)
    print(f"fuzz: seed {seed}, {ran} cases")
    assert ran > 0
    if failures:
        pytest.fail("\n\n".join(failures), pytrace=False)


def test_a_failure_names_its_reproducer():
    case = fuzz.Case(7, 3)
    found = ("native and model differ", ([("returned", 1)], []), ([("returned", 2)], []))
    text = fuzz.explain(case, found)
    assert "--fuzz-seed=7 --fuzz-case=3" in text
    assert "root = m." in text
    assert "first difference at op 0" in text


def test_cases_replay_alike():
    assert fuzz.Case(5, 11).source() == fuzz.Case(5, 11).source()
    assert fuzz.Case(5, 11).source() != fuzz.Case(5, 12).source()
