# Whether the tests are built: sets vorel_with_tests from VOREL_BUILD_TESTS and
# whether GoogleTest is at hand. Only the tests need GoogleTest, so it is
# looked for only when they are wanted, and AUTO does without them when it is
# missing where ON stops with an error.
set(vorel_with_tests OFF)
string(TOUPPER "${VOREL_BUILD_TESTS}" vorel_tests_choice)
if(NOT vorel_tests_choice STREQUAL "AUTO" AND NOT VOREL_BUILD_TESTS)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  # No GoogleTest is installed for the target: tests/ builds it from the
  # sources that Debian's googletest package ships.
  set(VOREL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(vorel_gtest "GoogleTest's sources (VOREL_GTEST_SOURCE_DIR, Debian: googletest)")
  if(EXISTS ${VOREL_GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(vorel_with_tests ON)
  endif()
else()
  set(vorel_gtest "GoogleTest (Debian: libgtest-dev)")
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(vorel_with_tests ON)
  endif()
endif()

if(vorel_with_tests)
  return()
elseif(vorel_tests_choice STREQUAL "AUTO")
  message(STATUS "vorel: ${vorel_gtest} not found, so the tests are not built "
    "(-DVOREL_BUILD_TESTS=ON makes this an error)")
else()
  message(FATAL_ERROR "vorel: VOREL_BUILD_TESTS is ${VOREL_BUILD_TESTS} but ${vorel_gtest} "
    "was not found: install it, or configure with -DVOREL_BUILD_TESTS=OFF")
endif()
