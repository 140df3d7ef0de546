# Installed like a screensaver hack: the program in XScreenSaver's hack folder, the module with its read-me (the
# settings dialog's Help opens it from beside the module) and the model preview in a private library folder, the
# hack's settings description for XScreenSaver, a desktop entry for the desktops that list hacks that way, the
# manual page and the read-me. `cpack -G DEB` in the build folder makes the Debian package of the same files.
include(GNUInstallDirs)

set(QUORVAIN_HACK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
set(QUORVAIN_MODULE_DIR lib/quorvain)
# Where the installed program finds the module, from its own folder.
file(RELATIVE_PATH QUORVAIN_MODULE_FROM_HACK /${QUORVAIN_HACK_DIR} /${QUORVAIN_MODULE_DIR}/quorvain.glim)
target_compile_definitions(quorvain_player PRIVATE QUORVAIN_INSTALLED_MODULE="${QUORVAIN_MODULE_FROM_HACK}")


install(TARGETS quorvain_player RUNTIME DESTINATION ${QUORVAIN_HACK_DIR})
install(TARGETS quorvain_module LIBRARY DESTINATION ${QUORVAIN_MODULE_DIR})
install(TARGETS quorvain_preview RUNTIME DESTINATION ${QUORVAIN_MODULE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/readme.htm DESTINATION ${QUORVAIN_MODULE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/player/xscreensaver/quorvain.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/xscreensaver/config)
# The desktop entry names the program by its absolute path, known only once the installation prefix is.
install(CODE "
  set(QUORVAIN_HACK_PATH \"\${CMAKE_INSTALL_PREFIX}/${QUORVAIN_HACK_DIR}/quorvain\")
  configure_file(\"${CMAKE_SOURCE_DIR}/player/xscreensaver/quorvain.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/installing/quorvain.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/applications/screensavers\"
       TYPE FILE FILES \"${CMAKE_BINARY_DIR}/installing/quorvain.desktop\")")
install(FILES ${CMAKE_SOURCE_DIR}/player/xscreensaver/quorvain.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/docs/readme.htm ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvain-screensaver)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvain-screensaver)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Plinthwork <quorvain@plinthwork.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rabbits hopping about on your desktop: a screensaver hack")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvain)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OpenGL, the offscreen renderer and the dialog's toolkit are loaded at run time, so no library check finds them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xscreensaver | xfce4-screensaver | mate-screensaver, libgtk-3-0, libosmesa6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "x11-utils")
include(CPack)
