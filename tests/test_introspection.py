"""What tools read from an instance: its signature (inspect, pytest), its
names (functools.wraps, click, pytest ids), and the warning for keywords
partial and lazy ignore."""
import functools
import inspect
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import warnings

import pytest

from conftest import dotted, exact, module_types


def f(a, b, c=3) -> int:
    return 0


def show(x) -> str:
    """Shows x."""
    return str(x)


def one(x):
    return x


def none() -> int:
    return 0


def pick(a, b, c=3):
    return f


def hooks(a, rest, kw):
    return rest


class Host:
    def meth(self, a, b, c=3) -> int:
        return 0


F = "(a, b, c=3)"
F_INT = "(a, b, c=3) -> int"
ANY = "(*args, **kwargs)"
# Calls that f takes, and calls it refuses.
F_TAKES = [((1, 2), {}), ((1,), {"b": 2}), ((1, 2, 3), {})]
F_REFUSES = [((), {}), ((1, 2, 3, 4), {}), ((1, 2), {"d": 4})]
ANYTHING = [((), {}), ((1, 2), {"k": 3})]


def row(build, shown, takes, refuses=(), error=TypeError):
    return build, shown, takes, list(refuses), error


# One row per type: the instance, its signature as text, calls it takes
# and calls it refuses (with the error the call itself raises).
ROWS = {
    "compose": row(lambda m: m.compose(show, f), "(a, b, c=3) -> str", F_TAKES, F_REFUSES),
    "composeN": row(lambda m: m.composeN(f, one, show), "(a, b, c=3) -> str", F_TAKES, F_REFUSES),
    "firstof": row(lambda m: m.firstof(f, f), F, F_TAKES, F_REFUSES),
    "first": row(lambda m: m.first(f, f), F, F_TAKES, F_REFUSES),
    "either": row(lambda m: m.either(f, f), F, F_TAKES, F_REFUSES),
    "callall": row(lambda m: m.callall([f, f]), F_INT, F_TAKES, F_REFUSES),
    "juxt": row(lambda m: m.juxt(f, f), F, F_TAKES, F_REFUSES),
    "spread": row(lambda m: m.spread(show, f), "(a, b, c=3) -> str", F_TAKES, F_REFUSES),
    "side_effect": row(lambda m: m.side_effect(one), "(obj, /, *args, **kwargs)",
                       [((1,), {}), ((1, 2), {"k": 3})], [((), {})]),
    "selfapply": row(lambda m: m.selfapply(pick), F, F_TAKES, F_REFUSES),
    "deepwrap": row(lambda m: m.deepwrap(one, f), F, F_TAKES, F_REFUSES),
    "dispatch": row(lambda m: m.dispatch(f, f, f), F, F_TAKES, F_REFUSES),
    "InstanceTest": row(lambda m: m.isinstanceof(int), "(obj, /)", [((1,), {})],
                        [((), {}), ((1, 2), {}), ((1,), {"k": 2}), ((), {"obj": 1})]),
    "partial": row(lambda m: m.partial(f, 1), "(b, c=3) -> int",
                   [((2,), {}), ((), {"b": 2}), ((2, 3), {})], [((), {}), ((2, 3, 4), {})]),
    "lazy": row(lambda m: m.lazy(f, 1, 2), "(*args, **kwargs) -> int", ANYTHING),
    "repeatedly": row(lambda m: m.repeatedly(f, 1, 2), "(*args, **kwargs) -> int", ANYTHING),
    "apply_list": row(lambda m: m.apply_list(f, 1), "(items, /, *args, **kwargs) -> int",
                      [(([2],), {}), (([2],), {"c": 4})], [((), {})]),
    "pack_call": row(lambda m: m.pack_call(1, hooks), ANY, [((1,), {}), ((1, 2), {"k": 3})]),
    "mapcall": row(lambda m: m.mapcall(f, one), F_INT, F_TAKES, F_REFUSES),
    "mapargs": row(lambda m: m.mapargs(f, one), F_INT, F_TAKES, F_REFUSES),
    "positional_param_transform": row(lambda m: m.positional_param_transform(f, one, 1), F_INT,
                                      F_TAKES[::2], F_REFUSES[1:]),
    "dropargs": row(lambda m: m.dropargs(f, 2), "(arg0, arg1, /, a, b, c=3) -> int",
                    [((0, 0, 1, 2), {}), ((0, 0, 1), {"b": 2})], [((0, 0), {}), ((0, 0, 1), {})]),
    "anyargs": row(lambda m: m.anyargs(none), "(*args, **kwargs) -> int", ANYTHING),
    "param": row(lambda m: m.param("x", 1), ANY, [((0, 1), {}), ((), {"x": 1})]),
    "positional_param": row(lambda m: m.positional_param(1), "(arg0, arg1, /, *args, **kwargs)",
                            [((0, 1), {}), ((0, 1, 2), {"k": 3})], [((0,), {})], IndexError),
    "indexed": row(lambda m: m.indexed(1), "(sequence, /)", [(([0, 1],), {})],
                   [((), {}), (([0, 1], 2), {}), (([0, 1],), {"k": 2})]),
    "many_predicate": None,  # no instances of its own: its subtypes' rows stand for it
    "and_predicate": row(lambda m: m.and_predicate(f, f), F, F_TAKES, F_REFUSES),
    "or_predicate": row(lambda m: m.or_predicate(f, f), F, F_TAKES, F_REFUSES),
    "not_predicate": row(lambda m: m.not_predicate(f), F, F_TAKES, F_REFUSES),
    "spread_and": row(lambda m: m.spread_and(one), ANY, ANYTHING),
    "spread_or": row(lambda m: m.spread_or(one), ANY, ANYTHING),
    "TypePredicate": row(lambda m: m.TypePredicate(int), "(obj, /, *args, **kwargs)",
                         [((1,), {}), ((1, 2), {"k": 3})], [((), {})]),
    "iterate": None,  # an iterator: not callable
    "walker": row(lambda m: m.walker(one), "(obj, /)", [(([1],), {})],
                  [((), {}), ((1, 2), {}), ((1,), {"k": 2})]),
    "memoize_one_arg": row(lambda m: m.memoize_one_arg(show), "(x, /) -> str", [((1,), {})],
                           [((), {}), ((1, 2), {}), ((), {"x": 1})]),
    "ternary_predicate": row(lambda m: m.ternary_predicate(f, f, f), F, F_TAKES, F_REFUSES),
    "if_then_else": row(lambda m: m.if_then_else(f, f, f), F, F_TAKES, F_REFUSES),
    "when": row(lambda m: m.when(f, f), F_INT, F_TAKES, F_REFUSES),
    "when_not": row(lambda m: m.when_not(f, f), F_INT, F_TAKES, F_REFUSES),
    "when_predicate": row(lambda m: m.when_predicate(f, f), F_INT, F_TAKES, F_REFUSES),
    "when_not_none": row(lambda m: m.when_not_none(f), F_INT, F_TAKES, F_REFUSES[1:]),
    "arity_dispatch": row(lambda m: m.arity_dispatch(none, one, f), ANY,
                          [((), {}), ((1,), {}), ((1, 2), {})]),
    "advice": row(lambda m: m.advice(f), F_INT, F_TAKES, F_REFUSES),
    "intercept": row(lambda m: m.intercept(f), F_INT, F_TAKES, F_REFUSES),
    "catch_exception": row(lambda m: m.catch_exception(f, KeyError, f), F_INT, F_TAKES,
                           F_REFUSES),
    "method_invoker": row(lambda m: m.method_invoker(Host(), "meth"), F_INT, F_TAKES, F_REFUSES),
    "always": row(lambda m: m.always(none), "(*args, **kwargs) -> int", ANYTHING),
    "constantly": row(lambda m: m.constantly(5), ANY, ANYTHING),
}
CALLABLE_ROWS = {name: r for name, r in ROWS.items() if r is not None}


