"""varnel-recorder against a line of the test's own on a pseudo-terminal: a feeder that answers
as the instrument does, or lies, or never falls silent. The record is read back with Python's
csv module (record_check.py) against the good answers the feeder sent; the feeder builds its
frames from the Modbus rules, not from the program's code.

usage: recorder_line_test.py --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder_test  # noqa: E402  (takes --recorder and --check)
from line_feeder import Feeder, rss_kib  # noqa: E402
import verdict  # noqa: E402  (on the path recorder_test gives)

wait_for = recorder_test.wait_for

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
        print("RSS grew by %d KiB in 15 s of chatter" % grown, file=sys.stderr)
        self.assertLess(grown, 4096, "RSS grew by %d KiB in 15 s of chatter" % grown)
        self.assertTrue(recorder.said("Нет связи с"), recorder.lines())
        self.feeder.mode = "good"
        before = self.rows("chatter")
        self.assertTrue(wait_for(lambda: self.rows("chatter") >= before + 3, 30),
                        recorder.lines())
        self.finish(recorder, "chatter")


if __name__ == "__main__":
    if "wine" in os.environ.get("VARNEL_EMULATOR", ""):
        print("SKIP: a Windows program cannot open this test's pseudo-terminal")
        sys.exit(77)
    # Freed blocks held back by the address sanitizer would read as growth.
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"
    verdict.main()
