# Packages of the install rules, made with `cpack` in the build directory
# (or `cmake --build build --target package`): a Debian package and a
# tarball of the same files. The Debian package installs under /usr; the
# tarball unpacks into a folder to use as a prefix (CMAKE_PREFIX_PATH).
set(CPACK_PACKAGE_NAME vorel)
set(CPACK_PACKAGE_VENDOR vorel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vorel developers <vorel@localhost>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")
# Headers and scripts alone: one package serves every architecture. Debian
# names a header-only C++ library's package lib<name>-dev.
set(CPACK_SYSTEM_NAME all)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_NAME libvorel-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# The summary is the package's synopsis; this, its long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Population<T>, PopulationMT<T> and the island model, \
with built-in operators, stop rules, checkpoints and a progress report: C++17 headers, \
CMake and pkg-config files, and a convergence plot script (gnuplot).")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnuplot-nox, libopenmpi-dev")
# The Debian package's prefix is /usr, the tarball's its own top folder.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/VorelPackageGenerator.cmake)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
