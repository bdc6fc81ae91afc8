# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, so std::thread and friends work). The runtime is linked statically by
# the top-level CMakeLists.txt: tarvane.exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest starts the Windows test programs through Wine.
find_program(TARVANE_WINE wine)
if(TARVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVANE_WINE})
endif()
