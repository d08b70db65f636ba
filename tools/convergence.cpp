// Writes the convergence of a seeded run as CSV on standard output, for
// plot_convergence.sh: four tribes minimising the Rastrigin function in four
// double-precision genes with the built-in operators (two-point crossover,
// per-gene mutation and initialisation). Its many local minima let the tribes
// settle at different heights, which is what a convergence plot should show.
//
// Usage: vorel_convergence [seed [generations]]
#include "convergence_csv.hpp"

#include <vorel.hpp>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

constexpr int genes = 4;
constexpr double pi = 3.14159265358979323846;
constexpr double bound = 5.12;

double rastrigin(const double *x) {
  double sum = 10.0 * genes;
  for (int i = 0; i < genes; ++i) {
    sum += x[i] * x[i] - 10.0 * std::cos(2.0 * pi * x[i]);
  }
  return sum;
}

// Scores lie in (0, 1], 1 at the global minimum x = 0.
float closeness(double *x) { return static_cast<float>(1.0 / (1.0 + rastrigin(x))); }
double any_gene() { return (vorel::rand() / 32767.0 * 2.0 - 1.0) * bound; }
double nudge(double g) { return g + (vorel::rand() - 16383.5) / 16383.5 * 0.25; }

int run(unsigned long seed, int generations) {
  vorel::srand(seed);
  vorel::PopulationMT<double> tribes(4, 200, genes, closeness, nudge, any_gene, nullptr, nullptr,
                                     nullptr);
  tribes.set_crossover_type(1);
  tribes.set_mutation_rate(0.05f);
  vorel_tools::write_csv_header(std::cout);
  vorel_tools::write_csv_generation(std::cout, tribes);
  for (int g = 0; g < generations; ++g) {
    tribes.cycle();
    vorel_tools::write_csv_generation(std::cout, tribes);
  }
  return std::cout.good() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  const unsigned long seed = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  const int generations = argc > 2 ? std::atoi(argv[2]) : 150;
  try {
    return run(seed, generations);
  } catch (const std::exception &e) {
    std::cerr << "vorel_convergence: " << e.what() << '\n';
    return 2;
  }
}
