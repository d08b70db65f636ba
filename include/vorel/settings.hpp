// The search settings that a tribe adds to the rates and type codes of its
// cycle: the selection scheme with its parameters, fitness scaling, the
// objective's direction, elitism and re-scoring. All of them sit in one plain
// struct, vorel::Settings, which Population::get_settings() returns and
// set_settings() installs whole, so that a program can store and restore them.
// Every default leaves the cycle exactly as a tribe without them runs it.
#ifndef VOREL_SETTINGS_HPP
#define VOREL_SETTINGS_HPP

#include "detail/config.hpp"
#include "detail/message.hpp"
#include "operators.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>

namespace vorel {

/// How roulette and stochastic universal sampling turn scores into weights.
/// Every scaling works from each score's goodness: the score when maximising,
/// its negation when minimising. Scores that are NaN weigh nothing; when no
/// weight is positive and finite, every slot weighs alike, so a generation
/// whose scores are all equal, all 0 or all too close to tell apart is
/// selected uniformly rather than frozen.
enum class Scaling : int {
  /// Maximising: the scores themselves (roulette then runs exactly as without
  /// any setting; a negative score weighs nothing under stochastic universal
  /// sampling). Minimising: the goodness less the worst goodness, so that the
  /// worst slot weighs nothing.
  none = 0,
  /// Linear scaling: weights a * goodness + b with the mean weight 1 and the
  /// best weight `scaling_factor` (C > 1); where that would make the worst
  /// weight negative, the worst weighs 0 and the mean stays 1. Immune to the
  /// scores' offset and units, so negative and tiny scores scale alike.
  linear = 1,
  /// Power scaling: (goodness / best goodness)^k with k = `scaling_factor`
  /// when every goodness is 0 or more, ((goodness - worst) / (best - worst))^k
  /// otherwise. Worked out in double relative to the best, so the best slot
  /// always weighs 1: a large power sharpens selection and never underflows
  /// every weight to 0.
  power = 2,
  /// Rank scaling: weight 1 for the worst of the m slots whose score is a
  /// number up to m for the best, NaN slots 0; tied scores share their mean
  /// rank.
  rank = 3,
};

/// The enumerator's name ("none"), or "unknown" for a value outside the enum.
constexpr const char *to_string(Scaling value) noexcept {
  switch (value) {
  case Scaling::none:
    return "none";
  case Scaling::linear:
    return "linear";
  case Scaling::power:
    return "power";
  case Scaling::rank:
    return "rank";
  }
  return "unknown";
}

/// Writes to_string(value).
inline std::ostream &operator<<(std::ostream &out, Scaling value) {
  return out << to_string(value);
}

/// Which way the scores point.
enum class Objective : int {
  /// Higher is better (the default).
  maximise = 0,
  /// Lower is better: the fitness returns a cost, of any sign.
  minimise = 1,
};

/// The enumerator's name ("maximise"), or "unknown" for a value outside the enum.
constexpr const char *to_string(Objective value) noexcept {
  switch (value) {
  case Objective::maximise:
    return "maximise";
  case Objective::minimise:
    return "minimise";
  }
  return "unknown";
}

/// Writes to_string(value).
inline std::ostream &operator<<(std::ostream &out, Objective value) {
  return out << to_string(value);
}

/// A selection scheme and its parameters, as Population::set_selection takes
/// it. Parameters that the scheme does not read must keep their defaults.
struct SelectionOptions {
  /// The scheme.
  Selection scheme = Selection::roulette;
  /// Entrants per pick of Selection::tournament: from 2 to the tribe's size
  /// (2 in a tribe of one); each entrant costs a draw.
  int tournament_size = 2;
  /// Selection::linear_rank: the best slot's weight over the mean weight,
  /// from 1 (no pressure) to 2 (the worst weighs nothing).
  double rank_pressure = 2.0;
  /// Weights of Selection::roulette and Selection::stochastic_universal.
  Scaling scaling = Scaling::none;
  /// Scaling::linear: the best weight over the mean, more than 1.
  /// Scaling::power: the exponent, more than 0.
  double scaling_factor = 2.0;
};

/// Tournament selection of `size` entrants (2 to the tribe's size).
inline SelectionOptions tournament(int size) noexcept {
  SelectionOptions o;
  o.scheme = Selection::tournament;
  o.tournament_size = size;
  return o;
}

/// Linear-rank selection with the given pressure (1 to 2).
inline SelectionOptions linear_rank(double pressure = 2.0) noexcept {
  SelectionOptions o;
  o.scheme = Selection::linear_rank;
  o.rank_pressure = pressure;
  return o;
}

/// Roulette selection over scaled scores.
inline SelectionOptions roulette(Scaling scaling = Scaling::none, double factor = 2.0) noexcept {
  SelectionOptions o;
  o.scaling = scaling;
  o.scaling_factor = factor;
  return o;
}

/// Stochastic universal sampling over scaled scores.
inline SelectionOptions stochastic_universal(Scaling scaling = Scaling::none,
                                             double factor = 2.0) noexcept {
  SelectionOptions o = roulette(scaling, factor);
  o.scheme = Selection::stochastic_universal;
  return o;
}

/// Every search setting of a tribe beyond its rates and type codes. The
/// defaults are a tribe's state after construction.
struct Settings {
  /// How parents are picked.
  SelectionOptions selection;
  /// Which way the scores point.
  Objective objective = Objective::maximise;
  /// The best chromosomes of each generation carried unchanged, with their
  /// scores, into the next: 0 to n.
  int elites = 0;
  /// Whether a child that no operator changed is scored again (the default)
  /// or takes its parent's score without a fitness call.
  bool rescore_unchanged = true;
  /// PopulationMT: every `migration_interval` cycles (0: never), each tribe's
  /// `migrants` best chromosomes, with their scores, are copied into the next
  /// tribe (the last tribe's into tribe 0) in place of its worst. A lone
  /// Population keeps the setting and ignores it.
  int migration_interval = 0;
  /// PopulationMT: chromosomes each tribe sends at a migration, 0 to n.
  int migrants = 1;
};

namespace detail {

/// Refuses a selection scheme that is unknown, or whose tournament size or
/// rank pressure is out of range or set for another scheme.
inline void check_selection(const SelectionOptions &o, int n) {
  const SelectionOptions defaults;
  switch (o.scheme) {
  case Selection::roulette:
  case Selection::uniform:
  case Selection::tournament:
  case Selection::linear_rank:
  case Selection::stochastic_universal:
    break;
  default:
    throw std::invalid_argument(
        "vorel: set_selection (Settings::selection): unknown Selection code " +
        shown(static_cast<int>(o.scheme)));
  }
  if (o.scheme == Selection::tournament ? o.tournament_size < 2
                                        : o.tournament_size != defaults.tournament_size) {
    throw std::invalid_argument(
        "vorel: set_selection (Settings::selection): tournament_size is for tournament(k), with k "
        "at least 2; got " +
        shown(o.tournament_size) + " for " + to_string(o.scheme));
  }
  // Each entrant costs a draw: more than the tribe holds only slows a pick.
  if (o.scheme == Selection::tournament && o.tournament_size > std::max(n, 2)) {
    throw std::invalid_argument("vorel: tournament_size (" + std::to_string(o.tournament_size) +
                                ") must be at most the tribe's size (" +
                                std::to_string(std::max(n, 2)) + ")");
  }
  if (o.scheme == Selection::linear_rank ? !(o.rank_pressure >= 1.0 && o.rank_pressure <= 2.0)
                                         : !(o.rank_pressure == defaults.rank_pressure)) {
    throw std::invalid_argument(
        "vorel: set_selection (Settings::selection): rank_pressure is for linear_rank(pressure), "
        "from 1 to 2; got " +
        shown(o.rank_pressure) + " for " + to_string(o.scheme));
  }
}

/// Refuses scaling of a scheme that does not weigh scores, and a scaling
/// that is unknown or whose factor does not fit it.
inline void check_scaling(const SelectionOptions &o) {
  const SelectionOptions defaults;
  const bool weighted =
      o.scheme == Selection::roulette || o.scheme == Selection::stochastic_universal;
  if (!weighted && (o.scaling != Scaling::none || !(o.scaling_factor == defaults.scaling_factor))) {
    throw std::invalid_argument(
        "vorel: set_selection (Settings::selection): scaling applies to roulette and "
        "stochastic_universal only, not to " +
        std::string(to_string(o.scheme)));
  }
  switch (o.scaling) {
  case Scaling::none:
  case Scaling::rank:
    if (!(o.scaling_factor == defaults.scaling_factor)) {
      throw std::invalid_argument(
          "vorel: set_selection (Settings::selection): a scaling factor is for Scaling::linear and "
          "power, not " +
          std::string(to_string(o.scaling)));
    }
    break;
  case Scaling::linear:
    if (!(o.scaling_factor > 1.0) || !std::isfinite(o.scaling_factor)) {
      throw std::invalid_argument("vorel: set_selection (Settings::selection): Scaling::linear "
                                  "needs a factor above 1, not " +
                                  shown(o.scaling_factor));
    }
    break;
  case Scaling::power:
    if (!(o.scaling_factor > 0.0) || !std::isfinite(o.scaling_factor)) {
      throw std::invalid_argument("vorel: set_selection (Settings::selection): Scaling::power "
                                  "needs a factor above 0, not " +
                                  shown(o.scaling_factor));
    }
    break;
  default:
    throw std::invalid_argument(
        "vorel: set_selection (Settings::selection): unknown Scaling code " +
        shown(static_cast<int>(o.scaling)));
  }
}

/// Refuses an unknown objective and elites that a tribe of `n` cannot keep.
inline void check_objective_and_elites(const Settings &s, int n) {
  if (s.objective != Objective::maximise && s.objective != Objective::minimise) {
    throw std::invalid_argument(
        "vorel: set_objective (Settings::objective): unknown Objective code " +
        shown(static_cast<int>(s.objective)));
  }
  if (s.elites < 0 || s.elites > n) {
    throw std::invalid_argument("vorel: set_elites (Settings::elites) needs 0 to the tribe's " +
                                shown(n) + " chromosomes, not " + shown(s.elites));
  }
}

/// Refuses a migration interval below 0 and more migrants than a tribe of `n` holds.
inline void check_migration_settings(const Settings &s, int n) {
  if (s.migration_interval < 0) {
    throw std::invalid_argument(
        "vorel: set_migration's interval (Settings::migration_interval) must be 0 (never) or more, "
        "not " +
        shown(s.migration_interval));
  }
  if (s.migrants < 0 || s.migrants > n) {
    throw std::invalid_argument(
        "vorel: set_migration's count (Settings::migrants) must be from 0 to the tribe's " +
        shown(n) + " chromosomes, not " + shown(s.migrants));
  }
}

/// Refuses settings that no tribe of `n` chromosomes can run:
/// std::invalid_argument naming the setting.
inline void check_settings(const Settings &s, int n) {
  check_selection(s.selection, n);
  check_scaling(s.selection);
  check_objective_and_elites(s, n);
  check_migration_settings(s, n);
}

/// Whether `a` is a better score than `b` in the direction of `objective`:
/// strictly, so that NaN is never better and never beaten.
inline bool improves(Objective objective, float a, float b) noexcept {
  return objective == Objective::minimise ? a < b : a > b;
}

/// Whether a score meets a target in the direction of `objective`.
inline bool meets(Objective objective, float score, float target) noexcept {
  return objective == Objective::minimise ? score <= target : score >= target;
}

} // namespace detail

} // namespace vorel

#endif // VOREL_SETTINGS_HPP
