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


class RecorderMqttTest(simtest.SimTestCase):
    def setUp(self):
        for tool in (BROKER, "mosquitto_sub"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed (tools/setup.sh installs it)")
        self.home = tempfile.mkdtemp(prefix="varnel-mqtt-test-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.broker = Broker(self.home)
        self.addCleanup(self.broker.stop)
        self.folder = os.path.join(self.home, recorder_test.PROFILES, PROFILE)
        os.makedirs(self.folder)

    def settings(self, port, mqtt_port=None):
        with open(os.path.join(self.folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write(f"[Main]\nPort={port}\n[MQTT]\nEnabled=1\nHost=127.0.0.1\n"
                    f"Port={mqtt_port or self.broker.port}\n")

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


if __name__ == "__main__":
    simtest.main()
