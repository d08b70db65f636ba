// pagmo2's column: its simple genetic algorithm (sga) with its default
// operators and rates (tournament of 2, exponential crossover at 0.9,
// polynomial mutation at 0.02 per gene, parents and children pooled and the
// best kept), the same population and budget. sga takes no user operators
// and minimises, so it gets the problems' costs: the tour length, f, and the
// negated knapsack score. It works on bounded vectors, so the TSP runs in a
// random-key encoding (52 keys in [0, 1], the tour visiting cities in the
// order of their keys) and the knapsack as 100 integer genes in {0, 1}.
#include "harness.hpp"

#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace quality {
namespace {

using pagmo::vector_double;
using Bounds = std::pair<vector_double, vector_double>;

/// The cities in the order of their keys.
const std::vector<int> &decode_keys(const vector_double &keys) {
  thread_local std::vector<int> tour;
  tour.resize(keys.size());
  std::iota(tour.begin(), tour.end(), 0);
  std::sort(tour.begin(), tour.end(), [&keys](int a, int b) {
    return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
  });
  return tour;
}

const std::vector<int> &decode_bits(const vector_double &x) {
  thread_local std::vector<int> bits;
  bits.resize(x.size());
  std::transform(x.begin(), x.end(), bits.begin(), [](double g) { return g > 0.5 ? 1 : 0; });
  return bits;
}

struct TspKeys {
  vector_double fitness(const vector_double &keys) const {
    ++evaluations;
    return {Tsp::cost(decode_keys(keys).data())};
  }
  Bounds get_bounds() const {
    const auto n = static_cast<std::size_t>(Tsp::length());
    return {vector_double(n, 0.0), vector_double(n, 1.0)};
  }
  static double measure(const vector_double &keys) {
    return Tsp::measure(decode_keys(keys).data());
  }
};

struct FunctionProblem {
  vector_double fitness(const vector_double &x) const {
    ++evaluations;
    return {Continuous::cost(x.data())};
  }
  Bounds get_bounds() const {
    const auto n = static_cast<std::size_t>(Continuous::length());
    return {vector_double(n, continuous.function->lower),
            vector_double(n, continuous.function->upper)};
  }
  static double measure(const vector_double &x) { return Continuous::measure(x.data()); }
};

struct Items {
  vector_double fitness(const vector_double &x) const {
    ++evaluations;
    return {Binary::cost(decode_bits(x).data())};
  }
  Bounds get_bounds() const {
    const auto n = static_cast<std::size_t>(Binary::length());
    return {vector_double(n, 0.0), vector_double(n, 1.0)};
  }
  vector_double::size_type get_nix() const {
    return static_cast<vector_double::size_type>(Binary::length());
  }
  static double measure(const vector_double &x) { return Binary::measure(decode_bits(x).data()); }
};

template <class P> Outcome evolve(const Settings &s, std::uint64_t seed) {
  evaluations = 0;
  const Stopwatch clock;
  const auto generations = static_cast<unsigned>(s.budget / s.population - 1);
  pagmo::sga ga(generations);
  ga.set_seed(static_cast<unsigned>(seed));
  pagmo::population pop(pagmo::problem(P{}),
                        static_cast<pagmo::population::size_type>(s.population),
                        static_cast<unsigned>(seed));
  pop = pagmo::algorithm(ga).evolve(pop);
  const double seconds = clock.seconds();
  return {P::measure(pop.champion_x()), evaluations, seconds};
}

Outcome sga(const Problem &p, std::uint64_t seed) {
  switch (p.family) {
  case Family::permutation:
    return evolve<TspKeys>(p.settings, seed);
  case Family::real_valued:
    return evolve<FunctionProblem>(p.settings, seed);
  case Family::binary:
    return evolve<Items>(p.settings, seed);
  }
  return {};
}

} // namespace

std::vector<Library> pagmo_libraries() { return {{"pagmo2 sga", sga}}; }

} // namespace quality
