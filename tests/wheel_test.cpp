#include "support/literal_roulette.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using support::cycle_sum;
using support::roulette_by_rule;
using support::scan_roulette;
using support::single_sum;
using support::weighs_no_slot;

// Scores chosen to trip a scan that is not the literal one: zeros, a score
// too small to move the running sum, negative, NaN, infinite, and a wheel
// whose top the rounded running sum never reaches.
std::vector<std::vector<float>> adversarial_wheels() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {
      {0.5f},
      {0, 0, 0, 0},
      {0, 0, 1, 0, 0},
      {1, 2, 3, 4},
      {1e8f, 1, 1, 1, 1, 1e-3f, 3},
      {0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.7f, 0.9f, 0.999f, 0.123456f},
      {1, -1, 2, -2, 3},
      {-1, -2, -3},
      {1, nan, 1, 1},
      {nan, 1, 1},
      {1, 1, inf, 1},
      {1, inf, -inf, 1},
      {1e-45f, 1e-45f, 1e-45f},
      {3e38f, 3e38f, 1},
      std::vector<float>(1000, 0.1f),
      std::vector<float>(3000, 1.0f / 3.0f),
  };
}

// The search serves totals that weigh the slots (finite and not 0); wheels
// of other totals pick uniformly, below.
TEST(Wheel, RouletteIndexMatchesTheLiteralScanForEveryDraw) {
  for (const auto &score : adversarial_wheels()) {
    std::vector<double> reach(score.size());
    const int n = static_cast<int>(score.size());
    vorel::detail::build_reach(score.data(), reach.data(), n);
    const float total = single_sum(score);
    if (weighs_no_slot(total)) {
      continue;
    }
    for (int d = 0; d <= vorel::rand_max; ++d) {
      const float choice = static_cast<float>(d / 32767.0 * static_cast<double>(total));
      ASSERT_EQ(vorel::detail::roulette_index(reach.data(), n, choice),
                scan_roulette(score, choice))
          << "draw " << d << " on a wheel of " << n;
    }
  }
}

// Wheels whose draw buckets span many indices, or many buckets one index, and
// sizes on either side of a power of two, which sets the number of buckets.
std::vector<std::vector<float>> bucket_wheels() {
  std::vector<std::vector<float>> wheels;
  std::vector<float> one_heavy(300, 1e-3f);
  one_heavy[150] = 1000.0f;
  wheels.push_back(one_heavy);
  for (int n : {127, 128, 129, 1023, 1025}) {
    std::vector<float> uneven;
    uneven.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      uneven.push_back(static_cast<float>((i * 7919) % 97) / 16.0f);
    }
    wheels.push_back(uneven);
  }
  std::vector<float> falling; // one draw per bucket; most draws end the scan early
  for (int i = 1; i <= 16500; ++i) {
    falling.push_back(1.0f / static_cast<float>(i * i));
  }
  wheels.push_back(falling);
  return wheels;
}

// What select() does with a draw, through the wheel's own tables, against
// the rule (the literal scan, or d % n for a total of 0 or not finite), for
// totals that a cycle computes and totals it need not (the scan running out,
// a negative or non-finite total). A wheel that holds a NaN has a NaN total,
// so only such a total is tried on it.
TEST(Wheel, PickFollowsTheRuleForEveryDrawAndTotal) {
  auto wheels = adversarial_wheels();
  for (auto &w : bucket_wheels()) {
    wheels.push_back(std::move(w));
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto &score : wheels) {
    const int n = static_cast<int>(score.size());
    vorel::detail::Wheel wheel(n);
    const float sum = cycle_sum(score);
    std::vector<float> totals{sum, single_sum(score)};
    if (n <= 300) { // the literal scan's cost bounds the cases tried on long wheels
      totals.insert(totals.end(), {1.5f * sum, 0.5f * sum, -sum});
      if (!std::any_of(score.begin(), score.end(), [](float x) { return std::isnan(x); })) {
        totals.insert(totals.end(), {inf, -inf, nan});
      }
    }
    for (float total : totals) {
      vorel::detail::Wheel::Filling filling = wheel.fill();
      for (float s : score) {
        filling.add(s);
      }
      filling.total = total;
      wheel.finish(filling);
      for (int d = 0; d <= vorel::rand_max; ++d) {
        ASSERT_EQ(wheel.pick(d), roulette_by_rule(score, total, d))
            << "draw " << d << ", total " << total << " on a wheel of " << n;
      }
    }
  }
}

// A wheel of more slots than one draw reaches picks for a wide draw, whose
// first draw picks the bucket. Checked against the rule for the wide draws
// at the ends and at random, on sizes whose draw tables hold one or two
// first draws per bucket, for totals that weigh the slots either way and for
// totals that weigh none.
TEST(Wheel, AWheelOfMoreThan32768SlotsFollowsTheWideRule) {
  const float inf = std::numeric_limits<float>::infinity();
  vorel::srand(404);
  for (int n : {32769, 40000, 70001}) {
    std::vector<float> score;
    score.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      score.push_back(static_cast<float>((i * 7919) % 97) / 16.0f + (i % 1000 == 0 ? 50.0f : 0.0f));
    }
    const float sum = cycle_sum(score);
    vorel::detail::Wheel wheel(n);
    for (float total : {sum, -sum, 0.0f, inf}) {
      vorel::detail::Wheel::Filling filling = wheel.fill();
      for (float s : score) {
        filling.add(s);
      }
      filling.total = total;
      wheel.finish(filling);
      std::vector<std::uint64_t> wide{0, 1, 32767, 32768, support::wide_max, support::wide_max - 1};
      for (int k = 0; k < 400; ++k) {
        wide.push_back(static_cast<std::uint64_t>(vorel::rand()) << 15 |
                       static_cast<std::uint64_t>(vorel::rand()));
      }
      for (std::uint64_t w : wide) {
        ASSERT_EQ(wheel.pick_wide(static_cast<long>(w)),
                  support::wide_roulette_by_rule(score, total, w))
            << "wide draw " << w << ", total " << total << " on a wheel of " << n;
      }
    }
  }
}

