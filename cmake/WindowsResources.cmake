# Windows resources: the application manifest for every executable; for Plumbline.exe also
# its icon and version information.
enable_language(RC)
set(PLUMBLINE_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/src/platform/windows)
set(PLUMBLINE_ICON ${CMAKE_BINARY_DIR}/plumbline.ico)

# The icon is drawn by plumbline-icon, the program's own drawing of its window icon, built for
# the build machine (the Windows one cannot run here), at its usual sizes, then packed into the
# .ico as those PNGs. The tool is rebuilt, and the icon drawn anew, whenever its sources change.
include(ExternalProject)
set(PLUMBLINE_HOST_ICON_DIR ${CMAKE_BINARY_DIR}/host-icon)
set(PLUMBLINE_HOST_ICON_TOOL ${PLUMBLINE_HOST_ICON_DIR}/plumbline-icon)
ExternalProject_Add(host-icon-tool
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host-icon
  BINARY_DIR ${PLUMBLINE_HOST_ICON_DIR}
  CMAKE_ARGS -DPLUMBLINE_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${PLUMBLINE_HOST_ICON_TOOL})
find_program(PYTHON3 python3 REQUIRED)
set(PLUMBLINE_ICON_PNG_DIR ${CMAKE_BINARY_DIR}/icons)
add_custom_command(OUTPUT ${PLUMBLINE_ICON}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PLUMBLINE_ICON_PNG_DIR}
  COMMAND ${PLUMBLINE_HOST_ICON_TOOL} ${PLUMBLINE_ICON_PNG_DIR}
  COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/windows/make_ico.py ${PLUMBLINE_ICON} ${PLUMBLINE_ICON_PNG_DIR}
  DEPENDS host-icon-tool ${PLUMBLINE_HOST_ICON_TOOL} ${CMAKE_SOURCE_DIR}/scripts/windows/make_ico.py
  COMMENT "Drawing the program icon"
  VERBATIM)

configure_file(${PLUMBLINE_RESOURCE_DIR}/manifest.rc.in ${CMAKE_BINARY_DIR}/manifest.rc @ONLY)
configure_file(${PLUMBLINE_RESOURCE_DIR}/plumbline.rc.in ${CMAKE_BINARY_DIR}/plumbline.rc @ONLY)
set(PLUMBLINE_MANIFEST_RC ${CMAKE_BINARY_DIR}/manifest.rc)
set(PLUMBLINE_APP_RC ${CMAKE_BINARY_DIR}/plumbline.rc)
set_source_files_properties(${PLUMBLINE_APP_RC} PROPERTIES
  OBJECT_DEPENDS "${PLUMBLINE_ICON};${PLUMBLINE_RESOURCE_DIR}/plumbline.manifest")
set_source_files_properties(${PLUMBLINE_MANIFEST_RC} PROPERTIES
  OBJECT_DEPENDS ${PLUMBLINE_RESOURCE_DIR}/plumbline.manifest)
