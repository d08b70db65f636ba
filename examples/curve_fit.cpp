// A minimisation whose problem data the callbacks carry: fitting
// y = a * exp(-b * x) + c to measured points by least squares. The fitness
// returns the cost itself (lower is better, stated once with
// set_objective), each parameter has bounds of its own, and the settings
// are those the guide recommends for continuous problems: simulated binary
// crossover, polynomial mutation told each gene's index, tournaments of
// four, one elite, eight tribes with migration.
#include <vorel.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

struct Point {
  double x;
  double y;
};

/// The measurements: a decay with a = 3, b = 0.7, c = 0.5 and a little noise.
std::vector<Point> measurements() {
  const double noise[] = {0.012,  -0.008, 0.004,  -0.015, 0.009, 0.002,  -0.006, 0.011,
                          -0.003, 0.007,  -0.010, 0.005,  0.001, -0.004, 0.008,  -0.002};
  std::vector<Point> points;
  for (int i = 0; i < 16; ++i) {
    const double x = 0.5 * i;
    points.push_back({x, 3.0 * std::exp(-0.7 * x) + 0.5 + noise[i]});
  }
  return points;
}

/// Sum of squared residuals of the model with parameters p = (a, b, c).
double residuals(const std::vector<Point> &points, const double *p) {
  double sum = 0.0;
  for (const Point &q : points) {
    const double r = p[0] * std::exp(-p[1] * q.x) + p[2] - q.y;
    sum += r * r;
  }
  return sum;
}

void fit() {
  const std::vector<Point> points = measurements();
  // a in [0, 10], b in [0, 5], c in [-2, 2].
  const vorel::Bounds<double> box({0.0, 0.0, -2.0}, {10.0, 5.0, 2.0});

  vorel::Callbacks<double> c;
  c.fitness = [&points](double *p) { return static_cast<float>(residuals(points, p)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 5.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);

  vorel::srand(3);
  const auto start = std::chrono::steady_clock::now();
  vorel::PopulationMT<double> tribes(8, 25, box.size(), c);
  tribes.set_threads(1); // a cheap fitness: waking workers would cost more
  tribes.set_objective(vorel::Objective::minimise);
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);
  tribes.set_migration(100, 1);
  tribes.set_rescore_unchanged(false);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / static_cast<float>(box.size()));

  vorel::StopRules rules;
  rules.max_evaluations = 100000;
  rules.stall_generations = 200;
  rules.observer = [](const vorel::GenerationStats &s) {
    if (s.generation % 100 == 0) {
      std::printf("generation %4d: best cost %.6g\n", s.generation, s.all_time_best);
    }
    return true;
  };
  const vorel::StopReason why = tribes.run(rules);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double *p = tribes.get_all_time_best();
  std::printf("y = %.4f * exp(-%.4f x) + %.4f (made from a = 3, b = 0.7, c = 0.5)\n", p[0], p[1],
              p[2]);
  std::printf("sum of squared residuals %.6g\n", residuals(points, p));
  std::printf("%s after %d generations, %lld evaluations, in %.3f s\n",
              why == vorel::StopReason::stalled ? "no more progress" : "budget spent",
              tribes.get_generations(), tribes.get_evaluations(), seconds);
}

} // namespace

int main() {
  try {
    fit();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "curve_fit: %s\n", e.what());
    return 1;
  }
  return 0;
}