def test_every_type_has_a_row():
    assert sorted(cls.__name__ for cls in module_types()) == sorted(ROWS)


@pytest.mark.parametrize("name", CALLABLE_ROWS)
def test_signature_binds_what_the_call_takes(m, name):
    build, shown, takes, refuses, error = CALLABLE_ROWS[name]
    instance = build(m)
    signature = inspect.signature(instance)
    assert str(signature) == shown
    for args, kwargs in takes:
        signature.bind(*args, **kwargs)
        instance(*args, **kwargs)
    for args, kwargs in refuses:
        with pytest.raises(TypeError):
            signature.bind(*args, **kwargs)
        with pytest.raises(error):
            instance(*args, **kwargs)


def test_types_keep_their_own_signatures(m):
    # Read from the type, the attributes are the interpreter's: the type's
    # text signature, its own name, no __wrapped__.
    for cls in module_types():
        assert not hasattr(cls, "__signature__") and not hasattr(cls, "__wrapped__")
        assert cls.__name__ == dotted(cls).rsplit(".", 1)[1]
    assert str(inspect.signature(m.compose)) == "(f, g)"
    assert m.memoize_one_arg.__doc__.startswith("Memoize")


@pytest.mark.parametrize(
    "build, shown",
    [
        # a bound method: the instance is not a method, whatever it wraps
        (lambda m: m.partial(Host().meth, 1), "(b, c=3) -> int"),
        (lambda m: m.partial(f, 1, 2, 3), "() -> int"),
        (lambda m: m.partial(f, 1, required=0), "(*args, **kwargs) -> int"),
        (lambda m: m.partial(m.partial(f, 1), 2), "(c=3) -> int"),
        # a builtin without a signature of its own, and an iterator of functions
        (lambda m: m.compose(show, m.identity), "(obj) -> str"),
        (lambda m: m.composeN(iter([f, show])), ANY),
        # different parameters: no one answer
        (lambda m: m.juxt(f, one), ANY),
        (lambda m: m.if_then_else(f, f, None), ANY),
        (lambda m: m.dropargs(f, 10**6), ANY),
    ],
)
def test_signature_variants(m, build, shown):
    assert str(inspect.signature(build(m))) == shown


