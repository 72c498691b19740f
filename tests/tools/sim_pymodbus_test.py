"""varnel-sim against pymodbus, an independent Modbus RTU master."""

import math
import os
import signal
import subprocess
import tempfile
import time

import simtest
from simtest import SimTestCase, single, as_single, seal, crc_ok

VOLT_LIMITS = [30, 60, 75, 150, 300, 450, 600]
AMP_LIMITS = [1, 2.5, 5, 10]


def client(port, baud=9600, timeout=1.0):
    from pymodbus.client import ModbusSerialClient
    try:
        # pymodbus 3.7 and later name the framer by a value of FramerType.
        from pymodbus import FramerType
        framer = FramerType.RTU
    except ImportError:
        from pymodbus.transaction import ModbusRtuFramer
        framer = ModbusRtuFramer
    c = ModbusSerialClient(port=port, framer=framer, baudrate=baud, bytesize=8,
                           parity="N", stopbits=1, timeout=timeout, retries=0)
    assert c.connect()
    return c


def written(response):
    """The value a write of one register echoes: pymodbus 3.8 keeps it in a list of one."""
    return response.value if hasattr(response, "value") else response.registers[0]


def values(registers):
    return [single(registers[2 * n], registers[2 * n + 1]) for n in range(5)]


class Registers(SimTestCase):
    def test_exact_values_in_panel_word_order(self):
        sim = self.start("--noise", "0")
        c = client(sim.port)
        r = c.read_holding_registers(0, count=23, slave=10)
        self.assertFalse(r.isError(), r)
        u, i, p, s, pf = values(r.registers)
        self.assertEqual((u, i, pf), (230.0, 1.5, as_single(0.87)))
        self.assertEqual(s, as_single(u * i))
        self.assertEqual(p, as_single(u * i * pf))
        self.assertEqual(r.registers[10:21], [0] * 11)
        self.assertEqual((r.registers[21], r.registers[22]), (4, 1))
        c.close()

    def test_noisy_values_stay_consistent(self):
        sim = self.start("--nominal", "120", "--current", "3.2", "--power-factor", "0.6",
                         "--noise", "0.01", "--seed", "7")
        c = client(sim.port)
        seen = set()
        for _ in range(8):
            u, i, p, s, pf = values(c.read_holding_registers(0, count=23, slave=10).registers)
            seen.add(u)
            self.assertLess(abs(u - 120) / 120, 0.1)
            self.assertLess(abs(i - 3.2) / 3.2, 0.1)
            self.assertTrue(0 < pf <= 1)
            self.assertTrue(math.isclose(s, u * i, rel_tol=1e-6))
            self.assertTrue(math.isclose(p, u * i * pf, rel_tol=1e-6))
        self.assertGreater(len(seen), 1, "the voltage never moved")
        c.close()

    def test_any_window_inside_the_map(self):
        sim = self.start("--noise", "0", "--voltage-range", "2", "--current-range", "3")
        c = client(sim.port)
        full = c.read_holding_registers(0, count=23, slave=10).registers
        for start, count in [(0, 1), (1, 1), (0, 2), (8, 2), (5, 11), (21, 2), (22, 1),
                             (0, 23), (10, 13)]:
            with self.subTest(start=start, count=count):
                r = c.read_holding_registers(start, count=count, slave=10)
                self.assertEqual(r.registers, full[start:start + count])
        for reg, expected in [(40, 0), (42, 2), (44, 3)]:
            with self.subTest(reg=reg):
                self.assertEqual(c.read_holding_registers(reg, count=1, slave=10).registers, [expected])
        c.close()

    def test_range_writes_are_echoed_and_followed(self):
        sim = self.start()
        c = client(sim.port)
        cases = [(42, v, 21) for v in range(7)] + [(44, v, 22) for v in range(4)]
        for reg, value, shown in cases:
            with self.subTest(reg=reg, value=value):
                w = c.write_register(reg, value, slave=10)
                self.assertFalse(w.isError(), w)
                self.assertEqual((w.address, written(w)), (reg, value))
                self.assertEqual(c.read_holding_registers(shown, count=1, slave=10).registers[0] & 0xFF,
                                 value)
                self.assertEqual(c.read_holding_registers(reg, count=1, slave=10).registers, [value])
        w = c.write_register(40, 3, slave=10)
        self.assertEqual((w.address, written(w)), (40, 3))
        self.assertEqual(c.read_holding_registers(40, count=1, slave=10).registers, [3])
        c.close()

    def test_link_goes_with_the_simulator(self):
        # An interrupt, a kill, a closed terminal: each ends it cleanly and takes the link along.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                sim = simtest.Sim(self.command)
                self.assertTrue(os.path.islink(sim.port))
                self.assertTrue(os.path.realpath(sim.port).startswith("/dev/pts/"))
                port = sim.port
                self.assertEqual(sim.proc.send_signal(sig) or sim.proc.wait(timeout=10), 0)
                self.assertFalse(os.path.lexists(port))
                sim.stop()

    def test_115200_baud(self):
        sim = self.start("--baud", "115200", "--noise", "0")
        c = client(sim.port, baud=115200)
        self.assertEqual(values(c.read_holding_registers(0, count=10, slave=10).registers)[0], 230.0)
        c.close()


