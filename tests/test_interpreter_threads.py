"""The interpreter's own behaviour once threads have run, shown with the
standard library alone (the child process imports nothing of ours), where
the suite skips a test because of it."""
import subprocess
import sys

import pytest

from conftest import CLASS_CYCLES_KEPT

# A class and a plain instance, each in a cycle of its own, collected before
# and after a thread has run (a fresh process: no thread has run yet).
CYCLES = """
import gc, threading, weakref

class Plain:
    pass

def freed(make):
    node = make()
    node.me = node
    alive = weakref.ref(node)
    del node
    gc.collect()
    return alive() is None

def both():
    return freed(lambda: type("Node", (), {})), freed(Plain)

before = both()
thread = threading.Thread(target=lambda: None)
thread.start()
thread.join()
print(before, both())
"""


@pytest.mark.elsewhere
def test_a_class_in_a_cycle_is_collected_until_a_thread_has_run():
    done = subprocess.run([sys.executable, "-c", CYCLES], capture_output=True, text=True,
                          timeout=60, check=True)
    # 3.13t: the class stays once a thread has run, the instance goes.
    after = "(False, True)" if CLASS_CYCLES_KEPT else "(True, True)"
    assert done.stdout.strip() == f"(True, True) {after}"
