"""The module object itself: what import binds, the plain module-level
functions, and the call-site conventions every combinator shares (exercised
through `compose`, whose inner call site forwards the caller's arguments)."""
import functools
import inspect
import json
import pickle
import subprocess
import sys
import types

import pytest

from conftest import (
    Holder, Recorder, ShownUncallable, call_expecting, exact, nothing, raiser, record,
)

PREFIX = "quandrel.functional."

# Module functions: text signature and the first line of the docstring.
FUNCTIONS = {
    "isinstanceof": ("(cls, andnot=None)", "Create a predicate that tests isinstance(obj, cls)."),
    "instance_test": (
        "(cls)",
        "Create a predicate: returns obj if isinstance(obj, cls), else None.",
    ),
    "notinstance_test": (
        "(cls)",
        "Create a predicate: returns obj if NOT isinstance(obj, cls), else None.",
    ),
    "typeof": ("(obj)", "Return the exact type of obj (equivalent to type(obj))."),
    "identity": ("(obj)", "Return obj unchanged (identity function)."),
    "apply": (
        "(func, *args, **kwargs)",
        "Call func with the given arguments (like func(*args, **kwargs)).",
    ),
    "call": ("(func, args, kwargs)", "Call func with packed positional args and kwargs."),
    "first_arg": ("(*args, **kwargs)", "Return the first positional argument, ignoring the rest."),
    "dispatch": (
        "(*args)",
        "Create a dispatch/case expression with predicate-function pairs.",
    ),
    "firstof": ("(*functions)", "Return the first non-None result from a sequence of functions."),
}

# Every public type registered so far, in the order the module binds them:
# the heap types made from PyType_Spec tables, then the static types. Each new
# type adds its attribute here.
HEAP_TYPES = ["repeatedly", "dropargs"]
PUBLIC_TYPES = [
    *HEAP_TYPES,
    "callall",
    "composeN",
    "side_effect",
    "many_predicate",
    "not_predicate",
    "and_predicate",
    "or_predicate",
    "spread_and",
    "spread_or",
    "iterate",
    "TypePredicate",
    "mapargs",
    "mapcall",
    "first",
    "advice",
    "when_predicate",
    "memoize_one_arg",
    "partial",
    "method_invoker",
    "intercept",
    "indexed",
    "param",
    "pack_call",
    "apply_list",
    "positional_param",
    "positional_param_transform",
    "ternary_predicate",
    "if_then_else",
    "anyargs",
    "walker",
    "always",
    "selfapply",
    "spread",
    "constantly",
    "either",
    "compose",
    "juxt",
    "deepwrap",
    "when_not_none",
    "when",
    "when_not",
    "lazy",
    "arity_dispatch",
    "catch_exception",
]

# Types only reachable through what a factory function returns.
# row -> (build(m): an instance of a hidden type, that type's name); every
# factory that builds one has a row
HIDDEN_TYPES = {
    "firstof": (lambda m: m.firstof(len), "firstof"),
    "dispatch": (lambda m: m.dispatch(), "dispatch"),
    "isinstanceof": (lambda m: m.isinstanceof(int), "InstanceTest"),
    "isinstanceof_andnot": (lambda m: m.isinstanceof(int, bool), "InstanceTest"),
    "instance_test": (lambda m: m.instance_test(int), "InstanceTest"),
    "notinstance_test": (lambda m: m.notinstance_test(int), "InstanceTest"),
}


def dotted(cls):
    return f"{cls.__module__}.{cls.__qualname__}"


# Registration ---------------------------------------------------------------


def test_module_binds_exactly_the_functions_and_public_types_in_order(m):
    own = [name for name in vars(m) if not (name.startswith("__") and name.endswith("__"))]
    assert own == [*FUNCTIONS, *PUBLIC_TYPES]
    for name in FUNCTIONS:
        assert isinstance(getattr(m, name), types.BuiltinFunctionType), name


