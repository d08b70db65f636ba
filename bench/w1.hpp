// Workload W1: one tribe of n chromosomes of four float genes solving
// 3*X1 + 7*X2 + 11*X3 + 19*X4 + 5 = 0, with the solver's own callbacks, so the
// benchmarks time exactly the code that the solver runs.
#ifndef VOREL_BENCH_W1_HPP
#define VOREL_BENCH_W1_HPP

#include <solver.hpp>
#include <vorel.hpp>

#include <memory>

namespace w1 {

constexpr int genes = 4;
constexpr float crossover_rate = 0.7f;
constexpr float mutation_rate = 0.1f;
constexpr std::uint64_t seed = 16;

/// Writes W1's equation into the solver's coefficients.
inline void set_equation() {
  const float a[genes] = {3, 7, 11, 19};
  for (int i = 0; i < genes; ++i) {
    kat[i] = a[i];
  }
  Sabit = 5;
}

inline std::unique_ptr<vorel::Population<float>> tribe(int n) {
  set_equation();
  vorel::srand(seed);
  auto t = std::make_unique<vorel::Population<float>>(n, genes, my_fitness, nullptr, nullptr,
                                                      my_crossover, my_mutate_chromosome,
                                                      my_random_chromosome);
  t->set_crossover_rate(crossover_rate);
  t->set_mutation_rate(mutation_rate);
  return t;
}

inline std::unique_ptr<vorel::PopulationMT<float>> tribes(int nt, int n) {
  set_equation();
  vorel::srand(seed);
  auto t = std::make_unique<vorel::PopulationMT<float>>(nt, n, genes, my_fitness, nullptr, nullptr,
                                                        my_crossover, my_mutate_chromosome,
                                                        my_random_chromosome);
  t->set_crossover_rate(crossover_rate);
  t->set_mutation_rate(mutation_rate);
  return t;
}

} // namespace w1

#endif
