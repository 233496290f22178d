"""The shipped stubs: mypy finds them with no configuration, accepts
documented use of every public name, rejects misuse, and agrees with the
runtime (stubtest)."""
import pathlib
import re
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent / "typecheck"

# mypy's result does not depend on how the interpreter was built, and a
# debug interpreter gets only the slow pure-Python mypy, which the leak
# and gc jobs would run many times over.
pytestmark = pytest.mark.skipif(
    hasattr(sys, "gettotalrefcount"), reason="type checks run on release interpreters"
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


def test_documented_use_passes_strict_and_runs(mypy):
    path = HERE / "uses_every_name.py"
    done = mypy(str(path))
    assert done.returncode == 0, done.stdout + done.stderr
    ran = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=60)
    assert ran.returncode == 0, ran.stderr


def test_misuse_is_rejected_exactly_where_marked(mypy):
    path = HERE / "rejects_misuse.py"
    expected = {
        (number, code)
        for number, line in enumerate(path.read_text().splitlines(), start=1)
        for code in re.findall(r"# expect: ([\w-]+)", line)
    }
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
