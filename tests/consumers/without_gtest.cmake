# Configures the source tree SOURCE_DIR into WORK_DIR as on a machine without
# GoogleTest (with the build's GENERATOR and CXX_COMPILER) and checks that only
# the tests need it: with the tests off the headers install (INCLUDEDIR,
# DATADIR, CONFIG and WANTED_* as for install_into.cmake), by default the tests are left
# out with a note, and asked for they stop the configure with a clear error.
cmake_minimum_required(VERSION 3.21)

function(configure name)
  file(REMOVE_RECURSE ${WORK_DIR}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(status ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

configure(tests_off -DVOREL_BUILD_TESTS=OFF)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure with VOREL_BUILD_TESTS=OFF failed (${status}):\n${output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${WORK_DIR}/tests_off -DPREFIX=${WORK_DIR}/prefix -DCONFIG=${CONFIG}
    -DINCLUDEDIR=${INCLUDEDIR} -DDATADIR=${DATADIR}
    -DWANTED_MAJOR=${WANTED_MAJOR} -DWANTED_MINOR=${WANTED_MINOR}
    -P ${CMAKE_CURRENT_LIST_DIR}/install_into.cmake
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install with VOREL_BUILD_TESTS=OFF failed (${status})")
endif()

configure(tests_auto)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure by default failed (${status}):\n${output}")
endif()
if(NOT output MATCHES "GoogleTest [^\n]* not found, so the tests are not built")
  message(FATAL_ERROR "configure by default says nothing of the missing tests:\n${output}")
endif()

configure(tests_on -DVOREL_BUILD_TESTS=ON)
if(status EQUAL 0)
  message(FATAL_ERROR "configure with VOREL_BUILD_TESTS=ON passed without GoogleTest:\n${output}")
endif()
if(NOT output MATCHES "VOREL_BUILD_TESTS[ \n]+is[ \n]+ON[ \n]+but[ \n]+GoogleTest")
  message(FATAL_ERROR "configure with VOREL_BUILD_TESTS=ON failed, but not on GoogleTest:\n${output}")
endif()
