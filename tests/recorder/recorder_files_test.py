"""varnel-recorder against files and disks that are not what it expects: each file it is named
(Settings.txt, the MQTT password and CA files, the profile's folder) as a FIFO, a link to
/dev/zero, a folder, a link to each, a file past its bound; a small file system under the records
that fills and frees. The real recorder against varnel-sim on a pseudo-terminal; records read
back with Python's csv module.

The tests of a full disk need a tmpfs of their own: the whole script runs again inside a user
and mount namespace (unshare -rm) where that is allowed, and those tests skip, saying why, where
it is not.

usage: recorder_files_test.py --sim VARNEL_SIM --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import csv
import datetime
import glob
import os
import signal
import socket
import subprocess
import sys
import time

NAMESPACE_FLAG = "VARNEL_FILES_TEST_NAMESPACE"
if NAMESPACE_FLAG not in os.environ:
    probe = subprocess.run(["unshare", "-rm", "true"], capture_output=True, text=True)
    if probe.returncode == 0:
        os.environ[NAMESPACE_FLAG] = "1"
        os.execvp("unshare", ["unshare", "-rm", sys.executable, *sys.argv])
    os.environ[NAMESPACE_FLAG] = "unshare -rm failed: " + probe.stderr.strip()

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder_test as rt  # noqa: E402  (takes --recorder and --check from the arguments)
import simtest  # noqa: E402

HEADER = ["Время", "Напряжение (V)", "Ток (A)", "Активная мощность (W)",
          "Полная мощность (V•A)", "Коэф. мощности", "Предел по напряжению (V)",
          "Предел по току (A)"]

# What each kind of file is told as: the line says what the file is, not only that it failed.
KINDS = {
    "fifo": "именованный канал",
    "link-to-zero": "устройство",
    "folder": "папка",
    "link-to-fifo": "именованный канал",
    "link-to-folder": "папка",
    "huge": "больше",
}


def make(kind, path):
    """Puts `kind` at `path`; what a link leads to lies beside it."""
    target = path + ".target"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "link-to-zero":
        os.symlink("/dev/zero", path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "link-to-fifo":
        os.mkfifo(target)
        os.symlink(target, path)
    elif kind == "link-to-folder":
        os.mkdir(target)
        os.symlink(target, path)
    elif kind == "huge":
        with open(path, "wb") as f:
            f.truncate(64 << 20)


def fingerprint(path):
    """What is at `path`, links not followed: the same before and after means nothing written."""
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return "missing"
    if os.path.islink(path):
        return "link to " + os.readlink(path)
    if os.path.isdir(path):
        return "folder " + ",".join(sorted(os.listdir(path)))
    return "mode %o size %d changed %d" % (status.st_mode, status.st_size, status.st_ctime_ns)


def rss_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_record(path):
    """The rows of a record through Python's csv module, each checked for its shape."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    assert rows and rows[0] == HEADER, rows[:1]
    times = []
    for row in rows[1:]:
        assert len(row) == 8, row
        times.append(datetime.datetime.fromisoformat(row[0]))
        for field in row[1:]:
            float(field)
    assert times == sorted(times), path
    return rows[1:]


