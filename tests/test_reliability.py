"""The whole-suite checks (reliability.py) still see what they are for: each
is run on a small planted test file in another process."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap

import pytest

import reliability

# Between two leaks the checks move what the suite has built out of the
# collector's sight; the second leak must still be seen.
PLANTED = """
import _quandrel_functional_debug as m

kept = []

def test_clean():
    assert m.compose(abs, int)("-3") == 3

def test_cycle_is_freed():
    box = []
    box.append(m.compose(box.append, int))

def test_keeps_one():
    kept.append(m.compose(abs, int))

def test_between():
    assert m.juxt(len)("ab") == (2,)

def test_keeps_another():
    kept.append(m.juxt(abs, int))
"""

CHECKS = {
    "--gc-stress": "outlived the test and a full collection",
    "--refleaks": "leak: references grew on each of the last",
}


@pytest.mark.elsewhere
@pytest.mark.parametrize("check", CHECKS)
def test_planted_leaks_are_reported(check):
    if check == "--refleaks" and not hasattr(sys, "gettotalrefcount"):
        pytest.skip("counting references needs a debug interpreter")
    with tempfile.TemporaryDirectory() as folder:
        pathlib.Path(folder, "test_planted.py").write_text(textwrap.dedent(PLANTED))
        path = [os.path.dirname(reliability.__file__), *sys.path]
        done = subprocess.run(
            [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
             "-p", "reliability", check, folder],
            capture_output=True, text=True, timeout=300, cwd=folder,
            env={**os.environ, "PYTHONPATH": os.pathsep.join(path)},
        )
    out = done.stdout
    assert "2 failed, 3 passed" in out, out + done.stderr
    failed = {line.split("::")[1].split()[0] for line in out.splitlines()
              if line.startswith("FAILED")}
    assert failed == {"test_keeps_one", "test_keeps_another"}, out
    assert out.count(CHECKS[check]) >= 2, out
