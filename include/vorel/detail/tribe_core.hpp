// The tribe core: a tribe's whole state and the mechanism that runs it, for
// Population<T>, which is its public face. The state is the fields below;
// what breeds a generation (breeding.hpp) and what scores it (scoring.hpp)
// are chosen when a setter runs, and a cycle switches once on that choice,
// outside the per-child loop. Here: the class, its construction, its
// setters and the cycle's frame; the other members are defined in the
// headers included at the end, one concern each.
#ifndef VOREL_DETAIL_TRIBE_CORE_HPP
#define VOREL_DETAIL_TRIBE_CORE_HPP

#include "../callback.hpp"
#include "../generation_view.hpp"
#include "../random.hpp"
#include "../settings.hpp"
#include "../statistics.hpp"
#include "best.hpp"
#include "config.hpp"
#include "cycle_guard.hpp"
#include "draws.hpp"
#include "gate.hpp"
#include "generation.hpp"
#include "genes.hpp"
#include "held_draws.hpp"
#include "message.hpp"
#include "scoring.hpp"
#include "selection.hpp"
#include "tribe_setup.hpp"
#include "worker_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// How a tribe breeds its next generation, chosen when a setter runs.
enum class Breeding {
  specified,    // the specified cycle: bred, scored and summed child by child
  wide,         // the same for a tribe whose selections take two draws each
  scored_apart, // the whole generation bred, then scored on threads or by a batch
  searching     // with search settings (settings.hpp) in force
};

