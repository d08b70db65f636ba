// The problems of the quality benchmark and the operators a user writes for
// them, shared by every library so that they differ only in what the library
// itself does: selection, replacement, scaling, and its own bookkeeping.
//
// Operators take their random source as a template parameter (vorel's
// generator for vorel, each peer's own for the peer) and work on plain gene
// arrays. The vorel side of each problem family (Tsp, Continuous, Knapsack)
// is a set of callbacks with the engine's signatures. The engine's callbacks
// carry no context, so the problem data they read lives in the globals below,
// set before a run.
#ifndef VOREL_BENCH_QUALITY_PROBLEMS_HPP
#define VOREL_BENCH_QUALITY_PROBLEMS_HPP

#include <vorel.hpp>
#include <vorel/tsplib.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace quality {

using vorel::tsplib::City;
using vorel::tsplib::euc_2d;
using vorel::tsplib::read_tour;
using vorel::tsplib::read_tsp;
using vorel::tsplib::TspFile;

/// Fitness evaluations since the last reset; every library's fitness adds to it.
inline long long evaluations = 0;

/// How every library runs one problem: the same population, gates and budget.
struct Settings {
  /// Chromosomes per generation.
  int population;
  /// Fitness evaluations allowed, the initial population's included.
  long long budget;
  /// Probability that a pair of parents is recombined.
  float crossover_rate;
  /// Probability of a mutation: per child (TSP) or per gene (the others).
  float mutation_rate;
};

// --- random sources -----------------------------------------------------------

/// vorel's generator as the operators use it.
struct VorelDraws {
  /// A whole number from 0 to k - 1, for k from 1 to 32768.
  static int below(int k) noexcept { return vorel::rand() % k; }
  /// A number in [0, 1) with 30 random bits.
  static double unit() noexcept {
    const int high = vorel::rand();
    const int low = vorel::rand();
    return (high * 32768.0 + low) / 1073741824.0;
  }
};

/// A standard normal deviate (Box-Muller) from Draws::unit().
template <class Draws> double gaussian() {
  constexpr double two_pi = 6.283185307179586;
  const double u = std::max(1.0 - Draws::unit(), 1e-300);
  const double v = Draws::unit();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(two_pi * v);
}

// --- operators ------------------------------------------------------------------

/// Fills `tour` with a random permutation of 0 to n - 1 (Fisher-Yates).
template <class Draws> void random_permutation(int *tour, int n) {
  std::iota(tour, tour + n, 0);
  for (int i = n - 1; i > 0; --i) {
    std::swap(tour[i], tour[Draws::below(i + 1)]);
  }
}

namespace detail {

/// One child of order crossover: `keep`'s cities in [first, last], the others
/// in the order `order` visits them, starting after `last`.
inline void order_child(const int *keep, const int *order, int n, int first, int last, int *child,
                        std::vector<char> &placed) {
  placed.assign(static_cast<std::size_t>(n), 0);
  for (int i = first; i <= last; ++i) {
    child[i] = keep[i];
    placed[static_cast<std::size_t>(keep[i])] = 1;
  }
  int to = (last + 1) % n;
  for (int k = 1; k <= n; ++k) {
    const int city = order[(last + k) % n];
    if (placed[static_cast<std::size_t>(city)] == 0) {
      child[to] = city;
      to = (to + 1) % n;
    }
  }
}

} // namespace detail

/// Order crossover (OX) of two children that hold copies of their parents,
/// in place: each keeps a random slice of its own tour and takes the other
/// cities in the order of the other's tour.
template <class Draws> void order_crossover(int *a, int *b, int n) {
  thread_local std::vector<int> first_parent;
  thread_local std::vector<int> second_parent;
  thread_local std::vector<char> placed;
  first_parent.assign(a, a + n);
  second_parent.assign(b, b + n);
  int first = Draws::below(n);
  int last = Draws::below(n);
  if (first > last) {
    std::swap(first, last);
  }
  detail::order_child(first_parent.data(), second_parent.data(), n, first, last, a, placed);
  detail::order_child(second_parent.data(), first_parent.data(), n, first, last, b, placed);
}

/// Inversion mutation: reverses the tour between two random positions.
template <class Draws> void inversion(int *tour, int n) {
  int first = Draws::below(n);
  int last = Draws::below(n);
  if (first > last) {
    std::swap(first, last);
  }
  std::reverse(tour + first, tour + last + 1);
}

