# Whether the Python module is built: sets vorel_with_python from
# VOREL_BUILD_PYTHON and whether pybind11 and a Python with its development
# files are found. AUTO does without the module when they are missing (and in
# sanitizer and cross builds, whose module no stock interpreter could load);
# ON stops with an error.
set(vorel_with_python OFF)
string(TOUPPER "${VOREL_BUILD_PYTHON}" vorel_python_choice)
if(NOT vorel_python_choice STREQUAL "AUTO" AND NOT VOREL_BUILD_PYTHON)
  return()
endif()
if(vorel_python_choice STREQUAL "AUTO" AND (CMAKE_CROSSCOMPILING OR VOREL_SANITIZE))
  message(STATUS "vorel: the Python module is not built in cross or sanitizer builds "
    "(-DVOREL_BUILD_PYTHON=ON builds it)")
  return()
endif()

# The distribution's interpreter, for which Debian's numpy and pybind11 are
# installed, rather than whichever python3 comes first on PATH.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 QUIET COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(vorel_with_python ON)
elseif(vorel_python_choice STREQUAL "AUTO")
  message(STATUS "vorel: pybind11 or Python's development files not found, so the Python "
    "module is not built (Debian: pybind11-dev python3-dev; -DVOREL_BUILD_PYTHON=ON makes "
    "this an error)")
else()
  message(FATAL_ERROR "vorel: VOREL_BUILD_PYTHON is ${VOREL_BUILD_PYTHON} but pybind11 or "
    "Python's development files were not found: install pybind11-dev and python3-dev, or "
    "configure with -DVOREL_BUILD_PYTHON=OFF")
endif()
