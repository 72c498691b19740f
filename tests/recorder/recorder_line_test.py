"""varnel-recorder against a line of the test's own on a pseudo-terminal: a feeder that answers
as the instrument does, or lies, or never falls silent. The record is read back with Python's
csv module (record_check.py) against the good answers the feeder sent; the feeder builds its
frames from the Modbus rules, not from the program's code.

usage: recorder_line_test.py --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import os
import select
import signal
import struct
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import recorder_test  # noqa: E402  (takes --recorder and --check)
from simtest import seal, crc_ok  # noqa: E402

wait_for = recorder_test.wait_for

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
                        os.write(self.master, noise)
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


class RecorderLineTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="varnel-recorder-line-")
        self.addCleanup(lambda: os.system("rm -rf '%s'" % self.home))
        self.feeder = Feeder()
        self.addCleanup(self.feeder.stop)
        self.helper = recorder_test.RecorderTest()
        self.helper.home = self.home

    def start(self, profile):
        recorder = recorder_test.Recorder(self.home, "--profile", profile, "--port",
                                          self.feeder.path)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        return recorder

    def rows(self, profile):
        return self.helper.rows_of(self.helper.record_of(profile))

    def finish(self, recorder, profile):
        """The feeder falls silent first, so every good answer it sent was taken; then SIGTERM,
        and the record read back with csv against those answers alone."""
        self.feeder.mode = "silent"
        time.sleep(1.5)
        self.assertIsNone(recorder.proc.poll(), recorder.lines())
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
        self.helper.check_record(self.helper.record_of(profile), self.feeder.sent)

    # A read answer of 6 and of 60 data bytes, each with a right CRC and a byte count of 46:
    # no row from either, the recorder runs on, says the line is out, and records again once
    # the instrument answers as it should.
    def test_short_and_long_read_answers_make_no_row(self):
        recorder = self.start("short")
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        self.assertTrue(wait_for(lambda: self.rows("short") >= 2), recorder.lines())
        for mode in ["short", "long"]:
            self.feeder.mode = mode
            lies = self.feeder.lies
            self.assertTrue(wait_for(lambda: self.feeder.lies >= lies + 8), recorder.lines())
            self.assertIsNone(recorder.proc.poll(), recorder.lines())
        self.assertTrue(recorder.said("Нет связи с"), recorder.lines())
        self.feeder.mode = "good"
        before = self.rows("short")
        self.assertTrue(wait_for(lambda: self.rows("short") >= before + 3), recorder.lines())
        self.finish(recorder, "short")

    # A read answer to the display command: connecting ends in its give-up and is tried again,
    # never stalled; once a good instrument answers, rows appear.
    def test_a_read_answer_to_the_display_command_then_a_good_instrument(self):
        self.feeder.mode = "display3"
        recorder = self.start("display")
        self.assertTrue(wait_for(lambda: self.feeder.lies >= 8), recorder.lines())
        self.assertFalse(recorder.said("Запись в"), recorder.lines())
        self.assertIsNone(recorder.proc.poll(), recorder.lines())
        self.feeder.mode = "good"
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        self.assertTrue(wait_for(lambda: self.rows("display") >= 3), recorder.lines())
        self.finish(recorder, "display")

    # Bytes as fast as the terminal takes them, with no silence: the recorder's memory stays
    # where it was (it once grew by gigabytes in seconds), the line is told out, and rows come
    # again once the chatter stops.
    def test_endless_bytes_keep_the_recorders_memory_flat(self):
        recorder = self.start("chatter")
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        self.assertTrue(wait_for(lambda: self.rows("chatter") >= 2), recorder.lines())
        self.feeder.mode = "chatter"
        time.sleep(5)
        settled = rss_kib(recorder.proc.pid)
        time.sleep(15)
        grown = rss_kib(recorder.proc.pid) - settled
        self.assertIsNone(recorder.proc.poll(), recorder.lines())
        # A frame's worth of bytes a read, and Qt's bounded buffer: nothing to grow by.
        self.assertLess(grown, 4096, "RSS grew by %d KiB in 15 s of chatter" % grown)
        self.assertTrue(recorder.said("Нет связи с"), recorder.lines())
        self.feeder.mode = "good"
        before = self.rows("chatter")
        self.assertTrue(wait_for(lambda: self.rows("chatter") >= before + 3, 30),
                        recorder.lines())
        self.finish(recorder, "chatter")


if __name__ == "__main__":
    # Freed blocks held back by the address sanitizer would read as growth.
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"
    unittest.main()
