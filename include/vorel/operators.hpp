// Named choices of the built-in operators. The crossovers and the first two
// selections are usable wherever a type code is: Population::set_crossover_type
// and set_select_type take either, and each such value is the code that the
// integer setters give the same meaning. The selections added since have no
// integer code (set_select_type(int) takes every code but 1 for roulette);
// Population::set_selection chooses them, with their parameters.
#ifndef VOREL_OPERATORS_HPP
#define VOREL_OPERATORS_HPP

#include "detail/config.hpp"

#include <ostream>

namespace vorel {

/// The crossover a tribe applies to two children when the crossover gate
/// accepts.
enum class Crossover : int {
  /// One draw: the cut c = rand() % length; genes c to length - 1 exchanged.
  /// Every cut below takes two draws instead where it chooses among more
  /// than 32768 places, as Selection::uniform does.
  one_point = 0,
  /// Two draws: a first cut f = rand() % length and a second
  /// s = f + rand() % (length - f); the heads up to f and the tails from s on
  /// exchanged.
  two_point = 1,
  /// One draw per gene: the gene exchanged when the draw is at most 16383.
  uniform = 2,
  /// The caller's crossover callback (`ccustom`); a tribe built without one refuses it.
  custom = 3,
};

/// The enumerator's name ("one_point"), or "unknown" for a value outside the enum.
constexpr const char *to_string(Crossover value) noexcept {
  switch (value) {
  case Crossover::one_point:
    return "one_point";
  case Crossover::two_point:
    return "two_point";
  case Crossover::uniform:
    return "uniform";
  case Crossover::custom:
    return "custom";
  }
  return "unknown";
}

/// Writes to_string(value).
inline std::ostream &operator<<(std::ostream &out, Crossover value) {
  return out << to_string(value);
}

/// How a tribe picks each parent.
enum class Selection : int {
  /// Roulette wheel: a slot with probability proportional to its score (one
  /// draw; two in a tribe of more than 32768 chromosomes). A total score
  /// of 0, infinite or NaN weighs no slot: the pick is then uniform, as
  /// Selection::uniform picks with the same draws.
  roulette = 0,
  /// Every slot alike: rand() % n (one draw). In a tribe of more than 32768
  /// chromosomes two draws d1, d2 give (d1 * 2^15 + d2) % n.
  uniform = 1,
  /// Tournament: SelectionOptions::tournament_size slots drawn uniformly
  /// (with replacement), the best of them taken; the first drawn wins a tie.
  /// No integer code.
  tournament = 16,
  /// Linear ranking: roulette over weights that fall linearly from the best
  /// slot to the worst, SelectionOptions::rank_pressure setting their ratio.
  /// No integer code.
  linear_rank = 17,
  /// Stochastic universal sampling: the generation's parents taken at once,
  /// by equally spaced pointers over the (scaled) scores, then shuffled; each
  /// slot gets within one parent of its expected share. No integer code.
  stochastic_universal = 18,
};

/// The enumerator's name ("roulette"), or "unknown" for a value outside the enum.
constexpr const char *to_string(Selection value) noexcept {
  switch (value) {
  case Selection::roulette:
    return "roulette";
  case Selection::uniform:
    return "uniform";
  case Selection::tournament:
    return "tournament";
  case Selection::linear_rank:
    return "linear_rank";
  case Selection::stochastic_universal:
    return "stochastic_universal";
  }
  return "unknown";
}

/// Writes to_string(value).
inline std::ostream &operator<<(std::ostream &out, Selection value) {
  return out << to_string(value);
}

} // namespace vorel

#endif // VOREL_OPERATORS_HPP
