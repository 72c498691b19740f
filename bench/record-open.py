"""Measures the panel opening a big record (varnel-probe --open, offscreen, polling varnel-sim
meanwhile): the time to the record window's first drawing, the memory the record added, the
process's peak, and the memory a row; with --baseline another build is measured in the same
rounds, alternating, and the ratios are taken within each round.

The records are written once per run by Python's csv, as bench/figures.py writes its own: a
month of rows a second apart (2,592,000) and ten million.
"""

import argparse
import os
import platform
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402

# name: what it is, its rows.
RECORDS = [
    ("month", "a month's record (2,592,000 rows)", 2592000),
    ("ten-million", "a record of 10,000,000 rows", 10000000),
]
MIB = 1024 * 1024


def measure(build, work, record, seconds):
    subject = ("open", "", ["--fill"], False, None)
    result = figures.run_probe(build, work, seconds, subject, None, ["--open", record])
    return result


def row_bytes(result, rows):
    return result["open_rss_mib"] * MIB / rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline", help="another build of the panel, measured alongside")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=20,
                        help="polling time of each run, the opening 1 s into it")
    parser.add_argument("--only", action="append", default=[], help="month or ten-million")
    parser.add_argument("--out", help="where the table goes besides the standard output")
    a = parser.parse_args()
    records = [r for r in RECORDS if not a.only or r[0] in a.only]
    builds = [("after", a.build)] + ([("before", a.baseline)] if a.baseline else [])
    work = tempfile.mkdtemp(prefix="varnel-record-open-")
    os.environ.setdefault("XDG_RUNTIME_DIR", work)
    results = {}
    try:
        paths = {}
        for name, _, rows in records:
            paths[name] = os.path.join(work, name + ".csv")
            print(f"writing {name}", file=sys.stderr)
            figures.write_record(paths[name], rows)
        for round_number in range(a.rounds):
            # Each round starts with the other build, so that neither always runs first.
            order = builds if round_number % 2 == 0 else builds[::-1]
            for name, _, _ in records:
                for label, build in order:
                    print(f"round {round_number + 1}/{a.rounds}: {name}, {label}",
                          file=sys.stderr)
                    results.setdefault((name, label), []).append(
                        measure(build, work, paths[name], a.seconds))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    lines = ["# Opening a big record", "",
             f"Written by `bench/run-record-open.sh` on {time.strftime('%Y-%m-%d', time.gmtime())}, "
             f"{platform.machine()}, {os.cpu_count()} CPUs, Release build, offscreen, the panel "
             f"polling `varnel-sim` all the while; {a.rounds} alternating rounds. Each figure is "
             "the median over the rounds, with their range in brackets. The memory a row is the "
             "RSS the record added at its first drawing over its rows.", "",
             "| Record | Build | Time to its first drawing | RSS added | Peak RSS | Memory a row |",
             "|---|---|---|---|---|---|"]
    for name, title, rows in records:
        for label, _ in builds:
            got = results[(name, label)]
            lines.append(
                f"| {title} | {label} | "
                f"{figures.spread([r['open_ms'] for r in got], 0, ' ms')} | "
                f"{figures.spread([r['open_rss_mib'] for r in got], 1, ' MiB')} | "
                f"{figures.spread([r['maxrss_mib'] for r in got], 1, ' MiB')} | "
                f"{figures.spread([row_bytes(r, rows) for r in got], 1, ' B')} |")
    if a.baseline:
        lines += ["", "| Ratio, after ÷ before, within each round | Time | Memory a row | Peak RSS |",
                  "|---|---|---|---|"]
        for name, title, _ in records:
            after, before = results[(name, "after")], results[(name, "before")]

            def ratio(key):
                return figures.spread([x[key] / y[key] for x, y in zip(after, before)], 2)
            lines.append(f"| {title} | {ratio('open_ms')} | {ratio('open_rss_mib')} | "
                         f"{ratio('maxrss_mib')} |")
    table = "\n".join(lines) + "\n"
    if a.out:
        with open(a.out, "w", encoding="utf-8") as f:
            f.write(table)
    print(table)
    month = results.get(("month", "after"))
    if month:
        peak = statistics.median(r["maxrss_mib"] for r in month)
        took = statistics.median(r["open_ms"] for r in month)
        print(f"a month's record: peak {peak:.1f} MiB, {took:.0f} ms to its first drawing")


if __name__ == "__main__":
    main()
