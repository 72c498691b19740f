"""varnel-recorder publishing to a real Mosquitto broker, started here on a free port with a
configuration of its own, against varnel-sim; mosquitto_sub is the independent subscriber, and
Python's csv module reads the record the readings are compared with.

usage: recorder_mqtt_test.py --sim VARNEL_SIM --recorder VARNEL_RECORDER"""

import csv
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# Debian installs the broker in /usr/sbin, which a plain user's PATH leaves out.
BROKER = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "mosquitto"

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder_test  # noqa: E402  (takes --recorder and --check out of the arguments)
import simtest  # noqa: E402

PROFILE = "стенд-1"
TOPIC = "varnel/" + PROFILE


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    def __init__(self, folder):
        self.port = free_port()
        config = os.path.join(folder, "mosquitto.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                    f"persistence false\nlog_dest stderr\n")
        self.log = open(os.path.join(folder, "mosquitto.log"), "w", encoding="utf-8")
        self.proc = subprocess.Popen([BROKER, "-c", config], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        recorder_test.wait_for(self.listening, 10)

    def listening(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.log.close()


class Subscriber:
    """mosquitto_sub on every topic of the bench, one "topic payload" line each, retained too."""

    def __init__(self, broker, folder):
        self.path = os.path.join(folder, "sub-%d.txt" % time.monotonic_ns())
        self.out = open(self.path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-v", "-q", "1",
             "-t", TOPIC + "/#", "-t", "homeassistant/#"], stdout=self.out,
            stderr=subprocess.STDOUT)

    def lines(self):
        with open(self.path, encoding="utf-8") as f:
            return [line.rstrip("\n").split(" ", 1) for line in f if " " in line]

    def payloads(self, topic):
        return [payload for t, payload in self.lines() if t == topic]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.out.close()


class DroppingBroker:
    """A broker of the test's own that answers each CONNECT with a CONNACK that accepts it, in
    the client's protocol, and closes the connection at once. It notes when each came."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.times = []
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.server.settimeout(0.2)
        while self.running:
            try:
                conn, _ = self.server.accept()
            except OSError:
                continue
            self.times.append(time.monotonic())
            with conn:
                conn.settimeout(5)
                try:
                    said = conn.recv(4096)
                except OSError:
                    continue
                name = said.find(b"MQTT")
                if not said or said[0] != 0x10 or name < 0 or name + 4 >= len(said):
                    continue
                v5 = said[name + 4] == 5
                conn.sendall(b"\x20\x03\x00\x00\x00" if v5 else b"\x20\x02\x00\x00")

    def stop(self):
        self.running = False
        self.thread.join(5)
        self.server.close()


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class RecorderMqttTest(simtest.SimTestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="varnel-mqtt-test-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.broker = Broker(self.home)
        self.addCleanup(self.broker.stop)
        self.folder = os.path.join(self.home, recorder_test.PROFILES, PROFILE)
        os.makedirs(self.folder)

    def settings(self, port, mqtt_port=None, mqtt=None):
        mqtt = mqtt or {}
        keys = {"Enabled": "1", "Host": "127.0.0.1", "Port": str(mqtt_port or self.broker.port),
                **mqtt}
        with open(os.path.join(self.folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write(f"[Main]\nPort={port}\n[MQTT]\n")
            f.write("".join(f"{key}={value}\n" for key, value in keys.items()))

    def start_all(self):
        sim = self.start()
        self.settings(sim.port)
        subscriber = Subscriber(self.broker, self.home)
        self.addCleanup(subscriber.stop)
        time.sleep(0.5)
        recorder = recorder_test.Recorder(self.home, "--profile", PROFILE)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        return sim, subscriber, recorder

    # Every accepted reading arrives once, in order, with the record's time and values; the
    # discovery configs are retained, one per quantity; SIGTERM says "offline" before the exit.
    def test_every_reading_arrives_once_with_the_records_values(self):
        _, subscriber, recorder = self.start_all()
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        self.assertTrue(recorder_test.wait_for(
            lambda: len(subscriber.payloads(TOPIC + "/state")) >= 4), recorder.lines())
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())
        self.assertTrue(recorder_test.wait_for(
            lambda: subscriber.payloads(TOPIC + "/availability")[-1:] == ["offline"], 10),
            subscriber.lines())
        self.assertIn("online", subscriber.payloads(TOPIC + "/availability"))

        record = glob.glob(os.path.join(self.folder, "Записи", "*.csv"))[0]
        with open(record, encoding="utf-8-sig", newline="") as f:
            delimiter = ";" if "Время;" in f.readline() else ","
            f.seek(0)
            rows = list(csv.reader(f, delimiter=delimiter))[1:]
        states = [json.loads(p) for p in subscriber.payloads(TOPIC + "/state")]
        self.assertEqual([s["time"] for s in states], [row[0] for row in rows])
        keys = ["voltage", "current", "active_power", "apparent_power", "power_factor",
                "voltage_range", "current_range"]
        for state, row in zip(states, rows):
            self.assertEqual([float(state[k]) for k in keys],
                             [float(field.replace(",", ".")) for field in row[1:]])

        configs = [(t, json.loads(p)) for t, p in subscriber.lines()
                   if t.startswith("homeassistant/sensor/")]
        self.assertEqual(len(configs), 5, configs)
        for topic, config in configs:
            self.assertTrue(topic.endswith("/config"))
            self.assertEqual(config["availability_topic"], TOPIC + "/availability")
            self.assertEqual(config["state_topic"], TOPIC + "/state")
            self.assertEqual(config["device"]["manufacturer"], "Orlamet")

    # A killed recorder says nothing itself: the broker publishes its will, "offline".
    def test_sigkill_shows_offline_by_the_will(self):
        _, subscriber, recorder = self.start_all()
        self.assertTrue(recorder_test.wait_for(
            lambda: "online" in subscriber.payloads(TOPIC + "/availability")), recorder.lines())
        recorder.stop(signal.SIGKILL)
        self.assertTrue(recorder_test.wait_for(
            lambda: subscriber.payloads(TOPIC + "/availability")[-1:] == ["offline"], 30),
            subscriber.lines())

    # No broker where the settings point: one line says so, and polling and the record go on.
    def test_a_broker_that_is_not_there_leaves_the_record_alone(self):
        sim = self.start()
        self.settings(sim.port, free_port())
        recorder = recorder_test.Recorder(self.home, "--profile", PROFILE)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        self.assertTrue(recorder.wait_said("Брокер недоступен"), recorder.lines())
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        record = glob.glob(os.path.join(self.folder, "Записи", "*.csv"))[0]
        self.assertTrue(recorder_test.wait_for(
            lambda: len(open(record, encoding="utf-8-sig").read().splitlines()) >= 4))
        self.assertEqual(len([line for line in recorder.lines() if "Брокер" in line]), 1,
                         recorder.lines())
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())

    # Each refused text is said in one line, once, quoting what the file holds with its control
    # characters spelled out; and polling and the record go on.
    def test_each_refused_setting_is_one_line_quoting_what_was_written(self):
        cases = [
            ({"Port": "abc"}, "«abc»"),
            ({"Port": "70000"}, "«70000»"),
            ({"Topic": "var\x00nel"}, "var\\x00nel"),
            ({"Topic": "varnel/#"}, "«varnel/#»"),
            ({"Topic": "varnel/+/x"}, "«varnel/+/x»"),
            ({"Topic": "varnel/\x1b[2Jbench"}, "varnel/\\x1b[2Jbench"),
            ({"Host": "bro\rker"}, "bro\\rker"),
        ]
        sim = self.start()
        for mqtt, quoted in cases:
            with self.subTest(mqtt=mqtt):
                self.settings(sim.port, mqtt=mqtt)
                recorder = recorder_test.Recorder(self.home, "--profile", PROFILE)
                self.addCleanup(lambda r=recorder: r.stop(signal.SIGKILL))
                self.assertTrue(recorder.wait_said("Брокер недоступен"), recorder.lines())
                self.assertTrue(recorder.wait_said("Связь с прибором"), recorder.lines())
                broker_lines = [line for line in recorder.lines() if "MQTT" in line]
                self.assertEqual(len(broker_lines), 1, recorder.lines())
                self.assertIn(quoted, broker_lines[0])
                with open(recorder.log_path, encoding="utf-8") as f:
                    text = f.read()
                self.assertFalse([c for c in text if ord(c) < 0x20 and c != "\n"], repr(text))
                self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())

    # A broker that takes each connection and closes it after its CONNACK: the recorder tries
    # ever more rarely, says so in two lines and then nothing more, and its memory stays flat.
    # Half a minute here; VARNEL_MQTT_WATCH_S (the long label) watches it for minutes.
    def test_a_broker_that_drops_every_connection_is_tried_ever_more_rarely(self):
        watch = float(os.environ.get("VARNEL_MQTT_WATCH_S", "30"))
        dropping = DroppingBroker()
        self.addCleanup(dropping.stop)
        sim = self.start()
        self.settings(sim.port, dropping.port)
        recorder = recorder_test.Recorder(self.home, "--profile", PROFILE)
        self.addCleanup(lambda: recorder.stop(signal.SIGKILL))
        self.assertTrue(recorder.wait_said("Запись в"), recorder.lines())
        start = time.monotonic()
        samples = []
        while time.monotonic() - start < watch:
            time.sleep(1)
            samples.append(rss_kib(recorder.proc.pid))
        times = [t - start for t in dropping.times]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertGreaterEqual(len(times), 4, times)
        # Each wait at least as long as the one before, up to the longest (30 s), give or take
        # the scheduler: no back-off that starts again at each CONNACK.
        for earlier, later in zip(gaps, gaps[1:]):
            self.assertGreaterEqual(later, min(earlier, 30) * 0.8, gaps)
        halves = [len([t for t in times if t < watch / 2]),
                  len([t for t in times if t >= watch / 2])]
        self.assertGreater(halves[0], halves[1], times)
        print(f"connections at {[round(t, 1) for t in times]} s; RSS {samples[0]} kB at 1 s, "
              f"{max(samples)} kB at most, {samples[-1]} kB at {len(samples)} s", flush=True)
        broker_lines = [line for line in recorder.lines() if "Брокер" in line]
        self.assertLessEqual(len(broker_lines), 2, recorder.lines())
        self.assertEqual(len(set(broker_lines)), len(broker_lines), recorder.lines())
        if watch >= 120:
            # Memory: the last minute's RSS against the second minute's, after start-up has
            # settled.
            self.assertLess(max(samples[-60:]) - max(samples[60:120]), 256, samples)
        self.assertEqual(recorder.stop(signal.SIGTERM), 0, recorder.lines())


if __name__ == "__main__":
    simtest.main(required_tools=(BROKER, "mosquitto_sub"))
