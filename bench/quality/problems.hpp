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
#include <memory>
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

/// The instances' generator: splitmix64 from a fixed seed, so that every
/// instance is the same on every machine and in every library.
class SplitMix {
public:
  explicit SplitMix(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() noexcept {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  /// A number in [0, 1) from the top 53 bits.
  double unit() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  /// A standard normal deviate (Box-Muller, the cosine branch).
  double normal() noexcept {
    constexpr double two_pi = 6.283185307179586;
    const double u = 1.0 - unit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(two_pi * unit());
  }

private:
  std::uint64_t state;
};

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
  std::vector<City> coordinates;
  std::vector<int> distance; // cities × cities
  /// The optimum, or for a generated instance the reference tour's length.
  long long optimum = 0;

  int between(int a, int b) const noexcept {
    return distance[static_cast<std::size_t>(a) * static_cast<std::size_t>(cities) +
                    static_cast<std::size_t>(b)];
  }
};

/// The EUC_2D distances of `cities`; the optimum left 0.
inline TspInstance make_distances(const std::vector<City> &cities) {
  TspInstance t;
  t.cities = static_cast<int>(cities.size());
  t.coordinates = cities;
  t.distance.reserve(cities.size() * cities.size());
  for (const City &a : cities) {
    for (const City &b : cities) {
      t.distance.push_back(euc_2d(a, b));
    }
  }
  return t;
}

/// Length of the closed `tour` of `t`.
inline long long closed_length(const TspInstance &t, const std::vector<int> &tour) {
  long long length = 0;
  for (std::size_t i = 0; i < tour.size(); ++i) {
    length += t.between(tour[i], tour[(i + 1) % tour.size()]);
  }
  return length;
}

/// Distances of a .tsp file, with the optimum of its optimal tour.
inline TspInstance make_tsp(const TspFile &file, const std::vector<int> &optimal_tour) {
  TspInstance t = make_distances(file.cities);
  t.optimum = closed_length(t, optimal_tour);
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

/// Σ 10^(6 i / (d - 1)) x_i²: condition number 1e6.
inline double ellipsoid(const double *x, int d) {
  double sum = 0.0;
  for (int i = 0; i < d; ++i) {
    sum += std::pow(1e6, static_cast<double>(i) / (d - 1)) * x[i] * x[i];
  }
  return sum;
}

/// Lunacek's bi-Rastrigin: two funnels, the better one (at x_i = 2.5, value
/// 0) narrower than the other (at x_i = μ1 < 0), with Rastrigin's ripples
/// over both: min(Σ (x_i - 2.5)², d + s Σ (x_i - μ1)²) + 10 Σ (1 - cos 2π
/// (x_i - 2.5)), s = 1 - 1 / (2 √(d + 20) - 8.2), μ1 = -√((2.5² - 1) / s).
inline double lunacek(const double *x, int d) {
  const double mu0 = 2.5;
  const double s = 1.0 - 1.0 / (2.0 * std::sqrt(d + 20.0) - 8.2);
  const double mu1 = -std::sqrt((mu0 * mu0 - 1.0) / s);
  double first = 0.0;
  double second = 0.0;
  double ripples = 0.0;
  for (int i = 0; i < d; ++i) {
    first += (x[i] - mu0) * (x[i] - mu0);
    second += (x[i] - mu1) * (x[i] - mu1);
    ripples += 1.0 - std::cos(2.0 * pi * (x[i] - mu0));
  }
  return std::min(first, d + s * second) + 10.0 * ripples;
}

/// The five functions over their usual domains (Rosenbrock's: [-5, 10]).
inline constexpr Function functions[] = {
    {"Rastrigin", -5.12, 5.12, rastrigin}, {"Rosenbrock", -5.0, 10.0, rosenbrock},
    {"Ackley", -32.768, 32.768, ackley},   {"Griewank", -600.0, 600.0, griewank},
    {"Schwefel", -500.0, 500.0, schwefel},
};

/// The functions of the extended suite. The first four run shifted and
/// rotated (see Transform), Lunacek's as it is.
inline constexpr Function extended_functions[] = {
    {"ellipsoid", -5.0, 5.0, ellipsoid},          {"Rosenbrock", -5.0, 10.0, rosenbrock},
    {"Rastrigin", -5.12, 5.12, rastrigin},        {"Ackley", -32.768, 32.768, ackley},
    {"Lunacek bi-Rastrigin", -5.0, 5.0, lunacek},
};

/// The function's argument is z = R (x - o) + offset: R a rotation (empty:
/// none), o a shift (empty: none), offset a constant added to every z_i
/// (1 for Rosenbrock, so that its optimum is at x = o).
struct Transform {
  std::vector<double> rotation; // d × d, row-major
  std::vector<double> shift;
  double offset = 0.0;
};

/// A random rotation of `d` dimensions: Gram-Schmidt over d × d normal
/// deviates from `seed`, row by row.
inline std::vector<double> make_rotation(int d, std::uint64_t seed) {
  SplitMix draws(seed);
  const auto n = static_cast<std::size_t>(d);
  std::vector<double> q(n * n);
  for (double &x : q) {
    x = draws.normal();
  }
  for (std::size_t i = 0; i < n; ++i) {
    double *row = q.data() + i * n;
    for (std::size_t j = 0; j < i; ++j) {
      const double *done = q.data() + j * n;
      double dot = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        dot += row[k] * done[k];
      }
      for (std::size_t k = 0; k < n; ++k) {
        row[k] -= dot * done[k];
      }
    }
    double norm = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      norm += row[k] * row[k];
    }
    norm = std::sqrt(norm);
    for (std::size_t k = 0; k < n; ++k) {
      row[k] /= norm;
    }
  }
  return q;
}

