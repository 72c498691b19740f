"""A lab on one machine: N varnel-recorders, each with a varnel-sim of its own, publishing to one
Mosquitto broker for a while; mosquitto_sub counts every reading of every bench and compares the
count with the rows of each bench's record, which is the lossless copy. Prints each bench's
figures and the broker's and the recorders' CPU. Not part of CI: it takes minutes.

usage: bench/lab.py --build BUILD [--benches 20] [--seconds 120]"""

import argparse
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

# Debian installs the broker in /usr/sbin, which a plain user's PATH leaves out.
BROKER = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "mosquitto"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_sim(build, work, name):
    link = os.path.join(work, f"tty-{name}")
    proc = subprocess.Popen([os.path.join(build, "tools/varnel-sim"), "--link", link],
                            stdout=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if line.startswith("Port="):
            return proc, link
    raise SystemExit("varnel-sim did not start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--benches", type=int, default=20)
    parser.add_argument("--seconds", type=int, default=120)
    a = parser.parse_args()
    for tool in (BROKER, "mosquitto_sub"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing: run tools/setup.sh")
    work = tempfile.mkdtemp(prefix="varnel-lab-")
    port = free_port()
    config = os.path.join(work, "mosquitto.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\n")
    broker = subprocess.Popen([BROKER, "-c", config], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    sub_out = open(os.path.join(work, "sub.txt"), "w", encoding="utf-8")
    subscriber = subprocess.Popen(["mosquitto_sub", "-p", str(port), "-q", "1", "-v",
                                   "-t", "varnel/+/state"], stdout=sub_out)
    time.sleep(0.5)
    home = os.path.join(work, "home")
    sims, recorders = [], []
    for n in range(a.benches):
        name = f"bench{n + 1:02d}"
        sim, link = start_sim(a.build, work, name)
        folder = os.path.join(home, "Documents/Orlamet/Varnel/Профили", name)
        os.makedirs(folder)
        with open(os.path.join(folder, "Settings.txt"), "w", encoding="utf-8") as f:
            f.write(f"[Main]\nPort={link}\n[MQTT]\nEnabled=1\nHost=127.0.0.1\nPort={port}\n")
        sims.append(sim)
        recorders.append(subprocess.Popen(
            [os.path.join(a.build, "recorder/varnel-recorder"), "--profile", name],
            env=dict(os.environ, HOME=home), stderr=subprocess.DEVNULL))
    time.sleep(a.seconds)
    recorder_cpu = sum(cpu_seconds(r.pid) for r in recorders)
    broker_cpu = cpu_seconds(broker.pid)
    for r in recorders:
        r.send_signal(signal.SIGTERM)
    codes = [r.wait(timeout=60) for r in recorders]
    time.sleep(1)
    subscriber.terminate()
    subscriber.wait(timeout=10)
    sub_out.close()
    broker.terminate()
    broker.wait(timeout=10)
    for sim in sims:
        sim.terminate()
        sim.wait(timeout=10)

    received = {}
    with open(os.path.join(work, "sub.txt"), encoding="utf-8") as f:
        for line in f:
            topic, payload = line.rstrip("\n").split(" ", 1)
            received.setdefault(topic.split("/")[1], []).append(json.loads(payload)["time"])
    lost = 0
    for n in range(a.benches):
        name = f"bench{n + 1:02d}"
        record = glob.glob(os.path.join(home, "Documents/Orlamet/Varnel/Профили", name,
                                        "Записи", "*.csv"))[0]
        with open(record, encoding="utf-8-sig", newline="") as f:
            rows = [row[0] for row in list(csv.reader(f))[1:]]
        times = received.get(name, [])
        missing = sorted(set(rows) - set(times))
        lost += len(missing)
        print(f"{name}: {len(rows)} rows, {len(times)} readings received, "
              f"{len(missing)} missing, {len(times) - len(set(times))} twice, "
              f"in order: {times == sorted(times)}")
    print(f"{a.benches} benches for {a.seconds} s: {lost} readings lost; exit codes "
          f"{sorted(set(codes))}")
    print(f"CPU: broker {broker_cpu:.2f} s, recorders {recorder_cpu:.2f} s in all "
          f"({recorder_cpu / a.benches:.2f} s each)")
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if lost or any(codes) else 0)


if __name__ == "__main__":
    main()
