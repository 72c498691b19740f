# The Windows side of a program: its icon and version resource, its application manifest
# (packaging/windows/program.manifest.in: the Windows versions, common controls 6, per-monitor
# DPI awareness, long paths), and whether it is a GUI program (no console window) or a console
# one. Off Windows it does nothing, so the programs' CMakeLists
# call it unconditionally.
#   varnel_windows_program(<target> GUI|CONSOLE DESCRIPTION <text>)
function(varnel_windows_program target kind)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
    if(NOT WIN32)
        return()
    endif()
    if(kind STREQUAL "GUI")
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    elseif(NOT kind STREQUAL "CONSOLE")
        message(FATAL_ERROR "varnel_windows_program: GUI or CONSOLE, not ${kind}")
    endif()
    set(VARNEL_RC_NAME ${target})
    set(VARNEL_RC_FILE ${target}.exe)
    set(VARNEL_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(VARNEL_RC_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/varnel.ico")
    set(VARNEL_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in"
        "${VARNEL_RC_MANIFEST}" @ONLY)
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    # windres finds the icon and the manifest by their full paths; a new one rebuilds the
    # resource.
    set_source_files_properties("${rc}" PROPERTIES
        OBJECT_DEPENDS "${VARNEL_RC_ICON};${VARNEL_RC_MANIFEST}")
endfunction()

if(WIN32)
    enable_language(RC)
endif()
