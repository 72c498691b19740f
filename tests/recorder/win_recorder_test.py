"""varnel-recorder.exe under wine against the host's varnel-sim on a COM port: rows that
Python's csv reads, and Ctrl+C (SIGINT, which wine hands to the console control handler) ends the
run in good order: exit 0, the last row whole.

    win_recorder_test.py --prefix WINEPREFIX --sim HOST_VARNEL_SIM -- EMULATOR... varnel-recorder.exe
"""

import argparse
import csv
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from winerig import SKIPPED, Rig  # noqa: E402

COM = "COM46"
PROFILE = "WinRecorderTest%d" % os.getpid()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if shutil.which("socat") is None or not os.access(args.sim, os.X_OK):
        print("needs socat and the host's varnel-sim at '%s'" % args.sim)
        return SKIPPED
    # The first start makes the prefix and its dosdevices folder.
    subprocess.run(args.command + ["--version"], stdout=subprocess.DEVNULL, check=True)
    rig = Rig(args.prefix, args.sim)
    rig.map(COM, rig.serve_sim("recorder"))
    records = glob.glob(os.path.join(args.prefix, "drive_c", "users", "*", "Documents"))
    try:
        recorder = subprocess.Popen(args.command + ["--profile", PROFILE, "--port", COM],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        pattern = os.path.join(args.prefix, "drive_c", "users", "*", "Documents", "Orlamet",
                               "Varnel", "*", PROFILE, "*", "*.csv")
        deadline = time.monotonic() + 120
        rows = []
        while time.monotonic() < deadline:
            files = glob.glob(pattern)
            if files:
                with open(files[0], "rb") as f:
                    rows = f.read().split(b"\r\n")
                if len(rows) >= 5:
                    break
            time.sleep(0.2)
        assert len(rows) >= 5, "no rows in %s" % glob.glob(pattern)
        recorder.send_signal(signal.SIGINT)
        out, _ = recorder.communicate(timeout=60)
        assert recorder.returncode == 0, (recorder.returncode, out)
        # Its lines in UTF-8 through a pipe, Cyrillic and all.
        assert ("Порт %s" % COM).encode() in out, out
        path = glob.glob(pattern)[0]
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
    finally:
        rig.close()
        for documents in records:
            shutil.rmtree(os.path.join(documents, "Orlamet", "Varnel", "Профили", PROFILE),
                          ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
