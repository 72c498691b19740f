"""A line of the test's own at the far end of a pseudo-terminal: it answers the recorder's two
requests as the instrument does (frames built here from the Modbus rules, not from the
program's code), or lies, or never falls silent. Used by tests/recorder/recorder_line_test.py
and bench/recorder-line.py."""

import os
import select
import struct
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from simtest import seal, crc_ok  # noqa: E402

READ = seal(bytes.fromhex("0A0300000017"))
DISPLAY = seal(bytes.fromhex("0A0600280003"))


def registers(n):
    """A good read answer's 23 registers: five singles, low half first, and ranges 300 V, 2.5 A."""
    values = [220.0 + n * 0.5, 1.25, 275.5, 280.0, 0.875]
    regs = []
    for v in values:
        high, low = struct.unpack(">HH", struct.pack(">f", v))
        regs += [low, high]
    regs += [0] * 11 + [4, 1]
    return struct.pack(">23H", *regs)


def read_answer(data):
    return seal(bytes([0x0A, 0x03, 46]) + data)


class Feeder:
    """The far end of a pseudo-terminal, on a thread of its own. `mode` says how it answers:
    good, short (a read answer of 6 data bytes), long (of 60), display3 (a read answer to the
    display command), silent, chatter (bytes as fast as the terminal takes them)."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.mode = "good"
        self.sent = []
        self.lies = 0
        self.count = 0
        # Bytes of chatter the terminal took.
        self.chattered = 0
        self.done = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def stop(self):
        self.done = True
        self.thread.join(timeout=10)
        os.close(self.master)
        os.close(self.slave)

    def answer(self, request):
        mode = self.mode
        if mode == "silent":
            return None
        if request == READ:
            if mode == "short":
                self.lies += 1
                return read_answer(registers(self.count)[:6])
            if mode == "long":
                self.lies += 1
                return read_answer(registers(self.count) + bytes(14))
            self.count += 1
            answer = read_answer(registers(self.count))
            self.sent.append(answer)
            return answer
        if request == DISPLAY and mode == "display3":
            self.lies += 1
            return read_answer(registers(0))
        # Every write is echoed.
        return request

    def run(self):
        pending = b""
        noise = os.urandom(4096)
        while not self.done:
            if self.mode == "chatter":
                pending = b""
                readable, writable, _ = select.select([self.master], [self.master], [], 0.05)
                try:
                    if readable:
                        os.read(self.master, 4096)
                    if writable:
                        self.chattered += os.write(self.master, noise)
                except OSError:
                    time.sleep(0.01)
                continue
            readable, _, _ = select.select([self.master], [], [], 0.05)
            if not readable:
                continue
            try:
                pending += os.read(self.master, 4096)
            except OSError:
                time.sleep(0.01)
                continue
            while len(pending) >= 8:
                if not crc_ok(pending[:8]):
                    pending = pending[1:]
                    continue
                reply = self.answer(pending[:8])
                pending = pending[8:]
                if reply:
                    os.write(self.master, reply)


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
