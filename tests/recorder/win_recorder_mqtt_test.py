"""varnel-recorder.exe under wine publishing to Debian's mosquitto on 127.0.0.1, against the host's
varnel-sim on a COM port; mosquitto_sub is the independent subscriber and Python's csv reads the
record the readings are compared with. Plain, TLS with the CA the test made, TLS with a user and
a password file; a certificate that cannot be trusted (another CA's, or one not naming the host)
and a password file that Everyone may read are each refused in one line while the record goes on. Every run ends on Ctrl+C: "offline"
to the broker, exit 0.

    win_recorder_mqtt_test.py --prefix WINEPREFIX --sim HOST_VARNEL_SIM --grant GRANT.exe
        -- EMULATOR... varnel-recorder.exe
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "publish"))
import mosquitto_rig  # noqa: E402
from winrecorder import WinBench, missing_tools, verdict, wait_for, windows_path  # noqa: E402

COM = "COM47"
PROFILE = "WinMqttTest%d" % os.getpid()
TOPIC = "varnel/" + PROFILE
KEYS = ["voltage", "current", "active_power", "apparent_power", "power_factor", "voltage_range",
        "current_range"]
ARGS = None


class WinRecorderMqttTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bench = WinBench(ARGS.prefix, ARGS.sim, ARGS.command, PROFILE, COM).__enter__()
        cls.home = tempfile.mkdtemp(prefix="varnel-win-mqtt-")
        cls.certificates = mosquitto_rig.Certificates(cls.home)

    @classmethod
    def tearDownClass(cls):
        cls.bench.__exit__(None, None, None)
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        self.folder = self.bench.profile_folder()
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)

    def broker(self, **options):
        broker = mosquitto_rig.Broker(self.home, **options)
        self.addCleanup(broker.close)
        subscriber = mosquitto_rig.Subscriber(broker, [TOPIC + "/#", "homeassistant/#"])
        self.addCleanup(subscriber.stop)
        return broker, subscriber

    def settings(self, broker, **mqtt):
        keys = {"Enabled": "1", "Host": "127.0.0.1", "Port": str(broker.port), **mqtt}
        # The profile API's file, as the dialog writes it: UTF-8, Windows' line ends.
        with open(os.path.join(self.folder, "Settings.txt"), "w", encoding="utf-8",
                  newline="\r\n") as f:
            f.write("[MQTT]\n" + "".join("%s=%s\n" % kv for kv in keys.items()))

    def password_file(self, password):
        """The password in a file of the profile's that wine gives its owner alone."""
        path = os.path.join(self.folder, "mqtt-password.txt")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.write(fd, password.encode() + b"\r\n")
        os.close(fd)
        return path

    def start(self):
        recorder = self.bench.start()
        self.addCleanup(recorder.kill)
        return recorder

    def broker_lines(self, recorder):
        return [line for line in recorder.lines() if "Брокер" in line or "MQTT" in line]

    def record(self):
        """The record's rows after its head, read by Python's csv."""
        files = self.bench.records()
        self.assertEqual(len(files), 1, files)
        with open(files[0], encoding="utf-8-sig", newline="") as f:
            delimiter = ";" if "Время;" in f.readline() else ","
            f.seek(0)
            return list(csv.reader(f, delimiter=delimiter))[1:]

    def assert_published_and_stopped(self, recorder, subscriber, readings=3):
        """The readings arrive, then Ctrl+C: exit 0, "offline" after "online", and every
        reading of the record arrived once, in order, with the record's time and values."""
        self.assertTrue(wait_for(lambda: len(subscriber.payloads(TOPIC + "/state")) >= readings,
                                 90), recorder.lines())
        self.assertEqual(recorder.ctrl_c(), 0, recorder.lines())
        self.assertTrue(wait_for(
            lambda: subscriber.payloads(TOPIC + "/availability")[-1:] == ["offline"], 10),
            subscriber.messages())
        self.assertIn("online", subscriber.payloads(TOPIC + "/availability"))
        self.assertEqual(self.broker_lines(recorder), [])
        rows = self.record()
        states = [json.loads(p) for p in subscriber.payloads(TOPIC + "/state")]
        self.assertEqual([s["time"] for s in states], [row[0] for row in rows])
        for state, row in zip(states, rows):
            self.assertEqual([float(state[k]) for k in KEYS],
                             [float(field.replace(",", ".")) for field in row[1:]])
        return states

    # The discovery configs are retained, one per quantity, pointing at the bench's topics.
    def test_plain_every_reading_arrives_once_and_ctrl_c_says_offline(self):
        broker, subscriber = self.broker()
        self.settings(broker)
        recorder = self.start()
        states = self.assert_published_and_stopped(recorder, subscriber)
        self.assertEqual(float(states[0]["voltage"]), 230.0)
        configs = [(t, json.loads(p)) for _, t, p in subscriber.messages()
                   if t.startswith("homeassistant/sensor/")]
        self.assertEqual(len(configs), 5, configs)
        # Kept by the broker: a subscriber that comes after the recorder has gone gets them.
        later = mosquitto_rig.Subscriber(broker, ["homeassistant/#"])
        self.addCleanup(later.stop)
        self.assertTrue(wait_for(lambda: len(later.messages()) >= 5, 10), later.messages())
        self.assertEqual(sorted((r, t) for r, t, _ in later.messages()),
                         sorted((True, t) for t, _ in configs))
        for topic, config in configs:
            self.assertTrue(topic.endswith("/config"), topic)
            self.assertEqual(config["availability_topic"], TOPIC + "/availability")
            self.assertEqual(config["state_topic"], TOPIC + "/state")
            self.assertEqual(config["device"]["manufacturer"], "Orlamet")

    # The Windows libmosquitto on the kit's OpenSSL: the broker's certificate checked against
    # the CA file and the name the settings give, and then a user and a password from a file.
    def test_tls_with_the_ca_and_then_a_user_and_a_password_file(self):
        cases = [("CA", {}),
                 ("CA, user and password", {"user": "bench", "password": "пароль-1"})]
        for name, options in cases:
            with self.subTest(name):
                self.setUp()
                broker, subscriber = self.broker(certificates=self.certificates, **options)
                mqtt = {"Host": "localhost",
                        "CAFile": windows_path(self.certificates.file("ca.crt"))}
                if options:
                    mqtt["User"] = options["user"]
                    path = self.password_file(options["password"])
                    mqtt["PasswordFile"] = windows_path(path)
                self.settings(broker, **mqtt)
                recorder = self.start()
                self.assert_published_and_stopped(recorder, subscriber)
                if options:
                    self.assertIn("u'bench'", broker.log_text())

    # Refused, said in one line once, and the record goes on without the broker.
    def assert_refused_once(self, recorder, words):
        self.assertTrue(recorder.wait_said("Брокер недоступен"), recorder.lines())
        self.assertTrue(wait_for(lambda: len(self.bench.records()) == 1 and
                                 len(self.record()) >= 4, 90), recorder.lines())
        lines = self.broker_lines(recorder)
        self.assertEqual(len(lines), 1, recorder.lines())
        for word in words:
            self.assertIn(word, lines[0])
        self.assertEqual(recorder.ctrl_c(), 0, recorder.lines())

    # A CA that signed nothing of the broker's, and the right CA with a host the certificate
    # does not name (the address itself): the name is checked, not only the signature.
    def test_a_broker_whose_certificate_cannot_be_trusted_is_refused_once(self):
        cases = [("another CA", "other-ca.crt", "localhost"),
                 ("a host the certificate does not name", "ca.crt", "127.0.0.1")]
        for name, ca, host in cases:
            with self.subTest(name):
                self.setUp()
                broker, subscriber = self.broker(certificates=self.certificates)
                self.settings(broker, Host=host,
                              CAFile=windows_path(self.certificates.file(ca)))
                recorder = self.start()
                self.assert_refused_once(recorder, ["Не удаётся установить защищённое соединение",
                                                    "%s:%d" % (host, broker.port)])
                self.assertEqual(subscriber.payloads(TOPIC + "/state"), [])

    # Everyone given read access through the Win32 calls (wine's icacls only pretends to), as a
    # careless copy or a folder's inherited access would leave it: the password is not used, and
    # the line says what to type to mend it.
    def test_a_password_file_that_everyone_may_read_is_refused_with_the_icacls_advice(self):
        broker, subscriber = self.broker(user="bench", password="secret")
        path = self.password_file("secret")
        if subprocess.run(ARGS.command[:-1] + [ARGS.grant, windows_path(path)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this file system keeps no access list for the test to widen")
        self.settings(broker, User="bench", PasswordFile=windows_path(path))
        recorder = self.start()
        self.assert_refused_once(recorder, ["доступен другим пользователям", "icacls",
                                            "/inheritance:r"])
        self.assertEqual(subscriber.payloads(TOPIC + "/state"), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--grant", required=True)
    parser.add_argument("-k", action="append", default=[], help="unittest's: the tests to run")
    parser.add_argument("command", nargs="+")
    ARGS = parser.parse_args()
    selection = [argument for pattern in ARGS.k for argument in ("-k", pattern)]
    why = missing_tools(ARGS.sim) or mosquitto_rig.missing_tools()
    if why:
        print(why)
        return verdict.FAILED
    result = unittest.main(argv=[sys.argv[0], "-v", *selection], exit=False).result
    return verdict.outcome(result)


if __name__ == "__main__":
    sys.exit(main())
