#!/usr/bin/env bash
# The libraries the Windows build links, cross-built here from Debian's own source packages of the
# release this machine runs, with Debian's MinGW-w64 (the posix thread model, for std::thread):
# Qt (qtbase, qtserialport), QCustomPlot, OpenSSL, libmosquitto (the client library, TLS against
# that OpenSSL), and GoogleTest and libmodbus for the suite. Prints the kit's folder as its last
# line of output; everything else goes to stderr.
#   tools/windows-kit.sh             the kit, built only if the cache lacks it
#   tools/windows-kit.sh --key       only the cache key (the sources' versions and the compiler's)
#   tools/windows-kit.sh --copyright the folder of the kit's copyright files, fetched only if the
#                                    cache lacks it (below: what the setup program ships)
# Environment:
#   VARNEL_WINDOWS_KIT_ROOT   the cache (default /var/tmp/varnel-windows-kit)
#   VARNEL_WINDOWS_KIT_JOBS   parallel jobs (default: the processors, at most 8)
#
# The cache is shared: root, CI and a plain user on one machine all find the same kit. A kit is
# built in a private folder beside its final place and renamed there whole, so no one ever sees a
# half-built one; that folder keeps each library finished, so a build stopped half way goes on
# from there at the next run; a kit is used only when every file in it belongs to root or to the user running
# this and no one else may write to it, and when it names its own key (a kit renamed under another
# key is not taken for it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mode=build
case ${1:-} in
"") ;;
--key) mode=key ;;
--copyright) mode=copyright ;;
*)
    echo "usage: $0 [--key | --copyright]" >&2
    exit 2
    ;;
esac

say() { echo "windows-kit: $*" >&2; }

root=${VARNEL_WINDOWS_KIT_ROOT:-/var/tmp/varnel-windows-kit}
jobs=${VARNEL_WINDOWS_KIT_JOBS:-$(nproc)}
if [ -z "${VARNEL_WINDOWS_KIT_JOBS:-}" ] && [ "$jobs" -gt 8 ]; then
    jobs=8
fi
target=x86_64-w64-mingw32
cc=$target-gcc-posix
cxx=$target-g++-posix
packages=(qt6-base qt6-serialport qcustomplot openssl mosquitto googletest libmodbus)
# Part of the key: raise it whenever a change below makes a different kit from the same sources
# (a switch, a library more), so that no one reuses a kit of the old recipe.
recipe=2
me=$(id -u)

