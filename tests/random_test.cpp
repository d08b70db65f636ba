#include <vorel.hpp>

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::vector<int> draws(std::size_t count) {
  std::vector<int> out(count);
  for (int &d : out) {
    d = vorel::rand();
  }
  return out;
}

TEST(Random, StaysWithinZeroTo32767AndReachesBothEnds) {
  vorel::srand(7);
  int lowest = vorel::rand_max;
  int highest = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const int d = vorel::rand();
    ASSERT_GE(d, 0);
    ASSERT_LE(d, vorel::rand_max);
    lowest = std::min(lowest, d);
    highest = std::max(highest, d);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, vorel::rand_max);
}

// Each of the 15 bits is set in half of the draws. Over 1,000,000 draws the
// standard deviation of a bit's count is 500; a tolerance of 5,000 (10 sigma)
// never trips by chance, while a stuck or biased bit misses by far more.
TEST(Random, EveryBitIsSetHalfTheTime) {
  vorel::srand(2026);
  std::array<int, 15> set{};
  constexpr int count = 1'000'000;
  for (int i = 0; i < count; ++i) {
    const int d = vorel::rand();
    for (int bit = 0; bit < 15; ++bit) {
      set[static_cast<std::size_t>(bit)] += (d >> bit) & 1;
    }
  }
  for (int bit = 0; bit < 15; ++bit) {
    EXPECT_NEAR(set[static_cast<std::size_t>(bit)], count / 2.0, 5'000) << "bit " << bit;
  }
}

TEST(Random, SameSeedSameSequenceOtherSeedOtherSequence) {
  vorel::srand(42);
  const auto first = draws(1000);
  vorel::srand(42);
  EXPECT_EQ(draws(1000), first);
  vorel::srand(43);
  EXPECT_NE(draws(1000), first);
}

// Pinned so that a change of generator, seeding or bit selection cannot slip
// through: every seeded result of the engine and solver rests on it.
TEST(Random, FirstDrawsOfSeedOneArePinned) {
  vorel::srand(1);
  const std::vector<int> seeded{23033, 17053, 18812, 12823, 22845};
  EXPECT_EQ(draws(5), seeded);
  std::thread([&] { EXPECT_EQ(draws(5), seeded) << "an unseeded thread starts as seed 1"; }).join();
}

TEST(Random, ScriptIsReadFirstThenTheGeneratorGoesOnWhereItStood) {
  vorel::srand(5);
  const auto plain = draws(4);
  vorel::srand(5);
  {
    vorel::DrawScript script({22936, 0, 32767});
    EXPECT_EQ(script.remaining(), 3u);
    EXPECT_EQ(vorel::rand(), 22936);
    EXPECT_EQ(vorel::rand(), 0);
    EXPECT_EQ(script.consumed(), 2u);
    EXPECT_EQ(vorel::rand(), 32767);
    EXPECT_EQ(script.remaining(), 0u);
    EXPECT_EQ(draws(4), plain);
  }
}

TEST(Random, UnreadScriptValuesAreDroppedWithTheScript) {
  vorel::srand(5);
  const auto plain = draws(2);
  vorel::srand(5);
  { vorel::DrawScript script({1, 2, 3}); }
  EXPECT_EQ(draws(2), plain);
}

// A value the generator cannot give would index out of bounds in the engine
// (a remainder, a roulette bucket); a script holding one is refused before it
// takes the place of anything, so the script already running goes on.
TEST(Random, AScriptWithAValueOutsideZeroTo32767IsRefusedAndChangesNothing) {
  const std::vector<std::vector<int>> refused{
      {-1},
      {32768},
      {std::numeric_limits<int>::min()},
      {std::numeric_limits<int>::max()},
      {0, 32767, -2},
      {5, 40000, 6},
  };
  vorel::srand(12);
  const auto plain = draws(3);
  vorel::srand(12);
  vorel::DrawScript running({7, 8});
  for (const auto &values : refused) {
    EXPECT_THROW(vorel::DrawScript{values}, std::invalid_argument) << values.front();
  }
  EXPECT_EQ(running.remaining(), 2u);
  EXPECT_EQ(draws(2), (std::vector<int>{7, 8}));
  EXPECT_EQ(draws(3), plain);
  EXPECT_NO_THROW(vorel::DrawScript({0, 32767}));
}

TEST(Random, ThreadsDoNotShareState) {
  vorel::srand(99);
  const auto expected = draws(100);
  vorel::srand(99);
  std::vector<int> mine(50);
  for (int &d : mine) {
    d = vorel::rand();
  }
  std::thread([] {
    vorel::srand(1234);
    draws(10'000);
  }).join();
  for (int &d : draws(50)) {
    mine.push_back(d);
  }
  EXPECT_EQ(mine, expected);
}

} // namespace