/// Two-point crossover in place, as vorel's built-in one draws it: the heads
/// up to a first cut and the tails from a second cut on are exchanged.
template <class Draws, class T> void two_point_crossover(T *a, T *b, int n) {
  const int first = Draws::below(n);
  std::swap_ranges(a, a + first, b);
  const int second = first + Draws::below(n - first);
  std::swap_ranges(a + second, a + n, b + second);
}

/// Uniform crossover in place: each gene exchanged with probability 1/2.
template <class Draws, class T> void uniform_crossover(T *a, T *b, int n) {
  for (int i = 0; i < n; ++i) {
    if (Draws::below(2) == 0) {
      std::swap(a[i], b[i]);
    }
  }
}

// --- berlin52 -------------------------------------------------------------------

/// A symmetric TSP as a distance matrix, and its optimal tour length.
struct TspInstance {
  int cities = 0;
  std::vector<int> distance; // cities × cities
  long long optimum = 0;

  int between(int a, int b) const noexcept {
    return distance[static_cast<std::size_t>(a) * static_cast<std::size_t>(cities) +
                    static_cast<std::size_t>(b)];
  }
};

/// Distances of a .tsp file, with the optimum of its optimal tour.
inline TspInstance make_tsp(const TspFile &file, const std::vector<int> &optimal_tour) {
  TspInstance t;
  t.cities = static_cast<int>(file.cities.size());
  t.distance.reserve(file.cities.size() * file.cities.size());
  for (const City &a : file.cities) {
    for (const City &b : file.cities) {
      t.distance.push_back(euc_2d(a, b));
    }
  }
  long long length = 0;
  for (std::size_t i = 0; i < optimal_tour.size(); ++i) {
    length += t.between(optimal_tour[i], optimal_tour[(i + 1) % optimal_tour.size()]);
  }
  t.optimum = length;
  return t;
}

/// The TSP being run.
inline TspInstance tsp;

/// Length of a closed tour of tsp.cities cities.
inline long long tour_length(const int *tour) noexcept {
  const int n = tsp.cities;
  long long sum = tsp.between(tour[n - 1], tour[0]);
  for (int i = 0; i + 1 < n; ++i) {
    sum += tsp.between(tour[i], tour[i + 1]);
  }
  return sum;
}

/// The TSP for vorel: a tour as int genes, scored 1 / length; order
/// crossover, inversion mutation and random-permutation initialisation.
struct Tsp {
  using gene = int;
  static int length() noexcept { return tsp.cities; }
  /// Higher is better, as the engine needs it.
  static float score(const int *tour) noexcept {
    return static_cast<float>(1.0 / static_cast<double>(tour_length(tour)));
  }
  /// Lower is better: the tour's length.
  static double cost(const int *tour) noexcept { return static_cast<double>(tour_length(tour)); }
  /// Per cent above the optimum.
  static double measure(const int *tour) noexcept {
    return 100.0 * static_cast<double>(tour_length(tour) - tsp.optimum) /
           static_cast<double>(tsp.optimum);
  }

  static void crossover(int *a, int *b) { order_crossover<VorelDraws>(a, b, length()); }
  static void mutate(int *tour) { inversion<VorelDraws>(tour, length()); }
  static void random(int *tour) { random_permutation<VorelDraws>(tour, length()); }
  static constexpr int (*mutate_gene)(int) = nullptr;
  static constexpr int (*random_gene)() = nullptr;
  /// The engine's crossover type for `crossover`.
  static constexpr int crossover_type = 3;
};

// --- continuous functions -------------------------------------------------------

/// A test function to minimise over [lower, upper]^d; 0 at the optimum.
struct Function {
  const char *name;
  double lower;
  double upper;
  double (*value)(const double *x, int d);
};

constexpr double pi = 3.14159265358979323846;

inline double rastrigin(const double *x, int d) {
  double sum = 10.0 * d;
  for (int i = 0; i < d; ++i) {
    sum += x[i] * x[i] - 10.0 * std::cos(2.0 * pi * x[i]);
  }
  return sum;
}

