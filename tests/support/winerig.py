"""The wine rig of the Windows tests: COM ports that are pseudo-terminals, and peers behind them.

Each COM port a test uses is one end of a pair of pseudo-terminals that socat joins; wine reaches
it through a link in the prefix's dosdevices folder, which it reads at each open, so no
wineserver restarts and no other test in the prefix is disturbed. The peers behind the ports run
on the Linux side:

    "sim"      the host's varnel-sim (the Windows one would need the very port under test)
    "slave"    a pymodbus RTU slave, address 1, holding registers 0 to 3 = 4660, 22136, 1, 65535
    "meter"    a pymodbus RTU slave standing in for the instrument, address 10, its 23 registers
               from the values in METER_VALUES and its range writes taken over as a
               Varnel instrument takes them
    "unplug"   a far end that closes when it reads "U", as an unplugged adapter's line ends
    "replug"   varnel-sim behind a line that is pulled out and plugged back in at the same name
               when the test asks: a file "unplug" in VARNEL_TEST_CONTROL_DIR, "replugged"
               beside it once the line is back

Every peer but "unplug" writes what reached it to a log that VARNEL_TEST_<ROLE>_LOG names (the
sims' own --log; the pymodbus slaves write "read FIRST COUNT" and "write REGISTER VALUE"), so a
test reads the instrument's side of the line from the peer itself. A test's program learns each
port's name as VARNEL_TEST_<ROLE>_COM. The rig as a runner:

    winerig.py --prefix WINEPREFIX [--sim HOST_VARNEL_SIM] --port ROLE=COMn ... -- COMMAND...

A rig that cannot stand (socat or the host's varnel-sim missing, a peer that ends at its start)
fails the test: tools/setup.sh installs socat and tools/cross-windows.sh builds the host's
varnel-sim. A listing of the test's cases (--gtest_list_tests) needs no peers and gets none.
The scripts of the Windows suite import it (Rig, pair, RigError) instead.
"""

import argparse
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROLES = ("sim", "slave", "meter", "unplug", "replug")

# What the "meter" shows: voltage, current, active and apparent power, power factor, in the
# instrument's order, and its range indices as it starts.
METER_VALUES = (120.0, 0.8, 96.0, 120.5, 0.797)
METER_RANGES = (4, 1)
# The instrument's registers: the readings from 0, the reported ranges at 21 and 22; the writes
# that choose the ranges at 42 and 44.
READ_VOLT, READ_AMP, WRITE_VOLT, WRITE_AMP = 21, 22, 42, 44


def meter_registers(values=METER_VALUES, ranges=METER_RANGES):
    """The 23 registers of a read: each value a single, its lower half at the lower address."""
    registers = [0] * 23
    for n, value in enumerate(values):
        bits = struct.unpack("<I", struct.pack("<f", value))[0]
        registers[2 * n] = bits & 0xFFFF
        registers[2 * n + 1] = bits >> 16
    registers[READ_VOLT], registers[READ_AMP] = ranges
    return registers


def serve_slave(path, role, log):
    """A pymodbus RTU slave on `path`: the plain "slave" or the instrument's stand-in "meter".

    Each read and each register written goes to `log` as it arrives, "read FIRST COUNT" or
    "write REGISTER VALUE", in the request's own addresses."""
    journal = open(log, "a", buffering=1)
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.server import StartSerialServer
    try:
        from pymodbus import FramerType
        framer = FramerType.RTU
    except ImportError:
        from pymodbus.transaction import ModbusRtuFramer
        framer = ModbusRtuFramer

    # pymodbus counts the block's first address as 1: register 0 of a request is its 1.
    class Logged(ModbusSequentialDataBlock):
        def getValues(self, address, count=1):  # noqa: N802 (pymodbus' name)
            journal.write("read %d %d\n" % (address - 1, count))
            return super().getValues(address, count)

        def setValues(self, address, values):  # noqa: N802
            values = values if isinstance(values, list) else [values]
            for offset, value in enumerate(values):
                journal.write("write %d %d\n" % (address - 1 + offset, value))
            super().setValues(address, values)

    class Meter(Logged):
        """Takes a range write over into the range it reports, as the instrument does."""

        def setValues(self, address, values):  # noqa: N802
            values = values if isinstance(values, list) else [values]
            super().setValues(address, values)
            for offset, value in enumerate(values):
                register = address - 1 + offset
                if register == WRITE_VOLT:
                    ModbusSequentialDataBlock.setValues(self, READ_VOLT + 1, [value])
                elif register == WRITE_AMP:
                    ModbusSequentialDataBlock.setValues(self, READ_AMP + 1, [value])

    if role == "meter":
        address, block = 10, Meter(1, meter_registers() + [0] * 41)
    else:
        address, block = 1, Logged(1, [0x1234, 0x5678, 0x0001, 0xFFFF] + [0] * 12)
    store = ModbusSlaveContext(hr=block, ir=block, co=block, di=block)
    try:
        context = ModbusServerContext(slaves={address: store}, single=False)
    except TypeError:
        context = ModbusServerContext(devices={address: store}, single=False)
    StartSerialServer(context=context, framer=framer, port=path, baudrate=9600, bytesize=8,
                      parity="N", stopbits=1, timeout=0.05)