@pytest.mark.parametrize("wrap", [lambda m, g: m.partial(g), lambda m, g: m.when(f, g),
                                  lambda m, g: m.compose(one, g)])
def test_nests_are_walked_once(m, wrap):
    # Each level asks its inner level once: 40 levels answer at once, and a
    # nest past the recursion limit answers what it can, (*args, **kwargs).
    shallow = deep = f
    for _ in range(40):
        shallow = wrap(m, shallow)
    for _ in range(sys.getrecursionlimit() + 100):
        deep = wrap(m, deep)
    assert str(inspect.signature(shallow)).startswith("(a, b, c=3)")
    assert str(inspect.signature(deep)).startswith("(*args, **kwargs)")
    if not isinstance(deep, m.partial):  # whose names are the wrapped callable's
        assert isinstance(deep.__name__, str)


def test_forwarding_types_answer_introspection_names_themselves(m):
    p = m.partial(f, 1)
    assert p.__class__ is m.partial and not inspect.isfunction(p)
    assert p.__wrapped__ is f and inspect.unwrap(p) is f
    assert (p.__name__, p.__qualname__, p.__module__) == ("f", "f", __name__)
    wn = m.when_not_none(f)
    for name in ("__signature__", "__wrapped__", "__class__"):
        with pytest.raises((AttributeError, TypeError)):
            setattr(wn, name, one)
    assert not hasattr(f, "__signature__")


def test_an_uninitialised_instance_says_so(m):
    instance = m.when.__new__(m.when)
    for name in ("__signature__", "__name__"):
        with pytest.raises(RuntimeError, match="uninitialized quandrel.functional.when object"):
            getattr(instance, name)


# Names ---------------------------------------------------------------------------


@pytest.mark.parametrize("name", CALLABLE_ROWS)
def test_every_instance_has_names(m, name):
    instance = CALLABLE_ROWS[name][0](m)
    assert isinstance(instance.__name__, str) and isinstance(instance.__qualname__, str)


@pytest.mark.parametrize(
    "build, name",
    [
        (lambda m: m.compose(show, f), "compose(show, f)"),
        (lambda m: m.composeN([f, one, show]), "composeN(f, one, show)"),
        (lambda m: m.juxt(len, m.compose(abs, int)), "juxt(len, compose(abs, int))"),
        (lambda m: m.constantly(5), "constantly(5)"),
        (lambda m: m.param("x", 1), "param('x', 1)"),
        (lambda m: m.isinstanceof(int, str), "InstanceTest(int, str)"),
        # wrappers that stand for their function, as functools.wraps makes them
        (lambda m: m.memoize_one_arg(show), "show"),
        (lambda m: m.advice(show), "show"),
        (lambda m: m.catch_exception(show, KeyError, one), "show"),
        # forwarding types: the wrapped callable's
        (lambda m: m.partial(show, 1), "show"),
    ],
)
def test_names(m, build, name):
    assert build(m).__name__ == name


def test_qualified_names_come_from_the_qualified_names_held(m):
    assert m.compose(Host.meth, one).__qualname__ == "compose(Host.meth, one)"
    assert m.memoize_one_arg(Host.meth).__qualname__ == "Host.meth"


