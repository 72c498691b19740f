"""varnel-sim serving TCP, against independent masters: mbpoll (libmodbus) over Modbus TCP, and
pymodbus with its RTU framer over TCP, as the panel's peers behind a gateway or a converter."""

import re
import subprocess

import simtest
from simtest import SimTestCase, as_single, single

LISTEN = "127.0.0.1:0"


def host_port(port):
    """"tcp://127.0.0.1:N" → ("127.0.0.1", "N")."""
    host, number = port.split("://", 1)[1].rsplit(":", 1)
    return host, number


def mbpoll(port, *args, values=()):
    host, number = host_port(port)
    p = subprocess.run(["mbpoll", "-m", "tcp", "-a", "10", "-p", number, "-0", "-1", "-o", "1",
                        *args, host, *values], capture_output=True, text=True, timeout=30)
    return p.returncode, p.stdout + p.stderr


def read(port, *args):
    code, out = mbpoll(port, *args)
    return code, {int(m[1]): m[2] for m in re.finditer(r"^\[(\d+)\]:\s+(\S+)", out, re.M)}, out


class ModbusTcp(SimTestCase):
    def test_values_ranges_and_refusals_through_mbpoll(self):
        sim = self.start("--tcp", LISTEN, "--noise", "0")
        self.assertTrue(sim.port.startswith("tcp://127.0.0.1:"), sim.port)
        code, regs, out = read(sim.port, "-r", "0", "-c", "23", "-t", "4")
        self.assertEqual(code, 0, out)
        values = [single(int(regs[2 * n]), int(regs[2 * n + 1])) for n in range(5)]
        u, i, pf = 230.0, 1.5, as_single(0.87)
        self.assertEqual((values[0], values[1], values[4]), (u, i, pf))
        self.assertEqual(values[3], as_single(u * i))
        self.assertEqual((int(regs[21]), int(regs[22])), (4, 1))
        code, out = mbpoll(sim.port, "-r", "42", values=("2",))
        self.assertEqual(code, 0, out)
        code, regs, out = read(sim.port, "-r", "21", "-c", "1")
        self.assertEqual(int(regs[21]) & 0xFF, 2)
        for args, text in [((("-r", "23", "-c", "1"), ()), "Illegal data address"),
                           ((("-r", "44"), ("4",)), "Illegal data value")]:
            with self.subTest(text=text):
                code, out = mbpoll(sim.port, *args[0], values=args[1])
                self.assertNotEqual(code, 0, out)
                self.assertIn(text, out)

    # Faults over Modbus TCP: an answer split in three reads whole; a damaged one, and one
    # never sent, do not.
    def test_faults_as_a_gateway_shows_them(self):
        cases = [
            (("--split", "100%", "--split-pieces", "3", "--split-gap", "20"), True),
            (("--bad-crc", "100%"), False),
            (("--no-answer", "100%"), False),
        ]
        for flags, reads in cases:
            with self.subTest(flags=flags):
                sim = self.start("--tcp", LISTEN, "--noise", "0", *flags)
                code, regs, out = read(sim.port, "-r", "0", "-c", "23", "-t", "4")
                self.assertEqual(code == 0, reads, out)
                if reads:
                    self.assertEqual(int(regs[21]), 4)

    # The far end of a disconnect fault closes the connection and listens on: the next
    # master connects again.
    def test_a_disconnect_keeps_listening(self):
        sim = self.start("--tcp", LISTEN, "--disconnect-after", "1")
        self.assertEqual(read(sim.port, "-r", "0", "-c", "2")[0], 0)
        self.assertNotEqual(read(sim.port, "-r", "0", "-c", "2")[0], 0)
        code, _, out = read(sim.port, "-r", "0", "-c", "2")
        self.assertEqual(code, 0, out)


class RtuOverTcp(SimTestCase):
    def client(self, port):
        from pymodbus.client import ModbusTcpClient
        try:
            from pymodbus import FramerType
            framer = FramerType.RTU
        except ImportError:
            from pymodbus.transaction import ModbusRtuFramer
            framer = ModbusRtuFramer
        host, number = host_port(port)
        c = ModbusTcpClient(host, port=int(number), framer=framer, timeout=2, retries=0)
        self.assertTrue(c.connect())
        self.addCleanup(c.close)
        return c

    def test_rtu_frames_through_tcp_to_pymodbus(self):
        sim = self.start("--rtu-over-tcp", LISTEN, "--noise", "0")
        self.assertTrue(sim.port.startswith("rtuovertcp://127.0.0.1:"), sim.port)
        c = self.client(sim.port)
        r = c.read_holding_registers(0, count=23, slave=10)
        self.assertFalse(r.isError(), r)
        self.assertEqual(single(r.registers[0], r.registers[1]), 230.0)
        self.assertEqual((r.registers[21], r.registers[22]), (4, 1))
        # The answers it logged are the RTU frames, CRC included; it logs one after the master
        # may already have read it.
        answers = sim.answers_when(1)
        self.assertTrue(answers, sim.events())
        self.assertTrue(simtest.crc_ok(answers[-1]))


if __name__ == "__main__":
    simtest.main(required_modules=("pymodbus",), required_tools=("mbpoll",))