@pytest.mark.parametrize("name", PUBLIC_TYPES)
def test_heap_types_are_the_ones_made_from_specifications(m, name):
    heap = bool(getattr(m, name).__flags__ & (1 << 9))  # Py_TPFLAGS_HEAPTYPE
    assert heap == (name in HEAP_TYPES)


@pytest.mark.parametrize("name", PUBLIC_TYPES)
def test_public_type_is_bound_under_last_component_of_its_name(m, name):
    cls = getattr(m, name)
    assert isinstance(cls, type)
    assert dotted(cls).startswith(PREFIX)
    assert dotted(cls).rsplit(".", 1)[1] == name == cls.__name__


@pytest.mark.parametrize("row", list(HIDDEN_TYPES))
def test_hidden_type_is_unbound_and_cannot_be_instantiated(m, row):
    build, name = HIDDEN_TYPES[row]
    cls = type(build(m))
    assert dotted(cls) == PREFIX + name
    assert all(value is not cls for value in vars(m).values())
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        cls.__new__(cls)


def test_all_instance_test_factories_build_the_same_hidden_type(m):
    kinds = {type(m.isinstanceof(int)), type(m.isinstanceof(int, bool))}
    kinds |= {type(m.instance_test(int)), type(m.notinstance_test(int))}
    assert len(kinds) == 1
    assert not hasattr(m, "InstanceTest")


def test_thread_local_error_is_reachable_only_through_runtime_error(m):
    assert not hasattr(m, "ThreadLocalError")
    found = [c for c in RuntimeError.__subclasses__() if dotted(c) == PREFIX + "ThreadLocalError"]
    assert found
    assert all(issubclass(c, RuntimeError) for c in found)


def test_module_docstring_first_line(m):
    assert m.__doc__.splitlines()[0] == (
        "High-performance functional programming utilities for Python."
    )


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_function_signature_and_summary(m, name):
    signature, summary = FUNCTIONS[name]
    function = getattr(m, name)
    assert function.__text_signature__ == signature
    paragraphs = function.__doc__.split("\n\n")
    if name == "dispatch":  # the readable call form stays, as prose above the summary
        assert paragraphs.pop(0) == "dispatch(test1, then1, test2, then2, ..., [otherwise])"
    assert paragraphs[0].splitlines()[0] == summary


def everything(m):
    """Every function and type of the module, hidden types included."""
    named = [getattr(m, name) for name in [*FUNCTIONS, *PUBLIC_TYPES]]
    return named + list({type(build(m)): None for build, _ in HIDDEN_TYPES.values()})


# Signature line of every type, hidden ones included (None: the type has none).
TYPE_SIGNATURES = {
    "many_predicate": None,
    "not_predicate": "(pred)",
    "and_predicate": "(*predicates)",
    "or_predicate": "(*predicates)",
    "spread_and": "(predicate, starting=0)",
    "spread_or": "(predicate)",
    "TypePredicate": "(type)",
    "iterate": "(function, seed)",
    "memoize_one_arg": "(target)",
    "walker": "(function)",
    "repeatedly": "(function, *args)",
    "partial": "(func, *args, required=None)",
    "pack_call": "(loose, function)",
    "apply_list": "(function, *initial)",
    "dropargs": "(function, to_drop=1)",
    "anyargs": "(function)",
    "param": "(name, index)",
    "positional_param": None,
    "indexed": "(index)",
    "lazy": "(func, *args)",
    "mapcall": "(function, /, *transforms, rest_is_identity=False)",
    "mapargs": "(function, transform, starting=0)",
    "positional_param_transform": "(function, transform, index)",
    "compose": "(f, g)",
    "composeN": "(*functions)",
    "first": "(*functions)",
    "either": "(a, b)",
    "callall": "(functions)",
    "juxt": "(*functions)",
    "spread": "(target, *transforms)",
    "side_effect": "(function)",
    "selfapply": "(target)",
    "deepwrap": "(wrapper, target)",
    "firstof": "(*functions)",
    "dispatch": "(*args)",
    "InstanceTest": None,
    "ternary_predicate": "(condition, on_true, on_false)",
    "if_then_else": "(test, then, otherwise, from_arg=0)",
    "when": "(predicate, action)",
    "when_not": "(predicate, action)",
    "when_predicate": "(predicate, function)",
    "when_not_none": "(target)",
    "arity_dispatch": "(*handlers)",
    "advice": "(function, on_call=None, on_result=None, on_error=None)",
    "intercept": "(function, on_call=None, on_result=None, on_error=None)",
    "catch_exception": "(function, exception_type, handler)",
    "method_invoker": "(obj, method_name, lookup_error=None)",
    "always": "(target)",
    "constantly": "(value)",
}


