#!/usr/bin/env bash
# clang-tidy over the sources only the Windows build compiles (Foo_win.cpp, the demo's launcher),
# with the Windows build's compile commands; clang-format has checked them with all the others
# (tools/lint.sh). tools/cross-windows.sh runs it once the Windows build is there.
#   tools/lint-windows.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
    echo "usage: $0 WINDOWS_BUILD_DIR LINUX_BUILD_DIR" >&2
    exit 2
fi
windows=$1 linux=$2
root=$PWD

# Ours, in the Windows build's commands and not in the Linux build's.
pattern=$(python3 - "$windows/compile_commands.json" "$linux/compile_commands.json" "$root" <<'PY'
import json, re, sys
windows, linux, root = sys.argv[1:]
ours = lambda path: [e["file"] for e in json.load(open(path)) if e["file"].startswith(root + "/")
                     and "/build/" not in e["file"][len(root):]]
only = sorted(set(ours(windows)) - set(ours(linux)))
print("^(" + "|".join(re.escape(f) for f in only) + ")$" if only else "^$")
PY
)
# clang reads the MinGW compiler's commands as its own once told the target; the C++ library's
# headers are the cross compiler's, which clang would not find by itself.
compiler=x86_64-w64-mingw32-g++-posix
extra=(--target=x86_64-w64-mingw32 -nostdinc++)
while read -r dir; do
    case $dir in */include/c++*) extra+=("-isystem$dir") ;; esac
done < <("$compiler" -E -x c++ - -v </dev/null 2>&1 | sed -n '/^#include <...>/,/^End of search/p' | sed 's/^ *//')
echo "== clang-tidy, the files only the Windows build compiles"
tools/clang-tidy-cached.py "$windows" "$pattern" "${extra[@]}"
