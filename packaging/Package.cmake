# A Debian package of the panel and the simulator: `cpack -G DEB` in the build folder, or
# tools/package.sh for the optimised, stripped build the package is meant to hold.
# Included from the root CMakeLists.txt, after every install rule.
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR Orlamet)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the Varnel measuring instrument")
# The extended description under that synopsis; dpkg shows it as it is, so every line stays
# within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Polls the Varnel digital electrical measuring instrument once a second over
a serial line (Modbus RTU) and shows voltage, current, active and apparent
power and power factor in large panels; switches the instrument's voltage
and current ranges. The window's texts are in Russian.
.
Includes varnel-recorder, which records the instrument without a screen
(with its systemd service varnel-recorder@.service, installed but not
enabled), and varnel-sim, a simulator of the instrument on a
pseudo-terminal, for trying the panel without the instrument.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Varnel developers <varnel@orlamet.ru>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The libraries the programs link come from dpkg-shlibdeps; what Qt loads by name at run time
# it cannot see: the X11 platform plugin, the SVG icon engine for the window
# icon, and Tahoma from fonts-wine, the face the panels' digits are measured for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine, libqt6svg6, qt6-qpa-plugins")
# CPack would name the host's architecture; a cross build's package is of the one it is built
# for, which dpkg-architecture reads off the target's triplet (aarch64-linux-gnu: arm64). The
# libraries' packages are then looked up among that architecture's, and CMAKE_STRIP is the
# cross strip.
if(CMAKE_CROSSCOMPILING)
    execute_process(
        COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -q DEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
endif()
include(CPack)
