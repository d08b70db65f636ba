// pagmo2's column: its simple genetic algorithm (sga) with its default
// operators and rates (tournament of 2, exponential crossover at 0.9,
// polynomial mutation at 0.02 per gene, parents and children pooled and the
// best kept), the same population and budget. sga takes no user operators
// and minimises, so it gets the problems' costs: the tour length, f, and the
// negated knapsack score. It works on bounded vectors, so a tour runs in a
// random-key encoding (one key in [0, 1] per city, the tour visiting cities
// in the order of their keys) and a binary problem as integer genes in
// {0, 1}.
//
// The continuous problems also run on what users pick instead of a genetic
// algorithm there: CMA-ES (cmaes, its own population λ = 4 + ⌊3 ln d⌋, the
// box enforced), self-adaptive differential evolution (de1220 and sade) and
// particle swarms (pso), each with its default settings but for the
// tolerances that stop a converged run early, set to 0 so that every
// algorithm spends the same budget.
#include "harness.hpp"

#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>

#include <algorithm>
#include <cmath>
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

/// Runs `make(generations)`'s algorithm on a population of `size` from
/// `seed`, generations as many as the budget allows after the first.
template <class P, class Make>
Outcome evolve(long long budget, int size, std::uint64_t seed, Make make) {
  evaluations = 0;
  const Stopwatch clock;
  const auto generations = static_cast<unsigned>(budget / size - 1);
  pagmo::population pop(pagmo::problem(P{}), static_cast<pagmo::population::size_type>(size),
                        static_cast<unsigned>(seed));
  pop = pagmo::algorithm(make(generations, static_cast<unsigned>(seed))).evolve(pop);
  const double seconds = clock.seconds();
  return {P::measure(pop.champion_x()), evaluations, seconds};
}

Outcome sga(const Problem &p, std::uint64_t seed) {
  const auto make = [](unsigned generations, unsigned s) {
    pagmo::sga ga(generations);
    ga.set_seed(s);
    return ga;
  };
  const Settings &s = p.settings;
  switch (p.family) {
  case Family::permutation:
    return evolve<TspKeys>(s.budget, s.population, seed, make);
  case Family::real_valued:
    return evolve<FunctionProblem>(s.budget, s.population, seed, make);
  case Family::binary:
    return evolve<Items>(s.budget, s.population, seed, make);
  }
  return {};
}

Outcome cmaes(const Problem &p, std::uint64_t seed) {
  const int lambda = 4 + static_cast<int>(3.0 * std::log(static_cast<double>(p.dimension)));
  return evolve<FunctionProblem>(
      p.settings.budget, lambda, seed, [](unsigned generations, unsigned s) {
        return pagmo::cmaes(generations, -1, -1, -1, -1, 0.5, 0.0, 0.0, false, true, s);
      });
}

Outcome de1220(const Problem &p, std::uint64_t seed) {
  return evolve<FunctionProblem>(
      p.settings.budget, p.settings.population, seed, [](unsigned generations, unsigned s) {
        return pagmo::de1220(generations, pagmo::de1220_statics<void>::allowed_variants, 1u, 0.0,
                             0.0, false, s);
      });
}

Outcome sade(const Problem &p, std::uint64_t seed) {
  return evolve<FunctionProblem>(p.settings.budget, p.settings.population, seed,
                                 [](unsigned generations, unsigned s) {
                                   return pagmo::sade(generations, 2u, 1u, 0.0, 0.0, false, s);
                                 });
}

Outcome pso(const Problem &p, std::uint64_t seed) {
  return evolve<FunctionProblem>(p.settings.budget, p.settings.population, seed,
                                 [](unsigned generations, unsigned s) {
                                   pagmo::pso swarm(generations);
                                   swarm.set_seed(s);
                                   return swarm;
                                 });
}

} // namespace

std::vector<Library> pagmo_libraries() {
  return {{"pagmo2 sga", sga},
          {"pagmo2 cmaes", cmaes, true},
          {"pagmo2 de1220", de1220, true},
          {"pagmo2 sade", sade, true},
          {"pagmo2 pso", pso, true}};
}

} // namespace quality
