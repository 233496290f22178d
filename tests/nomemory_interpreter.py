"""The interpreter's own faults under failed allocations, shown with the
standard library alone (the extension is not imported): the allocation-
failure sweep keeps clear of them, and says why where it does.

Run as a script with a case name, it sweeps that case and exits 0 when the
interpreter behaved: SystemError makes it exit 1, and a debug interpreter
aborts on its own assertion instead."""
import copy
import gc
import pickle
import sys

import _testcapi


class Plain:
    pass


def sweep(operation, limit=60):
    """operation() with the k-th allocation failing, k from 0 to limit:
    the k at which it raised SystemError."""
    faulty = []
    for k in range(limit):
        operation()  # warm: caches filled as in the attempt
        gc.disable()
        _testcapi.set_nomemory(k, k + 1)
        try:
            operation()
            error = None
        except BaseException as caught:
            error = caught
        _testcapi.remove_mem_hooks()
        gc.enable()
        if isinstance(error, SystemError):
            faulty.append(k)
    return faulty


def attribute_error_leaves_a_frame():
    # An exception leaving a Python frame, called from another, while an
    # allocation fails: SystemError "error return without exception set";
    # the debug interpreter asserts _PyErr_Occurred(tstate) in ceval.c.
    read = lambda obj: obj.absent_attribute  # noqa: E731

    def attempt():
        try:
            read(Plain())
        except AttributeError:
            pass

    return sweep(attempt)


def copy_of_an_iterator():
    # copy.copy runs Python code over __reduce_ex__; the debug interpreter
    # asserts STACK_LEVEL() == 0 in ceval.c.
    def attempt():
        try:
            copy.copy(iter([1, 2]))
        except MemoryError:
            pass

    return sweep(attempt)


def pickle_of_a_class_in_a_package():
    # A failed allocation while the pickler imports the class's module is
    # reported as PicklingError, without MemoryError in its chain.
    import json.decoder

    found = []
    for k in range(60):
        pickle.dumps(json.decoder.JSONDecoder)
        gc.disable()
        _testcapi.set_nomemory(k, k + 1)
        try:
            pickle.dumps(json.decoder.JSONDecoder)
            error = None
        except BaseException as caught:
            error = caught
        _testcapi.remove_mem_hooks()
        gc.enable()
        if isinstance(error, pickle.PicklingError):
            found.append(k)
    return found


def repr_guard_left_marked():
    # A failed allocation in Py_ReprLeave, for the inner list of a list
    # being printed, leaves it marked as being printed: from then on its
    # repr is "[...]".
    items = [1, 2]
    for k in range(40):
        gc.disable()
        _testcapi.set_nomemory(k, k + 1)
        try:
            repr([items])
        except MemoryError:
            pass
        _testcapi.remove_mem_hooks()
        gc.enable()
    return [] if repr(items) == "[1, 2]" else [repr(items)]


CASES = {
    "attribute_error_leaves_a_frame": attribute_error_leaves_a_frame,
    "copy_of_an_iterator": copy_of_an_iterator,
    "pickle_of_a_class_in_a_package": pickle_of_a_class_in_a_package,
    "repr_guard_left_marked": repr_guard_left_marked,
}

if __name__ == "__main__":
    found = CASES[sys.argv[1]]()
    print(found)
    sys.exit(1 if found else 0)
