# Locates the libraries the program builds on. Debian's split OpenCV packages ship no CMake
# package, and the TensorFlow Lite C runtime comes from scripts/fetch_models.sh. The Windows
# build takes everything from the cache scripts/windows/setup.sh fills (PLUMBLINE_WINDOWS_DEPS).
find_package(Threads REQUIRED)

if(WIN32)
  if(NOT PLUMBLINE_WINDOWS_DEPS OR NOT EXISTS ${PLUMBLINE_WINDOWS_DEPS}/.complete)
    message(FATAL_ERROR "Windows libraries missing: run scripts/windows/setup.sh and build with scripts/windows/build.sh")
  endif()
  list(PREPEND CMAKE_PREFIX_PATH ${PLUMBLINE_WINDOWS_DEPS})
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  find_package(CURL REQUIRED CONFIG)
  find_package(libzip REQUIRED CONFIG)
  add_library(plumbline::zip INTERFACE IMPORTED)
  target_link_libraries(plumbline::zip INTERFACE libzip::zip)

  find_package(OpenCV REQUIRED CONFIG COMPONENTS core imgproc imgcodecs videoio)
  add_library(plumbline::opencv INTERFACE IMPORTED)
  target_link_libraries(plumbline::opencv INTERFACE opencv_core opencv_imgproc opencv_imgcodecs opencv_videoio)

  set(TFLITE_DIR ${PLUMBLINE_WINDOWS_DEPS}/tflite)
  add_library(plumbline::tflite SHARED IMPORTED)
  set_target_properties(plumbline::tflite PROPERTIES
    IMPORTED_LOCATION ${TFLITE_DIR}/bin/tensorflowlite_c.dll
    IMPORTED_IMPLIB ${TFLITE_DIR}/lib/tensorflowlite_c.dll.lib
    INTERFACE_INCLUDE_DIRECTORIES ${TFLITE_DIR}/include)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
add_library(plumbline::zip INTERFACE IMPORTED)
target_link_libraries(plumbline::zip INTERFACE PkgConfig::libzip)
find_package(CURL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
pkg_check_modules(xcb REQUIRED IMPORTED_TARGET xcb xcb-shape)
# SHA-256 of the model files; the Windows build has its own in bcrypt.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(plumbline::opencv INTERFACE IMPORTED)
target_include_directories(plumbline::opencv INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc imgcodecs videoio)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
  target_link_libraries(plumbline::opencv INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()

set(TFLITE_DIR ${CMAKE_SOURCE_DIR}/third_party/tflite)
if(NOT EXISTS ${TFLITE_DIR}/lib/libtensorflowlite_c.so)
  message(FATAL_ERROR "TensorFlow Lite runtime missing: run scripts/setup.sh first")
endif()
# Linked from a copy in the build tree, so that a program's RUNPATH in the build tree can be
# relative to $ORIGIN (the packaged program's is: cmake/Packaging.cmake).
configure_file(${TFLITE_DIR}/lib/libtensorflowlite_c.so ${CMAKE_BINARY_DIR}/tflite/libtensorflowlite_c.so COPYONLY)
add_library(plumbline::tflite SHARED IMPORTED)
set_target_properties(plumbline::tflite PROPERTIES
  IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/tflite/libtensorflowlite_c.so
  IMPORTED_NO_SONAME ON
  INTERFACE_INCLUDE_DIRECTORIES ${TFLITE_DIR}/include)
