"""varnel-recorder reading a bench behind a serial device server: against Debian's pymodbus as
a Modbus TCP gateway and as an RTU-over-TCP converter, and against a gateway that misbehaves.
The record is read back with Python's csv module (record_check.py); every value exact. A Windows
build's recorder runs here under wine alike (VARNEL_EMULATOR; recorder_test.WINDOWS).

usage: recorder_tcp_test.py --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import glob
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import recorder_test  # noqa: E402  (takes --recorder and --check off the command line)
import tcp_peers  # noqa: E402
from recorder_test import Recorder, wait_for  # noqa: E402
import verdict  # noqa: E402  (on the path recorder_test gives)



def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class RecorderOverTcpTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="varnel-recorder-tcp-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.home], check=False))
        self.profiles = recorder_test.profiles_folder(self.home)
        # Under wine the profiles are the prefix's, which other runs share: each run's are its
        # own, and go with it.
        self.suffix = "-%d" % os.getpid() if recorder_test.WINDOWS else ""
        if self.suffix:
            self.addCleanup(self.remove_profiles)

    def profile(self, name):
        return name + self.suffix

    def remove_profiles(self):
        for folder in glob.glob(os.path.join(self.profiles, "*" + self.suffix)):
            subprocess.run(["rm", "-rf", folder], check=False)

    def recorder(self, *args):
        """A recorder on these arguments, the profile's name made this run's own."""
        args = list(args)
        if "--profile" in args:
            at = args.index("--profile") + 1
            args[at] = self.profile(args[at])
        return Recorder(self.home, *args)

    def profile_dir(self, name):
        return os.path.join(self.profiles, self.profile(name))

    def write_settings(self, name, port):
        folder = self.profile_dir(name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write("[Main]\nPort=%s\nRate=9600\n" % port)

    def records_of(self, name):
        return glob.glob(os.path.join(self.profile_dir(name), "Записи", "*.csv"))

    def rows_of(self, name):
        files = self.records_of(name)
        if not files:
            return 0
        with open(files[0], encoding="utf-8-sig") as f:
            return max(0, len(f.read().splitlines()) - 1)

    def start_recorder(self, *args):
        recorder = self.recorder(*args)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        return recorder

    def gateway(self, port, framer="socket"):
        proc = tcp_peers.pymodbus_gateway(port, framer)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        return proc

    def fault_gateway(self, port, mode):
        gateway = tcp_peers.FaultGateway(port, mode)
        self.addCleanup(gateway.stop)
        return gateway

    def given_or_stored(self, name, port, stored, *args):
        """A recorder of profile `name` with `port` given by --port or stored as its Port=."""
        if stored:
            self.write_settings(name, port)
            return self.recorder("--profile", name, *args)
        return self.recorder("--profile", name, *args, "--port", port)

    def check_record(self, name, *gap):
        """Every row the read answer the peers stand for, read with Python's csv."""
        files = self.records_of(name)
        self.assertEqual(len(files), 1, files)
        rows = self.rows_of(name)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write((tcp_peers.READ_ANSWER.hex() + "\n") * rows)
        self.addCleanup(os.unlink, f.name)
        result = subprocess.run([sys.executable, recorder_test.CHECK, files[0], f.name, ".",
                                 *map(str, gap)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    # Both protocols, by --port: the record from the first answer, every value exact, and
    # SIGTERM ends it with status 0.
    def test_records_exact_values_through_a_gateway_and_a_converter(self):
        for framer, scheme in [("socket", "tcp"), ("rtu", "rtuovertcp")]:
            with self.subTest(scheme=scheme):
                port = tcp_peers.free_port()
                server = self.gateway(port, framer)
                name = "p" + scheme
                address = "%s://127.0.0.1:%d" % (scheme, port)
                recorder = self.start_recorder("--profile", name, "--port", address)
                self.assertTrue(recorder.wait_said("Связь с прибором на порту %s есть" % address),
                                recorder.lines())
                self.assertTrue(wait_for(lambda: self.rows_of(name) >= 3), recorder.lines())
                self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
                server.kill()
                server.wait()
                self.check_record(name)

    # A stored address; the gateway stopped for a few seconds and started again: rows before
    # and after, none made up between, and the recorder never gave up.
    def test_a_stored_address_rides_out_the_gateways_restart(self):
        port = tcp_peers.free_port()
        server = self.gateway(port)
        self.write_settings("r", "tcp://127.0.0.1:%d" % port)
        recorder = self.start_recorder("--profile", "r")
        self.assertTrue(wait_for(lambda: self.rows_of("r") >= 3), recorder.lines())
        server.kill()
        server.wait()
        out = int(time.time() * 1000)
        self.assertTrue(recorder.wait_said("Нет связи с"), recorder.lines())
        time.sleep(4)
        self.assertIsNone(recorder.proc.poll(), recorder.lines())
        back = int(time.time() * 1000)
        server = self.gateway(port)
        self.assertTrue(recorder.wait_said("Связь восстановлена"), recorder.lines())
        before = self.rows_of("r")
        self.assertTrue(wait_for(lambda: self.rows_of("r") >= before + 3), recorder.lines())
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
        self.check_record("r", out, back)

    # Nothing listens yet: the recorder waits with one line that names the address, makes no
    # record, and starts one when the gateway comes.
    def test_an_address_nothing_listens_on_yet_is_waited_for(self):
        port = tcp_peers.free_port()
        address = "tcp://127.0.0.1:%d" % port
        recorder = self.start_recorder("--profile", "w", "--port", address)
        waiting = "жду прибор на порту %s" % address
        self.assertTrue(recorder.wait_said(waiting), recorder.lines())
        time.sleep(3)
        self.assertEqual(sum(waiting in line for line in recorder.lines()), 1, recorder.lines())
        self.assertTrue(any("никто не слушает" in line for line in recorder.lines()),
                        recorder.lines())
        self.assertEqual(self.records_of("w"), [])
        self.gateway(port)
        self.assertTrue(wait_for(lambda: self.rows_of("w") >= 2), recorder.lines())
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
        self.check_record("w")

    # Each misbehaviour of a gateway ends in a ride-out or a wait, never a crash; the recorder's
    # memory stays where it was; whatever rows come are exact.
    def test_a_misbehaving_gateway(self):
        cases = [
            # mode, whether rows come
            ("silent", False),
            ("garbage", False),
            ("stale-only", False),
            ("close", True),
            ("stale", True),
            ("split", True),
            ("two", True),
        ]
        for mode, records in cases:
            with self.subTest(mode=mode):
                port = tcp_peers.free_port()
                gateway = self.fault_gateway(port, mode)
                name = "f" + mode.replace("-", "")
                address = "tcp://127.0.0.1:%d" % port
                recorder = self.start_recorder("--profile", name, "--port", address)
                if records:
                    self.assertTrue(wait_for(lambda: self.rows_of(name) >= 3, 30),
                                    recorder.lines())
                else:
                    self.assertTrue(recorder.wait_said("жду прибор на порту %s" % address),
                                    recorder.lines())
                first = rss_kib(recorder.proc.pid)
                time.sleep(4)
                self.assertIsNone(recorder.proc.poll(), recorder.lines())
                last = rss_kib(recorder.proc.pid)
                self.assertLess(last, first * 1.25, (first, last))
                self.assertGreater(gateway.requests, 0)
                self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
                if records:
                    self.check_record(name)
                else:
                    self.assertEqual(self.records_of(name), [], recorder.lines())

    # An address that cannot be one, given or stored: status 2, one line that quotes it, no
    # record.
    def test_a_malformed_address_is_refused_in_one_line(self):
        for text in ["tcp://gateway", "tcp://gateway:0", "tcp://gateway:70000",
                     "tcp://gateway:abc", "tcp://:502", "udp://gateway:502",
                     "rtuovertcp://[::1:502"]:
            for stored in (False, True):
                with self.subTest(text=text, stored=stored):
                    name = "m%d" % stored
                    recorder = self.given_or_stored(name, text, stored)
                    self.assertEqual(recorder.wait(), 2, recorder.lines())
                    lines = recorder.lines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn("«%s»" % text, lines[0])
                    self.assertEqual(self.records_of(name), [])

    # Blanks at either end of an address, given or stored in quotes, are no part of it: the
    # recorder connects, and names the address without them.
    def test_an_address_between_blanks_is_the_address(self):
        port = tcp_peers.free_port()
        self.gateway(port)
        address = "tcp://127.0.0.1:%d" % port
        for stored, typed in [(False, " " + address), (True, '" %s\t"' % address)]:
            with self.subTest(stored=stored):
                recorder = self.given_or_stored("b%d" % stored, typed, stored, "--no-record")
                self.addCleanup(lambda r=recorder: r.stop(signal.SIGKILL))
                self.assertTrue(recorder.wait_said("Связь с прибором на порту %s есть" % address),
                                recorder.lines())
                self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())

    # A text pasted long, given or stored: one line of a readable length that says how long the
    # text is; one longer than a line of the settings file is said as too long, not as an
    # address without its port (the cut would have taken ":502" away).
    def test_a_long_address_is_refused_in_one_short_line(self):
        # A Windows command line holds at most 32767 characters.
        given = 30000 if recorder_test.WINDOWS else 100000
        cases = [
            # address, stored, what the line says
            ("tcp://%s:502" % ("a" * given), False, "длиннее 2047"),
            ("tcp://%s:502" % ("a" * 100000), True, "длиннее 2047"),
            ("tcp://%s:502" % ("a" * 2041), True, "длиннее 2047"),
            ("tcp://%s.lab:502" % ("a" * 300), False, "не имя узла"),
        ]
        for i, (text, stored, reason) in enumerate(cases):
            with self.subTest(case=i):
                recorder = self.given_or_stored("l%d" % i, text, stored)
                self.assertEqual(recorder.wait(), 2, recorder.lines())
                lines = recorder.lines()
                self.assertEqual(len(lines), 1, [line[:300] for line in lines])
                self.assertIn(reason, lines[0])
                self.assertIn("(всего символов: %d)" % len(text), lines[0])
                self.assertNotIn("не указан порт", lines[0])
                self.assertLess(len(lines[0]), 1000, lines[0][:300])


if __name__ == "__main__":
    verdict.require(modules=("pymodbus",))
    verdict.main()