class Exceptions(SimTestCase):
    def test_exception_codes(self):
        sim = self.start("--voltage-range", "5", "--current-range", "2")
        c = client(sim.port)
        cases = [
            ("read past the block", lambda: c.read_holding_registers(22, count=2, slave=10), 2),
            ("read register 23", lambda: c.read_holding_registers(23, count=1, slave=10), 2),
            ("read 40..41", lambda: c.read_holding_registers(40, count=2, slave=10), 2),
            ("read 41", lambda: c.read_holding_registers(41, count=1, slave=10), 2),
            ("read 1000", lambda: c.read_holding_registers(1000, count=3, slave=10), 2),
            ("write 0", lambda: c.write_register(0, 1, slave=10), 2),
            ("write 21", lambda: c.write_register(21, 1, slave=10), 2),
            ("write 43", lambda: c.write_register(43, 1, slave=10), 2),
            ("voltage index 7", lambda: c.write_register(42, 7, slave=10), 3),
            ("voltage index 0xFFFF", lambda: c.write_register(42, 0xFFFF, slave=10), 3),
            ("current index 4", lambda: c.write_register(44, 4, slave=10), 3),
            ("function 4", lambda: c.read_input_registers(0, count=2, slave=10), 1),
            ("function 16", lambda: c.write_registers(42, [1], slave=10), 1),
            ("function 1", lambda: c.read_coils(0, count=8, slave=10), 1),
        ]
        for name, call, code in cases:
            with self.subTest(name):
                r = call()
                self.assertTrue(r.isError(), r)
                self.assertEqual(getattr(r, "exception_code", None), code, r)
        # Refused writes left the ranges alone.
        self.assertEqual(c.read_holding_registers(21, count=2, slave=10).registers, [5, 2])
        c.close()


class Raw(SimTestCase):
    """Exchanges below pymodbus: single frames on the line, their bytes checked here."""

    def serial(self, sim):
        import serial
        s = serial.Serial(sim.port, 9600, timeout=0.8)
        self.addCleanup(s.close)
        return s

    READ = seal(bytes([0x0A, 0x03, 0x00, 0x00, 0x00, 0x17]))

    def exchange(self, s, frame=READ, want=51):
        s.reset_input_buffer()
        s.write(frame)
        return s.read(want)

    def test_poll_request_of_the_panel(self):
        sim = self.start("--noise", "0")
        s = self.serial(sim)
        self.assertEqual(self.READ.hex(), "0a03000000170" + "4bf")
        answer = self.exchange(s)
        self.assertEqual(answer[:3], bytes([0x0A, 0x03, 46]))
        self.assertTrue(crc_ok(answer))
        # High byte first in each register; the high half of the value in the later register.
        self.assertEqual(answer[3:7], bytes([0x00, 0x00, 0x43, 0x66]))

    def test_bad_crc_and_stray_bytes_are_ignored(self):
        sim = self.start()
        s = self.serial(sim)
        damaged = bytearray(self.READ)
        damaged[-1] ^= 0x01
        for frame in [bytes(damaged), self.READ[:-1], b"\x0a", self.READ + b"\x00"]:
            with self.subTest(frame=frame.hex()):
                self.assertEqual(self.exchange(s, frame), b"")
        self.assertEqual(len(self.exchange(s)), 51)

    def test_other_address_gets_no_answer(self):
        sim = self.start()
        s = self.serial(sim)
        for slave in (1, 11, 247):
            with self.subTest(slave=slave):
                frame = seal(bytes([slave]) + self.READ[1:6])
                self.assertEqual(self.exchange(s, frame), b"")
        self.assertEqual(len(self.exchange(s)), 51)
        self.assertEqual([e.split(" ")[0] for e in sim.events_when(6)[1:]],
                         ["ignored"] * 3 + ["request", "answer"])


