// docs/islands.md, islands built from Callbacks with a configure that may
// capture: a bounded 30-D minimisation.
#include <vorel.hpp>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {
// The cost the snippet minimises: the sphere, 0 at the origin.
struct Sphere {
  double cost(const double *x) const {
    double sum = 0.0;
    for (int i = 0; i < 30; ++i) {
      sum += x[i] * x[i];
    }
    return sum;
  }
};
} // namespace

int main() {
  const Sphere problem;
  vorel::Migration ring;
  ring.interval = 5;
  // [doc:callbacks]
  const vorel::Bounds<double> box(30, -5.12, 5.12);
  vorel::Callbacks<double> c;
  c.fitness = [&problem](double *x) { return static_cast<float>(problem.cost(x)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box);
  const std::function<void(int, vorel::Population<double> &)> configure =
      [](int, vorel::Population<double> &t) {
        t.set_objective(vorel::Objective::minimise); // the cost: lower is better
        t.set_selection(vorel::tournament(3));
      };
  vorel::Islands<double> isles(42, 8, 100, box.size(), c, ring, configure, 0);
  vorel::StopRules rules;
  rules.max_evaluations = 200000; // over all islands, never exceeded
  rules.observer = [](const vorel::GenerationStats &s) { return s.best > 1e-6f; };
  isles.run(rules);
  // [/doc:callbacks]
  std::printf("%lld evaluations, best cost %g\n", isles.get_evaluations(),
              static_cast<double>(isles.get_all_time_best_score()));
  return isles.get_evaluations() <= 200000 ? 0 : 1;
}
