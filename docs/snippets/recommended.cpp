// docs/guide.md, "Recommended settings": the search every family shares,
// with the tours' row of its table, on 30 cities round a circle.
#include <vorel.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

template <class T>
const T *search(int length, const vorel::Callbacks<T> &callbacks, long long budget) {
  // [doc:recommended]
  vorel::PopulationMT<T> tribes(8, 25, length, callbacks);  // 8 tribes of 25
  tribes.set_threads(1);                                   // for a fitness of a few µs or less
  tribes.set_objective(vorel::Objective::minimise);        // if the fitness is a cost
  tribes.set_rescore_unchanged(false);                     // copies cost no evaluation (not DE)
  // The family's row of the table below; here, tours:
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);                                    // the best survives
  tribes.set_migration(100, 1);                            // each tribe's best to the next
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(0.5f);
  vorel::StopRules rules;
  rules.max_evaluations = budget;                          // and/or a target, time, stall
  tribes.run(rules);
  // [/doc:recommended]
  static std::vector<T> best;
  best.assign(tribes.get_all_time_best(), tribes.get_all_time_best() + length);
  return best.data();
}

} // namespace

int main() {
  const int n = 30;
  std::vector<double> x(n);
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = std::cos(2.0 * 3.141592653589793 * i / n);
    y[i] = std::sin(2.0 * 3.141592653589793 * i / n);
  }
  const auto length = [&](const int *tour) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const int a = tour[i];
      const int b = tour[(i + 1) % n];
      sum += std::hypot(x[a] - x[b], y[a] - y[b]);
    }
    return sum;
  };
  vorel::srand(1);
  vorel::Callbacks<int> c;
  c.fitness = [&](int *tour) { return static_cast<float>(length(tour)); };
  c.random = vorel::RandomPermutation<int>(n);
  c.crossover = vorel::OrderCrossover<int>(n);
  c.mutate = vorel::InversionMutation<int>(n);
  const int *tour = search(n, c, 20000);
  std::printf("tour length %.3f (the circle's tour: %.3f)\n", length(tour),
              2.0 * n * std::sin(3.141592653589793 / n));
}
