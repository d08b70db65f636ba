// Roulette selection as its rule states it, one comparison at a time: the
// reference that the engine's tables must agree with for every draw.
#ifndef VOREL_TESTS_SUPPORT_LITERAL_ROULETTE_HPP
#define VOREL_TESTS_SUPPORT_LITERAL_ROULETTE_HPP

#include <cstddef>
#include <vector>

namespace support {

// The literal scan that roulette selection must agree with: a single-precision
// running sum, each test formed in double precision, the last chromosome when
// the scan runs out.
inline int scan_roulette(const std::vector<float> &score, float choice) {
  float position = 0.0f;
  for (std::size_t i = 0; i < score.size(); ++i) {
    if (static_cast<double>(position) + static_cast<double>(score[i]) >=
        static_cast<double>(choice)) {
      return static_cast<int>(i);
    }
    position = static_cast<float>(static_cast<double>(position) + static_cast<double>(score[i]));
  }
  return static_cast<int>(score.size()) - 1;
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