def test_type_signature_lines(m):
    found = {obj.__name__: obj.__text_signature__ for obj in everything(m) if isinstance(obj, type)}
    assert found == TYPE_SIGNATURES


def test_every_signature_line_parses(m):
    for obj in everything(m):
        if obj.__text_signature__ is not None:
            inspect.signature(obj)  # raises ValueError on a line it cannot parse


# The public package -------------------------------------------------------------


def test_package_reexports_the_extension_objects_themselves(m):
    import quandrel.functional as qf

    public = sorted(name for name in vars(m) if not name.startswith("_"))
    assert qf.__all__ == public
    for name in public:
        assert getattr(qf, name) is getattr(m, name), name


def test_package_version_is_the_distribution_version():
    import importlib.metadata

    import quandrel.functional as qf

    assert qf.__version__ == importlib.metadata.version("quandrel-functional")


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_public_types_pickle_by_their_dotted_name(m, protocol):
    for name in PUBLIC_TYPES:
        cls = getattr(m, name)
        assert pickle.loads(pickle.dumps(cls, protocol)) is cls


def test_extension_imports_on_its_own():
    done = run_python(
        "import sys, _quandrel_functional_debug as m; "
        "assert 'quandrel.functional' not in sys.modules; m.compose(len, str)"
    )
    assert done.returncode == 0, done.stderr


def run_python(code):
    return subprocess.run(
        [sys.executable, "-X", "dev", "-W", "error", "-c", code],
        capture_output=True,
        text=True,
        timeout=60,
    )


def test_import_prints_nothing():
    done = run_python("import _quandrel_functional_debug")
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


REIMPORT = """
import gc, json, sys

def module_classes():
    seen, stack, found = set(), [object], 0
    while stack:
        for sub in type.__subclasses__(stack.pop()):
            if id(sub) not in seen:
                seen.add(id(sub))
                stack.append(sub)
                found += sub.__module__ == "quandrel.functional"
    return found

def reimports(name):
    # Filled in place, so the bookkeeping itself adds no references.
    refs, classes = [0] * 6, [0] * 6
    for i in range(6):
        sys.modules.pop(name, None)
        __import__(name)
        gc.collect()
        refs[i] = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else 0
        classes[i] = module_classes()
    return [after - before for before, after in zip(refs[2:], refs[3:])], classes

print(json.dumps([reimports("_json"), reimports("_quandrel_functional_debug")]))
"""


def test_fresh_imports_release_what_the_last_one_made():
    # Each import makes a new exception class (and heap types); the previous
    # module's must go, with every reference the entry point took. From 3.13
    # a debug interpreter keeps a few references of its own per re-import of
    # any extension module (_json's, measured alike, are the baseline): ours
    # leak only when every re-import grows more than any of _json's.
    done = run_python(REIMPORT)
    assert done.returncode == 0, done.stderr
    (baseline, _), (growth, classes) = json.loads(done.stdout)
    assert len(set(classes)) == 1, classes
    assert min(growth) <= max(baseline), (growth, baseline)


