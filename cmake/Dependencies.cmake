# Locates the libraries the program builds on. Debian's split OpenCV packages ship no CMake
# package, and the TensorFlow Lite C runtime comes from scripts/fetch_models.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
find_package(CURL REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
if(NOT WIN32)
  pkg_check_modules(xcb REQUIRED IMPORTED_TARGET xcb)
  # SHA-256 of the model files; Windows has its own in bcrypt.
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()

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
add_library(plumbline::tflite SHARED IMPORTED)
set_target_properties(plumbline::tflite PROPERTIES
  IMPORTED_LOCATION ${TFLITE_DIR}/lib/libtensorflowlite_c.so
  IMPORTED_NO_SONAME ON
  INTERFACE_INCLUDE_DIRECTORIES ${TFLITE_DIR}/include)
