"""The record's writer on a disk that fills: a small tmpfs of the test's own, made in a user and
mount namespace (unshare -rm) so that a plain user runs it too, and written until it is full,
a row at a time and in bursts. Python's csv reads what is in the file: only whole rows, in order,
as many as the program said it wrote, and the one message names the full disk.

With --wine the writer is the Windows build's, under wine, on a drive letter mapped onto that
tmpfs: wine's server opens the files, so the test runs one of its own in the namespace, on the
build's prefix seen through an overlay (what wine writes there stays in the namespace).

usage: record_disk_test.py --child PROGRAM [--wine WINE_RUN PREFIX DLLDIR]
Exits 0 when every case holds, 1 with the reasons, 77 (skipped) when no namespace can be made."""

import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile

NAMESPACE_FLAG = "VARNEL_DISK_TEST_NAMESPACE"
HEADER = ["Время", "Напряжение (V)", "Ток (A)", "Активная мощность (W)",
          "Полная мощность (V•A)", "Коэф. мощности", "Предел по напряжению (V)",
          "Предел по току (A)"]
# name: how the rows go to the writer, how many are offered (far more than the disk holds).
CASES = [("a row at a time", "each", 3000), ("a burst", "burst", 20000)]
DISK = "64k"
DRIVE = "v:"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(77)


def enter_namespace():
    if os.environ.get(NAMESPACE_FLAG) == "1":
        return
    probe = subprocess.run(["unshare", "-rm", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        skip("no user and mount namespace here (unshare -rm): " + probe.stderr.strip())
    os.environ[NAMESPACE_FLAG] = "1"
    os.execvp("unshare", ["unshare", "-rm", sys.executable, *sys.argv])


def mount(kind, target, options, source=None):
    os.makedirs(target, exist_ok=True)
    done = subprocess.run(["mount", "-t", kind, "-o", options, source or kind, target],
                          capture_output=True, text=True)
    if done.returncode != 0:
        skip("cannot mount %s on %s here: %s" % (kind, target, done.stderr.strip()))


class Wine:
    """The build's prefix through an overlay in the namespace, with its own server, and drive V:
    on `disk`."""

    def __init__(self, run, prefix, dlls, scratch):
        self.run, self.dlls = run, dlls
        for part in ("upper", "work"):
            os.makedirs(os.path.join(scratch, part))
        self.prefix = os.path.join(scratch, "prefix")
        mount("overlay", self.prefix, "lowerdir=%s,upperdir=%s,workdir=%s" % (
            os.path.realpath(prefix), os.path.join(scratch, "upper"),
            os.path.join(scratch, "work")), "overlay")
        self.disk = None

    def map_drive(self, disk):
        """Drive V: is `disk` from now on: wine reads the link at each open."""
        drive = os.path.join(self.prefix, "dosdevices", DRIVE)
        if os.path.lexists(drive):
            os.unlink(drive)
        os.symlink(disk, drive)
        self.disk = disk

    def command(self, child, *arguments):
        return [self.run, self.prefix, self.dlls, child, *arguments]

    def folder(self, name):
        return DRIVE.upper() + "\\" + name

    def host_path(self, path):
        """The host's path of a Windows path on drive V:."""
        assert path[:2].lower() == DRIVE, path
        return os.path.join(self.disk, *path[3:].replace("\\", "/").split("/"))

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix),
                       check=False)


def said(output, key):
    for line in output.splitlines():
        if line.startswith(key + " "):
            return line[len(key) + 1:]
    raise AssertionError("no %r in %r" % (key, output))


def check_case(name, mode, rows, child, wine, scratch):
    """One case on a fresh disk; the list of what does not hold."""
    disk = os.path.join(scratch, "disk-" + mode)
    mount("tmpfs", disk, "size=" + DISK)
    folder = os.path.join(disk, "records")
    if wine:
        wine.map_drive(disk)
        command = wine.command(child, wine.folder("records"), str(rows), mode)
    else:
        # A cross build's program runs under its emulator.
        command = os.environ.get("VARNEL_EMULATOR", "").split() + [child, folder, str(rows), mode]
    done = subprocess.run(command, capture_output=True, timeout=300)
    output = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    if done.returncode != 0:
        return ["%s: the writer exited %d: %s %s" % (name, done.returncode, output,
                                                     done.stderr.decode("utf-8", "replace"))]
    path = said(output, "path")
    counted = int(said(output, "counted"))
    message = said(output, "message")
    host = wine.host_path(path.replace("/", "\\")) if wine else path
    errors = []
    with open(host, "rb") as f:
        raw = f.read()
    if not raw.endswith(b"\r\n"):
        errors.append("the file ends on a part of a row: %r" % raw[-40:])
    with open(host, encoding="utf-8-sig", newline="") as f:
        # The panel's form for a decimal comma: semicolons between the fields.
        table = list(csv.reader(f, delimiter=";", strict=True))
    if not table or table[0] != HEADER:
        errors.append("header %r" % table[:1])
    body = table[1:]
    for i, row in enumerate(body):
        if len(row) != 8 or float(row[1].replace(",", ".")) != i:
            errors.append("row %d is %r" % (i + 1, row))
            break
    if len(body) != counted:
        errors.append("%d rows in the file, %d said to be written" % (len(body), counted))
    if len(body) == 0 or len(body) >= rows:
        errors.append("%d rows: the disk did not fill part way" % len(body))
    native = path.replace("/", "\\") if wine else path
    expected = "Запись остановлена: не удалось записать файл %s: на диске нет места." % native
    if message != expected:
        errors.append("said %r, not %r" % (message, expected))
    subprocess.run(["umount", "-l", disk], check=False)
    print("%s: %d rows in the file, %d said to be written" % (name, len(body), counted))
    return ["%s: %s" % (name, e) for e in errors]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", required=True)
    parser.add_argument("--wine", nargs=3, metavar=("RUN", "PREFIX", "DLLDIR"))
    a = parser.parse_args()
    if a.wine and os.environ.get(NAMESPACE_FLAG) != "1":
        # The prefix the overlay shows is the build's, made by the first program that runs in it.
        subprocess.run([*a.wine, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                       capture_output=True, check=False)
    enter_namespace()
    # The namespace's own /tmp: wine's server keeps its socket there, and nothing is left behind.
    mount("tmpfs", "/tmp", "size=64m")
    scratch = tempfile.mkdtemp(prefix="varnel-disk-")
    wine = None
    if a.wine:
        if shutil.which("wineserver") is None:
            skip("no wineserver")
        wine = Wine(*a.wine, scratch=scratch)
    errors = []
    try:
        for name, mode, rows in CASES:
            errors += check_case(name, mode, rows, a.child, wine, scratch)
    finally:
        if wine:
            wine.stop()
    for error in errors:
        print(error)
    print("%d cases, %d faults" % (len(CASES), len(errors)))
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
