"""varnel-recorder.exe under wine against the host's varnel-sim on a COM port: rows that
Python's csv reads, and Ctrl+C (SIGINT, which wine hands to the console control handler) ends the
run in good order: exit 0, the last row whole. Then the same on a Russian Windows (ru-RU), whose
decimal separator is a comma: the record's fields are parted by ';', as on Linux, and Python's csv
with ';' reads the numbers back.

    win_recorder_test.py --prefix WINEPREFIX --sim HOST_VARNEL_SIM -- EMULATOR... varnel-recorder.exe
"""

import argparse
import csv
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winrecorder import WinBench, missing_tools, russian_environment, verdict, wait_for  # noqa: E402

COM = "COM46"
PROFILE = "WinRecorderTest%d" % os.getpid()


def row_count(bench):
    files = bench.records()
    if not files:
        return 0
    with open(files[0], "rb") as f:
        return len(f.read().split(b"\r\n"))


def read_record(path, delimiter):
    raw = open(path, "rb").read()
    assert raw.endswith(b"\r\n"), "the last row is cut short: %r" % raw[-40:]
    with open(path, encoding="utf-8-sig", newline="") as f:
        table = list(csv.reader(f, delimiter=delimiter))
    assert table[0][0] == "Время", table[0]
    for row in table[1:]:
        assert len(row) == len(table[0]), row
    return table


def russian_run(args, folder):
    """The recorder on a Russian Windows: its record's numbers with a decimal comma, the fields
    parted by ';'. A prefix of its own, made and served in the Russian locale: in the build's
    prefix every other test's program, started in the English one, sets the user's locale in the
    registry they share back to English as it starts."""
    env = russian_environment(folder)
    if env is None:
        raise AssertionError("glibc's ru_RU.UTF-8 cannot be made here (localedef, from the "
                             "locales package that tools/setup.sh installs)")
    prefix = os.path.join(folder, "prefix")
    command = [prefix if part == args.prefix else part for part in args.command]
    saved = dict(os.environ)
    os.environ.clear()
    os.environ.update(env)
    try:
        with WinBench(prefix, args.sim, command, PROFILE, COM) as bench:
            recorder = bench.start()
            assert wait_for(lambda: row_count(bench) >= 5, 120), bench.records()
            code = recorder.ctrl_c()
            assert code == 0, (code, recorder.output())
            table = read_record(bench.records()[0], ";")
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       stderr=subprocess.DEVNULL, check=False)
        os.environ.clear()
        os.environ.update(saved)
    for row in table[1:]:
        assert float(row[1].replace(",", ".")) == 230.0, row
        assert row[2] == "1,5", row
    return "ru-RU: %d rows parted by ';', numbers with a decimal comma" % (len(table) - 1)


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
        table = read_record(bench.records()[0], ",")
        for row in table[1:]:
            assert float(row[1]) == 230.0 and float(row[2]) == 1.5, row
        print("%d rows, the last whole, exit 0 on Ctrl+C" % (len(table) - 1))
    with tempfile.TemporaryDirectory(prefix="varnel-ru-") as folder:
        said = russian_run(args, folder)
    print(said)
    return 0


if __name__ == "__main__":
    sys.exit(main())
