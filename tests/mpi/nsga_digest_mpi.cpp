// Prints, from rank 0, the digest of each island run of nsga_digest_run.hpp
// spread over the MPI ranks it runs on, the same lines as nsga_digest:
//   mpirun -np R nsga_digest_mpi [THREADS]
#include "nsga_digest_run.hpp"

#include <vorel/mpi.hpp>

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  int status = 0;
  try {
    for (const nsga_digest::Run &r : nsga_digest::runs()) {
      const auto line = [&](auto &&isles) {
        const std::string printed = nsga_digest::digest_run(r, isles);
        if (isles.rank() == 0) {
          std::printf("%s\n", printed.c_str());
        }
      };
      if (r.three) {
        line(vorel::mpi::NsgaIslands<double>(MPI_COMM_WORLD, nsga_digest::seed, r.islands,
                                             nsga_digest::settings(r), nsga_digest::directions(),
                                             nsga_digest::objectives(r), nsga_digest::operators(),
                                             r.migration, threads));
      } else {
        line(vorel::mpi::NsgaIslands<double>(MPI_COMM_WORLD, nsga_digest::seed, r.islands,
                                             nsga_digest::settings(r), nsga_digest::objectives(r),
                                             nsga_digest::operators(), r.migration, threads));
      }
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 3;
  }
  MPI_Finalize();
  return status;
}
