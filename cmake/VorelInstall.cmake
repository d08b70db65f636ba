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

# The convergence tools: the CSV writer (#include <vorel_tools/convergence_csv.hpp>)
# and the plot script, which finds its gnuplot script under share/vorel.
install(FILES ${PROJECT_SOURCE_DIR}/tools/convergence_csv.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorel_tools)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot_convergence.sh
  DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vorel_plot_convergence)
install(FILES ${PROJECT_SOURCE_DIR}/tools/convergence.gp ${PROJECT_SOURCE_DIR}/tools/front_convergence.gp
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vorel)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorelConfig.cmake
  INSTALL_DESTINATION ${VOREL_CMAKE_DIR})
# Before 1.0 a minor release may change the interface, so find_package(vorel
# 0.2) takes any 0.2.x and neither 0.1 nor 0.3; from 1.0 on, the major version
# carries that promise and any 1.x satisfies a request for 1.y with y <= x.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(vorel_compatibility SameMinorVersion)
else()
  set(vorel_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorelConfigVersion.cmake
  COMPATIBILITY ${vorel_compatibility}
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

include(${CMAKE_CURRENT_LIST_DIR}/VorelPackage.cmake)
