#!/usr/bin/env python3
"""Runs one test program of the Windows build for CTest (the tests' emulator, tests/CMakeLists.txt):

    tools/wine-test.py RUNNER... PROGRAM [ARGUMENTS...]

RUNNER being tools/wine-run.sh PREFIX DLLDIR. It runs the command as RUNNER alone would, with two
differences.

Now and then, about one start in some thousands, wine ends a program before the program has run a
line of its own, with nothing said (WINEDEBUG=-all): the run has written nothing at all, on either
stream, and exits with 66, the low byte of STATUS_DLL_INIT_FAILED (0xC0000142), which wine's loader
ends a process with when a DLL's start fails, or with 1. It was seen here three times in some
seventeen thousand starts of a test program (66 once, 1 twice), each time with ten starting at
once; the two traced were in wine, after tools/wine-run.sh had handed the program over. Every
program this runs is a GoogleTest program, which writes its first line before any case runs (a
listing writes its cases), so a run that ends so ran nothing: it is started once more, once, and
says so on a line beginning "wine-test: ", which tools/test-summary.py reads into the summary's
"run again". Every other ending stands: a failure is a failure, and a run that wrote nothing at all
fails whatever its status, as no case ran.

The program's streams pass through pipes of this script's own: wine's desktop process
(explorer.exe /desktop), when a test's program is the one that starts it, inherits that program's
streams and holds them for as long as it lives, and CTest would wait for them. Here the copy ends
once the program has ended and all it wrote is read.
"""

import os
import selectors
import signal
import subprocess
import sys

# What is left of a program wine ended before its first line: one of these statuses, and not a
# byte.
EARLY_EXITS = (66, 1)
MARK = "wine-test: "


def drain(pipe, sink):
    """Copies what `pipe` holds now to `sink`: the bytes copied, or None at its end."""
    copied = 0
    while True:
        try:
            data = os.read(pipe, 65536)
        except BlockingIOError:
            return copied
        if not data:
            return None if copied == 0 else copied
        sink.write(data)
        sink.flush()
        copied += len(data)


def run(command):
    """Runs `command` with its streams copied to ours: its exit status and how many bytes it
    wrote."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ended = os.pidfd_open(process.pid)
    selector = selectors.DefaultSelector()
    for pipe, sink in ((process.stdout, sys.stdout.buffer), (process.stderr, sys.stderr.buffer)):
        os.set_blocking(pipe.fileno(), False)
        selector.register(pipe.fileno(), selectors.EVENT_READ, sink)
    selector.register(ended, selectors.EVENT_READ, None)
    written = 0
    while True:
        events = selector.select()
        for key, _ in events:
            if key.data is None:
                continue
            copied = drain(key.fd, key.data)
            if copied is None:
                selector.unregister(key.fd)
            else:
                written += copied
        if any(key.data is None for key, _ in events):
            break
    # The program has ended: what it wrote is in the pipes, whoever else holds them.
    for key in list(selector.get_map().values()):
        if key.data is not None:
            written += drain(key.fd, key.data) or 0
    selector.close()
    os.close(ended)
    code = process.wait()
    process.stdout.close()
    process.stderr.close()
    return code, written


def main():
    command = sys.argv[1:]
    if not command:
        print("usage: %s RUNNER... PROGRAM [ARGUMENTS...]" % sys.argv[0], file=sys.stderr)
        return 2
    code, written = run(command)
    if code in EARLY_EXITS and written == 0:
        print("%swine ended %s before its first line (exit %d, nothing written): started once "
              "more" % (MARK, " ".join(command[3:]), code), file=sys.stderr, flush=True)
        code, written = run(command)
    if written == 0:
        print("wine-test.py: %s wrote nothing (exit %d): no case ran" % (command[3], code),
              file=sys.stderr)
        code = code or 1
    if code < 0:
        # Ended by a signal: so are we, for CTest to tell it as such.
        signal.signal(-code, signal.SIG_DFL)
        os.kill(os.getpid(), -code)
    return code


if __name__ == "__main__":
    sys.exit(main())
