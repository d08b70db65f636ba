# Cross build for 32-bit Windows with MinGW-w64's POSIX thread model, so that
# <pthread.h> comes from winpthreads. The programs are linked statically
# (libgcc, libstdc++, winpthreads) and run on a bare Windows without any DLL
# beside them. Tests and tools run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VOREL_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VOREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VOREL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A test executable cannot be run at build time on Linux, so tests are listed
# when CTest runs them, through Wine.
find_program(VOREL_WINE wine)
if(VOREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VOREL_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
