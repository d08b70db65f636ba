// GAlib's columns: GASimpleGA with a GA1DArrayGenome of the same genes, the
// same scores and the operators of problems.hpp drawing from GAlib's own
// generator, once with GAlib's defaults (roulette on linearly scaled scores,
// the best kept) and once with its tournament selector.
//
// GAlib scores a child only when its genes differ from what the genome held,
// so a generation may take fewer evaluations than children: a run steps until
// one more generation could exceed the budget.
#include "harness.hpp"

#include <ga/GA1DArrayGenome.h>
#include <ga/GASelector.h>
#include <ga/GASimpleGA.h>
#include <ga/garandom.h>

#include <cstdint>
#include <vector>

namespace quality {
namespace {

struct GalibDraws {
  static int below(int k) { return GARandomInt(0, k - 1); }
  static double unit() { return GARandomDouble(); }
};

template <class F> using Genome = GA1DArrayGenome<typename F::gene>;

template <class F> const Genome<F> &genes_of(const GAGenome &g) {
  return static_cast<const Genome<F> &>(g);
}

/// The genes as a plain array, the operators' form.
template <class F> void load(const GAGenome &g, std::vector<typename F::gene> &into) {
  const Genome<F> &c = genes_of<F>(g);
  into.assign(&c[0], &c[0] + c.length());
}

/// Writes the genes through gene(), which marks the genome for scoring when a
/// gene changes.
template <class F> void store(GAGenome &g, const std::vector<typename F::gene> &from) {
  auto &c = static_cast<Genome<F> &>(g);
  for (unsigned i = 0; i < from.size(); ++i) {
    c.gene(i, from[i]);
  }
}

/// The operators of each family, on GAlib's generator.
template <class F> struct Operators;

template <> struct Operators<Tsp> {
  static void random(int *x, int n) { random_permutation<GalibDraws>(x, n); }
  static void cross(int *a, int *b, int n) { order_crossover<GalibDraws>(a, b, n); }
  static bool mutate(int *x, int n, float rate) {
    if (!GAFlipCoin(rate)) {
      return false;
    }
    inversion<GalibDraws>(x, n);
    return true;
  }
};

template <> struct Operators<Continuous> {
  static void random(double *x, int n) {
    for (int i = 0; i < n; ++i) {
      x[i] = uniform_gene<GalibDraws>();
    }
  }
  static void cross(double *a, double *b, int n) { two_point_crossover<GalibDraws>(a, b, n); }
  static bool mutate(double *x, int n, float rate) {
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      if (GAFlipCoin(rate)) {
        x[i] = gaussian_step<GalibDraws>(x[i]);
        changed = true;
      }
    }
    return changed;
  }
};

template <> struct Operators<Binary> {
  static void random(int *x, int n) {
    for (int i = 0; i < n; ++i) {
      x[i] = GalibDraws::below(2);
    }
  }
  static void cross(int *a, int *b, int n) { uniform_crossover<GalibDraws>(a, b, n); }
  static bool mutate(int *x, int n, float rate) {
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      if (GAFlipCoin(rate)) {
        x[i] = 1 - x[i];
        changed = true;
      }
    }
    return changed;
  }
};

template <class F> float objective(GAGenome &g) {
  ++evaluations;
  return F::score(&genes_of<F>(g)[0]);
}

template <class F> void initialise(GAGenome &g) {
  thread_local std::vector<typename F::gene> x;
  x.resize(static_cast<std::size_t>(F::length()));
  Operators<F>::random(x.data(), F::length());
  store<F>(g, x);
}

// GAlib hands over the parents and the genomes of the children to be.
template <class F>
int crossover(const GAGenome &mom, const GAGenome &dad, GAGenome *bro, GAGenome *sis) {
  thread_local std::vector<typename F::gene> a;
  thread_local std::vector<typename F::gene> b;
  load<F>(mom, a);
  load<F>(dad, b);
  Operators<F>::cross(a.data(), b.data(), F::length());
  int children = 0;
  if (bro != nullptr) {
    bro->copy(mom);
    store<F>(*bro, a);
    ++children;
  }
  if (sis != nullptr) {
    sis->copy(dad);
    store<F>(*sis, b);
    ++children;
  }
  return children;
}

template <class F> int mutate(GAGenome &g, float rate) {
  thread_local std::vector<typename F::gene> x;
  load<F>(g, x);
  if (!Operators<F>::mutate(x.data(), F::length(), rate)) {
    return 0;
  }
  store<F>(g, x);
  return 1;
}

template <class F> Outcome evolve(const Settings &s, std::uint64_t seed, bool tournament) {
  evaluations = 0;
  // GARandomSeed ignores a seed equal to the one in force; this reseeds always.
  GAResetRNG(static_cast<unsigned>(seed));
  const Stopwatch clock;
  Genome<F> genome(static_cast<unsigned>(F::length()), objective<F>);
  genome.initializer(initialise<F>);
  genome.crossover(crossover<F>);
  genome.mutator(mutate<F>);
  GASimpleGA ga(genome);
  ga.populationSize(static_cast<unsigned>(s.population));
  ga.pCrossover(s.crossover_rate);
  ga.pMutation(s.mutation_rate);
  if (tournament) {
    ga.selector(GATournamentSelector());
  }
  ga.flushFrequency(0);
  ga.initialize();
  while (evaluations + s.population <= s.budget) {
    ga.step();
  }
  const double seconds = clock.seconds();
  return {F::measure(&genes_of<F>(ga.statistics().bestIndividual())[0]), evaluations, seconds};
}

Outcome run(const Problem &p, std::uint64_t seed, bool tournament) {
  switch (p.family) {
  case Family::permutation:
    return evolve<Tsp>(p.settings, seed, tournament);
  case Family::real_valued:
    return evolve<Continuous>(p.settings, seed, tournament);
  case Family::binary:
    return evolve<Binary>(p.settings, seed, tournament);
  }
  return {};
}

Outcome defaults(const Problem &p, std::uint64_t seed) { return run(p, seed, false); }

Outcome tournament(const Problem &p, std::uint64_t seed) { return run(p, seed, true); }

} // namespace

std::vector<Library> galib_libraries() {
  return {{"GAlib defaults", defaults}, {"GAlib, tournament", tournament}};
}

} // namespace quality
