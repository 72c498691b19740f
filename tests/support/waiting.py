"""Waiting in the tests' scripts for what a process will do: polled, never slept for a fixed
time, with a bound only so that a test that fails ends."""

import time


def wait_for(condition, bound=20.0):
    """True once `condition()` is; False when `bound` seconds pass first."""
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