# ---- Debian's source packages, through an apt configuration of our own ----
# The machine's own sources list names the mirror and the suites; the same entries as deb-src go
# into a list of ours, read with a state and a cache of ours, so the machine's apt stays as it is
# and no root is needed.
apt_state=$(mktemp -d "${TMPDIR:-/tmp}/varnel-kit-apt.XXXXXX")
work=""
scratch=""
cleanup() {
    rm -rf "$apt_state"
    if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$apt_state/parts" "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
: >"$apt_state/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # One stanza per paragraph: its Types line becomes deb-src, the rest stays.
    awk '/^Types:/ { if ($0 ~ /(^|[ \t])deb([ \t]|$)/) print "Types: deb-src"; else print "Types: none"; next }
        { print }' "$f" | awk 'BEGIN { RS = ""; ORS = "\n\n" } $0 !~ /Types: none/' \
        >"$apt_state/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_state/sources.list"
done
apt_opts=(
    -o "Dir::Etc::SourceList=$apt_state/sources.list"
    -o "Dir::Etc::SourceParts=$apt_state/parts"
    -o "Dir::State::Lists=$apt_state/lists"
    -o "Dir::Cache=$apt_state/cache"
    -o Debug::NoLocking=1
)
# Root's apt would hand the downloads to its _apt user, who may not write into our folder.
if [ "$me" -eq 0 ]; then
    apt_opts+=(-o APT::Sandbox::User=root)
fi
apt-get "${apt_opts[@]}" -qq update >&2

# The version apt-get source would fetch: the one its .dsc is named for.
declare -A version
for p in "${packages[@]}"; do
    dsc=$(apt-get "${apt_opts[@]}" --print-uris source "$p" 2>/dev/null |
        awk '$2 ~ /\.dsc$/ { print $2; exit }')
    if [ -z "$dsc" ]; then
        say "Debian's source package $p was not found through $apt_state"
        exit 1
    fi
    v=${dsc#"${p}_"}
    version[$p]=${v%.dsc}
done

# ---- The key: the sources, the compiler, and this recipe ----
compiler="$($cxx -dumpfullversion) $(dpkg-query -W -f='${Package}=${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)"
{
    for p in "${packages[@]}"; do echo "$p ${version[$p]}"; done
    echo "compiler $compiler"
    echo "recipe $recipe"
} >"$apt_state/key-text"
qt=${version[qt6-base]%%[+-]*}
key="qt$qt-gcc$($cxx -dumpversion | cut -d- -f1)-$(sha256sum <"$apt_state/key-text" | cut -c1-16)"
if [ "$mode" = key ]; then
    echo "$key"
    exit 0
fi

# ---- Which kits may be trusted ----
# Every file belongs to root or to us, and none is writable by group or others: anyone else could
# otherwise have put a library of theirs into what we link and run. A kit's KEY file holds its
# key; the copyright files' folder names what it is beside it.
trusted() {
    local dir=$1 expected=${2:-$key}
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ -f "$dir/KEY" ] || return 1
    [ "$(cat "$dir/KEY")" = "$expected" ] || return 1
    [ -z "$(find "$dir" \( \( ! -uid 0 ! -uid "$me" \) -o \( -perm /022 ! -type l \) \) -print -quit)" ]
}

# The cache's folder is sticky and open to all, as /tmp is, so that whoever comes first makes it
# and everyone may add a kit of their own; a kit someone else left under our key and we may not
# trust is kept, and ours goes beside it under a name with our user id.
if [ ! -d "$root" ]; then
    mkdir -p "$root"
    chmod 1777 "$root"
fi

# The DLLs of the compiler's own runtime that the kit carries (copied in at its end), and where
# each is in the compiler's installation.
runtime_dlls=(libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll libssp-0.dll)
runtime_dll() {
    local found
    found=$($cxx -print-file-name="$1")
    if [ ! -f "$found" ]; then
        found=$(find /usr/lib/gcc/$target /usr/$target -name "$1" -path '*posix*' -print -quit 2>/dev/null)
    fi
    if [ -z "$found" ] || [ ! -f "$found" ]; then
        found=$(find /usr/lib/gcc/$target /usr/$target -name "$1" -print -quit)
    fi
    echo "$found"
}

# ---- The copyright files of what the kit is made of (--copyright) ----
# The setup program ships every library's licence beside it, taken from Debian's copyright file
# of the very source package the kit was built from, so that they cannot drift from what is
# shipped. They live in a small folder of their own beside the kit, keyed by the kit's key (the
# same source versions), rather than inside it: the kit's libraries need not be built again for
# them. Each package's debian/copyright comes from the Debian part of its sources (the
# .debian.tar of the version in the key), fetched by apt's own helper and checked against the
# hash of apt's signed index, as apt-get source checks it: a few hundred kilobytes, where the
# whole sources are tens of megabytes. The compiler's runtime DLLs (the same compiler as the
# key's) bring the copyright files of the packages that installed them, and every licence the
# files name in /usr/share/common-licenses, which no Windows PC has, is copied in whole.
#   FOLDER/PACKAGE/copyright        each of the kit's source packages, and each runtime DLL's
#                                   binary package
#   FOLDER/RUNTIME                  "DLL PACKAGE SOURCE VERSION" of each runtime DLL
#   FOLDER/common-licenses/NAME     the full texts the copyright files refer to
#   FOLDER/SOURCES, FOLDER/KEY      the kit's key text and "KEY copyright"
copyright_of_source() { # PACKAGE FOLDER: PACKAGE's debian/copyright into FOLDER/copyright
    local p=$1 into=$2 uri name size hash part="" found
    while read -r uri name size hash; do
        case $name in
        "${p}_${version[$p]}".debian.tar.*) part=$name ;;
        "${p}_${version[$p]}".tar.*) [ -n "$part" ] || part=$name ;;
        *) continue ;;
        esac
        [ "$name" = "$part" ] || continue
        uri=${uri#\'}
        uri=${uri%\'}
        /usr/lib/apt/apt-helper "${apt_opts[@]}" download-file "$uri" "$into/$name" "$hash" \
            >"$into/fetch.log" 2>&1 || { cat "$into/fetch.log" >&2; return 1; }
    done < <(apt-get "${apt_opts[@]}" --print-uris source "$p" 2>/dev/null | grep "^'")
    if [ -n "$part" ]; then
        # debian/copyright in a .debian.tar, PACKAGE-VERSION/debian/copyright in a native one.
        tar -xf "$into/$part" -C "$into" --wildcards 'debian/copyright' '*/debian/copyright' \
            2>/dev/null || true
        rm -f "$into/$part" "$into/fetch.log"
    fi
    found=$(find "$into" -mindepth 2 -maxdepth 3 -path "$into/debian/copyright" -o \
        -mindepth 3 -maxdepth 3 -path "$into/*/debian/copyright" | head -n 1)
    if [ -z "$found" ]; then
        # A source package of another form (a 1.0 diff): the whole sources, as the kit had them.
        (cd "$into" && apt-get "${apt_opts[@]}" -qq source "$p" >"$into/fetch.log" 2>&1) ||
            { cat "$into/fetch.log" >&2; return 1; }
        found=$(find "$into" -mindepth 3 -maxdepth 3 -path '*/debian/copyright' -print -quit)
    fi
    [ -n "$found" ] || { say "$p's sources have no debian/copyright"; return 1; }
    mv "$found" "$into/copyright.keep"
    find "$into" -mindepth 1 ! -name copyright.keep -exec rm -rf {} + 2>/dev/null || true
    mv "$into/copyright.keep" "$into/copyright"
}
make_copyright() { # FOLDER
    local dir=$1 p dll file package source
    for p in "${packages[@]}"; do
        mkdir -p "$dir/$p"
        copyright_of_source "$p" "$dir/$p" || return 1
    done
    : >"$dir/RUNTIME"
    for dll in "${runtime_dlls[@]}"; do
        file=$(realpath "$(runtime_dll "$dll")")
        package=$(dpkg -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$package" ] && [ -f "/usr/share/doc/$package/copyright" ] ||
            { say "no Debian package's copyright file owns $file"; return 1; }
        mkdir -p "$dir/$package"
        cp "/usr/share/doc/$package/copyright" "$dir/$package/copyright"
        source=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$package")
        echo "$dll $package $source" >>"$dir/RUNTIME"
    done
    mkdir -p "$dir/common-licenses"
    grep -ohE '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$dir"/*/copyright |
        sort -u | while read -r file; do
        [ -f "$file" ] || { say "a copyright file names $file, which is not here"; exit 1; }
        cp -L "$file" "$dir/common-licenses/"
    done || return 1
    cp "$apt_state/key-text" "$dir/SOURCES"
    echo "$key copyright" >"$dir/KEY"
    chmod -R go-w "$dir"
}
if [ "$mode" = copyright ]; then
    for candidate in "$root/$key-copyright" "$root/$key-copyright-u$me"; do
        if trusted "$candidate" "$key copyright"; then
            say "using the copyright files in $candidate"
            echo "$candidate"
            exit 0
        fi
    done
    folder=$root/$key-copyright
    [ ! -e "$folder" ] || folder=$root/$key-copyright-u$me
    umask 022
    scratch=$(mktemp -d "$root/.copyright-$key.XXXXXX")
    chmod 755 "$scratch"
    make_copyright "$scratch" || exit 1
    # Whole or not at all; a run beside ours that got there first wins.
    if ! mv -T "$scratch" "$folder" 2>/dev/null && ! trusted "$folder" "$key copyright"; then
        say "$folder is there but not one we may use; remove it and run again"
        exit 1
    fi
    say "the copyright files of $key are in $folder"
    echo "$folder"
    exit 0
fi
for candidate in "$root/$key" "$root/$key-u$me"; do
    if trusted "$candidate"; then
        say "using the kit in $candidate"
        echo "$candidate"
        exit 0
    fi
done
if [ -e "$root/$key" ]; then
    kit="$root/$key-u$me"
    say "$root/$key belongs to someone else or may be written by others: building our own"
else
    kit="$root/$key"
fi
if [ -e "$kit" ]; then
    say "$kit is there but not a kit we may use; remove it and run again"
    exit 1
fi

# ---- Building, in a private folder beside the kit's place ----
# The folder stays when a build is stopped half way (CI's time limit on a machine that has never
# built the kit): each library finished there is kept, and the next run builds only what is
# missing, Qt's own build going on where it stopped. One build of ours at a time.
umask 022
work=$root/.build-${kit##*/}-u$me
if [ -L "$work" ] || { [ -e "$work" ] && [ -n "$(find "$work" -maxdepth 0 \( ! -uid "$me" -o -perm /022 \) -print)" ]; }; then
    # Not ours alone: nothing of it is taken, and this build starts afresh in a folder that goes.
    work=$(mktemp -d "$root/.build-$key.XXXXXX")
    scratch=$work
elif [ ! -d "$work" ]; then
    mkdir -m 700 "$work"
fi
exec 8>>"$work/lock"
flock 8
if trusted "$kit"; then
    say "using the kit in $kit, built meanwhile"
    echo "$kit"
    exit 0
fi
stage=$work/stage
src=$work/src
mkdir -p "$stage" "$src"
started=$(date +%s)
say "building $kit with $jobs jobs in $work (its logs there)"

# Every library is installed with the kit's final folder as its prefix, into the staging folder
# (DESTDIR), so that the paths written into its CMake and pkg-config files are right once renamed.
dest=$stage$kit
mkdir -p "$dest"
cat >"$dest/toolchain.cmake" <<EOF
# Debian's MinGW-w64 (posix threads) for 64-bit Windows; libraries only from its own folder and
# from this kit.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $target-windres)
get_filename_component(kit "\${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/$target "\${kit}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
toolchain=$dest/toolchain.cmake

# A package's sources, fetched and unpacked once: a build that goes on after a stop finds them.
fetch() {
    local dir
    dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" -print -quit)
    if [ -z "$dir" ] || [ ! -f "$src/$1.unpacked" ]; then
        rm -rf "$dir"
        (cd "$src" && apt-get "${apt_opts[@]}" -qq source "$1" >"$work/$1.fetch.log" 2>&1) || {
            cat "$work/$1.fetch.log" >&2
            exit 1
        }
        dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" -print -quit)
        touch "$src/$1.unpacked"
    fi
    echo "$dir"
}
# step NAME PACKAGE FUNCTION [ARGUMENTS...]: FUNCTION with PACKAGE's sources first, once; a step
# finished in an earlier run is not run again.
step() {
    local name=$1 package=$2 t0 dir
    shift 2
    if [ -f "$work/$name.done" ]; then
        say "$name: built in an earlier run"
        return
    fi
    t0=$(date +%s)
    dir=$(fetch "$package")
    if ! ("$1" "$dir" "${@:2}") >"$work/$name.log" 2>&1; then
        say "$name failed; the end of its log:"
        tail -40 "$work/$name.log" >&2
        exit 1
    fi
    touch "$work/$name.done"
    say "$name: $(($(date +%s) - t0)) s"
}
# cmake_build SOURCE NAME [ARGUMENTS...]
cmake_build() {
    local source=$1 name=$2
    shift 2
    cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$kit" "$@" &&
        cmake --build "$work/build-$name" -j "$jobs" &&
        DESTDIR=$stage cmake --install "$work/build-$name"
}

# OpenSSL, for libmosquitto's TLS to the broker: shared, no tests, its own mingw64 target.
openssl_build() {
    local dir=$1
    cd "$dir"
    CC=$cc CXX=$cxx AR=$target-ar RANLIB=$target-ranlib RC=$target-windres \
        ./Configure mingw64 shared no-tests --prefix="$kit" --libdir=lib &&
        make -j "$jobs" build_sw &&
        make DESTDIR="$stage" install_sw
}
step openssl openssl openssl_build

# qtbase: Core, Gui, Widgets, Network, PrintSupport (QCustomPlot prints), Concurrent, Test, with
# Debian's own Qt of the same version as the host tools (moc, rcc, uic), the bundled third-party
# libraries, and Windows' own TLS (schannel) for Qt Network. Debian's +dfsg tarball lacks the
# Wintab headers, hence no tablet events; with no OpenGL at all, no dynamic OpenGL either. Direct2D
# stays: the Windows platform plugin's DirectWrite font database comes with it.
step qtbase qt6-base cmake_build qtbase \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_opengl_dynamic=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_sql=OFF \
    -DFEATURE_printsupport=ON -DFEATURE_concurrent=ON -DFEATURE_testlib=ON
qt_dir=$dest/lib/cmake/Qt6
qt_args=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    "-DQt6_DIR=$qt_dir" "-DCMAKE_FIND_ROOT_PATH=/usr/$target;$dest")

step qtserialport qt6-serialport cmake_build qtserialport "${qt_args[@]}"

# QCustomPlot as Debian builds it for Qt 6 (QCustomPlotQt6), shared.
step qcustomplot qcustomplot cmake_build qcustomplot "${qt_args[@]}" \
    -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=ON

# libmosquitto, the client library only. Its CMake names a fixed pthreads-win32 path for any
# WIN32 build; MinGW's posix model brings winpthreads, found as on Linux.
mosquitto_build() {
    local dir=$1
    sed -i 's/^\tif (WIN32)$/\tif (WIN32 AND MSVC)/' "$dir/CMakeLists.txt"
    # 2.0.21 (Debian 13) asks instead for CMake's package of pthreads-win32, Pthreads4W, in its
    # own CMakeLists.txt and in lib's: not for MinGW either, whose winpthreads
    # find_package(Threads) finds. Older sources have no such request and are left as they are.
    if grep -q Pthreads4W "$dir/CMakeLists.txt"; then
        sed -i 's/^\tif(WIN32)$/\tif(WIN32 AND MSVC)/' "$dir/CMakeLists.txt" \
            "$dir/lib/CMakeLists.txt"
    fi
    cmake_build "$dir" mosquitto \
        "-DOPENSSL_ROOT_DIR=$dest" -DWITH_TLS=ON -DWITH_CJSON=OFF -DWITH_CLIENTS=OFF \
        -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF \
        -DWITH_LIB_CPP=OFF -DWITH_THREADING=ON -DWITH_STATIC_LIBRARIES=OFF &&
        # Its install leaves the import library in the build tree.
        cp "$work/build-mosquitto/lib/libmosquitto.dll.a" "$dest/lib/"
}
step mosquitto mosquitto mosquitto_build

# GoogleTest and GoogleMock for the suite.
step googletest googletest cmake_build googletest \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF -DBUILD_SHARED_LIBS=OFF

# libmodbus, the suite's independent Modbus peer. Its autotools build needs autoreconf; the four
# sources and the Windows configuration it ships (src/win32/config.h.win32) build it directly.
libmodbus_build() {
    local dir=$1 v
    v=${version[libmodbus]%%-*}
    mkdir -p "$work/build-libmodbus"
    cd "$work/build-libmodbus"
    cp "$dir/src/win32/config.h.win32" config.h
    sed -e "s/@LIBMODBUS_VERSION_MAJOR@/${v%%.*}/" -e "s/@LIBMODBUS_VERSION_MINOR@/$(echo "$v" | cut -d. -f2)/" \
        -e "s/@LIBMODBUS_VERSION_MICRO@/${v##*.}/" -e "s/@LIBMODBUS_VERSION@/$v/" \
        "$dir/src/modbus-version.h.in" >modbus-version.h
    # GCC 14 (Debian 13) makes a pointer of another type an error in C: libmodbus hands an int*
    # to Winsock's setsockopt, which takes a char*, as Winsock callers do. A warning, as before.
    local cflags=(-O2)
    if [ "$($cc -dumpversion | cut -d- -f1 | cut -d. -f1)" -ge 14 ]; then
        cflags+=(-Wno-error=incompatible-pointer-types)
    fi
    for f in modbus modbus-data modbus-rtu modbus-tcp; do
        $cc "${cflags[@]}" -DDLLBUILD -I. -I"$dir/src" -c "$dir/src/$f.c" -o "$f.o" || return 1
    done
    $cc -shared -o libmodbus-5.dll -Wl,--out-implib,libmodbus.dll.a ./*.o -lws2_32 &&
        mkdir -p "$dest/bin" "$dest/lib/pkgconfig" "$dest/include/modbus" &&
        cp libmodbus-5.dll "$dest/bin/" && cp libmodbus.dll.a "$dest/lib/" &&
        cp "$dir/src/modbus.h" "$dir/src/modbus-rtu.h" "$dir/src/modbus-tcp.h" modbus-version.h \
            "$dest/include/modbus/" &&
        printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libmodbus\nDescription: Modbus library\nVersion: %s\nLibs: -L${libdir} -lmodbus\nCflags: -I${includedir}/modbus\n' \
            "$kit" "$v" >"$dest/lib/pkgconfig/libmodbus.pc"
}
step libmodbus libmodbus libmodbus_build

# The DLLs of the compiler's own runtime, beside the kit's, so that one folder on WINEPATH and one
# copy into the installer bring everything the programs load.
# libssp is the stack protector's (-fstack-protector-strong, the hardening of the optimised builds).
for dll in "${runtime_dlls[@]}"; do
    cp "$(runtime_dll "$dll")" "$dest/bin/"
done

# Qt's qt-cmake names the staged toolchain file: the kit's own once in place.
grep -rlIF "$stage$kit" "$dest" | while read -r f; do sed -i "s|$stage$kit|$kit|g" "$f"; done
cp "$apt_state/key-text" "$dest/SOURCES"
echo "$key" >"$dest/KEY"
chmod -R go-w "$dest"
# Whole or not at all: a rename within the cache's folder.
mv -T "$dest" "$kit"
rm -rf "$work"
say "built $kit in $(($(date +%s) - started)) s"
echo "$kit"
