"""Copy the runtime docstrings into the stubs, so editors show them.

Every public class and function of python/quandrel/functional/__init__.pyi
gets the docstring of the installed module's object of the same name (for an
overloaded function, its first overload). Nothing else in the stub changes,
so the script can be re-run whenever the docstrings change.

    python docs/stubdocs.py           # rewrite the stub
    python docs/stubdocs.py --check   # exit 1 with a diff when it is not current

Run it with the interpreter the current build is installed in. The suite runs
the check (tests/test_typing.py).
"""
import argparse
import ast
import difflib
import inspect
import pathlib
import sys

import quandrel.functional as qf

STUB = pathlib.Path(__file__).resolve().parent.parent / "python/quandrel/functional/__init__.pyi"


def literal(doc, indent):
    """The docstring as the stub writes it: triple-quoted, indented."""
    text = inspect.cleandoc(doc).replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    lines = text.splitlines()
    pad = " " * indent
    if len(lines) == 1 and not text.endswith('"'):
        return [f'{pad}"""{text}"""']
    body = [f"{pad}{line}" if line else "" for line in lines[1:]]
    return [f'{pad}"""{lines[0]}', *body, f'{pad}"""']


def edits(tree, source_lines):
    """(first line, end line, replacement lines) for each public definition,
    0-based and end-exclusive, in file order."""
    seen = set()
    for node in tree.body:
        if not isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            continue
        if node.name.startswith("_") or node.name in seen:
            continue
        seen.add(node.name)
        doc = getattr(qf, node.name).__doc__
        if not doc:
            raise SystemExit(f"{node.name} has no docstring at runtime")
        first = node.body[0]
        indent = node.col_offset + 4
        new = literal(doc, indent)
        has_doc = (
            isinstance(first, ast.Expr)
            and isinstance(first.value, ast.Constant)
            and isinstance(first.value.value, str)
        )
        if has_doc:
            yield first.lineno - 1, first.end_lineno, new
        elif isinstance(node, ast.ClassDef):
            # Straight under the class line, above any comment of the body.
            assert source_lines[node.lineno - 1].rstrip().endswith(":"), node.name
            yield node.lineno, node.lineno, new
        else:
            # `def f(...) -> T: ...`: the docstring takes the ellipsis'
            # place as the body.
            index = first.lineno - 1
            head = source_lines[index][: first.col_offset].rstrip()
            assert head.endswith(":") and first.value.value is Ellipsis, node.name
            yield index, index + 1, [head, *new]


def render(source):
    lines = source.splitlines()
    for start, end, new in sorted(edits(ast.parse(source), lines), reverse=True):
        lines[start:end] = new
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail when the stub is not current")
    args = parser.parse_args()
    current = STUB.read_text()
    wanted = render(current)
    if not args.check:
        STUB.write_text(wanted)
        return 0
    if wanted == current:
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        current.splitlines(keepends=True), wanted.splitlines(keepends=True),
        str(STUB), "from the runtime docstrings",
    ))
    print("\nthe stub's docstrings are stale: run python docs/stubdocs.py", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
