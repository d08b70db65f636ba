// Minimises the Rastrigin function in five dimensions with nothing but the
// engine's built-in operators: per-gene initialisation and mutation over
// double genes, two-point crossover, roulette selection, four tribes.
#include "rastrigin.hpp"

#include <vorel.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

constexpr int dimensions = 5;
constexpr double bound = rastrigin::bound;

double unit_draw() { return vorel::rand() / static_cast<double>(vorel::rand_max); }

double random_gene() { return (2.0 * unit_draw() - 1.0) * bound; }

// Mostly a small step, smaller steps more likely; one time in eight a jump of
// up to one unit, enough to leave the basin of a local minimum.
double nudge_gene(double g) {
  const double reach = vorel::rand() % 8 == 0 ? 2.0 : 0.2 * unit_draw();
  const double step = (unit_draw() - 0.5) * reach;
  return std::fmax(-bound, std::fmin(bound, g + step));
}

void search() {
  vorel::srand(2026);
  const auto start = std::chrono::steady_clock::now();
  vorel::PopulationMT<double> tribes(4, 300, dimensions, rastrigin::score<dimensions>, nudge_gene,
                                     random_gene, nullptr, nullptr, nullptr);
  tribes.set_crossover_type(1);
  tribes.set_mutation_rate(0.05f);
  const bool reached = tribes.run(0.999f, 3000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double *best = tribes.get_all_time_best();
  std::printf("Rastrigin minimum search, %d dimensions, 4 tribes of 300\n", dimensions);
  std::printf("x = (");
  for (int i = 0; i < dimensions; ++i) {
    std::printf(i == 0 ? "%.4f" : ", %.4f", best[i]);
  }
  std::printf(")\nf(x) = %.6f (global minimum 0 at the origin)\n",
              rastrigin::value(best, dimensions));
  std::printf("%s after %d generations in %.3f s\n", reached ? "target reached" : "stopped",
              tribes.get_generations(), seconds);
}

} // namespace

int main() {
  try {
    search();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", "rastrigin", e.what());
    return 1;
  }
  return 0;
}
