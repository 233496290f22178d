"""The shipped examples and stubs stay in step with the module."""
import ast
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = sorted((ROOT / "examples").glob("*.py"))
# Examples that start worker processes: the debug interpreter's leak and gc
# jobs skip them, as they skip test_multiprocess.py.
WORKERS = {"process_pool.py"}


@pytest.mark.parametrize(
    "path",
    [
        pytest.param(
            path,
            marks=pytest.mark.skipif(
                path.name in WORKERS and hasattr(sys, "gettotalrefcount"),
                reason="worker processes run on release interpreters",
            ),
        )
        for path in EXAMPLES
    ],
    ids=lambda p: p.name,
)
def test_example_runs(path):
    done = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout


def test_stubs_name_every_public_attribute(m):
    tree = ast.parse((ROOT / "python" / "quandrel" / "functional" / "__init__.pyi").read_text())
    stubbed = {
        node.name
        for node in tree.body
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and not node.name.startswith("_")
    }
    (exported,) = [
        ast.literal_eval(node.value)
        for node in tree.body
        if isinstance(node, ast.Assign) and [t.id for t in node.targets] == ["__all__"]
    ]
    public = {name for name in vars(m) if not name.startswith("_")}
    assert stubbed == public
    assert sorted(exported) == exported and set(exported) == public


def test_ci_runs_the_readme_test_command_word_for_word():
    readme = (ROOT / "README.md").read_text()
    block = readme.split("```sh\n", 1)[1].split("```", 1)[0]
    commands = [line for line in block.splitlines() if line and not line.startswith("#")]
    assert len(commands) == 2, commands  # install and run the example; install and test
    assert commands[1] + ' "$@"' in (ROOT / ".ci" / "jobs" / "suite").read_text().splitlines()


def test_cookbook_quotes_the_process_pool_example_as_it_is():
    cookbook = (ROOT / "docs" / "cookbook.md").read_text()
    source = (ROOT / "examples" / "process_pool.py").read_text()
    assert f"```python\n{source}```\n" in cookbook
