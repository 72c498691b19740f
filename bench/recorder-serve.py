"""The recorder's cost of serving its line, beside the floor of any server. In each round, at
once: a varnel-recorder with --serve on a loopback port that eight clients read registers 0 to 22
of five times a second, the same recorder serving no one, and three servers of the bench's own
(varnel-serve-floor) that answer eight clients each with the same requests from a fixed buffer:
on epoll and plain system calls (what the kernel's socket work alone costs), in Qt's event loop
with plain system calls on each client's descriptor (what the event loop adds), and on QTcpServer
and QTcpSocket as the recorder has them (what Qt's sockets add). Each recorder has a varnel-sim
of its own on a pseudo-terminal; every client is a raw socket of its own, every request's time
to its answer taken. CPU is the kernel's count of each process's time on a CPU, in nanoseconds
(/proc/PID/task/*/schedstat), from 5 s after the start; rounds alternate the order of the
starts. The line's reads are counted in each simulator's log. Not part of CI: figures depend on
the machine.

usage: bench/recorder-serve.py --recorder PATH --sim PATH --floor PATH [--seconds N]
                               [--rounds N] [--out FILE]"""

import argparse
import glob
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
SUBJECTS = ("served", "idle", "floor", "notifier", "qtfloor")
FLOORS = {"floor": [], "notifier": ["--notifier"], "qtfloor": ["--qt"]}


