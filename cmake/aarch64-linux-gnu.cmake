# The arm64 build (a Raspberry Pi 4 or 5 on Raspberry Pi OS or Debian 12 arm64), made on an amd64
# Debian with the arm64 libraries installed beside the host's own through multiarch
# (tools/setup.sh --arm64):
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The libraries are the very packages a board installs, so there is no separate system root: the
# host's / is one, with the arm64 files in their multiarch folders. The host's moc, rcc and uic
# serve the build, and qemu runs the programs and the tests it makes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
# Packages' CMake files, libraries and pkg-config files are looked for in the arm64 folders
# (/usr/lib/aarch64-linux-gnu), never in the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The arm64 loader lies where the programs name it (/lib/ld-linux-aarch64.so.1) and finds its
# libraries through the host's ld.so.cache, so qemu needs no -L. CTest runs every test under it;
# cached, so that the scripts find it in the build's CMakeCache.txt.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static CACHE FILEPATH
    "Runs the arm64 programs on the host")
