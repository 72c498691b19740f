"""Debian's Mosquitto broker for a test, on a free port of 127.0.0.1 with a configuration of its
own: plain, with TLS on certificates made here with openssl, with a user and a password; and
mosquitto_sub as the independent subscriber that says what arrived."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from waiting import wait_for  # noqa: E402,F401  (the scripts' too)

# Debian installs the broker in /usr/sbin, which a plain user's PATH leaves out.
BROKER = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


def missing_tools():
    """Why no broker can be started here, or None: a failure, as tools/setup.sh installs
    them all."""
    for tool, found in (("mosquitto", BROKER), ("mosquitto_sub", shutil.which("mosquitto_sub")),
                        ("mosquitto_passwd", shutil.which("mosquitto_passwd")),
                        ("openssl", shutil.which("openssl"))):
        if found is None:
            return "FAIL: %s is not installed (tools/setup.sh installs it)" % tool
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Certificates:
    """A CA, another CA that signed nothing of the broker's, and the broker's certificate for
    "localhost", signed by the first."""

    def __init__(self, folder):
        self.folder = folder
        curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        for name, subject in (("ca", "/CN=Varnel test CA"), ("other-ca", "/CN=Other CA")):
            self.openssl("req", "-x509", *curve, "-keyout", name + ".key", "-out", name + ".crt",
                         "-days", "2", "-subj", subject)
        self.openssl("req", *curve, "-keyout", "broker.key", "-out", "broker.csr", "-subj",
                     "/CN=localhost")
        with open(self.file("broker.ext"), "w", encoding="ascii") as f:
            f.write("subjectAltName=DNS:localhost\n")
        self.openssl("x509", "-req", "-in", "broker.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                     "-CAcreateserial", "-out", "broker.crt", "-days", "2", "-extfile",
                     "broker.ext")

    def openssl(self, *args):
        subprocess.run(["openssl", *args], cwd=self.folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def file(self, name):
        return os.path.join(self.folder, name)


class Broker:
    """mosquitto on a free port; with `certificates` its listener speaks TLS only, with `user`
    it takes that user and password alone, with `persistence` it keeps its retained messages
    and sessions across a restart. The port stays the broker's across stop and start."""

    def __init__(self, folder, certificates=None, user=None, password=None, persistence=False,
                 start=True):
        self.folder, self.certificates, self.user, self.password = (
            folder, certificates, user, password)
        self.port = free_port()
        self.proc = None
        lines = ["listener %d 127.0.0.1" % self.port, "log_dest stderr", "log_type all"]
        if persistence:
            store = os.path.join(folder, "store-%d" % self.port)
            os.makedirs(store)
            lines += ["persistence true", "persistence_location " + store + "/"]
        else:
            lines.append("persistence false")
        # Run as root (a container), the broker would change to the user "mosquitto", who may
        # not read this folder.
        if os.geteuid() == 0:
            lines.append("user root")
        if user:
            passwords = os.path.join(folder, "passwords-%d" % self.port)
            subprocess.run(["mosquitto_passwd", "-c", "-b", passwords, user, password],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            lines += ["allow_anonymous false", "password_file " + passwords]
        else:
            lines.append("allow_anonymous true")
        if certificates:
            lines += ["cafile " + certificates.file("ca.crt"),
                      "certfile " + certificates.file("broker.crt"),
                      "keyfile " + certificates.file("broker.key")]
        self.config = os.path.join(folder, "mosquitto-%d.conf" % self.port)
        with open(self.config, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        self.log_path = os.path.join(folder, "mosquitto-%d.log" % self.port)
        self.log = open(self.log_path, "a", encoding="utf-8")
        if start and not self.start():
            raise RuntimeError("mosquitto did not start: " + self.log_text())

    def start(self):
        """True once it listens; False when it would not start."""
        started = self.log_text().count(" running")
        self.proc = subprocess.Popen([BROKER, "-c", self.config], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        wait_for(lambda: self.log_text().count(" running") > started or
                 self.proc.poll() is not None, 10)
        return self.proc.poll() is None

    def log_text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def client_arguments(self):
        """What mosquitto_sub needs to reach this broker as its user."""
        arguments = ["-p", str(self.port)]
        if self.certificates:
            arguments += ["-h", "localhost", "--cafile", self.certificates.file("ca.crt")]
        else:
            arguments += ["-h", "127.0.0.1"]
        if self.user:
            arguments += ["-u", self.user, "-P", self.password]
        return arguments

    def stop(self):
        """SIGTERM, as a service manager stops it: with persistence on, it saves first."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.terminate()
            self.proc.wait(timeout=10)

    def pause(self):
        """SIGSTOP: it holds its connections and answers nothing."""
        self.proc.send_signal(signal.SIGSTOP)

    def kill(self):
        """SIGKILL: it ends at once, whatever it had not read lost with it."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)

    def close(self):
        self.stop()
        self.log.close()


class Subscriber:
    """mosquitto_sub on `topics`, QoS 1, one "RETAINED TOPIC PAYLOAD" line per message."""

    def __init__(self, broker, topics):
        self.path = os.path.join(broker.folder, "sub-%d.txt" % time.monotonic_ns())
        self.out = open(self.path, "w", encoding="utf-8")
        arguments = ["mosquitto_sub", *broker.client_arguments(), "-q", "1", "-F", "%r %t %p"]
        for topic in topics:
            arguments += ["-t", topic]
        acknowledged = broker.log_text().count("Sending SUBACK")
        self.proc = subprocess.Popen(arguments, stdout=self.out, stderr=subprocess.STDOUT)
        # In place once the broker has acknowledged the subscription (its log says so).
        if not wait_for(lambda: broker.log_text().count("Sending SUBACK") > acknowledged, 10):
            raise RuntimeError("mosquitto_sub did not subscribe: " + broker.log_text())

    def messages(self):
        """(retained, topic, payload) of each message so far."""
        with open(self.path, encoding="utf-8") as f:
            fields = [line.rstrip("\n").split(" ", 2) for line in f]
        return [(retained == "1", topic, payload)
                for retained, topic, payload in (f for f in fields if len(f) == 3)]

    def payloads(self, topic):
        return [payload for _, t, payload in self.messages() if t == topic]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.out.close()
