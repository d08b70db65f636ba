/*
 * Checks the per-generation figures of a single population and of one made of several tribes.
 * Expected values come from scores chosen by hand, from a plain reference scan, or from the scores
 * the fitness callback is recorded to have returned. The tests with scripted scores go through the
 * shared state in fixture, while the longer runs use stateless callbacks and vorel::rand, seeded
 * before construction where two runs must match. Reading the figures must also leave a run's genes
 * and random stream as they were.
 */
#include "support/fixture.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using fixture::Genes;
using fixture::genes_of;
using fixture::scored_as;
using Tribe = vorel::Population<float>;
using Tribes = vorel::PopulationMT<float>;

// Builds a tribe whose chromosomes have the given scores, in slot order. The score travels as gene
// 0, which the fitness callback hands back. The script has to be reset before the constructor
// runs, because the constructor already fills and scores the first generation.
std::unique_ptr<Tribe> tribe_scored(const std::vector<float> &scores) {
  std::vector<Genes> fills;
  fills.reserve(scores.size());
  for (float s : scores) {
    fills.push_back(scored_as(s, 0.0f));
  }
  fixture::reset(std::move(fills));
  return std::make_unique<Tribe>(static_cast<int>(scores.size()), fixture::length,
                                 fixture::score_gene0, nullptr, nullptr, fixture::mark_crossover,
                                 fixture::mark_mutation, fixture::fill);
}

// Stateless callbacks, safe on several workers at once.
float residual_score(float *c) {
  // The score is 1 when the genes solve the equation and falls towards 0 as the residual grows:
  // {2, 0, 0, 0} gives y = 0 and a score of 1, {0, 0, 0, 0} gives y = -4 and 0.2.
  const double y = 2.0 * c[0] - 5.0 * c[1] + 3.0 * c[2] + 7.0 * c[3] - 4.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// The remainder 0 to 399 becomes a tenth from -20.0 to 19.9.
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
// Scales by one percent up or down, so a gene that is 0 stays 0.
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }

TEST(PopulationStatistics, FirstGenerationFromTheScores) {
  struct Case {
    const char *name;
    std::vector<float> scores;
    float best, mean, worst;
  };
  // Scores that sum exactly in single precision, so the mean is exact.
  const Case cases[] = {
      {"one chromosome", {0.75f}, 0.75f, 0.75f, 0.75f},
      {"worst in the middle", {0.5f, 0.125f, 1.0f, 0.375f}, 1.0f, 0.5f, 0.125f},
      {"odd count, worst last", {2.0f, 1.0f, 0.0f}, 2.0f, 1.0f, 0.0f},
      {"negative scores", {-1.0f, -3.0f, 0.5f, -0.5f}, 0.5f, -1.0f, -3.0f},
      {"all equal", {0.25f, 0.25f, 0.25f}, 0.25f, 0.25f, 0.25f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // No cycle has run yet, so the generation is 0 and the all-time best can only be this
    // generation's best.
    const auto tribe = tribe_scored(c.scores);
    const vorel::GenerationStats stats = tribe->statistics();
    EXPECT_EQ(stats.generation, 0);
    EXPECT_EQ(stats.best, c.best);
    EXPECT_EQ(stats.mean, c.mean);
    EXPECT_EQ(stats.worst, c.worst);
    EXPECT_EQ(stats.all_time_best, c.best);
  }
}

TEST(PopulationStatistics, NaNCountsOnlyWhenEveryScoreIsNaNLikeTheBest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN after a number loses every comparison and leaves best and worst alone, but it still
  // enters the sum, so the mean becomes NaN.
  const auto later = tribe_scored({0.5f, nan, 0.25f});
  EXPECT_EQ(later->statistics().best, 0.5f);
  EXPECT_EQ(later->statistics().worst, 0.25f);
  EXPECT_TRUE(std::isnan(later->statistics().mean));

  // With NaN in slot 0, a scan that starts from the first score and only compares would never
  // leave it, since comparisons with NaN are false.
  const auto first = tribe_scored({nan, 0.5f, 0.25f});
  EXPECT_EQ(first->get_best_score(), 0.5f);
  EXPECT_EQ(first->statistics().best, 0.5f);
  EXPECT_EQ(first->statistics().worst, 0.25f);

  const auto only = tribe_scored({nan, nan});
  EXPECT_TRUE(std::isnan(only->statistics().best));
  EXPECT_TRUE(std::isnan(only->statistics().worst));
}

// The worst as the figures define it, one score after another: the bits of
// the answer, the first of equal zeros included, must be these.
float worst_one_by_one(const std::vector<float> &s, vorel::Objective o) {
  // Starts from the first score, so the list must not be empty.
  float worst = s[0];
  for (float x : s) {
    const bool worse = o == vorel::Objective::minimise ? x > worst : x < worst;
    // A strict comparison keeps the first of equal values, so -0.0 followed by 0.0 stays -0.0. The
    // second condition only lets a number replace a NaN, so {nan, 1, -1} gives 1 when minimising
    // and -1 when maximising.
    if (worse || (std::isnan(worst) && !std::isnan(x))) {
      worst = x;
    }
  }
  return worst;
}

// Comparing bits tells -0.0 from 0.0, which == calls equal, and lets a NaN match itself, which ==
// does not.
std::uint32_t bits_of(float x) {
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(PopulationStatistics, TheWorstIsTheFirstWorstNumberBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float pool[] = {nan, -inf, inf, -0.0f, 0.0f, 1.0f, -1.0f, 0.5f};
  // A small generator of the test's own with a fixed start, so a failing trial number can be
  // reproduced.
  std::uint64_t state = 12345;
  for (int trial = 0; trial < 2000; ++trial) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Lengths run from 1 to 9. The shift takes high bits because the low bits of a generator
    // modulo 2^64 repeat after short periods.
    std::vector<float> scores(static_cast<std::size_t>(1 + (state >> 33) % 9));
    for (float &x : scores) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      x = pool[static_cast<std::size_t>((state >> 33) % 8)];
    }
    for (vorel::Objective o : {vorel::Objective::maximise, vorel::Objective::minimise}) {
      const float got = vorel::detail::worst_of(scores.data(), static_cast<int>(scores.size()), o);
      ASSERT_EQ(bits_of(got), bits_of(worst_one_by_one(scores, o))) << "trial " << trial;
    }
  }
}

