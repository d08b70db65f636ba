// Roulette selection as its rule states it, one comparison at a time: the
// reference that the engine's tables must agree with for every draw.
#ifndef VOREL_TESTS_SUPPORT_LITERAL_ROULETTE_HPP
#define VOREL_TESTS_SUPPORT_LITERAL_ROULETTE_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// The literal scan that roulette selection must agree with: a single-precision
// running sum, each test formed in double precision, the last chromosome when
// the scan runs out. The choice is a float's value, or a double's on a wheel
// of more than 32768 slots.
inline int scan_roulette(const std::vector<float> &score, double choice) {
  float position = 0.0f;
  for (std::size_t i = 0; i < score.size(); ++i) {
    if (static_cast<double>(position) + static_cast<double>(score[i]) >= choice) {
      return static_cast<int>(i);
    }
    position = static_cast<float>(static_cast<double>(position) + static_cast<double>(score[i]));
  }
  return static_cast<int>(score.size()) - 1;
}

/// A total of 0, infinite or NaN weighs no slot: roulette then picks as
/// uniform selection does.
inline bool weighs_no_slot(float total) { return total == 0.0f || !std::isfinite(total); }

/// Roulette's slot for the draw `d` on a wheel of at most 32768 slots:
/// d % n when the total weighs no slot, otherwise the literal scan of the
/// choice d / 32767 * total, rounded to float.
inline int roulette_by_rule(const std::vector<float> &score, float total, int d) {
  if (weighs_no_slot(total)) {
    return d % static_cast<int>(score.size());
  }
  return scan_roulette(
      score, static_cast<float>(static_cast<double>(d) / 32767.0 * static_cast<double>(total)));
}

/// Largest wide draw: two draws of 15 bits.
constexpr std::uint64_t wide_max = (std::uint64_t{1} << 30) - 1;

/// The same on a wheel of more than 32768 slots for the wide draw `w` (0 to
/// wide_max): w % n, or the scan of w / wide_max * total kept in double.
inline int wide_roulette_by_rule(const std::vector<float> &score, float total, std::uint64_t w) {
  if (weighs_no_slot(total)) {
    return static_cast<int>(w % score.size());
  }
  return scan_roulette(score, static_cast<double>(w) / static_cast<double>(wide_max) *
                                  static_cast<double>(total));
}

/// The scores added one at a time in float, as construction adds them.
inline float single_sum(const std::vector<float> &score) {
  float total = 0.0f;
  for (float s : score) {
    total += s;
  }
  return total;
}

// The total as a cycle accumulates it: pairs summed in double, then added.
inline float cycle_sum(const std::vector<float> &score) {
  float total = 0.0f;
  std::size_t i = 0;
  for (; i + 1 < score.size(); i += 2) {
    total = static_cast<float>(static_cast<double>(total) +
                               (static_cast<double>(score[i]) + static_cast<double>(score[i + 1])));
  }
  if (i < score.size()) {
    total += score[i];
  }
  return total;
}

} // namespace support

#endif
