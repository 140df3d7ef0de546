# Wayland protocol code, generated at build time from the protocol descriptions by wayland-scanner
# (libwayland-bin): a client header and the interface tables for each protocol the Wayland programs speak.
# The wlr protocols are vendored in third_party/wlr-protocols (no Debian package ships them); the others come
# from Debian's wayland-protocols and plasma-wayland-protocols, but for those newer than Debian 12's
# wayland-protocols 1.31, whose copies in third_party/wayland-protocols stand in where the machine has none.

find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-egl egl)
pkg_get_variable(QUORVAIN_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT QUORVAIN_WAYLAND_SCANNER)
  find_program(QUORVAIN_WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()
pkg_get_variable(QUORVAIN_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT QUORVAIN_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is missing (Debian package wayland-protocols)")
endif()
find_path(QUORVAIN_PLASMA_PROTOCOLS_DIR idle.xml PATHS /usr/share/plasma-wayland-protocols NO_DEFAULT_PATH REQUIRED)

set(QUORVAIN_WAYLAND_GENERATED_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${QUORVAIN_WAYLAND_GENERATED_DIR})

# quorvain_wayland_protocol(<library> <name> <xml>): <name>-client.h and <name>-protocol.c, compiled into
# <library> (a static library made on the first call), whose users include "<name>-client.h".
function(quorvain_wayland_protocol library name xml)
  set(header ${QUORVAIN_WAYLAND_GENERATED_DIR}/${name}-client.h)
  set(code ${QUORVAIN_WAYLAND_GENERATED_DIR}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${QUORVAIN_WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${QUORVAIN_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating the Wayland protocol code of ${name}"
    VERBATIM)
  if(NOT TARGET ${library})
    add_library(${library} STATIC)
    target_include_directories(${library} PUBLIC ${QUORVAIN_WAYLAND_GENERATED_DIR})
    target_link_libraries(${library} PUBLIC PkgConfig::WAYLAND)
  endif()
  target_sources(${library} PRIVATE ${header} ${code})
endfunction()

set(wlr ${CMAKE_SOURCE_DIR}/third_party/wlr-protocols)
set(wp ${QUORVAIN_WAYLAND_PROTOCOLS_DIR})
# A staging protocol's description: the machine's wayland-protocols' own where it has it, else our copy.
function(quorvain_staging_protocol variable folder name)
  if(EXISTS ${wp}/staging/${folder}/${name}.xml)
    set(${variable} ${wp}/staging/${folder}/${name}.xml PARENT_SCOPE)
  else()
    set(${variable} ${CMAKE_SOURCE_DIR}/third_party/wayland-protocols/${name}.xml PARENT_SCOPE)
  endif()
endfunction()
quorvain_staging_protocol(copy_capture_xml ext-image-copy-capture ext-image-copy-capture-v1)
quorvain_staging_protocol(capture_source_xml ext-image-capture-source ext-image-capture-source-v1)
quorvain_staging_protocol(toplevel_list_xml ext-foreign-toplevel-list ext-foreign-toplevel-list-v1)
quorvain_wayland_protocol(quorvain_wayland_protocols xdg-shell ${wp}/stable/xdg-shell/xdg-shell.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols wlr-layer-shell-unstable-v1
                          ${wlr}/wlr-layer-shell-unstable-v1.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols wlr-screencopy-unstable-v1
                          ${wlr}/wlr-screencopy-unstable-v1.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols ext-image-copy-capture-v1 ${copy_capture_xml})
quorvain_wayland_protocol(quorvain_wayland_protocols ext-image-capture-source-v1 ${capture_source_xml})
quorvain_wayland_protocol(quorvain_wayland_protocols ext-foreign-toplevel-list-v1 ${toplevel_list_xml})
quorvain_wayland_protocol(quorvain_wayland_protocols ext-idle-notify-v1
                          ${wp}/staging/ext-idle-notify/ext-idle-notify-v1.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols ext-session-lock-v1
                          ${wp}/staging/ext-session-lock/ext-session-lock-v1.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols fractional-scale-v1
                          ${wp}/staging/fractional-scale/fractional-scale-v1.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols viewporter ${wp}/stable/viewporter/viewporter.xml)
quorvain_wayland_protocol(quorvain_wayland_protocols kde-idle ${QUORVAIN_PLASMA_PROTOCOLS_DIR}/idle.xml)
# The tests' own pointer, moved as a user would.
quorvain_wayland_protocol(quorvain_wayland_test_protocols wlr-virtual-pointer-unstable-v1
                          ${wlr}/wlr-virtual-pointer-unstable-v1.xml)