SUB_INTERPRETERS = """
import gc, json, sys
import _testcapi

code = (
    "import _quandrel_functional_debug as m\\n"
    "assert m.compose(abs, m.partial(max, -3))(-5) == 3\\n"
    "assert m.juxt(abs, m.memoize_one_arg(str))(-2) == (2, '-2')\\n"
    "m.repeatedly(abs, 1), m.dropargs(abs, 1), m.firstof(abs), m.dispatch(abs)\\n"
)

def cycles(n):
    for _ in range(n):
        assert _testcapi.run_in_subinterp(code) == 0
    gc.collect()
    refs = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else 0
    return refs, sys.getallocatedblocks()

cycles(3)
print(json.dumps([cycles(10) for _ in range(3)]))
"""


@pytest.mark.skipif(
    (3, 12) <= sys.version_info < (3, 14),
    reason="3.12 and 3.13 themselves keep about 1,500 blocks of every sub-interpreter, "
    "even one that runs only `pass`")
def test_sub_interpreters_release_what_their_imports_made():
    # A legacy sub-interpreter (sharing the main one's GIL) imports a module
    # object of its own; destroying the interpreter must free all of it.
    done = run_python(SUB_INTERPRETERS)
    assert done.returncode == 0, done.stderr
    (refs0, blocks0), *later = json.loads(done.stdout)
    for refs, blocks in later:
        # A leak was 28 references and 10 blocks per cycle, 10 cycles a
        # step; the interpreter's own counts wander by a few in all.
        assert refs - refs0 < 20 and blocks - blocks0 < 20, (refs0, blocks0, later)


ISOLATED = """
try:
    import _interpreters as interpreters
except ImportError:
    import _xxsubinterpreters as interpreters
interpreter = interpreters.create()
try:
    failed = interpreters.run_string(interpreter, "import _quandrel_functional_debug")
except interpreters.RunFailedError as exc:  # 3.12 raises what 3.13 returns
    failed = exc
interpreters.destroy(interpreter)
print(failed)
"""


@pytest.mark.skipif(sys.version_info < (3, 12), reason="no interpreter with a GIL of its own")
def test_isolated_sub_interpreters_refuse_the_import():
    # The static types are shared by the whole process: an interpreter with
    # a GIL of its own must not load them.
    done = run_python(ISOLATED)
    assert done.returncode == 0, done.stderr
    assert "ImportError" in done.stdout, done.stdout
    assert "does not support loading in subinterpreters" in done.stdout, done.stdout


def test_fresh_import_builds_a_working_module():
    # The module keeps no per-module state, so dropping it from sys.modules
    # reruns the entry point, which must not trip over the readied types.
    done = run_python(
        "import sys\n"
        "import _quandrel_functional_debug as old\n"
        "del sys.modules['_quandrel_functional_debug']\n"
        "import _quandrel_functional_debug as new\n"
        "assert new is not old\n"
        "assert new.compose is old.compose and new.composeN is old.composeN\n"
        "assert sorted(vars(new)) == sorted(vars(old))\n"
        "assert new.compose(str.upper, new.identity)('a') == 'A'\n"
        "assert any(c.__qualname__ == 'ThreadLocalError'\n"
        "           for c in RuntimeError.__subclasses__())\n"
    )
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


# typeof, identity, first_arg ------------------------------------------------


class Masquerade:
    """Claims to be an int through __class__; only its real type counts."""

    __class__ = property(lambda self: int)


@pytest.mark.parametrize(
    "value, expected",
    [(True, bool), (1, int), (int, type), (Masquerade(), Masquerade), (None, type(None))],
    ids=["bool", "int", "type", "masquerade", "none"],
)
def test_typeof_gives_the_exact_type(m, value, expected):
    assert m.typeof(value) is expected


def test_identity_returns_the_same_object(m):
    x = object()
    assert m.identity(x) is x


def test_first_arg_ignores_the_rest(m):
    x = object()
    assert m.first_arg(x) is x
    assert m.first_arg(x, 2, 3, k=4) is x


@pytest.mark.parametrize("kwargs", [{}, {"k": 3}], ids=["nothing", "keywords_only"])
def test_first_arg_needs_a_positional_argument(m, kwargs):
    with pytest.raises(TypeError, match=exact("first_arg() requires at least one positional argument")):
        m.first_arg(**kwargs)


