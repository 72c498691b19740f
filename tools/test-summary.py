#!/usr/bin/env python3
"""What one run of the suite did, from CTest's JUnit file (ctest --output-junit):

    tools/test-summary.py JUNIT.xml PART

prints "PART: N passed, N failed, N skipped, N run again", then each skipped test with its
reason and each test run again with why, then each failed one. Exit 0 only when none failed.

A skip's reason is what the test said: "SKIP: ..." lines (a script, or a test that cannot exist in
this build), or GoogleTest's message under "Skipped". A skip without a reason, or whose reason
is a tool tools/setup.sh installs, counts as failed: set-up would have made it run. A test CTest
did not run for any other reason (a fixture that failed, a program missing) is failed too. A test
run again is one that tools/wine-test.sh started once more after wine ended it before its first
line; it says so in its output."""

import re
import sys
import xml.etree.ElementTree as ElementTree

RERUN_MARK = "wine-test: "
SETUP = "tools/setup.sh installs"
GTEST_SKIP = re.compile(r"^[^\n]*: Skipped\n(.*?)^\[  SKIPPED \]", re.M | re.S)


def short(name):
    """A GoogleTest case's name without the parameter's bytes CTest adds to it."""
    return name.split("  # GetParam()", 1)[0]


def skip_reasons(output):
    reasons = [line[len("SKIP: "):].strip() for line in output.splitlines()
               if line.startswith("SKIP: ")]
    reasons += [" ".join(m.group(1).split()) for m in GTEST_SKIP.finditer(output)]
    return [r for r in reasons if r]


def reruns(output):
    return [line[len(RERUN_MARK):].strip() for line in output.splitlines()
            if line.startswith(RERUN_MARK)]


def read(path):
    """[(name, outcome, detail, [rerun...])], outcome one of passed, failed, skipped."""
    cases = []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = short(case.get("name", "?"))
        out = case.findtext("system-out") or ""
        again = reruns(out)
        failure = case.find("failure")
        skipped = case.find("skipped")
        if failure is not None:
            cases.append((name, "failed", failure.get("message", ""), again))
        elif skipped is not None:
            how = skipped.get("message", "")
            reasons = skip_reasons(out)
            if not how.startswith("SKIP_"):
                cases.append((name, "failed", "not run: " + how, again))
            elif not reasons:
                cases.append((name, "failed", "skipped without a reason", again))
            elif any(SETUP in r for r in reasons):
                cases.append((name, "failed", "skipped for want of what set-up installs: "
                              + "; ".join(reasons), again))
            else:
                cases.append((name, "skipped", "; ".join(reasons), again))
        elif case.get("status") == "run":
            cases.append((name, "passed", "", again))
        else:
            cases.append((name, "failed", "status " + case.get("status", "?"), again))
    return cases


def main():
    if len(sys.argv) != 3:
        print("usage: %s JUNIT.xml PART" % sys.argv[0], file=sys.stderr)
        return 2
    path, part = sys.argv[1:]
    try:
        cases = read(path)
    except (OSError, ElementTree.ParseError) as error:
        print("%s: no results (%s)" % (part, error))
        return 1
    count = {outcome: sum(1 for c in cases if c[1] == outcome)
             for outcome in ("passed", "failed", "skipped")}
    again = [c for c in cases if c[3]]
    print("%s: %d passed, %d failed, %d skipped, %d run again" % (
        part, count["passed"], count["failed"], count["skipped"], len(again)))
    for name, outcome, detail, _ in cases:
        if outcome == "skipped":
            print("  skipped: %s: %s" % (name, detail))
    for name, _, _, marks in again:
        print("  run again: %s: %s" % (name, "; ".join(marks)))
    for name, outcome, detail, _ in cases:
        if outcome == "failed":
            print("  failed: %s%s" % (name, ": " + detail if detail else ""))
    return 1 if count["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
