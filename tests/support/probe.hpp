// Callbacks that can be told to throw on their k-th call, and a record of what
// each tribe scored, for tests that break the engine on purpose and then check
// that nothing was lost. Shared by the fault tests with and without a replaced
// operator new.
//
// A chromosome's gene 0 is its tribe's index (set when the tribe is built and
// never changed by the probe's operators), gene 1 its score, gene 2 counts its
// mutations and gene 3 its crossovers. Knowing the tribe from the genes lets
// every callback keep per-tribe counters that only that tribe's thread touches,
// whichever thread that is.
#ifndef VOREL_TESTS_SUPPORT_PROBE_HPP
#define VOREL_TESTS_SUPPORT_PROBE_HPP

#include "genes.hpp"
#include "injected.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

using support::Genes;
using support::genes_of;
using support::Injected;
using support::length;
constexpr int max_tribes = 8;
using Tribe = vorel::Population<float>;
using Tribes = vorel::PopulationMT<float>;

enum class Callback { none, fill, fitness, crossover, mutation };

/// One scoring: the chromosome that fitness saw and what it returned.
struct Scored {
  const float *chromosome;
  float score;
};

struct TribeRecord {
  std::vector<Scored> scored;
  int fitness_calls = 0;
  int crossover_calls = 0;
  int mutation_calls = 0;
};

/// Which call throws: the `call`-th call (1-based, counted since the last
/// begin_step) of `callback` in tribe `tribe`.
struct Trigger {
  Callback callback = Callback::none;
  int tribe = 0;
  int call = 0;
};

struct State {
  int chromosomes_per_tribe = 1;
  int fills = 0;
  std::array<TribeRecord, max_tribes> tribe{};
  std::vector<Trigger> triggers;
};

inline State state;

/// Forgets every record and trigger; tribes built next take `chromosomes` each.
inline void reset(int chromosomes) {
  state = State{};
  state.chromosomes_per_tribe = chromosomes;
}

/// Starts a fresh record of every tribe's calls, with new triggers.
inline void begin_step(std::vector<Trigger> triggers = {}) {
  state.tribe = {};
  state.triggers = std::move(triggers);
}

inline int tribe_of(const float *c) { return static_cast<int>(c[0]); }

inline void maybe_throw(Callback callback, int t, int call) {
  for (const Trigger &trigger : state.triggers) {
    if (trigger.callback == callback && trigger.tribe == t && trigger.call == call) {
      throw Injected(t);
    }
  }
}

inline float random_score() { return static_cast<float>(vorel::rand() % 1000 + 1) / 1000.0f; }

/// Initialisation; runs on the constructing thread, tribes one after another.
inline void fill(float *c) {
  const int t = state.fills / state.chromosomes_per_tribe;
  ++state.fills;
  maybe_throw(Callback::fill, t, state.fills - t * state.chromosomes_per_tribe);
  c[0] = static_cast<float>(t);
  c[1] = random_score();
  c[2] = 0.0f;
  c[3] = 0.0f;
}

inline float fitness(float *c) {
  TribeRecord &r = state.tribe[static_cast<std::size_t>(tribe_of(c))];
  maybe_throw(Callback::fitness, tribe_of(c), ++r.fitness_calls);
  r.scored.push_back({c, c[1]});
  return c[1];
}

/// Exchanges the scores, so a crossover changes what the children are worth.
inline void crossover(float *c1, float *c2) {
  TribeRecord &r = state.tribe[static_cast<std::size_t>(tribe_of(c1))];
  maybe_throw(Callback::crossover, tribe_of(c1), ++r.crossover_calls);
  std::swap(c1[1], c2[1]);
  c1[3] += 1.0f;
  c2[3] += 1.0f;
}

inline void mutate(float *c) {
  TribeRecord &r = state.tribe[static_cast<std::size_t>(tribe_of(c))];
  maybe_throw(Callback::mutation, tribe_of(c), ++r.mutation_calls);
  c[1] = random_score();
  c[2] += 1.0f;
}

/// A tribe of the probe's operators with every gate open, so each cycle makes
/// n/2 crossover, n mutation and n fitness calls in a known order.
inline std::unique_ptr<Tribe> make_tribe(int n) {
  auto t = std::make_unique<Tribe>(n, length, fitness, nullptr, nullptr, crossover, mutate, fill);
  t->set_crossover_rate(1.0f);
  t->set_mutation_rate(1.0f);
  return t;
}

/// Everything that a failed cycle must leave as it was, read through the
/// public interface: every slot (uniform selection with scripted draws walks
/// them in order), what the roulette wheel picks for a spread of draws, the
/// best, the generation count and the all-time best.
struct TribeSnapshot {
  std::vector<const float *> slots;
  std::vector<Genes> genes;
  std::vector<const float *> roulette_picks;
  const float *best = nullptr;
  float best_score = 0.0f;
  int generations = 0;
  Genes all_time_best;
  float all_time_best_score = 0.0f;
};