class RecorderFilesTest(simtest.SimTestCase):
    setUp = rt.RecorderTest.setUp
    profile_dir = rt.RecorderTest.profile_dir
    start_recorder = rt.RecorderTest.start_recorder

    def settings_path(self, name):
        return os.path.join(self.profile_dir(name), "Settings.txt")

    def write_settings(self, name, text):
        os.makedirs(self.profile_dir(name), exist_ok=True)
        with open(self.settings_path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def records(self, name):
        return sorted(glob.glob(os.path.join(self.profile_dir(name), "Записи", "*.csv")))

    def rows_in(self, path):
        try:
            with open(path, encoding="utf-8-sig") as f:
                return max(0, len(f.read().splitlines()) - 1)
        except FileNotFoundError:
            return 0

    def expect_memory_flat(self, recorder):
        """Two looks a second and a half apart: a read of /dev/zero grows by hundreds of MB."""
        first = rss_kib(recorder.proc.pid)
        time.sleep(1.5)
        second = rss_kib(recorder.proc.pid)
        # Far above what the recorder takes even under a sanitizer or an emulator.
        self.assertLess(second, 512 * 1024, recorder.lines())
        self.assertLess(second - first, 16 * 1024, recorder.lines())

    def expect_stops_on(self, recorder, sig):
        """SIGTERM or SIGINT ends it within a few seconds, with 0."""
        recorder.proc.send_signal(sig)
        try:
            code = recorder.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail("deaf to signal %d: %s" % (sig, recorder.lines()))
        self.assertEqual(code, 0, recorder.lines())

    # Settings.txt as each kind: one line saying what the file is, the defaults in force, the
    # port of --port polled and recorded, memory flat, the file as it was, the signal heard.
    def test_a_settings_file_that_is_no_file(self):
        sim = self.start()
        for i, (kind, said) in enumerate(KINDS.items()):
            with self.subTest(kind=kind):
                name = "s%d" % i
                os.makedirs(self.profile_dir(name))
                path = self.settings_path(name)
                make(kind, path)
                before, target = fingerprint(path), fingerprint(path + ".target")
                recorder = self.start_recorder("--profile", name, "--port", sim.port)
                self.assertTrue(recorder.wait_said("Файл настроек", 10), recorder.lines())
                lines = [line for line in recorder.lines() if "Файл настроек" in line]
                self.assertEqual(len(lines), 1, recorder.lines())
                self.assertIn(path, lines[0])
                self.assertIn(said, lines[0])
                self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
                self.expect_memory_flat(recorder)
                self.expect_stops_on(recorder, signal.SIGTERM if i % 2 == 0 else signal.SIGINT)
                self.assertEqual(fingerprint(path), before)
                self.assertEqual(fingerprint(path + ".target"), target)
                self.assertEqual(len(self.records(name)), 1)

    # The broker's password file or CA file as each kind: the publisher is refused with a line
    # that names the file and says what it is; the poll and the record go on; a FIFO here held
    # the recorder at its start for good, deaf to SIGTERM.
    def test_broker_files_that_are_no_files(self):
        sim = self.start()
        port = free_port()
        for key in ["PasswordFile", "CAFile"]:
            for i, (kind, said) in enumerate(KINDS.items()):
                with self.subTest(key=key, kind=kind):
                    name = "%s%d" % (key[0].lower(), i)
                    os.makedirs(self.profile_dir(name))
                    path = os.path.join(self.profile_dir(name), "broker-file")
                    make(kind, path)
                    before = fingerprint(path)
                    self.write_settings(
                        name, "[Main]\nPort=%s\n[MQTT]\nEnabled=1\nHost=127.0.0.1\nPort=%d\n"
                        "User=bench\n%s=%s\n" % (sim.port, port, key, path))
                    recorder = self.start_recorder("--profile", name)
                    # The publisher's refusal, whatever words the recorder puts before it.
                    self.assertTrue(recorder.wait_said(path, 10), recorder.lines())
                    line = next(x for x in recorder.lines() if path in x)
                    self.assertIn(said, line)
                    self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
                    record = self.records(name)[0]
                    self.assertTrue(rt.wait_for(lambda: self.rows_in(record) >= 2),
                                    recorder.lines())
                    self.expect_memory_flat(recorder)
                    self.expect_stops_on(recorder, signal.SIGTERM)
                    self.assertEqual(fingerprint(path), before)
                    self.assertGreaterEqual(len(read_record(record)), 2)

    # The profile's folder as a file, a FIFO or a link to a device: the lock cannot be made
    # there, which is said as such, never as the profile being open elsewhere; exit 1.
    def test_a_profile_folder_that_is_no_folder(self):
        os.makedirs(os.path.join(self.home, rt.PROFILES))
        for i, kind in enumerate(["fifo", "link-to-zero", "huge"]):
            with self.subTest(kind=kind):
                name = "f%d" % i
                make(kind, self.profile_dir(name))
                before = fingerprint(self.profile_dir(name))
                recorder = rt.Recorder(self.home, "--profile", name, "--port", "/dev/null")
                self.assertEqual(recorder.wait(), 1, recorder.lines())
                self.assertEqual(len(recorder.lines()), 1, recorder.lines())
                line = recorder.lines()[0]
                self.assertIn("Профиль «%s» не открыт" % name, line)
                self.assertIn(self.profile_dir(name), line)
                self.assertNotIn("уже открыт", line)
                self.assertEqual(fingerprint(self.profile_dir(name)), before)

    # The records' folder as a FIFO, a link to a device or a plain file: the line says what it
    # is, never that the folder is not there; the poll goes on and a signal ends it.
    def test_a_records_folder_that_is_no_folder(self):
        sim = self.start()
        for i, (kind, said) in enumerate([("fifo", "именованный канал (FIFO), а не папка"),
                                          ("link-to-zero", "устройство, а не папка"),
                                          ("file", "это файл, а не папка")]):
            with self.subTest(kind=kind):
                name = "r%d" % i
                records = os.path.join(self.profile_dir(name), "Записи")
                os.makedirs(self.profile_dir(name))
                if kind == "file":
                    with open(records, "w", encoding="ascii") as f:
                        f.write("x")
                else:
                    make(kind, records)
                before = fingerprint(records)
                recorder = self.start_recorder("--profile", name, "--port", sim.port)
                self.assertTrue(recorder.wait_said("Запись не начата", 10), recorder.lines())
                line = next(x for x in recorder.lines() if "Запись не начата" in x)
                self.assertIn(records, line)
                self.assertIn(said, line)
                self.assertNotIn("не найдена", line)
                self.expect_stops_on(recorder, signal.SIGTERM)
                self.assertEqual(fingerprint(records), before)

    def mount_tmpfs(self, folder, size):
        if os.environ.get(NAMESPACE_FLAG) != "1" and os.geteuid() != 0:
            self.skipTest("no tmpfs of the test's own: " + os.environ.get(NAMESPACE_FLAG, ""))
        os.makedirs(folder, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs",
                                  folder], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
        self.addCleanup(lambda: subprocess.run(["umount", "-l", folder], check=False))

    def fill(self, folder):
        """Fills the file system of `folder` to its last byte; the filler's path."""
        filler = os.path.join(folder, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)
        return filler

    # The records' folder on a small file system that fills under the running recorder and is
    # freed again: one line when the record stops, nothing while the disk stays full, one line
    # when a new record file holds its first row; both files read whole with csv, and no empty
    # file of a failed try left behind.
    def test_a_disk_that_fills_and_frees(self):
        sim = self.start()
        name = "disk"
        records = os.path.join(self.profile_dir(name), "Записи")
        self.mount_tmpfs(records, "512k")
        self.write_settings(name, "[Main]\nPort=%s\n" % sim.port)
        recorder = self.start_recorder("--profile", name)
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        first = self.records(name)[0]
        self.assertTrue(rt.wait_for(lambda: self.rows_in(first) >= 2), recorder.lines())

        filler = self.fill(records)
        # The rows go on filling the record's last page, up to some forty of them.
        self.assertTrue(recorder.wait_said("Запись остановлена", 60), recorder.lines())
        stopped = [x for x in recorder.lines() if "Запись остановлена" in x]
        self.assertIn("на диске нет места", stopped[0])
        # Several tries while it stays full: none is said, none leaves a file.
        time.sleep(6)
        self.assertEqual(len([x for x in recorder.lines() if "Запись остановлена" in x]), 1,
                         recorder.lines())
        self.assertFalse(recorder.said("возобновлена"), recorder.lines())
        self.assertEqual(self.records(name), [first])

        os.unlink(filler)
        self.assertTrue(recorder.wait_said("Запись возобновлена", 15), recorder.lines())
        resumed = [x for x in recorder.lines() if "Запись возобновлена" in x]
        self.assertEqual(len(resumed), 1, recorder.lines())
        files = self.records(name)
        self.assertEqual(len(files), 2, files)
        second = files[1] if files[0] == first else files[0]
        self.assertIn(second, resumed[0])
        self.assertTrue(rt.wait_for(lambda: self.rows_in(second) >= 3), recorder.lines())
        self.expect_stops_on(recorder, signal.SIGTERM)
        self.assertEqual(len([x for x in recorder.lines() if "Запись остановлена" in x]), 1)
        old, new = read_record(first), read_record(second)
        self.assertGreaterEqual(len(old), 2)
        self.assertGreaterEqual(len(new), 3)
        self.assertLess(old[-1][0], new[0][0])

    # A try after a full disk is the run's record once a stop comes, whatever it holds: SIGTERM
    # closes it and names it, and never removes it. The instrument is silent meanwhile, so that
    # the try the freed disk allows has its header and no reading yet.
    def test_a_record_tried_after_a_full_disk_is_kept_at_a_stop(self):
        sim = self.start("--no-answer", "100%")
        # Faults off: it answers until told again.
        sim.proc.send_signal(signal.SIGUSR1)
        name = "try"
        records = os.path.join(self.profile_dir(name), "Записи")
        self.mount_tmpfs(records, "64k")
        filler = self.fill(records)
        self.write_settings(name, "[Main]\nPort=%s\n" % sim.port)
        recorder = self.start_recorder("--profile", name)
        self.assertTrue(recorder.wait_said("Запись остановлена"), recorder.lines())
        before = self.records(name)
        sim.proc.send_signal(signal.SIGUSR1)
        self.assertTrue(recorder.wait_said("Нет связи"), recorder.lines())
        os.unlink(filler)
        self.assertTrue(rt.wait_for(lambda: len(self.records(name)) > len(before), 15),
                        recorder.lines())
        tried = [f for f in self.records(name) if f not in before]
        self.assertEqual(len(tried), 1, self.records(name))
        self.expect_stops_on(recorder, signal.SIGTERM)
        self.assertTrue(os.path.exists(tried[0]), recorder.lines())
        self.assertEqual(read_record(tried[0]), [])
        closed = [x for x in recorder.lines() if "Запись закрыта" in x]
        self.assertEqual(len(closed), 1, recorder.lines())
        self.assertIn(tried[0], closed[0])
        self.assertFalse(recorder.said("возобновлена"), recorder.lines())

    # The records' folder removed under the running recorder: the same stop and resume, in the
    # folder made again.
    def test_a_records_folder_that_vanishes(self):
        sim = self.start()
        name = "gone"
        self.write_settings(name, "[Main]\nPort=%s\n" % sim.port)
        recorder = self.start_recorder("--profile", name)
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        first = self.records(name)[0]
        self.assertTrue(rt.wait_for(lambda: self.rows_in(first) >= 2), recorder.lines())
        subprocess.run(["rm", "-rf", os.path.dirname(first)], check=True)
        self.assertTrue(recorder.wait_said("Запись остановлена"), recorder.lines())
        self.assertTrue(recorder.wait_said("Запись возобновлена", 15), recorder.lines())
        files = self.records(name)
        self.assertEqual(len(files), 1, files)
        self.assertTrue(rt.wait_for(lambda: self.rows_in(files[0]) >= 2), recorder.lines())
        self.expect_stops_on(recorder, signal.SIGTERM)
        self.assertEqual(len([x for x in recorder.lines() if "Запись остановлена" in x]), 1)
        self.assertEqual(len([x for x in recorder.lines() if "возобновлена" in x]), 1)
        self.assertGreaterEqual(len(read_record(files[0])), 2)

    # A disk already full at the start: the lock cannot be written, which is said as such and
    # ends the recorder with 1, never as the profile being open elsewhere.
    def test_a_full_disk_at_the_start(self):
        name = "full"
        folder = self.profile_dir(name)
        self.mount_tmpfs(folder, "64k")
        self.fill(folder)
        recorder = rt.Recorder(self.home, "--profile", name, "--port", "/dev/null")
        self.assertEqual(recorder.wait(), 1, recorder.lines())
        self.assertEqual(len(recorder.lines()), 1, recorder.lines())
        line = recorder.lines()[0]
        self.assertIn("Профиль «full» не открыт", line)
        self.assertIn("на диске нет места", line)
        self.assertNotIn("уже открыт", line)


if __name__ == "__main__":
    simtest.main()
