"""Runs the Windows port's tests under wine against real peers on pseudo-terminals.

Each COM port the tests use is one end of a pair of pseudo-terminals that socat joins; wine
reaches it through a link in the prefix's dosdevices folder, which it reads at each open, so no
wineserver restarts and no other test in the prefix is disturbed. Behind the ports: varnel-sim
(the host's, since the Windows one would need the very port under test), a pymodbus slave, and
a far end that closes when it reads "U", as an unplugged adapter's line ends, and varnel-sim
behind a line that the driver ends and brings back at the same name when the test asks (a file
"unplug" in VARNEL_TEST_CONTROL_DIR; "replugged" beside it once the line is back).

    win_serial_test.py --prefix WINEPREFIX [--sim HOST_VARNEL_SIM] -- EMULATOR... TEST.exe [ARGS]

Exit 77 (skipped) when socat is missing.
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
PORTS = {"sim": "COM41", "slave": "COM42", "unplug": "COM43", "replug": "COM44"}


def serve_slave(path):
    """A pymodbus RTU slave, address 1, holding registers 0 to 3 = 4660, 22136, 1, 65535."""
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server import StartSerialServer
    try:
        from pymodbus import FramerType
        framer = FramerType.RTU
    except ImportError:
        from pymodbus.transaction import ModbusRtuFramer
        framer = ModbusRtuFramer
    # The block's first address is 1 in pymodbus' count: register 0 of the request is its 1.
    block = ModbusSequentialDataBlock(1, [0x1234, 0x5678, 0x0001, 0xFFFF] + [0] * 12)
    store = ModbusSlaveContext(hr=block, ir=block, co=block, di=block)
    try:
        context = ModbusServerContext(slaves={1: store}, single=False)
    except TypeError:
        context = ModbusServerContext(devices={1: store}, single=False)
    StartSerialServer(context=context, framer=framer, port=path, baudrate=9600, bytesize=8,
                      parity="N", stopbits=1, timeout=0.05)


def pair(folder, name):
    """Two joined pseudo-terminals: the tests' end and the peer's, by their links."""
    ours = os.path.join(folder, name + "-port")
    theirs = os.path.join(folder, name + "-peer")
    process = subprocess.Popen(
        ["socat", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not (os.path.exists(ours) and os.path.exists(theirs)):
        if time.monotonic() > deadline or process.poll() is not None:
            raise RuntimeError("socat made no pseudo-terminals for " + name)
        time.sleep(0.02)
    return process, ours, theirs


def unplug_on_request(path, joiner):
    """Reads the far end; a "U" closes the pair, as pulling the adapter out would."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    try:
        while joiner.poll() is None:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready and b"U" in os.read(fd, 256):
                joiner.terminate()
                joiner.wait()
                return
    except OSError:
        pass
    finally:
        os.close(fd)


class Replug:
    """varnel-sim behind a pair that is pulled out and plugged back in on request."""

    def __init__(self, folder, sim, control):
        self.folder, self.sim, self.control = folder, sim, control
        self.joiner = self.server = None
        self.plug()

    def plug(self):
        self.joiner, self.port, theirs = pair(self.folder, "replug")
        self.server = subprocess.Popen([self.sim, "--device", theirs, "--noise", "0"],
                                       stdout=subprocess.DEVNULL)

    def pull(self):
        for child in (self.server, self.joiner):
            child.terminate()
            child.wait()

    def watch(self, stop):
        while not stop.is_set():
            if os.path.exists(os.path.join(self.control, "unplug")):
                self.pull()
                # Out long enough for the session to notice and try at least once in vain.
                time.sleep(3)
                self.plug()
                open(os.path.join(self.control, "replugged"), "w").close()
                return
            time.sleep(0.1)

    def stop(self):
        for child in (self.server, self.joiner):
            if child.poll() is None:
                child.terminate()
                child.wait()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--slave":
        serve_slave(sys.argv[2])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", default="")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if shutil.which("socat") is None:
        print("socat is missing: no pseudo-terminal pairs to map as COM ports")
        return SKIPPED

    # The first start makes the prefix, and with it the dosdevices folder.
    subprocess.run(args.command + ["--gtest_list_tests"], stdout=subprocess.DEVNULL, check=True)
    dosdevices = os.path.join(args.prefix, "dosdevices")
    folder = tempfile.mkdtemp(prefix="varnel-win-serial-")
    children = []
    links = []
    replug = None
    stop = threading.Event()
    env = dict(os.environ, VARNEL_TEST_MAY_EDIT_SERIALCOMM="1")
    try:
        for role, com in PORTS.items():
            if role in ("sim", "replug") and not os.access(args.sim, os.X_OK):
                print("no host varnel-sim at '%s': its tests skip" % args.sim)
                continue
            if role == "replug":
                control = os.path.join(folder, "control")
                os.mkdir(control)
                replug = Replug(folder, args.sim, control)
                threading.Thread(target=replug.watch, args=(stop,), daemon=True).start()
                env["VARNEL_TEST_CONTROL_DIR"] = control
                ours = replug.port
            else:
                joiner, ours, theirs = pair(folder, role)
            if role != "replug":
                children.append(joiner)
            link = os.path.join(dosdevices, com.lower())
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(ours, link)
            links.append(link)
            env["VARNEL_TEST_%s_COM" % role.upper()] = com
            if role == "sim":
                children.append(subprocess.Popen([args.sim, "--device", theirs, "--noise", "0"],
                                                 stdout=subprocess.DEVNULL))
            elif role == "slave":
                children.append(subprocess.Popen([sys.executable, __file__, "--slave", theirs],
                                                 stdout=subprocess.DEVNULL))
            elif role == "unplug":
                threading.Thread(target=unplug_on_request, args=(theirs, joiner),
                                 daemon=True).start()
        # The peers are up once they hold their ends; a moment for the slowest, pymodbus.
        time.sleep(1.0)
        return subprocess.run(args.command, env=env).returncode
    finally:
        stop.set()
        if replug is not None:
            replug.stop()
        for link in links:
            if os.path.lexists(link):
                os.unlink(link)
        for child in reversed(children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