// Each cycle scores the whole new generation in slot order, so the last n
// scores the fitness callback returned are the generation's.
TEST(PopulationStatistics, EveryGenerationMatchesTheScoresItWasGiven) {
  constexpr int n = 7;
  auto tribe = tribe_scored({0.9f, 0.1f, 0.4f, 0.6f, 0.3f, 0.8f, 0.2f});
  tribe->set_select_type(1);
  vorel::srand(11);
  for (int generation = 1; generation <= 5; ++generation) {
    tribe->cycle();
    const auto &seen = fixture::script.scored;
    std::vector<float> scores;
    // The record also holds the scores of earlier generations, so only its last n entries are
    // read.
    for (auto it = seen.end() - n; it != seen.end(); ++it) {
      scores.push_back((*it)[0]);
    }
    // The 0.0 makes this sum run in double precision. The mean is therefore compared within a
    // tolerance, while best and worst are scores taken over unchanged and must match exactly.
    const double total = std::accumulate(scores.begin(), scores.end(), 0.0);
    const vorel::GenerationStats stats = tribe->statistics();
    SCOPED_TRACE(generation);
    EXPECT_EQ(stats.generation, generation);
    EXPECT_EQ(stats.best, *std::max_element(scores.begin(), scores.end()));
    EXPECT_EQ(stats.best, tribe->get_best_score());
    EXPECT_EQ(stats.worst, *std::min_element(scores.begin(), scores.end()));
    EXPECT_NEAR(stats.mean, total / n, 1e-6);
    EXPECT_EQ(stats.all_time_best, tribe->get_all_time_best_score());
  }
}

// Two runs from one seed, one of them read after every cycle: any draw or
// write in statistics() would set them apart in the genes or the stream.
TEST(PopulationStatistics, ReadingThemChangesNothingOfTheRun) {
  // Seeding inside the lambda gives both runs the same start. The draw after the last cycle shows
  // the position of the stream, so one extra draw would show up even if the best genes happened to
  // agree.
  auto run = [](bool read) {
    vorel::srand(5);
    Tribe tribe(51, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                nullptr);
    tribe.set_mutation_rate(0.05f);
    for (int g = 0; g < 30; ++g) {
      if (read) {
        (void)tribe.statistics();
      }
      tribe.cycle();
    }
    return std::make_pair(genes_of(tribe.get_all_time_best()), vorel::rand());
  };
  EXPECT_EQ(run(false), run(true));
}

TEST(PopulationMTStatistics, TribesAgreeWithTheObjectsBestAndAllTimeBest) {
  vorel::srand(3);
  Tribes tribes(4, 60, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                nullptr);
  tribes.set_mutation_rate(0.05f);
  ASSERT_EQ(tribes.get_tribe_count(), 4);
  for (int generation = 0; generation <= 10; ++generation) {
    // Starting at minus infinity lets the first tribe's score replace it, even a negative one.
    float best = -std::numeric_limits<float>::infinity();
    float all_time_best = -std::numeric_limits<float>::infinity();
    for (int t = 0; t < tribes.get_tribe_count(); ++t) {
      const vorel::GenerationStats stats = tribes.tribe_statistics(t);
      EXPECT_EQ(stats.generation, generation);
      EXPECT_LE(stats.worst, stats.mean);
      EXPECT_LE(stats.mean, stats.best);
      EXPECT_LE(stats.best, stats.all_time_best);
      best = std::max(best, stats.best);
      all_time_best = std::max(all_time_best, stats.all_time_best);
    }
    // The object's figures must be exactly the largest among its tribes. They are read before the
    // cycle below, so generation 0 is checked as well.
    EXPECT_EQ(best, tribes.get_best_score());
    EXPECT_EQ(all_time_best, tribes.get_all_time_best_score());
    tribes.cycle();
  }
}

TEST(PopulationMTStatistics, ReadingThemChangesNothingOfTheRun) {
  auto run = [](bool read) {
    vorel::srand(8);
    Tribes tribes(3, 40, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                  nullptr);
    tribes.set_mutation_rate(0.05f);
    for (int g = 0; g < 20; ++g) {
      // With read false the loop ends before its first call, so the two runs differ in nothing but
      // the reading.
      for (int t = 0; read && t < tribes.get_tribe_count(); ++t) {
        (void)tribes.tribe_statistics(t);
      }
      tribes.cycle();
    }
    return std::make_pair(genes_of(tribes.get_all_time_best()), vorel::rand());
  };
  EXPECT_EQ(run(false), run(true));
}

TEST(PopulationMTStatistics, RefusesATribeIndexOutOfRange) {
  Tribes tribes(2, 5, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                nullptr);
  // Two tribes make 0 and 1 the valid indices, so -1 and 2 are the nearest ones outside on either
  // side.
  for (int index : {-1, 2, std::numeric_limits<int>::max()}) {
    EXPECT_THROW((void)tribes.tribe_statistics(index), std::out_of_range) << index;
  }
  // The last valid index is accepted, which would fail if the upper limit were one too low.
  EXPECT_NO_THROW((void)tribes.tribe_statistics(1));
}

} // namespace