class RigError(Exception):
    """The rig cannot stand: the test fails, saying why."""


def holds(pid, path):
    """Whether process `pid` has the pseudo-terminal behind the link `path` open."""
    target = os.path.realpath(path)
    folder = "/proc/%d/fd" % pid
    try:
        descriptors = os.listdir(folder)
    except OSError:
        return False
    for fd in descriptors:
        try:
            if os.readlink(os.path.join(folder, fd)) == target:
                return True
        except OSError:
            pass
    return False


def unit_call(method, unit, *args, **kwargs):
    """A pymodbus client's call for `unit`, however this pymodbus names its unit argument."""
    for unit_name in ("slave", "device_id", "unit"):
        try:
            return method(*args, **{unit_name: unit}, **kwargs)
        except TypeError:
            continue
    raise TypeError("no unit argument pymodbus takes")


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
            raise RigError("socat made no pseudo-terminals for " + name)
        time.sleep(0.02)
    return process, ours, theirs


def unplug_on_request(fd, joiner):
    """Reads the far end, open as `fd`; a "U" closes the pair, as pulling the adapter out
    would."""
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


def stop(child):
    if child is not None and child.poll() is None:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def wait_held(process, path, what, bound=20.0):
    """Returns once the peer `process` holds its end `path`; RigError when it ends first or
    the bound passes: the test would only time out against a line nobody serves."""
    deadline = time.monotonic() + bound
    while not holds(process.pid, path):
        if process.poll() is not None:
            raise RigError("%s ended at its start (exit %d)" % (what, process.returncode))
        if time.monotonic() > deadline:
            raise RigError("%s did not open its line within %g s" % (what, bound))
        time.sleep(0.02)


class Replug:
    """varnel-sim behind a pair that is pulled out and plugged back in on request."""

    def __init__(self, folder, sim, control, log):
        self.folder, self.sim, self.control, self.log = folder, sim, control, log
        self.joiner = self.server = None
        self.plug()

    def plug(self):
        self.joiner, self.port, theirs = pair(self.folder, "replug")
        # Each plug appends to the same log.
        self.server = subprocess.Popen([self.sim, "--device", theirs, "--noise", "0",
                                        "--log", self.log], stdout=subprocess.DEVNULL)
        wait_held(self.server, theirs, "varnel-sim behind the replugged line")

    def pull(self):
        for child in (self.server, self.joiner):
            child.terminate()
            child.wait()

    def watch(self, stopping):
        while not stopping.is_set():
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
            stop(child)


