#!/usr/bin/env bash
# Installs the build into a temporary prefix (install), or builds the .deb and unpacks it
# (package), then checks the tree, the programs' options and starts the installed panel
# offscreen. The package is also checked as a Debian maintainer would: lintian, the control
# fields, hardening and stripping.
# usage: install_test.sh install|package BUILD_DIR
set -euo pipefail
mode=$1
build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
note() {
    echo "NOTE: $*"
}

sanitized=0
grep -q '^VARNEL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && sanitized=1
# The installed programs of a cross build run under its emulator, as CTest names it; a native
# build's run as they are.
read -ra emulated <<<"${VARNEL_EMULATOR:-}"

case $mode in
install)
    cmake --install "$build" --prefix "$work/usr" >/dev/null
    root=$work/usr
    ;;
package)
    command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing (tools/setup.sh installs it)"
    command -v dpkg-shlibdeps >/dev/null ||
        fail "dpkg-shlibdeps is missing (dpkg-dev: tools/setup.sh installs it)"
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null)
    debs=("$work"/out/*.deb)
    deb=${debs[0]}
    [ -f "$deb" ] || fail "cpack made no .deb"

    # Libraries come from dpkg-shlibdeps, with the versions their symbols need; what Qt loads
    # by name is listed by hand. Debian 13 renamed the libraries that moved to a 64-bit time_t
    # (libqt6core6t64), and provides the old names for packages built before.
    depends=$(dpkg-deb -f "$deb" Depends)
    for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
        grep -qE "(^|, )${p//+/\\+}(t64)? \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks a computed $p: $depends"
    done
    for p in fonts-wine qt6-qpa-plugins libqt6svg6; do
        grep -qE "(^|, )$p(,|$| )" <<<"$depends" || fail "Depends lacks $p: $depends"
    done
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[a-z0-9.-]+\.[a-z]+\>$ ]] || fail "Maintainer: $maintainer"
    # The extended description as dpkg shows it: no line past 80 columns.
    if dpkg-deb -f "$deb" Description | awk 'length($0) > 80 { bad = 1 } END { exit !bad }'; then
        fail "a Description line is longer than 80 columns"
    fi

    dpkg-deb -x "$deb" "$work/root"
    root=$work/root/usr
    # The package is of the architecture its programs are built for, whichever the host is.
    header=$(readelf -h "$root/bin/varnel")
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    case $machine in
    AArch64) expected=arm64 ;;
    *X86-64) expected=amd64 ;;
    *) fail "the panel is built for a machine this test does not know: $machine" ;;
    esac
    architecture=$(dpkg-deb -f "$deb" Architecture)
    [ "$architecture" = "$expected" ] || fail "Architecture $architecture for a panel built for $machine"
    doc=$root/share/doc/varnel
    [ -f "$doc/copyright" ] || fail "no copyright file"
    first=$(head -1 "$doc/copyright")
    grep -q 'copyright-format/1.0' <<<"$first" || fail "copyright is not machine-readable"
    grep -q '^License: GPL-3+' "$doc/copyright" || fail "copyright names no GPL-3+"
    if [ -f /usr/share/common-licenses/GPL-3 ]; then
        cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL-3 text"
    fi
    [ -f "$doc/changelog.Debian.gz" ] || fail "no changelog.Debian.gz"
    version=$(dpkg-deb -f "$deb" Version)
    changelog=$(zcat "$doc/changelog.Debian.gz")
    grep -qF "varnel ($version)" <<<"${changelog%%$'\n'*}" ||
        fail "the changelog's last entry is not version $version"

    # Stripped, and built hardened, unless this is the sanitizer build, which never ships.
    # readelf's output is taken whole first: grep -q would stop reading early, and under
    # pipefail readelf's broken pipe would count as a failure.
    for f in bin/varnel bin/varnel-recorder bin/varnel-sim; do
        sections=$(readelf -S -W "$root/$f")
        if grep -qE '\.debug_|\.symtab' <<<"$sections"; then
            fail "$f is not stripped"
        fi
        if [ "$sanitized" -eq 1 ]; then
            continue
        fi
        header=$(readelf -h "$root/$f")
        segments=$(readelf -l -W "$root/$f")
        dynamic=$(readelf -d -W "$root/$f")
        symbols=$(readelf --dyn-syms -W "$root/$f")
        grep -q 'Type:.*DYN' <<<"$header" || fail "$f is not a PIE"
        grep -q GNU_RELRO <<<"$segments" || fail "$f has no RELRO"
        grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$f is not bound now"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$f has no stack protector"
        # The panel prints with fprintf, which fortification replaces; the simulator may call no
        # function that has a checked twin, and lintian's hardening tags judge it below.
        if [ "$f" = bin/varnel ]; then
            grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$f calls no fortified functions"
        fi
    done

    if [ "$sanitized" -eq 1 ]; then
        note "lintian is not run on the sanitizer build, which is never shipped"
    elif ! command -v lintian >/dev/null; then
        note "lintian is not installed (tools/setup.sh installs it): the package is not linted"
    else
        # Errors and warnings fail; so do the hardening tags that lintian only reports as info.
        # The package is not an upload to Debian, so there is no ITP bug for its first
        # changelog entry to close. The metainfo is validated by appstreamcli below, which can
        # be told of the homepage it leaves out on purpose; lintian's own run of it cannot, and
        # Debian 12's lintian knows no such tag to suppress.
        lintian --info --pedantic --tag-display-limit 0 --suppress-tags initial-upload-closes-no-bugs \
            "$deb" >"$work/lintian.log" 2>&1 || true
        cat "$work/lintian.log"
        if grep -E '^(E|W): |hardening-no-|unstripped' "$work/lintian.log" |
            grep -v ': appstream-metadata-validation-failed'; then
            fail "lintian found the problems above"
        fi
    fi
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac

unit=lib/systemd/system/varnel-recorder@.service
for f in bin/varnel bin/varnel-recorder bin/varnel-sim share/applications/ru.orlamet.varnel.desktop \
         share/icons/hicolor/scalable/apps/varnel.svg share/metainfo/ru.orlamet.varnel.metainfo.xml \
         share/man/man1/varnel.1.gz share/man/man1/varnel-recorder.1.gz share/man/man1/varnel-sim.1.gz \
         share/doc/varnel/copyright "$unit"; do
    [ -e "$root/$f" ] || fail "$f is not installed"
done
for f in bin/varnel bin/varnel-recorder bin/varnel-sim; do
    [ -x "$root/$f" ] || fail "$f is not executable"
done
desktop=$root/share/applications/ru.orlamet.varnel.desktop
# A file manager's "Open with" hands it a record.
grep -qx 'Exec=varnel %f' "$desktop" || fail "desktop entry Exec"
grep -qx 'MimeType=text/csv;' "$desktop" || fail "desktop entry MimeType"
grep -qx 'Icon=varnel' "$desktop" || fail "desktop entry Icon"
metainfo=$root/share/metainfo/ru.orlamet.varnel.metainfo.xml
grep -q '<launchable type="desktop-id">ru.orlamet.varnel.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch the desktop entry"
if command -v appstreamcli >/dev/null; then
    # AppStream 1.0 (Debian 13) warns of the homepage the metainfo leaves out on purpose (it
    # says why); 0.16 (Debian 12) has no such warning, nor its tag to override.
    homepage=(--override=url-homepage-missing=info)
    case $(appstreamcli validate --no-net "${homepage[@]}" "$metainfo" 2>&1 || true) in
    *"not recognized"*) homepage=() ;;
    esac
    appstreamcli validate --no-net "${homepage[@]}" "$metainfo" ||
        fail "appstreamcli rejects the metainfo"
else
    note "appstreamcli is not installed: the metainfo is not validated"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
for page in varnel varnel-recorder varnel-sim; do
    zcat "$root/share/man/man1/$page.1.gz" >"$work/$page.1"
    if command -v man >/dev/null; then
        problems=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/$page.1" 2>&1 >/dev/null)
        [ -z "$problems" ] || fail "man page $page: $problems"
    fi
done

# --help and --version print and exit even where no window could open: no display, and the
# X11 platform, which ends the program when it finds none.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb)
version=$(grep -m1 -oP 'project\(Varnel VERSION \K[0-9.]+' "$source_dir/CMakeLists.txt")
for program in varnel varnel-recorder varnel-sim; do
    for option in --version -v; do
        out=$("${headless[@]}" "${emulated[@]}" "$root/bin/$program" $option 2>&1) || fail "$program $option failed: $out"
        [ "$out" = "$program $version" ] || fail "$program $option printed: $out"
    done
    for option in --help -h; do
        out=$("${headless[@]}" "${emulated[@]}" "$root/bin/$program" $option 2>&1) || fail "$program $option failed: $out"
        grep -q -- '--version' <<<"$out" || fail "$program $option printed: $out"
    done
done
status=0
out=$(QT_QPA_PLATFORM=offscreen "${emulated[@]}" "$root/bin/varnel" --no-such-option 2>&1) || status=$?
[ "$status" -eq 2 ] && grep -q -- '--no-such-option' <<<"$out" ||
    fail "an unknown option gave status $status: $out"
# Every option the simulator knows is in its manual page.
for option in $("${emulated[@]}" "$root/bin/varnel-sim" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    grep -qF -- "${option//-/\\-}" "$work/varnel-sim.1" || fail "varnel-sim.1 lacks $option"
done

# Every option the recorder knows is in its manual page.
for option in $("${emulated[@]}" "$root/bin/varnel-recorder" --help | grep -oE -- '--[a-z-]+' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$work/varnel-recorder.1" || fail "varnel-recorder.1 lacks $option"
done

# The recorder's service as systemd reads it, with the installed program in place of the one
# it names, and hardened enough: systemd-analyze rates it 2.5 or lower.
if command -v systemd-analyze >/dev/null; then
    sed "s|^ExecStart=/usr/bin/varnel-recorder|ExecStart=$root/bin/varnel-recorder|" \
        "$root/$unit" >"$work/varnel-recorder@.service"
    checked=$work/varnel-recorder@bench1.service
    cp "$work/varnel-recorder@.service" "$checked"
    out=$(systemd-analyze verify --man=no "$checked" 2>&1) || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    rating=$(systemd-analyze security --offline=true "$checked" 2>&1 |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    [ -n "$rating" ] || fail "systemd-analyze security gave no rating"
    awk -v r="$rating" 'BEGIN { exit !(r <= 2.5) }' || fail "the service's exposure is $rating, above 2.5"
    note "the service's exposure: $rating"
else
    note "systemd-analyze is not installed: the service is not checked"
fi

# The panel gets a home of its own; it must come up and stay up until it is stopped.
mkdir -p "$work/home"
status=0
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=offscreen \
    timeout 5 "${emulated[@]}" "$root/bin/varnel" >"$work/panel.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    cat "$work/panel.log" >&2
    fail "the installed panel ended by itself with status $status"
fi
# With a record to open, too; two files are a typo.
printf '\xEF\xBB\xBFВремя,Напряжение (V),Ток (A),Активная мощность (W),Полная мощность (V•A),Коэф. мощности,Предел по напряжению (V),Предел по току (A)\r\n2026-12-17T10:42:05.123+03:00,230.5,1.25,275.6,280.1,0.875,300,2.5\r\n' >"$work/record.csv"
status=0
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=offscreen \
    timeout 5 "${emulated[@]}" "$root/bin/varnel" "$work/record.csv" >"$work/panel.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    cat "$work/panel.log" >&2
    fail "the installed panel given a record ended by itself with status $status"
fi
status=0
out=$(QT_QPA_PLATFORM=offscreen "${emulated[@]}" "$root/bin/varnel" "$work/record.csv" "$work/record.csv" 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "two files gave status $status: $out"
echo "PASS: $mode"
