"""Runs the panel (varnel-probe) and mbpoll against varnel-sim and writes the figures table."""

import argparse
import os
import platform
import resource
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

MODES = "Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности"


# Further options of the simulator, such as --noise 0 for a reading that holds still.
SIM_ARGS = []


def start_sim(exe, work, name):
    link = os.path.join(work, f"tty-{name}")
    log = os.path.join(work, f"sim-{name}.log")
    proc = subprocess.Popen([exe, "--link", link, "--log", log] + SIM_ARGS, stdout=subprocess.PIPE,
                            text=True)
    for line in proc.stdout:
        if line.startswith("Port="):
            return proc, link, log
    raise SystemExit("varnel-sim did not start")


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)


def read_answers(log):
    """Times at which the simulator finished writing a read response."""
    times = []
    with open(log, encoding="utf-8") as f:
        for line in f:
            parts = line.split(" : ")
            head = parts[0].split()
            if len(head) >= 3 and head[2] == "answer" and parts[1].startswith("0A 03 2E"):
                times.append(int(head[0]))
    return times


def run_panel(build, work, seconds):
    sim, port, log = start_sim(os.path.join(build, "tools/varnel-sim"), work, "panel")
    home = os.path.join(work, "home")
    settings = os.path.join(home, "Documents/Orlamet/Varnel")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "Settings.txt"), "w", encoding="utf-8") as f:
        f.write(f"[Main]\nPort={port}\nRate=9600\n[Parameters]\nModes={MODES}\n")
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
    env.pop("XDG_CONFIG_HOME", None)
    out = os.path.join(work, "probe.txt")
    launched = time.monotonic_ns()
    subprocess.run([os.path.join(build, "tools/varnel-probe"), str(seconds), out], env=env,
                   check=True, timeout=seconds + 120)
    stop(sim)

    probe = {"text": []}
    with open(out, encoding="utf-8") as f:
        for line in f:
            key, *values = line.split()
            if key == "text":
                probe["text"].append(int(values[0]))
            else:
                probe[key] = int(values[0])

    # Each read answer against the first panel text that changed after it.
    answers = read_answers(log)
    texts = sorted(probe["text"])
    latencies = []
    for i, at in enumerate(answers):
        until = answers[i + 1] if i + 1 < len(answers) else float("inf")
        after = [t for t in texts if at < t < until]
        if after:
            latencies.append((after[0] - at) / 1e6)
    return {
        # A reading that holds still changes no text after the first, so has no latency.
        "latency_median_ms": statistics.median(latencies) if latencies else float("nan"),
        "latency_max_ms": max(latencies, default=float("nan")),
        "latency_samples": len(latencies),
        "cpu_s": probe["cpu"] / 1e9,
        "maxrss_kb": probe["maxrss"],
        "panels": probe["panels"],
        "start_to_shown_ms": (probe["shown"] - launched) / 1e6,
    }


def run_mbpoll(build, work, seconds):
    sim, port, _ = start_sim(os.path.join(build, "tools/varnel-sim"), work, "mbpoll")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.Popen(["mbpoll", "-m", "rtu", "-a", "10", "-b", "9600", "-P", "none", "-0",
                             "-r", "0", "-c", "23", "-l", "1000", port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=30)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    stop(sim)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sim-arg", action="append", default=[],
                        help="passed on to varnel-sim; repeat for each word")
    a = parser.parse_args()
    SIM_ARGS.extend(a.sim_arg)
    if shutil.which("mbpoll") is None:
        raise SystemExit("mbpoll is missing: run tools/setup.sh")

    work = tempfile.mkdtemp(prefix="varnel-figures-")
    try:
        panel = run_panel(a.build, work, a.seconds)
        mbpoll_cpu = run_mbpoll(a.build, work, a.seconds)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    ratio = panel["cpu_s"] / mbpoll_cpu if mbpoll_cpu > 0 else float("inf")
    rows = [
        ("Response to screen, median (floor: the link's 46 ms silence)",
         f"{panel['latency_median_ms']:.1f} ms",
         f"{panel['latency_samples']} polls; slowest {panel['latency_max_ms']:.1f} ms"),
        (f"CPU time over {a.seconds} s of polling: panel", f"{panel['cpu_s'] * 1000:.0f} ms", ""),
        (f"CPU time over {a.seconds} s of polling: mbpoll", f"{mbpoll_cpu * 1000:.0f} ms",
         "same simulator, one read of 23 registers a second"),
        ("CPU ratio, panel / mbpoll", f"{ratio:.1f}", ""),
        ("Peak resident memory of the panel", f"{panel['maxrss_kb'] / 1024:.1f} MiB",
         f"{panel['panels']} panels shown"),
        ("Start to window shown (offscreen)", f"{panel['start_to_shown_ms']:.0f} ms",
         "from launching the process to the window exposed"),
    ]
    with open(a.out, "w", encoding="utf-8") as f:
        f.write("# Measured figures\n\n")
        f.write(f"Written by `bench/run-figures.sh` on {time.strftime('%Y-%m-%d', time.gmtime())}, "
                f"{platform.machine()}, {os.cpu_count()} CPUs, Release build, against "
                "`varnel-sim` on a pseudo-terminal at 9600 baud"
                + (f" (simulator options: `{' '.join(SIM_ARGS)}`)" if SIM_ARGS else "") + ".\n\n")
        f.write("| Figure | Value | Note |\n|---|---|---|\n")
        for name, value, note in rows:
            f.write(f"| {name} | {value} | {note} |\n")
    with open(a.out, encoding="utf-8") as f:
        print(f.read())


if __name__ == "__main__":
    main()
