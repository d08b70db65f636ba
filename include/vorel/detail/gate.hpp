// Rate gates: a rate accepts a fresh draw d when rate >= d / 32767.0, compared
// in double. The fraction grows with the draw, so the draws a rate accepts are
// exactly 0 to a threshold, computed once when the rate is set; a gate then
// compares two integers instead of dividing.
#ifndef VOREL_DETAIL_GATE_HPP
#define VOREL_DETAIL_GATE_HPP

#include "../random.hpp"
#include "config.hpp"

namespace vorel {
namespace detail {

/// Whether a gate of `rate` accepts the draw `d`: the rate is at least the
/// draw as a fraction of 32767, compared in double precision.
constexpr bool rate_meets(float rate, int d) noexcept {
  return static_cast<double>(rate) >= static_cast<double>(d) / 32767.0;
}

/// The largest draw that a gate of `rate` accepts, -1 when it accepts none.
constexpr int gate_threshold(float rate) noexcept {
  if (!rate_meets(rate, 0)) {
    return -1;
  }
  int accepted = 0; // rate_meets(rate, accepted) holds, and fails from `refused` on
  int refused = rand_max + 1;
  while (refused - accepted > 1) {
    const int middle = accepted + (refused - accepted) / 2;
    if (rate_meets(rate, middle)) {
      accepted = middle;
    } else {
      refused = middle;
    }
  }
  return accepted;
}

/// Whether a gate whose threshold is `threshold` (gate_threshold(rate))
/// accepts the draw `d`.
VOREL_DETAIL_INLINE bool gate_accepts_draw(int threshold, int d) noexcept { return d <= threshold; }

/// A rate gate: one fresh draw, accepted when the rate is at least the draw.
/// `threshold` is gate_threshold(rate).
inline bool gate_accepts(int threshold) noexcept {
  return gate_accepts_draw(threshold, vorel::rand());
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_GATE_HPP
