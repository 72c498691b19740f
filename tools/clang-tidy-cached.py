#!/usr/bin/env python3
"""clang-tidy over our own translation units, each one's findings kept until it changes.

    tools/clang-tidy-cached.py BUILD_DIR PATTERN [ARGUMENT...]

PATTERN picks the files of BUILD_DIR/compile_commands.json to check; each ARGUMENT is added to
their compile commands (for a cross build: the target, and where its C++ library's headers are). A unit is checked again
only when its preprocessed text (the file and every header it reads, ours and Qt's), its
compile command, .clang-tidy or clang-tidy's version changed; otherwise what it said last time
is said again. What it said is kept in the user's cache ($VARNEL_LINT_CACHE, else
~/.cache/varnel/clang-tidy), the clone's folder written there as a mark, so that every clone of
the same sources shares it. The findings go to standard output, without clang-tidy's progress lines and
counts, and without the size findings of the functions listed in tools/lint-size-exceptions.txt;
the exit status is 1 when any unit has a finding left.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

# What clang-tidy says besides the findings, in the wording of versions 14 to 19.
NOISE = re.compile(
    r"^[0-9]+ warnings? (and [0-9]+ errors? )?generated"
    r"|^Suppressed [0-9]+ warnings"
    r"|^Use -header-filter"
    r"|^[0-9]+ warnings? treated as errors"
    r"|^Error while processing "
    r"|^Running clang-tidy"
)
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
# A finding, and one of the function-size checks' findings with its file and function.
FINDING = re.compile(r"^\S+:[0-9]+:[0-9]+: (warning|error): ")
SIZE = re.compile(r"^(?P<file>\S+):[0-9]+:[0-9]+: (warning|error): function '(?P<name>[^']*)' "
                  r"(exceeds recommended size|has cognitive complexity)")
EXCEPTIONS = "tools/lint-size-exceptions.txt"


def listed_functions():
    with open(EXCEPTIONS, encoding="utf-8") as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def without_listed(said, listed, root):
    """The findings less those of listed functions, each with its notes and source lines."""
    kept = []
    skipping = False
    for line in said.splitlines(True):
        size = SIZE.match(line)
        if size:
            skipping = f"{os.path.relpath(size['file'], root)}:{size['name']}" in listed
        elif FINDING.match(line):
            skipping = False
        if not skipping:
            kept.append(line)
    return "".join(kept)


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocessing_command(arguments):
    """The unit's compile command, made to print its preprocessed text."""
    out = []
    skip = False
    for a in arguments:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD"):
            continue
        out.append(a)
    return out + ["-E", "-o", "-"]


# The clone's own folder, as it stands in a unit's command, its preprocessed text and its
# findings: written as this mark in the cache, so that another clone of the same sources (a fresh
# one in CI) finds what was said of them.
ROOT_MARK = b"@VARNEL_CLONE@"


def unrooted(data, root):
    """`data` with the clone's folder as the mark, wherever it stands as a whole path's start."""
    return re.sub(re.escape(root) + rb'(?=[/\0"\s]|$)', ROOT_MARK, data)


def key_of(entry, common, root):
    arguments = arguments_of(entry)
    text = subprocess.run(preprocessing_command(arguments), cwd=entry["directory"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if text.returncode != 0:
        # A unit that does not preprocess is checked every time: clang-tidy will say why.
        return None
    digest = hashlib.sha256(common)
    digest.update(unrooted("\0".join(arguments).encode(), root))
    digest.update(b"\0")
    digest.update(unrooted(text.stdout, root))
    return digest.hexdigest()


def tidy(build, entry, extra):
    result = subprocess.run(["clang-tidy", "-p", build, "--quiet"] +
                            ["--extra-arg=" + a for a in extra] + [entry["file"]],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    lines = COLOUR.sub("", result.stdout.decode(errors="replace")).splitlines()
    kept = "".join(line + "\n" for line in lines if not NOISE.search(line))
    # Whatever is left is a finding, or a complaint about .clang-tidy itself, after which
    # clang-tidy 14 still exits with 0.
    return (1 if result.returncode != 0 or kept else 0), kept


def check(build, cache, common, entry, extra):
    root = os.getcwd().encode()
    key = key_of(entry, common, root)
    stored = os.path.join(cache, key) if key else None
    if stored and os.path.exists(stored):
        with open(stored, "rb") as f:
            status, _, said = f.read().replace(ROOT_MARK, root).decode().partition("\n")
        return int(status), said, True
    status, said = tidy(build, entry, extra)
    if stored:
        new = f"{stored}.{os.getpid()}.new"
        with open(new, "wb") as f:
            f.write(unrooted(f"{status}\n{said}".encode(), root))
        os.replace(new, stored)
    return status, said, False


def cache_folder():
    """Outside the clone, the user's own: a fresh clone checks again only what differs from
    the sources checked before."""
    if os.environ.get("VARNEL_LINT_CACHE"):
        return os.environ["VARNEL_LINT_CACHE"]
    home = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(home, "varnel", "clang-tidy")


def main():
    build, pattern, extra = sys.argv[1], re.compile(sys.argv[2]), sys.argv[3:]
    build = os.path.abspath(build)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if pattern.search(e["file"])]
    version = subprocess.run(["clang-tidy", "--version"], stdout=subprocess.PIPE,
                             check=True).stdout
    common = version + "\0".join(extra).encode()
    for config in (".clang-tidy", "tests/.clang-tidy"):
        with open(config, "rb") as f:
            common += b"\0" + f.read()
    listed = listed_functions()
    cache = cache_folder()
    try:
        os.makedirs(cache, mode=0o700, exist_ok=True)
    except OSError:
        # A home that cannot be written to (a service account): the build's own folder.
        cache = os.path.join(build, "clang-tidy-cache")
        os.makedirs(cache, exist_ok=True)

    failed = 0
    reused = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        units = [pool.submit(check, build, cache, common, e, extra) for e in entries]
        for entry, unit in zip(entries, units):
            status, said, cached = unit.result()
            reused += cached
            left = without_listed(said, listed, os.getcwd())
            # A failed run that said nothing is a finding too.
            if left.strip() or (status != 0 and not said.strip()):
                failed += 1
            sys.stdout.write(left)
    print(f"clang-tidy: {len(entries)} files, {len(entries) - reused} checked, "
          f"{reused} unchanged since their last check, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
