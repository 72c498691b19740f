#!/usr/bin/env bash
# Format check and static analysis of our own C++ sources, once per run of the suite.
#   tools/lint.sh [BUILD_DIR]    a configured build whose compile_commands.json to use (build/release)
# clang-tidy reads its checks from .clang-tidy; Qt's moc output and the system headers are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
root=$PWD

echo "== clang-format"
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== clang-tidy"
status=0
run-clang-tidy -p "$build" -j 2 -quiet "^$root/(app|link|instrument|settings|platform|record|tools|bench|tests)/" \
    >"$build/clang-tidy.log" 2>&1 || true
# The findings, without colour, without the counts of what was suppressed in Qt's and the
# system's headers, and without the listed functions still over the size limits (with the notes
# that explain them).
sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" |
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^clang-tidy-14 |^Running clang-tidy|^[0-9]+ warnings? treated as errors' |
    awk -v root="$root/" '
        FNR == NR { if ($0 !~ /^#/ && $0 != "") listed[$0] = 1; next }
        /: (warning|error): function .* (exceeds recommended size|has cognitive complexity)/ {
            split($0, at, ":"); path = substr(at[1], length(root) + 1)
            match($0, /function '\''[^'\'']*'\''/); name = substr($0, RSTART + 10, RLENGTH - 11)
            skipping = ((path ":" name) in listed); if (skipping) next
        }
        / note: / && skipping { next }
        { skipping = 0; print }
    ' tools/lint-size-exceptions.txt - >"$build/clang-tidy.findings" || true
cat "$build/clang-tidy.findings"
if grep -q -E ': (warning|error): ' "$build/clang-tidy.findings"; then
    status=1
fi

# Qt's own check for a connect whose lambda has no receiver to end the connection with. Only a
# file that connects can break it, so only those are read.
echo "== clazy"
mapfile -t connecting < <(git grep -l -E '\bconnect\(' -- '*.cpp')
if [ ${#connecting[@]} -gt 0 ]; then
    clazy-standalone -p "$build" -checks=connect-3arg-lambda,lambda-in-connect \
        --header-filter="^$root/" "${connecting[@]}" >"$build/clazy.log" 2>&1 || status=1
    cat "$build/clazy.log"
    if grep -q -E 'warning:|error:' "$build/clazy.log"; then
        status=1
    fi
fi

exit "$status"
