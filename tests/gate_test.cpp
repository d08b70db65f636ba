#include <vorel.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// A gate compares the draw with a threshold worked out once per rate; it must
// agree with the rate-against-fraction comparison for every draw and for
// rates on either side of a fraction d / 32767.
TEST(Gate, ThresholdAgreesWithTheDoubleComparisonForEveryDraw) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float just_below_a_tenth = std::nextafter(static_cast<float>(3277 / 32767.0), 0.0f);
  const std::vector<float> rates{0.0f,
                                 -0.0f,
                                 1e-45f,
                                 1e-5f,
                                 0.001f,
                                 0.1f,
                                 0.7f,
                                 0.9f,
                                 0.90000009537f,
                                 std::nextafter(1.0f, 0.0f),
                                 1.0f,
                                 1.5f,
                                 inf,
                                 -0.01f,
                                 -inf,
                                 nan,
                                 static_cast<float>(3277 / 32767.0),
                                 just_below_a_tenth};
  for (float rate : rates) {
    const int threshold = vorel::detail::gate_threshold(rate);
    std::vector<int> draws;
    for (int d = 0; d <= vorel::rand_max; ++d) {
      draws.push_back(d);
    }
    vorel::DrawScript script(draws);
    for (int d : draws) {
      ASSERT_EQ(vorel::detail::gate_accepts(threshold), static_cast<double>(rate) >= d / 32767.0)
          << "rate " << rate << ", draw " << d;
    }
  }
}
