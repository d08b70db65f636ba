# GAlib (Debian libga-dev), the peer library of the benchmarks. Sets
# VOREL_GALIB_FOUND and, when found, the target vorel_galib to link against;
# its headers come in as system headers, outside the project's warnings.
find_path(GALIB_INCLUDE_DIR ga/GASimpleGA.h)
find_library(GALIB_LIBRARY ga)
set(VOREL_GALIB_FOUND OFF)
if(GALIB_INCLUDE_DIR AND GALIB_LIBRARY)
  set(VOREL_GALIB_FOUND ON)
  if(NOT TARGET vorel_galib)
    add_library(vorel_galib INTERFACE IMPORTED GLOBAL)
    target_include_directories(vorel_galib SYSTEM INTERFACE ${GALIB_INCLUDE_DIR})
    target_link_libraries(vorel_galib INTERFACE ${GALIB_LIBRARY})
  endif()
endif()
