// vorel's recipe for real genes on non-separable or ill-conditioned
// landscapes: tribes whose mutation is the covariance-adapting one, started
// again bigger when they stall.
#include "harness.hpp"

#include <vorel.hpp>

#include <memory>

namespace quality {

/// CMA-ES's own defaults and its restarts with a growing population
/// (IPOP): a first tribe of 4 + ⌊3 ln D⌋, every child drawn from the
/// tribe's distribution (mutation rate 1, crossover rate 0, no elites,
/// initial step 0.3 of the box), minimising f; a tribe whose all-time best
/// has not improved for 10 + ⌈30 D / λ⌉ cycles, λ the first size (the
/// history that CMA-ES's stopping rule on flat progress looks at), gives
/// way to a fresh one twice its size, until the budget is spent; each new
/// tribe learns its own distribution from scratch. Nothing set per problem.
Outcome covariance_continuous(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int d = Continuous::length();
  const vorel::Bounds<double> box(d, p.function->lower, p.function->upper);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(Continuous::cost(x)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  vorel::CovarianceMutation<double>(box).install(c);
  const int first = vorel::CovarianceMutation<double>::default_size(d);
  vorel::RestartPolicy policy;
  policy.growth = 2.0;
  policy.stall_generations = 10 + (30 * d + first - 1) / first;
  policy.max_restarts = 1000;
  vorel::StopRules rules;
  rules.max_evaluations = p.settings.budget;
  const auto outcome = vorel::run_with_restarts<double>(
      [&c, d](int size) {
        auto t = std::make_unique<vorel::Population<double>>(size, d, c);
        t->set_objective(vorel::Objective::minimise);
        t->set_crossover_rate(0.0f);
        t->set_mutation_rate(1.0f);
        return t;
      },
      first, rules, policy);
  const double seconds = clock.seconds();
  return {Continuous::measure(outcome.best.data()), outcome.evaluations, seconds};
}

} // namespace quality
