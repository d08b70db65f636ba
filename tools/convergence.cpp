// Writes the convergence of a seeded run as CSV on standard output, for
// plot_convergence.sh: four tribes minimising the Rastrigin function in four
// double-precision genes with the built-in operators (two-point crossover,
// per-gene mutation and initialisation). Its many local minima let the tribes
// settle at different heights, which is what a convergence plot should show.
//
// Usage: vorel_convergence [seed [generations]]
#include "convergence_csv.hpp"
#include "rastrigin.hpp"

#include <vorel.hpp>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

constexpr int genes = 4;
constexpr double bound = rastrigin::bound;

double any_gene() { return (vorel::rand() / 32767.0 * 2.0 - 1.0) * bound; }
double nudge(double g) { return g + (vorel::rand() - 16383.5) / 16383.5 * 0.25; }

int run(unsigned long seed, int generations) {
  vorel::srand(seed);
  vorel::PopulationMT<double> tribes(4, 200, genes, rastrigin::score<genes>, nudge, any_gene,
                                     nullptr, nullptr, nullptr);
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
