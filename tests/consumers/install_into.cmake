# Installs the build tree BUILD_DIR (configuration CONFIG) into a fresh PREFIX
# and checks that every file a consumer relies on is in place (INCLUDEDIR and
# DATADIR as the build tree's GNUInstallDirs set them; WANTED_MAJOR and
# WANTED_MINOR the version a consumer asks for).
# The policies of a real consumer, which the version file's tests rely on.
cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE ${PREFIX})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --config "${CONFIG}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file
    ${INCLUDEDIR}/vorel.hpp
    ${DATADIR}/cmake/vorel/vorelConfig.cmake
    ${DATADIR}/cmake/vorel/vorelConfigVersion.cmake
    ${DATADIR}/cmake/vorel/vorelTargets.cmake
    ${DATADIR}/cmake/vorel/VorelFloat.cmake
    ${DATADIR}/pkgconfig/vorel.pc)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# A header-only package serves 32- and 64-bit consumers alike: ask the
# version file as a 32-bit consumer would.
set(CMAKE_SIZEOF_VOID_P 4)
set(PACKAGE_FIND_VERSION ${WANTED_MAJOR}.${WANTED_MINOR})
set(PACKAGE_FIND_VERSION_MAJOR ${WANTED_MAJOR})
set(PACKAGE_FIND_VERSION_MINOR ${WANTED_MINOR})
include(${PREFIX}/${DATADIR}/cmake/vorel/vorelConfigVersion.cmake)
if(PACKAGE_VERSION_UNSUITABLE OR NOT PACKAGE_VERSION_COMPATIBLE)
  message(FATAL_ERROR
    "vorel ${PACKAGE_VERSION} refuses a 32-bit consumer asking for ${PACKAGE_FIND_VERSION}")
endif()

# The config file works out vorel::reproducible_float's options for the
# project that finds the package: ask as a consumer on each processor would.
include(${PREFIX}/${DATADIR}/cmake/vorel/VorelFloat.cmake)
set(CMAKE_CXX_COMPILER_ID GNU)
foreach(platform
    "4;i686;-ffp-contract=off;-msse2;-mfpmath=sse"
    "4;x86;-ffp-contract=off;-msse2;-mfpmath=sse"
    "8;x86_64;-ffp-contract=off"
    "8;aarch64;-ffp-contract=off"
    "4;armv7l;-ffp-contract=off")
  list(POP_FRONT platform CMAKE_SIZEOF_VOID_P CMAKE_SYSTEM_PROCESSOR)
  vorel_reproducible_float_options(options)
  if(NOT options STREQUAL platform)
    message(FATAL_ERROR "vorel::reproducible_float for ${CMAKE_SYSTEM_PROCESSOR} "
      "(${CMAKE_SIZEOF_VOID_P}-byte pointers): '${options}', expected '${platform}'")
  endif()
endforeach()
