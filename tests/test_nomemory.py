"""Allocation-failure sweep (nomemory.py) over every type and module
function, with --nomemory: each row in a child process of its own, the
rows spread over the machine's cores. A crash names its case: the child
writes each attempt's row, operation, mode and k to a file before making it.

Without --nomemory only the table's completeness is checked: a new type or
module function without its row fails here, as in test_traverse.py."""
import concurrent.futures
import os
import pathlib
import subprocess
import sys

import pytest

from conftest import dotted, module_types

pytest.importorskip("_testcapi")

import nomemory  # noqa: E402  (needs _testcapi)

HERE = pathlib.Path(__file__).resolve().parent


def test_every_type_and_function_has_rows(m):
    functions = {name for name in dir(m)
                 if not name.startswith("_") and not isinstance(getattr(m, name), type)}
    assert {dotted(cls) for cls in module_types()} | functions == set(nomemory.ROWS)


def constructed_with_failures(make):
    """make() with the k-th allocation failing, k from 0 until one runs
    clean: the instances it built (MemoryError is the only other outcome)."""
    import gc

    import _testcapi

    built = []
    for k in range(200):
        gc.disable()
        _testcapi.set_nomemory(k, k + 1)
        try:
            made = make()
        except MemoryError:
            made = None
        finally:
            _testcapi.remove_mem_hooks()
            gc.enable()
        if made is not None:
            built.append(made)
            if len(built) == 3:  # three clean in a row: past the last allocation
                return built
    raise AssertionError("never ran clean")


# A keyword argument read while an allocation fails is never taken for absent.
@pytest.mark.parametrize("make, check", [
    (lambda m: m.partial(nomemory.rec, 1, required=2),
     lambda made: pytest.raises(TypeError, made, 2, 3)),
    (lambda m: m.mapcall(nomemory.rec, nomemory.inc, rest_is_identity=True),
     lambda made: made(1, 2)[1] == (-1, 2)),
    (lambda m: m.repeatedly(function=nomemory.rec),
     lambda made: made(5)[1] == ()),
], ids=["partial required", "mapcall rest_is_identity", "repeatedly function"])
def test_keyword_arguments_survive_failed_allocations(m, make, check):
    for made in constructed_with_failures(lambda: make(m)):
        assert check(made)


@pytest.fixture(scope="session")
def sweeps(request, tmp_path_factory):
    """Row name -> future of its child's (returncode, stdout, stderr, case)."""
    if not request.config.getoption("nomemory"):
        pytest.skip("the allocation-failure sweep runs with --nomemory")
    folder = tmp_path_factory.mktemp("nomemory")
    wanted = [item.callspec.params["row"] for item in request.session.items
              if getattr(item, "callspec", None) and "row" in item.callspec.params]

    def run(row):
        announced = folder / f"{len(os.listdir(folder))}-{row}"
        # One hash seed: a failing case allocates alike when run again.
        env = {**os.environ, "PYTHONHASHSEED": "0"}
        done = subprocess.run([sys.executable, str(HERE / "nomemory.py"), row, str(announced)],
                              capture_output=True, text=True, timeout=900, env=env)
        case = announced.read_text().strip() if announced.exists() else "(before the first)"
        return done.returncode, done.stdout, done.stderr, case

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2)
    futures = {row: pool.submit(run, row) for row in wanted}
    yield futures
    pool.shutdown(wait=False, cancel_futures=True)


@pytest.mark.parametrize("row", list(nomemory.ROWS))
def test_failed_allocations_are_clean(sweeps, row):
    returncode, out, err, case = sweeps[row].result()
    assert returncode == 0, f"child died ({returncode}) at: {case}\n{err[-3000:]}"
    failures = [line for line in out.splitlines() if not line.startswith("#")]
    assert failures == []
    # An error the interpreter could only print ("Exception ignored in ...").
    assert err == ""


# The interpreter's own faults, shown without the extension. The sweep keeps
# clear of each (how: the second item), so the operations that run into
# them are not swept as such.
INTERPRETER = {
    "attribute_error_leaves_a_frame": "no Python frame inside the failure window: native "
    "callees, each operation called from the sweep's own frame",
    "copy_of_an_iterator": "copy.copy is not swept; a copy is swept as its reduction and "
    "the rebuild from it",
    "pickle_of_a_class_in_a_package": "PicklingError is a clean outcome of pickling",
    "repr_guard_left_marked": "containers printed by a repr are made anew for each attempt",
}


@pytest.mark.parametrize("case", sorted(INTERPRETER))
def test_interpreter_faults_are_the_interpreters(request, case):
    if not request.config.getoption("nomemory"):
        pytest.skip("the allocation-failure sweep runs with --nomemory")
    done = subprocess.run([sys.executable, str(HERE / "nomemory_interpreter.py"), case],
                          capture_output=True, text=True, timeout=300)
    if done.returncode == 0:
        pytest.skip(f"the fault does not show on this interpreter; swept around: "
                    f"{INTERPRETER[case]}")