class Rig:
    """COM ports in one wine prefix with their peers, for as long as the `with` lasts.

    env holds what the test's program reads: VARNEL_TEST_<ROLE>_COM for each port, and the
    control folder and the sim's log where those roles are served."""

    def __init__(self, prefix, sim=""):
        self.dosdevices = os.path.join(prefix, "dosdevices")
        self.sim = sim
        self.folder = tempfile.mkdtemp(prefix="varnel-winerig-")
        self.children, self.links, self.replug = [], [], None
        # The peers and the ends they must hold before the test may start.
        self.peers = []
        self.stopping = threading.Event()
        self.env = {}

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def map(self, com, path):
        """Maps the pseudo-terminal `path` as the prefix's port `com`."""
        link = os.path.join(self.dosdevices, com.lower())
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(path, link)
        self.links.append(link)

    def need_sim(self):
        if not os.access(self.sim, os.X_OK):
            raise RigError("no host varnel-sim at '%s' (tools/cross-windows.sh builds "
                           "build/release's)" % self.sim)

    def serve_sim(self, joiner_name, log=None):
        """A pair with the host's varnel-sim on its far end: the joiner and our end."""
        self.need_sim()
        joiner, ours, theirs = pair(self.folder, joiner_name)
        self.children.append(joiner)
        command = [self.sim, "--device", theirs, "--noise", "0"]
        if log is not None:
            command += ["--log", log]
        server = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        self.children.append(server)
        self.peers.append((server, theirs, "varnel-sim on " + joiner_name))
        return ours

    def add(self, role, com):
        """Serves `role` behind the port `com`; RigError when its peer cannot run here."""
        if role == "replug":
            self.need_sim()
            control = os.path.join(self.folder, "control")
            os.mkdir(control)
            log = os.path.join(self.folder, "replug.log")
            self.replug = Replug(self.folder, self.sim, control, log)
            self.env["VARNEL_TEST_REPLUG_LOG"] = log
            threading.Thread(target=self.replug.watch, args=(self.stopping,),
                             daemon=True).start()
            self.env["VARNEL_TEST_CONTROL_DIR"] = control
            ours = self.replug.port
        elif role == "sim":
            log = os.path.join(self.folder, "sim.log")
            ours = self.serve_sim(role, log)
            self.env["VARNEL_TEST_SIM_LOG"] = log
        elif role in ("slave", "meter"):
            joiner, ours, theirs = pair(self.folder, role)
            self.children.append(joiner)
            log = os.path.join(self.folder, role + ".log")
            server = subprocess.Popen(
                [sys.executable, os.path.abspath(__file__), "--serve", role, theirs, log],
                stdout=subprocess.DEVNULL)
            self.children.append(server)
            self.peers.append((server, theirs, "the pymodbus " + role))
            self.env["VARNEL_TEST_%s_LOG" % role.upper()] = log
        elif role == "unplug":
            joiner, ours, theirs = pair(self.folder, role)
            self.children.append(joiner)
            fd = os.open(theirs, os.O_RDWR | os.O_NOCTTY)
            threading.Thread(target=unplug_on_request, args=(fd, joiner), daemon=True).start()
        else:
            raise ValueError("no such role: " + role)
        self.map(com, ours)
        self.env["VARNEL_TEST_%s_COM" % role.upper()] = com

    def wait_ready(self):
        """Returns once every peer holds its line (pymodbus takes the longest, its imports)."""
        for process, path, what in self.peers:
            wait_held(process, path, what)

    def close(self):
        self.stopping.set()
        if self.replug is not None:
            self.replug.stop()
        for link in self.links:
            if os.path.lexists(link):
                os.unlink(link)
        for child in reversed(self.children):
            stop(child)
        shutil.rmtree(self.folder, ignore_errors=True)


def is_listing(command):
    return "--gtest_list_tests" in command


def run(prefix, sim, ports, command, extra_env=None):
    """Maps `ports` ({role: COMn}) with their peers and runs `command` with their names.

    Returns the command's exit code, or 1 when the rig cannot stand, saying why."""
    if is_listing(command):
        return subprocess.run(command).returncode
    if shutil.which("socat") is None:
        print("FAIL: socat is not installed (tools/setup.sh installs it): no pseudo-terminal "
              "pairs to map as COM ports")
        return 1
    # The prefix, and with it the dosdevices folder, must be there before the links go in: a
    # harmless start of the program makes it.
    if not os.path.isdir(os.path.join(prefix, "dosdevices")):
        subprocess.run([*command, "--gtest_list_tests"], stdout=subprocess.DEVNULL, check=True)
    try:
        with Rig(prefix, sim) as rig:
            for role, com in ports.items():
                rig.add(role, com)
            rig.wait_ready()
            env = dict(os.environ, **rig.env, **(extra_env or {}))
            return subprocess.run(command, env=env).returncode
    except RigError as error:
        print("FAIL: the rig cannot stand: %s" % error)
        return 1


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--serve":
        serve_slave(sys.argv[3], sys.argv[2], sys.argv[4])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", default="")
    parser.add_argument("--port", action="append", default=[], metavar="ROLE=COMn")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    ports = dict(item.split("=", 1) for item in args.port)
    for role in ports:
        if role not in ROLES:
            parser.error("no such role: " + role)
    return run(args.prefix, args.sim, ports, args.command)


if __name__ == "__main__":
    sys.exit(main())
