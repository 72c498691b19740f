"""A script's unittest cases as CTest counts them: exit 0 when every case passed, 1 when one
failed, 77 (the tests' SKIP_RETURN_CODE) when none failed and some skipped, each skip named with
its reason on a line "SKIP: ..." that the suite's summary reads. unittest alone exits 0 on a
skip, which CTest would count as a pass.

A tool that tools/setup.sh installs is no reason to skip: its absence is a failure."""

import os
import shutil
import sys
import unittest

SKIPPED = 77
FAILED = 1


def missing(tools=(), modules=()):
    """What of `tools` (programs on PATH, or paths) and `modules` (Python's) is not here."""
    absent = [tool for tool in tools
              if shutil.which(tool) is None and not os.access(tool, os.X_OK)]
    for name in modules:
        try:
            __import__(name)
        except ImportError:
            absent.append("python3 module " + name)
    return absent


def require(tools=(), modules=()):
    """Ends the script as failed when any of them is missing: tools/setup.sh installs them all."""
    absent = missing(tools, modules)
    if absent:
        print("FAIL: %s not installed (tools/setup.sh installs it)" % ", ".join(absent))
        sys.exit(FAILED)


def outcome(result):
    """The exit code of a unittest result, its skips printed."""
    if not result.wasSuccessful():
        return FAILED
    if result.skipped:
        for case, reason in result.skipped:
            print("SKIP: %s: %s" % (case.id().split(".", 1)[-1], reason))
        passed = max(0, result.testsRun - len(result.skipped))
        print("(%d cases passed, %d skipped)" % (passed, len(result.skipped)))
        return SKIPPED
    if result.testsRun == 0:
        print("FAIL: no test ran")
        return FAILED
    return 0


def main(module="__main__", argv=None):
    """unittest.main, ending the process with the exit code above."""
    program = unittest.main(module=module, argv=argv, exit=False, verbosity=2)
    sys.stdout.flush()
    sys.exit(outcome(program.result))