def cpu_seconds(pid):
    """Every thread's time on a CPU so far, in seconds, at the kernel's nanoseconds."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


def wait_for_file(path):
    while not os.path.exists(path):
        time.sleep(0.05)


def start_recorder(recorder, sim, home, name):
    link = os.path.join(home, name + "-tty")
    log = os.path.join(home, name + "-sim.log")
    simulator = subprocess.Popen([sim, "--link", link, "--log", log], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    wait_for_file(link)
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
    return {"procs": [proc, simulator], "pid": proc.pid, "port": port, "log": log}


def start_floor(floor, args):
    proc = subprocess.Popen([floor] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    port = int(proc.stdout.readline().split()[1])
    return {"procs": [proc], "pid": proc.pid, "port": port, "log": None}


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
            if answer[7] != 3 or struct.unpack(">H", answer[:2])[0] != transaction:
                self.failures += 1
            self.stopping.wait(PERIOD_S)
        s.close()


def reads(log):
    if log is None:
        return 0
    with open(log) as f:
        return sum(1 for line in f if line.endswith("request : 0A 03 00 00 00 17 04 BF\n"))


def stop(procs):
    for proc in procs:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def one_round(args, n):
    home = tempfile.mkdtemp(prefix="varnel-bench-serve-")
    # Each round starts the subjects in another order.
    order = SUBJECTS[n % len(SUBJECTS):] + SUBJECTS[:n % len(SUBJECTS)]
    if n % 2 == 1:
        order = tuple(reversed(order))
    started = {}
    stopping = threading.Event()
    clients = {}
    try:
        for name in order:
            if name in ("served", "idle"):
                started[name] = start_recorder(args.recorder, args.sim, home, name)
            else:
                started[name] = start_floor(args.floor, FLOORS[name])
        time.sleep(5)
        clients = {name: [Client(started[name]["port"], stopping) for _ in range(CLIENTS)]
                   for name in ("served",) + tuple(FLOORS)}
        cpu0 = {name: cpu_seconds(s["pid"]) for name, s in started.items()}
        reads0 = {name: reads(s["log"]) for name, s in started.items()}
        began = time.monotonic()
        for group in clients.values():
            for client in group:
                client.start()
        time.sleep(args.seconds)
        stopping.set()
        for group in clients.values():
            for client in group:
                client.join(10)
        elapsed = time.monotonic() - began
        cpu = {name: (cpu_seconds(s["pid"]) - cpu0[name]) * 60 / elapsed
               for name, s in started.items()}
        line = {name: (reads(s["log"]) - reads0[name]) / elapsed for name, s in started.items()}
    finally:
        for s in started.values():
            stop(s["procs"])
        subprocess.run(["rm", "-rf", home], check=False)
    result = {"served_ms": cpu["served"] * 1000, "idle_ms": cpu["idle"] * 1000,
              **{f + "_ms": cpu[f] * 1000 for f in FLOORS},
              "ratio": cpu["served"] / cpu["idle"],
              **{f + "_ratio": (cpu["idle"] + cpu[f]) / cpu["idle"] for f in FLOORS},
              **{"over_" + f: (cpu["served"] - cpu["idle"]) / cpu[f] for f in FLOORS},
              "line_served": line["served"], "line_idle": line["idle"]}
    for name, group in clients.items():
        latencies = sorted(x for c in group for x in c.latencies)
        result[name + "_answers"] = len(latencies) / elapsed
        result[name + "_failures"] = sum(c.failures for c in group)
        result[name + "_median_ms"] = statistics.median(latencies) * 1000
        result[name + "_p99_ms"] = latencies[int(len(latencies) * 0.99)] * 1000
        result[name + "_max_ms"] = latencies[-1] * 1000
    return result


def spread(values, fmt):
    return "%s (%s–%s)" % (fmt % statistics.median(values), fmt % min(values), fmt % max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--out")
    args = parser.parse_args()
    rounds = []
    for i in range(args.rounds):
        rounds.append(one_round(args, i))
        print("round %d: %r" % (i + 1, rounds[-1]), file=sys.stderr)

    def row(what, key, fmt):
        return "| %s | %s |" % (what, spread([r[key] for r in rounds], fmt))

    text = "\n".join([
        "| %d clients at 5 Hz, %d s, %d alternating rounds | Median (range) |"
        % (CLIENTS, args.seconds, len(rounds)),
        "|---|---|",
        row("CPU a minute, varnel-recorder serving eight", "served_ms", "%.1f ms"),
        row("CPU a minute, varnel-recorder serving none", "idle_ms", "%.1f ms"),
        row("CPU a minute, the floor on epoll serving eight", "floor_ms", "%.1f ms"),
        row("CPU a minute, the floor in Qt's event loop serving eight", "notifier_ms", "%.1f ms"),
        row("CPU a minute, the floor on QTcpSocket serving eight", "qtfloor_ms", "%.1f ms"),
        row("varnel-recorder serving eight ÷ serving none", "ratio", "%.2f"),
        row("(serving none + the floor on epoll) ÷ serving none", "floor_ratio", "%.2f"),
        row("(serving none + the floor in Qt's event loop) ÷ serving none", "notifier_ratio",
            "%.2f"),
        row("(serving none + the floor on QTcpSocket) ÷ serving none", "qtfloor_ratio", "%.2f"),
        row("what serving eight adds ÷ the floor on epoll", "over_floor", "%.2f"),
        row("what serving eight adds ÷ the floor in Qt's event loop", "over_notifier", "%.2f"),
        row("what serving eight adds ÷ the floor on QTcpSocket", "over_qtfloor", "%.2f"),
        row("answers a second, varnel-recorder", "served_answers", "%.1f"),
        row("request to answer, varnel-recorder, median", "served_median_ms", "%.2f ms"),
        row("request to answer, varnel-recorder, 99th percentile", "served_p99_ms", "%.2f ms"),
        row("request to answer, varnel-recorder, slowest", "served_max_ms", "%.2f ms"),
        row("request to answer, the floor on epoll, median", "floor_median_ms", "%.2f ms"),
        row("request to answer, the floor on epoll, slowest", "floor_max_ms", "%.2f ms"),
        row("the line's reads a second, serving eight", "line_served", "%.2f"),
        row("the line's reads a second, serving none", "line_idle", "%.2f"),
        row("answers that were not the registers asked for", "served_failures", "%d"),
    ]) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