/// A shift of `d` genes drawn uniformly from the middle 60 % of [lower, upper].
inline std::vector<double> make_shift(int d, double lower, double upper, std::uint64_t seed) {
  SplitMix draws(seed);
  std::vector<double> o(static_cast<std::size_t>(d));
  for (double &x : o) {
    x = lower + (upper - lower) * (0.2 + 0.6 * draws.unit());
  }
  return o;
}

/// z = R (x - o) + offset into `z`.
inline void transform(const Transform &t, const double *x, int d, double *z) {
  const auto n = static_cast<std::size_t>(d);
  thread_local std::vector<double> moved;
  moved.assign(x, x + n);
  if (!t.shift.empty()) {
    for (std::size_t k = 0; k < n; ++k) {
      moved[k] -= t.shift[k];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    double y = moved[i];
    if (!t.rotation.empty()) {
      y = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        y += t.rotation[i * n + k] * moved[k];
      }
    }
    z[i] = y + t.offset;
  }
}

/// The function being run, its dimension and the Gaussian step's deviation.
struct ContinuousInstance {
  const Function *function = &functions[0];
  int dimension = 10;
  double sigma = 0.0;
  /// Whether the function reads x itself or z of `moved`.
  bool transformed = false;
  Transform moved;
};

/// The continuous problem being run.
inline ContinuousInstance continuous;

/// The deviation of every library's Gaussian step: a tenth of the domain's
/// width, wide enough to leave the local minima of Rastrigin and Ackley.
inline double gaussian_sigma(const Function &f) { return (f.upper - f.lower) / 10.0; }

/// The function's value at `x`.
inline double function_value(const double *x) {
  if (!continuous.transformed) {
    return continuous.function->value(x, continuous.dimension);
  }
  thread_local std::vector<double> z;
  z.resize(static_cast<std::size_t>(continuous.dimension));
  transform(continuous.moved, x, continuous.dimension, z.data());
  return continuous.function->value(z.data(), continuous.dimension);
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
  SplitMix draws(seed);
  KnapsackInstance k;
  int total = 0;
  for (int i = 0; i < items; ++i) {
    k.weight.push_back(10 + static_cast<int>(draws.next() % 91));
    k.value.push_back(10 + static_cast<int>(draws.next() % 91));
    total += k.weight.back();
  }
  k.capacity = total / 2;
  k.optimum = knapsack_optimum(k.weight, k.value, k.capacity);
  return k;
}