def test_memoize_one_arg_wraps_like_lru_cache(m):
    memo = m.memoize_one_arg(show)
    assert (memo.__wrapped__, memo.__module__, memo.__doc__) == (show, __name__, "Shows x.")
    assert inspect.unwrap(memo) is show

    @functools.wraps(memo)
    def wrapper(x):
        return memo(x)

    assert (wrapper.__name__, wrapper.__qualname__, wrapper.__doc__) == ("show", "show", "Shows x.")
    assert wrapper.__wrapped__ is memo
    with pytest.raises(AttributeError, match="not writable"):
        memo.__name__ = "other"


def test_instances_with_a_dictionary_keep_written_values(m):
    # As a function does: juxt, spread and subclasses always kept what was
    # written on them, and the written value wins.
    class Sub(m.spread_and):
        pass

    signature = inspect.signature(one)
    for instance, name, shown in [(m.juxt(f, f), "juxt(f, f)", F),
                                  (Sub(one), "spread_and(one, 0)", ANY)]:
        instance.__name__, instance.__signature__ = "named", signature
        assert (instance.__name__, inspect.signature(instance)) == ("named", signature)
        del instance.__name__, instance.__signature__
        assert (instance.__name__, str(inspect.signature(instance))) == (name, shown)
        with pytest.raises(AttributeError):
            del instance.__name__


def test_click_reads_the_names():
    click = pytest.importorskip("click")

    import quandrel.functional as qf

    @click.command()
    @click.option("--n", type=qf.compose(abs, int))
    def main(n):
        return n

    # Not click's CliRunner: each invoke keeps references of its own, which
    # the leak check would charge to this test.
    assert main.main(["--n", "-3"], standalone_mode=False) == 3
    assert main.params[0].type.name == "compose(abs, int)"
    command = click.command()(qf.memoize_one_arg(show))
    assert (command.name, command.help) == ("show", "Shows x.")


COLLECTED = """
import pytest
import quandrel.functional as qf

@pytest.fixture
def given():
    return "fixture"

def check(bound, given):
    assert (bound, given) == ("bound", "fixture")

test_bound = qf.partial(check, "bound")

@pytest.mark.parametrize("function", [qf.compose(abs, int), qf.memoize_one_arg(abs)])
def test_ids(function):
    pass
"""


@pytest.mark.elsewhere
def test_pytest_collects_partials_and_names_parameters():
    # A partial of a test asks only for the fixtures left unbound, and a
    # combinator parameter shows by its name in the test's id. (A folder of
    # its own, not tmp_path: pytest's records of those grow at each rerun.)
    with tempfile.TemporaryDirectory() as folder:
        pathlib.Path(folder, "test_collected.py").write_text(textwrap.dedent(COLLECTED))
        done = subprocess.run(
            [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-rA", folder],
            capture_output=True, text=True, timeout=120, cwd=folder,
            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
        )
    assert done.returncode == 0, done.stdout + done.stderr
    assert "3 passed" in done.stdout
    assert "test_ids[compose(abs, int)]" in done.stdout
    assert "test_ids[abs]" in done.stdout


# Ignored keywords ------------------------------------------------------------------


@pytest.mark.parametrize(
    "build, ignored",
    [
        (lambda m: m.partial(int, "101", base=2), ["base"]),
        (lambda m: m.partial(f, 1, 2, required=0, x=1, y=2), ["x", "y"]),
        (lambda m: m.lazy(f, 1, 2, c=4), ["c"]),
    ],
)
def test_ignored_keywords_warn_once_by_name(m, build, ignored):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        instance = build(m)
        instance()
        instance()
    message = f"() ignores the keyword arguments {ignored!r}: it binds positional arguments only"
    assert [(w.category, w.filename) for w in caught] == [(RuntimeWarning, __file__)]
    assert str(caught[0].message).endswith(message)


def test_ignored_keywords_change_nothing_else(m):
    with pytest.warns(RuntimeWarning, match=exact(
            "partial() ignores the keyword arguments ['base']: it binds positional arguments only")):
        assert m.partial(int, "101", base=2)() == 101
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert m.partial(f, 1, required=2)(2) == 0  # `required` is read, not ignored
        assert m.lazy(f, 1, 2)() == 0
        with pytest.raises(RuntimeWarning):
            m.partial(f, 1, x=2)  # an error filter refuses the construction
