"""The recorder's cost of serving its line: two varnel-recorder processes at once, each with
--serve on a loopback port and a varnel-sim of its own on a pseudo-terminal; eight clients read
registers 0 to 22 of one five times a second (raw Modbus TCP on a socket each, every request's
time to its answer taken), the other serves no one. Each round gives the CPU per minute of
each, from 5 s after its start, and their ratio; rounds alternate which recorder starts first.
The line's reads are counted in each simulator's log. Not part of CI: figures depend on the
machine.

usage: bench/recorder-serve.py --recorder PATH --sim PATH [--seconds N] [--rounds N] [--out FILE]"""

import argparse
import os
import re
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 8
PERIOD_S = 0.2


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start(recorder, sim, home, name):
    link = os.path.join(home, name + "-tty")
    log = os.path.join(home, name + "-sim.log")
    simulator = subprocess.Popen([sim, "--link", link, "--log", log], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    while not os.path.exists(link):
        time.sleep(0.05)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               LC_ALL="C.UTF-8")
    env.pop("XDG_DOCUMENTS_DIR", None)
    said = os.path.join(home, name + ".log")
    proc = subprocess.Popen([recorder, "--profile", name, "--port", link, "--serve", "0"],
                            env=env, stdout=subprocess.DEVNULL, stderr=open(said, "w"))
    port = None
    while port is None:
        time.sleep(0.05)
        with open(said) as f:
            found = re.search(r"tcp://127\.0\.0\.1:(\d+)", f.read())
        port = int(found.group(1)) if found else None
    return simulator, proc, port, log


class Client(threading.Thread):
    def __init__(self, port, stopping):
        super().__init__(daemon=True)
        self.port = port
        self.stopping = stopping
        self.latencies = []
        self.failures = 0

    def run(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        transaction = 0
        while not self.stopping.is_set():
            transaction = (transaction + 1) & 0xFFFF
            request = struct.pack(">HHHBBHH", transaction, 0, 6, 10, 3, 0, 23)
            began = time.perf_counter()
            s.sendall(request)
            answer = b""
            while len(answer) < 9 + 46:
                piece = s.recv(256)
                if not piece:
                    return
                answer += piece
            self.latencies.append(time.perf_counter() - began)
            if answer[7] != 3:
                self.failures += 1
            self.stopping.wait(PERIOD_S)
        s.close()


def reads(log):
    with open(log) as f:
        return sum(1 for line in f if line.endswith("request : 0A 03 00 00 00 17 04 BF\n"))


def one_round(recorder, sim, seconds, served_first):
    home = tempfile.mkdtemp(prefix="varnel-bench-serve-")
    order = ["served", "idle"] if served_first else ["idle", "served"]
    started = {}
    stopping = threading.Event()
    try:
        for name in order:
            started[name] = start(recorder, sim, home, name)
        time.sleep(5)
        clients = [Client(started["served"][2], stopping) for _ in range(CLIENTS)]
        cpu0 = {name: cpu_seconds(s[1].pid) for name, s in started.items()}
        reads0 = {name: reads(s[3]) for name, s in started.items()}
        began = time.monotonic()
        for client in clients:
            client.start()
        time.sleep(seconds)
        stopping.set()
        for client in clients:
            client.join(10)
        elapsed = time.monotonic() - began
        cpu = {name: (cpu_seconds(s[1].pid) - cpu0[name]) * 60 / elapsed
               for name, s in started.items()}
        line = {name: (reads(s[3]) - reads0[name]) / elapsed for name, s in started.items()}
    finally:
        for simulator, proc, _, _ in started.values():
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
            simulator.send_signal(signal.SIGTERM)
            simulator.wait(timeout=30)
        subprocess.run(["rm", "-rf", home], check=False)
    latencies = sorted(x for c in clients for x in c.latencies)
    return {
        "ratio": cpu["served"] / cpu["idle"],
        "served_ms": cpu["served"] * 1000,
        "idle_ms": cpu["idle"] * 1000,
        "answers": len(latencies) / elapsed,
        "failures": sum(c.failures for c in clients),
        "median_ms": statistics.median(latencies) * 1000,
        "p99_ms": latencies[int(len(latencies) * 0.99)] * 1000,
        "max_ms": latencies[-1] * 1000,
        "line_served": line["served"],
        "line_idle": line["idle"],
    }


def spread(values, fmt):
    return "%s (%s–%s)" % (fmt % statistics.median(values), fmt % min(values), fmt % max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--out")
    args = parser.parse_args()
    rounds = []
    for i in range(args.rounds):
        rounds.append(one_round(args.recorder, args.sim, args.seconds, i % 2 == 0))
        print("round %d: %r" % (i + 1, rounds[-1]), file=sys.stderr)

    def row(what, key, fmt):
        return "| %s | %s |" % (what, spread([r[key] for r in rounds], fmt))

    text = "\n".join([
        "| varnel-recorder --serve, %d clients at 5 Hz beside none, %d s, %d rounds | "
        "Median (range) |" % (CLIENTS, args.seconds, len(rounds)),
        "|---|---|",
        row("CPU, serving eight ÷ serving none", "ratio", "%.2f"),
        row("CPU a minute, serving eight", "served_ms", "%.0f ms"),
        row("CPU a minute, serving none", "idle_ms", "%.0f ms"),
        row("answers a second, all clients", "answers", "%.1f"),
        row("request to answer, median", "median_ms", "%.2f ms"),
        row("request to answer, 99th percentile", "p99_ms", "%.2f ms"),
        row("request to answer, slowest", "max_ms", "%.2f ms"),
        row("the line's reads a second, serving eight", "line_served", "%.2f"),
        row("the line's reads a second, serving none", "line_idle", "%.2f"),
        row("answers that were no registers", "failures", "%d"),
    ]) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
