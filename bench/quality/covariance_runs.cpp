// vorel's recipe for real genes on non-separable or ill-conditioned
// landscapes: one tribe whose mutation is the covariance-adapting one.
#include "harness.hpp"

#include <vorel.hpp>

namespace quality {

/// One tribe of CMA-ES's default size for the dimension (4 + ⌊3 ln D⌋),
/// minimising f, every child drawn from the tribe's distribution (mutation
/// rate 1, crossover rate 0, no elites), the initial step 0.3 of the box,
/// as CMA-ES's own defaults have it; nothing set per problem.
Outcome covariance_continuous(const Problem &p, std::uint64_t seed) {
  vorel::srand(seed);
  const Stopwatch clock;
  const int d = Continuous::length();
  const vorel::Bounds<double> box(d, p.function->lower, p.function->upper);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(Continuous::cost(x)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  vorel::CovarianceMutation<double>(box).install(c);
  vorel::Population<double> tribe(vorel::CovarianceMutation<double>::default_size(d), d, c);
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_crossover_rate(0.0f);
  tribe.set_mutation_rate(1.0f);
  vorel::StopRules rules;
  rules.max_evaluations = p.settings.budget;
  tribe.run(rules);
  const double seconds = clock.seconds();
  return {Continuous::measure(tribe.get_all_time_best()), tribe.get_evaluations(), seconds};
}

} // namespace quality
