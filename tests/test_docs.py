"""The generated reference and the README's table of names stay in step with
the module: a docstring, signature or public name changed without updating
them fails here, so in every CI job that runs the suite. The examples
themselves run as doctests from the Markdown files (testpaths)."""
import doctest
import importlib.util
import pathlib
import subprocess
import sys
import tempfile

import pytest

import quandrel.functional as qf

ROOT = pathlib.Path(__file__).resolve().parent.parent
GENERATOR = ROOT / "docs" / "generate.py"
TABLE_HEADING = "## Every name, and its nearest peer\n"


def generate(*args):
    return subprocess.run(
        [sys.executable, str(GENERATOR), *args], capture_output=True, text=True, timeout=120
    )


@pytest.fixture(scope="module")
def generator():
    found = importlib.util.spec_from_file_location("generate_reference", GENERATOR)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_reference_is_current():
    done = generate("--check")
    assert done.returncode == 0, f"{done.stderr}\n{done.stdout}"


@pytest.fixture
def output():
    # Not pytest's tmp_path: it keeps a record per run, which the refleak
    # check would count against the test.
    with tempfile.TemporaryDirectory() as folder:
        yield pathlib.Path(folder) / "reference.md"


def test_check_passes_on_fresh_output_and_fails_with_a_diff_on_stale(output):
    assert generate("--output", str(output)).returncode == 0
    assert generate("--check", "--output", str(output)).returncode == 0

    output.write_text(output.read_text().replace("Compose two functions", "Compose 2 functions", 1))
    done = generate("--check", "--output", str(output))
    assert done.returncode == 1
    assert "-    Compose 2 functions" in done.stdout and "+    Compose two functions" in done.stdout
    assert "is not current" in done.stderr and "python docs/generate.py" in done.stderr

    output.unlink()
    assert generate("--check", "--output", str(output)).returncode == 1


@pytest.mark.parametrize(
    "added, removed, expected",
    [
        ({"brand_new"}, set(), "public names in no family: brand_new"),
        (set(), {"compose"}, "family names that are not public: compose"),
    ],
    ids=["unplaced", "stale"],
)
def test_generator_refuses_names_outside_its_families(
    generator, monkeypatch, added, removed, expected
):
    monkeypatch.setattr(qf, "__all__", sorted(set(qf.__all__) - removed | added))
    with pytest.raises(SystemExit, match=expected):
        generator.render()


def readme_table_names():
    readme = (ROOT / "README.md").read_text()
    assert readme.count(TABLE_HEADING) == 1
    section = readme.split(TABLE_HEADING, 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    for row in rows:
        assert row.count(" | ") == 3 and row.endswith("|"), row  # four cells
    return [row.split("`", 2)[1] for row in rows]


def test_readme_table_names_every_public_name_once_in_family_order(generator):
    names = readme_table_names()
    duplicated = sorted({name for name in names if names.count(name) > 1})
    assert not duplicated, f"named twice in the README table: {duplicated}"
    assert sorted(names) == sorted(qf.__all__)
    # The table reads in the reference's order, family by family.
    assert names == [name for _, _, family in generator.FAMILIES for name in family]


def test_every_public_name_shows_an_example_the_reference_runs():
    # The reference is run as a doctest, so an example in a docstring is a
    # checked one.
    parser = doctest.DocTestParser()
    missing = [
        name for name in qf.__all__ if not parser.get_examples(getattr(qf, name).__doc__ or "")
    ]
    assert not missing, f"docstrings without an example: {missing}"


# Stand-ins that do the same with the order reversed: an example that
# passes with one as well does not show the order its docstring states.
REVERSED = {
    "compose": lambda f, g: qf.compose(g, f),
    "composeN": lambda *functions: qf.composeN(*reversed(functions)),
    "juxt": lambda *functions: qf.juxt(*reversed(functions)),
    "first": lambda *functions: qf.first(*reversed(functions)),
    "firstof": lambda *functions: qf.firstof(*reversed(functions)),
    "either": lambda a, b: qf.either(b, a),
    "callall": lambda functions: qf.callall(tuple(reversed(functions))),
    "dispatch": lambda *args: qf.dispatch(
        *[f for pair in reversed(list(zip(args[0::2], args[1::2]))) for f in pair],
        *args[len(args) // 2 * 2:],
    ),
    "spread": lambda target, *transforms: qf.spread(target, *reversed(transforms)),
    "partial": lambda function, *bound: lambda *args: function(*args, *bound),
    "param": lambda name, index: lambda *args, **kwargs: (
        args[index] if len(args) > index else kwargs[name]
    ),
    "and_predicate": lambda *tests: qf.and_predicate(*reversed(tests)),
    "or_predicate": lambda *tests: qf.or_predicate(*reversed(tests)),
}


@pytest.mark.parametrize("name", sorted(REVERSED))
def test_order_examples_fail_with_the_order_reversed(name):
    parser = doctest.DocTestParser()
    examples = parser.get_doctest(getattr(qf, name).__doc__, {}, name, None, 0)
    assert examples.examples, name
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)

    def run(stand_in):
        examples.globs = {**vars(qf), name: stand_in}
        return runner.run(examples, out=lambda text: None).failed

    assert run(getattr(qf, name)) == 0
    assert run(REVERSED[name]) > 0, f"{name}'s examples pass in the other order too"
