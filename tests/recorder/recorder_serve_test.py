"""varnel-recorder serving its line over Modbus TCP while it records, against independent peers:
a pymodbus RTU slave on a pseudo-terminal as the instrument (it logs every read and write it
is asked), mbpoll and pymodbus clients reading and writing through the recorder, and clients of
the test's own that break the protocol. The record is read back with Python's csv module.

usage: recorder_serve_test.py --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import csv
import datetime
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import recorder_test  # noqa: E402  (takes --recorder and --check off the command line)
import verdict  # noqa: E402  (on the path recorder_test gives)
import winerig  # noqa: E402  (the pymodbus "meter" on a pair of pseudo-terminals)
from recorder_test import Recorder, wait_for  # noqa: E402

PROFILES = recorder_test.PROFILES
UNIT = 10
# How often each client reads: five times a second.
CLIENT_PERIOD_S = 0.2


def client_call(method, *args, **kwargs):
    return winerig.unit_call(method, UNIT, *args, **kwargs)


def read_registers(client, first, count):
    result = client_call(client.read_holding_registers, first, count=count)
    return None if result.isError() else list(result.registers)


def mbap(transaction, unit, pdu):
    return struct.pack(">HHHB", transaction, 0, len(pdu) + 1, unit) + pdu


class Reader(threading.Thread):
    """A pymodbus client reading registers 0 to 22 five times a second until stopped."""

    def __init__(self, port):
        super().__init__(daemon=True)
        from pymodbus.client import ModbusTcpClient
        self.client = ModbusTcpClient("127.0.0.1", port=port, timeout=2)
        self.reads = []
        self.failures = 0
        self.stopping = threading.Event()

    def run(self):
        self.client.connect()
        while not self.stopping.is_set():
            registers = read_registers(self.client, 0, 23)
            if registers is None:
                self.failures += 1
            else:
                self.reads.append(registers)
            self.stopping.wait(CLIENT_PERIOD_S)
        self.client.close()

    def stop(self):
        self.stopping.set()
        self.join(10)


class RecorderServeTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="varnel-recorder-serve-")
        self.addCleanup(lambda: shutil.rmtree(self.home, ignore_errors=True))

    def meter(self):
        """The instrument's stand-in on a pseudo-terminal: its end, and its log."""
        joiner, ours, theirs = winerig.pair(self.home, "meter")
        log = os.path.join(self.home, "meter.log")
        open(log, "w").close()
        slave = subprocess.Popen([sys.executable, winerig.__file__, "--serve", "meter", theirs,
                                  log], stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: (winerig.stop(slave), winerig.stop(joiner)))
        return ours, log

    def write_settings(self, name, port, serve=""):
        folder = os.path.join(self.home, PROFILES, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write("[Main]\nPort=%s\n%s" % (port, serve))

    def record_of(self, name):
        files = glob.glob(os.path.join(self.home, PROFILES, name, "Записи", "*.csv"))
        return files[0] if len(files) == 1 else None

    def rows(self, name):
        path = self.record_of(name)
        if path is None:
            return []
        with open(path, encoding="utf-8-sig", newline="") as f:
            return list(csv.reader(f))[1:]

    def serving(self, name, *args, serve=""):
        """A recorder of profile `name` on the meter, serving; its port once it said it."""
        port, log = self.meter()
        self.write_settings(name, port, serve)
        recorder = Recorder(self.home, "--profile", name, *args)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        self.assertTrue(recorder.wait_said("Доступ по Modbus TCP: tcp://127.0.0.1:"),
                        recorder.lines())
        address = [line for line in recorder.lines() if "tcp://" in line][0]
        served = int(re.search(r"tcp://127\.0\.0\.1:(\d+)", address).group(1))
        self.assertTrue(wait_for(lambda: len(self.rows(name)) >= 2, 20), recorder.lines())
        return recorder, served, log

    @staticmethod
    def meter_reads(log):
        with open(log) as f:
            return sum(1 for line in f if line.strip() == "read 0 23")

    def check_rows(self, name):
        """Every row the meter's values, whole, read with Python's csv; their times, a poll apart
        with none missed."""
        path = self.record_of(name)
        rows = self.rows(name)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            answer = winerig.meter_registers()
            for row in rows:
                ranges = [winerig.meter_registers()[21], winerig.meter_registers()[22]]
                volt = recorder_test_volt_index(row)
                regs = answer[:21] + [volt if volt is not None else ranges[0], ranges[1]]
                body = bytes([UNIT, 3, 46]) + struct.pack(">23H", *regs)
                f.write((body + b"\0\0").hex() + "\n")
        self.addCleanup(os.unlink, f.name)
        result = subprocess.run([sys.executable, recorder_test.CHECK, path, f.name, "."],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        times = [datetime.datetime.fromisoformat(row[0]) for row in rows]
        gaps = [(b - a).total_seconds() for a, b in zip(times, times[1:])]
        self.assertTrue(all(gap < 1.5 for gap in gaps), gaps)
        return rows

    # One, four and eight clients reading five times a second, one of them mbpoll: every read
    # the meter's registers, and the meter asked for them once for each row of the record.
    def test_clients_read_what_the_record_holds_and_cost_the_line_nothing(self):
        recorder, port, log = self.serving("bench", "--serve", "0")
        expected = winerig.meter_registers()
        for count in (1, 4, 8):
            with self.subTest(clients=count):
                reads_before = self.meter_reads(log)
                rows_before = len(self.rows("bench"))
                readers = [Reader(port) for _ in range(count - 1)]
                for reader in readers:
                    reader.start()
                mbpoll = subprocess.Popen(
                    ["mbpoll", "-m", "tcp", "-a", str(UNIT), "-r", "0", "-c", "23", "-t", "4",
                     "-0", "-l", "200", "-p", str(port), "127.0.0.1"],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                rows_at_start = len(self.rows("bench"))
                self.assertTrue(wait_for(lambda: len(self.rows("bench")) >= rows_at_start + 3,
                                         20))
                mbpoll.send_signal(signal.SIGINT)
                shown, _ = mbpoll.communicate(timeout=10)
                for reader in readers:
                    reader.stop()
                rows = len(self.rows("bench")) - rows_before
                reads = self.meter_reads(log) - reads_before
                # One read of the line for each row, whoever else reads: at most the poll that
                # was under way at either end.
                self.assertLessEqual(reads, rows + 1)
                polled = [[int(v) for v in re.findall(r"^\[\d+\]:\s+(\d+)", block, re.M)]
                          for block in shown.split("-- Polling slave")[1:]]
                polled = [p for p in polled if p]
                self.assertGreaterEqual(len(polled), 2 * 3, shown[-2000:])
                for registers in polled:
                    self.assertEqual(registers, expected)
                for reader in readers:
                    self.assertEqual(reader.failures, 0)
                    self.assertGreaterEqual(len(reader.reads), 2 * 3)
                    for registers in reader.reads:
                        self.assertEqual(registers, expected)
        self.assertEqual(recorder.stop(), 0)
        self.check_rows("bench")

    # A range written by mbpoll and one by pymodbus reach the meter and the record's range
    # column; with Writes=none in the settings a write is refused and never reaches it.
    def test_a_range_written_by_a_client_reaches_the_instrument_and_the_record(self):
        recorder, port, log = self.serving("ranges", "--serve", "0")
        written = subprocess.run(["mbpoll", "-m", "tcp", "-a", str(UNIT), "-r", "42", "-t", "4",
                                  "-0", "-p", str(port), "127.0.0.1", "2"],
                                 capture_output=True, text=True, timeout=20)
        self.assertEqual(written.returncode, 0, written.stdout + written.stderr)
        self.assertTrue(wait_for(lambda: "write 42 2" in read_text(log), 10))
        self.assertTrue(wait_for(lambda: self.rows("ranges")[-1][6] == "75", 10))
        from pymodbus.client import ModbusTcpClient
        client = ModbusTcpClient("127.0.0.1", port=port, timeout=2)
        client.connect()
        self.assertFalse(client_call(client.write_register, 42, 5).isError())
        self.assertTrue(wait_for(lambda: self.rows("ranges")[-1][6] == "450", 10))
        client.close()
        self.assertEqual(recorder.stop(), 0)
        rows = self.check_rows("ranges")
        self.assertEqual([row[6] for row in rows][-1], "450")
        self.assertIn("75", [row[6] for row in rows])

        refusing, port, log = self.serving("norange", serve="[Serve]\nListen=0\nWrites=none\n")
        refused = subprocess.run(["mbpoll", "-m", "tcp", "-a", str(UNIT), "-r", "42", "-t",
                                  "4", "-0", "-p", str(port), "127.0.0.1", "2"],
                                 capture_output=True, text=True, timeout=20)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Illegal function", refused.stdout + refused.stderr)
        self.assertEqual(refusing.stop(), 0)
        # The recorder's own display command is the only write the meter saw.
        self.assertNotIn("write 42", read_text(log))

    # Each hostile client in turn: closed alone and said in a line, the record a row a poll
    # throughout, and a good client reads afterwards.
    def test_hostile_clients_disturb_nothing(self):
        recorder, port, log = self.serving("hostile", "--serve", "0")
        expected = winerig.meter_registers()
        from pymodbus.client import ModbusTcpClient

        def good_client_reads():
            client = ModbusTcpClient("127.0.0.1", port=port, timeout=2)
            client.connect()
            registers = read_registers(client, 0, 23)
            client.close()
            return registers == expected

        def garbage():
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n" * 20)
                s.settimeout(10)
                self.assertEqual(s.recv(100), b"")

        def huge_header():
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(struct.pack(">HHHB", 1, 0, 65535, UNIT) + b"\x03" * 4000)
                s.settimeout(10)
                self.assertEqual(s.recv(100), b"")

        def held_open():
            sockets = [socket.create_connection(("127.0.0.1", port)) for _ in range(50)]
            try:
                time.sleep(0.5)
                closed = 0
                for s in sockets:
                    s.setblocking(False)
                    try:
                        closed += s.recv(1) == b""
                    except (BlockingIOError, ConnectionResetError):
                        closed += 0
                self.assertGreaterEqual(closed, 42)
            finally:
                for s in sockets:
                    s.close()

        def pipelining():
            request = b"".join(mbap(t, UNIT, struct.pack(">BHH", 3, 0, 23))
                               for t in range(1000))
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(request)
                time.sleep(2)

        def connect_and_close():
            for _ in range(1000):
                socket.create_connection(("127.0.0.1", port)).close()

        for case in (garbage, huge_header, held_open, pipelining, connect_and_close):
            with self.subTest(case=case.__name__):
                rows = len(self.rows("hostile"))
                case()
                self.assertTrue(wait_for(good_client_reads, 20))
                self.assertTrue(wait_for(lambda: len(self.rows("hostile")) > rows + 1, 10))
        self.assertTrue(recorder.said("прислал не Modbus TCP"), recorder.lines())
        self.assertTrue(recorder.said("не принят: клиентов уже 8"), recorder.lines())
        self.assertEqual(recorder.stop(), 0)
        self.check_rows("hostile")
        self.assertLessEqual(self.meter_reads(log), len(self.rows("hostile")) + 2)

    # Serving that cannot start is one line and exit 2 before any record; a stop closes the
    # port with the record whole.
    def test_what_cannot_be_served_and_a_stop(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        # Another program on every address, as a lab's own Modbus server listens.
        everywhere = socket.socket()
        everywhere.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        everywhere.bind(("0.0.0.0", 0))
        everywhere.listen()
        self.addCleanup(everywhere.close)
        port, _ = self.meter()
        cases = [
            (["--serve", str(taken.getsockname()[1])], "", "не слушается"),
            (["--serve", "127.0.0.1:%d" % everywhere.getsockname()[1]], "", "не слушается"),
            (["--serve", "70000"], "", "[УЗЕЛ:]ПОРТ"),
            ([], "[Serve]\nListen=0.0.0.0:x\n", "[УЗЕЛ:]ПОРТ"),
            ([], "[Serve]\nListen=0\nWrites=maybe\n", "local, all или none"),
        ]
        for n, (args, serve, said) in enumerate(cases):
            with self.subTest(args=args, serve=serve):
                name = "refused%d" % n
                self.write_settings(name, port, serve)
                recorder = Recorder(self.home, "--profile", name, *args)
                self.assertEqual(recorder.wait(), 2, recorder.lines())
                self.assertTrue(any(said in line for line in recorder.lines()),
                                recorder.lines())
                self.assertIsNone(self.record_of(name))
        recorder, served, _ = self.serving("stopped", "--serve", "0")
        self.assertTrue(os.path.exists(os.path.join(self.home, PROFILES, "stopped",
                                                    "Доступ.txt")))
        client = socket.create_connection(("127.0.0.1", served))
        self.assertEqual(recorder.stop(), 0)
        client.settimeout(10)
        self.assertEqual(client.recv(1), b"")
        client.close()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", served)).close()
        self.assertFalse(os.path.exists(os.path.join(self.home, PROFILES, "stopped",
                                                     "Доступ.txt")))
        self.check_rows("stopped")


def read_text(path):
    with open(path) as f:
        return f.read()


def recorder_test_volt_index(row):
    """The voltage range index a row's range column stands for."""
    try:
        return [30, 60, 75, 150, 300, 450, 600].index(int(row[6]))
    except (ValueError, IndexError):
        return None


if __name__ == "__main__":
    verdict.require(("mbpoll", "socat"), ("pymodbus",))
    verdict.main()