/// A tribe's state and the mechanism that runs it. An operation that bears
/// the name of one of Population<T>'s has that one's contract; the rest are
/// the steps of a cycle. Population<T> holds its core privately, and
/// detail::TribeAccess is the one door to it from outside, so that every
/// member here is open to those two only.
///
/// Threads: one thread at a time, the tribe's; scoring threads (scoring.hpp)
/// only call the fitness.
template <class T> class TribeCore {
public:
  using BatchFitness = typename TribeScoring<T>::BatchFitness;
  static constexpr bool nothrow_swap = std::is_nothrow_swappable_v<T>;

  /// Builds and scores the first generation (Population's constructor).
  TribeCore(int nc, int clength, Callbacks<T> callbacks);

  void set_crossover_rate(float crate) noexcept;
  void set_mutation_rate(float mrate) noexcept;
  void set_crossover_type(int ctype);
  void set_select_type(int stype) noexcept;
  void set_settings(const Settings &s);
  void set_scoring_threads(int threads, thread_start_fn start);
  void set_batch_fitness(BatchFitness batch) noexcept;
  /// Chooses the breeding from the settings, the scoring and the size; every
  /// setter that changes one of them calls it.
  void choose_breeding() noexcept;

  T *get_best() const noexcept;
  float get_best_score() const noexcept;
  GenerationStats statistics() const noexcept;
  void check_index(int index) const;

  // The cycle's frame: the breeding (breeding.hpp) on the spare generation,
  // then the commit.
  template <class BeforeCommit, class Calls = OwnCallbacks>
  void cycle_then(BeforeCommit before_commit, const Calls &calls = Calls{});
  void replace_current_by_next(int calls, bool improved) noexcept;
  void commit_all_time_best() noexcept;
  void keep_if_better() noexcept;
  void rescan(Generation<T> &g) noexcept;
  void rescan_current() noexcept;
  void adopt(Callbacks<T> &callbacks) noexcept;
  void score_first_generation();
  void initialise(T *c);

  // Chromosomes that come in between cycles (arrivals.hpp).
  void replace(int index, const T *genes, float new_score);
  void immigrate(const T *genes, int count);
  void immigrate(const T *genes, const float *scores, int count);
  void settle_arrivals(T *arrivals, const float *scores, int count);
  void stage_best_arrival(const T *arrivals, const float *scores, int count, const int *slots);

  // Selection, crossover and mutation (variation.hpp).
  // What picking a parent reads of the current generation, as values that a
  // cycle holds through its callbacks instead of fetching them again.
  struct Parents {
    T *genes;
    std::size_t length;
    Wheel::Lookup wheel;
  };
  Parents parents() const noexcept;
  VOREL_DETAIL_INLINE T *parent_for(int d, const Parents &from) const noexcept;
  template <class Draws> T *wide_parent(Draws &draws, const Parents &from) const noexcept;
  template <class Draws> VOREL_DETAIL_INLINE int select_slot(Draws &draws) noexcept;
  T *select() noexcept;
  T *select_uniform() noexcept;
  void crossover(T *c1, T *c2);
  void crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  void crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  void mutate(T *c);
  template <class Calls>
  VOREL_DETAIL_INLINE bool crossover(T *c1, T *c2, HeldDraws &draws, const Calls &calls);
  VOREL_DETAIL_INLINE void crossover_1point(T *c1, T *c2, HeldDraws &draws) noexcept(nothrow_swap);
  void crossover_2point(T *c1, T *c2, HeldDraws &draws) noexcept(nothrow_swap);
  void crossover_uniform(T *c1, T *c2, HeldDraws &draws) noexcept(nothrow_swap);
  template <class Calls>
  VOREL_DETAIL_INLINE bool mutate(T *c, HeldDraws &draws, const Calls &calls);
  // The score of `c` by the cycle's callables or the tribe's fitness.
  template <class Calls> VOREL_DETAIL_INLINE float fitness_of(T *c, const Calls &calls);

  // The breeding loops (breeding.hpp).
  template <class Calls> int breed_next(const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_INLINE int breed_specified(Generation<T> &g, const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_INLINE void breed_pair(T *child0, T *child1, float *scores, const Parents &from,
                                      const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_INLINE void breed_pair_genes(T *child0, T *child1, const Parents &from,
                                            const Calls &calls);
  template <class Calls>
  void breed_single(T *child, float *child_score, const Parents &from, const Calls &calls);
  template <class Calls> void breed_single_genes(T *child, const Parents &from, const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_NOINLINE void breed_scored_apart(Generation<T> &next, const Calls &calls);
  bool scored_apart() const noexcept { return scoring.apart(); }
  // A tribe of more chromosomes than one draw reaches, whose selections take
  // two draws each, breeds by a loop of its own, so that the common loop
  // stays exactly as it was.
  bool wide() const noexcept { return n > one_draw_sizes; }
  VOREL_DETAIL_NOINLINE int breed_specified_wide(Generation<T> &next);
  void breed_pair_genes_wide(T *child0, T *child1, const Parents &from);
  void breed_single_genes_wide(T *child, const Parents &from);
  // The opt-in search (settings.hpp): its cycle, kept apart from the
  // specified one so that a tribe without settings runs that one unchanged.
  template <class Calls>
  VOREL_DETAIL_NOINLINE int breed_searching(Generation<T> &next, const Calls &calls);
  template <class Calls> int breed_pair_searching(Generation<T> &next, int i, const Calls &calls);
  template <class Calls> int breed_single_searching(Generation<T> &next, int i, const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_INLINE int score_child(Generation<T> &next, int i, bool touched, int parent,
                                      int other, const Calls &calls);
  void carry_elites(Generation<T> &next);
  void after_scoring_hook(Generation<T> &g);

  // The state.
  int n;
  int length;
  std::unique_ptr<Generation<T>> current;
  std::unique_ptr<Generation<T>> next;
  std::unique_ptr<T[]> all_time_best;
  std::unique_ptr<T[]>
      staged_best; // the all-time best's next genes, for genes whose copy may throw
  float all_time_best_score;
  int generations = 0;
  float crossover_rate = 0.7f;
  float mutation_rate = 0.001f;
  bool cycling = false;
  int crossover_threshold = gate_threshold(0.7f);
  int mutation_threshold = gate_threshold(0.001f);
  int crossover_type = 0;
  int select_type = 0;
  int mutate_type = 0; // 0 per gene, 1 the caller's, 2 per gene told its index
  int random_type = 0; // 0 per gene, 1 the caller's, 2 per gene told its index
  Callback<float(T *)> fitness;
  Callback<T(T)> mutate_gene;
  Callback<T()> random_gene;
  Callback<void(T *, T *)> crossover_custom;
  Callback<void(T *)> mutate_custom;
  Callback<void(T *)> random_custom;
  // Set by set_scoring_threads and set_batch_fitness.
  TribeScoring<T> scoring;
  Breeding breeding = Breeding::specified;

  // The opt-in search. `settings` holds every setting; the rest is derived
  // from it or is working state.
  Settings settings;
  Callback<T(T, int)> mutate_gene_at;
  Callback<T(int)> random_gene_at;
  Callback<void(GenerationView<T> &)> after_scoring;
  Callback<void(const ParentsView<T> &)> before_breeding;
  // What an operator hooked to before_breeding learns of this tribe.
  LearnedState learned;
  Selector selector;
  long long evaluations = 0;
  bool searching = false;      // settings or a hook call for Breeding::searching
  bool selector_picks = false; // select() picks through `selector`
};

template <class T>
TribeCore<T>::TribeCore(int nc, int clength, Callbacks<T> callbacks) : n(nc), length(clength) {
  detail::validate(nc, clength, sizeof(T), detail::given_in(callbacks));
  detail::check_made_for(callbacks, clength);
  adopt(callbacks);
  current = std::make_unique<detail::Generation<T>>(n, length);
  all_time_best.reset(new T[static_cast<std::size_t>(length)]);
  if constexpr (detail::gene_copy_may_throw<T>) {
    staged_best.reset(new T[static_cast<std::size_t>(length)]);
  }
  score_first_generation();
}

// Takes the constructor's callbacks, and the operator codes that they decide.
template <class T> void TribeCore<T>::adopt(Callbacks<T> &callbacks) noexcept {
  fitness = std::move(callbacks.fitness);
  mutate_gene = std::move(callbacks.mutate_gene);
  random_gene = std::move(callbacks.random_gene);
  crossover_custom = std::move(callbacks.crossover);
  mutate_custom = std::move(callbacks.mutate);
  random_custom = std::move(callbacks.random);
  mutate_gene_at = std::move(callbacks.mutate_gene_at);
  random_gene_at = std::move(callbacks.random_gene_at);
  after_scoring = std::move(callbacks.after_scoring);
  before_breeding = std::move(callbacks.before_breeding);
  if (crossover_custom) {
    crossover_type = 3;
  }
  if (mutate_custom) {
    mutate_type = 1;
  } else if (mutate_gene_at) {
    mutate_type = 2;
  }
  if (random_custom) {
    random_type = 1;
  } else if (random_gene_at) {
    random_type = 2;
  }
  searching = static_cast<bool>(after_scoring);
  choose_breeding();
}

// Chromosome 0 is filled and scored before chromosome 1 is begun, and so on.
template <class T> void TribeCore<T>::score_first_generation() {
  detail::Generation<T> &g = *current;
  detail::Wheel::Filling filling = g.wheel.fill();
  for (int i = 0; i < n; ++i) {
    T *c = g.chromosome(i);
    initialise(c);
    g.score_of(i) = fitness(c);
    filling.add(g.score_of(i));
    if (detail::beats(g.score_of(i), g.score_of(g.best))) {
      g.best = i;
    }
  }
  g.wheel.finish(filling);
  evaluations = n;
  if (after_scoring) {
    after_scoring_hook(g);
    rescan(g);
  }
  detail::copy_genes(g.chromosome(g.best), all_time_best.get(), length);
  all_time_best_score = g.score_of(g.best);
}

template <class T> void TribeCore<T>::initialise(T *c) {
  if (random_type == 1) {
    random_custom(c);
    return;
  }
  if (random_type == 2) {
    for (int j = 0; j < length; ++j) {
      c[j] = random_gene_at(j);
    }
    return;
  }
  for (int j = 0; j < length; ++j) {
    c[j] = random_gene();
  }
}

template <class T> void TribeCore<T>::set_crossover_rate(float crate) noexcept {
  crossover_rate = crate;
  crossover_threshold = detail::gate_threshold(crate);
}

template <class T> void TribeCore<T>::set_mutation_rate(float mrate) noexcept {
  mutation_rate = mrate;
  mutation_threshold = detail::gate_threshold(mrate);
}

template <class T> void TribeCore<T>::set_crossover_type(int ctype) {
  if (ctype == 3 && !crossover_custom) {
    throw std::invalid_argument(
        "vorel: set_crossover_type(3) (Crossover::custom) needs a crossover "
        "callback: the constructor's ccustom, or Callbacks::crossover");
  }
  crossover_type = ctype;
}

template <class T> void TribeCore<T>::set_select_type(int stype) noexcept {
  select_type = stype;
  // The settings say what the code means, so that a later set_settings keeps it.
  settings.selection = SelectionOptions{};
  settings.selection.scheme = stype == 1 ? Selection::uniform : Selection::roulette;
  selector_picks = detail::needs_selector(settings);
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  } else {
    current->wheel.table();
  }
  searching = detail::searches(settings, static_cast<bool>(after_scoring));
  choose_breeding();
}

template <class T> void TribeCore<T>::set_settings(const Settings &s) {
  detail::TribeCycleGuard::refuse_if(cycling);
  detail::check_settings(s, n);
  const bool picks = detail::needs_selector(s);
  if (picks || s.elites > 0 || s.objective != settings.objective) {
    selector.reserve(n);
  }
  const bool direction_changed = s.objective != settings.objective;
  if constexpr (detail::gene_copy_may_throw<T>) {
    // The best in the new direction becomes the all-time best: copied aside
    // while nothing has changed yet.
    if (direction_changed) {
      const int best = detail::best_of(current->score.get(), n, s.objective);
      detail::copy_genes(current->chromosome(best), staged_best.get(), length);
    }
  }
  settings = s;
  if (s.selection.scheme == Selection::uniform) {
    select_type = 1;
  } else if (select_type == 1) {
    select_type = 0;
  }
  selector_picks = picks;
  searching = detail::searches(settings, static_cast<bool>(after_scoring));
  choose_breeding();
  // The wheel is left alone unless the direction changed: rebuilt, its total
  // would be summed as a cycle sums it, which can differ in the last bit from
  // the constructor's sum that roulette reads.
  if (direction_changed) {
    rescan(*current);
    commit_all_time_best();
  }
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  } else {
    current->wheel.table();
  }
}

template <class T> void TribeCore<T>::set_scoring_threads(int threads, thread_start_fn start) {
  detail::TribeCycleGuard::refuse_if(cycling);
  scoring.set_threads(threads, start);
  choose_breeding();
}

template <class T> void TribeCore<T>::set_batch_fitness(BatchFitness batch) noexcept {
  scoring.set_batch(std::move(batch));
  choose_breeding();
}

template <class T> T *TribeCore<T>::get_best() const noexcept {
  return current->chromosome(current->best);
}

template <class T> float TribeCore<T>::get_best_score() const noexcept {
  return current->score_of(current->best);
}

// The cycle in two parts: everything that may throw works on the spare
// generation and on copies aside, then `before_commit` (PopulationMT's own
// copy aside), then steps that cannot throw install it all.
template <class T>
template <class BeforeCommit, class Calls>
void TribeCore<T>::cycle_then(BeforeCommit before_commit, const Calls &calls) {
  const detail::TribeCycleGuard guard(cycling);
  detail::refuse_counting_past(generations);
  if (before_breeding) {
    before_breeding(ParentsView<T>(*current, n, n - settings.elites, settings.objective, &learned));
  }
  const int fitness_calls = breed_next(calls);
  const detail::Generation<T> &g = *next;
  const bool improved = detail::beats(settings.objective, g.score_of(g.best), all_time_best_score);
  if constexpr (detail::gene_copy_may_throw<T>) {
    if (improved) {
      detail::copy_genes(g.chromosome(g.best), staged_best.get(), length);
    }
  }
  before_commit(g);
  replace_current_by_next(fitness_calls, improved);
}

// Installs the spare generation, bred with `calls` fitness calls; `improved`
// says whether its best beats the all-time best.
template <class T> void TribeCore<T>::replace_current_by_next(int calls, bool improved) noexcept {
  std::swap(current, next);
  ++generations;
  evaluations += calls;
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  }
  if (improved) {
    commit_all_time_best();
  }
}

// Makes the current generation's best the all-time best: a copy for genes
// whose copy cannot throw, else a swap with the genes staged from it.
template <class T> void TribeCore<T>::commit_all_time_best() noexcept {
  if constexpr (detail::gene_copy_may_throw<T>) {
    std::swap_ranges(staged_best.get(), staged_best.get() + length, all_time_best.get());
  } else {
    detail::copy_genes(get_best(), all_time_best.get(), length);
  }
  all_time_best_score = get_best_score();
}

// After the current generation changed outside a cycle. Every other score
// of it is one the all-time best has been offered, so only a chromosome that
// came in can beat it; for genes whose copy may throw, the caller staged
// that chromosome's genes before the change.
template <class T> void TribeCore<T>::keep_if_better() noexcept {
  if (detail::beats(settings.objective, get_best_score(), all_time_best_score)) {
    commit_all_time_best();
  }
}

template <class T> GenerationStats TribeCore<T>::statistics() const noexcept {
  const detail::Generation<T> &g = *current;
  const float worst = detail::worst_of(g.score.get(), n, settings.objective);
  const auto mean = static_cast<float>(static_cast<double>(g.wheel.total()) / n);
  return {generations, get_best_score(), mean, worst, all_time_best_score};
}

template <class T> void TribeCore<T>::check_index(int index) const {
  if (index < 0 || index >= n) {
    throw std::out_of_range("vorel: chromosome index " + detail::shown(index) +
                            " is outside 0 to " + detail::shown(n - 1));
  }
}

// The best, the wheel and the selection tables of the current generation,
// from its scores, as a cycle would have found them.
template <class T> void TribeCore<T>::rescan_current() noexcept {
  rescan(*current);
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  }
}

// The best and the wheel of a generation, from its scores, as a cycle finds
// them while it scores; the best in the direction of the objective.
template <class T> void TribeCore<T>::rescan(detail::Generation<T> &g) noexcept {
  g.best = detail::best_of(g.score.get(), n, settings.objective);
  // A tribe that selects through the selector needs only the wheel's total
  // until a setter makes it pick from the wheel.
  if (selector_picks) {
    g.wheel.finish_unfilled(g.score.get());
    return;
  }
  detail::Wheel::Filling filling = g.wheel.fill();
  const int paired = n / 2 * 2;
  for (int i = 0; i < paired; i += 2) {
    filling.add_pair(g.score_of(i), g.score_of(i + 1));
  }
  if (paired < n) {
    filling.add(g.score_of(paired));
  }
  g.wheel.finish(filling);
}

template <class T> void TribeCore<T>::choose_breeding() noexcept {
  if (searching) {
    breeding = Breeding::searching;
  } else if (scored_apart()) {
    breeding = Breeding::scored_apart;
  } else {
    breeding = wide() ? Breeding::wide : Breeding::specified;
  }
}

} // namespace detail
} // namespace vorel

// The rest of the mechanism, by concern: chromosomes that come in between
// cycles, what picks, recombines and mutates, and the loops that breed a
// generation.
#include "arrivals.hpp"
#include "breeding.hpp"
#include "variation.hpp"

#endif // VOREL_DETAIL_TRIBE_CORE_HPP
