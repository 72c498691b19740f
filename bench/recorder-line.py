"""The recorder's memory on a line that never falls silent, beside one on a quiet line: two
varnel-recorder processes at once, each on a pseudo-terminal of its own (tests/recorder/
line_feeder.py), one fed bytes as fast as the terminal takes them after its first rows, the
other answered as the instrument answers. Their RSS is read every few seconds; each round gives
the chattering one's last RSS over the quiet one's, and each one's growth from its first minute
to its end. Rounds alternate which recorder starts first. Not part of CI: figures depend on the
machine.

usage: bench/recorder-line.py --recorder PATH [--seconds N] [--rounds N] [--out FILE]"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "recorder"))
from line_feeder import Feeder, rss_kib  # noqa: E402


def start(recorder, home, profile, port):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               LC_ALL="C.UTF-8")
    env.pop("XDG_DOCUMENTS_DIR", None)
    return subprocess.Popen([recorder, "--profile", profile, "--port", port], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def one_round(recorder, seconds, chatter_first):
    home = tempfile.mkdtemp(prefix="varnel-bench-line-")
    feeders = {"chatter": Feeder(), "quiet": Feeder()}
    order = ["chatter", "quiet"] if chatter_first else ["quiet", "chatter"]
    procs = {}
    try:
        for name in order:
            procs[name] = start(recorder, home, name, feeders[name].path)
        # Its first rows, then the chatter.
        time.sleep(5)
        feeders["chatter"].mode = "chatter"
        began = time.monotonic()
        samples = {name: [] for name in procs}
        while time.monotonic() - began < seconds:
            time.sleep(5)
            for name, proc in procs.items():
                if proc.poll() is not None:
                    raise RuntimeError("varnel-recorder on the %s line ended" % name)
                samples[name].append((time.monotonic() - began, rss_kib(proc.pid)))
        rate = feeders["chatter"].chattered / (time.monotonic() - began)
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                proc.wait(timeout=30)
        for feeder in feeders.values():
            feeder.stop()
        subprocess.run(["rm", "-rf", home], check=False)

    def after_first_minute(name):
        return next(kib for t, kib in samples[name] if t >= min(60, seconds / 2))

    return {
        "ratio": samples["chatter"][-1][1] / samples["quiet"][-1][1],
        "chatter_end": samples["chatter"][-1][1] / 1024,
        "quiet_end": samples["quiet"][-1][1] / 1024,
        "chatter_growth": (samples["chatter"][-1][1] - after_first_minute("chatter")) / 1024,
        "quiet_growth": (samples["quiet"][-1][1] - after_first_minute("quiet")) / 1024,
        "rate": rate / 1024,
    }


def spread(values, unit="", digits=2):
    fmt = "%%.%df%s" % (digits, unit)
    return "%s (%s–%s)" % (fmt % statistics.median(values), fmt % min(values), fmt % max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--out")
    args = parser.parse_args()
    rounds = []
    for i in range(args.rounds):
        rounds.append(one_round(args.recorder, args.seconds, i % 2 == 0))
        print("round %d: %r" % (i + 1, rounds[-1]), file=sys.stderr)
    minutes = args.seconds / 60
    text = "\n".join([
        "| varnel-recorder, %g min, %d rounds | Median (range) |" % (minutes, len(rounds)),
        "|---|---|",
        "| RSS at the end, chattering ÷ quiet line | %s |"
        % spread([r["ratio"] for r in rounds]),
        "| RSS at the end, chattering line | %s |"
        % spread([r["chatter_end"] for r in rounds], " MiB", 1),
        "| RSS at the end, quiet line | %s |" % spread([r["quiet_end"] for r in rounds], " MiB", 1),
        "| growth after the first minute, chattering line | %s |"
        % spread([r["chatter_growth"] for r in rounds], " MiB", 2),
        "| growth after the first minute, quiet line | %s |"
        % spread([r["quiet_growth"] for r in rounds], " MiB", 2),
        "| chatter the terminal took | %s |" % spread([r["rate"] for r in rounds], " KiB/s", 0),
    ]) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
