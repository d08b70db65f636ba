// The MPI component's smallest real use, on one process: if the package hands
// over the wrong include path or MPI library, this fails to compile or link;
// if the driver strays from vorel::Islands, it returns 1.
#include <vorel.hpp>
#include <vorel/mpi.hpp>

#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

float closeness(float *x) {
  return static_cast<float>(1.0 / (1.0 + std::fabs(static_cast<double>(x[0]) - 1.5)));
}
float any_gene() { return static_cast<float>(vorel::rand()) / 8191.75f - 2.0f; }
float nudge(float g) { return g + static_cast<float>(vorel::rand() - 16383) / 327670.0f; }

int run() {
  vorel::Migration ring;
  ring.interval = 5;
  vorel::mpi::Islands<float> spread(MPI_COMM_WORLD, 7, 3, 50, 1, closeness, nudge, any_gene,
                                    nullptr, nullptr, nullptr, ring);
  vorel::Islands<float> here(7, 3, 50, 1, closeness, nudge, any_gene, nullptr, nullptr, nullptr,
                             ring);
  spread.run(2.0f, 30);
  here.run(2.0f, 30);
  const float x = spread.all_time_best()[0];
  if (spread.rank() == 0) {
    std::printf("x = %f after %d generations on %d rank(s)\n", static_cast<double>(x),
                spread.get_generations(), spread.ranks());
  }
  return spread.get_all_time_best_score() == here.get_all_time_best_score() &&
                 x == here.get_all_time_best()[0]
             ? 0
             : 1;
}

} // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int status = 1;
  try {
    status = run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  }
  MPI_Finalize();
  return status;
}
