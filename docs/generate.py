"""Write docs/reference.md from the installed quandrel.functional.

Everything in the reference comes from the module itself: its docstrings, its
signatures, what its types are (callable, iterator, binding as a method,
subclassable) and what their instances answer to introspection. Only the
grouping into families is written here, in FAMILIES. The suite also runs the
reference as a doctest, so every docstring example runs there.

    python docs/generate.py           # rewrite docs/reference.md
    python docs/generate.py --check   # exit 1 with a diff when it is not current

Run it with the interpreter the current build is installed in. The suite runs
the check (tests/test_docs.py), so a docstring or signature changed without
regenerating fails every CI job that runs the suite. A new public name fails
both modes until it is placed in a family below.
"""
import argparse
import difflib
import inspect
import pathlib
import sys

import _quandrel_functional_debug as native
import quandrel.functional as qf
import quandrel.functional._introspection as introspection

OUTPUT = pathlib.Path(__file__).resolve().with_name("reference.md")
GENERATOR = "docs/generate.py"

# Type flags: a class may derive from the type; calling the type is refused.
BASETYPE = 1 << 10
DISALLOW_INSTANTIATION = 1 << 7

# (title, what the family is for, its public names in reading order).
FAMILIES = (
    (
        "Composition",
        "Chain callables so that one's result feeds the next.",
        ("compose", "composeN", "side_effect", "selfapply", "deepwrap"),
    ),
    (
        "Fallback",
        "Try callables in turn until one gives something other than None.",
        ("first", "firstof", "either"),
    ),
    (
        "Fan-out",
        "Hand the same arguments to several callables.",
        ("callall", "juxt", "spread"),
    ),
    (
        "Adaptation",
        "Bind, defer, pack and unpack the arguments of a call.",
        ("partial", "lazy", "repeatedly", "apply_list", "pack_call", "apply", "call"),
    ),
    (
        "Argument adapters",
        "Transform or drop arguments on their way to a callable.",
        ("mapcall", "mapargs", "positional_param_transform", "dropargs", "anyargs"),
    ),
    (
        "Extractors",
        "Pick one argument, or one item, out of a call.",
        ("param", "positional_param", "indexed", "first_arg", "identity"),
    ),
    (
        "Predicates",
        "Combine predicates, and test types.",
        (
            "many_predicate",
            "and_predicate",
            "or_predicate",
            "not_predicate",
            "spread_and",
            "spread_or",
            "TypePredicate",
            "isinstanceof",
            "instance_test",
            "notinstance_test",
            "typeof",
        ),
    ),
    (
        "Branching",
        "Choose what to call from a test or from the number of arguments.",
        (
            "ternary_predicate",
            "if_then_else",
            "when",
            "when_not",
            "when_predicate",
            "when_not_none",
            "dispatch",
            "arity_dispatch",
        ),
    ),
    (
        "Hooks",
        "Observe, guard or replace a call.",
        ("advice", "intercept", "catch_exception", "method_invoker", "always", "constantly"),
    ),
    (
        "Traversal",
        "Cache, walk and iterate.",
        ("memoize_one_arg", "walker", "iterate"),
    ),
)


def check_families():
    """Every public name in exactly one family, and no family name that is
    not public: a new name has to be placed before anything is written."""
    placed = [name for _, _, names in FAMILIES for name in names]
    public = set(qf.__all__)
    problems = []
    missing = sorted(public - set(placed))
    if missing:
        problems.append(f"public names in no family: {', '.join(missing)}")
    stale = sorted(set(placed) - public)
    if stale:
        problems.append(f"family names that are not public: {', '.join(stale)}")
    twice = sorted({name for name in placed if placed.count(name) > 1})
    if twice:
        problems.append(f"names placed in more than one family: {', '.join(twice)}")
    if problems:
        raise SystemExit(
            f"{GENERATOR}: FAMILIES does not match quandrel.functional.__all__:\n  "
            + "\n  ".join(problems)
            + "\nPlace each public name in one family of FAMILIES."
        )


