"""varnel-sim against mbpoll (libmodbus), an independent Modbus RTU master."""

import re
import subprocess

import simtest
from simtest import SimTestCase, as_single


BASE = ["mbpoll", "-m", "rtu", "-a", "10", "-b", "9600", "-P", "none", "-s", "1", "-0", "-1",
        "-o", "1"]


def mbpoll(port, *args, values=()):
    p = subprocess.run([*BASE, *args, port, *values], capture_output=True, text=True,
                       timeout=30)
    return p.returncode, p.stdout + p.stderr


def read(port, *args):
    code, out = mbpoll(port, *args)
    return code, {int(m[1]): m[2] for m in re.finditer(r"^\[(\d+)\]:\s+(\S+)", out, re.M)}, out


def write(port, reg, value):
    return mbpoll(port, "-r", str(reg), values=(str(value),))


class Mbpoll(SimTestCase):
    def test_values_as_floats_low_word_first(self):
        sim = self.start("--noise", "0")
        code, regs, out = read(sim.port, "-r", "0", "-c", "10", "-t", "4:float")
        self.assertEqual(code, 0, out)
        got = [as_single(float(regs[2 * n])) for n in range(5)]
        u, i, pf = 230.0, 1.5, as_single(0.87)
        # mbpoll prints six significant digits.
        expected = [u, i, u * i * pf, u * i, pf]
        for n, (g, e) in enumerate(zip(got, expected)):
            with self.subTest(quantity=n):
                self.assertAlmostEqual(g, e, delta=abs(e) * 1e-5)

    def test_range_writes_reach_the_range_registers(self):
        sim = self.start()
        for reg, value, shown in [(42, 0, 21), (42, 6, 21), (44, 0, 22), (44, 3, 22)]:
            with self.subTest(reg=reg, value=value):
                code, out = write(sim.port, reg, value)
                self.assertEqual(code, 0, out)
                code, regs, out = read(sim.port, "-r", str(shown), "-c", "1", "-t", "4:hex")
                self.assertEqual(code, 0, out)
                self.assertEqual(int(regs[shown], 16) & 0xFF, value)

    def test_refusals(self):
        sim = self.start()
        cases = [
            (lambda: read(sim.port, "-r", "23", "-c", "1")[::2], "Illegal data address"),
            (lambda: read(sim.port, "-r", "0", "-c", "2", "-t", "3")[::2], "Illegal function"),
            (lambda: write(sim.port, 44, 4), "Illegal data value"),
            (lambda: write(sim.port, 41, 1), "Illegal data address"),
        ]
        for call, text in cases:
            with self.subTest(text=text):
                code, out = call()
                self.assertNotEqual(code, 0, out)
                self.assertIn(text, out)


if __name__ == "__main__":
    simtest.main(required_tools=("mbpoll",))
