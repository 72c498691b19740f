"""The suite's own machinery, each part against the real thing it stands between:

- tools/wine-test.py runs again only a run that wrote nothing and exited 66 or 1 (wine's early
  end), once, and says so; every other ending stands, and a pipe a left-over child holds does not
  keep it waiting. The commands it runs here are shells that behave as each case asks.
- tools/test-summary.py counts what a real CTest run of a small project of cases wrote in its
  JUnit file: passed, failed, skipped with each reason, run again, and the skips that fail.
- tests/support/verdict.py gives CTest the exit code of what unittest ran: 77 with each reason
  when a case skipped, 1 when one failed or a tool set-up installs is missing.
- tests/support/winerig.py fails, saying why, when a peer of its rig cannot start.

usage: suite_tools_test.py --source SOURCE_DIR"""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

AT = sys.argv.index("--source")
SOURCE = os.path.abspath(sys.argv[AT + 1])
del sys.argv[AT:AT + 2]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
import verdict  # noqa: E402

WINE_TEST = os.path.join(SOURCE, "tools", "wine-test.py")
SUMMARY = os.path.join(SOURCE, "tools", "test-summary.py")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


class WineTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="varnel-wine-test-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        self.runs = os.path.join(self.folder, "runs")

    def driven(self, script):
        """wine-test.py on a shell that plays the program, after the runner's two arguments;
        RUN in the script is the number of this start, counted from 1."""
        program = os.path.join(self.folder, "program")
        with open(program, "w") as f:
            f.write('#!/bin/sh\necho x >>"%s"\nRUN=$(wc -l <"%s")\n%s\n' % (
                self.runs, self.runs, script))
        os.chmod(program, 0o755)
        return run([sys.executable, WINE_TEST, "env", "-u", "UNUSED", program])

    def starts(self):
        with open(self.runs) as f:
            return len(f.readlines())

    def test_only_wines_early_end_is_run_again_once(self):
        # script, exit status wine-test.py ends with, starts, whether it says it ran it again
        cases = [
            ("[ $RUN -eq 1 ] && exit 1; echo ran", 0, 2, True),
            ("[ $RUN -eq 1 ] && exit 66; echo ran", 0, 2, True),
            ("exit 1", 1, 2, True),
            ("exit 66", 66, 2, True),
            ("echo out; exit 66", 66, 1, False),
            ("echo out; exit 1", 1, 1, False),
            ("echo said >&2; exit 1", 1, 1, False),
            ("exit 3", 3, 1, False),
            ("exit 0", 1, 1, False),
            ("echo ran", 0, 1, False),
        ]
        for script, code, starts, again in cases:
            with self.subTest(script=script):
                if os.path.exists(self.runs):
                    os.unlink(self.runs)
                result = self.driven(script)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(self.starts(), starts)
                marks = [line for line in result.stderr.splitlines()
                         if line.startswith("wine-test: ")]
                self.assertEqual(len(marks), 1 if again else 0, result.stderr)

    def test_the_programs_streams_come_through_apart_and_whole(self):
        result = self.driven("printf 'out\\n%.0s' $(seq 1 20000); echo err >&2")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "out\n" * 20000)
        self.assertEqual(result.stderr, "err\n")

    def test_a_signal_that_ends_the_program_ends_it_too(self):
        result = self.driven("echo ran; kill -SEGV $$")
        self.assertEqual(result.returncode, -signal.SIGSEGV, result.stderr)

    # As wine's desktop process does when a test's program starts it: a child that outlives
    # the program and holds its streams.
    def test_a_child_that_holds_the_streams_does_not_keep_it_waiting(self):
        pid_file = os.path.join(self.folder, "child")
        result = self.driven("sleep 600 & echo $! >%s; echo ran" % pid_file)
        with open(pid_file) as f:
            child = int(f.read())
        try:
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout, "ran\n")
            os.kill(child, 0)  # still there: wine-test.py did not wait for it
        finally:
            os.kill(child, signal.SIGKILL)


# A project of one case of each kind, run by the real CTest; its JUnit file is what
# test-summary.py reads in every build.
PROJECT = """
cmake_minimum_required(VERSION 3.20)
project(cases NONE)
enable_testing()
function(case name script)
    add_test(NAME ${name} COMMAND sh -c "${script}")
endfunction()
case(passes "echo fine")
case(fails "echo broken; exit 1")
case(skips_by_code "echo 'SKIP: the board has no second port'; exit 77")
case(skips_by_text "echo 'SKIP: Windows has no FIFO'")
case(skips_in_gtest
    "printf '../t.cpp:3: Skipped\\\\nno Tahoma here\\\\n[  SKIPPED ] T.X (0 ms)\\\\n'")
case(skips_without_reason "exit 77")
case(skips_for_setup "echo 'SKIP: socat is not installed (tools/setup.sh installs it)'; exit 77")
case(runs_again "echo 'wine-test: wine ended t.exe before its first line (exit 1)' >&2; echo ok")
case(rig "exit 1")
case(needs_rig "echo never")
set_tests_properties(skips_by_code skips_without_reason skips_for_setup PROPERTIES
    SKIP_RETURN_CODE 77)
set_tests_properties(skips_by_text PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: ")
set_tests_properties(skips_in_gtest PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
set_tests_properties(rig PROPERTIES FIXTURES_SETUP rig)
set_tests_properties(needs_rig PROPERTIES FIXTURES_REQUIRED rig)
"""


