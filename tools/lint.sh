#!/usr/bin/env bash
# Format check and static analysis of our own C++ sources, once per run of the suite.
#   tools/lint.sh [BUILD_DIR]    a configured build whose compile_commands.json to use (build/release)
# clang-tidy reads its checks from .clang-tidy; Qt's moc output and the system headers are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
root=$PWD

status=0
echo "== clang-format"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror || status=1

echo "== clang-tidy"
# Findings are kept per file in the user's cache, outside the clone, so a run, from this clone or
# a fresh one, checks again only what changed: the whole pass takes clang-tidy 19 a quarter of an
# hour on two cores.
tools/clang-tidy-cached.py "$build" "^$root/(app|link|instrument|settings|platform|publish|record|recorder|session|serve|tools|bench|tests)/" ||
    status=1

# Qt's own check for a connect whose lambda has no receiver to end the connection with. Only a
# file that connects can break it, so only those are read.
echo "== clazy"
# A file this build does not compile (a Windows one, Foo_win.cpp, in a Linux build) has no compile
# command to read it with; clang-format above checks it all the same.
mapfile -t connecting < <(git grep -l -E '\bconnect\(' -- '*.cpp' | while read -r f; do
    if grep -qF "\"$root/$f\"" "$build/compile_commands.json"; then echo "$f"; fi
done)
if [ ${#connecting[@]} -gt 0 ]; then
    clazy-standalone -p "$build" -checks=connect-3arg-lambda,lambda-in-connect \
        --header-filter="^$root/" "${connecting[@]}" >"$build/clazy.log" 2>&1 || status=1
    cat "$build/clazy.log"
    if grep -q -E 'warning:|error:' "$build/clazy.log"; then
        status=1
    fi
fi

exit "$status"
