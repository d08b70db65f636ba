# Installs the build tree BUILD_DIR (configuration CONFIG) into a fresh PREFIX
# and checks that every file a consumer relies on is in place (INCLUDEDIR and
# DATADIR as the build tree's GNUInstallDirs set them).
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