# apply ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((1, 2), {"k": 3}), ((), {"k": 3}), ((1,), {"func": 2})],
    ids=["nothing", "mixed", "keywords_only", "keyword_named_func"],
)
def test_apply_forwards_all_arguments(m, args, kwargs):
    recorder = Recorder()
    assert m.apply(recorder, *args, **kwargs) == (args, kwargs)
    assert recorder.calls == [(args, kwargs)]


@pytest.mark.parametrize("by_keyword", [False, True], ids=["nothing", "func_by_keyword"])
def test_apply_without_positional_function_calls_nothing(m, by_keyword):
    recorder = Recorder()
    with pytest.raises(TypeError):
        m.apply(func=recorder) if by_keyword else m.apply()
    assert recorder.calls == []


def test_apply_passes_the_callee_error_through(m):
    with pytest.raises(ValueError, match="boom"):
        m.apply(raiser, 1, k=2)


def test_apply_reaches_every_kind_of_callee(m, callee):
    assert m.apply(callee, 1, 2, k=3) == ((1, 2), {"k": 3})


@pytest.mark.parametrize(
    "func, expected",
    [
        # Both put their own first argument into the slot in front of ours.
        (Holder().method, ((1, 2), {})),
        (functools.partial(record, "p"), (("p", 1, 2), {})),
    ],
    ids=["bound_method", "partial_with_one_bound_arg"],
)
def test_apply_restores_the_slot_its_callee_borrows(m, func, expected):
    # A star call with no keywords hands apply the tuple's own item array,
    # so any slot left changed would show in the tuple.
    packed = (func, 1, 2)
    for _ in range(3):
        assert m.apply(*packed) == expected
    assert packed[0] is func
    assert packed[1:] == (1, 2)


# call -----------------------------------------------------------------------


class DictSubclass(dict):
    pass


def numbers():
    yield 1
    yield 2


@pytest.mark.parametrize(
    "make_args, kwargs, expected",
    [
        (lambda: (1, 2), {"k": 3}, ((1, 2), {"k": 3})),
        (lambda: [1, 2], None, ((1, 2), {})),
        (numbers, None, ((1, 2), {})),  # a fresh generator per run
        (lambda: "ab", None, (("a", "b"), {})),
        (lambda: (), DictSubclass(k=3), ((), {"k": 3})),
        (lambda: (), {}, ((), {})),
    ],
    ids=["tuple_dict", "list_none", "generator", "string", "dict_subclass", "empty"],
)
def test_call_unpacks_args_and_kwargs(m, make_args, kwargs, expected):
    recorder = Recorder()
    assert m.call(recorder, make_args(), kwargs) == expected
    assert recorder.calls == [expected]


def test_call_leaves_the_callers_containers_alone(m):
    args, kwargs = [1, 2], {"k": 3}

    def greedy(*a, **k):
        k.pop("k")
        return a

    assert m.call(greedy, args, kwargs) == (1, 2)
    assert (args, kwargs) == ([1, 2], {"k": 3})


class BadIter:
    def __iter__(self):
        raise TypeError("inner")


def never(*args, **kwargs):
    raise AssertionError("must not be called")


# Each row also fails a later check, so the message shows the check order.
@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((never, (), None), {"k": None}, "call() does not accept keyword arguments"),
        ((never, ()), {"kwargs": None}, "call() does not accept keyword arguments"),
        ((), {}, "call() expects exactly 3 positional arguments, got 0"),
        ((never, (), None, 4), {}, "call() expects exactly 3 positional arguments, got 4"),
        ((1, 5, []), {}, "call() expects a callable, got 1"),
        ((ShownUncallable(), (), None), {}, "call() expects a callable, got shown-by-str"),
        ((never, 5, []), {}, "call() expects args to be a sequence or iterable"),
        ((never, BadIter(), None), {}, "call() expects args to be a sequence or iterable"),
        ((never, (), []), {}, "call() expects kwargs to be a dict or None"),
        ((never, (), types.MappingProxyType({})), {}, "call() expects kwargs to be a dict or None"),
    ],
    ids=[
        "keyword",
        "keyword_with_wrong_count",
        "no_args",
        "four_args",
        "not_callable",
        "not_callable_shown_by_str",
        "args_not_iterable",
        "args_iter_raises_type_error",
        "kwargs_list",
        "kwargs_mapping_not_dict",
    ],
)
def test_call_refuses_bad_arguments_in_order(m, args, kwargs, message):
    with pytest.raises(TypeError, match=exact(message)):
        m.call(*args, **kwargs)


