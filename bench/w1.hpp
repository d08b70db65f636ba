// Workload W1: one tribe of n chromosomes of four float genes solving
// 3*X1 + 7*X2 + 11*X3 + 19*X4 + 5 = 0, with the solver's own callbacks, so the
// benchmarks time exactly the code that the solver runs.
#ifndef VOREL_BENCH_W1_HPP
#define VOREL_BENCH_W1_HPP

#include <solver.hpp>
#include <vorel.hpp>

#include <cmath>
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

/// The solver's callbacks written out where the compiler sees them, for the
/// lambdas below: the same arithmetic and the same draws.
namespace visible {

inline float fitness(const float *c) {
  const double sum = static_cast<double>(kat[0]) * static_cast<double>(c[0]) +
                     static_cast<double>(kat[1]) * static_cast<double>(c[1]) +
                     static_cast<double>(kat[2]) * static_cast<double>(c[2]) +
                     static_cast<double>(kat[3]) * static_cast<double>(c[3]) +
                     static_cast<double>(Sabit);
  const float y = std::fabs(static_cast<float>(sum));
  return static_cast<float>(1.0 / (static_cast<double>(y) + 1.0));
}

inline void random(float *c) {
  for (int i = 0; i < genes; ++i) {
    c[i] = static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0);
  }
}

inline void crossover(float *a, float *b) {
  const int first = vorel::rand() % 2 != 0 ? 0 : 1;
  for (int i = first; i < first + 2; ++i) {
    const float kept = a[i];
    a[i] = b[i];
    b[i] = kept;
  }
}

inline void mutate(float *c) {
  const int a = vorel::rand() % 4;
  int b = vorel::rand() % 4;
  while (b == a) {
    b = vorel::rand() % 4;
  }
  c[a] *= vorel::rand() % 2 != 0 ? 1.001f : 0.999f;
  c[b] *= vorel::rand() % 2 != 0 ? 1.001f : 0.999f;
}

} // namespace visible

/// W1's tribe built from lambdas whose bodies the compiler sees (Callbacks),
/// to weigh a call through a Callback to a callable known at compile time
/// against a call through a plain pointer: the same draws, calls and results
/// as tribe().
inline std::unique_ptr<vorel::Population<float>> tribe_of_lambdas(int n) {
  set_equation();
  vorel::srand(seed);
  vorel::Callbacks<float> c;
  c.fitness = [](float *x) { return visible::fitness(x); };
  c.crossover = [](float *a, float *b) { visible::crossover(a, b); };
  c.mutate = [](float *x) { visible::mutate(x); };
  c.random = [](float *x) { visible::random(x); };
  auto t = std::make_unique<vorel::Population<float>>(n, genes, c);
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
