# Builds one target of another preset's build, configuring that build first when it has none yet, so that one
# Windows build can take a file the other makes (the 32-bit installer carries the x86-64 quorvain.scr). The other
# build stays the preset's own: the same folder and settings as `cmake --preset NAME` gives.
#
#   cmake -DSOURCE_DIR=... -DPRESET=win64 -DBINARY_DIR=... -DTARGET=quorvain_scr -P build_preset_target.cmake

foreach(var SOURCE_DIR PRESET BINARY_DIR TARGET)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_preset_target.cmake needs -D${var}=...")
  endif()
endforeach()

if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
  message(STATUS "Configuring the ${PRESET} preset's build in ${BINARY_DIR}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset "${PRESET}" WORKING_DIRECTORY "${SOURCE_DIR}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot configure the ${PRESET} preset (status ${status})")
  endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --target "${TARGET}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot build ${TARGET} in the ${PRESET} preset's build (status ${status})")
endif()