inline TribeSnapshot snapshot(Tribe &t, int n) {
  TribeSnapshot s;
  std::vector<int> every_slot(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    every_slot[static_cast<std::size_t>(i)] = i;
  }
  t.set_select_type(1);
  {
    vorel::DrawScript draws(every_slot);
    for (int i = 0; i < n; ++i) {
      s.slots.push_back(t.select());
      s.genes.push_back(genes_of(s.slots.back()));
    }
  }
  t.set_select_type(0);
  const std::vector<int> spread{0, 1, 3000, 8191, 12000, 16383, 20000, 27000, 32766, 32767};
  vorel::DrawScript draws(spread);
  for (std::size_t i = 0; i < spread.size(); ++i) {
    s.roulette_picks.push_back(t.select());
  }
  s.best = t.get_best();
  s.best_score = t.get_best_score();
  s.generations = t.get_generations();
  s.all_time_best = genes_of(t.get_all_time_best());
  s.all_time_best_score = t.get_all_time_best_score();
  return s;
}

/// The same tribe state, slot for slot, pointers included.
inline void expect_unchanged(const TribeSnapshot &before, const TribeSnapshot &after) {
  EXPECT_EQ(after.slots, before.slots);
  EXPECT_EQ(after.genes, before.genes);
  EXPECT_EQ(after.roulette_picks, before.roulette_picks) << "the wheel changed";
  EXPECT_EQ(after.best, before.best);
  EXPECT_EQ(after.best_score, before.best_score);
  EXPECT_EQ(after.generations, before.generations);
  EXPECT_EQ(after.all_time_best, before.all_time_best);
  EXPECT_EQ(after.all_time_best_score, before.all_time_best_score);
}

/// The same evolution state, compared by value: two tribes that agree here and
/// draw the same numbers from now on evolve identically.
inline void expect_same_state(const TribeSnapshot &a, const TribeSnapshot &b) {
  EXPECT_EQ(a.genes, b.genes);
  ASSERT_EQ(a.roulette_picks.size(), b.roulette_picks.size());
  for (std::size_t i = 0; i < a.roulette_picks.size(); ++i) {
    EXPECT_EQ(genes_of(a.roulette_picks[i]), genes_of(b.roulette_picks[i])) << "pick " << i;
  }
  EXPECT_EQ(genes_of(a.best), genes_of(b.best));
  EXPECT_EQ(a.best_score, b.best_score);
  EXPECT_EQ(a.generations, b.generations);
  EXPECT_EQ(a.all_time_best, b.all_time_best);
  EXPECT_EQ(a.all_time_best_score, b.all_time_best_score);
}

/// Index of a generation's best: the lowest index of the highest score.
inline std::size_t best_index(const std::vector<Scored> &generation) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < generation.size(); ++i) {
    if (generation[i].score > generation[best].score) {
      best = i;
    }
  }
  return best;
}

/// What a multi-tribe object must show, worked out from each tribe's last
/// complete generation as its fitness calls recorded it.
class TribesModel {
public:
  TribesModel(int nt, int nc) : chromosomes(nc), generation(static_cast<std::size_t>(nt)) {}

  /// Takes in the records of the step just made; returns the tribes that
  /// completed a generation in it (they scored all of their slots).
  std::vector<int> absorb_step() {
    std::vector<int> completed;
    for (std::size_t t = 0; t < generation.size(); ++t) {
      const auto &scored = state.tribe[t].scored;
      if (static_cast<int>(scored.size()) == chromosomes) {
        generation[t] = scored;
        completed.push_back(static_cast<int>(t));
      }
    }
    return completed;
  }

  /// Checks the best tribe, the best chromosome and the all-time best against
  /// the tribes' generations; `all_time_before` is the score before the step.
  void expect_matches(const Tribes &tribes, float all_time_before) const {
    std::size_t best_tribe = 0;
    for (std::size_t t = 0; t < generation.size(); ++t) {
      if (best_score(t) > best_score(best_tribe)) {
        best_tribe = t;
      }
    }
    const auto &g = generation[best_tribe];
    EXPECT_EQ(tribes.get_best(), g[best_index(g)].chromosome) << "best tribe " << best_tribe;
    EXPECT_EQ(tribes.get_best_score(), best_score(best_tribe));
    const float expected_all_time = std::max(all_time_before, best_score(best_tribe));
    EXPECT_EQ(tribes.get_all_time_best_score(), expected_all_time);
    EXPECT_EQ(tribes.get_all_time_best()[1], expected_all_time) << "genes of another score";
  }

private:
  float best_score(std::size_t t) const { return generation[t][best_index(generation[t])].score; }

  int chromosomes;
  std::vector<std::vector<Scored>> generation;
};

/// A multi-tribe object of the probe's operators, gates open; its first
/// generation is taken into `model`.
inline std::unique_ptr<Tribes> make_tribes(int nt, int nc, TribesModel &model) {
  reset(nc);
  auto tribes =
      std::make_unique<Tribes>(nt, nc, length, fitness, nullptr, nullptr, crossover, mutate, fill);
  tribes->set_crossover_rate(1.0f);
  tribes->set_mutation_rate(1.0f);
  model.absorb_step();
  return tribes;
}

} // namespace probe

#endif
