"""varnel-recorder given a host name: a name server of the test's own that never answers or
answers that there is no such name, and a name whose first address drops the handshake while
its second serves.

The whole script runs again inside a user, mount and network namespace (unshare -rmn), where a
plain user may bind port 53 of its own loopback and lay its own /etc/resolv.conf, /etc/hosts and
/etc/nsswitch.conf over the system's. Where that namespace cannot be made, the script exits 77,
which CTest counts as skipped, and says why.

Under wine (VARNEL_EMULATOR names tools/wine-run.sh) the recorder is varnel-recorder.exe: /tmp is
a tmpfs of the namespace's own, so that the wineserver, which makes the program's sockets, is one
of the namespace and sees its loopback; Ctrl+C (SIGINT, which wine hands to the console's
handler) is its stop.

usage: recorder_names_test.py --recorder VARNEL_RECORDER --check RECORD_CHECK"""

import fcntl
import glob
import os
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

NAMESPACE_FLAG = "VARNEL_NAMES_TEST_NAMESPACE"
SKIP = 77

# The resolver's own wait for an answer, and the names the test's files and server know.
RESOLVER_TIMEOUT_S = 10
SILENT = "silent.test"
SILENT_BROKER = "broker.silent.test"
MISSING = "absent.missing.test"
TWO_ADDRESSES = "gw.test"


