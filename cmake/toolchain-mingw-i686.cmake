# The shipped module: a 32-bit Windows DLL from Debian's mingw-w64 cross compiler. The win32-threads flavour of
# the compiler links no threading library, so with -static the DLL needs nothing beyond the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORVAIN_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVAIN_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUORVAIN_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${QUORVAIN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVAIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating point in SSE2 registers rather than the x87 stack: a double is rounded to float exactly where the code
# stores it, as on x86-64, so both builds compute the same values. This compiler realigns the stack in functions
# that need it whenever SSE is on, so callers that keep only 4-byte alignment (the host) are safe.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