def test_call_passes_iteration_errors_through_without_calling(m):
    def failing():
        yield 1
        raise ValueError("half way")

    recorder = Recorder()
    with pytest.raises(ValueError, match="half way"):
        m.call(recorder, failing(), None)
    assert recorder.calls == []


def test_call_passes_the_callee_error_through(m):
    with pytest.raises(ValueError, match="boom"):
        m.call(raiser, (1,), {"k": 2})


# Call-site cache, carried by compose ----------------------------------------


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((1,), {}), ((1, 2, 3), {}), ((1,), {"k": 2}), ((), {"k": 2, "j": 3})],
    ids=["nothing", "one", "three", "with_keyword", "keywords_only"],
)
def test_cached_call_site_gives_the_arguments_of_a_direct_call(m, callee, args, kwargs):
    expected = callee(*args, **kwargs)
    composed = m.compose(m.identity, callee)
    assert composed(*args, **kwargs) == expected
    # The literal call goes through the interpreter's own call path, which
    # lends the slot in front of the arguments.
    assert composed(1, 2, k=3) == callee(1, 2, k=3)
    # And the one-argument form of the outer call site.
    assert m.compose(callee, m.identity)(args) == callee(args)


# Robustness -----------------------------------------------------------------


def fails_midway(value):
    yield value
    raise ValueError("midway")


class Watched(types.SimpleNamespace):
    """Objects whose reference counts a call must leave as it found them."""


@pytest.fixture
def watched():
    def fn(*args, **kwargs):
        return args, kwargs

    def boom(*args, **kwargs):
        raise ValueError("boom")

    return Watched(
        a=object(),
        b=object(),
        fn=fn,
        boom=boom,
        none=nothing,
        holder=Holder(),
        cls=type("Kind", (), {}),
    )


