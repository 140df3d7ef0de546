# Built as Debian builds its packages: the compiler and linker flags come from dpkg-buildflags with every
# hardening feature on (fortified calls, the strong stack protector, format checks, full RELRO with immediate
# binding; PIE for programs is the compiler's default there). Optimisation and debugging flags stay the build
# type's, and the file paths are mapped by reproducible.cmake rather than from the folder CMake runs in. Where
# dpkg-buildflags is missing the same flags are given by hand, so a build never comes out weaker quietly.
find_program(QUORVAIN_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(QUORVAIN_DPKG_BUILDFLAGS)
set(QUORVAIN_HARDENING_CPPFLAGS -D_FORTIFY_SOURCE=2)
set(QUORVAIN_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
set(QUORVAIN_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
if(QUORVAIN_DPKG_BUILDFLAGS)
  foreach(flags CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
              "DEB_${flags}_MAINT_STRIP=-g -O2" ${QUORVAIN_DPKG_BUILDFLAGS} --get ${flags}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${flags} failed (${status})")
    endif()
    separate_arguments(value UNIX_COMMAND "${value}")
    set(QUORVAIN_HARDENING_${flags} ${value})
  endforeach()
endif()
# Fortified calls need an optimised build; the Debug build type would only be warned about each file.
add_compile_options(
  "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:${QUORVAIN_HARDENING_CPPFLAGS}>"
  "$<$<COMPILE_LANGUAGE:C>:${QUORVAIN_HARDENING_CFLAGS}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${QUORVAIN_HARDENING_CXXFLAGS}>")
add_link_options(${QUORVAIN_HARDENING_LDFLAGS})
# Programs as position-independent executables, whatever the compiler's default.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
message(STATUS "Hardening: ${QUORVAIN_HARDENING_CPPFLAGS} ${QUORVAIN_HARDENING_CXXFLAGS} ${QUORVAIN_HARDENING_LDFLAGS}")
