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

// --- the recipes ---------------------------------------------------------------

/// The frame every recipe shares: eight tribes of 25 on the calling thread,
/// minimising the cost, each tribe's best sent to the next every `interval`
/// cycles, unchanged children not scored again.
template <class T> void recipe_frame(vorel::PopulationMT<T> &tribes, int interval) {
  tribes.set_threads(1);
  tribes.set_objective(vorel::Objective::minimise);
  tribes.set_migration(interval, 1);
  tribes.set_rescore_unchanged(false);
}

/// Tours: a memetic search. Every child is improved by 2-opt and Or-opt moves
/// over its cities' 8 nearest neighbours before it is scored, and the tribe
/// keeps the improved tour; order crossover and inversion on half the
/// children move between local optima, tournaments of four and one elite
/// per tribe keep the best, migration every 100 cycles. Counted against the
/// budget: every scored tour, and every move the search weighed as the
/// distances it reads (up to six) against the `cities` that scoring a tour
/// reads, so `cities` / 6 moves make one evaluation; the run stops before a
/// cycle that, at the cost of the last one, would pass the budget.
constexpr long long distances_per_move = 6;

Outcome recipe_permutation(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int n = Tsp::length();
  const vorel::TourLocalSearch<int> search(n, [](int a, int b) { return tsp.between(a, b); });
  vorel::Callbacks<int> c;
  c.fitness =
      vorel::with_repair(search, [](int *tour) { return static_cast<float>(Tsp::cost(tour)); });
  c.random = vorel::RandomPermutation<int>(n);
  c.crossover = vorel::OrderCrossover<int>(n);
  c.mutate = vorel::InversionMutation<int>(n);
  vorel::PopulationMT<int> tribes(recommended_tribes, recommended_size, n, c);
  recipe_frame(tribes, 100);
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(0.5f);
  const auto spent = [&tribes, &search, n] {
    return tribes.get_evaluations() + distances_per_move * search.delta_evaluations() / n;
  };
  long long before = spent();
  vorel::StopRules rules;
  rules.max_evaluations = p.settings.budget;
  rules.observer = [&](const vorel::GenerationStats &) {
    const long long now = spent();
    const long long cycle = now - before;
    before = now;
    return now + cycle <= p.settings.budget;
  };
  if (before < p.settings.budget) {
    tribes.run(rules);
  }
  const double seconds = clock.seconds();
  return {Tsp::measure(tribes.get_all_time_best()), spent(), seconds};
}

/// Differential evolution in every tribe: `options` as given, its
/// one-to-one survival keeping each slot's best (so no elites), every child
/// a trial (mutation rate 1, crossover rate 0), the given migration interval.
Outcome differential_evolution(const Problem &p, std::uint64_t seed,
                               const vorel::DifferentialOptions &options, int interval) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int d = Continuous::length();
  const vorel::Bounds<double> box(d, p.function->lower, p.function->upper);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(Continuous::cost(x)); };
  const vorel::DifferentialVariation<double> de(box, options);
  if (options.adaptation == vorel::DifferentialAdaptation::none) {
    c.random_gene_at = vorel::UniformInBounds<double>(box);
  }
  de.install(c);
  vorel::PopulationMT<double> tribes(recommended_tribes, recommended_size, de.length(), c);
  recipe_frame(tribes, interval);
  // Once a tribe has converged to one point, every trial equals its target;
  // copies left unscored would then spend no evaluation and the run would
  // never reach its budget.
  tribes.set_rescore_unchanged(true);
  tribes.set_selection(vorel::Selection::uniform);
  tribes.set_crossover_rate(0.0f);
  tribes.set_mutation_rate(1.0f);
  return finish<Continuous>(tribes, p.settings.budget, clock);
}

/// Real genes: self-adaptive differential evolution, DE/current-to-pbest/1
/// (x_pbest from each tribe's best tenth) with jDE's F and CR carried by
/// each chromosome (from 0.5 and 0.9, each renewed for one trial in ten),
/// migration every 10 cycles.
Outcome recipe_continuous(const Problem &p, std::uint64_t seed) {
  vorel::DifferentialOptions o;
  o.strategy = vorel::DifferentialStrategy::current_to_pbest_1;
  o.adaptation = vorel::DifferentialAdaptation::jde;
  return differential_evolution(p, seed, o, 10);
}

/// The previous continuous recipe: DE/rand/1 with a fixed F of 0.5 and CR of
/// 0.9, migration every 20 cycles.
Outcome fixed_continuous(const Problem &p, std::uint64_t seed) {
  return differential_evolution(p, seed, vorel::DifferentialOptions{}, 20);
}

/// Bits: two-point crossover, a flip per gene at 1 / length, tournaments of
/// three, one elite, copies scored as the worst, migration every 20 cycles;
/// a knapsack's packings repaired before they are scored.
Outcome recipe_binary(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int n = Binary::length();
  vorel::Callbacks<int> c;
  const auto cost = [](int *x) { return static_cast<float>(Binary::cost(x)); };
  if (binary_problem.kind == BinaryKind::packing) {
    const std::vector<double> weight(knapsack.weight.begin(), knapsack.weight.end());
    const std::vector<double> value(knapsack.value.begin(), knapsack.value.end());
    c.fitness =
        vorel::with_repair(vorel::KnapsackRepair<int>(weight, value, knapsack.capacity), cost);
  } else {
    c.fitness = cost;
  }
  c.random_gene = vorel::RandomBit<int>();
  c.mutate_gene = vorel::BitFlip<int>();
  c.after_scoring = vorel::DuplicatePenalty<int>();
  vorel::PopulationMT<int> tribes(recommended_tribes, recommended_size, n, c);
  recipe_frame(tribes, 20);
  tribes.set_selection(vorel::tournament(3));
  tribes.set_elites(1);
  tribes.set_crossover_type(vorel::Crossover::two_point);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / static_cast<float>(n));
  return finish<Binary>(tribes, p.settings.budget, clock);
}

/// The former continuous recipe with migration every cycle: the guide's pick
/// for separable multimodal functions, where differential evolution stalls.
Outcome separable_continuous(const Problem &p, std::uint64_t seed) {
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
  recipe_frame(tribes, 1);
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / static_cast<float>(d));
  return finish<Continuous>(tribes, p.settings.budget, clock);
}

/// The guide's recipe for the problem's family.
Outcome recipe(const Problem &p, std::uint64_t seed) {
  switch (p.family) {
  case Family::permutation:
    return recipe_permutation(p, seed);
  case Family::real_valued:
    return recipe_continuous(p, seed);
  case Family::binary:
    return recipe_binary(p, seed);
  }
  return {};
}

} // namespace

std::vector<Library> vorel_libraries() {
  return {{"vorel as documented", as_documented},
          {"vorel, former recipe", recommended},
          {"vorel recipe", recipe},
          {"vorel recipe, separable", separable_continuous, true},
          {"vorel recipe, non-separable", covariance_continuous, true},
          {"vorel recipe, fixed F and CR", fixed_continuous, true}};
}

} // namespace quality
