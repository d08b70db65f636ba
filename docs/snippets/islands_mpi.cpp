// docs/islands.md, "On MPI": the whole program, with the problem of problem.hpp
// and the ring of the one-process example.
#include "problem.hpp"

#include <cstdio>
#include <exception>
#include <vector>

namespace {
vorel::Migration ring_policy() {
  vorel::Migration m;
  m.interval = 3;
  m.migrants = 2;
  return m;
}
const vorel::Migration ring = ring_policy();
} // namespace

// [doc:mpi]
#include <vorel/mpi.hpp>

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided); // workers never call MPI
  int status = 0;
  try {
    vorel::mpi::Islands<float> isles(MPI_COMM_WORLD, 42, 64, 100, 30, fitness, mutate_gene,
                                     random_gene, nullptr, nullptr, nullptr, ring, configure, 0);
    isles.run(0.999f, 1000);
    const std::vector<float> best = isles.all_time_best(); // on every rank
    if (isles.rank() == 0) { /* report */ }
  } catch (const std::exception &e) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank == 0) std::fprintf(stderr, "error: %s\n", e.what()); // every rank threw it
    status = 1;
  }
  MPI_Finalize();
  return status;
}
// [/doc:mpi]
