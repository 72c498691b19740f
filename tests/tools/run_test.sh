#!/usr/bin/env bash
# tools/run.sh with no display must say so in one line and stop before it installs, configures
# or builds anything: apt, dpkg and cmake are replaced by stubs that record being called.
# usage: run_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
for tool in apt-get sudo dpkg-query cmake ninja; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 0\n' "$tool" "$work" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" \
    "$source_dir/tools/run.sh" >"$work/out" 2>"$work/err" || status=$?

fail() {
    echo "FAIL: $*" >&2
    echo "--- stdout" >&2; cat "$work/out" >&2
    echo "--- stderr" >&2; cat "$work/err" >&2
    exit 1
}
[ "$status" -ne 0 ] || fail "it ended with status 0"
[ ! -e "$work/called" ] || fail "it ran $(cat "$work/called")"
[ ! -s "$work/out" ] || fail "it printed on stdout"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "it did not say it in one line"
grep -qiE 'display|диспле' "$work/err" || fail "the line does not name the display"
echo "PASS: $(cat "$work/err")"
