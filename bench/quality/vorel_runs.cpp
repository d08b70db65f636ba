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
    return evolve<Binary>(p.settings, seed, configure);
  }
  return {};
}

/// As the guide documents the engine today: roulette selection (the
/// default) on the scores of problems.hpp, the whole generation replaced.
Outcome as_documented(const Problem &p, std::uint64_t seed) {
  return run(p, seed, [](auto &) {});
}

// --- the guide's recommended settings ---------------------------------------

/// What the guide recommends for every family: eight tribes of 25, each
/// minimising the cost with tournament selection and one elite, the best of
/// each tribe sent to the next every 100 cycles, unchanged children not
/// scored again; on the calling thread, as these fitness functions are cheap.
template <class T> void recommend(vorel::PopulationMT<T> &tribes, int tournament) {
  tribes.set_threads(1);
  tribes.set_objective(vorel::Objective::minimise);
  tribes.set_selection(vorel::tournament(tournament));
  tribes.set_elites(1);
  tribes.set_migration(100, 1);
  tribes.set_rescore_unchanged(false);
}

constexpr int recommended_tribes = 8;
constexpr int recommended_size = 25;

/// Cycles `tribes` until the budget is spent and measures the all-time best.
template <class F, class T>
Outcome finish(vorel::PopulationMT<T> &tribes, long long budget, const Stopwatch &clock) {
  vorel::StopRules rules;
  rules.max_evaluations = budget;
  tribes.run(rules);
  const double seconds = clock.seconds();
  return {F::measure(tribes.get_all_time_best()), tribes.get_evaluations(), seconds};
}

Outcome recommended_tsp(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int n = Tsp::length();
  vorel::Callbacks<int> c;
  c.fitness = [](int *tour) { return static_cast<float>(Tsp::cost(tour)); };
  c.random = vorel::RandomPermutation<int>(n);
  c.crossover = vorel::OrderCrossover<int>(n);
  c.mutate = vorel::InversionMutation<int>(n);
  vorel::PopulationMT<int> tribes(recommended_tribes, recommended_size, n, c);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(0.5f);
  recommend(tribes, 4);
  return finish<Tsp>(tribes, p.settings.budget, clock);
}

Outcome recommended_continuous(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int d = Continuous::length();
  const vorel::Bounds<double> box(d, p.function->lower, p.function->upper);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(Continuous::cost(x)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 5.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);
  vorel::PopulationMT<double> tribes(recommended_tribes, recommended_size, d, c);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / static_cast<float>(d));
  recommend(tribes, 4);
  return finish<Continuous>(tribes, p.settings.budget, clock);
}

Outcome recommended_binary(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int n = Binary::length();
  vorel::Callbacks<int> c;
  c.fitness = [](int *x) { return static_cast<float>(Binary::cost(x)); };
  c.random_gene = [] { return vorel::rand() % 2; };
  c.mutate_gene = [](int bit) { return 1 - bit; };
  vorel::PopulationMT<int> tribes(recommended_tribes, recommended_size, n, c);
  tribes.set_crossover_type(vorel::Crossover::uniform);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / static_cast<float>(n));
  recommend(tribes, 3);
  return finish<Binary>(tribes, p.settings.budget, clock);
}

/// The guide's recommended settings for the problem's family.
Outcome recommended(const Problem &p, std::uint64_t seed) {
  switch (p.family) {
  case Family::permutation:
    return recommended_tsp(p, seed);
  case Family::real_valued:
    return recommended_continuous(p, seed);
  case Family::binary:
    return recommended_binary(p, seed);
  }
  return {};
}

} // namespace

std::vector<Library> vorel_libraries() {
  return {{"vorel as documented", as_documented}, {"vorel, recommended settings", recommended}};
}

} // namespace quality
