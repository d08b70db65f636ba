# Inside someone else's project the engine must bring its targets and nothing
# else: the solver, tests, examples and benchmarks all live in subdirectories
# of the source tree, so any of them being built shows up as a subdirectory.
function(vorel_expect_library_only source_dir)
  get_property(built DIRECTORY ${source_dir} PROPERTY SUBDIRECTORIES)
  if(built)
    message(FATAL_ERROR "vorel built more than its library as a subproject: ${built}")
  endif()
  foreach(target vorel::vorel vorel::reproducible_float)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "vorel did not define ${target}")
    endif()
  endforeach()
endfunction()
