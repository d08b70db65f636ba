# Floating point that rounds the same on every platform the project builds
# for, so that a seed gives the same bytes everywhere: each float and double
# operation rounds once, to its own type. The flags depend on the compiler and
# processor of the project that compiles the code, so the build tree and the
# installed package's config file both work them out with this one function,
# each for its own project.
#
# vorel_reproducible_float_options(<var>) sets <var> to the compile options.
function(vorel_reproducible_float_options out)
  set(options "")
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # a*b+c fused into one FMA skips the product's rounding.
    list(APPEND options -ffp-contract=off)
    # 32-bit x86 otherwise computes on the x87 unit, which holds values in
    # 80-bit registers and so rounds twice, or not at all, where x86-64 rounds
    # once.
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^([xX]86|i[3-6]86|x86_64|AMD64|amd64)$")
      list(APPEND options -msse2 -mfpmath=sse)
    endif()
  endif()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()
