# A Debian package of the panel and the simulator: `cpack -G DEB` in the build folder.
# Included from the root CMakeLists.txt, after every install rule.
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR Orlamet)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control panel for the Varnel measuring instrument")
set(CPACK_PACKAGE_DESCRIPTION
    "Polls the Varnel instrument over a serial line (Modbus RTU) and shows voltage, current,\n\
active and apparent power and power factor; sets its ranges. Includes varnel-sim, a simulator\n\
of the instrument on a pseudo-terminal.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varnel developers <varnel@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Debian's Qt 6 runtime; the xcb and offscreen platform plugins come with qt6-qpa-plugins.
# Listed by hand rather than by dpkg-shlibdeps, which a sanitizer build would trip.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libqt6core6, libqt6gui6, libqt6widgets6, libqt6serialport6, qt6-qpa-plugins")
include(CPack)