// Pairs summed in double and single scores in float: the two ways a wheel's
// Filling adds, each matching the sum its generation's path specifies.
TEST(Wheel, FillingAddsPairsInDoubleAndSinglesInFloat) {
  const std::vector<float> score{0.1f, 0.2f, 0.3f, 1e-8f, 1e8f, 0.7f, 0.3f};
  vorel::detail::Wheel paired(static_cast<int>(score.size()));
  vorel::detail::Wheel::Filling pairs = paired.fill();
  std::size_t i = 0;
  for (; i + 1 < score.size(); i += 2) {
    pairs.add_pair(score[i], score[i + 1]);
  }
  pairs.add(score[i]);
  paired.finish(pairs);
  EXPECT_EQ(paired.total(), cycle_sum(score));

  vorel::detail::Wheel single(static_cast<int>(score.size()));
  vorel::detail::Wheel::Filling one_by_one = single.fill();
  for (float s : score) {
    one_by_one.add(s);
  }
  single.finish(one_by_one);
  EXPECT_EQ(single.total(), single_sum(score));
  EXPECT_EQ(single.size(), static_cast<int>(score.size()));
}

// The window count that selection uses (with SSE2 where there is) against
// one comparison at a time, on windows of every order, signed zeros and
// infinities, for choices at, between and beyond their entries.
TEST(Wheel, WindowCountAgreesWithOneComparisonAtATime) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values{-inf, -1.0, -0.0, 0.0, 0.5, 1.0, inf};
  std::vector<double> choices = values;
  choices.insert(choices.end(), {std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0), 2.0,
                                 std::numeric_limits<double>::quiet_NaN()});
  double window[vorel::detail::reach_window];
  const std::size_t count = values.size();
  for (std::size_t code = 0; code < count * count * count * count; ++code) {
    std::size_t rest = code;
    for (double &entry : window) {
      entry = values[rest % count];
      rest /= count;
    }
    for (double choice : choices) {
      ASSERT_EQ(vorel::detail::count_short(window, choice),
                vorel::detail::count_short_scalar(window, choice))
          << "window " << window[0] << " " << window[1] << " " << window[2] << " " << window[3]
          << ", choice " << choice;
      const auto at_most = std::count_if(std::begin(window), std::end(window),
                                         [choice](double entry) { return entry <= choice; });
      ASSERT_EQ(vorel::detail::count_at_most(window, choice), static_cast<int>(at_most))
          << "window " << window[0] << " " << window[1] << " " << window[2] << " " << window[3]
          << ", position " << choice;
    }
  }
}

// The scores as a cycle adds them to a wheel: a pair at a time, an odd last
// one alone.
void fill_as_a_cycle(vorel::detail::Wheel &wheel, const std::vector<float> &score) {
  vorel::detail::Wheel::Filling filling = wheel.fill();
  const std::size_t paired = score.size() / 2 * 2;
  for (std::size_t i = 0; i < paired; i += 2) {
    filling.add_pair(score[i], score[i + 1]);
  }
  if (paired < score.size()) {
    filling.add(score[paired]);
  }
  wheel.finish(filling);
}

// A wheel finished from its scores without its reach and draw table, then
// tabled, has the total of one filled by a cycle and picks as it does, for
// every draw: also after the wheel had tables from other scores before
// (whose stale tables must not serve), and on a wheel of two draws.
TEST(Wheel, AWheelTabledLaterPicksAsOneTabledAtOnce) {
  std::vector<std::vector<float>> wheels = adversarial_wheels();
  std::vector<float> wide(40001);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<float>(i % 7) * 0.5f + (i % 1000 == 0 ? 1e3f : 0.0f);
  }
  wheels.push_back(wide);
  for (const auto &score : wheels) {
    const int n = static_cast<int>(score.size());
    vorel::detail::Wheel at_once(n);
    vorel::detail::Wheel later(n);
    fill_as_a_cycle(later, std::vector<float>(score.rbegin(), score.rend()));
    fill_as_a_cycle(at_once, score);
    later.finish_unfilled(score.data());
    const float totals[] = {later.total(), at_once.total()};
    std::uint32_t bits[2];
    std::memcpy(bits, totals, sizeof bits);
    EXPECT_EQ(bits[0], bits[1]) << "the totals of a wheel of " << n;
    later.table();
    later.table(); // a second call changes nothing
    if (n > vorel::detail::one_draw_sizes) {
      for (long w = 0; w <= vorel::detail::wide_draw_max; w += 4099) {
        ASSERT_EQ(later.pick_wide(w), at_once.pick_wide(w)) << "draw " << w << " of " << n;
      }
      continue;
    }
    for (int d = 0; d <= vorel::rand_max; ++d) {
      ASSERT_EQ(later.pick(d), at_once.pick(d)) << "draw " << d << " on a wheel of " << n;
    }
  }
}

} // namespace
