// Which score counts as the best. Better is higher, or lower when minimising
// (settings.hpp); the lower index wins a tie; and a NaN never counts as the
// best while any number competes: NaN compares false with everything, so a
// NaN that got in first would never be displaced.
#ifndef VOREL_DETAIL_BEST_HPP
#define VOREL_DETAIL_BEST_HPP

#include "../settings.hpp"
#include "config.hpp"

#include <cmath>

namespace vorel {
namespace detail {

/// Whether `score` takes the place of the best so far, `held`: better in the
/// direction of `objective`, or a number where `held` is NaN.
inline bool beats(Objective objective, float score, float held) noexcept {
  return improves(objective, score, held) || (std::isnan(held) && !std::isnan(score));
}

/// beats() when maximising, the direction of every cycle without search settings.
inline bool beats(float score, float held) noexcept {
  return score > held || (std::isnan(held) && !std::isnan(score));
}

/// Index of the best of `n` scores (n at least 1) under `objective`: the
/// lowest index of the best number, 0 when every score is NaN.
inline int best_of(const float *score, int n, Objective objective = Objective::maximise) noexcept {
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (beats(objective, score[i], score[best])) {
      best = i;
    }
  }
  return best;
}

/// Whether `score` is worse than the worst so far, `held`, under `objective`,
/// or a number where `held` is NaN.
inline bool trails(Objective objective, float score, float held) noexcept {
  return improves(objective, held, score) || (std::isnan(held) && !std::isnan(score));
}

/// The worst of `n` scores (n at least 1) under `objective` that is a
/// number, the first among equals (so -0 and +0 keep their order); score[0]
/// when none is a number.
inline float worst_of(const float *score, int n, Objective objective) noexcept {
  int i = 0;
  while (i < n && std::isnan(score[i])) {
    ++i;
  }
  if (i == n) {
    return score[0];
  }
  // From the first number on, a NaN never compares worse: each step is one
  // minimum or maximum instruction, with no branch on the data.
  float worst = score[i];
  if (objective == Objective::minimise) {
    for (++i; i < n; ++i) {
      worst = score[i] > worst ? score[i] : worst;
    }
  } else {
    for (++i; i < n; ++i) {
      worst = score[i] < worst ? score[i] : worst;
    }
  }
  return worst;
}

/// Whether `score` is to be given up before `held`, the first to give up so
/// far, when a slot must make room (a migrant's): worse in the direction of
/// `objective`, or NaN where `held` is a number. The mirror of beats(): a NaN
/// goes first, as it never counts as the best while a number competes.
inline bool yields(Objective objective, float score, float held) noexcept {
  return improves(objective, held, score) || (std::isnan(score) && !std::isnan(held));
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_BEST_HPP
