#!/usr/bin/env bash
# Builds the panel and starts it against the instrument simulator, in a settings home of the
# demo's own (build/demo), so the user's real settings stay untouched.
#   tools/run.sh          a USB-serial adapter attached: as --real; none: as --sim
#   tools/run.sh --sim    the demo: varnel-sim on a pseudo-terminal, the panel pointed at it
#   tools/run.sh --real   the panel alone, with the user's own settings and a real instrument
#   tools/run.sh --tcp    the demo over the network: varnel-sim as a Modbus TCP gateway on a free
#                         loopback port, the panel given its tcp:// address
set -euo pipefail
cd "$(dirname "$0")/.."

real=
tcp=0
args=()
for a in "$@"; do
    case $a in
    --real) real=1 ;;
    --sim) real=0 ;;
    --tcp) real=0 tcp=1 ;;
    *) args+=("$a") ;;
    esac
done
if [ -z "$real" ]; then
    real=0
    # An adapter on the bench means the user came for the instrument, not the demo.
    for dev in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
        [ -e "$dev" ] && real=1 && break
    done
fi

# Said before anything is installed or built: without a display the panel cannot open its window.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "tools/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session, or set QT_QPA_PLATFORM=offscreen" >&2
    exit 1
fi

# Only what building and running need; tools/test.sh brings the test toolchain.
tools/setup.sh --run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target varnel varnel-sim

if [ "$real" -eq 1 ]; then
    exec build/release/app/varnel "${args[@]}"
fi

demo=$PWD/build/demo
port=$demo/ttyVarnel
folder=$demo/Documents/Orlamet/Varnel
mkdir -p "$demo/config" "$folder"
# Qt finds the Documents folder through the XDG user directories.
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$demo/Documents" >"$demo/config/user-dirs.dirs"

# [Main] always points at the simulator; what the demo chose elsewhere (shown quantities) stays.
# A first run shows all five quantities.
settings=$folder/Settings.txt
others=$(awk '/^\[/ { keep = ($0 != "[Main]") } keep' "$settings" 2>/dev/null || true)
if ! grep -q '^\[Parameters\]' <<<"$others"; then
    others="${others:+$others
}[Parameters]
Modes=Напряжение,Ток,Активная мощность,Полная мощность,Коэф. мощности"
fi
printf '[Main]\nPort=%s\nRate=9600\n%s' "$port" "${others:+$others
}" >"$settings"

if [ "$tcp" -eq 1 ]; then
    # Port 0: the simulator takes a free one and names the address on its Port= line.
    simout=$demo/varnel-sim.out
    build/release/tools/varnel-sim --tcp 127.0.0.1:0 >"$simout" &
    sim=$!
    trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^Port=//p' "$simout")
        [ -n "$port" ] && break
        kill -0 "$sim" 2>/dev/null || { echo "varnel-sim did not start" >&2; exit 1; }
        sleep 0.05
    done
    [ -n "$port" ] || { echo "varnel-sim did not name its address" >&2; exit 1; }
    printf '[Main]\nPort=%s\nRate=9600\n%s' "$port" "${others:+$others
}" >"$settings"
else
    build/release/tools/varnel-sim --link "$port" &
    sim=$!
    trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -e "$port" ] && break
        kill -0 "$sim" 2>/dev/null || { echo "varnel-sim did not start" >&2; exit 1; }
        sleep 0.05
    done
fi

echo
echo "The panel is using the simulated instrument on $port."
echo "Press \"Подкл.\" to connect. Settings of this demo: $settings"
echo "For a real instrument: tools/run.sh --real, then choose its port in \"Порт\"."
echo
# VARNEL_DEMO: the demo's windows say «демо» in their titles.
XDG_CONFIG_HOME=$demo/config VARNEL_DEMO=1 build/release/app/varnel "${args[@]}"
