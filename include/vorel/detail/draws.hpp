// Draws wider than one vorel::rand() value, for the selections and operators
// added beside the specified ones. Every one is made of whole rand() draws,
// so it follows the seed and each tribe's stream like every other choice.
#ifndef VOREL_DETAIL_DRAWS_HPP
#define VOREL_DETAIL_DRAWS_HPP

#include "../random.hpp"
#include "config.hpp"

#include <cmath>
#include <cstdint>

namespace vorel {
namespace detail {

/// vorel::rand() as a source of draws, for the functions below; the engine's
/// own loops pass a HeldDraws instead, which gives the same values.
struct ThreadDraws {
  int draw() noexcept { return vorel::rand(); }
};

/// The most slots or genes that one draw serves: one draw has 32768 values,
/// so rand() % n never reaches an index above 32767.
constexpr int one_draw_sizes = rand_max + 1;

/// The largest draw of 30 bits, 2^30 - 1.
constexpr long wide_draw_max = (1L << 30) - 1;

/// 30 random bits from two draws of `draws`, the first the high half.
template <class Draws> VOREL_DETAIL_INLINE long draw_30_bits(Draws &draws) noexcept {
  const long high = draws.draw();
  return (high << 15) | draws.draw();
}

/// 30 random bits from two draws, the first the high half.
inline long draw_30_bits() noexcept {
  ThreadDraws draws;
  return draw_30_bits(draws);
}

/// A whole number from 0 to `count` - 1 (count >= 1) from `draws`: one draw
/// % count while count fits in a draw, as uniform selection takes it; the
/// remainder of two draws' 30 bits for larger counts. Up to 2^30, every
/// number is reachable, the smaller remainders more likely by less than
/// count / 2^30.
template <class Draws> VOREL_DETAIL_INLINE int draw_below(int count, Draws &draws) noexcept {
  if (count <= one_draw_sizes) {
    return draws.draw() % count;
  }
  return static_cast<int>(draw_30_bits(draws) % count);
}

/// x % d for a draw x (0 to 32767) and a fixed d (1 to 32768), by a
/// multiplication instead of a division: with m = 2^32 / d + 1, the error of
/// x * m / 2^32 against x / d stays below 1 / d since x * (m * d - 2^32) <
/// 2^30, so the quotient, and the remainder, are exact.
class DrawDivisor {
public:
  explicit DrawDivisor(int d = 1) noexcept
      : divisor(static_cast<std::uint64_t>(d)), multiplier((std::uint64_t{1} << 32) / divisor + 1) {
  }
  int remainder(int x) const noexcept {
    const std::uint64_t quotient = (static_cast<std::uint64_t>(x) * multiplier) >> 32;
    return static_cast<int>(static_cast<std::uint64_t>(x) - quotient * divisor);
  }

private:
  std::uint64_t divisor;
  std::uint64_t multiplier;
};

/// draw_below(count, draws) with vorel::rand()'s draws.
inline int draw_below(int count) noexcept {
  ThreadDraws draws;
  return draw_below(count, draws);
}

/// A number in [0, 1) on a grid of 2^-30 (two draws of `draws`).
template <class Draws> VOREL_DETAIL_INLINE double draw_unit(Draws &draws) noexcept {
  return static_cast<double>(draw_30_bits(draws)) / 1073741824.0;
}

/// A number in [0, 1) on a grid of 2^-30 (two draws).
inline double draw_unit() noexcept {
  ThreadDraws draws;
  return draw_unit(draws);
}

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