CALLS = [
    ("typeof", lambda m, w: m.typeof(w.a), None),
    ("typeof_two_args", lambda m, w: m.typeof(w.a, w.b), TypeError),
    ("identity", lambda m, w: m.identity(w.a), None),
    ("identity_keyword", lambda m, w: m.identity(obj=w.a), TypeError),
    ("apply", lambda m, w: m.apply(w.fn, w.a, k=w.b), None),
    ("apply_bound_method", lambda m, w: m.apply(w.holder.method, w.a, k=w.b), None),
    ("apply_star", lambda m, w: m.apply(*(w.holder.method, w.a, w.b)), None),
    ("apply_raises", lambda m, w: m.apply(w.boom, w.a, k=w.b), ValueError),
    ("apply_nothing", lambda m, w: m.apply(), TypeError),
    ("apply_func_keyword", lambda m, w: m.apply(func=w.fn), TypeError),
    ("call", lambda m, w: m.call(w.fn, (w.a,), {"k": w.b}), None),
    ("call_generator", lambda m, w: m.call(w.fn, (x for x in (w.a, w.b)), None), None),
    ("call_raises", lambda m, w: m.call(w.boom, [w.a], {"k": w.b}), ValueError),
    ("call_keyword", lambda m, w: m.call(w.fn, (w.a,), None, k=w.b), TypeError),
    ("call_count", lambda m, w: m.call(w.fn, (w.a,), None, w.b), TypeError),
    ("call_not_callable", lambda m, w: m.call(w.a, (w.b,), None), TypeError),
    ("call_args_not_iterable", lambda m, w: m.call(w.fn, w.a, None), TypeError),
    ("call_kwargs_not_dict", lambda m, w: m.call(w.fn, [w.a], [w.b]), TypeError),
    ("call_iteration_raises", lambda m, w: m.call(w.fn, fails_midway(w.a), None), ValueError),
    ("first_arg", lambda m, w: m.first_arg(w.a, w.b, k=w.fn), None),
    ("first_arg_keywords_only", lambda m, w: m.first_arg(k=w.a), TypeError),
    ("isinstanceof", lambda m, w: m.isinstanceof(w.cls)(w.a), None),
    ("isinstanceof_andnot", lambda m, w: m.isinstanceof(w.cls, andnot=w.cls)(w.a), None),
    ("isinstanceof_not_a_type", lambda m, w: m.isinstanceof(w.cls, w.a), TypeError),
    ("isinstanceof_bad_call", lambda m, w: m.isinstanceof(w.cls)(w.a, w.b), TypeError),
    ("instance_test", lambda m, w: m.instance_test(w.cls)(w.a), None),
    ("instance_test_not_a_type", lambda m, w: m.instance_test(w.a), TypeError),
    ("notinstance_test", lambda m, w: m.notinstance_test(w.cls)(w.a), None),
    ("notinstance_test_not_a_type", lambda m, w: m.notinstance_test(w.a), TypeError),
    ("firstof", lambda m, w: m.firstof(w.none, w.fn)(w.a, k=w.b), None),
    ("firstof_raises", lambda m, w: m.firstof(w.boom, w.fn)(w.a), ValueError),
    ("firstof_keyword", lambda m, w: m.firstof(w.fn, k=w.b), TypeError),
    ("dispatch", lambda m, w: m.dispatch(w.fn, w.fn, w.fn)(w.a, k=w.b), None),
    ("dispatch_raises", lambda m, w: m.dispatch(w.boom, w.boom, w.boom)(w.a), ValueError),
    ("dispatch_keyword", lambda m, w: m.dispatch(w.fn, k=w.b), TypeError),
]


@pytest.mark.parametrize("make_call, error", [c[1:] for c in CALLS], ids=[c[0] for c in CALLS])
def test_repeated_calls_keep_reference_counts(m, watched, no_leaks, make_call, error):
    call_expecting(error, make_call, m, watched)  # let first-call caches settle
    with no_leaks(*vars(watched).values()):
        for _ in range(10_000):
            call_expecting(error, make_call, m, watched)


@pytest.mark.parametrize(
    "make_call, message",
    [
        (lambda m: m.typeof(), None),
        (lambda m: m.typeof(1, 2), None),
        (lambda m: m.identity(), None),
        (lambda m: m.identity(obj=1), None),
        (lambda m: m.isinstanceof(), None),
        (lambda m: m.isinstanceof(1), None),
        (lambda m: m.isinstanceof(int, None), None),
        (lambda m: m.isinstanceof(int, bool, int), None),
        (lambda m: m.instance_test(5), "instance_test must be passed a type, was passed: 5"),
        (lambda m: m.notinstance_test("x"), "notinstance_test must be passed a type, was passed: x"),
        (lambda m: m.firstof(k=len), None),
        (lambda m: m.dispatch(k=len), None),
    ],
    ids=[
        "typeof_nothing",
        "typeof_two",
        "identity_nothing",
        "identity_keyword",
        "isinstanceof_nothing",
        "isinstanceof_not_a_type",
        "isinstanceof_andnot_none",
        "isinstanceof_three",
        "instance_test_not_a_type",
        "notinstance_test_not_a_type",
        "firstof_keyword",
        "dispatch_keyword",
    ],
)
def test_bad_inputs_raise_type_error(m, make_call, message):
    # pytest.raises(TypeError) also rules out SystemError from a missing error.
    with pytest.raises(TypeError, match=exact(message) if message else None):
        make_call(m)
