"""Reads a record of the panel with Python's csv module and checks it against the read answers
that varnel-sim sent, decoded here from the wire bytes with struct.

usage: record_check.py RECORD ANSWERS SEPARATOR [OUT BACK]
  RECORD     the record file
  ANSWERS    the simulator's read answers, one hex line each, in the order it sent them
  SEPARATOR  the decimal separator the record was written with: "," or "."
  OUT BACK   a time the line was out and a later one it was back, milliseconds since the
             epoch: the record has rows before OUT and after BACK, and none in between
Exits 0 when every check holds, 1 with the reasons otherwise."""

import csv
import datetime
import struct
import sys

VOLT_LIMITS = [30, 60, 75, 150, 300, 450, 600]
AMP_LIMITS = [1.0, 2.5, 5.0, 10.0]  # "Varnel/2", chosen at every start
HEADER = ["Время", "Напряжение (V)", "Ток (A)", "Активная мощность (W)",
          "Полная мощность (V•A)", "Коэф. мощности", "Предел по напряжению (V)",
          "Предел по току (A)"]


def single_bits(low, high):
    return struct.unpack(">I", struct.pack(">HH", high, low))[0]


def answer_values(frame):
    regs = struct.unpack(">23H", frame[3:49])
    return [single_bits(regs[2 * n], regs[2 * n + 1]) for n in range(5)], regs[21] & 0xFF, \
        regs[22] & 0xFF


def text_bits(text, decimal):
    if decimal == ",":
        assert "." not in text, text
        text = text.replace(",", ".")
    return struct.unpack(">I", struct.pack(">f", float(text)))[0]


def main():
    record, answers_path, decimal = sys.argv[1:4]
    gap = [int(t) for t in sys.argv[4:6]] if len(sys.argv) >= 6 else None
    delimiter = ";" if decimal == "," else ","
    errors = []
    with open(record, "rb") as f:
        raw = f.read()
    if not raw.startswith(b"\xef\xbb\xbf"):
        errors.append("no byte-order mark")
    with open(record, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, delimiter=delimiter, strict=True))
    with open(answers_path) as f:
        answers = [bytes.fromhex(line.strip()) for line in f if line.strip()]
    reads = [a for a in answers if len(a) == 51 and a[1] == 3]
    if rows[0] != HEADER:
        errors.append("header %r" % rows[0])
    body = rows[1:]
    if len(body) != len(reads):
        errors.append("%d rows for %d read answers" % (len(body), len(reads)))
    previous = None
    for i, (row, frame) in enumerate(zip(body, reads)):
        if len(row) != 8:
            errors.append("row %d has %d fields" % (i, len(row)))
            continue
        when = datetime.datetime.fromisoformat(row[0])
        if when.utcoffset() != when.astimezone().utcoffset():
            errors.append("row %d: offset %s is not local" % (i, row[0]))
        if previous is not None and when <= previous:
            errors.append("row %d: time %s not after %s" % (i, when, previous))
        previous = when
        bits, volt, amp = answer_values(frame)
        for n in range(5):
            if text_bits(row[1 + n], decimal) != bits[n]:
                errors.append("row %d value %d: %s is not %08x" % (i, n, row[1 + n], bits[n]))
        if int(row[6]) != VOLT_LIMITS[volt]:
            errors.append("row %d: voltage range %s" % (i, row[6]))
        if float(row[7].replace(",", ".")) != AMP_LIMITS[amp]:
            errors.append("row %d: current range %s" % (i, row[7]))
        if decimal == "," and any("." in field for field in row[1:]):
            errors.append("row %d: a full stop in %r" % (i, row))
    if gap is not None:
        out, back = [datetime.datetime.fromtimestamp(t / 1000, datetime.timezone.utc)
                     for t in gap]
        times = [datetime.datetime.fromisoformat(row[0]) for row in body if row]
        if not any(t < out for t in times):
            errors.append("no row before the line went out")
        if not any(t > back for t in times):
            errors.append("no row after the line was back")
        for t in times:
            if out <= t <= back:
                errors.append("a row at %s while the line was out" % t.isoformat())
    # A row cut short anywhere leaves every whole row before it readable.
    for cut in range(len(raw)):
        text = raw[:cut].decode("utf-8-sig", errors="ignore")
        whole = text[:text.rfind("\r\n") + 2] if "\r\n" in text else ""
        parsed = list(csv.reader(whole.splitlines(), delimiter=delimiter, strict=True))
        if parsed != rows[:len(parsed)]:
            errors.append("cut at byte %d reads differently" % cut)
            break
    for e in errors:
        print(e)
    print("%d rows, %d read answers" % (len(body), len(reads)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
