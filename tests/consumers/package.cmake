# Makes the packages of the source tree SOURCE_DIR (VERSION) with CPack in
# WORK_DIR, as a release would (the build's GENERATOR and CXX_COMPILER, only
# the install rules), and unpacks each where a consumer test finds it:
# WORK_DIR/tgz/vorel-VERSION (the tarball) and, where dpkg-deb is installed,
# WORK_DIR/deb/usr (the Debian package, whose control fields are checked).
cmake_minimum_required(VERSION 3.21)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_SOLVER=OFF
  -DVOREL_BUILD_EXAMPLES=OFF -DVOREL_BUILD_TOOLS=OFF -DVOREL_BUILD_BENCH=OFF)

set(generators TGZ)
find_program(DPKG_DEB dpkg-deb)
if(DPKG_DEB)
  list(APPEND generators DEB)
endif()
foreach(generator ${generators})
  run("cpack -G ${generator}" ${CMAKE_CPACK_COMMAND} -G ${generator}
    --config ${WORK_DIR}/build/CPackConfig.cmake -B ${WORK_DIR}/packages)
endforeach()

set(tarball ${WORK_DIR}/packages/vorel-${VERSION}.tar.gz)
file(MAKE_DIRECTORY ${WORK_DIR}/tgz)
run("unpacking ${tarball}" ${CMAKE_COMMAND} -E chdir ${WORK_DIR}/tgz ${CMAKE_COMMAND} -E tar xzf ${tarball})
set(roots ${WORK_DIR}/tgz/vorel-${VERSION})

if(DPKG_DEB)
  set(deb ${WORK_DIR}/packages/libvorel-dev_${VERSION}_all.deb)
  foreach(field "Package=libvorel-dev" "Version=${VERSION}" "Architecture=all")
    string(REPLACE "=" ";" pair ${field})
    list(GET pair 0 name)
    list(GET pair 1 expected)
    run("dpkg-deb -f" ${DPKG_DEB} -f ${deb} ${name})
    string(STRIP "${output}" value)
    if(NOT value STREQUAL expected)
      message(FATAL_ERROR "${deb}: ${name} is '${value}', expected '${expected}'")
    endif()
  endforeach()
  run("dpkg-deb -x" ${DPKG_DEB} -x ${deb} ${WORK_DIR}/deb)
  list(APPEND roots ${WORK_DIR}/deb/usr)
endif()

foreach(root ${roots})
  foreach(file include/vorel.hpp include/vorel/progress.hpp include/vorel_tools/convergence_csv.hpp
      bin/vorel_plot_convergence share/vorel/convergence.gp share/cmake/vorel/vorelConfig.cmake
      share/pkgconfig/vorel.pc)
    if(NOT EXISTS ${root}/${file})
      message(FATAL_ERROR "not in the package unpacked at ${root}: ${file}")
    endif()
  endforeach()
endforeach()
