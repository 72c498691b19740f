"""varnel-recorder over Modbus TCP beside mbpoll -m tcp, each polling a varnel-sim --tcp of its
own once a second, in alternating rounds (the recorder over a pseudo-terminal beside them, for
what the network costs); CPU per minute of each client, the recorder's peak RSS, and the time
from the last byte of a read answer leaving the simulator to its row in the record. Not part of
CI: the figures depend on the machine.

usage: bench/tcp.py --build BUILD [--seconds 60] [--rounds 5]"""

import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figures import spread, steady_cpu_ms  # noqa: E402


def start_sim(build, work, name, tcp):
    log = os.path.join(work, f"sim-{name}.log")
    where = ["--tcp", "127.0.0.1:0"] if tcp else ["--link", os.path.join(work, f"tty-{name}")]
    proc = subprocess.Popen([os.path.join(build, "tools/varnel-sim"), "--log", log, *where],
                            stdout=subprocess.PIPE, text=True)
    for line in proc.stdout:
        if line.startswith("Port="):
            return proc, line[len("Port="):].strip(), log
    raise SystemExit("varnel-sim did not start")


def stop(proc, sig=signal.SIGTERM):
    proc.send_signal(sig)
    proc.wait(timeout=30)


def answer_times(log):
    """CLOCK_MONOTONIC ns at which the simulator finished writing each read answer."""
    times = []
    with open(log, encoding="utf-8") as f:
        for line in f:
            head, _, data = line.partition(" : ")
            fields = head.split()
            if len(fields) >= 3 and fields[2] == "answer" and "0A 03 2E" in data[:40]:
                times.append(int(fields[0]))
    return times


class RowWatch(threading.Thread):
    """Notes the CLOCK_MONOTONIC time at which each new row of the record appears."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.folder = folder
        self.times = []
        self.running = True
        self.start()

    def run(self):
        path, rows = None, 0
        while self.running:
            if path is None:
                found = glob.glob(os.path.join(self.folder, "*.csv"))
                path = found[0] if found else None
            if path is not None:
                with open(path, "rb") as f:
                    count = f.read().count(b"\r\n") - 1
                now = time.monotonic_ns()
                self.times += [now] * max(0, count - rows)
                rows = max(rows, count)
            time.sleep(0.0005)


def latencies(answers, rows):
    """Each read answer against the first row that appeared after it, in ms."""
    found = []
    for i, at in enumerate(answers):
        until = answers[i + 1] if i + 1 < len(answers) else float("inf")
        after = [t for t in rows if at < t < until]
        if after:
            found.append((after[0] - at) / 1e6)
    return found


def run_recorder(build, work, seconds, tcp, record=True):
    sim, port, log = start_sim(build, work, "recorder-tcp" if tcp else "recorder", tcp)
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_DOCUMENTS_DIR", None)
    proc = subprocess.Popen([os.path.join(build, "recorder/varnel-recorder"), "--profile", "bench",
                             "--port", port] + ([] if record else ["--no-record"]), env=env,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    watch = RowWatch(os.path.join(home, "Documents/Orlamet/Varnel/Профили/bench/Записи"))
    used = steady_cpu_ms(proc.pid, seconds)
    with open(f"/proc/{proc.pid}/status", encoding="ascii") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    watch.running = False
    watch.join()
    stop(proc)
    stop(sim)
    found = latencies(answer_times(log), watch.times)
    shutil.rmtree(home, ignore_errors=True)
    return {"cpu_ms": used, "maxrss_mib": peak / 1024,
            "latency_ms": statistics.median(found) if found else float("nan")}


def run_mbpoll(build, work, seconds):
    sim, port, _ = start_sim(build, work, "mbpoll-tcp", True)
    host, number = port.split("://", 1)[1].rsplit(":", 1)
    proc = subprocess.Popen(["mbpoll", "-m", "tcp", "-a", "10", "-p", number, "-0", "-r", "0",
                             "-c", "23", "-l", "1000", host],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    used = steady_cpu_ms(proc.pid, seconds)
    stop(proc, signal.SIGINT)
    stop(sim)
    return {"cpu_ms": used}


SUBJECTS = [
    ("recorder-tcp", "varnel-recorder over Modbus TCP, a record running",
     lambda b, w, s: run_recorder(b, w, s, True)),
    ("recorder-tcp-bare", "varnel-recorder over Modbus TCP --no-record",
     lambda b, w, s: run_recorder(b, w, s, True, False)),
    ("mbpoll-tcp", "mbpoll -m tcp", run_mbpoll),
    ("recorder", "varnel-recorder over a pseudo-terminal, a record running",
     lambda b, w, s: run_recorder(b, w, s, False)),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    a = parser.parse_args()
    if shutil.which("mbpoll") is None:
        raise SystemExit("mbpoll is missing: run tools/setup.sh")
    results = {name: [] for name, _, _ in SUBJECTS}
    work = tempfile.mkdtemp(prefix="varnel-bench-tcp-")
    try:
        for r in range(a.rounds):
            # Each round in another order, so no subject always follows the same one.
            order = SUBJECTS[r % len(SUBJECTS):] + SUBJECTS[:r % len(SUBJECTS)]
            for name, _, run in order:
                results[name].append(run(a.build, work, a.seconds))
                print(f"round {r + 1}: {name} {results[name][-1]}", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    scale = 60 / a.seconds
    print(f"{a.rounds} rounds of {a.seconds} s; median (range)\n")
    print("| subject | CPU ms per minute | peak RSS MiB | answer to row, ms |")
    print("|---|---|---|---|")
    for name, title, _ in SUBJECTS:
        rows = results[name]
        cpu = [x["cpu_ms"] * scale for x in rows]
        rss = [x.get("maxrss_mib", float("nan")) for x in rows]
        lat = [x.get("latency_ms", float("nan")) for x in rows]
        print(f"| {title} | {spread(cpu, 1)} | {spread(rss, 1)} | {spread(lat, 1)} |")
    ratios = [x["cpu_ms"] / y["cpu_ms"]
              for x, y in zip(results["recorder-tcp"], results["mbpoll-tcp"]) if y["cpu_ms"] > 0]
    over_pty = [x["cpu_ms"] / y["cpu_ms"]
                for x, y in zip(results["recorder-tcp"], results["recorder"]) if y["cpu_ms"] > 0]
    bare = [x["cpu_ms"] / y["cpu_ms"]
            for x, y in zip(results["recorder-tcp-bare"], results["mbpoll-tcp"]) if y["cpu_ms"] > 0]
    print()
    print(f"varnel-recorder over Modbus TCP ÷ mbpoll -m tcp, same round: {spread(ratios, 2)}")
    print(f"varnel-recorder over Modbus TCP --no-record ÷ mbpoll -m tcp, same round: "
          f"{spread(bare, 2)}")
    print(f"varnel-recorder over Modbus TCP ÷ over a pseudo-terminal, same round: {spread(over_pty, 2)}")


if __name__ == "__main__":
    main()