def signature_and_body(name, obj):
    """The signature line and the docstring without it. A text signature the
    interpreter parses wins; otherwise the docstring's own first line serves
    when it names the object (e.g. "positional_param(index) -> callable")."""
    doc = obj.__doc__ or ""
    if getattr(obj, "__text_signature__", None) is not None:
        try:
            return f"{name}{inspect.signature(obj)}", doc
        except ValueError:
            pass
    first, _, rest = doc.partition("\n")
    if first == name or first.startswith(name + "("):
        rest = rest.lstrip("\n")
        # A signature line the interpreter could not parse keeps its marker.
        if rest.startswith("--\n"):
            rest = rest[3:]
        return first, rest
    return name, doc


def facts(obj):
    """What kind of object a public name is, read from the object itself."""
    if not isinstance(obj, type):
        return "module function"

    def defines(slot):  # for its instances, not for the type object itself
        return any(slot in vars(cls) for cls in obj.__mro__ if cls is not object)

    found = ["type"]
    if obj.__flags__ & DISALLOW_INSTANTIATION:
        found.append("not instantiable")
    if defines("__next__"):
        found.append("iterator")
    if defines("__call__"):
        found.append("callable")
    if defines("__get__"):
        found.append("binds as a method")
    if obj.__flags__ & BASETYPE:
        found.append("subclassable")
    return ", ".join(found)


def attributes(obj):
    """Public attributes and methods the type defines itself, in definition order."""
    if not isinstance(obj, type):
        return []
    lines = []
    for attr, value in vars(obj).items():
        if attr.startswith("_"):
            continue
        doc = inspect.cleandoc(getattr(value, "__doc__", None) or "")
        if callable(value):
            label, doc = signature_and_body(attr, value)
            # A method is shown as called on an instance: without self.
            label = label.replace("(self, /, ", "(").replace("(self, /)", "()")
        else:
            label = attr
        doc = " ".join(doc.split())
        lines.append(f"- `{label}`" + (f": {doc}" if doc else ""))
    return lines


def indented(text):
    # An indented block, not a fence: pytest runs this file as a doctest,
    # and a closing fence right after an example would read as its output.
    return [f"    {line}".rstrip() for line in text.splitlines()]


def render():
    check_families()
    out = [
        "# quandrel.functional reference",
        "",
        f"<!-- Generated by {GENERATOR} from the installed module's docstrings and",
        f"     signatures; do not edit. Regenerate: python {GENERATOR} -->",
        "",
        inspect.cleandoc(qf.__doc__),
        "",
        f"The extension module `{native.__name__}`:",
        "",
        *(f"> {line}".rstrip() for line in inspect.cleandoc(native.__doc__).splitlines()),
        "",
        "Every example below runs as a doctest in the suite, as written here, in",
        "the namespace the docstrings are written in:",
        "",
        "    >>> from quandrel.functional import *",
        "",
        "## Contents",
        "",
    ]
    for title, _, names in FAMILIES:
        links = ", ".join(f"[`{name}`](#{name.lower()})" for name in names)
        out.append(f"- **{title}**: {links}")
    for title, summary, names in FAMILIES:
        out += ["", f"## {title}", "", summary]
        for name in names:
            obj = getattr(qf, name)
            signature, body = signature_and_body(name, obj)
            out += [
                "",
                f'<a id="{name.lower()}"></a>',
                "",
                f"### `{signature}`",
                "",
                f"*{facts(obj)}*",
            ]
            body = inspect.cleandoc(body)
            if body:
                out += ["", *indented(body)]
            members = attributes(obj)
            if members:
                out += ["", "Attributes and methods:", "", *members]
    out += ["", "## Signatures, names and ignored keywords", "",
            inspect.cleandoc(introspection.__doc__)]
    return "\n".join(out) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when the file is not current")
    parser.add_argument("--output", type=pathlib.Path, default=OUTPUT, help="default: %(default)s")
    options = parser.parse_args(argv)
    text = render()
    if not options.check:
        options.output.write_text(text, encoding="utf-8", newline="\n")
        return 0
    try:
        current = options.output.read_text(encoding="utf-8")
    except FileNotFoundError:
        current = ""
    if current == text:
        return 0
    diff = difflib.unified_diff(
        current.splitlines(keepends=True),
        text.splitlines(keepends=True),
        f"{options.output} (on disk)",
        f"{options.output} (from the installed module)",
    )
    sys.stdout.writelines(diff)
    print(
        f"{options.output} is not current with the installed quandrel.functional "
        f"(diff above). Regenerate it: python {GENERATOR}",
        file=sys.stderr,
    )
    return 1


if __name__ == "__main__":
    sys.exit(main())
