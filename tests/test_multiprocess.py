"""Combinator pipelines in other processes: sent to spawned process-pool
workers, as the submitted callable and as an argument, and to the worker
processes of a local distributed cluster; the results equal the serial run.

Two workers at most. The debug interpreter's leak and gc jobs skip this
file: a process pool's own bookkeeping is not this module's, and the
pickling it relies on is checked in-process by test_pickling.py."""
import concurrent.futures
import logging
import multiprocessing
import sys

import pytest

import pipelines

pytestmark = pytest.mark.skipif(
    hasattr(sys, "gettotalrefcount"), reason="worker processes run on release interpreters"
)

DATA = list(range(-20, 40))


@pytest.fixture(scope="module")
def serial():
    pipeline = pipelines.build()
    return [pipeline(x) for x in DATA]


@pytest.fixture(scope="module")
def pool():
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as executor:
        yield executor
    assert multiprocessing.active_children() == []


def test_the_pipeline_is_the_submitted_callable(pool, serial):
    pipeline = pipelines.build()
    assert list(pool.map(pipeline, DATA, chunksize=8)) == serial
    futures = [pool.submit(pipeline, x) for x in DATA[:10]]
    assert [f.result() for f in futures] == serial[:10]


def test_the_pipeline_is_an_argument(pool, serial):
    pipeline = pipelines.build()
    assert list(pool.map(pipelines.apply, [pipeline] * len(DATA), DATA, chunksize=8)) == serial


def test_a_pipeline_comes_back_from_a_worker(pool, serial):
    # Built in the worker, pickled there and rebuilt here.
    returned = pool.submit(pipelines.build).result()
    assert [returned(x) for x in DATA] == serial


def test_a_distributed_cluster_runs_the_pipeline(serial):
    distributed = pytest.importorskip("distributed")

    pipeline = pipelines.build()
    before = set(multiprocessing.active_children())  # the pool's, while it lives
    with distributed.LocalCluster(
        n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
        silence_logs=logging.ERROR,
    ) as cluster, distributed.Client(cluster) as client:
        assert client.gather(client.map(pipeline, DATA)) == serial
        mapped = client.map(pipelines.apply, [pipeline] * len(DATA), DATA, pure=False)
        assert client.gather(mapped) == serial
    assert set(multiprocessing.active_children()) <= before
