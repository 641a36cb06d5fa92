# Windows resources: the application manifest for every executable; for Plumbline.exe also
# its icon (a status circle drawn at build time) and version information.
enable_language(RC)
set(PLUMBLINE_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/src/platform/windows)
set(PLUMBLINE_ICON ${CMAKE_BINARY_DIR}/plumbline.ico)

find_program(MAGICK_CONVERT convert REQUIRED)
add_custom_command(OUTPUT ${PLUMBLINE_ICON}
  COMMAND ${MAGICK_CONVERT} -size 256x256 xc:none -fill "#3caa5a" -draw "circle 127.5,127.5 127.5,8"
          -define icon:auto-resize=256,48,32,24,16 ${PLUMBLINE_ICON}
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