/// A strongly correlated knapsack: weights drawn uniformly from 1 to 1000 by
/// splitmix64 from `seed`, each value its weight + 100, the capacity half
/// the total weight. Value per weight then says little, and the best
/// packings differ from the greedy one in many items.
inline KnapsackInstance make_correlated_knapsack(int items, std::uint64_t seed) {
  SplitMix draws(seed);
  KnapsackInstance k;
  int total = 0;
  for (int i = 0; i < items; ++i) {
    k.weight.push_back(1 + static_cast<int>(draws.next() % 1000));
    k.value.push_back(k.weight.back() + 100);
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

/// Concatenated deceptive traps of 5 bits: block b is bits 5b to 5b + 4, and
/// with u of them set it scores 5 when u = 5 and 4 - u otherwise, so that
/// every block's slope leads away from its optimum.
inline int trap5(const int *x, int blocks) noexcept {
  int sum = 0;
  for (int b = 0; b < blocks; ++b) {
    int u = 0;
    for (int i = 5 * b; i < 5 * b + 5; ++i) {
      u += x[i];
    }
    sum += u == 5 ? 5 : 4 - u;
  }
  return sum;
}

/// Which binary problem the callbacks score.
enum class BinaryKind { packing, traps };

/// The binary problem being run: the knapsack above or `trap_blocks` traps.
struct BinaryInstance {
  BinaryKind kind = BinaryKind::packing;
  int trap_blocks = 0;
};

inline BinaryInstance binary_problem;

/// The binary problems for vorel: int genes of 0 or 1; the engine's uniform
/// crossover and per-gene bit flips. The knapsack scores the packed value,
/// an overweight packing its value / (10 × excess weight) so that scores
/// stay positive and nearly feasible packings keep some; the traps score
/// their sum.
struct Binary {
  using gene = int;
  static int length() noexcept {
    return binary_problem.kind == BinaryKind::traps ? 5 * binary_problem.trap_blocks
                                                    : knapsack.items();
  }
  static float score(const int *x) noexcept {
    if (binary_problem.kind == BinaryKind::traps) {
      return static_cast<float>(trap5(x, binary_problem.trap_blocks));
    }
    const auto [w, v] = packed(x);
    const int over = w - knapsack.capacity;
    return over <= 0 ? static_cast<float>(v)
                     : static_cast<float>(v) / static_cast<float>(10 * over);
  }
  /// Lower is better: the negated score.
  static double cost(const int *x) noexcept { return -static_cast<double>(score(x)); }
  /// Per cent below the optimum; for the knapsack 100 for an overweight packing.
  static double measure(const int *x) noexcept {
    if (binary_problem.kind == BinaryKind::traps) {
      const int optimum = 5 * binary_problem.trap_blocks;
      return 100.0 * (optimum - trap5(x, binary_problem.trap_blocks)) / optimum;
    }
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
  /// Continuous: the function reads z = R (x - o) + offset, R and o drawn
  /// from seeds of the problem's name, instead of x.
  bool shifted_rotated = false;
  double offset = 0.0;
  /// Permutation problems: the instance (berlin52: a copy of the tsp loaded
  /// when the suite was made, when one was).
  std::shared_ptr<const TspInstance> tour{};
  /// Binary problems: which, and a knapsack's instance.
  BinaryInstance bits{};
  std::shared_ptr<const KnapsackInstance> items{};
};

/// A seed from a problem's name (FNV-1a), so that each shifted and rotated
/// function has a rotation and shift of its own, the same on every run.
inline std::uint64_t seed_of(const std::string &name) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : name) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return h;
}

/// The transform of a shifted and rotated problem `p`.
inline Transform transform_of(const Problem &p) {
  const std::uint64_t seed = seed_of(p.name);
  return {make_rotation(p.dimension, seed),
          make_shift(p.dimension, p.function->lower, p.function->upper, seed + 1), p.offset};
}

/// Makes `p`'s data the one the callbacks read.
inline void activate(const Problem &p) {
  if (p.family == Family::real_valued) {
    continuous = {p.function, p.dimension, gaussian_sigma(*p.function), p.shifted_rotated,
                  p.shifted_rotated ? transform_of(p) : Transform{}};
  } else if (p.family == Family::permutation && p.tour && p.tour->cities > 0) {
    tsp = *p.tour;
  } else if (p.family == Family::binary) {
    binary_problem = p.bits;
    if (p.items) {
      knapsack = *p.items;
    }
  }
}

/// The suite: berlin52 (tsp must be loaded), the five functions at 10-D and
/// 30-D, and a 100-item knapsack (knapsack must be made), with budgets
/// divided by `divisor`.
inline std::vector<Problem> suite(int divisor) {
  std::vector<Problem> all;
  all.push_back({"berlin52", Family::permutation, nullptr, tsp.cities,
                 Settings{100, 2000000 / divisor, 0.9f, 0.5f}, "% above optimum"});
  all.back().tour = std::make_shared<const TspInstance>(tsp);
  for (const Function &f : functions) {
    for (int d : {10, 30}) {
      all.push_back({std::string(f.name) + " " + std::to_string(d) + "-D", Family::real_valued, &f,
                     d, Settings{100, 200000 / divisor, 0.9f, 1.0f / static_cast<float>(d)},
                     "best f"});
    }
  }
  all.push_back({"knapsack 100", Family::binary, nullptr, knapsack.items(),
                 Settings{100, 100000 / divisor, 0.9f, 0.01f}, "% below optimum"});
  all.back().items = std::make_shared<const KnapsackInstance>(knapsack);
  return all;
}

} // namespace quality

#endif
