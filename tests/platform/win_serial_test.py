"""Runs the Windows port's tests under wine against real peers on pseudo-terminals mapped as COM
ports (tests/support/winerig.py): varnel-sim, a pymodbus slave, a far end that closes when it reads
"U", as an unplugged adapter's line ends, and varnel-sim behind a line that the driver ends and
brings back at the same name when the test asks.

    win_serial_test.py --prefix WINEPREFIX [--sim HOST_VARNEL_SIM] -- EMULATOR... TEST.exe [ARGS]

Fails, saying why, when the rig cannot stand (winerig.py).
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import winerig  # noqa: E402

PORTS = {"sim": "COM41", "slave": "COM42", "unplug": "COM43", "replug": "COM44"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", default="")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    return winerig.run(args.prefix, args.sim, PORTS, args.command,
                       {"VARNEL_TEST_MAY_EDIT_SERIALCOMM": "1"})


if __name__ == "__main__":
    sys.exit(main())
