"""Rules checked on the text of the native sources.

Native memory goes through the interpreter's allocators (PyMem_Malloc and
PyMem_Free, or an allocator over them for a container), so the leak job's
count of memory blocks sees a buffer that is never freed. A raw new, malloc
or standard container with its default allocator would be invisible to it,
and alloca has no bound at all.

Lookups report their errors: the interpreter's calls that answer "absent"
for a failed lookup (a MemoryError while making the key, an exception from
a key's __eq__) would turn an allocation failure into a wrong result, so
only their error-reporting versions appear.

Interpreter-version branches and the interpreter's private names stay in
the compatibility layer, whose entries each say what to delete when the
oldest supported interpreter changes; everything else uses public API.

Headers form layers: the common helpers at the bottom, the shared layer of
the combinators above them, each family's own headers above that; a header
includes only from its own layer or below, and forwarding and pickling
stand apart."""
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = sorted(p for p in (ROOT / "cpp").rglob("*") if p.suffix in {".cpp", ".hpp", ".h", ".c"})

# (path relative to the root, offending text) for memory the interpreter
# never sees. Empty: every allocation goes through the interpreter.
ALLOWED: set[tuple[str, str]] = set()

CONTAINERS = (
    "vector|deque|list|forward_list|basic_string|string|wstring|map|multimap|set|multiset"
    "|unordered_map|unordered_multimap|unordered_set|unordered_multiset|stringstream"
    "|ostringstream|istringstream|function|any|unique_ptr|shared_ptr|make_unique|make_shared"
)
FORBIDDEN = re.compile(
    r"\bnew\b"
    r"|\b(?:malloc|calloc|realloc|aligned_alloc|posix_memalign|strdup|strndup|free)\s*\("
    r"|\b(?:alloca|__builtin_alloca)\s*\("
    # a standard container passes only with an allocator over the interpreter's
    rf"|\bstd::(?:{CONTAINERS})\b(?!\s*<[^;{{}}]*PyMemAllocator)"
)

# Comments and literals, replaced so that line numbers stay put.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_of(text):
    return NOT_CODE.sub(lambda t: "\n" * t.group().count("\n") or " ", text)


# Calls that drop the lookup's error, and a fetched attribute left unused
# (its error unchecked). Their replacements: PyDict_GetItemWithError or
# PyDict_GetItemRef, PyObject_GetOptionalAttr or _PyObject_LookupAttr,
# PyMapping_GetOptionalItem or PyObject_GetItem, PySys_GetOptionalAttr.
SWALLOWING = re.compile(
    r"\b(?:_?PyDict_GetItem|_?PyDict_GetItemString|_PyDict_GetItemId"
    r"|PyObject_HasAttr|PyObject_HasAttrString|PyMapping_HasKey|PyMapping_HasKeyString"
    r"|_?PySys_GetObject|_PySys_GetObjectId|PySys_GetAttr|PySys_GetAttrString)\s*\("
    r"|^\s*(?:\(void\)\s*)?PyObject_GetAttr(?:String)?\s*\("
)


# The compatibility layer, and what appears nowhere else.
COMPATIBILITY = {"cpp/common/include/compat.hpp", "cpp/common/src/compat.c"}
VERSION_SPECIFIC = re.compile(r"\b_Py\w*|\bPY_VERSION_HEX\b")


def offences(path, pattern=FORBIDDEN, allowed=ALLOWED):
    relative = path.relative_to(ROOT).as_posix()
    for number, line in enumerate(code_of(path.read_text()).splitlines(), start=1):
        for found in pattern.finditer(line):
            if (relative, found.group()) not in allowed:
                yield f"{relative}:{number}: {line.strip()}"


def test_sources_are_found():
    assert any(p.name == "functional.cpp" for p in SOURCES)


@pytest.mark.parametrize("path", SOURCES, ids=lambda p: p.name)
def test_native_memory_goes_through_the_interpreter(path):
    assert list(offences(path)) == []


@pytest.mark.parametrize(
    "line",
    [
        "auto* staging = new PyObject*[n];",
        "void* p = malloc(16);",
        "std::free(p);",
        "PyObject** args = static_cast<PyObject**>(alloca(n * sizeof(PyObject*)));",
        "std::vector<PyObject*> items;",
        "std::unique_ptr<int[]> buffer;",
    ],
)
def test_forbidden_forms_are_recognised(line):
    assert FORBIDDEN.search(code_of(line))


@pytest.mark.parametrize(
    "line",
    [
        "// a new reference, freed by free() in C",
        'PyErr_SetString(PyExc_TypeError, "new value must be callable");',
        "Py_TYPE(self)->tp_free(self);",
        "void* p = PyMem_Malloc(16); PyMem_Free(p);",
        "std::vector<PyObject*, PyMemAllocator<PyObject*>> items;",
        "Ref(const Ref&) = delete;",
    ],
)
def test_allowed_forms_pass(line):
    assert not FORBIDDEN.search(code_of(line))


@pytest.mark.parametrize("path", SOURCES, ids=lambda p: p.name)
def test_lookups_report_their_errors(path):
    assert list(offences(path, SWALLOWING, set())) == []


@pytest.mark.parametrize(
    "line",
    [
        'PyObject* flag = PyDict_GetItemString(kwds, "rest_is_identity");',
        "PyObject* v = PyDict_GetItem(dict, key);",
        "if (PyObject_HasAttr(obj, name)) {",
        'int has = PyObject_HasAttrString(obj, "x");',
        "if (PyMapping_HasKey(map, key)) {",
        'if (PyMapping_HasKeyString(map, "x")) {',
        'PyObject* out = PySys_GetObject("stdout");',
        "    PyObject_GetAttr(obj, name);",
        '(void)PyObject_GetAttrString(obj, "x");',
    ],
)
def test_swallowing_lookups_are_recognised(line):
    assert SWALLOWING.search(code_of(line))


