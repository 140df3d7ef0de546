# The Windows resource script, resources/quorvain.rc, names the files of QUORVAIN_RESOURCE_LIST, so that both builds
# embed the same files; this checks that it names every one of them (cmake/resources.cmake has checked that they are
# all there).
enable_language(RC)

set(QUORVAIN_RC_SOURCE ${CMAKE_SOURCE_DIR}/resources/quorvain.rc)
file(STRINGS ${QUORVAIN_RC_SOURCE} rc_lines)
set(rc_depends ${CMAKE_SOURCE_DIR}/resources/dialog.rc ${CMAKE_SOURCE_DIR}/resources/dialog_ids.h)
foreach(k RANGE 0 ${QUORVAIN_RESOURCE_LAST})
  quorvain_resource_entry(${k})
  set(line "${id} ${type} \"${file}\"")
  list(FIND rc_lines "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "resources/quorvain.rc lacks the line: ${line}")
  endif()
  list(APPEND rc_depends ${CMAKE_SOURCE_DIR}/resources/${file})
endforeach()
# The script finds its files beside itself (the module target adds resources/ to the resource compiler's path).
set_property(SOURCE ${QUORVAIN_RC_SOURCE} APPEND PROPERTY OBJECT_DEPENDS ${rc_depends})
