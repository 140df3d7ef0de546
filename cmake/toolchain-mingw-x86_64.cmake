# The same sources as a 64-bit Windows DLL and programs: the build our tests run under wine64, which cannot load
# the 32-bit one here. The win32-threads flavour of the compiler links no threading library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUORVAIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVAIN_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUORVAIN_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${QUORVAIN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVAIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
