"""varnel-recorder.exe under wine serving its line over Modbus TCP while it records from the
host's varnel-sim on a COM port, read through by clients on the Linux side: mbpoll and pymodbus
clients, and a client of the test's own that breaks the protocol. The values they read are
decoded here and compared with the record Python's csv reads; the simulator's own log shows what
reached the line. A client of another address than loopback may read but not write; a port
another program listens on is one line and exit 2; Ctrl+C closes the port and every client, the
notice file gone and the last row whole.

    win_recorder_serve_test.py --prefix WINEPREFIX --sim HOST_VARNEL_SIM
        -- EMULATOR... varnel-recorder.exe
"""

import argparse
import csv
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from winrecorder import WinBench, missing_tools, verdict, wait_for  # noqa: E402

import winerig  # noqa: E402  (on the path winrecorder puts it on)

COM = "COM48"
PROFILE = "WinServeTest%d" % os.getpid()
UNIT = 10
ARGS = None
# The poll's own read of registers 0 to 22, as varnel-sim logs it.
POLL = "request : 0A 03 00 00 00 17 04 BF"
# The write of voltage range 5 (450 V) to register 42, as varnel-sim logs it.
RANGE_WRITE = "request : 0A 06 00 2A 00 05 69 7A"


def singles(registers):
    """The five values of a read of registers 0 to 9: each a single, lower half first."""
    return [struct.unpack("<f", struct.pack("<HH", registers[2 * n], registers[2 * n + 1]))[0]
            for n in range(5)]


def same_values(values, texts):
    """Whether `values` are what the record's `texts` say, to the digits they are written with."""
    def digits(text):
        return len(text.split(".")[1]) if "." in text else 0
    return all(abs(v - float(t)) <= 0.51 * 10 ** -digits(t) for v, t in zip(values, texts))


def client_call(method, *args, **kwargs):
    return winerig.unit_call(method, UNIT, *args, **kwargs)


class Reader(threading.Thread):
    """A pymodbus client reading registers 0 to 22 five times a second until stopped."""

    def __init__(self, host, port):
        super().__init__(daemon=True)
        from pymodbus.client import ModbusTcpClient
        self.client = ModbusTcpClient(host, port=port, timeout=5)
        self.reads, self.failures = [], 0
        self.stopping = threading.Event()

    def run(self):
        self.client.connect()
        while not self.stopping.is_set():
            result = client_call(self.client.read_holding_registers, 0, count=23)
            if result.isError():
                self.failures += 1
            else:
                self.reads.append(list(result.registers))
            self.stopping.wait(0.2)
        self.client.close()

    def stop(self):
        self.stopping.set()
        self.join(10)


def mbpoll(*args, timeout=30):
    return subprocess.run(["mbpoll", "-m", "tcp", "-a", str(UNIT), "-t", "4", "-0", *args],
                          capture_output=True, text=True, timeout=timeout)