@pytest.mark.parametrize(
    "line",
    [
        "PyObject* found = PyDict_GetItemWithError(kwds, key.get());",
        "int given = PyDict_GetItemRef(kwds, key, &value);",
        "int has = PyObject_HasAttrWithError(obj, name);",
        "*method = PyObject_GetAttr(obj, name);",
        "Ref value = Ref::steal(PyObject_GetAttr(wrapped, name));",
        "// PyDict_GetItem would swallow the error",
    ],
)
def test_reporting_lookups_pass(line):
    assert not SWALLOWING.search(code_of(line))


def test_compatibility_layer_is_found():
    assert COMPATIBILITY <= {p.relative_to(ROOT).as_posix() for p in SOURCES}


@pytest.mark.parametrize(
    "path",
    [p for p in SOURCES if p.relative_to(ROOT).as_posix() not in COMPATIBILITY],
    ids=lambda p: p.name,
)
def test_version_specific_code_stays_in_the_compatibility_layer(path):
    assert list(offences(path, VERSION_SPECIFIC, set())) == []


@pytest.mark.parametrize(
    "line",
    [
        "#if PY_VERSION_HEX < 0x030C0000",
        "#elif PY_VERSION_HEX>=0x030D0000",
        "return _PyObject_GetMethod(obj, name, method) == 1;",
        'extern "C" PyAPI_FUNC(int) _Py_CheckRecursiveCall(PyThreadState* t, const char* w);',
        "auto function = reinterpret_cast<_PyCFunctionFast>(f);",
        "return &_PyRuntime.gilstate.tstate_current;",
    ],
)
def test_version_specific_forms_are_recognised(line):
    assert VERSION_SPECIFIC.search(code_of(line))


@pytest.mark.parametrize(
    "line",
    [
        "if (Py_EnterRecursiveCall(where)) {",
        "auto function = reinterpret_cast<compat::CFunctionFast>(f);",
        "// _PyObject_GetMethod is no longer exported on 3.13",
        'PyErr_SetString(PyExc_TypeError, "_Py names stay in compat");',
        "PyObject* my_PyObject = Py_NewRef(obj);",
    ],
)
def test_public_forms_pass(line):
    assert not VERSION_SPECIFIC.search(code_of(line))


HEADERS = [p for p in SOURCES if p.suffix in {".hpp", ".h"}]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer(path):
    """0 common, 1 the shared layer, 2 a family's own headers."""
    parts = path.relative_to(ROOT).parts
    if parts[1] == "common":
        return 0
    return 1 if len(parts) == 3 else 2


def included(path):
    """The project's headers that `path` includes (the interpreter's are not among them)."""
    by_name = {p.name: p for p in HEADERS}
    names = (pathlib.Path(name).name for name in INCLUDE.findall(path.read_text()))
    return [by_name[name] for name in names if name in by_name]


@pytest.mark.parametrize("path", HEADERS, ids=lambda p: p.name)
def test_headers_include_only_their_layer_or_below(path):
    above = [
        target.relative_to(ROOT).as_posix()
        for target in included(path)
        if layer(target) > layer(path) or (layer(target) == 2 and target.parent != path.parent)
    ]
    assert above == []


def test_forwarding_and_pickling_stand_apart():
    functional = ROOT / "cpp" / "functional"
    forwarding = [functional / "forwarding.hpp"]
    pickling = [functional / "pickling.hpp", functional / "pickling.cpp"]
    for path in forwarding:
        assert "pickling" not in {p.stem for p in included(path)}
        assert "pickling::" not in code_of(path.read_text())
    for path in pickling:
        assert "forwarding" not in {p.stem for p in included(path)}
        assert "forwarding::" not in code_of(path.read_text())


# A stored callable is held across its call through Held (calls.hpp), the
# one place that borrows a site's callable. A type that __init__ can re-run
# replaces its sites while one of them runs, so its sources never copy a
# site out of the record to call it; types made once by tp_new keep theirs.
CALLS = ROOT / "cpp" / "functional" / "calls.hpp"
BORROWED_SITE = re.compile(r"\bRef::borrow\s*\([^;]*\.callable\s*\)")
COPIED_SITE = re.compile(r"\bFastCall\s+\w+\s*=\s*[^;]*->")
REINITIALISED = re.compile(r"\.tp_init\s*=")


def unheld_reads(text):
    code = code_of(text)
    rules = [BORROWED_SITE] + ([COPIED_SITE] if REINITIALISED.search(code) else [])
    return [
        line.strip()
        for line in code.splitlines()
        if any(rule.search(line) for rule in rules)
    ]


@pytest.mark.parametrize(
    "path", [p for p in SOURCES if "functional" in p.parts and p != CALLS], ids=lambda p: p.name
)
def test_stored_callables_are_held_through_held(path):
    assert unheld_reads(path.read_text()) == []


@pytest.mark.parametrize(
    ("source", "flagged"),
    [
        ("Ref hold = Ref::borrow(f.callable);", True),
        ("Ref hold = Ref::borrow(self->g.callable);", True),
        ("FastCall g = self->g;\n.tp_init = init,", True),
        ("FastCall g = cast(op)->g;\n.tp_init = init,", True),
        ("FastCall g = self->g;\n.tp_new = create,", False),  # never replaced
        ("Held g(self->g, op);\n.tp_init = init,", False),
        ("FastCall site = FastCall(target);\n.tp_init = init,", False),
        ("// FastCall g = self->g;\n.tp_init = init,", False),
    ],
)
def test_unheld_reads_are_told_apart(source, flagged):
    assert bool(unheld_reads(source)) == flagged
