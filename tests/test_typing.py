"""The shipped stubs: mypy and pyright find them with no configuration,
infer what the combinators give, accept documented use of every public name,
reject misuse, agree with the runtime (stubtest) and carry its docstrings."""
import json
import os
import pathlib
import re
import subprocess
import sys
import sysconfig

import pytest

HERE = pathlib.Path(__file__).resolve().parent / "typecheck"

# mypy's result does not depend on how the interpreter was built, and a
# debug interpreter gets only the slow pure-Python mypy, which the leak
# and gc jobs would run many times over; on the free-threaded build mypy's
# native dependencies have no wheel and build only with a Rust toolchain.
pytestmark = pytest.mark.skipif(
    hasattr(sys, "gettotalrefcount") or bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
    reason="type checks run on release interpreters with a GIL",
)


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    cache = tmp_path_factory.mktemp("mypy-cache")

    def run(*args):
        # Outside the checkout, so only the installed package is found.
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache), *args],
            capture_output=True, text=True, cwd=cache, timeout=600,
        )

    return run


# Documented use of every public name, and what a checker must infer with
# no annotation: both pass --strict and run.
@pytest.mark.parametrize("name", ["uses_every_name.py", "infers.py"])
def test_passes_strict_and_runs(mypy, name):
    path = HERE / name
    done = mypy(str(path))
    assert done.returncode == 0, done.stdout + done.stderr
    ran = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=60)
    assert ran.returncode == 0, ran.stderr


@pytest.fixture(scope="module")
def pyright(tmp_path_factory):
    # One checker's answer is enough per CI run: the stock 3.11 jobs run it,
    # and a sanitizer preload is kept away from its node runtime.
    if sys.version_info[:2] != (3, 11) or "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("pyright runs on the stock 3.11 interpreter")
    pytest.importorskip("basedpyright")
    home = tmp_path_factory.mktemp("pyright")
    (home / "pyrightconfig.json").write_text(json.dumps({"typeCheckingMode": "strict"}))
    # Both files at once: starting the checker costs more than checking them.
    done = subprocess.run(
        [sys.executable, "-m", "basedpyright", "--outputjson", "--pythonpath", sys.executable,
         "--project", str(home), str(HERE / "infers.py"), str(HERE / "rejects_misuse.py")],
        capture_output=True, text=True, cwd=home, timeout=600,
    )
    report = json.loads(done.stdout)
    errors = {}
    for found in report["generalDiagnostics"]:
        if found["severity"] == "error":
            where = (pathlib.Path(found["file"]).name, found["range"]["start"]["line"] + 1)
            errors.setdefault(where[0], set()).add((where[1], found.get("rule", found["message"])))
    return errors


def marked(path, marker):
    return {
        (number, code)
        for number, line in enumerate(path.read_text().splitlines(), start=1)
        for codes in re.findall(marker, line)
        for code in codes.split()
    }


def test_inference_holds_for_pyright(pyright):
    assert pyright.get("infers.py", set()) == set()


def test_misuse_is_rejected_where_marked_for_pyright(pyright):
    expected = marked(HERE / "rejects_misuse.py", r"pyright: ([\w ]+)")
    assert pyright.get("rejects_misuse.py", set()) == expected


def test_misuse_is_rejected_exactly_where_marked(mypy):
    path = HERE / "rejects_misuse.py"
    expected = marked(path, r"# expect: ([\w-]+)")
    done = mypy(str(path))
    reported = {
        (int(number), code)
        for number, code in re.findall(r"^[^:\n]+:(\d+): error: .*\[([\w-]+)\]$", done.stdout, re.M)
    }
    assert done.returncode == 1, done.stdout + done.stderr
    assert reported == expected, done.stdout


def test_stubs_match_the_runtime():
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "_quandrel_functional_debug",
         "quandrel.functional", "--allowlist", str(HERE / "stubtest-allowlist.txt")],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, done.stdout + done.stderr


def test_stub_docstrings_are_the_runtime_ones():
    script = HERE.parent.parent / "docs" / "stubdocs.py"
    done = subprocess.run(
        [sys.executable, str(script), "--check"], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stdout + done.stderr