inline double rosenbrock(const double *x, int d) {
  double sum = 0.0;
  for (int i = 0; i + 1 < d; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  return sum;
}

inline double ackley(const double *x, int d) {
  double squares = 0.0;
  double cosines = 0.0;
  for (int i = 0; i < d; ++i) {
    squares += x[i] * x[i];
    cosines += std::cos(2.0 * pi * x[i]);
  }
  // Rounding leaves about -4e-16 at the origin; the optimum is 0.
  return std::max(0.0, -20.0 * std::exp(-0.2 * std::sqrt(squares / d)) - std::exp(cosines / d) +
                           20.0 + std::exp(1.0));
}

inline double griewank(const double *x, int d) {
  double sum = 0.0;
  double product = 1.0;
  for (int i = 0; i < d; ++i) {
    sum += x[i] * x[i] / 4000.0;
    product *= std::cos(x[i] / std::sqrt(static_cast<double>(i + 1)));
  }
  return 1.0 + sum - product;
}

/// The constant 418.9829 leaves about 1.3e-5 per dimension at the optimum
/// x = 420.9687...: the lowest value reachable is about 1.3e-4 at 10-D and
/// 3.8e-4 at 30-D.
inline double schwefel(const double *x, int d) {
  double sum = 0.0;
  for (int i = 0; i < d; ++i) {
    sum += x[i] * std::sin(std::sqrt(std::fabs(x[i])));
  }
  return 418.9829 * d - sum;
}

/// The five functions over their usual domains (Rosenbrock's: [-5, 10]).
inline constexpr Function functions[] = {
    {"Rastrigin", -5.12, 5.12, rastrigin}, {"Rosenbrock", -5.0, 10.0, rosenbrock},
    {"Ackley", -32.768, 32.768, ackley},   {"Griewank", -600.0, 600.0, griewank},
    {"Schwefel", -500.0, 500.0, schwefel},
};

/// The function being run, its dimension and the Gaussian step's deviation.
struct ContinuousInstance {
  const Function *function = &functions[0];
  int dimension = 10;
  double sigma = 0.0;
};

/// The continuous problem being run.
inline ContinuousInstance continuous;

/// The deviation of every library's Gaussian step: a tenth of the domain's
/// width, wide enough to leave the local minima of Rastrigin and Ackley.
inline double gaussian_sigma(const Function &f) { return (f.upper - f.lower) / 10.0; }

/// The function's value at `x`.
inline double function_value(const double *x) {
  return continuous.function->value(x, continuous.dimension);
}

/// A uniform draw from the domain.
template <class Draws> double uniform_gene() {
  const Function &f = *continuous.function;
  return f.lower + (f.upper - f.lower) * Draws::unit();
}

/// A Gaussian step from `x`, kept in the domain.
template <class Draws> double gaussian_step(double x) {
  const Function &f = *continuous.function;
  return std::clamp(x + continuous.sigma * gaussian<Draws>(), f.lower, f.upper);
}

/// The continuous functions for vorel: double genes, scored 1 / (1 + f);
/// the engine's two-point crossover and its per-gene mutation with a Gaussian
/// step.
struct Continuous {
  using gene = double;
  static int length() noexcept { return continuous.dimension; }
  static float score(const double *x) {
    return static_cast<float>(1.0 / (1.0 + function_value(x)));
  }
  static double cost(const double *x) { return function_value(x); }
  /// The function's value.
  static double measure(const double *x) { return function_value(x); }

  static constexpr void (*crossover)(double *, double *) = nullptr;
  static constexpr void (*mutate)(double *) = nullptr;
  static constexpr void (*random)(double *) = nullptr;
  static double mutate_gene(double x) { return gaussian_step<VorelDraws>(x); }
  static double random_gene() { return uniform_gene<VorelDraws>(); }
  /// The engine's built-in two-point crossover.
  static constexpr int crossover_type = 1;
};

// --- knapsack -------------------------------------------------------------------

/// A 0/1 knapsack and its optimum.
struct KnapsackInstance {
  std::vector<int> weight;
  std::vector<int> value;
  int capacity = 0;
  int optimum = 0;

  int items() const noexcept { return static_cast<int>(weight.size()); }
};

/// The best value within the capacity, by dynamic programming over weights.
inline int knapsack_optimum(const std::vector<int> &weight, const std::vector<int> &value,
                            int capacity) {
  std::vector<int> best(static_cast<std::size_t>(capacity) + 1, 0);
  for (std::size_t i = 0; i < weight.size(); ++i) {
    for (int w = capacity; w >= weight[i]; --w) {
      best[static_cast<std::size_t>(w)] =
          std::max(best[static_cast<std::size_t>(w)],
                   best[static_cast<std::size_t>(w - weight[i])] + value[i]);
    }
  }
  return best[static_cast<std::size_t>(capacity)];
}

/// `items` items whose weights and values are drawn uniformly from 10 to 100
/// by splitmix64 from `seed`, the capacity half their total weight.
inline KnapsackInstance make_knapsack(int items, std::uint64_t seed) {
  std::uint64_t state = seed;
  auto next = [&state] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  KnapsackInstance k;
  int total = 0;
  for (int i = 0; i < items; ++i) {
    k.weight.push_back(10 + static_cast<int>(next() % 91));
    k.value.push_back(10 + static_cast<int>(next() % 91));
    total += k.weight.back();
  }
  k.capacity = total / 2;
  k.optimum = knapsack_optimum(k.weight, k.value, k.capacity);
  return k;
}

/// The knapsack being run.
inline KnapsackInstance knapsack;

/// Total weight and value of a packing (gene i is 1 when item i is packed).
inline std::pair<int, int> packed(const int *x) noexcept {
  int w = 0;
  int v = 0;
  for (int i = 0; i < knapsack.items(); ++i) {
    w += x[i] * knapsack.weight[static_cast<std::size_t>(i)];
    v += x[i] * knapsack.value[static_cast<std::size_t>(i)];
  }
  return {w, v};
}

/// The knapsack for vorel: int genes of 0 or 1, scored by the packed value,
/// an overweight packing by its value / (10 × excess weight) so that scores
/// stay positive and nearly feasible packings keep some; the engine's uniform
/// crossover and per-gene bit flips.
struct Knapsack {
  using gene = int;
  static int length() noexcept { return knapsack.items(); }
  static float score(const int *x) noexcept {
    const auto [w, v] = packed(x);
    const int over = w - knapsack.capacity;
    return over <= 0 ? static_cast<float>(v)
                     : static_cast<float>(v) / static_cast<float>(10 * over);
  }
  /// Lower is better: the negated score.
  static double cost(const int *x) noexcept { return -static_cast<double>(score(x)); }
  /// Per cent below the optimum; 100 for an overweight packing.
  static double measure(const int *x) noexcept {
    const auto [w, v] = packed(x);
    if (w > knapsack.capacity) {
      return 100.0;
    }
    return 100.0 * (knapsack.optimum - v) / knapsack.optimum;
  }

  static constexpr void (*crossover)(int *, int *) = nullptr;
  static constexpr void (*mutate)(int *) = nullptr;
  static constexpr void (*random)(int *) = nullptr;
  static int mutate_gene(int g) noexcept { return 1 - g; }
  static int random_gene() noexcept { return VorelDraws::below(2); }
  /// The engine's built-in uniform crossover.
  static constexpr int crossover_type = 2;
};

// --- the suite ------------------------------------------------------------------

/// Which of the three families a problem is.
enum class Family { permutation, real_valued, binary };

/// One problem of the suite, with the settings every library runs it with.
struct Problem {
  /// Row label, e.g. "Rastrigin 30-D".
  std::string name;
  Family family;
  /// The function (continuous problems only).
  const Function *function;
  /// Genes per chromosome.
  int dimension;
  Settings settings;
  /// What the figures measure, lower is better.
  std::string measure;
};

/// Makes `p`'s data the one the callbacks read.
inline void activate(const Problem &p) {
  if (p.family == Family::real_valued) {
    continuous = {p.function, p.dimension, gaussian_sigma(*p.function)};
  }
}

/// The suite: berlin52 (tsp must be loaded), the five functions at 10-D and
/// 30-D, and a 100-item knapsack (knapsack must be made), with budgets
/// divided by `divisor`.
inline std::vector<Problem> suite(int divisor) {
  std::vector<Problem> all;
  all.push_back({"berlin52", Family::permutation, nullptr, tsp.cities,
                 Settings{100, 2000000 / divisor, 0.9f, 0.5f}, "% above optimum"});
  for (const Function &f : functions) {
    for (int d : {10, 30}) {
      all.push_back({std::string(f.name) + " " + std::to_string(d) + "-D", Family::real_valued, &f,
                     d, Settings{100, 200000 / divisor, 0.9f, 1.0f / static_cast<float>(d)},
                     "best f"});
    }
  }
  all.push_back({"knapsack 100", Family::binary, nullptr, knapsack.items(),
                 Settings{100, 100000 / divisor, 0.9f, 0.01f}, "% below optimum"});
  return all;
}

} // namespace quality

#endif
