// A 0/1 knapsack over integer genes: gene i is 1 when item i is packed. Uses
// per-gene initialisation and bit-flip mutation with uniform crossover, and
// compares the result with the optimum found by dynamic programming.
#include <vorel.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

constexpr int items = 24;
constexpr int capacity = 150;
constexpr int weight[items] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 12, 17,
                               9,  41, 27, 33, 15, 71, 5,  19, 48, 26, 37, 58};
constexpr int value[items] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 25, 35,
                              18, 60, 41, 45, 30, 75, 11, 34, 66, 40, 52, 70};

int packed_weight(const int *x) {
  int w = 0;
  for (int i = 0; i < items; ++i) {
    w += x[i] * weight[i];
  }
  return w;
}

int packed_value(const int *x) {
  int v = 0;
  for (int i = 0; i < items; ++i) {
    v += x[i] * value[i];
  }
  return v;
}

// Overweight packings keep a small score that falls with the excess, so that
// roulette still prefers the nearly feasible ones.
float fitness(int *x) {
  const int over = packed_weight(x) - capacity;
  const float v = static_cast<float>(packed_value(x));
  return over <= 0 ? v : v / static_cast<float>(10 * over);
}

// Start sparse: a random half of all items is far over capacity.
int random_gene() { return vorel::rand() % 6 == 0 ? 1 : 0; }

int flip_gene(int g) { return 1 - g; }

int optimum() {
  std::vector<int> best(capacity + 1, 0);
  for (int i = 0; i < items; ++i) {
    for (int w = capacity; w >= weight[i]; --w) {
      best[static_cast<std::size_t>(w)] =
          std::max(best[static_cast<std::size_t>(w)],
                   best[static_cast<std::size_t>(w - weight[i])] + value[i]);
    }
  }
  return best[capacity];
}

void search() {
  vorel::srand(7);
  const int target = optimum();
  const auto start = std::chrono::steady_clock::now();
  vorel::Population<int> tribe(200, items, fitness, flip_gene, random_gene, nullptr, nullptr,
                               nullptr);
  tribe.set_crossover_type(2);
  tribe.set_mutation_rate(0.02f);
  const bool reached = tribe.run(static_cast<float>(target), 2000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const int *best = tribe.get_all_time_best();
  std::printf("Knapsack: %d items, capacity %d\npacked:", items, capacity);
  for (int i = 0; i < items; ++i) {
    if (best[i] != 0) {
      std::printf(" %d", i);
    }
  }
  std::printf("\nvalue %d, weight %d (optimum value %d)\n", packed_value(best), packed_weight(best),
              target);
  std::printf("%s after %d generations in %.3f s\n", reached ? "optimum reached" : "stopped",
              tribe.get_generations(), seconds);
}

} // namespace

int main() {
  try {
    search();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", "knapsack", e.what());
    return 1;
  }
  return 0;
}
