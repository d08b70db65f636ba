// Prints, from rank 0, the digest of each island run of nsga_digest_run.hpp
// spread over the MPI ranks it runs on, the same lines as nsga_digest:
//   mpirun -np R nsga_digest_mpi [THREADS] [FAULT]
// FAULT makes one rank misbehave, for tests/mpi/faults.sh:
//   --throw-on-rank R --after K   the fitness throws on rank R from its K-th call
//   --other-seed-on-rank R        rank R builds its islands from another seed
// Rank 0 reports an error once on stderr; every rank exits with 3.
#include "nsga_digest_run.hpp"

#include <vorel/mpi.hpp>

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct Fault {
  std::string kind;
  int rank = -1;
  long after = 0;
};

/// The run's fitness, or one that throws on the faulty rank.
vorel::MultiObjective<double> objectives(const nsga_digest::Run &r, const Fault &fault, int rank) {
  vorel::MultiObjective<double> f = nsga_digest::objectives(r);
  if (fault.kind != "--throw-on-rank" || rank != fault.rank || r.batch) {
    return f;
  }
  auto calls = std::make_shared<long>(0);
  const auto plain = f.fitness;
  f.fitness = [plain, calls, fault](const double *x, double *obj, double *g) {
    if (++*calls >= fault.after) {
      throw std::runtime_error("fitness failed on purpose on rank " + std::to_string(fault.rank));
    }
    plain(x, obj, g);
  };
  return f;
}

} // namespace

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int my_rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &my_rank);
  int threads = 1;
  Fault fault;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--after" && i + 1 < argc) {
      fault.after = std::atol(argv[++i]);
    } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      fault.kind = a;
      fault.rank = std::atoi(argv[++i]);
    } else {
      threads = std::atoi(argv[i]);
    }
  }
  int status = 0;
  try {
    for (const nsga_digest::Run &r : nsga_digest::runs()) {
      const std::uint64_t seed =
          nsga_digest::seed + (fault.kind == "--other-seed-on-rank" && my_rank == fault.rank);
      const auto line = [&](auto &&isles) {
        const std::string printed = nsga_digest::digest_run(r, isles);
        if (isles.rank() == 0) {
          std::printf("%s\n", printed.c_str());
        }
      };
      if (r.three) {
        line(vorel::mpi::NsgaIslands<double>(
            MPI_COMM_WORLD, seed, r.islands, nsga_digest::settings(r), nsga_digest::directions(),
            objectives(r, fault, my_rank), nsga_digest::operators(), r.migration, threads));
      } else {
        line(vorel::mpi::NsgaIslands<double>(
            MPI_COMM_WORLD, seed, r.islands, nsga_digest::settings(r),
            objectives(r, fault, my_rank), nsga_digest::operators(), r.migration, threads));
      }
    }
  } catch (const std::exception &e) {
    if (my_rank == 0) {
      std::fprintf(stderr, "error: %s\n", e.what());
    }
    status = 3;
  }
  MPI_Finalize();
  return status;
}
