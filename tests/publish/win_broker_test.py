"""Runs the publisher's broker tests under wine with Debian's mosquitto and mosquitto_sub, which a
Windows program cannot start and signal itself: this script serves them on a free port of
127.0.0.1 (VARNEL_TEST_BROKER_SERVICE) and the test's rig (tests/publish/MosquittoBroker_win.cpp)
asks for each broker, its stop, pause, kill and log, and for each subscriber and what it got.

One request a connection: a line of JSON, answered with a line of JSON.

    win_broker_test.py --prefix WINEPREFIX -- EMULATOR... TEST.exe [ARGS]

Fails, saying why, when the broker or its clients are missing (tools/setup.sh installs them); a
listing of the test's cases (--gtest_list_tests) is run without them.
"""

import argparse
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mosquitto_rig  # noqa: E402

def host_path(prefix, path):
    """A Windows path of the prefix as the host names it, by the drive's link in dosdevices."""
    if len(path) >= 2 and path[1] == ":":
        drive = os.path.realpath(os.path.join(prefix, "dosdevices", path[0].lower() + ":"))
        return os.path.join(drive, *[part for part in path[2:].replace("\\", "/").split("/")
                                     if part])
    return path


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class PemFiles:
    """The CA's, the broker's certificate and key, by the names mosquitto_rig gives them."""

    def __init__(self, files):
        self.files = files

    def file(self, name):
        return self.files[name]


class Subscriber:
    """mosquitto_sub on the topics, QoS 1; each payload in hex, so that any byte comes through.
    With a client id it keeps a session of its own on the broker (clean session off)."""

    def __init__(self, broker, topics, client):
        self.broker = broker
        self.probe = "probe/" + uuid.uuid4().hex
        self.path = os.path.join(broker.folder, "sub-%s.txt" % uuid.uuid4().hex)
        self.out = open(self.path, "w", encoding="utf-8")
        arguments = ["mosquitto_sub", *broker.client_arguments(), "-q", "1", "-F", "%r %t %x",
                     "-t", self.probe]
        for topic in topics:
            arguments += ["-t", topic]
        if client:
            arguments += ["-c", "-i", client]
        self.proc = subprocess.Popen(arguments, stdout=self.out, stderr=subprocess.DEVNULL)

    def messages(self):
        with open(self.path, encoding="utf-8") as f:
            fields = [line.rstrip("\n").split(" ", 2) for line in f if line.endswith("\n")]
        return [[f[0] == "1", f[1], f[2] if len(f) == 3 else ""] for f in fields
                if len(f) >= 2]

    def probes(self):
        return sum(1 for _, t, _ in self.messages() if t == self.probe)

    def wait_subscribed(self):
        """A probe published with mosquitto_pub now comes back: after a broker's restart the
        probes of before say nothing of a subscriber that has not come back yet."""
        before = self.probes()
        for _ in range(100):
            subprocess.run(["mosquitto_pub", *self.broker.client_arguments(), "-t", self.probe,
                            "-m", "probe"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if mosquitto_rig.wait_for(lambda: self.probes() > before, 0.2):
                return True
        return False

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.out.close()


class Service:
    def __init__(self, prefix):
        self.prefix = prefix
        self.folder = tempfile.mkdtemp(prefix="varnel-win-broker-")
        self.lock = threading.Lock()
        self.brokers = {}
        self.subscribers = {}

    def answer(self, request):
        op = request["op"]
        if op == "broker":
            options = request.get("options", {})
            certificates = None
            if options.get("certFile"):
                # The broker reads the test's PEM files where the prefix keeps them.
                certificates = PemFiles({
                    name: host_path(self.prefix, options[key]) for name, key in (
                        ("ca.crt", "caFile"), ("broker.crt", "certFile"),
                        ("broker.key", "keyFile"))})
            folder = tempfile.mkdtemp(dir=self.folder)
            broker = mosquitto_rig.Broker(folder, certificates, options.get("user") or None,
                                          options.get("password") or None,
                                          options.get("persistence", False), start=False)
            with self.lock:
                key = len(self.brokers) + 1
                self.brokers[key] = broker
            return {"id": key, "port": broker.port, "folder": windows_path(folder)}
        if op == "subscribe":
            broker = [b for b in self.brokers.values() if b.port == request["port"]][0]
            subscriber = Subscriber(broker, request["topics"], request.get("client", ""))
            with self.lock:
                key = len(self.subscribers) + 1
                self.subscribers[key] = subscriber
            return {"id": key}
        if op in ("wait_subscribed", "messages", "unsubscribe"):
            subscriber = self.subscribers[request["id"]]
            if op == "wait_subscribed":
                return {"ok": subscriber.wait_subscribed()}
            if op == "messages":
                return {"messages": [m for m in subscriber.messages() if m[1] != subscriber.probe]}
            subscriber.close()
            return {}
        broker = self.brokers[request["id"]]
        if op == "start":
            return {"ok": broker.start()}
        if op == "log":
            return {"log": broker.log_text()}
        {"stop": broker.stop, "pause": broker.pause, "kill": broker.kill,
         "close": broker.close}[op]()
        return {}

    def close(self):
        for subscriber in self.subscribers.values():
            subscriber.close()
        for broker in self.brokers.values():
            broker.kill()
            broker.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if "--gtest_list_tests" in args.command:
        return subprocess.run(args.command).returncode
    why = mosquitto_rig.missing_tools()
    if why:
        print(why)
        return 1
    service = Service(args.prefix)

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            request = json.loads(self.rfile.readline())
            try:
                reply = service.answer(request)
            except Exception as error:  # the test hears of it, and says what it asked
                reply = {"error": "%s: %r" % (request.get("op"), error)}
            self.wfile.write(json.dumps(reply).encode() + b"\n")

    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, VARNEL_TEST_BROKER_SERVICE="127.0.0.1:%d" % server.server_address[1])
    try:
        return subprocess.run(args.command, env=env).returncode
    finally:
        server.shutdown()
        service.close()


if __name__ == "__main__":
    sys.exit(main())
