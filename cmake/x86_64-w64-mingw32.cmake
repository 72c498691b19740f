# The Windows build (64-bit), made on Debian with Debian's MinGW-w64 against the kit that
# tools/windows-kit.sh cross-builds from Debian's own sources (Qt, QCustomPlot, OpenSSL,
# libmosquitto, GoogleTest, libmodbus):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#       -DVARNEL_WINDOWS_KIT=$(tools/windows-kit.sh | tail -1)
# tools/cross-windows.sh does all of it. The host's moc, rcc and uic (Debian's Qt of the same
# version) serve the build, and wine runs the programs and the tests it makes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
# The posix thread model: std::thread and std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VARNEL_WINDOWS_KIT AND DEFINED ENV{VARNEL_WINDOWS_KIT})
    set(VARNEL_WINDOWS_KIT "$ENV{VARNEL_WINDOWS_KIT}")
endif()
if(NOT VARNEL_WINDOWS_KIT OR NOT EXISTS "${VARNEL_WINDOWS_KIT}/KEY")
    message(FATAL_ERROR "The Windows build needs the kit: -DVARNEL_WINDOWS_KIT=<the folder "
        "tools/windows-kit.sh prints> (given: '${VARNEL_WINDOWS_KIT}')")
endif()
set(VARNEL_WINDOWS_KIT "${VARNEL_WINDOWS_KIT}" CACHE PATH "The Windows libraries (tools/windows-kit.sh)")
# try_compile projects read the toolchain again: they get the kit from here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNEL_WINDOWS_KIT)

# Libraries, headers and packages only from MinGW's own folder and the kit, never the host's;
# programs (moc, pkg-config) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${VARNEL_WINDOWS_KIT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(Qt6_DIR "${VARNEL_WINDOWS_KIT}/lib/cmake/Qt6")
set(QCustomPlotQt6_DIR "${VARNEL_WINDOWS_KIT}/lib/cmake/QCustomPlotQt6")
set(GTest_DIR "${VARNEL_WINDOWS_KIT}/lib/cmake/GTest")
set(OPENSSL_ROOT_DIR "${VARNEL_WINDOWS_KIT}")
set(ENV{PKG_CONFIG_LIBDIR} "${VARNEL_WINDOWS_KIT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# CTest runs every test under wine, in a prefix of the build's own, with the kit's DLLs on its
# search path (tools/wine-run.sh); cached, so that the scripts find it in CMakeCache.txt.
get_filename_component(varnel_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${varnel_source_dir}/tools/wine-run.sh;${CMAKE_BINARY_DIR}/wine;${VARNEL_WINDOWS_KIT}/bin"
    CACHE STRING "Runs the Windows programs on the host")
