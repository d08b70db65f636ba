# Installs the build tree BUILD_DIR (configuration CONFIG) into a fresh PREFIX
# and checks that every file a consumer relies on is in place (INCLUDEDIR and
# DATADIR as the build tree's GNUInstallDirs set them).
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
    ${DATADIR}/pkgconfig/vorel.pc)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# A header-only package serves 32- and 64-bit consumers alike: ask the
# version file as a 32-bit consumer would.
set(CMAKE_SIZEOF_VOID_P 4)
set(PACKAGE_FIND_VERSION 0.1)
set(PACKAGE_FIND_VERSION_MAJOR 0)
set(PACKAGE_FIND_VERSION_MINOR 1)
include(${PREFIX}/${DATADIR}/cmake/vorel/vorelConfigVersion.cmake)
if(PACKAGE_VERSION_UNSUITABLE OR NOT PACKAGE_VERSION_COMPATIBLE)
  message(FATAL_ERROR "vorel ${PACKAGE_VERSION} refuses a 32-bit consumer asking for 0.1")
endif()
