// Differential evolution in the engine: the 10-D Rosenbrock function
// minimised by DE/current-to-pbest/1 (vorel/adaptive.hpp) on eight tribes
// that share their best every 100 cycles, restarted with twice the tribes'
// size whenever the best stalls for 200 cycles (vorel/diversity.hpp), within
// one budget of evaluations for all runs.
#include <vorel.hpp>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int dimensions = 10;

double rosenbrock(const double *x) {
  double s = 0.0;
  for (int i = 0; i + 1 < dimensions; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = 1.0 - x[i];
    s += 100.0 * a * a + b * b;
  }
  return s;
}

} // namespace

int main() {
  try {
    const vorel::Bounds<double> box(dimensions, -5.0, 10.0);
    vorel::Callbacks<double> c;
    c.fitness = [](double *x) { return static_cast<float>(rosenbrock(x)); };
    c.random_gene_at = vorel::UniformInBounds<double>(box);
    vorel::DifferentialOptions de;
    de.strategy = vorel::DifferentialStrategy::current_to_pbest_1;
    vorel::DifferentialVariation<double>(box, de).install(c);

    const auto make = [&c](int size) {
      auto tribes = std::make_unique<vorel::PopulationMT<double>>(8, size, dimensions, c);
      tribes->set_threads(1);
      tribes->set_objective(vorel::Objective::minimise);
      tribes->set_migration(100, 1);
      tribes->set_mutation_rate(1.0f);  // every child a trial
      tribes->set_crossover_rate(0.0f); // the trial is the variation
      return tribes;
    };
    vorel::srand(1);
    vorel::StopRules rules;
    rules.max_evaluations = 200000;
    rules.target = 1e-6f;
    vorel::RestartPolicy policy;
    policy.stall_generations = 200;
    const auto outcome = vorel::run_with_restarts<double>(make, 25, rules, policy);
    std::printf("Rosenbrock %d-D: %.3g after %lld generations, %lld evaluations, %d restarts\n",
                dimensions, rosenbrock(outcome.best.data()), outcome.generations,
                outcome.evaluations, outcome.restarts);
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "adaptive: %s\n", e.what());
    return 1;
  }
}
