"""The bench of the Windows recorder's tests: the host's varnel-sim behind a pseudo-terminal that
the wine prefix sees as a COM port, a profile of the test's own in the prefix's Documents folder,
and varnel-recorder.exe started under wine with its console's lines gathered as they come.
Ctrl+C is SIGINT to the wine process, which wine hands to the console control handler."""

import glob
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from winerig import Rig  # noqa: E402
from waiting import wait_for  # noqa: E402,F401  (the scripts' too)
import verdict  # noqa: E402,F401  (the scripts' too)

PROFILES = ("Orlamet", "Varnel", "Профили")


def missing_tools(sim):
    """Why the bench cannot stand here, or None: a failure, as tools/setup.sh installs socat
    and tools/cross-windows.sh builds the host's varnel-sim."""
    absent = verdict.missing(["socat", sim])
    if absent:
        return "FAIL: the bench needs socat and the host's varnel-sim: %s missing" % (
            ", ".join("'%s'" % tool for tool in absent))
    return None


class Recorder:
    """One varnel-recorder.exe under wine; its standard output and error, merged, through a pipe
    read whenever the test looks, never waited on: wine's desktop process, when the recorder is
    the program that starts it, holds the pipe open after the recorder has gone. The recorder
    says a few lines, far from the pipe's 64 KiB between two looks."""

    def __init__(self, command):
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.raw = b""

    def output(self):
        while True:
            try:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            self.raw += chunk
        return self.raw

    def lines(self):
        return [line.rstrip("\r") for line in
                self.output().decode("utf-8", "replace").split("\n") if line.strip()]

    def said(self, text):
        return any(text in line for line in self.lines())

    def wait_said(self, text, bound=60.0):
        return wait_for(lambda: self.said(text), bound)

    def ctrl_c(self, bound=60):
        """Ctrl+C at the console: the exit code once the process has gone."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        return self.proc.wait(timeout=bound)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class WinBench:
    """varnel-sim on COM, a profile folder in the prefix's Documents; a context manager that
    takes all of it away again, the recorder included."""

    def __init__(self, prefix, sim, command, profile, com):
        self.prefix, self.sim, self.command, self.profile, self.com = (
            prefix, sim, command, profile, com)
        self.recorders = []
        self.rig = None

    def __enter__(self):
        # The first start makes the prefix and its dosdevices folder; none of the test's streams
        # goes with it, as wine's desktop process, which it may start, would hold them.
        subprocess.run(self.command + ["--version"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        self.rig = Rig(self.prefix, self.sim)
        # What reached the line, in the simulator's own words.
        self.sim_log = os.path.join(self.rig.folder, "sim.log")
        self.rig.map(self.com, self.rig.serve_sim("recorder", self.sim_log))
        self.rig.wait_ready()
        return self

    def __exit__(self, *exc):
        for recorder in self.recorders:
            recorder.kill()
        self.rig.close()
        for folder in self.profile_folders():
            shutil.rmtree(folder, ignore_errors=True)
        return False

    def documents(self):
        return glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "Documents"))

    def profile_folders(self):
        return [os.path.join(d, *PROFILES, self.profile) for d in self.documents()]

    def profile_folder(self):
        """The profile's folder in the user's Documents (not Public's), made if need be."""
        users = [d for d in self.documents() if os.sep + "Public" + os.sep not in d]
        folder = os.path.join((users or self.documents())[0], *PROFILES, self.profile)
        os.makedirs(folder, exist_ok=True)
        return folder

    def records(self):
        pattern = os.path.join(self.prefix, "drive_c", "users", "*", "Documents", *PROFILES,
                               self.profile, "*", "*.csv")
        return sorted(glob.glob(pattern))

    def start(self, *args):
        recorder = Recorder(self.command + ["--profile", self.profile, "--port", self.com,
                                            *args])
        self.recorders.append(recorder)
        return recorder


def russian_environment(folder):
    """The environment of a program under wine on a Russian Windows (ru-RU: the decimal comma,
    the OEM code page 866 in a console), or None when this machine cannot make the locale: glibc's
    ru_RU.UTF-8 is compiled into `folder` (LOCPATH), since a fresh Debian has only C.UTF-8."""
    target = os.path.join(folder, "ru_RU.UTF-8")
    if not os.path.isdir(target):
        made = subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", target],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode not in (0, 1) or not os.path.isdir(target):
            return None
    return dict(os.environ, LOCPATH=folder, LC_ALL="ru_RU.UTF-8", LANG="ru_RU.UTF-8")


def windows_path(path):
    """A host path as a Windows program under wine names it: the host's / is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
