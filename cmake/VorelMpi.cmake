# The MPI component: vorel::mpi, the target that vorel/mpi.hpp needs. Only
# this target links MPI; vorel::vorel and every other target stay free of it.
option(VOREL_MPI "Provide the vorel::mpi target when MPI is found" ON)
if(VOREL_MPI)
  # The MPI C interface serves C++; the deprecated C++ bindings stay out.
  set(MPI_CXX_SKIP_MPICXX TRUE)
  find_package(MPI COMPONENTS CXX QUIET)
endif()
if(MPI_CXX_FOUND)
  add_library(vorel_mpi INTERFACE)
  add_library(vorel::mpi ALIAS vorel_mpi)
  set_target_properties(vorel_mpi PROPERTIES EXPORT_NAME mpi)
  target_link_libraries(vorel_mpi INTERFACE vorel MPI::MPI_CXX)
  message(STATUS "vorel: MPI ${MPI_CXX_VERSION} found, vorel::mpi provided")
elseif(VOREL_MPI)
  message(STATUS "vorel: MPI not found (Debian: libopenmpi-dev openmpi-bin), no vorel::mpi")
endif()