def other_address():
    """An address of this machine that is not loopback, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("192.0.2.1", 9))
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if address.startswith("127.") else address


class WinRecorderServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bench = WinBench(ARGS.prefix, ARGS.sim, ARGS.command, PROFILE, COM).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.bench.__exit__(None, None, None)

    def setUp(self):
        self.folder = self.bench.profile_folder()
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)

    def rows(self):
        files = self.bench.records()
        if len(files) != 1:
            return []
        with open(files[0], encoding="utf-8-sig", newline="") as f:
            return list(csv.reader(f))[1:]

    def serving(self, *args):
        """A recorder serving, once it said where and has rows: it and its port."""
        recorder = self.bench.start(*args)
        self.addCleanup(recorder.kill)
        self.assertTrue(recorder.wait_said("Доступ по Modbus TCP: tcp://"), recorder.lines())
        said = [line for line in recorder.lines() if "Доступ по Modbus TCP" in line][0]
        port = int(re.search(r":(\d+)$", said).group(1))
        self.assertTrue(wait_for(lambda: len(self.rows()) >= 2, 120), recorder.lines())
        return recorder, port

    def sim_reads(self):
        with open(self.bench.sim_log, encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if line.strip() == POLL)

    # Eight clients at 5 Hz, one of them mbpoll: every read the simulator's values as the record
    # holds them, the line read once a row; a range mbpoll writes reaches the simulator and the
    # record; a client that sends no Modbus TCP is closed alone; Ctrl+C closes the port, the
    # record's last row whole and the notice gone.
    def test_clients_read_what_the_record_holds_and_a_write_reaches_the_line(self):
        recorder, port = self.serving("--serve", "0")
        notice = os.path.join(self.folder, "Доступ.txt")
        with open(notice, encoding="utf-8") as f:
            said = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(said.get("Port"), COM)
        self.assertEqual(said.get("Address"), "tcp://127.0.0.1:%d" % port)
        self.assertRegex(said.get("Pid", ""), r"^\d+$")

        reads_before, rows_before = self.sim_reads(), len(self.rows())
        readers = [Reader("127.0.0.1", port) for _ in range(7)]
        for reader in readers:
            reader.start()
        polled = subprocess.Popen(
            ["mbpoll", "-m", "tcp", "-a", str(UNIT), "-r", "0", "-c", "23", "-t", "4", "-0",
             "-l", "200", "-p", str(port), "127.0.0.1"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertTrue(wait_for(lambda: len(self.rows()) >= rows_before + 4, 60))
        polled.terminate()
        shown, _ = polled.communicate(timeout=10)
        for reader in readers:
            reader.stop()
        rows = self.rows()
        # One read of the line for each row, whoever else reads: at most the poll under way at
        # either end besides.
        self.assertLessEqual(self.sim_reads() - reads_before, len(rows) - rows_before + 2)
        for reader in readers:
            self.assertEqual(reader.failures, 0)
            self.assertGreaterEqual(len(reader.reads), 10)
            for registers in reader.reads:
                self.assertTrue(same_values(singles(registers), rows[-1][1:6]),
                                (singles(registers), rows[-1]))
        blocks = [[int(v) for v in re.findall(r"^\[\d+\]:\s+(\d+)", block, re.M)]
                  for block in shown.split("-- Polling slave")[1:]]
        blocks = [b for b in blocks if len(b) == 23]
        self.assertGreaterEqual(len(blocks), 10, shown[-2000:])
        self.assertTrue(all(b == readers[0].reads[0] for b in blocks), shown[-2000:])

        written = mbpoll("-r", "42", "-p", str(port), "127.0.0.1", "5")
        self.assertEqual(written.returncode, 0, written.stdout + written.stderr)
        self.assertTrue(wait_for(lambda: self.rows()[-1][6] == "450", 30), self.rows()[-3:])
        with open(self.bench.sim_log, encoding="utf-8", errors="replace") as f:
            self.assertIn(RANGE_WRITE, f.read())

        with socket.create_connection(("127.0.0.1", port)) as hostile:
            hostile.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n")
            hostile.settimeout(30)
            self.assertEqual(hostile.recv(100), b"")
        self.assertTrue(recorder.wait_said("прислал не Modbus TCP"), recorder.lines())
        self.assertEqual(mbpoll("-r", "0", "-c", "2", "-1", "-p", str(port),
                                "127.0.0.1").returncode, 0)

        held = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(held.close)
        self.assertEqual(recorder.ctrl_c(), 0, recorder.output())
        held.settimeout(30)
        self.assertEqual(held.recv(1), b"")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10).close()
        self.assertFalse(os.path.exists(notice))
        with open(self.bench.records()[0], "rb") as f:
            raw = f.read()
        self.assertTrue(raw.endswith(b"\r\n"), raw[-40:])

    # On every address, a client of this machine's other address reads but may not write by
    # default: exception 01, and nothing reaches the line.
    def test_a_client_that_is_not_loopback_may_not_write(self):
        address = other_address()
        if address is None:
            self.skipTest("this machine has no address but loopback")
        recorder, port = self.serving("--serve", "0.0.0.0:0")
        self.assertTrue(recorder.said("tcp://0.0.0.0:%d" % port), recorder.lines())
        read = mbpoll("-r", "0", "-c", "23", "-1", "-p", str(port), address)
        self.assertEqual(read.returncode, 0, read.stdout + read.stderr)
        refused = mbpoll("-r", "42", "-p", str(port), address, "5")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Illegal function", refused.stdout + refused.stderr)
        self.assertEqual(recorder.ctrl_c(), 0, recorder.output())
        with open(self.bench.sim_log, encoding="utf-8", errors="replace") as f:
            self.assertNotIn(RANGE_WRITE, f.read())

    # A port another program listens on, on the address asked for or on every address: one
    # line and exit 2, before any record.
    def test_a_port_that_is_taken_ends_the_recorder_before_any_record(self):
        for held in ("127.0.0.1", "0.0.0.0"):
            with self.subTest(held=held):
                taken = socket.socket()
                taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                taken.bind((held, 0))
                taken.listen()
                self.addCleanup(taken.close)
                recorder = self.bench.start("--serve", "127.0.0.1:%d" % taken.getsockname()[1])
                self.addCleanup(recorder.kill)
                self.assertEqual(recorder.proc.wait(timeout=120), 2, recorder.output())
                self.assertTrue(recorder.said("не слушается"), recorder.lines())
                self.assertEqual(self.bench.records(), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("-k", action="append", default=[], help="unittest's: the tests to run")
    parser.add_argument("command", nargs="+")
    ARGS = parser.parse_args()
    why = missing_tools(ARGS.sim)
    if why:
        print(why)
        return verdict.FAILED
    verdict.require(["mbpoll"], ["pymodbus"])
    selection = [argument for pattern in ARGS.k for argument in ("-k", pattern)]
    result = unittest.main(argv=[sys.argv[0], "-v", *selection], exit=False).result
    return verdict.outcome(result)


if __name__ == "__main__":
    sys.exit(main())
