"""Total a batch of order lines in a process pool: the pipeline travels to
the workers by pickle, and each worker runs it natively.

Run, from the checkout after the README's set-up: .venv/bin/python examples/process_pool.py
"""
import concurrent.futures
import multiprocessing
import operator

import quandrel.functional as qf

# "name, quantity, unit price" -> (name, quantity * unit price). Built from
# builtins, operator and the module's own types only, so the whole pipeline
# pickles; a lambda or a nested function would not reach the workers.
fields = qf.composeN(operator.methodcaller("split", ","), qf.walker(str.strip))
amount = qf.spread(
    operator.mul,
    qf.composeN(qf.indexed(1), int),
    qf.composeN(qf.indexed(2), float),
)
line_total = qf.composeN(fields, qf.juxt(qf.indexed(0), amount))
# A malformed line becomes None instead of failing its whole chunk.
safe_line_total = qf.catch_exception(line_total, (ValueError, IndexError), qf.constantly(None))

LINES = ["widget, 3, 2.50", "gadget,1,10", "sprocket,x,4", "doohickey, 12, 0.75", "bolt"] * 40


def main():
    # spawn, not fork: a fresh interpreter per worker, the same on every
    # platform, and no fork of a process that may have threads.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        results = list(pool.map(safe_line_total, LINES, chunksize=50))
    assert results == [safe_line_total(line) for line in LINES]  # the same as in-process

    totals = {}
    for name, value in filter(None, results):
        totals[name] = totals.get(name, 0) + value
    for name, value in sorted(totals.items()):
        print(f"{name:10} {value:8.2f}")
    print(f"rejected lines: {results.count(None)}")


if __name__ == "__main__":
    main()
