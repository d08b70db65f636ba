# Install rules: the headers, the exported targets vorel::vorel and
# vorel::reproducible_float with a config and version file for find_package,
# and a pkg-config file. The package holds no binaries, so everything goes
# under the architecture-independent data directory and the version file
# accepts consumers built for any pointer size.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VOREL_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/vorel)
set(VOREL_PKGCONFIG_DIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)

install(TARGETS vorel vorel_reproducible_float EXPORT vorelTargets)
install(FILES ${PROJECT_SOURCE_DIR}/include/vorel.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vorel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vorelTargets NAMESPACE vorel:: DESTINATION ${VOREL_CMAKE_DIR})
# The MPI component goes in a file of its own, read only by consumers that ask
# for it: find_package(vorel COMPONENTS mpi).
if(TARGET vorel_mpi)
  install(TARGETS vorel_mpi EXPORT vorelMpiTargets)
  install(EXPORT vorelMpiTargets NAMESPACE vorel:: DESTINATION ${VOREL_CMAKE_DIR})
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorelConfig.cmake
  INSTALL_DESTINATION ${VOREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)
install(FILES
  ${PROJECT_BINARY_DIR}/vorelConfig.cmake
  ${PROJECT_BINARY_DIR}/vorelConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VorelFloat.cmake
  DESTINATION ${VOREL_CMAKE_DIR})

# The prefix is worked out from the file's own place, so the package still
# works when installed with `cmake --install --prefix` somewhere else.
file(RELATIVE_PATH VOREL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${VOREL_PKGCONFIG_DIR}
  ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VOREL_PC_TO_PREFIX "${VOREL_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorel.pc.in ${PROJECT_BINARY_DIR}/vorel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorel.pc DESTINATION ${VOREL_PKGCONFIG_DIR})
