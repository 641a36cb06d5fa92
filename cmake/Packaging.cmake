# Install rules and the Debian package (cpack -G DEB, or scripts/package.sh).
# Layout under the prefix: bin/plumbline; the TensorFlow Lite runtime in lib/plumbline, private
# to the program and found through its RUNPATH; the model in share/plumbline/models.
if(WIN32)
  return()
endif()

set(PLUMBLINE_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/plumbline)
set(PLUMBLINE_DATADIR ${CMAKE_INSTALL_DATADIR}/plumbline)
set(PLUMBLINE_MAINTAINER "Plumbline developers <plumbline@example.org>"
  CACHE STRING "Maintainer named in the Debian package")
set(PLUMBLINE_ICON_SIZES 16 22 24 32 48 64 128 256)

file(RELATIVE_PATH _libdir_from_bindir
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${PLUMBLINE_PRIVATE_LIBDIR})
# In the build tree too the RUNPATH is relative: the linker's build-id covers it, and installing
# rewrites the RUNPATH but keeps the build-id, which would otherwise follow the checkout's path.
set_target_properties(plumbline PROPERTIES INSTALL_RPATH "$ORIGIN/${_libdir_from_bindir}" BUILD_RPATH_USE_ORIGIN ON)

# Icons for the hicolor theme, drawn by the icon tool; the man page and changelog gzipped
# without a time stamp, so that a package made twice is the same.
set(_generated ${CMAKE_BINARY_DIR}/packaging)
set(_icon_files)
foreach(size ${PLUMBLINE_ICON_SIZES})
  list(APPEND _icon_files ${_generated}/icons/plumbline-${size}.png)
endforeach()
add_custom_command(OUTPUT ${_icon_files}
  COMMAND plumbline-icon ${_generated}/icons ${PLUMBLINE_ICON_SIZES}
  DEPENDS plumbline-icon
  COMMENT "Drawing the icons")
configure_file(${CMAKE_SOURCE_DIR}/packaging/plumbline.1 ${_generated}/plumbline.1 @ONLY)
# The package depends on the library packages of the Debian release it is built on, so the
# version names that release, as backports do: 0.1.0~deb12 on Debian 12, 0.1.0~deb13 on 13.
file(STRINGS /etc/os-release _os_release REGEX "^(ID|VERSION_ID)=")
set(PLUMBLINE_DEB_VERSION ${PROJECT_VERSION})
if(_os_release MATCHES "ID=debian" AND _os_release MATCHES "VERSION_ID=\"?([0-9]+)")
  string(APPEND PLUMBLINE_DEB_VERSION "~deb${CMAKE_MATCH_1}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${_generated}/changelog @ONLY)
foreach(doc plumbline.1 changelog)
  add_custom_command(OUTPUT ${_generated}/${doc}.gz
    COMMAND gzip -9 -n -c ${_generated}/${doc} > ${_generated}/${doc}.gz
    DEPENDS ${_generated}/${doc})
endforeach()
add_custom_target(package_files ALL DEPENDS ${_icon_files} ${_generated}/plumbline.1.gz ${_generated}/changelog.gz)

install(TARGETS plumbline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TFLITE_DIR}/lib/libtensorflowlite_c.so DESTINATION ${PLUMBLINE_PRIVATE_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/models/pose_landmarker_lite.task DESTINATION ${PLUMBLINE_DATADIR}/models)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/plumbline.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${PLUMBLINE_ICON_SIZES})
  install(FILES ${_generated}/icons/plumbline-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME plumbline.png)
endforeach()
install(FILES ${_generated}/plumbline.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plumbline)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME plumbline)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plumbline)
set(CPACK_PACKAGE_VENDOR "Plumbline developers")
set(CPACK_PACKAGE_CONTACT "${PLUMBLINE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "posture monitor that watches you through the webcam")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The folders get those modes whatever the umask: mkdir applies it to the modes asked for, so
# they are set again once everything is in the staging folder.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/CPackFolderModes.cmake)
file(GENERATE OUTPUT ${CPACK_PRE_BUILD_SCRIPTS} CONTENT "file(GLOB_RECURSE _entries LIST_DIRECTORIES true \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*\")
foreach(_entry \${_entries})
  if(IS_DIRECTORY \"\${_entry}\" AND NOT IS_SYMLINK \"\${_entry}\")
    file(CHMOD \"\${_entry}\" DIRECTORY_PERMISSIONS \${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  endif()
endforeach()
")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PLUMBLINE_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plumbline samples the webcam about 15 times a second, finds your ears and
shoulders with a pose-landmark model, and compares your neck angle and
shoulder tilt with a baseline taken while you sat up straight. When you
slump for long enough, a red dot pulses near the corner of the screen and
the tray icon turns red. A dashboard shows the time spent in good and bad
posture and holds the settings.")
# Library dependencies come from dpkg-shlibdeps; the platform plugin is loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TFLITE_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
# Reproducible: every time stamp in the package is the commit's (unless SOURCE_DATE_EPOCH is
# set already), read when cpack runs so that it follows the checkout, not the configure run.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C \"${CMAKE_SOURCE_DIR}\" log -1 --format=%ct
    OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status ERROR_QUIET)
  if(_status EQUAL 0 AND _epoch MATCHES \"^[0-9]+$\")
    set(ENV{SOURCE_DATE_EPOCH} \${_epoch})
  endif()
endif()
")
include(CPack)
