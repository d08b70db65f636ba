// Tutorial, chapter 4: the island run that tutorial_islands (threads) and
// tutorial_islands_mpi (MPI processes) both make: the Rastrigin function in
// 10 dimensions on 8 islands of 50, a ring migration of the two best every
// 25 generations, and islands that differ in how boldly they mutate.
#ifndef VOREL_EXAMPLES_TUTORIAL_ISLANDS_HPP
#define VOREL_EXAMPLES_TUTORIAL_ISLANDS_HPP

#include "rastrigin.hpp"

#include <vorel.hpp>

#include <cmath>
#include <cstdio>

namespace tutorial {

constexpr int dimensions = 10;
constexpr int islands = 8;
constexpr int per_island = 50;
constexpr unsigned seed = 2026;
constexpr float target = 0.98f;
constexpr int max_generations = 3000;

inline double unit_draw() { return vorel::rand() / static_cast<double>(vorel::rand_max); }

inline double random_gene() { return (2.0 * unit_draw() - 1.0) * rastrigin::bound; }

inline double nudge_gene(double g) {
  const double reach = vorel::rand() % 8 == 0 ? 2.0 : 0.2 * unit_draw();
  const double step = (unit_draw() - 0.5) * reach;
  return std::fmax(-rastrigin::bound, std::fmin(rastrigin::bound, g + step));
}

/// Island i mutates at 0.02 (1 + i / 2): the low rates refine, the high ones explore.
inline void configure(int island, vorel::Population<double> &tribe) {
  tribe.set_crossover_type(vorel::Crossover::two_point);
  tribe.set_mutation_rate(0.02f * (1.0f + 0.5f * static_cast<float>(island)));
}

inline vorel::Migration ring() {
  vorel::Migration m;
  m.topology = vorel::Topology::ring;
  m.interval = 25;
  m.migrants = 2;
  return m;
}

/// The target, or give up; any other rule would do as well.
inline vorel::StopRules rules() {
  vorel::StopRules r;
  r.target = target;
  r.max_generations = max_generations;
  return r;
}

inline void print(vorel::StopReason why, int generations, int best_island, const double *best) {
  std::printf("%s after %d generations; the best is on island %d\n",
              why == vorel::StopReason::target ? "target reached" : "stopped", generations,
              best_island);
  std::printf("f(x) = %.6f (global minimum 0 at the origin)\n", rastrigin::value(best, dimensions));
}

} // namespace tutorial

#endif
