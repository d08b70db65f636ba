// Tutorial, chapter 3: a bounded minimisation in 30 dimensions with callables
// that carry their data. The Rastrigin function shifted so that its minimum
// 0 lies at a point of the problem's own, off the origin, in [-5.12, 5.12]^30;
// the operators for bounded real genes keep every gene within its bounds.
#include <vorel.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

/// The problem's data, in one object that the fitness captures: no globals,
/// so two problems could be solved side by side.
struct ShiftedRastrigin {
  std::vector<double> minimum; // where f is 0

  double operator()(const double *x) const {
    constexpr double pi = 3.14159265358979323846;
    double sum = 10.0 * static_cast<double>(minimum.size());
    for (std::size_t i = 0; i < minimum.size(); ++i) {
      const double d = x[i] - minimum[i];
      sum += d * d - 10.0 * std::cos(2.0 * pi * d);
    }
    return sum;
  }
};

int search() {
  constexpr int length = 30;
  ShiftedRastrigin f;
  for (int i = 0; i < length; ++i) {
    f.minimum.push_back(1.5 * std::sin(i)); // any point of the box
  }
  const vorel::Bounds<double> box(length, -5.12, 5.12);

  vorel::srand(1);
  vorel::Callbacks<double> c;
  c.fitness = [&f](double *x) { return static_cast<float>(f(x)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 5.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);

  // The guide's former continuous recipe: for separable functions such as
  // Rastrigin its separable row keeps these operators and migrates every cycle.
  vorel::PopulationMT<double> tribes(8, 25, length, c);
  tribes.set_threads(1); // a fitness of a microsecond: workers would cost more
  tribes.set_objective(vorel::Objective::minimise);
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);
  tribes.set_migration(100, 1);
  tribes.set_rescore_unchanged(false);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / length);

  vorel::StopRules rules;
  rules.max_evaluations = 1000000;
  rules.target = 1e-4f;
  const vorel::StopReason why = tribes.run(rules);

  const double *best = tribes.get_all_time_best();
  double farthest = 0.0;
  for (int i = 0; i < length; ++i) {
    farthest = std::fmax(farthest, std::fabs(best[i] - f.minimum[static_cast<std::size_t>(i)]));
  }
  std::printf("f = %.6f (minimum 0); farthest gene %.6f from the minimum\n", f(best), farthest);
  std::printf("%s after %d generations and %lld evaluations\n",
              why == vorel::StopReason::target ? "target reached" : "budget spent",
              tribes.get_generations(), tribes.get_evaluations());
  return 0;
}

} // namespace

int main() {
  try {
    return search();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tutorial_bounded: %s\n", e.what());
    return 1;
  }
}
