"""varnel-recorder as a bench runs it: a real process with a home of its own, against varnel-sim
on a pseudo-terminal. The record is read back with Python's csv module (record_check.py) and
compared with the answers the simulator logged.

usage: recorder_test.py --sim VARNEL_SIM --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import simtest  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import command_line_cases  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from waiting import wait_for  # noqa: E402,F401  (the scripts' too)


def take_option(name):
    i = sys.argv.index(name)
    value = sys.argv[i + 1]
    del sys.argv[i:i + 2]
    return value


RECORDER = os.environ.get("VARNEL_EMULATOR", "").split() + [take_option("--recorder")]
CHECK = take_option("--check")
PROFILES = os.path.join("Documents", "Orlamet", "Varnel", "Профили")
# A Windows build's recorder runs under wine, VARNEL_EMULATOR being tools/wine-run.sh PREFIX
# DLLDIR: its Documents folder is the prefix's user's whatever HOME says, and its orderly stop is
# Ctrl+C, which wine hands to its console handler (wine's SIGTERM ends it at once).
WINDOWS = RECORDER[-1].lower().endswith(".exe")


def profiles_folder(home):
    """Where the recorder keeps its profiles: under HOME on Linux, under the wine prefix's
    Documents folder for a Windows build (made by a first start where the prefix is new)."""
    if not WINDOWS:
        return os.path.join(home, PROFILES)
    users = os.path.join(RECORDER[1], "drive_c", "users")
    if not os.path.isdir(users):
        # None of the test's streams goes with it: wine's desktop process would hold them.
        subprocess.run([*RECORDER, "--version"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    documents = [d for d in glob.glob(os.path.join(users, "*", "Documents"))
                 if os.path.basename(os.path.dirname(d)) != "Public"]
    return os.path.join(documents[0], *PROFILES.split(os.sep)[1:])


class Recorder:
    """One varnel-recorder process with a home of its own; its standard error goes to a file."""

    def __init__(self, home, *args):
        self.home = home
        self.log_path = os.path.join(home, "recorder-%d.log" % time.monotonic_ns())
        env = dict(os.environ, LC_ALL="C.UTF-8")
        if not WINDOWS:
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("XDG_DOCUMENTS_DIR", None)
        self.log = open(self.log_path, "w", encoding="utf-8")
        self.proc = subprocess.Popen([*RECORDER, *args], env=env, stdout=subprocess.DEVNULL,
                                     stderr=self.log)

    def lines(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def said(self, text):
        return any(text in line for line in self.lines())

    def wait_said(self, text, bound=20.0):
        return wait_for(lambda: self.said(text), bound)

    def wait(self):
        """The exit status of a process that ends by itself."""
        code = self.proc.wait(timeout=60)
        self.log.close()
        return code

    def stop(self, sig=signal.SIGTERM):
        if WINDOWS and sig == signal.SIGTERM:
            sig = signal.SIGINT
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        code = self.proc.wait(timeout=30)
        self.log.close()
        return code


class RecorderTest(simtest.SimTestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="varnel-recorder-test-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.home], check=False))

    def profile_dir(self, name):
        return os.path.join(self.home, PROFILES, name)

    def write_settings(self, name, port):
        folder = self.profile_dir(name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write("[Main]\nPort=%s\n" % port)

    def record_of(self, name):
        files = glob.glob(os.path.join(self.profile_dir(name), "Записи", "*.csv"))
        self.assertEqual(len(files), 1, files)
        return files[0]

    def rows_of(self, path):
        with open(path, encoding="utf-8-sig") as f:
            return max(0, len(f.read().splitlines()) - 1)

    def check_record(self, path, answers, *gap):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write("".join(a.hex() + "\n" for a in answers))
        self.addCleanup(os.unlink, f.name)
        result = subprocess.run([sys.executable, CHECK, path, f.name, ".", *map(str, gap)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def start_recorder(self, *args):
        recorder = Recorder(self.home, *args)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        return recorder

    # The stored port, a record from the first answer, the simulator's link ended for 10 s and
    # started again at the same path: rows before and after, none between, no exit; SIGTERM
    # ends it with the last row whole.
    def test_records_rides_out_a_dropped_link_and_stops_on_sigterm(self):
        link = os.path.join(self.home, "varnel-port")
        sim = simtest.Sim(self.command, link=link)
        self.write_settings("a", link)
        recorder = self.start_recorder("--profile", "a")
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        path = self.record_of("a")
        self.assertTrue(wait_for(lambda: self.rows_of(path) >= 3), recorder.lines())

        out = int(time.time() * 1000) + 1000
        self.assertEqual(sim.end(), 0)
        answers = sim.answers()
        sim.stop()
        self.assertTrue(recorder.wait_said("Нет связи с"), recorder.lines())
        time.sleep(10)
        self.assertIsNone(recorder.proc.poll(), recorder.lines())
        back = int(time.time() * 1000)
        sim = self.start(link=link)
        self.assertTrue(recorder.wait_said("Связь восстановлена"), recorder.lines())
        before = self.rows_of(path)
        self.assertTrue(wait_for(lambda: self.rows_of(path) >= before + 3), recorder.lines())
        # The simulator goes first, so that every answer it sent was taken before the stop.
        sim.end()
        answers_after = sim.answers()
        self.assertTrue(recorder.wait_said("Нет связи с", 10))
        time.sleep(1)
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
        self.assertTrue(recorder.said("Запись закрыта"), recorder.lines())
        with open(path, "rb") as f:
            self.assertTrue(f.read().endswith(b"\r\n"))
        self.check_record(path, answers + answers_after, out, back)

    # SIGKILL leaves every row that was written whole and readable.
    def test_sigkill_keeps_every_whole_row(self):
        sim = self.start()
        recorder = self.start_recorder("--profile", "b", "--port", sim.port)
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        path = self.record_of("b")
        self.assertTrue(wait_for(lambda: self.rows_of(path) >= 3))
        self.assertEqual(recorder.stop(signal.SIGKILL), -signal.SIGKILL)
        with open(path, "rb") as f:
            raw = f.read()
        self.assertTrue(raw.endswith(b"\r\n"), raw[-80:])
        rows = raw.decode("utf-8-sig").split("\r\n")[1:-1]
        self.assertGreaterEqual(len(rows), 3)
        for row in rows:
            self.assertEqual(len(row.split(",")), 8, row)
        # --port was for that run only.
        settings = os.path.join(self.profile_dir("b"), "Settings.txt")
        if os.path.exists(settings):
            with open(settings, encoding="utf-8") as f:
                self.assertNotIn("Port=", f.read())

    # Input that is refused at once: the exit status and the one line that says why, and for a
    # bad profile name no folder made.
    def test_bad_input(self):
        for name in ["", "a/b", "..", "a b", "x" * 33, "имя.txt", "a\tb"]:
            with self.subTest(name=name):
                recorder = Recorder(self.home, "--profile", name, "--port", "/dev/null")
                self.assertEqual(recorder.wait(), 2)
                self.assertEqual(len(recorder.lines()), 1, recorder.lines())
                self.assertIn("букв, цифр", recorder.lines()[0])
                self.assertFalse(os.path.exists(os.path.join(self.home, "Documents")))
        for args, code, text in [
            (["--no-such-option"], 2, "no-such-option"),
            (["--profile", "c"], 2, "Порт не задан"),
            (["--profile", "c", "--variant", "3"], 2, "1 или 2"),
            (["--profile", "c", "--port", "/etc/hostname"], 1, "не последовательный порт"),
        ]:
            with self.subTest(args=args):
                recorder = Recorder(self.home, *args)
                self.assertEqual(recorder.wait(), code, recorder.lines())
                self.assertTrue(recorder.said(text), recorder.lines())
        for name in ["вход", "bench_1", "A-2", "x" * 32]:
            with self.subTest(allowed=name):
                recorder = Recorder(self.home, "--profile", name)
                self.assertEqual(recorder.wait(), 2, recorder.lines())
                self.assertTrue(os.path.isdir(self.profile_dir(name)))

    # The help and every refusal of a command line in the recorder's own words, each refusal the
    # reason and the hint on two lines of their own (command_line_cases.py).
    def test_the_command_line_is_answered_in_russian(self):
        env = dict(os.environ, HOME=self.home, LC_ALL="C.UTF-8")
        result = subprocess.run([*RECORDER, "--help"], env=env, capture_output=True, text=True)
        command_line_cases.check_help(result.returncode, result.stdout)
        for args, reason in command_line_cases.REFUSALS:
            with self.subTest(args=args):
                result = subprocess.run([*RECORDER, *args], env=env, capture_output=True,
                                        text=True)
                command_line_cases.check_refusal(args, reason, result.returncode, result.stderr)

    # One process per profile: the second says so, exits 1 and leaves the first as it was.
    def test_a_profile_open_elsewhere_is_refused(self):
        sim = self.start()
        first = self.start_recorder("--profile", "d", "--port", sim.port)
        self.assertTrue(first.wait_said("Запись в"), first.lines())
        second = Recorder(self.home, "--profile", "d", "--port", sim.port)
        self.assertEqual(second.wait(), 1, second.lines())
        self.assertTrue(second.said("уже открыт"), second.lines())
        self.assertIsNone(first.proc.poll())
        self.assertEqual(first.stop(), 0, first.lines())

    # An absent port is waited for, as a drop is ridden out.
    def test_an_absent_port_is_waited_for(self):
        link = os.path.join(self.home, "later")
        recorder = self.start_recorder("--profile", "e", "--port", link)
        self.assertTrue(recorder.wait_said("жду прибор"), recorder.lines())
        time.sleep(1)
        self.assertIsNone(recorder.proc.poll(), recorder.lines())
        self.start(link=link)
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        self.assertEqual(recorder.stop(), 0, recorder.lines())

    # The recorder's advice on a port it cannot use names its own ways to choose another
    # (--port, Port in [Main]), never the panel's menu, in one line with no doubled punctuation
    # and the port's name quoted with its control characters spelled out.
    def test_a_port_that_will_not_do_is_told_in_the_recorders_own_words(self):
        plain = os.path.join(self.home, "plain-file")
        with open(plain, "w", encoding="utf-8") as f:
            f.write("not a port\n")
        cases = [
            ("absent", os.path.join(self.home, "absent"), "жду прибор", None),
            ("absent with a line break", os.path.join(self.home, "ab\nsent"), "ab\\nsent", None),
            ("no serial port", plain, "не последовательный порт", 1),
        ]
        for index, (name, port, said, exit_code) in enumerate(cases):
            with self.subTest(name):
                # A profile of each case's own: a case that fails leaves no lock to the next.
                recorder = self.start_recorder("--profile", "e%d" % index, "--port", port)
                # The advice line itself, not the start's line, which names the port too.
                self.assertTrue(recorder.wait_said("--port"), recorder.lines())
                if exit_code is not None:
                    self.assertEqual(recorder.wait(), exit_code, recorder.lines())
                lines = [line for line in recorder.lines() if "--port" in line]
                self.assertEqual(len(lines), 1, recorder.lines())
                self.assertIn(said, lines[0])
                self.assertIn("[Main]", lines[0])
                self.assertNotIn("меню", lines[0])
                self.assertNotIn(".;", lines[0])
                self.assertNotIn("..", lines[0])
                if exit_code is None:
                    self.assertEqual(recorder.stop(), 0, recorder.lines())

    # A port of the group dialout, opened by a user outside it: one line naming the group, exit 1,
    # never retried.
    def test_a_user_outside_dialout_is_told_to_join_it(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to open a port as another user")
        sim = self.start()
        device = os.path.realpath(sim.port)
        os.chown(device, 0, int(subprocess.check_output(["getent", "group", "dialout"], text=True)
                               .split(":")[2]))
        os.chmod(device, 0o660)
        os.chmod(self.home, 0o777)
        # The build may lie in a folder only root may enter: the other user runs a copy.
        program = os.path.join(self.home, "varnel-recorder")
        shutil.copy(RECORDER[-1], program)
        os.chmod(program, 0o755)
        env = dict(os.environ, HOME=self.home, LC_ALL="C.UTF-8")
        result = subprocess.run(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *RECORDER[:-1],
             program, "--port", device, "--no-record"],
            env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len([line for line in lines if "dialout" in line]), 1, lines)


if __name__ == "__main__":
    simtest.main()
