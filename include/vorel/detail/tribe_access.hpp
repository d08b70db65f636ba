// The one door to a tribe's private state, for the code that saves, restores
// or rewinds a whole tribe: checkpoints (checkpoint_access.hpp), the kept
// generations of run_chunked (tribe_history.hpp) and tests that set the
// generation count. What they may read and write of a tribe is the list
// below, and nothing else.
#ifndef VOREL_DETAIL_TRIBE_ACCESS_HPP
#define VOREL_DETAIL_TRIBE_ACCESS_HPP

#include "../population.hpp"
#include "../settings.hpp"
#include "selection.hpp"

namespace vorel {
namespace detail {

/// The friend of Population<T> through which whole-tribe state goes: the
/// fields of its core (tribe_core.hpp). Each accessor takes a Population<T>
/// or a const one and gives the field with the same constness.
struct TribeAccess {
  /// The current generation and the spare one that a cycle breeds into.
  template <class P> static auto &current(P &p) noexcept { return p.core.current; }
  template <class P> static auto &next(P &p) noexcept { return p.core.next; }
  /// The all-time best's genes and score.
  template <class P> static auto &all_time_best(P &p) noexcept { return p.core.all_time_best; }
  template <class P> static auto &all_time_best_score(P &p) noexcept {
    return p.core.all_time_best_score;
  }
  /// The counters of get_generations() and get_evaluations().
  template <class P> static auto &generations(P &p) noexcept { return p.core.generations; }
  template <class P> static auto &evaluations(P &p) noexcept { return p.core.evaluations; }
  /// The operator choices: the codes of set_crossover_type and
  /// set_select_type, and how the tribe mutates (0 per gene, 1 the caller's,
  /// 2 per gene told its index).
  template <class P> static auto &crossover_type(P &p) noexcept { return p.core.crossover_type; }
  template <class P> static auto &select_type(P &p) noexcept { return p.core.select_type; }
  template <class T> static int mutate_type(const Population<T> &p) noexcept {
    return p.core.mutate_type;
  }
  /// The rates as set (the gates' thresholds follow the setters).
  template <class T> static float crossover_rate(const Population<T> &p) noexcept {
    return p.core.crossover_rate;
  }
  template <class T> static float mutation_rate(const Population<T> &p) noexcept {
    return p.core.mutation_rate;
  }
  /// Whether the tribe was built with a crossover callback.
  template <class T> static bool has_crossover(const Population<T> &p) noexcept {
    return static_cast<bool>(p.core.crossover_custom);
  }
  /// The name of the operator that keeps what it learns of the tribe from
  /// one cycle to the next (Callback::learner of before_breeding), or null.
  template <class T> static const char *learner(const Population<T> &p) noexcept {
    return p.core.before_breeding.learner();
  }
  /// The tribe's slot for that learned state.
  template <class P> static auto &learned(P &p) noexcept { return p.core.learned; }
  /// Whether a cycle of the tribe runs now (its callbacks are calling).
  template <class T> static bool cycling(const Population<T> &p) noexcept { return p.core.cycling; }

  /// Makes room for the selection tables of a tribe. Throws std::bad_alloc.
  template <class T> static void reserve_selector(Population<T> &p) {
    p.core.selector.reserve(p.core.n);
  }
  /// Installs search settings already checked and their derived state, for
  /// the current generation, as set_settings does but without working out
  /// the best or the all-time best again. Precondition: reserve_selector
  /// when the settings need tables.
  template <class T> static void install_settings(Population<T> &p, const Settings &s) noexcept {
    p.core.settings = s;
    p.core.selector_picks = needs_selector(s);
    p.core.searching = searches(s, static_cast<bool>(p.core.after_scoring));
    p.core.choose_breeding();
    follow_generation(p);
  }
  /// Brings the selection tables to the current generation.
  template <class T> static void follow_generation(Population<T> &p) noexcept {
    if (p.core.selector_picks) {
      p.core.selector.prepare(p.core.current->score.get(), p.core.n, p.core.settings);
    }
  }
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_TRIBE_ACCESS_HPP
