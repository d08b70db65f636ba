// Draws wider than one vorel::rand() value, for the selections and operators
// added beside the specified ones. Every one is made of whole rand() draws,
// so it follows the seed and each tribe's stream like every other choice.
#ifndef VOREL_DETAIL_DRAWS_HPP
#define VOREL_DETAIL_DRAWS_HPP

#include "../random.hpp"
#include "config.hpp"

#include <cmath>

namespace vorel {
namespace detail {

/// 30 random bits from two draws, the first the high half.
inline long draw_30_bits() noexcept {
  const long high = vorel::rand();
  return (high << 15) | vorel::rand();
}

/// A whole number from 0 to `count` - 1 (count >= 1): rand() % count, one
/// draw, while count fits in a draw as uniform selection takes it; two draws
/// for larger counts.
inline int draw_below(int count) noexcept {
  if (count <= rand_max + 1) {
    return vorel::rand() % count;
  }
  return static_cast<int>(draw_30_bits() % count);
}

/// A number in [0, 1) on a grid of 2^-30 (two draws).
inline double draw_unit() noexcept { return static_cast<double>(draw_30_bits()) / 1073741824.0; }

/// A standard normal deviate by the Box-Muller transform (four draws).
inline double draw_normal() noexcept {
  constexpr double two_pi = 6.283185307179586;
  const double u = 1.0 - draw_unit(); // in (0, 1], so the logarithm is finite
  const double v = draw_unit();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(two_pi * v);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_DRAWS_HPP
