"""What varnel-recorder answers to a command line, checked the same way on Linux and under wine:
its help and its refusals wholly in its own Russian words (no Qt English: "Usage:", "Missing value
after"), each refusal two lines, the reason and where to read more, and a line break typed by the
user written out as an escape, while the program's own break between the two lines stays a break.
"""

HINT = "Справка: varnel-recorder --help"

# The arguments, and what the first line says of them.
REFUSALS = [
    (["--bogus"], "неизвестный параметр: --bogus"),
    (["-x"], "неизвестный параметр: -x"),
    (["--port"], "после --port нужно значение (ПУТЬ)"),
    (["--no-record", "--profile"], "после --profile нужно значение (ИМЯ)"),
    (["--no-record=1"], "параметр --no-record не принимает значения: --no-record=1"),
    (["extra"], "лишний параметр: extra"),
    (["--bo\ngus"], "неизвестный параметр: --bo\\ngus"),
]

# Qt's own words, which must not show through.
ENGLISH = ["Usage:", "Options:", "Missing", "Unknown", "Unexpected", "value after", "option"]

OPTIONS = ["--help", "--version", "--profile", "--port", "--no-record", "--variant"]


def check_refusal(args, reason, code, err):
    """`err` is standard error as text, its line ends as the system writes them."""
    lines = err.replace("\r\n", "\n").split("\n")
    assert code == 2, (args, code, err)
    assert lines == ["varnel-recorder: " + reason, HINT, ""], (args, lines)
    assert not any(word in err for word in ENGLISH), (args, err)
    if not any("\n" in a for a in args):
        assert "\\n" not in err, (args, err)


def check_help(code, out):
    lines = out.replace("\r\n", "\n").split("\n")
    assert code == 0, (code, out)
    assert lines[0] == "Использование: varnel-recorder [ПАРАМЕТРЫ]", lines[:3]
    assert "Параметры:" in lines, out
    assert not any(word in out for word in ENGLISH), out
    assert "\\n" not in out, out
    # An 80-column console shows each line whole, with no empty one after it.
    assert all(len(line) < 80 for line in lines), [line for line in lines if len(line) >= 80]
    listed = set()
    for line in lines:
        if line.startswith("  -"):
            for word in line.split():
                if not word.startswith("-"):
                    break
                listed.add(word.rstrip(","))
    assert set(OPTIONS) <= listed, (sorted(listed), out)