class Summary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="varnel-summary-test-")
        with open(os.path.join(cls.folder, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        build = os.path.join(cls.folder, "build")
        subprocess.run(["cmake", "-S", cls.folder, "-B", build], check=True,
                       stdout=subprocess.DEVNULL)
        cls.junit = os.path.join(build, "junit.xml")
        subprocess.run(["ctest", "--test-dir", build, "--output-junit", cls.junit],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.result = run([sys.executable, SUMMARY, cls.junit, "cases"])

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.folder])

    def test_the_counts_and_each_name_with_its_reason(self):
        lines = self.result.stdout.splitlines()
        self.assertEqual(lines[0], "cases: 2 passed, 5 failed, 3 skipped, 1 run again",
                         self.result.stdout)
        expected = [
            "  skipped: skips_by_code: the board has no second port",
            "  skipped: skips_by_text: Windows has no FIFO",
            "  skipped: skips_in_gtest: no Tahoma here",
            "  run again: runs_again: wine ended t.exe before its first line (exit 1)",
            "  failed: fails",
            "  failed: skips_without_reason: skipped without a reason",
            "  failed: skips_for_setup: skipped for want of what set-up installs: socat is not "
            "installed (tools/setup.sh installs it)",
            "  failed: rig",
        ]
        for line in expected:
            self.assertIn(line, lines, self.result.stdout)
        self.assertTrue(any(line.startswith("  failed: needs_rig: not run: ") for line in lines),
                        self.result.stdout)
        self.assertEqual(self.result.returncode, 1)

    def test_no_file_is_no_result(self):
        result = run([sys.executable, SUMMARY, os.path.join(self.folder, "none.xml"), "x"])
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith("x: no results"), result.stdout)


class Verdict(unittest.TestCase):
    def outcome(self, body, tail="verdict.main()"):
        script = textwrap.dedent("""
            import sys, unittest
            sys.path.insert(0, %r)
            import verdict
        """ % os.path.join(SOURCE, "tests", "support")) + textwrap.dedent(body) + "\n" + tail
        return run([sys.executable, "-c", script])

    def test_exit_codes_as_ctest_counts_them(self):
        passing = """
            class T(unittest.TestCase):
                def test_a(self): pass
        """
        skipping = passing + """
                def test_b(self): self.skipTest("no second port here")
        """
        failing = skipping + """
                def test_c(self): self.fail("broken")
        """
        skipped_module = """
            def setUpModule(): raise unittest.SkipTest("no broker")
            class T(unittest.TestCase):
                def test_a(self): pass
        """
        cases = [(passing, 0), (skipping, 77), (failing, 1), (skipped_module, 77), ("", 1)]
        for body, code in cases:
            with self.subTest(code=code, body=body):
                self.assertEqual(self.outcome(body).returncode, code)
        said = self.outcome(skipping).stdout.splitlines()
        self.assertIn("SKIP: T.test_b: no second port here", said)

    def test_a_tool_setup_installs_is_required_not_skipped(self):
        result = self.outcome("", "verdict.require(['no-such-tool-here'], ['no_such_module'])")
        self.assertEqual(result.returncode, 1)
        self.assertIn("FAIL: no-such-tool-here, python3 module no_such_module not installed",
                      result.stdout)


class Rig(unittest.TestCase):
    def setUp(self):
        self.prefix = tempfile.mkdtemp(prefix="varnel-rig-test-")
        os.mkdir(os.path.join(self.prefix, "dosdevices"))
        self.addCleanup(subprocess.run, ["rm", "-rf", self.prefix])

    def rig(self, sim, ports):
        return run([sys.executable, os.path.join(SOURCE, "tests", "support", "winerig.py"),
                    "--prefix", self.prefix, "--sim", sim, *["--port=%s=%s" % p for p in ports],
                    "--", "echo", "the test ran"])

    def test_a_rig_whose_peer_cannot_start_fails_saying_why(self):
        cases = [
            ("/no/such/varnel-sim", "sim", "no host varnel-sim at '/no/such/varnel-sim'"),
            ("/no/such/varnel-sim", "replug", "no host varnel-sim at '/no/such/varnel-sim'"),
            ("/bin/false", "sim", "varnel-sim on sim ended at its start (exit 1)"),
        ]
        for sim, role, said in cases:
            with self.subTest(sim=sim, role=role):
                result = self.rig(sim, [(role, "COM61")])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("FAIL: the rig cannot stand: " + said, result.stdout)
                self.assertNotIn("the test ran", result.stdout)
                self.assertEqual(os.listdir(os.path.join(self.prefix, "dosdevices")), [])

    def test_a_listing_needs_no_peers(self):
        result = run([sys.executable, os.path.join(SOURCE, "tests", "support", "winerig.py"),
                      "--prefix", self.prefix, "--sim", "/no/such/varnel-sim",
                      "--port=sim=COM61", "--", "echo", "--gtest_list_tests"])
        self.assertEqual((result.returncode, result.stdout), (0, "--gtest_list_tests\n"))


if __name__ == "__main__":
    verdict.require(["cmake", "ctest", "socat"])
    verdict.main()
