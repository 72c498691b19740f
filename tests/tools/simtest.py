"""Starts varnel-sim on a pseudo-terminal of its own for one test, and stops it afterwards."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import verdict  # noqa: E402


def sim_command():
    """The command that starts varnel-sim: the emulator's in front of it in a cross build, whose
    simulator cannot run on the host by itself (VARNEL_EMULATOR, set by CTest)."""
    for i, arg in enumerate(sys.argv):
        if arg == "--sim":
            path = sys.argv[i + 1]
            del sys.argv[i:i + 2]
            return os.environ.get("VARNEL_EMULATOR", "").split() + [path]
    raise SystemExit("usage: --sim PATH_TO_VARNEL_SIM")


def is_windows(command):
    """Whether the simulator is a Windows build's, run under wine by the emulator's command."""
    return command[-1].lower().endswith(".exe")


def crc16(data):
    """Bitwise CRC-16/MODBUS, as a number whose low byte goes first."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def seal(body):
    crc = crc16(body)
    return bytes(body) + bytes([crc & 0xFF, crc >> 8])


def crc_ok(frame):
    return len(frame) >= 4 and crc16(frame[:-2]) == frame[-2] | frame[-1] << 8


def single(low, high):
    """The float in registers 2n (low half) and 2n + 1 (high half)."""
    return struct.unpack(">f", struct.pack(">HH", high, low))[0]


def as_single(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


class Sim:
    """One simulator process. Its log records what it did to each request."""

    def __init__(self, command, *args, link=None):
        self.dir = tempfile.mkdtemp(prefix="varnel-sim-test-")
        self.link = link or os.path.join(self.dir, "port")
        self.log = os.path.join(self.dir, "sim.log")
        self.windows = is_windows(command)
        # Wine sees the host's / as drive Z:.
        log = "Z:" + self.log.replace("/", "\\") if self.windows else self.log
        self.proc = subprocess.Popen(
            [*command, "--link", self.link, "--log", log, *args],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.port = None
        for line in self.proc.stdout:
            if line.startswith("Port="):
                self.port = line[len("Port="):].strip()
                break
        if self.port is None:
            self.proc.wait()
            raise RuntimeError("varnel-sim did not start")

    def events(self):
        with open(self.log, encoding="utf-8") as f:
            return [line.split(" ", 2)[2].rstrip("\n") for line in f]

    def events_when(self, count, bound=10.0):
        # The simulator logs an answer after the master may already have read it.
        deadline = time.monotonic() + bound
        events = self.events()
        while len(events) < count and time.monotonic() < deadline:
            time.sleep(0.01)
            events = self.events()
        return events

    def answers(self):
        """The answers it finished sending, as wire bytes."""
        marker = "answer : "
        return [bytes.fromhex(e[len(marker):].replace(" ", ""))
                for e in self.events() if e.startswith(marker)]

    def answers_when(self, count, bound=10.0):
        """The answers, once `count` of them are logged or `bound` seconds have passed."""
        deadline = time.monotonic() + bound
        answers = self.answers()
        while len(answers) < count and time.monotonic() < deadline:
            time.sleep(0.01)
            answers = self.answers()
        return answers

    def end(self):
        """Stops the process and keeps its log: its link is gone, as an unplugged adapter's."""
        if self.proc.poll() is None:
            # Wine hands SIGINT to the console control handler, as Ctrl+C; its SIGTERM would end
            # the program at once.
            self.proc.send_signal(signal.SIGINT if self.windows else signal.SIGTERM)
            self.proc.wait(timeout=10)
        return self.proc.returncode

    def stop(self):
        self.end()
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.proc.returncode


class SimTestCase(unittest.TestCase):
    command = None

    def start(self, *args, link=None):
        sim = Sim(self.command, *args, link=link)
        # A clean exit on SIGTERM; under the sanitizers a leak or misuse would fail it.
        self.addCleanup(lambda: self.assertEqual(sim.stop(), 0, "varnel-sim exit status"))
        return sim


def main(required_modules=(), required_tools=()):
    command = sim_command()
    verdict.require(required_tools, required_modules)
    SimTestCase.command = command
    verdict.main()