class Faults(SimTestCase):
    # Long enough for an answer on a loaded machine; an unanswered request costs this much.
    def serial(self, sim, timeout=0.8):
        import serial
        s = serial.Serial(sim.port, 9600, timeout=timeout)
        self.addCleanup(s.close)
        return s

    def answers(self, sim, n):
        s = self.serial(sim)
        got = []
        for _ in range(n):
            s.reset_input_buffer()
            s.write(Raw.READ)
            got.append(s.read(51))
        return got

    def test_no_answer_count(self):
        sim = self.start("--no-answer", "2", "--fault-start", "2")
        got = self.answers(sim, 4)
        self.assertEqual([len(a) for a in got], [51, 0, 0, 51])

    def test_no_answer_rate(self):
        sim = self.start("--no-answer", "50%", "--seed", "3")
        got = self.answers(sim, 24)
        answered = sum(1 for a in got if a)
        self.assertTrue(0 < answered < 24, answered)
        self.assertEqual(sim.events().count("fault no-answer"), 24 - answered)

    def test_bad_crc(self):
        sim = self.start("--bad-crc", "1", "--fault-start", "2")
        got = self.answers(sim, 3)
        self.assertEqual([len(a) for a in got], [51, 51, 51])
        self.assertEqual([crc_ok(a) for a in got], [True, False, True])

    def test_exception_response(self):
        sim = self.start("--exception", "2", "--exception-code", "4")
        c = client(sim.port)
        w = c.write_register(42, 0, slave=10)
        self.assertEqual(getattr(w, "exception_code", None), 4, w)
        r = c.read_holding_registers(0, count=23, slave=10)
        self.assertEqual(getattr(r, "exception_code", None), 4, r)
        # The refused write took no effect.
        self.assertEqual(c.read_holding_registers(21, count=1, slave=10).registers, [4])
        c.close()

    def test_sigusr1_switches_faults(self):
        import signal
        sim = self.start("--faults-off", "--no-answer", "100%")
        s = self.serial(sim)
        lengths = []
        for _ in range(3):
            for _ in range(2):
                s.reset_input_buffer()
                s.write(Raw.READ)
                lengths.append(len(s.read(51)))
            switches = sum(1 for e in sim.events() if e.startswith("faults"))
            sim.proc.send_signal(signal.SIGUSR1)
            for _ in range(500):
                if sum(1 for e in sim.events() if e.startswith("faults")) > switches:
                    break
                time.sleep(0.01)
        self.assertEqual(lengths, [51, 51, 0, 0, 51, 51])

    def test_split_answer(self):
        sim = self.start("--split", "1", "--split-gap", "600")
        s = self.serial(sim, timeout=3)
        s.write(Raw.READ)
        first = s.read(1)
        # The rest of the first burst is already here; the second is far off.
        s.timeout = 0.2
        first += s.read(50)
        s.timeout = 3
        rest = s.read(51 - len(first))
        self.assertEqual((len(first), len(rest)), (25, 26))
        self.assertTrue(crc_ok(first + rest))
        self.assertIn("burst", " ".join(sim.events()))

    def test_slow_answer(self):
        sim = self.start("--slow", "1", "--slow-delay", "600")
        s = self.serial(sim, timeout=0.2)
        s.write(Raw.READ)
        self.assertEqual(s.read(51), b"")
        s.timeout = 3
        self.assertTrue(crc_ok(s.read(51)))

    def test_disconnect_then_served_again(self):
        import serial
        sim = self.start("--disconnect-after", "2")
        s = serial.Serial(sim.port, 9600, timeout=0.8)
        for _ in range(2):
            s.write(Raw.READ)
            self.assertEqual(len(s.read(51)), 51)
        s.write(Raw.READ)
        with self.assertRaises(serial.SerialException):
            s.read(51)
        s.close()
        # The pty comes back under the same link.
        for _ in range(200):
            if [e.split(" ")[0] for e in sim.events()].count("open") == 2:
                break
            time.sleep(0.01)
        self.assertIn("disconnect", sim.events())
        c = client(sim.port)
        self.assertFalse(c.read_holding_registers(0, count=23, slave=10).isError())
        c.close()


class AutoRange(SimTestCase):
    def test_ranges_change_by_themselves_and_fit(self):
        sim = self.start("--auto-range", "--auto-range-every", "2", "--nominal", "100",
                         "--current", "2")
        c = client(sim.port)
        seen = set()
        for _ in range(12):
            r = c.read_holding_registers(0, count=23, slave=10).registers
            u, i = values(r)[:2]
            vi, ai = r[21] & 0xFF, r[22] & 0xFF
            seen.add((vi, ai))
            self.assertGreaterEqual(VOLT_LIMITS[vi], u)
            self.assertGreaterEqual(AMP_LIMITS[ai], i)
        self.assertGreater(len(seen), 2)
        c.close()


class Device(SimTestCase):
    def pair(self):
        """Two joined pseudo-terminals, as a USB adapter and the instrument's end of its cable:
        the socat process, the end the simulator opens and the end the master reads."""
        d = tempfile.mkdtemp()
        a, b = os.path.join(d, "a"), os.path.join(d, "b")
        pair = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"])
        self.addCleanup(pair.wait)
        self.addCleanup(pair.terminate)
        for _ in range(100):
            if os.path.exists(a) and os.path.exists(b):
                break
            time.sleep(0.05)
        return pair, a, b

    def test_serves_a_real_serial_device(self):
        _, a, b = self.pair()
        self.start("--device", a, "--noise", "0")
        c = client(b)
        self.assertEqual(values(c.read_holding_registers(0, count=10, slave=10).registers)[0], 230.0)
        c.close()

    # The device hung up (the adapter pulled out): the simulator closes it and waits for it to
    # come back. It used to read nothing from the hung-up line over and over, at full speed, and
    # a SIGTERM never reached it; the cleanup's SIGTERM now ends it with exit 0.
    def test_a_device_that_hangs_up_is_closed_and_waited_for(self):
        pair, a, _ = self.pair()
        sim = self.start("--device", a, "--noise", "0")
        pair.terminate()
        pair.wait()
        self.assertIn("disconnect", sim.events_when(2))


if __name__ == "__main__":
    simtest.main(required_modules=("pymodbus", "serial", "serial_asyncio"),
                 required_tools=("socat",))
