// Tutorial, chapter 4: the same islands spread over MPI processes (see
// tutorial_islands.hpp). Start it with mpiexec on any number of ranks: it
// prints what tutorial_islands prints.
#include "tutorial_islands.hpp"

#include <vorel.hpp>
#include <vorel/mpi.hpp>

#include <mpi.h>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

int search() {
  using namespace tutorial;
  // Every rank builds the object with the same arguments and makes the same
  // calls; each holds and cycles its own block of islands.
  vorel::mpi::Islands<double> run(MPI_COMM_WORLD, seed, islands, per_island, dimensions,
                                  rastrigin::score<dimensions>, nudge_gene, random_gene, nullptr,
                                  nullptr, nullptr, ring(), configure);
  // Every rank gives the same rules, observer included; rank 0 alone prints.
  vorel::StopRules stop = rules();
  vorel::ProgressReport progress(run, stop, std::chrono::seconds(1),
                                 run.rank() == 0 ? stderr : nullptr);
  stop.observer = progress;
  const vorel::StopReason why = run.run(stop);
  progress.finish();
  const std::vector<double> best = run.all_time_best(); // collective
  if (run.rank() == 0) {
    print(why, run.get_generations(), run.get_all_time_best_island(), best.data());
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // The islands' threads never call MPI; only the one that drives them does.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int status = 1;
  try {
    status = search();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tutorial_islands_mpi: %s\n", e.what());
  }
  MPI_Finalize();
  return status;
}
