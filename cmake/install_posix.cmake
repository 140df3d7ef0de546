# Installed like a screensaver hack: the program in XScreenSaver's hack folder, the module with its read-me (the
# settings dialog's Help opens it from beside the module) in a private library folder, the hack's settings
# description for XScreenSaver, a desktop entry for the desktops that list hacks that way, the manual page, the
# read-me, the copyright file and the changelog. The model preview, which links the offscreen renderer, is a
# component of its own. `cpack -G DEB` in the build folder makes two Debian packages of the same files:
# quorvain-screensaver and quorvain-screensaver-preview.
include(GNUInstallDirs)

set(QUORVAIN_HACK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
# A private folder under the architecture's own library folder, where Debian keeps a program's plug-ins: no
# linker cache to refresh, and the 32- and 64-bit modules never meet.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(QUORVAIN_MODULE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/quorvain)
else()
  set(QUORVAIN_MODULE_DIR lib/quorvain)
endif()
set(QUORVAIN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)
# Where the installed program finds the module, from its own folder.
file(RELATIVE_PATH QUORVAIN_MODULE_FROM_HACK /${QUORVAIN_HACK_DIR} /${QUORVAIN_MODULE_DIR}/quorvain.glim)
target_compile_definitions(quorvain PRIVATE QUORVAIN_INSTALLED_MODULE="${QUORVAIN_MODULE_FROM_HACK}")

# The package's version comes from its changelog, as Debian's tools read it: "name (upstream-revision) ...". The
# revision starts at 0 with the maker's name (0plinthwork1), as packages made outside Debian number themselves:
# below any revision Debian itself might ship, and no claim to be Debian's first upload.
set(QUORVAIN_CHANGELOG ${CMAKE_SOURCE_DIR}/programs/xscreensaver/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVAIN_CHANGELOG})
file(STRINGS ${QUORVAIN_CHANGELOG} QUORVAIN_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUORVAIN_CHANGELOG_TOP MATCHES "^quorvain-screensaver \\(([0-9][0-9.]*)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "${QUORVAIN_CHANGELOG}: the first line does not give 'quorvain-screensaver (VERSION-REVISION)'")
endif()
set(QUORVAIN_UPSTREAM_VERSION ${CMAKE_MATCH_1})
set(QUORVAIN_DEBIAN_REVISION ${CMAKE_MATCH_2})

set(hack_component COMPONENT screensaver)
install(TARGETS quorvain RUNTIME DESTINATION ${QUORVAIN_HACK_DIR} ${hack_component})
install(TARGETS quorvain_module LIBRARY DESTINATION ${QUORVAIN_MODULE_DIR} ${hack_component})
install(FILES ${CMAKE_SOURCE_DIR}/docs/readme.htm DESTINATION ${QUORVAIN_MODULE_DIR} ${hack_component})
# The floor of last resort, which the module finds beside itself.
install(FILES ${CMAKE_SOURCE_DIR}/resources/meadow.jpg DESTINATION ${QUORVAIN_MODULE_DIR} ${hack_component})
install(FILES ${CMAKE_SOURCE_DIR}/programs/xscreensaver/quorvain.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/xscreensaver/config ${hack_component})
# The manual page and the changelog compressed as Debian keeps them, without a time stamp, so that two builds of
# the same sources give the same files. Made with the program, which every installation has built.
set(QUORVAIN_STAGING ${CMAKE_BINARY_DIR}/installing)
set(QUORVAIN_COMPRESSED)
foreach(pair "${CMAKE_SOURCE_DIR}/programs/xscreensaver/quorvain.6|quorvain.6.gz" "${QUORVAIN_CHANGELOG}|changelog.Debian.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${QUORVAIN_STAGING}/${to}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVAIN_STAGING}
                     COMMAND gzip -9 -n -c ${from} > ${QUORVAIN_STAGING}/${to}
                     DEPENDS ${from} VERBATIM)
  list(APPEND QUORVAIN_COMPRESSED ${QUORVAIN_STAGING}/${to})
endforeach()
add_custom_target(quorvain_compressed_docs DEPENDS ${QUORVAIN_COMPRESSED})
add_dependencies(quorvain quorvain_compressed_docs)

# The desktop entry names the program by its absolute path, known only once the installation prefix is.
install(CODE "
  set(QUORVAIN_HACK_PATH \"\${CMAKE_INSTALL_PREFIX}/${QUORVAIN_HACK_DIR}/quorvain\")
  configure_file(\"${CMAKE_SOURCE_DIR}/programs/xscreensaver/quorvain.desktop.in\" \"${QUORVAIN_STAGING}/quorvain.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/applications/screensavers\"
       TYPE FILE FILES \"${QUORVAIN_STAGING}/quorvain.desktop\")" ${hack_component})
install(FILES ${QUORVAIN_STAGING}/quorvain.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 ${hack_component})
# `quorvain` on PATH, for the settings dialog (`quorvain --config`) and for the idle daemons of Wayland sessions,
# which start a command by name: a relative link to the hack, which finds its module from where the link leads.
file(RELATIVE_PATH QUORVAIN_HACK_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${QUORVAIN_HACK_DIR}/quorvain)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"${QUORVAIN_HACK_FROM_BIN}\" \"\${bin}/quorvain\" SYMBOLIC)" ${hack_component})
install(FILES ${CMAKE_SOURCE_DIR}/docs/readme.htm ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/programs/xscreensaver/copyright ${QUORVAIN_STAGING}/changelog.Debian.gz
        DESTINATION ${QUORVAIN_DOC_DIR}/quorvain-screensaver ${hack_component})

# The session lock's PAM service. PAM reads its services from /etc/pam.d whatever the installation's prefix, so
# the file goes there; the package keeps it as a conffile, which an administrator may change.
install(FILES ${CMAKE_SOURCE_DIR}/programs/lock/quorvain.pam DESTINATION /etc/pam.d RENAME quorvain ${hack_component})
file(WRITE ${CMAKE_BINARY_DIR}/package-control/conffiles "/etc/pam.d/quorvain\n")

set(QUORVAIN_COMPONENTS screensaver)
if(QUORVAIN_PREVIEW)
  list(APPEND QUORVAIN_COMPONENTS preview)
  install(TARGETS quorvain_preview RUNTIME DESTINATION ${QUORVAIN_MODULE_DIR} COMPONENT preview)
  # Debian wants each package's copyright file and changelog in its own documentation folder.
  install(FILES ${CMAKE_SOURCE_DIR}/programs/xscreensaver/copyright ${QUORVAIN_STAGING}/changelog.Debian.gz
          DESTINATION ${QUORVAIN_DOC_DIR}/quorvain-screensaver-preview COMPONENT preview)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvain-screensaver)
set(CPACK_PACKAGE_VERSION ${QUORVAIN_UPSTREAM_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVAIN_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "Plinthwork <quorvain@plinthwork.invalid>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvain)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${QUORVAIN_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs without their symbol tables, as Debian ships them; the symbols stay in the build folder.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_SCREENSAVER_PACKAGE_NAME quorvain-screensaver)
set(CPACK_DEBIAN_SCREENSAVER_DESCRIPTION "Rabbits hopping about on your desktop: a screensaver hack
Your desktop becomes a floor, and rabbits move in: they hop about, stop to
sniff and groom, keep their distance, breed (a newborn appears in a burst of
sparkles and grows up) and leave paw prints that slowly fade, while the camera
drifts between a plan view, a circling view, a tumbling view and one that
follows a rabbit.

The floor is the desktop as it was when the screen blanked, the wallpaper, or
a random picture from a folder. The hack runs under XScreenSaver, MATE's and
Xfce's screensavers, and in a window of its own; `quorvain --config` opens its
settings dialog. In a Wayland session `quorvain --root` covers every output
natively (sway and the other wlroots compositors, KDE Plasma, GNOME), started
by an idle daemon or on its own with `quorvain --idle SECONDS`.")
# OpenGL, the offscreen renderer and the dialog's toolkit are loaded at run time, so no library check finds them:
# each is named by the package that holds it on the release the package is built on (Debian 13 renamed the
# toolkit's to libgtk-3-0t64), or by its Debian 12 name where this machine has none. Every relation names at
# least one package each supported release has: xfce4-screensaver is missing from Debian 12, so it is only ever an
# alternative.
function(quorvain_package_holding library fallback variable)
  set(package ${fallback})
  find_program(QUORVAIN_DPKG_QUERY dpkg-query)
  mark_as_advanced(QUORVAIN_DPKG_QUERY)
  if(QUORVAIN_DPKG_QUERY)
    execute_process(COMMAND ${QUORVAIN_DPKG_QUERY} -S "*/${CMAKE_LIBRARY_ARCHITECTURE}/${library}"
                    OUTPUT_VARIABLE holders ERROR_QUIET RESULT_VARIABLE status)
    # "name:arch: /path" for each holder; a diversion's lines start "diversion by".
    string(REPLACE "\n" ";" lines "${holders}")
    foreach(line IN LISTS lines)
      if(status EQUAL 0 AND line MATCHES "^([a-z0-9][a-z0-9.+-]*)(:[a-z0-9]+)?: /")
        set(package ${CMAKE_MATCH_1})
        break()
      endif()
    endforeach()
  endif()
  set(${variable} ${package} PARENT_SCOPE)
endfunction()
quorvain_package_holding(libGL.so.1 libgl1 QUORVAIN_GL_PACKAGE)
quorvain_package_holding(libgtk-3.so.0 libgtk-3-0 QUORVAIN_GTK_PACKAGE)
quorvain_package_holding(libOSMesa.so.8 libosmesa6 QUORVAIN_OSMESA_PACKAGE)
set(CPACK_DEBIAN_SCREENSAVER_PACKAGE_DEPENDS "${QUORVAIN_GL_PACKAGE}")
set(CPACK_DEBIAN_SCREENSAVER_PACKAGE_RECOMMENDS
    "xscreensaver | mate-screensaver | xfce4-screensaver, ${QUORVAIN_GTK_PACKAGE}")
set(CPACK_DEBIAN_SCREENSAVER_PACKAGE_SUGGESTS
    "quorvain-screensaver-preview, ${QUORVAIN_OSMESA_PACKAGE}, x11-utils, xdg-utils")
set(CPACK_DEBIAN_SCREENSAVER_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PREVIEW_PACKAGE_NAME quorvain-screensaver-preview)
set(CPACK_DEBIAN_PREVIEW_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PREVIEW_DESCRIPTION "Contact sheets of the Quorvain screensaver's rabbit
Renders the rabbit of the Quorvain screensaver in each of its clips, frame by
frame, into one picture, without a display: `quorvain --preview clips --out
sheet.png`. Useful to look at the model and its animation; the screensaver
itself does not need it.")
set(CPACK_COMPONENT_PREVIEW_DEPENDS screensaver)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
configure_file(${CMAKE_SOURCE_DIR}/cmake/cpack_project_config.cmake.in ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake
               @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
