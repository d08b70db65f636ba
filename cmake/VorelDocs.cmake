# The API reference (target docs, not part of `all`): Doxygen over the public
# headers, into <build>/docs/api/html. The target exists only where Doxygen is
# found. Every warning fails it, so a header comment that Doxygen reads wrongly
# is caught where it is written.
find_package(Doxygen QUIET OPTIONAL_COMPONENTS dot)
if(NOT DOXYGEN_FOUND)
  message(STATUS "vorel: Doxygen not found, no target docs")
  return()
endif()

set(VOREL_DOCS_OUTPUT ${PROJECT_BINARY_DIR}/docs/api)
# FAIL_ON_WARNINGS (Doxygen 1.9) lists every warning before failing; YES stops at the first.
if(DOXYGEN_VERSION VERSION_GREATER_EQUAL 1.9)
  set(VOREL_DOCS_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(VOREL_DOCS_WARN_AS_ERROR YES)
endif()
if(TARGET Doxygen::dot)
  set(VOREL_DOCS_HAVE_DOT YES)
else()
  set(VOREL_DOCS_HAVE_DOT NO)
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${VOREL_DOCS_OUTPUT}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND Doxygen::doxygen ${VOREL_DOCS_OUTPUT}/Doxyfile
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "API reference: ${VOREL_DOCS_OUTPUT}/html/index.html"
  VERBATIM)
