"""Measures the panel (varnel-probe) against its floor (varnel-floor) and mbpoll, each polling a
varnel-sim of its own, and writes the figures table.

Every subject runs once per round and the rounds alternate, so that a machine that grows busier
halfway through weighs on every subject alike; the table gives each figure's median over the
rounds and its range, and each ratio is taken within a round before its median is.
"""

import argparse
import csv
import datetime
import math
import os
import platform
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# Debian installs the broker in /usr/sbin, which a plain user's PATH leaves out.
BROKER = shutil.which("mosquitto", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "mosquitto"

MODES = "Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности"

# Further options of the simulator, such as --noise 0 for a reading that holds still.
SIM_ARGS = []

# name: what it is, the probe's options, whether it runs under the X server, the chart's span.
PANEL_SUBJECTS = [
    ("panel", "the panel, offscreen", ["--fill"], False, None),
    ("record", "the panel, offscreen, a record running", ["--fill", "--record"], False, None),
    ("x-closed", "the panel under Xvfb, chart closed", ["--fill"], True, None),
    ("x-chart-1", "the panel under Xvfb, chart open at 1 min", ["--fill", "--chart"], True, 1),
    ("x-chart-10", "the panel under Xvfb, chart open at 10 min", ["--fill", "--chart"], True, 10),
    ("x-chart-60", "the panel under Xvfb, chart open at 60 min", ["--fill", "--chart"], True, 60),
    ("publish", "the panel, offscreen, publishing to a broker", ["--fill"], False, None),
    ("broker-away", "the panel, offscreen, its broker away", ["--fill"], False, None),
]

# Where the publishing subjects' [MQTT] points: the broker Figures.run starts, or a port nothing
# listens on.
MQTT_PORTS = {}

# name: what it is, the rows of the record the panel opens (a second apart, offscreen, polling).
OPEN_SUBJECTS = [
    ("open-night", "the panel opening a night's record (43,200 rows)", 43200),
    ("open-week", "the panel opening a week's record (604,800 rows)", 604800),
]


def write_record(path, rows):
    """A record as the panel writes it, with semicolons and decimal commas, written by Python's
    csv rather than the panel: a mains voltage that sags with the day's load, a load that rises
    by day, noise, a minute out every six hours and a surge now and then."""
    zone = datetime.timezone(datetime.timedelta(hours=3))
    start = datetime.datetime(2026, 12, 10, 18, 0, 0, 250000, tzinfo=zone)
    noise = random.Random(26)
    day = 86400
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        out = csv.writer(f, delimiter=";", lineterminator="\r\n")
        out.writerow(["Время", "Напряжение (V)", "Ток (A)", "Активная мощность (W)",
                      "Полная мощность (V•A)", "Коэф. мощности", "Предел по напряжению (V)",
                      "Предел по току (A)"])
        for i in range(rows):
            if i % 21600 < 60 and i >= 21600:
                continue
            at = start + datetime.timedelta(seconds=i)
            hour = (at.hour + at.minute / 60) / 24
            load = max(0.0, math.sin(math.pi * (hour - 0.25) / 0.6)) if 0.25 < hour < 0.85 else 0
            current = 0.6 + 1.6 * load + noise.gauss(0, 0.03) + (2.5 if i % 97331 < 40 else 0)
            u = 231.5 - 4 * load - 0.8 * (current - 0.6) + noise.gauss(0, 0.4)
            factor = min(0.99, 0.8 + 0.15 * load + noise.gauss(0, 0.005))
            out.writerow([at.isoformat(timespec="milliseconds"), f"{u:.2f}".replace(".", ","),
                          f"{current:.4f}".replace(".", ","),
                          f"{u * current * factor:.3f}".replace(".", ","),
                          f"{u * current:.3f}".replace(".", ","),
                          f"{factor:.4f}".replace(".", ","), "300", "2,5"])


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


def read_probe(path):
    probe = {"text": []}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, *values = line.split()
            if key == "text":
                probe["text"].append(int(values[0]))
            else:
                probe[key] = int(values[0])
    return probe


def latencies(log, texts):
    """Each read answer against the first panel text that changed after it, in ms."""
    answers = read_answers(log)
    texts = sorted(texts)
    found = []
    for i, at in enumerate(answers):
        until = answers[i + 1] if i + 1 < len(answers) else float("inf")
        after = [t for t in texts if at < t < until]
        if after:
            found.append((after[0] - at) / 1e6)
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(work):
    port = free_port()
    config = os.path.join(work, "mosquitto.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\n")
    proc = subprocess.Popen([BROKER, "-c", config], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return proc, port


def fresh_home(work, port, span, name=None):
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    settings = os.path.join(home, "Documents/Orlamet/Varnel")
    os.makedirs(settings)
    with open(os.path.join(settings, "Settings.txt"), "w", encoding="utf-8") as f:
        f.write(f"[Main]\nPort={port}\nRate=9600\n[Parameters]\nModes={MODES}\n")
        if span is not None:
            f.write(f"[Chart]\nSpan={span}\n")
        if name in MQTT_PORTS:
            f.write(f"[MQTT]\nEnabled=1\nHost=127.0.0.1\nPort={MQTT_PORTS[name]}\n")
    return home


def run_probe(build, work, seconds, subject, xserver, extra=()):
    _, _, options, under_x, span = subject
    options = options + list(extra)
    sim, port, log = start_sim(os.path.join(build, "tools/varnel-sim"), work, "probe")
    home = fresh_home(work, port, span, subject[0])
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    if under_x:
        env["DISPLAY"] = xserver["display"]
        env["QT_QPA_PLATFORM"] = "xcb"
        options = options + ["--watch", str(xserver["pid"])]
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    out = os.path.join(work, "probe.txt")
    subprocess.run([os.path.join(build, "tools/varnel-probe")] + options + [str(seconds), out],
                   env=env, check=True, timeout=seconds + 180)
    stop(sim)
    probe = read_probe(out)
    shutil.rmtree(home, ignore_errors=True)
    found = latencies(log, probe["text"])
    opened = {}
    if "open" in probe:
        opened = {"open_ms": probe["open"] / 1e6,
                  "open_rss_mib": (probe["open_rss_after"] - probe["open_rss_before"]) / 1024}
    return opened | {
        "cpu_ms": (probe["cpu"] + probe.get("watched", 0)) / 1e6,
        "own_cpu_ms": probe["cpu"] / 1e6,
        "maxrss_mib": probe["maxrss"] / 1024,
        "rss_growth_mib": (probe["rss_end"] - probe["rss_start"]) / 1024,
        # A reading that holds still changes no text after the first, so has no latency.
        "latency_ms": statistics.median(found) if found else float("nan"),
    }


def run_floor(build, work, seconds):
    sim, port, _ = start_sim(os.path.join(build, "tools/varnel-sim"), work, "floor")
    out = os.path.join(work, "floor.txt")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([os.path.join(build, "bench/varnel-floor"), port, str(seconds), out], env=env,
                   check=True, timeout=seconds + 60)
    stop(sim)
    probe = read_probe(out)
    return {"cpu_ms": probe["cpu"] / 1e6, "maxrss_mib": probe["maxrss"] / 1024,
            "rss_growth_mib": (probe["rss_end"] - probe["rss_start"]) / 1024}


def run_mbpoll(build, work, seconds):
    sim, port, _ = start_sim(os.path.join(build, "tools/varnel-sim"), work, "mbpoll")
    proc = subprocess.Popen(["mbpoll", "-m", "rtu", "-a", "10", "-b", "9600", "-P", "none", "-0",
                             "-r", "0", "-c", "23", "-l", "1000", port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Its own time, not the children's: the simulator is a child too.
    used = steady_cpu_ms(proc.pid, seconds)
    proc.send_signal(signal.SIGINT)
    proc.wait(timeout=30)
    stop(sim)
    return {"cpu_ms": used}


def cpu_ms(pid):
    """CPU time of every thread of `pid`, in ms, to the nanosecond the scheduler counts: mbpoll's
    minute is a few clock ticks, too few to count in /proc/PID/stat's 10 ms steps."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as f:
            total += int(f.read().split()[0])
    return total / 1e6


# A service polls for months: what a minute costs it is its steady state, not the start (the
# recorder's dynamic linking and settings take it about 30 ms once, mbpoll's start 5 ms).
WARM_UP_S = 5


def steady_cpu_ms(pid, seconds):
    """CPU time of `pid` over `seconds`, counted from WARM_UP_S after it started, scaled to the
    time the other subjects are counted over."""
    time.sleep(WARM_UP_S)
    start = cpu_ms(pid)
    time.sleep(seconds - WARM_UP_S)
    return (cpu_ms(pid) - start) * seconds / (seconds - WARM_UP_S)


def run_recorder(build, work, seconds, record=True):
    """varnel-recorder with a profile and a record, as the service runs it, or polling alone
    (--no-record), as mbpoll does: what the record's sync of every row costs shows between."""
    sim, port, _ = start_sim(os.path.join(build, "tools/varnel-sim"), work, "recorder")
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)
    proc = subprocess.Popen([os.path.join(build, "recorder/varnel-recorder"), "--profile", "bench",
                             "--port", port] + ([] if record else ["--no-record"]), env=env,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    used = steady_cpu_ms(proc.pid, seconds)
    with open(f"/proc/{proc.pid}/status", encoding="ascii") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    stop(sim)
    shutil.rmtree(home, ignore_errors=True)
    return {"cpu_ms": used, "maxrss_mib": peak / 1024}


def start_xserver(work):
    for number in range(90, 140):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            break
    log = open(os.path.join(work, "xvfb.log"), "w", encoding="utf-8")
    proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten",
                             "tcp"], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return {"proc": proc, "pid": proc.pid, "display": f":{number}"}
        time.sleep(0.1)
    raise SystemExit("Xvfb did not start")


def spread(values, digits=0, unit=""):
    values = [v for v in values if v == v]
    if not values:
        return "–"
    fmt = f"{{:.{digits}f}}"
    median = fmt.format(statistics.median(values)) + unit
    return f"{median} ({fmt.format(min(values))}–{fmt.format(max(values))})"


class Figures:
    def __init__(self, args):
        self.args = args
        # name -> list over rounds of result dicts
        self.results = {}
        self.subjects = [("floor", "the floor: plain Qt Widgets and QSerialPort", None)]
        self.subjects.append(("mbpoll", "mbpoll", None))
        self.subjects.append(("recorder", "varnel-recorder, a record running", None))
        self.subjects.append(("recorder-bare", "varnel-recorder --no-record", None))
        for subject in PANEL_SUBJECTS:
            self.subjects.append((subject[0], subject[1], (args.build, subject)))
        for name, title, _ in OPEN_SUBJECTS:
            self.subjects.append((name, title, None))
        for build in args.baseline:
            for subject in PANEL_SUBJECTS:
                self.subjects.append(("before " + subject[0], subject[1] + ", before",
                                      (build, subject)))
        if args.only:
            self.subjects = [s for s in self.subjects if s[0] in args.only]

    def run(self):
        work = tempfile.mkdtemp(prefix="varnel-figures-")
        # Qt's own place for sockets and locks; without it, each start warns.
        os.environ.setdefault("XDG_RUNTIME_DIR", work)
        xserver = start_xserver(work)
        broker = None
        if any(s[0] == "publish" for s in self.subjects):
            broker, MQTT_PORTS["publish"] = start_broker(work)
        MQTT_PORTS["broker-away"] = free_port()
        self.records = {}
        for name, _, rows in OPEN_SUBJECTS:
            if any(s[0] == name for s in self.subjects):
                self.records[name] = os.path.join(work, f"{name}.csv")
                write_record(self.records[name], rows)
        try:
            for round_number in range(self.args.rounds):
                # Each round starts one subject further on, so none always runs first.
                shift = round_number % len(self.subjects)
                for name, _, probe in self.subjects[shift:] + self.subjects[:shift]:
                    print(f"round {round_number + 1}/{self.args.rounds}: {name}", file=sys.stderr)
                    self.results.setdefault(name, []).append(self.run_one(work, name, probe,
                                                                          xserver))
        finally:
            if broker is not None:
                broker.terminate()
                broker.wait(timeout=30)
            xserver["proc"].terminate()
            xserver["proc"].wait(timeout=30)
            shutil.rmtree(work, ignore_errors=True)

    def run_one(self, work, name, probe, xserver):
        if name == "floor":
            return run_floor(self.args.build, work, self.args.seconds)
        if name == "mbpoll":
            return run_mbpoll(self.args.build, work, self.args.seconds)
        if name == "recorder":
            return run_recorder(self.args.build, work, self.args.seconds)
        if name == "recorder-bare":
            return run_recorder(self.args.build, work, self.args.seconds, record=False)
        if name in self.records:
            # Opening takes seconds at most; the polling around it need not run the full time.
            subject = (name, "", ["--fill"], False, None)
            return run_probe(self.args.build, work, min(self.args.seconds, 15), subject, xserver,
                             ["--open", self.records[name]])
        build, subject = probe
        return run_probe(build, work, self.args.seconds, subject, xserver)

    def values(self, name, key):
        return [r.get(key, float("nan")) for r in self.results.get(name, [])]

    def ratios(self, top, bottom, key="cpu_ms"):
        return [a / b for a, b in zip(self.values(top, key), self.values(bottom, key)) if b > 0]

    def ratio_rows(self):
        rows = [("panel ÷ floor (offscreen)", self.ratios("panel", "floor")),
                ("varnel-recorder ÷ mbpoll", self.ratios("recorder", "mbpoll")),
                ("varnel-recorder --no-record ÷ mbpoll", self.ratios("recorder-bare", "mbpoll")),
                ("panel ÷ varnel-recorder (offscreen)", self.ratios("panel", "recorder")),
                ("record running ÷ not (offscreen)", self.ratios("record", "panel")),
                ("publishing ÷ not (offscreen)", self.ratios("publish", "panel"))]
        for span in (1, 10, 60):
            rows.append((f"chart open at {span} min ÷ closed (Xvfb, with the X server)",
                         self.ratios(f"x-chart-{span}", "x-closed")))
        if self.args.baseline:
            for subject in PANEL_SUBJECTS:
                rows.append((f"after ÷ before: {subject[1]}",
                             self.ratios(subject[0], "before " + subject[0])))
        return rows

    def check(self):
        """The limits the figures must hold; returns the ones passed."""
        failures = []
        limits = [("panel ÷ floor", self.ratios("panel", "floor"), 1.5),
                  ("varnel-recorder ÷ mbpoll", self.ratios("recorder", "mbpoll"), 2.5)]
        for span in (1, 10, 60):
            limits.append((f"chart open at {span} min ÷ closed",
                           self.ratios(f"x-chart-{span}", "x-closed"), 1.3))
        for name, ms, mib in (("open-night", 500, 100), ("open-week", 3000, 100)):
            limits.append((f"{name}: ms to the first drawing", self.values(name, "open_ms"), ms))
            limits.append((f"{name}: MiB more RSS", self.values(name, "open_rss_mib"), mib))
        for name, ratios, limit in limits:
            if ratios and statistics.median(ratios) > limit:
                failures.append(f"{name}: {statistics.median(ratios):.2f} > {limit}")
        peaks = [v for v in self.values("recorder", "maxrss_mib") if v == v]
        if peaks and statistics.median(peaks) > 15:
            failures.append(f"varnel-recorder's peak RSS: {statistics.median(peaks):.1f} MiB > 15")
        return failures

    def table(self):
        a = self.args
        lines = ["# Measured figures", "",
                 f"Written by `bench/run-figures.sh` on {time.strftime('%Y-%m-%d', time.gmtime())}, "
                 f"{platform.machine()}, {os.cpu_count()} CPUs, Release build, against `varnel-sim` "
                 f"on a pseudo-terminal at 9600 baud"
                 + (f" (simulator options: `{' '.join(SIM_ARGS)}`)" if SIM_ARGS else "")
                 + f"; {a.rounds} alternating rounds of {a.seconds} s. Each figure is the median "
                 "over the rounds, with their range in brackets. CPU is per minute of polling; "
                 "under Xvfb it includes the X server's. The panel starts with an hour of samples "
                 "in its history, as after an hour's run.", "",
                 "| Subject | CPU per minute | Peak RSS | RSS growth over the run | "
                 "Response to screen |", "|---|---|---|---|---|"]
        per_minute = 60.0 / a.seconds
        for name, title, _ in self.subjects:
            cpu = [v * per_minute for v in self.values(name, "cpu_ms")]
            lines.append(f"| {title} | {spread(cpu, 0, ' ms')} | "
                         f"{spread(self.values(name, 'maxrss_mib'), 1, ' MiB')} | "
                         f"{spread(self.values(name, 'rss_growth_mib'), 1, ' MiB')} | "
                         f"{spread(self.values(name, 'latency_ms'), 1, ' ms')} |")
        lines += ["", "| Ratio of CPU | Median (range) |", "|---|---|"]
        for title, ratios in self.ratio_rows():
            lines.append(f"| {title} | {spread(ratios, 2)} |")
        lines += ["", "| Opening a record while polling (offscreen) | Time to its first drawing | "
                  "RSS added |", "|---|---|---|"]
        for name, title, _ in OPEN_SUBJECTS:
            lines.append(f"| {title} | {spread(self.values(name, 'open_ms'), 0, ' ms')} | "
                         f"{spread(self.values(name, 'open_rss_mib'), 1, ' MiB')} |")
        lines += ["", "| Memory the chart adds (peak RSS, open − closed, Xvfb) | Median (range) |",
                  "|---|---|"]
        for span in (1, 10, 60):
            added = [o - c for o, c in zip(self.values(f"x-chart-{span}", "maxrss_mib"),
                                           self.values("x-closed", "maxrss_mib"))]
            lines.append(f"| chart open at {span} min | {spread(added, 1, ' MiB')} |")
        return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--out", help="where the table goes besides the standard output")
    parser.add_argument("--baseline", action="append", default=[],
                        help="another build of the panel, measured in the same rounds as 'before'")
    parser.add_argument("--only", action="append", default=[],
                        help="measure only this subject (floor, mbpoll, recorder, recorder-bare, "
                        "panel, record, x-closed, x-chart-1, x-chart-10, x-chart-60, open-night, open-week, "
                        "'before x-…'); repeat for more")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 when panel ÷ floor passes 1.5, a chart ÷ closed 1.3, or opening a "
                        "night's record 0.5 s, a week's 3 s or either 100 MiB more RSS")
    parser.add_argument("--sim-arg", action="append", default=[],
                        help="passed on to varnel-sim; repeat for each word")
    a = parser.parse_args()
    SIM_ARGS.extend(a.sim_arg)
    for tool in ("mbpoll", "Xvfb"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing: run tools/setup.sh")

    figures = Figures(a)
    figures.run()
    table = figures.table()
    if a.out:
        with open(a.out, "w", encoding="utf-8") as f:
            f.write(table)
    print(table)
    if a.check:
        failures = figures.check()
        for failure in failures:
            print("over the limit: " + failure)
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
