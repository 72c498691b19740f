"""What varnel-recorder.exe writes reads right on Windows: its help and its refusals redirected to
a file are UTF-8, and in a console they come through the console's wide output, so that they read
right whatever its code page: 866 here, the OEM code page of a Russian Windows, on which the
ANSI code page's bytes (1251) read as other letters. Both on an English (en-US) and on a Russian
(ru-RU) Windows. The texts themselves are checked as on Linux (command_line_cases.py).

A console under wine: wine gives a program started on a terminal a console of its own, drawn on
that terminal in the host's encoding (UTF-8), so the test reads the console through a
pseudo-terminal.

    win_console_test.py -- EMULATOR... varnel-recorder.exe
"""

import os
import pty
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import command_line_cases as cases  # noqa: E402
from winrecorder import russian_environment, verdict, windows_path  # noqa: E402

# An unknown option and a missing value (cmd's command line, which the console test goes through,
# cannot carry a line break inside an argument; the redirected runs cover that case).
CONSOLE_REFUSALS = [cases.REFUSALS[0], cases.REFUSALS[2]]


def redirected(command, args, env):
    """Exit code, standard output and standard error decoded as UTF-8 (strictly: a byte of
    another code page fails)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command + args, stdout=out, stderr=err, env=env).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8"), err.read().decode("utf-8")


def in_console(emulator, program, args, env):
    """Exit code and what the console shows, with its code page set to 866 first."""
    line = "chcp 866 >nul & " + subprocess.list2cmdline([windows_path(program), *args])
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(emulator[0], emulator + ["cmd", "/c", line], env)
    shown = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    # The terminal's own sequences (the cursor shown and hidden) and its line ends.
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", shown.decode("utf-8"))
    return os.waitstatus_to_exitcode(status), re.sub(r"\r+\n", "\n", text)


def check(emulator, program, env, name, refusals):
    command = emulator + [program]
    code, out, _ = redirected(command, ["--help"], env)
    cases.check_help(code, out)
    for args, reason in refusals:
        code, _, err = redirected(command, args, env)
        cases.check_refusal(args, reason, code, err)
    code, shown = in_console(emulator, program, ["--help"], env)
    cases.check_help(code, shown)
    for args, reason in CONSOLE_REFUSALS:
        code, shown = in_console(emulator, program, args, env)
        cases.check_refusal(args, reason, code, shown)
    print("%s: the help and %d refusals in UTF-8 redirected, the help and %d in a console of "
          "code page 866" % (name, len(refusals), len(CONSOLE_REFUSALS)))


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "--":
        print(__doc__)
        return 2
    emulator, program = sys.argv[2:-1], sys.argv[-1]
    with tempfile.TemporaryDirectory(prefix="varnel-locale-") as folder:
        russian = russian_environment(folder)
        if russian is None:
            print("FAIL: glibc's ru_RU.UTF-8 cannot be made here (localedef, from the locales "
                  "package that tools/setup.sh installs)")
            return verdict.FAILED
        # Every refusal once; on the second system the cases that differ by the code page.
        check(emulator, program, dict(os.environ, LC_ALL="C.UTF-8"), "en-US", cases.REFUSALS)
        check(emulator, program, russian, "ru-RU", CONSOLE_REFUSALS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
