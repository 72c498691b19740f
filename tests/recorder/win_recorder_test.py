"""varnel-recorder.exe under wine against the host's varnel-sim on a COM port: rows that
Python's csv reads, and Ctrl+C (SIGINT, which wine hands to the console control handler) ends the
run in good order: exit 0, the last row whole.

    win_recorder_test.py --prefix WINEPREFIX --sim HOST_VARNEL_SIM -- EMULATOR... varnel-recorder.exe
"""

import argparse
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winrecorder import WinBench, missing_tools, verdict, wait_for  # noqa: E402

COM = "COM46"
PROFILE = "WinRecorderTest%d" % os.getpid()


def row_count(bench):
    files = bench.records()
    if not files:
        return 0
    with open(files[0], "rb") as f:
        return len(f.read().split(b"\r\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    why = missing_tools(args.sim)
    if why:
        print(why)
        return verdict.FAILED
    with WinBench(args.prefix, args.sim, args.command, PROFILE, COM) as bench:
        recorder = bench.start()
        assert wait_for(lambda: row_count(bench) >= 5, 120), "no rows in %s" % bench.records()
        code = recorder.ctrl_c()
        out = recorder.output()
        assert code == 0, (code, out)
        # Its lines in UTF-8 through a pipe, Cyrillic and all.
        assert ("Порт %s" % COM).encode() in out, out
        path = bench.records()[0]
        raw = open(path, "rb").read()
        assert raw.endswith(b"\r\n"), "the last row is cut short: %r" % raw[-40:]
        with open(path, encoding="utf-8-sig", newline="") as f:
            table = list(csv.reader(f))
        assert table[0][0] == "Время", table[0]
        for row in table[1:]:
            assert len(row) == len(table[0]), row
            assert float(row[1]) == 230.0 and float(row[2]) == 1.5, row
        print("%d rows, the last whole, exit 0 on Ctrl+C" % (len(table) - 1))
        return 0


if __name__ == "__main__":
    sys.exit(main())
