# What the built files may carry of the machine that built them, and how hard they are to
# exploit. Included before any target is made, so every executable and library gets it.

# No build or source path in the objects: debug information, __FILE__ and the build-id (made
# from the debug information, and kept when the package strips it) come out the same from
# every checkout. Inside the source tree the build folder keeps its relative name.
file(RELATIVE_PATH _build_in_source ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
if(_build_in_source MATCHES "^\\.\\./" OR IS_ABSOLUTE "${_build_in_source}" OR _build_in_source STREQUAL "")
  set(_build_in_source build)
endif()
# GCC tries the last map first: the build folder, often inside the source tree, goes last.
add_compile_options(
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=${_build_in_source})

# Debian's hardening flags (dpkg-buildflags with hardening=+all): PIE, stack protector and
# stack clash protection, fortified libc calls, control-flow protection, full RELRO with
# immediate binding. The Windows build's PE flags are set apart from these.
option(PLUMBLINE_HARDENING "Build with Debian's hardening flags" ON)
if(PLUMBLINE_HARDENING AND NOT WIN32)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  # Fortified calls need the optimiser; a Debug build would only get a warning for each unit.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# Marks DIR as a folder of build-tree executables: the file plumbline-source-tree there names
# the source tree, whose models/ such a program then uses. Nothing installs it; the program
# reads it only from its own folder (see application_resource_dir in src/model.cpp).
function(plumbline_mark_build_tree dir)
  if(WIN32)
    return()  # the Windows build runs from its deployed folder only
  endif()
  file(GENERATE OUTPUT ${dir}/plumbline-source-tree CONTENT "${CMAKE_SOURCE_DIR}\n")
endfunction()