def enter_namespace():
    if os.environ.get(NAMESPACE_FLAG) == "1":
        return
    probe = subprocess.run(["unshare", "-rmn", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP: no user, mount and network namespace here (unshare -rmn: %s)"
              % probe.stderr.strip())
        sys.exit(SKIP)
    os.environ[NAMESPACE_FLAG] = "1"
    os.execvp("unshare", ["unshare", "-rmn", sys.executable, *sys.argv])


UNDER_WINE = "wine-run.sh" in os.environ.get("VARNEL_EMULATOR", "")
STOP = signal.SIGINT if UNDER_WINE else signal.SIGTERM


def wine_prefix():
    """The build's prefix, the runner's first argument."""
    words = os.environ["VARNEL_EMULATOR"].split()
    return words[words.index(next(w for w in words if w.endswith("wine-run.sh"))) + 1]


def loopback_up():
    """The new network namespace's loopback, which starts down."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH14x", b"lo", flags | iff_up))


def lay_over(folder, path, text):
    """Puts a file of the test's own over the system's `path`, in this namespace only."""
    own = os.path.join(folder, os.path.basename(path))
    with open(own, "w", encoding="ascii") as f:
        f.write(text)
    done = subprocess.run(["mount", "--bind", own, path], capture_output=True, text=True)
    if done.returncode != 0:
        print("SKIP: cannot lay a file over %s here: %s" % (path, done.stderr.strip()))
        sys.exit(SKIP)


class NameServer(threading.Thread):
    """UDP on 127.0.0.1:53: every question about a name under .missing.test is answered that
    there is no such name (NXDOMAIN); every other is noted and never answered."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 53))
        self.lock = threading.Lock()
        self.seen = []
        # When a question came a second time: the resolver's wait for it ran out.
        self.retried_at = {}
        self.start()

    @staticmethod
    def question(packet):
        labels, at = [], 12
        while at < len(packet) and packet[at] != 0:
            length = packet[at]
            labels.append(packet[at + 1:at + 1 + length].decode("ascii", "replace"))
            at += 1 + length
        return ".".join(labels).lower(), packet[12:at + 5]

    def run(self):
        while True:
            packet, peer = self.sock.recvfrom(4096)
            if len(packet) < 17:
                continue
            name, question = self.question(packet)
            key = (packet[:2], question)
            with self.lock:
                if (key, name) in self.seen:
                    self.retried_at.setdefault(name, time.monotonic())
                self.seen.append((key, name))
            if name.endswith(".missing.test"):
                flags = 0x8183  # an answer, recursion asked and offered, NXDOMAIN
                self.sock.sendto(packet[:2] + struct.pack(">HHHHH", flags, 1, 0, 0, 0)
                                 + question, peer)

    def asked(self, name):
        with self.lock:
            return any(asked == name for _, asked in self.seen)

    def retried(self, name):
        with self.lock:
            return self.retried_at.get(name)


enter_namespace()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder_test  # noqa: E402  (takes --recorder and --check off the command line)
import tcp_peers  # noqa: E402
from recorder_test import Recorder, wait_for  # noqa: E402
import verdict  # noqa: E402  (on the path recorder_test gives)


class RecorderNamesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        loopback_up()
        if UNDER_WINE:
            done = subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/tmp"], capture_output=True,
                                  text=True)
            if done.returncode != 0:
                print("SKIP: no /tmp of the namespace's own for its wineserver: "
                      + done.stderr.strip())
                sys.exit(SKIP)
            os.chdir("/")
            # The namespace's own wineserver and wine's services start with the first program:
            # started here, they are not counted against the first test's waits.
            subprocess.run(os.environ["VARNEL_EMULATOR"].split() + ["cmd", "/c", "exit"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300, check=False)
        cls.files = tempfile.mkdtemp(prefix="varnel-names-")
        lay_over(cls.files, "/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:%d "
                 "attempts:2\n" % RESOLVER_TIMEOUT_S)
        lay_over(cls.files, "/etc/hosts", "127.0.0.1 localhost\n::1 %s\n127.0.0.1 %s\n"
                 % (TWO_ADDRESSES, TWO_ADDRESSES))
        lay_over(cls.files, "/etc/nsswitch.conf", "hosts: files dns\n")
        cls.server = NameServer()

    @classmethod
    def tearDownClass(cls):
        if UNDER_WINE:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=wine_prefix()),
                           check=False)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="varnel-recorder-names-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.home], check=False))

    def profile_folder(self, name):
        """The profile's folder, made, where the recorder looks for it: the home's Documents, or
        under wine the prefix's user's (not Public's); gone after the test."""
        documents = os.path.join(self.home, "Documents")
        if UNDER_WINE:
            found = glob.glob(os.path.join(wine_prefix(), "drive_c", "users", "*", "Documents"))
            documents = [d for d in found if os.sep + "Public" + os.sep not in d + os.sep][0]
        folder = os.path.join(documents, "Orlamet", "Varnel", "Профили", name)
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def start_recorder(self, *args):
        recorder = Recorder(self.home, *args)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        return recorder

    def said_once(self, recorder, text):
        return sum(text in line for line in recorder.lines()) == 1

    def stop_before_the_lookup_times_out(self, recorder, name):
        """SIGTERM (Ctrl+C under wine) while the lookup of `name` hangs: the recorder is gone,
        with 0, before the resolver has given up waiting for its first question."""
        self.assertIsNone(self.server.retried(name), "the lookup timed out too soon")
        recorder.proc.send_signal(STOP)
        code = recorder.proc.wait(timeout=3 * RESOLVER_TIMEOUT_S)
        exited = time.monotonic()
        retried = self.server.retried(name)
        self.assertTrue(retried is None or retried > exited,
                        "the stop waited for the lookup of %s to time out" % name)
        self.assertEqual(code, 0, recorder.lines())

    # A name server that never answers: said as that, not as a converter that did not answer;
    # and SIGTERM ends the recorder while the lookup still hangs.
    def test_a_name_server_that_never_answers_holds_up_no_stop(self):
        recorder = self.start_recorder("--profile", "s", "--port", "tcp://%s:502" % SILENT)
        self.assertTrue(wait_for(lambda: self.server.asked(SILENT)), recorder.lines())
        self.assertTrue(recorder.wait_said("Сервер имён не ответил"), recorder.lines())
        self.assertTrue(self.said_once(recorder, "жду прибор на порту tcp://%s:502" % SILENT),
                        recorder.lines())
        for wrong in ("преобразователь", "меню", "в системе нет"):
            self.assertFalse(recorder.said(wrong), recorder.lines())
        self.stop_before_the_lookup_times_out(recorder, SILENT)

    # The same for the broker's name: the publisher's lookup holds up no stop either.
    def test_a_broker_whose_name_never_resolves_holds_up_no_stop(self):
        folder = self.profile_folder("names-broker")
        with open(os.path.join(folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write("[Main]\nPort=tcp://127.0.0.1:%d\n[MQTT]\nEnabled=1\nHost=%s\n"
                    % (tcp_peers.free_port(), SILENT_BROKER))
        recorder = self.start_recorder("--profile", "names-broker")
        self.assertTrue(wait_for(lambda: self.server.asked(SILENT_BROKER)), recorder.lines())
        self.assertTrue(recorder.wait_said("жду прибор"), recorder.lines())
        self.stop_before_the_lookup_times_out(recorder, SILENT_BROKER)

    # A name the name server says does not exist: said as such, with no advice about adapters
    # or a menu, and waited for, since a name may yet be given to the converter.
    def test_a_name_that_does_not_resolve_is_said_as_such(self):
        recorder = self.start_recorder("--profile", "n", "--port", "tcp://%s:502" % MISSING)
        self.assertTrue(recorder.wait_said("жду прибор"), recorder.lines())
        lines = recorder.lines()
        self.assertTrue(any("узел «%s» не найден" % MISSING in line.lower() for line in lines),
                        lines)
        for wrong in ("/dev/", "адаптер", "меню", "Сервер имён не ответил"):
            self.assertFalse(recorder.said(wrong), lines)
        self.assertIsNone(recorder.proc.poll(), lines)
        self.assertEqual(recorder.stop(STOP), 0, recorder.lines())

    # The name's first address (::1) drops every handshake, as a host gone from the network
    # does (a listener whose accept queue is full); its second (127.0.0.1) is a pymodbus
    # gateway. The recorder reaches the second and records.
    def test_a_name_whose_first_address_is_dead_is_reached_on_its_second(self):
        port = tcp_peers.free_port()
        dead = socket.socket(socket.AF_INET6)
        self.addCleanup(dead.close)
        dead.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        dead.bind(("::1", port))
        dead.listen(0)
        filler = socket.create_connection(("::1", port))
        self.addCleanup(filler.close)
        probe = socket.socket(socket.AF_INET6)
        probe.settimeout(0.3)
        with probe:
            self.assertRaises(socket.timeout, probe.connect, ("::1", port))
        gateway = tcp_peers.pymodbus_gateway(port, "socket")
        self.addCleanup(lambda: (gateway.kill(), gateway.wait()))
        address = "tcp://%s:%d" % (TWO_ADDRESSES, port)
        recorder = self.start_recorder("--profile", "g", "--port", address)
        self.assertTrue(recorder.wait_said("Связь с прибором на порту %s есть" % address),
                        recorder.lines())
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        self.assertFalse(recorder.said("жду прибор"), recorder.lines())
        self.assertEqual(recorder.stop(STOP), 0, recorder.lines())


if __name__ == "__main__":
    verdict.main()
