// vorel's columns. A configuration is one function that sets the engine's
// options on a tribe built with the user's callbacks of problems.hpp; adding
// one is that function and a line in vorel_libraries().
#include "harness.hpp"

#include <vorel.hpp>

#include <cstdint>
#include <vector>

namespace quality {
namespace {

template <class F> float counted(typename F::gene *x) {
  ++evaluations;
  return F::score(x);
}

/// One run of family F: a tribe with the user's callbacks and the problem's
/// rates, then `configure`'s settings, cycled until the budget is spent
/// (population × generations, the first generation included).
template <class F, class Configure>
Outcome evolve(const Settings &s, std::uint64_t seed, Configure configure) {
  using T = typename F::gene;
  evaluations = 0;
  vorel::srand(seed);
  const Stopwatch clock;
  vorel::Population<T> tribe(s.population, F::length(), counted<F>, F::mutate_gene, F::random_gene,
                             F::crossover, F::mutate, F::random);
  tribe.set_crossover_type(F::crossover_type);
  tribe.set_crossover_rate(s.crossover_rate);
  tribe.set_mutation_rate(s.mutation_rate);
  configure(tribe);
  const long long generations = s.budget / s.population - 1;
  for (long long g = 0; g < generations; ++g) {
    tribe.cycle();
  }
  const double seconds = clock.seconds();
  return {F::measure(tribe.get_all_time_best()), evaluations, seconds};
}

template <class Configure> Outcome run(const Problem &p, std::uint64_t seed, Configure configure) {
  switch (p.family) {
  case Family::permutation:
    return evolve<Tsp>(p.settings, seed, configure);
  case Family::real_valued:
    return evolve<Continuous>(p.settings, seed, configure);
  case Family::binary:
    return evolve<Knapsack>(p.settings, seed, configure);
  }
  return {};
}

/// As the guide documents the engine today: roulette selection (the
/// default) on the scores of problems.hpp, the whole generation replaced.
Outcome as_documented(const Problem &p, std::uint64_t seed) {
  return run(p, seed, [](auto &) {});
}

} // namespace

std::vector<Library> vorel_libraries() { return {{"vorel as documented", as_documented}}; }

} // namespace quality
