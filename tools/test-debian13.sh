#!/usr/bin/env bash
# Proof that the README holds on Debian 13 as a new user meets it: in a Debian 13 chroot, from a
# fresh clone in root's home folder (mode 700), `tools/run.sh` brings the panel up under Xvfb and
# `tools/test.sh` passes; then the .deb that tools/package.sh builds here, on Debian 12,
# installs there with apt and runs. Needs root and the package mirror; not run by CI (two full
# builds and the lint take about an hour on two cores).
#   tools/test-debian13.sh [CHROOT]    the chroot's folder, made on the first run and kept
#                                      (/var/tmp/varnel-debian13); never inside the work tree
# Logs and screenshots go to build/debian13/.
# The whole script is read before it runs, so editing it meanwhile cannot derail a run.
{
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
root=$(realpath -m "${1:-/var/tmp/varnel-debian13}")
out=$repo/build/debian13
case $root/ in
"$repo"/*)
    echo "tools/test-debian13.sh: the chroot must lie outside the work tree" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "tools/test-debian13.sh: debootstrap and chroot need root" >&2
    exit 2
fi
mkdir -p "$out"

say() { echo "== $*"; }

# The host's own Debian mirror, from its apt sources in either format.
mirror=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    grep -oE '^[[:space:]]*(URIs:|deb)[[:space:]]+(\[[^]]*\][[:space:]]+)?[a-z]+://[^[:space:]]+' |
    grep -oE '[a-z]+://[^[:space:]]+' | grep -E '/debian/?$' | head -n 1)
if [ -z "$mirror" ]; then
    echo "tools/test-debian13.sh: no Debian mirror in /etc/apt/sources.list*" >&2
    exit 1
fi

if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi
# An interrupted debootstrap leaves its folder /debootstrap behind: start again.
if [ ! -x "$root/usr/bin/apt-get" ] || [ -d "$root/debootstrap" ]; then
    say "debootstrap trixie from $mirror into $root"
    rm -rf "$root"
    debootstrap --variant=minbase --include=git,ca-certificates trixie "$root" "$mirror" \
        >"$out/debootstrap.log" 2>&1 || {
        tail -n 20 "$out/debootstrap.log"
        exit 1
    }
fi

mounted=()
cleanup() {
    local i
    # Whatever the chroot left running holds its mounts: the X server, a panel.
    for i in "${pids[@]}"; do
        stop_tree "$i"
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
}
pids=()
trap cleanup EXIT
for m in proc sys dev dev/pts; do
    if ! mountpoint -q "$root/$m"; then
        mount --bind "/$m" "$root/$m"
        mounted+=("$root/$m")
    fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_chroot() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb "$@"
}

# What the proof itself needs beside the panel's own scripts: an X server, a mouse and a
# screenshot.
say "the X server and screenshot tools in the chroot"
in_chroot sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils x11-apps xdotool netpbm procps' \
    >"$out/chroot-tools.log" 2>&1 || {
    tail -n 20 "$out/chroot-tools.log"
    exit 1
}
in_chroot sh -c '. /etc/os-release; echo "$PRETTY_NAME"'

say "a fresh clone of $(git rev-parse --short HEAD) in /root/varnel, mode 700"
rm -rf "$root/root/varnel"
chmod 700 "$root/root"
git clone -q --no-hardlinks "$repo" "$root/root/varnel"
git -C "$root/root/varnel" checkout -q --detach "$(git rev-parse HEAD)"
chmod 700 "$root/root/varnel"

# Starts Xvfb on display :$1 inside the chroot; its pid goes to `pids`.
start_x() {
    in_chroot Xvfb ":$1" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb-$1.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        [ -e "$root/tmp/.X11-unix/X$1" ] && return 0
        sleep 0.2
    done
    echo "Xvfb :$1 did not start" >&2
    return 1
}

# Waits up to $2 seconds for a window named Varnel on display :$1, then saves the screen as $3.
screenshot_when_shown() {
    local display=$1 seconds=$2 png=$3
    for _ in $(seq "$seconds"); do
        if in_chroot env DISPLAY=":$display" xwininfo -root -tree 2>/dev/null | grep -q '"Varnel'; then
            sleep 2
            in_chroot sh -c "DISPLAY=:$display xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng" >"$png"
            return 0
        fi
        sleep 1
    done
    return 1
}

# Ends a process started here and its children, by their ids.
stop_tree() {
    local child
    for child in $(pgrep -P "$1" || true); do
        stop_tree "$child"
    done
    kill "$1" 2>/dev/null || true
}

results=()

say "tools/run.sh under Xvfb (installs, builds, starts the simulator and the panel)"
start_x 91
in_chroot sh -c 'cd /root/varnel && DISPLAY=:91 tools/run.sh' >"$out/run.log" 2>&1 &
run=$!
if screenshot_when_shown 91 3600 "$out/run.png"; then
    # "Подкл." sits at the window's top left; with no window manager the window is at 0,0.
    in_chroot env DISPLAY=:91 xdotool mousemove 107 52 click 1 || true
    sleep 4
    in_chroot sh -c "DISPLAY=:91 xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng" >"$out/run-connected.png"
    results+=("tools/run.sh: the panel came up ($out/run.png), connected ($out/run-connected.png)")
else
    results+=("tools/run.sh: no panel window (see $out/run.log)")
fi
stop_tree "$run"
wait "$run" 2>/dev/null || true
tail -n 5 "$out/run.log"

say "tools/test.sh (setup, both builds, the whole suite twice, the lint)"
if in_chroot sh -c 'cd /root/varnel && tools/test.sh' >"$out/test.log" 2>&1; then
    results+=("tools/test.sh: passed")
else
    results+=("tools/test.sh: FAILED (see $out/test.log)")
fi
grep -E 'tests passed|tests failed out of|^== (plain build|lint|sanitizer build):|\(Failed\)|\(Timeout\)|\(SEGFAULT\)|\*\*\*' "$out/test.log" | tail -n 30 || true

say "the Debian 12 package, built here, installed there with apt"
deb=$(tools/package.sh 2>"$out/package.log" | tail -n 1)
cp "$deb" "$root/tmp/"
debname=$(basename "$deb")
if in_chroot sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$debname" >"$out/install.log" 2>&1 &&
    in_chroot varnel --version >"$out/version.log" 2>&1; then
    start_x 92
    in_chroot env DISPLAY=:92 varnel >"$out/deb-run.log" 2>&1 &
    panel=$!
    if screenshot_when_shown 92 60 "$out/deb.png"; then
        results+=("$debname: installed, $(head -n 1 "$out/version.log"), window shown ($out/deb.png)")
    else
        results+=("$debname: installed, $(head -n 1 "$out/version.log"), but no window (see $out/deb-run.log)")
    fi
    stop_tree "$panel"
    wait "$panel" 2>/dev/null || true
else
    results+=("$debname: FAILED to install or run (see $out/install.log, $out/version.log)")
fi

say "Debian 13 summary"
printf '%s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q -E 'FAILED|no panel|no window'
exit
}
