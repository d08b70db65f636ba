// Writes the convergence of a seeded NSGA-II run as a front CSV on standard
// output, for plot_convergence.sh: ZDT1 (Zitzler, Deb and Thiele 2000) in 30
// variables, 100 chromosomes, simulated binary crossover and polynomial
// mutation, the hypervolume against the reference point (1.1, 11).
//
// Usage: vorel_front_convergence [seed [generations]]
#include "convergence_csv.hpp"

#include <vorel.hpp>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

constexpr int genes = 30;

void zdt1(const double *x, double *objectives, double *) {
  double g = 0;
  for (int i = 1; i < genes; ++i) {
    g += x[i];
  }
  g = 1 + 9 * g / (genes - 1);
  objectives[0] = x[0];
  objectives[1] = g * (1 - std::sqrt(x[0] / g));
}

int run(unsigned long seed, int generations) {
  vorel::srand(seed);
  vorel::Nsga2Settings s;
  s.population = 100;
  s.length = genes;
  s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
  s.reference = {1.1, 11};
  const vorel::Bounds<double> box(genes, 0, 1);
  vorel::Callbacks<double> ops;
  ops.random_gene_at = vorel::UniformInBounds<double>(box);
  ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
  ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  vorel::MultiObjective<double> f;
  f.fitness = zdt1;
  vorel::Nsga2<double> nsga(s, f, ops);
  vorel_tools::write_front_csv_header(std::cout);
  vorel_tools::write_front_csv_generation(std::cout, nsga);
  vorel::StopRules rules;
  rules.max_generations = generations;
  nsga.run(rules, [](const vorel::FrontStats &stats) {
    vorel_tools::write_front_csv_row(std::cout, stats);
    return true;
  });
  return std::cout.good() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  const unsigned long seed = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  const int generations = argc > 2 ? std::atoi(argv[2]) : 150;
  try {
    return run(seed, generations);
  } catch (const std::exception &e) {
    std::cerr << "vorel_front_convergence: " << e.what() << '\n';
    return 2;
  }
}
