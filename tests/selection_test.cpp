// The selections beside roulette and uniform, fitness scaling, and the
// settings that choose them.
#include "support/checkpoint_file.hpp"
#include "support/fixture.hpp"
#include "support/literal_roulette.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using fixture::scored_as;
using Tribe = vorel::Population<float>;

// NaN compares false with everything, itself included, so no test below checks a NaN score by
// equality: they look at the slot picked, at std::isnan() or at the bits of a value.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

/// A tribe whose first generation scores `scores` in order (score = gene 0;
/// gene 1 is the slot's index, to tell chromosomes apart).
std::unique_ptr<Tribe> tribe_scoring(const std::vector<float> &scores) {
  // The fills have to reach the fixture before the tribe is built, because the constructor is
  // given only fixture::fill and the first generation takes its genes from there. The fixture is
  // shared by the whole program, so each call replaces the fills of the call before; a tribe
  // already built has its genes by then.
  std::vector<fixture::Genes> fills;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    fills.push_back(scored_as(scores[i], static_cast<float>(i)));
  }
  fixture::reset(fills);
  return std::make_unique<Tribe>(static_cast<int>(scores.size()), fixture::length,
                                 fixture::score_gene0, nullptr, nullptr, fixture::mark_crossover,
                                 fixture::mark_mutation, fixture::fill);
}

// Valid only while gene 1 still holds the index that tribe_scoring() put there. The tests that use
// it select from the first generation and never run a cycle first.
int slot_of(const float *chromosome) { return static_cast<int>(chromosome[1]); }

/// The draws that draw_unit() turns into `u` (a multiple of 2^-30).
std::vector<int> unit_draws(double u) {
  // 1073741824 is 2^30. The upper 15 bits become the first draw and the lower 15 the second, so u
  // = 0.75 gives {24576, 0}. A u that is no multiple of 2^-30 is truncated: 0.49 gives 526133493,
  // hence {16056, 10485}. u must be below 1, since 1.0 would make the first draw 32768, one more
  // than a draw can be.
  const auto bits = static_cast<long>(u * 1073741824.0);
  return {static_cast<int>(bits >> 15), static_cast<int>(bits & 32767)};
}

/// How often each slot is picked in `picks` selections.
std::vector<double> frequencies(Tribe &tribe, int picks) {
  // A slot that is never picked keeps its 0.0, so the result has one entry per slot and sums to 1
  // but for rounding. The draws come from the generator, so a caller seeds it first to get the
  // same frequencies on every run.
  std::vector<double> f(static_cast<std::size_t>(tribe.get_size()), 0.0);
  for (int k = 0; k < picks; ++k) {
    f[static_cast<std::size_t>(slot_of(tribe.select()))] += 1.0 / picks;
  }
  return f;
}

// --- tournament ------------------------------------------------------------

TEST(TournamentSelection, TheBestEntrantWinsAndTheFirstDrawnATie) {
  struct Case {
    std::vector<float> scores;
    int size;
    vorel::Objective objective;
    std::vector<int> draws;
    int winner;
  };
  const auto max = vorel::Objective::maximise;
  const auto min = vorel::Objective::minimise;
  // The draws name the entrants, and they may repeat: {1, 1} enters slot 1 twice and it wins
  // against itself. In the row with draws {7, 6, 5, 4} the tribe has 4 slots, so the entrants are
  // 3, 2, 1 and 0 and the 0.9 of slot 1 wins. With four scores of 0.5 nobody beats the first
  // entrant, slot 3.
  const Case cases[] = {
      {{0.1f, 0.9f, 0.5f, 0.3f}, 3, max, {0, 2, 3}, 2},
      {{0.1f, 0.9f, 0.5f, 0.3f}, 3, min, {0, 2, 3}, 0},
      {{0.1f, 0.9f, 0.5f, 0.3f}, 2, max, {1, 1}, 1},
      {{0.5f, 0.5f, 0.5f, 0.5f}, 4, max, {3, 1, 2, 0}, 3},
      {{nan, 0.2f, -5.0f, 0.3f}, 2, max, {0, 2}, 2},
      {{nan, 0.2f, -5.0f, 0.3f}, 2, min, {0, 1}, 1},
      {{0.1f, -inf, 0.5f, 0.3f}, 2, min, {0, 1}, 1},
      {{0.1f, 0.9f, 0.5f, 0.3f}, 4, max, {7, 6, 5, 4}, 1}, // draws taken modulo n
      // NaN never beats a number, -infinity included, whichever comes first.
      {{nan, -inf, nan, 0.3f}, 2, max, {0, 1}, 1},
      {{nan, -inf, nan, 0.3f}, 2, max, {1, 0}, 1},
      {{nan, inf, nan, 0.3f}, 2, min, {0, 1}, 1},
      {{nan, inf, nan, 0.3f}, 2, min, {1, 2}, 1},
      {{nan, -inf, nan, 0.3f}, 3, max, {0, 2, 1}, 1},
      {{nan, -inf, -inf, 0.3f}, 3, max, {0, 2, 1}, 2}, // numbers tie: the first drawn
      {{nan, -inf, nan, 0.3f}, 2, max, {2, 0}, 2},     // NaN against NaN: the first drawn
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring(c.scores);
    tribe->set_objective(c.objective);
    tribe->set_selection(vorel::tournament(c.size));
    // The script is made only once the tribe is built and configured, so that its draws are there
    // for select() alone. That is what lets the check on remaining() count the draws of one
    // tournament.
    vorel::DrawScript script(c.draws);
    EXPECT_EQ(slot_of(tribe->select()), c.winner) << "tournament of " << c.size;
    EXPECT_EQ(script.remaining(), 0u) << "one draw per entrant";
  }
}

TEST(TournamentSelection, FollowsAnObjectiveStatedAfterTheScheme) {
  // The objective is set last on purpose. If the scheme kept the objective in force when it was
  // chosen, both schemes would still maximise and pick slot 1: it wins the tournament with 0.9,
  // and on the wheel slot 0 would weigh nothing, leaving position 0 to slot 1.
  for (const auto scheme : {vorel::tournament(2), vorel::linear_rank(2.0)}) {
    auto tribe = tribe_scoring({0.1f, 0.9f, 0.5f, 0.3f});
    tribe->set_selection(scheme);
    tribe->set_objective(vorel::Objective::minimise);
    // A tournament of slots 1 and 0; or the wheel's start, where slot 0
    // weighs 2 of 4 when minimising and nothing when maximising.
    const std::vector<int> draws =
        scheme.scheme == vorel::Selection::tournament ? std::vector<int>{1, 0} : unit_draws(0.0);
    vorel::DrawScript script(draws);
    EXPECT_EQ(slot_of(tribe->select()), 0) << "the lowest score is the best";
  }
}

TEST(TournamentSelection, PicksEachRankAsOftenAsTheBestOfKUniformDraws) {
  // With distinct scores, the slot of rank r (0 the worst) of n wins a
  // tournament of k with probability ((r + 1)^k - r^k) / n^k. Uniform
  // selection (0.1 each) would miss the extremes by 0.09 and 0.07.
  std::vector<float> scores{3, 9, 1, 7, 5, 0, 8, 2, 6, 4}; // slot i has rank scores[i]
  auto tribe = tribe_scoring(scores);
  tribe->set_selection(vorel::tournament(2));
  vorel::srand(11);
  const std::vector<double> f = frequencies(*tribe, 200000);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const double r = scores[i];
    // With k = 2 and n = 10 the expected share runs from 1/100 for rank 0 to 19/100 for rank 9.
    // Over 200000 picks the standard deviation of the largest share is about 0.0009, so 0.005
    // leaves room for chance and still tells neighbouring ranks, 0.02 apart, from each other.
    EXPECT_NEAR(f[i], ((r + 1) * (r + 1) - r * r) / 100.0, 0.005) << "rank " << r;
  }
}

// --- weights: scaling and linear ranking ------------------------------------

std::vector<double> weights_of(const std::vector<float> &scores, vorel::SelectionOptions o,
                               vorel::Objective objective = vorel::Objective::maximise) {
  // Runs the library's weight functions without a tribe, by the steps they need: a goodness per
  // slot, the slots ranked worst first, then the weights in slot order. Linear ranking is given
  // goodness here, whereas literal_cumulative() gives it order keys; the linear rank rows that
  // come through here hold finite scores only.
  const int n = static_cast<int>(scores.size());
  std::vector<double> g(scores.size());
  std::vector<int> worst_first(scores.size());
  for (int i = 0; i < n; ++i) {
    g[static_cast<std::size_t>(i)] =
        vorel::detail::goodness(scores[static_cast<std::size_t>(i)], objective);
    worst_first[static_cast<std::size_t>(i)] = i;
  }
  // Equal goodness is ordered by index, so the ranking is the same on every run although std::sort
  // is not stable. The comparison is a valid ordering only if no goodness is NaN, so goodness()
  // has to turn a NaN score into a number.
  std::sort(worst_first.begin(), worst_first.end(), [&](int a, int b) {
    return g[static_cast<std::size_t>(a)] < g[static_cast<std::size_t>(b)] ||
           (g[static_cast<std::size_t>(a)] == g[static_cast<std::size_t>(b)] && a < b);
  });
  std::vector<double> w(scores.size());
  if (o.scheme == vorel::Selection::linear_rank) {
    vorel::detail::rank_weights(g.data(), n, o.rank_pressure, worst_first.data(), w.data());
  } else {
    vorel::detail::scaled_weights(g.data(), n, o, objective, worst_first.data(), scores.data(),
                                  w.data());
  }
  return w;
}

void expect_weights(const std::vector<double> &got, const std::vector<double> &want,
                    const std::string &what) {
  // The sizes are asserted first because the loop indexes both vectors by the length of want. A
  // failure here leaves only this helper; the calling test goes on with its next row.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The tolerance is relative for weights above 1 and absolute below: an expected 3.5 may be off
    // by 3.5e-9, an expected 0 by 1e-9. A purely relative one would demand exact zeros.
    EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i])))
        << what << ", slot " << i;
  }
}

TEST(ScaledWeights, FollowEachScalingWhateverTheScoresOffsetOrSize) {
  using vorel::Scaling;
  const auto max = vorel::Objective::maximise;
  const auto min = vorel::Objective::minimise;
  struct Case {
    const char *what;
    std::vector<float> scores;
    vorel::SelectionOptions options;
    vorel::Objective objective;
    std::vector<double> weights;
  };
  // The thirds come from linear scaling, which maps the mean to 1 and the best to the factor. For
  // {1, 2, 3, 4} and factor 2 the mean is 2.5 and the slope (2 - 1) / (4 - 2.5), giving 0, 2/3,
  // 4/3 and 2. For {0, 10, 10, 10} that slope would put the worst at -2, so the line is turned to
  // put it at 0 instead, and each 10 weighs 10 / 7.5 = 4/3.
  const double third = 1.0 / 3.0;
  // Its cube, 2^-300, is far below what a float can hold, so the rows that use it would come out
  // as zeros if scores were raised or multiplied in single precision.
  const float tiny = std::ldexp(1.0f, -100); // about 8e-31, exact in float
  // Power scaling divides by the best before raising: {0, 1, 2} squared gives 0, 0.25 and 1.
  // Negative scores are first measured from the worst, so {-2, -1, 0} gives the same. Rank scaling
  // counts from 1 for the worst and tied slots share the average: the two 5s of {5, 1, 5, 3} hold
  // ranks 3 and 4 and weigh 3.5 each. With {NaN, 1, 2} the mean is 1.5, taken over the numbers
  // alone, which puts 1 at weight 0 and 2 at weight 2.
  const Case cases[] = {
      {"none keeps the scores", {1, 2, 3}, vorel::roulette(), max, {1, 2, 3}},
      {"none minimising: worst less each", {1, 2, 4}, vorel::roulette(), min, {3, 2, 0}},
      {"none: negative weighs nothing", {-1, 2, 3}, vorel::stochastic_universal(), max, {0, 2, 3}},
      {"linear, best twice the mean",
       {1, 2, 3, 4},
       vorel::roulette(Scaling::linear, 2.0),
       max,
       {0, 2 * third, 4 * third, 2}},
      {"linear, negative scores alike",
       {-4, -3, -2, -1},
       vorel::roulette(Scaling::linear, 2.0),
       max,
       {0, 2 * third, 4 * third, 2}},
      {"linear, tiny scores alike",
       {tiny, 2 * tiny, 3 * tiny, 4 * tiny},
       vorel::roulette(Scaling::linear, 2.0),
       max,
       {0, 2 * third, 4 * third, 2}},
      {"linear, minimising mirrors",
       {4, 3, 2, 1},
       vorel::roulette(Scaling::linear, 2.0),
       min,
       {0, 2 * third, 4 * third, 2}},
      {"linear, gentle factor",
       {1, 2, 3, 4},
       vorel::roulette(Scaling::linear, 1.5),
       max,
       {0.5, 5.0 / 6.0, 7.0 / 6.0, 1.5}},
      {"linear, outlier: the worst at 0, mean 1",
       {0, 10, 10, 10},
       vorel::roulette(Scaling::linear, 2.0),
       max,
       {0, 4 * third, 4 * third, 4 * third}},
      {"linear, outlier within reach",
       {0, 10, 10, 10},
       vorel::roulette(Scaling::linear, 1.2),
       max,
       {0.4, 1.2, 1.2, 1.2}},
      {"linear, all equal: alike",
       {5, 5, 5},
       vorel::roulette(Scaling::linear, 2.0),
       max,
       {1, 1, 1}},
      {"power of the scores", {0, 1, 2}, vorel::roulette(Scaling::power, 2.0), max, {0, 0.25, 1}},
      {"power, negative scores from the worst",
       {-2, -1, 0},
       vorel::roulette(Scaling::power, 2.0),
       max,
       {0, 0.25, 1}},
      {"power, huge exponent keeps the best",
       {0.99f, 1.0f},
       vorel::roulette(Scaling::power, 1e4),
       max,
       {std::pow(static_cast<double>(0.99f), 1e4), 1}},
      {"power, tiny scores",
       {tiny, 2 * tiny},
       vorel::roulette(Scaling::power, 3.0),
       max,
       {0.125, 1}},
      {"rank, ties share", {5, 1, 5, 3}, vorel::roulette(Scaling::rank), max, {3.5, 1, 3.5, 2}},
      {"rank, minimising", {5, 1, 5, 3}, vorel::roulette(Scaling::rank), min, {1.5, 4, 1.5, 3}},
      {"NaN weighs nothing", {nan, 1, 2}, vorel::roulette(Scaling::linear, 2.0), max, {0, 0, 2}},
      {"rank: NaN weighs nothing, the numbers rank among themselves",
       {nan, 5, 1, nan, 3},
       vorel::roulette(Scaling::rank),
       max,
       {0, 3, 1, 0, 2}},
      {"rank: NaN below -infinity", {nan, -inf, 2}, vorel::roulette(Scaling::rank), max, {0, 1, 2}},
      {"rank: NaN below +infinity, minimising",
       {inf, nan, 2, inf},
       vorel::roulette(Scaling::rank),
       min,
       {1.5, 0, 3, 1.5}},
      {"rank: all NaN", {nan, nan}, vorel::roulette(Scaling::rank), max, {0, 0}},
      {"infinity takes all", {inf, 1, inf}, vorel::roulette(Scaling::linear, 2.0), max, {1, 0, 1}},
      {"linear rank, pressure 2",
       {0.4f, 0.1f, 0.3f, 0.2f},
       vorel::linear_rank(2.0),
       max,
       {2, 0, 4 * third, 2 * third}},
      {"linear rank, pressure 1.5",
       {0.4f, 0.1f, 0.3f, 0.2f},
       vorel::linear_rank(1.5),
       max,
       {1.5, 0.5, 7.0 / 6.0, 5.0 / 6.0}},
      {"linear rank, ties share", {1, 1, 2}, vorel::linear_rank(2.0), max, {0.5, 0.5, 2}},
  };
  for (const Case &c : cases) {
    expect_weights(weights_of(c.scores, c.options, c.objective), c.weights, c.what);
  }
}

TEST(ScaledSelection, ScoresThatGiveNoWeightAreSelectedUniformlyNotFrozen) {
  struct Case {
    const char *what;
    std::vector<float> scores;
    vorel::SelectionOptions options;
  };
  // Without scaling a negative score weighs nothing, so four of them leave a wheel whose total is
  // 0 and no position on it means anything. Selection then has to fall back on a wheel with equal
  // parts, here 0.25 for each of the four slots.
  const Case cases[] = {
      {"all 0, linear", {0, 0, 0, 0}, vorel::roulette(vorel::Scaling::linear, 2.0)},
      {"all equal, power", {3, 3, 3, 3}, vorel::roulette(vorel::Scaling::power, 8.0)},
      {"all NaN, SUS", {nan, nan, nan, nan}, vorel::stochastic_universal()},
      {"all negative, SUS", {-1, -2, -3, -4}, vorel::stochastic_universal()},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring(c.scores);
    tribe->set_selection(c.options);
    vorel::srand(2);
    for (double f : frequencies(*tribe, 40000)) {
      EXPECT_NEAR(f, 0.25, 0.02) << c.what; // 0 or 1 for a frozen wheel
    }
  }
}

TEST(ScaledSelection, ANaNSlotIsNeverPickedWhileAnyScoreIsANumber) {
  // Rank scaling weighs a NaN nothing, roulette and stochastic universal
  // sampling alike, in either direction, -infinity and +infinity numbers
  // beside it included.
  struct Case {
    const char *what;
    std::vector<float> scores;
    vorel::Objective objective;
  };
  const auto max = vorel::Objective::maximise;
  const auto min = vorel::Objective::minimise;
  const Case cases[] = {
      {"NaN among numbers", {nan, 1, 2, 3}, max},
      {"NaN beside -infinity", {nan, -inf, nan, -inf}, max},
      {"NaN beside +infinity, minimising", {inf, nan, inf, nan}, min},
      {"one number", {nan, nan, nan, 0.5f}, min},
  };
  // The scheme is the outer loop so that both ways of picking meet the same generations. The seed
  // is set again for every tribe, which makes a failing pick number repeatable from its own case
  // alone.
  for (const auto &options :
       {vorel::roulette(vorel::Scaling::rank), vorel::stochastic_universal(vorel::Scaling::rank)}) {
    for (const Case &c : cases) {
      auto tribe = tribe_scoring(c.scores);
      tribe->set_objective(c.objective);
      tribe->set_selection(options);
      vorel::srand(3);
      for (int k = 0; k < 4000; ++k) {
        const int slot = slot_of(tribe->select());
        // This looks at the score of the picked slot rather than at an expected slot, since any
        // slot with a number is a right answer. Infinite scores pass, because std::isnan() is true
        // of NaN only.
        ASSERT_FALSE(std::isnan(c.scores[static_cast<std::size_t>(slot)]))
            << c.what << ", scheme " << static_cast<int>(options.scheme) << ", pick " << k;
      }
    }
  }
}

TEST(ScaledSelection, LinearRankingRanksANaNBelowEveryNumber) {
  // {NaN, -inf, 1}: ranks 0, 1 and 2, weights 2 - s, 1 and s, where NaN and
  // -infinity once shared ranks 0 and 1. At pressure 2 NaN weighs nothing.
  struct Case {
    double pressure;
    double u;
    int slot;
  };
  // At pressure 1.5 the weights 0.5, 1 and 1.5 sum to 0.5, 1.5 and 3. A draw of 0.1 stands for
  // position 0.3 in slot 0, 0.2 for 0.6 in slot 1, 0.49 for 1.47 still in slot 1 and 0.51 for 1.53
  // in slot 2. At pressure 2 the sums are 0, 1 and 3, so even position 0 passes over the NaN to
  // slot 1.
  const Case cases[] = {{1.5, 0.1, 0}, {1.5, 0.2, 1}, {1.5, 0.49, 1}, {1.5, 0.51, 2},
                        {2.0, 0.0, 1}, {2.0, 0.3, 1}, {2.0, 0.34, 2}};
  for (const Case &c : cases) {
    auto tribe = tribe_scoring({nan, -inf, 1});
    tribe->set_selection(vorel::linear_rank(c.pressure));
    vorel::DrawScript script(unit_draws(c.u));
    EXPECT_EQ(slot_of(tribe->select()), c.slot) << "pressure " << c.pressure << ", u = " << c.u;
  }
}

TEST(ScaledSelection, RouletteOverWeightsPicksThePositionsSlot) {
  // Linear ranking of {0.4, 0.1, 0.3, 0.2} at pressure 2 weighs them 2, 0,
  // 4/3 and 2/3: cumulative 2, 2, 10/3 and 4 of a total 4.
  struct Case {
    double u;
    int slot;
  };
  // The draws sit on both sides of each boundary. 0.49 is position 1.96 in slot 0 and 0.51 is
  // 2.04, which goes to slot 2 because slot 1 has no width; 0.83 is 3.32, just below 10/3, and
  // 0.84 is 3.36, just above.
  const Case cases[] = {{0.0, 0}, {0.49, 0}, {0.51, 2}, {0.83, 2}, {0.84, 3}, {0.999, 3}};
  // One tribe serves all the draws, because select() leaves the generation as it is and the
  // weights therefore stay valid. Each script ends with its turn of the loop, so the next one
  // starts with its own two draws.
  auto tribe = tribe_scoring({0.4f, 0.1f, 0.3f, 0.2f});
  tribe->set_selection(vorel::linear_rank(2.0));
  for (const Case &c : cases) {
    vorel::DrawScript script(unit_draws(c.u));
    EXPECT_EQ(slot_of(tribe->select()), c.slot) << "u = " << c.u;
  }
}

// Roulette over weights finds a position's slot within its part of the
// wheel: the slot a search of the whole wheel finds, at every boundary
// between slots and beside it, with runs of slots that weigh nothing.
TEST(ScaledSelection, EveryPositionPicksTheSlotTheWholeWheelGives) {
  const std::vector<std::vector<float>> generations = {
      {5, 5, 5, 1, 9, 9, 2, 5, 5},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
      {0.5f, 1e-7f, 1e7f, 3, 3, 3, 3, 2.5f, 1e7f, 1e7f, 8},
      {7, 7, 7},
  };
  for (const std::vector<float> &scores : generations) {
    auto tribe = tribe_scoring(scores);
    tribe->set_objective(vorel::Objective::minimise);
    // The wheel as minimising roulette builds it: goodness -score, less the
    // lowest goodness, summed in slot order.
    double lowest = std::numeric_limits<double>::infinity();
    // The lowest goodness is that of the largest score. Taking it away makes every weight zero or
    // more: {5, 5, 5, 1, 9, 9, 2, 5, 5} weighs 4, 4, 4, 8, 0, 0, 7, 4, 4, and the two 9s can never
    // be picked.
    for (float x : scores) {
      lowest = std::min(lowest, -static_cast<double>(x));
    }
    std::vector<double> cumulative;
    double total = 0.0;
    // Slot order matters, since floating point sums depend on the order of the additions. Adding
    // in another order could move a boundary by a rounding step, and the draws next to it would
    // then expect a different slot.
    for (float x : scores) {
      total += -static_cast<double>(x) - lowest;
      cumulative.push_back(total);
    }
    // Equal scores, as in {7, 7, 7}, all weigh 0. The wheel becomes 1, 2, 3, so every slot has a
    // part of the same width and total is no longer 0 when it is divided by below.
    if (!(total > 0.0)) {
      for (std::size_t i = 0; i < cumulative.size(); ++i) {
        cumulative[i] = static_cast<double>(i) + 1.0;
      }
      total = cumulative.back();
    }
    std::vector<long> grid; // draw_unit's 30 bits at every boundary and next to it
    for (double c : cumulative) {
      // The last boundary is the total itself and maps to 2^30, one more than the largest draw,
      // and the first may reach below 0 when d is subtracted. Both ends are therefore clamped to
      // the range from 0 to 2^30 - 1, at the price of some repeated draws.
      const auto at = static_cast<long>(c / total * 1073741824.0);
      for (long d = -2; d <= 2; ++d) {
        grid.push_back(std::min(std::max(at + d, 0L), (1L << 30) - 1));
      }
    }
    for (long bits : grid) {
      const double position = static_cast<double>(bits) / 1073741824.0 * total;
      // upper_bound() finds the first sum strictly above the position. Slots of weight 0 repeat
      // the sum before them and are passed over: with sums 12, 20, 20, 20, 27 for slots 2 to 6,
      // position 20 belongs to slot 6. With lower_bound() it would fall to slot 3.
      const auto found =
          std::upper_bound(cumulative.begin(), cumulative.end(), position) - cumulative.begin();
      // Should no sum lie above the position, found is the number of slots; the last slot then
      // takes it rather than an index past the end.
      const int expected = std::min(static_cast<int>(found), static_cast<int>(scores.size()) - 1);
      vorel::DrawScript script({static_cast<int>(bits >> 15), static_cast<int>(bits & 32767)});
      EXPECT_EQ(slot_of(tribe->select()), expected) << "draw bits " << bits;
    }
  }
}

TEST(StochasticUniversalSampling, EverySlotGetsWithinOneOfItsShare) {
  // Shares of 8 picks: 0.5 for each of the first four, 1 and 1, 2 and 2.
  const std::vector<float> scores{1, 1, 1, 1, 2, 2, 4, 4};
  auto tribe = tribe_scoring(scores);
  tribe->set_selection(vorel::stochastic_universal());
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    vorel::srand(seed);
    std::vector<int> picked(scores.size(), 0);
    // Eight picks for eight slots make one whole sample. The bounds hold for a whole sample only,
    // so the number of picks has to stay equal to the number of slots.
    for (int k = 0; k < 8; ++k) {
      ++picked[static_cast<std::size_t>(slot_of(tribe->select()))];
    }
    for (std::size_t i = 0; i < scores.size(); ++i) {
      // The scores sum to 16. A share of 0.5 allows 0 or 1 picks, while for the whole shares 1 and
      // 2 floor and ceil agree, so those slots must be picked exactly that often for each seed.
      // Independent roulette spins would soon break this.
      const double share = 8.0 * scores[i] / 16.0;
      EXPECT_GE(picked[i], std::floor(share)) << "seed " << seed << ", slot " << i;
      EXPECT_LE(picked[i], std::ceil(share)) << "seed " << seed << ", slot " << i;
    }
  }
}

TEST(StochasticUniversalSampling, ACycleSamplesItsParentsOnceAndShufflesThem) {
  // With shares of exactly 2, 1, 1 and 0 of four picks, a cycle's two pairs
  // take slot 0 twice, slots 1 and 2 once, slot 3 never, in some order.
  auto tribe = tribe_scoring({4, 2, 2, 0});
  tribe->set_selection(vorel::stochastic_universal());
  // Rates below zero keep crossover and mutation out of the cycle. Each child is then a copy of
  // its parent, and its score tells which slot was selected.
  tribe->set_crossover_rate(-1.0f);
  tribe->set_mutation_rate(-1.0f);
  vorel::srand(4);
  tribe->cycle();
  std::vector<float> children;
  children.reserve(4);
  for (int i = 0; i < 4; ++i) {
    children.push_back(tribe->get_score(i));
  }
  // The shuffle makes the order of the children depend on the seed, so they are compared sorted.
  // Slot 0 appears as two 4s, slots 1 and 2 as a 2 each, and a 0 from slot 3 would show up at the
  // front.
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<float>{2, 2, 4, 4}));
}

// --- the settings ----------------------------------------------------------

TEST(SelectionSettings, RefusesWhatNoSchemeCanTakeAndKeepsTheSelection) {
  using vorel::Scaling;
  using vorel::Selection;
  // The next few options are altered by hand because each pairs a scheme with a parameter that it
  // does not use. Such a pair has to be refused rather than ignored, so a caller learns that the
  // parameter would have no effect.
  vorel::SelectionOptions scaled_tournament = vorel::tournament(3);
  scaled_tournament.scaling = Scaling::rank;
  vorel::SelectionOptions uniform_with_factor;
  uniform_with_factor.scheme = Selection::uniform;
  uniform_with_factor.scaling_factor = 3.0;
  vorel::SelectionOptions roulette_of_three = vorel::roulette();
  roulette_of_three.tournament_size = 3;
  vorel::SelectionOptions rank_with_factor = vorel::roulette(Scaling::rank, 4.0);
  vorel::SelectionOptions unknown;
  unknown.scheme = static_cast<Selection>(2);
  vorel::SelectionOptions unknown_scaling = vorel::roulette(static_cast<Scaling>(9), 2.0);
  // The limits follow from the weights. Linear ranking gives the worst 2 - s and the best s, so a
  // pressure of 2.01 would make the worst weigh -0.01 and 0.99 would favour the worst over the
  // best. Linear scaling by 1 and a power of 0 would both flatten every difference between scores.
  const vorel::SelectionOptions bad[] = {
      vorel::tournament(1),
      vorel::tournament(0),
      vorel::tournament(-4),
      vorel::tournament(5), // more entrants than the tribe's 4 slots
      vorel::tournament(std::numeric_limits<int>::max()),
      vorel::linear_rank(0.99),
      vorel::linear_rank(2.01),
      vorel::linear_rank(static_cast<double>(nan)),
      vorel::roulette(Scaling::linear, 1.0),
      vorel::roulette(Scaling::linear, std::numeric_limits<double>::infinity()),
      vorel::roulette(Scaling::power, 0.0),
      vorel::roulette(Scaling::power, static_cast<double>(nan)),
      scaled_tournament,
      uniform_with_factor,
      roulette_of_three,
      rank_with_factor,
      unknown,
      unknown_scaling,
  };
  auto tribe = tribe_scoring({1, 2, 3, 4});
  // A scheme other than the default is installed first, so that a refusal which put the defaults
  // back would be seen as well as one which let part of the bad options through.
  tribe->set_selection(vorel::tournament(2));
  for (const vorel::SelectionOptions &o : bad) {
    EXPECT_THROW(tribe->set_selection(o), std::invalid_argument);
    EXPECT_EQ(tribe->get_settings().selection.scheme, Selection::tournament);
    EXPECT_EQ(tribe->get_settings().selection.tournament_size, 2);
  }
}

TEST(SelectionSettings, RefusesBadElitesMigrationAndObjectiveAndKeepsTheSettings) {
  auto tribe = tribe_scoring({1, 2, 3, 4});
  struct Case {
    const char *what;
    // A plain function pointer is enough, because the lambdas capture nothing and convert to it.
    // Each changes one field, so the exception can be put down to that field.
    void (*spoil)(vorel::Settings &);
  };
  const Case cases[] = {
      {"negative elites", [](vorel::Settings &s) { s.elites = -1; }},
      {"more elites than slots", [](vorel::Settings &s) { s.elites = 5; }},
      {"negative migration interval", [](vorel::Settings &s) { s.migration_interval = -1; }},
      {"more migrants than slots", [](vorel::Settings &s) { s.migrants = 5; }},
      {"negative migrants", [](vorel::Settings &s) { s.migrants = -1; }},
      {"unknown objective",
       [](vorel::Settings &s) { s.objective = static_cast<vorel::Objective>(3); }},
  };
  for (const Case &c : cases) {
    // Each case starts from a fresh copy of the tribe's settings. The copy alone is spoiled, so a
    // refused set_settings() must leave the tribe at its default of no elites and maximising.
    vorel::Settings s = tribe->get_settings();
    c.spoil(s);
    EXPECT_THROW(tribe->set_settings(s), std::invalid_argument) << c.what;
    EXPECT_EQ(tribe->get_settings().elites, 0) << c.what;
    EXPECT_EQ(tribe->get_settings().objective, vorel::Objective::maximise) << c.what;
  }
  // As many elites as slots is the largest number allowed; the table above refuses 5 for the same
  // tribe of 4.
  EXPECT_NO_THROW(tribe->set_elites(4));
}

TEST(SelectionSettings, IntegerCodesStillMeanRouletteForAllButOne) {
  // Whatever scheme set_selection chose, set_select_type(int) puts back what
  // the code has always meant: 1 uniform, anything else roulette.
  const std::vector<float> scores{0.5f, 1.5f, 0.25f, 2.0f};
  // A tournament is installed before every code, since a tribe that is already on roulette would
  // pass even if set_select_type() ignored the code.
  for (int code : {0, 2, 3, 4, 16, 17, 18, -1, 99}) {
    auto tribe = tribe_scoring(scores);
    tribe->set_selection(vorel::tournament(3));
    tribe->set_select_type(code);
    EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::roulette) << code;
    // One draw decides a roulette pick here, unlike the two that the weighted wheel takes. The
    // values include both ends of the draw's range, 0 and 32767, and the expected slot comes from
    // scanning the scores one after the other, a computation kept outside the library.
    for (int d : {0, 9000, 20000, 32767}) {
      vorel::DrawScript script({d});
      const float choice = vorel::detail::roulette_choice(d, support::single_sum(scores));
      EXPECT_EQ(slot_of(tribe->select()), support::scan_roulette(scores, choice))
          << "code " << code << ", draw " << d;
    }
  }
  auto tribe = tribe_scoring(scores);
  tribe->set_selection(vorel::linear_rank(1.5));
  tribe->set_select_type(1);
  EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::uniform);
  // Uniform selection takes the draw modulo the number of slots: 6 % 4 = 2.
  vorel::DrawScript script({6});
  EXPECT_EQ(slot_of(tribe->select()), 2);
}

TEST(SelectionSettings, TheCodeTheSchemeAndTheSettingsAlwaysAgree) {
  // set_select_type(1) is uniform selection in get_settings() too, so that
  // any setter after it, or the settings read back and installed, keeps it.
  struct Case {
    const char *what;
    void (*then)(Tribe &);
  };
  // Each entry acts on a tribe that already holds code 1, and would lose uniform selection if the
  // code and the scheme were kept apart and only one of them were carried along. The last entry
  // goes through a file twice, so it needs both the writing and the reading to keep the two in
  // step.
  const Case cases[] = {
      {"nothing", [](Tribe &) {}},
      {"no elites", [](Tribe &t) { t.set_elites(0); }},
      {"the settings read back",
       [](Tribe &t) { t.set_settings(vorel::Settings(t.get_settings())); }},
      {"maximising", [](Tribe &t) { t.set_objective(vorel::Objective::maximise); }},
      {"re-scoring", [](Tribe &t) { t.set_rescore_unchanged(true); }},
      {"a checkpoint loaded into a new tribe, and back",
       [](Tribe &t) {
         const std::vector<unsigned char> file = vorel::encode_checkpoint(t);
         auto fresh = tribe_scoring({0.5f, 1.5f, 0.25f, 2.0f});
         vorel::decode_checkpoint(*fresh, file.data(), file.size());
         // Inside the lambda this leaves only the lambda on failure. The checks after then() still
         // run, on the tribe as it was before the load.
         ASSERT_EQ(fresh->get_settings().selection.scheme, vorel::Selection::uniform);
         const std::vector<unsigned char> again = vorel::encode_checkpoint(*fresh);
         EXPECT_EQ(again, file) << "the file is written as before: the code alone";
         vorel::decode_checkpoint(t, again.data(), again.size());
       }},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring({0.5f, 1.5f, 0.25f, 2.0f});
    tribe->set_select_type(1);
    c.then(*tribe);
    EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::uniform) << c.what;
    vorel::DrawScript script({6});
    EXPECT_EQ(slot_of(tribe->select()), 2) << c.what << ": uniform picks d % n";
  }
  // And back: any other code is roulette in both.
  auto tribe = tribe_scoring({0.5f, 1.5f, 0.25f, 2.0f});
  // Both codes are set in turn, so the roulette seen at the end has to replace a uniform selection
  // and cannot be the default left untouched. The setter between them and the check must not bring
  // uniform back.
  tribe->set_select_type(1);
  tribe->set_select_type(7);
  tribe->set_elites(0);
  EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::roulette);
}

// Eight fills are enough for two tribes of four and for two of three. The indices in gene 1 run on
// through all of them and do not start again at 0 for the second tribe.
std::vector<fixture::Genes> eight_fills() {
  std::vector<fixture::Genes> fills;
  fills.reserve(8);
  for (int i = 0; i < 8; ++i) {
    fills.push_back(scored_as(static_cast<float>(i), static_cast<float>(i)));
  }
  return fills;
}

TEST(SelectionSettings, AFileWhoseCodeAndSchemeDisagreeIsRefused) {
  // A file leaves the scheme out where the code says it, so code 1 alone is
  // uniform; a scheme beside a code that says otherwise is no state a tribe
  // can hold.
  struct Case {
    int code;
    std::optional<vorel::Selection> scheme;
    bool loads;
    vorel::Selection read;
  };
  using S = vorel::Selection;
  // A refused file must leave the reading tribe as it was, so the scheme read in those rows is
  // roulette, the default of a new tribe, whatever the file says. Code 1 with uniform stated
  // beside it is redundant but consistent, and loads.
  const Case cases[] = {
      {1, std::nullopt, true, S::uniform},    {1, S::uniform, true, S::uniform},
      {7, std::nullopt, true, S::roulette},   {0, S::uniform, false, S::roulette},
      {1, S::tournament, false, S::roulette}, {5, S::uniform, false, S::roulette},
  };
  const std::vector<float> scores{0.5f, 1.5f, 0.25f, 2.0f};
  for (const Case &c : cases) {
    auto saved = tribe_scoring(scores);
    // The file is put together by hand because encode_checkpoint() writes what a tribe holds, and
    // no tribe can hold a code and a scheme that disagree. Entry 6 of the settings carries the
    // scheme as a 32-bit number and is added only where the case states one.
    support::TribeFile file = support::TribeFile::of(*saved, support::single_sum(scores));
    file.set_settings(0.7f, 0.001f, 3, c.code, 1);
    if (c.scheme) {
      file.settings.push_back({6, support::u32_bytes(static_cast<std::uint32_t>(*c.scheme))});
    }
    // The file is read into a second tribe, so that the scheme checked at the end cannot be a
    // leftover of the one the file was made from.
    auto tribe = tribe_scoring(scores);
    const std::vector<unsigned char> bytes = file.bytes();
    // Both outcomes are checked on their own path: reaching the line after the decoding means the
    // file was accepted, and the handler also wants the right fault. Another kind of exception is
    // not caught and fails the test.
    try {
      vorel::decode_checkpoint(*tribe, bytes.data(), bytes.size());
      EXPECT_TRUE(c.loads) << "code " << c.code << " loaded beside its scheme";
    } catch (const vorel::CheckpointError &e) {
      EXPECT_FALSE(c.loads) << e.what();
      EXPECT_EQ(e.fault(), vorel::CheckpointFault::bad_value) << e.what();
    }
    EXPECT_EQ(tribe->get_settings().selection.scheme, c.read) << "code " << c.code;
  }
}

TEST(SelectionSettings, AMultiTribeObjectKeepsTheCodeThroughOtherSetters) {
  fixture::reset(eight_fills());
  vorel::PopulationMT<float> tribes(2, 4, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  tribes.set_select_type(1);
  tribes.set_elites(0);
  // Reading the settings back and installing them is a step that could lose the code, so each
  // tribe is looked at afterwards rather than the settings of the whole object.
  tribes.set_settings(vorel::Settings(tribes.get_settings()));
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(tribes.get_tribe(t).get_settings().selection.scheme, vorel::Selection::uniform);
  }
}

TEST(SelectionSettings, ATournamentMayNotOutnumberTheTribe) {
  // Each entrant costs a draw: a tournament of INT_MAX took seconds a pick.
  auto tribe = tribe_scoring({1, 2, 3, 4});
  EXPECT_NO_THROW(tribe->set_selection(vorel::tournament(4)));
  EXPECT_THROW(tribe->set_selection(vorel::tournament(5)), std::invalid_argument);
  vorel::Settings s = tribe->get_settings();
  // Going through set_settings() shows that the limit holds there too and not only in
  // set_selection(). The tournament of 4 accepted before must survive both refusals.
  s.selection.tournament_size = std::numeric_limits<int>::max();
  EXPECT_THROW(tribe->set_settings(s), std::invalid_argument);
  EXPECT_EQ(tribe->get_settings().selection.tournament_size, 4);
  // The limit is the number of slots, but never less than 2. A tribe of one can therefore still
  // take the default tournament, in which its only slot is drawn twice.
  auto lone = tribe_scoring({1});
  EXPECT_NO_THROW(lone->set_selection(vorel::tournament(2))) << "2 in a tribe of one";
  EXPECT_THROW(lone->set_selection(vorel::tournament(3)), std::invalid_argument);
  fixture::reset(eight_fills());
  vorel::PopulationMT<float> tribes(2, 3, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  // The limit counts the slots of one tribe: 4 entrants are refused although the two tribes have 6
  // slots together, because a tournament draws its entrants within a single tribe.
  EXPECT_THROW(tribes.set_selection(vorel::tournament(4)), std::invalid_argument);
  EXPECT_EQ(tribes.get_settings().selection.scheme, vorel::Selection::roulette);
  EXPECT_NO_THROW(tribes.set_selection(vorel::tournament(3)));
}

TEST(SelectionSettings, NamedSchemesWithoutACodeTakeTheirDefaultParameters) {
  auto tribe = tribe_scoring({1, 2, 3, 4});
  tribe->set_select_type(vorel::Selection::tournament);
  EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::tournament);
  EXPECT_EQ(tribe->get_settings().selection.tournament_size, 2);
  tribe->set_select_type(vorel::Selection::stochastic_universal);
  EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::stochastic_universal);
  tribe->set_select_type(vorel::Selection::roulette);
  EXPECT_EQ(tribe->get_settings().selection.scheme, vorel::Selection::roulette);
}

TEST(SelectionSettings, SettingTheDefaultsChangesNoDrawNorCall) {
  // Returns the scored chromosomes and the next draw after five cycles. Two equal results mean
  // that the same children were scored in the same order and that the generator was advanced
  // equally far, which a matching population alone would not show.
  auto run = [](bool set_defaults) {
    auto tribe = tribe_scoring({0.5f, 1.5f, 0.25f, 2.0f, 1.0f});
    tribe->set_crossover_rate(0.8f);
    tribe->set_mutation_rate(0.3f);
    if (set_defaults) {
      // Installed after the two rates, so the runs can agree only if the default settings leave
      // the crossover and mutation rates as they were.
      tribe->set_settings(vorel::Settings{});
      tribe->set_selection(vorel::roulette());
    }
    // Seeded only after the setup, so that a draw made while building or configuring the tribe
    // could not shift the cycles being compared.
    vorel::srand(8);
    for (int c = 0; c < 5; ++c) {
      tribe->cycle();
    }
    return std::make_pair(fixture::script.scored, vorel::rand());
  };
  EXPECT_EQ(run(true), run(false));
}

} // namespace

// --- the selector's working against the literal computations ---------------

namespace {
namespace fast_paths {

using vorel::detail::Selector;
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Generations that trip a preparation or a pick that is not the literal one:
// ties, zeros of both signs, NaN, infinities of both signs, extremes, runs of
// slots that weigh nothing, and a tribe of the common size with many ties.
std::vector<std::vector<float>> awkward_generations() {
  std::vector<std::vector<float>> out = {
      {5, 5, 5, 1, 9, 9, 2, 5, 5},
      {0.0f, -0.0f, 0.0f, -0.0f},
      {1, nan, 1, 1, nan},
      {nan, nan, nan},
      {-inf, nan, 3, -inf},
      {inf, 1, inf, -inf, nan},
      {-inf, -inf, 2},
      {1e-45f, 3e38f, -3e38f, 0.5f, 7},
      {0.5f, 1e-7f, 1e7f, 3, 3, 3, 3, 2.5f, 1e7f, 1e7f, 8},
      {7},
  };
  // 37 leaves 2 when divided by 7, so the first term runs through the seven values from 0 to 1.5
  // and each is shared by dozens of slots. Every 50th slot gets 100 more, which makes eight slots,
  // such as slot 50 with 100.5, stand far above the rest.
  std::vector<float> many(400);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i] = static_cast<float>(i * 37 % 7) * 0.25f + (i % 50 == 0 ? 100.0f : 0.0f);
  }
  out.push_back(many);
  return out;
}

const vorel::Objective objectives[] = {vorel::Objective::maximise, vorel::Objective::minimise};

// Comparing bits tells 0.0 from -0.0, which == calls equal, and lets two NaNs of the same pattern
// match, which == never does. Copying with memcpy is the well-defined way to read a double's bytes
// as an integer.
std::uint64_t bits_of(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

vorel::Settings tournament_of(int size, vorel::Objective o) {
  vorel::Settings s;
  s.selection = vorel::tournament(size);
  s.objective = o;
  return s;
}

// Bit for bit, zeros' signs included, over every kind of float and a stride
// through all bit patterns.
TEST(SelectorFastPaths, OrderKeysAreTheOrderKeyOfEveryScore) {
  std::vector<float> scores = {0.0f, -0.0f, inf, -inf, nan, -nan, 1e-45f, -1e-45f, 3.4e38f};
  // 65537 is 2^16 + 1, so the upper and lower halves of b are equal and each of the 65536 possible
  // upper halves comes up once. That covers both signs and all exponents, NaNs and infinities
  // included. The counter has 64 bits because the last value is 2^32 - 1, and a 32-bit one would
  // wrap round and never end.
  for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 65537) {
    const auto bits = static_cast<std::uint32_t>(b);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    scores.push_back(f);
  }
  std::vector<double> keys(scores.size());
  for (vorel::Objective o : objectives) {
    vorel::detail::order_keys(scores.data(), static_cast<int>(scores.size()), o, keys.data());
    for (std::size_t i = 0; i < scores.size(); ++i) {
      ASSERT_EQ(bits_of(keys[i]), bits_of(vorel::detail::order_key(scores[i], o)))
          << "score " << scores[i] << ", minimising " << (o == vorel::Objective::minimise);
    }
  }
}

TEST(SelectorFastPaths, OneEliteIsTheFirstOfTheWholeRanking) {
  for (const std::vector<float> &scores : awkward_generations()) {
    const int n = static_cast<int>(scores.size());
    for (vorel::Objective o : objectives) {
      Selector selector;
      selector.reserve(n);
      // The first answer is copied into an int before the same selector is asked again, so the
      // comparison does not depend on whether the second call reuses the storage of the first.
      // With tied best scores it is the tie order that is being compared.
      const int one = selector.best_slots(scores.data(), n, o, 1)[0];
      EXPECT_EQ(one, selector.best_slots(scores.data(), n, o, n)[0])
          << "tribe of " << n << ", minimising " << (o == vorel::Objective::minimise);
    }
  }
}

// The literal tournament: entrants drawn % n, an entrant replacing the
// winner only when its key is higher.
int literal_tournament(const std::vector<float> &scores, vorel::Objective o, int size,
                       const std::vector<int> &draws, std::size_t &next) {
  // next is shared with the caller and moves on by size draws per call, so successive calls walk
  // through one long list just as the selector walks through the script. The strict comparison is
  // what leaves a tie with the entrant drawn first.
  const auto n = static_cast<int>(scores.size());
  int winner = draws[next++] % n;
  for (int e = 1; e < size; ++e) {
    const int entrant = draws[next++] % n;
    if (vorel::detail::order_key(scores[static_cast<std::size_t>(entrant)], o) >
        vorel::detail::order_key(scores[static_cast<std::size_t>(winner)], o)) {
      winner = entrant;
    }
  }
  return winner;
}

// Every draw at every entrant's place (pick j's entrant e draws
// (j * (2e + 1) + 977 e) mod 32768, a permutation of the draws for each e),
// scripted; then the generator's own draws, held in registers by a Run.
TEST(SelectorFastPaths, TournamentPicksAreTheLiteralOnesForEveryDraw) {
  // All these tribes have at most 400 slots, so one draw modulo n gives an entrant and the literal
  // version may read the list directly. A tribe larger than the range of a draw needs the
  // generator's own route, which the next test takes.
  for (const std::vector<float> &scores : awkward_generations()) {
    const int n = static_cast<int>(scores.size());
    for (vorel::Objective o : objectives) {
      for (int size : {2, 4, 7}) {
        Selector selector;
        selector.reserve(n);
        selector.prepare(scores.data(), n, tournament_of(size, o));
        std::vector<int> draws;
        for (int j = 0; j <= vorel::rand_max; ++j) {
          for (int e = 0; e < size; ++e) {
            // The factor 2e + 1 is odd and so shares no divisor with 32768, which is why each
            // entrant's place sees all the draws once. The offset keeps the entrants of pick 0
            // apart: they draw 0, 977, 1954 and so on, not 0 every time.
            draws.push_back((j * (2 * e + 1) + 977 * e) % (vorel::rand_max + 1));
          }
        }
        // The script and next read the same list, one for the selector and one for
        // literal_tournament(). Each pick takes size draws from both; if the selector took one
        // more or fewer, all later picks would be compared against the wrong entrants.
        std::size_t next = 0;
        vorel::DrawScript script(draws);
        vorel::detail::HeldDraws held;
        for (int j = 0; j <= vorel::rand_max; ++j) {
          const int expected = literal_tournament(scores, o, size, draws, next);
          ASSERT_EQ(selector.pick(held), expected) << "pick " << j << " of a tribe of " << n;
        }
      }
    }
  }
}

TEST(SelectorFastPaths, TournamentPicksFromTheGeneratorAreTheLiteralOnes) {
  std::vector<std::vector<float>> generations = awkward_generations();
  // 40000 slots are more than the 32768 values of one draw, so a single draw could not reach the
  // last ones. The scores repeat every 301 slots, which keeps ties frequent.
  std::vector<float> wide(40000); // entrants of two draws each
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<float>(i % 301);
  }
  generations.push_back(wide);
  for (const std::vector<float> &scores : generations) {
    const int n = static_cast<int>(scores.size());
    for (vorel::Objective o : objectives) {
      Selector selector;
      selector.reserve(n);
      selector.prepare(scores.data(), n, tournament_of(4, o));
      constexpr int picks = 3000;
      vorel::srand(41);
      std::vector<int> seen;
      {
        // The inner block ends the life of held before vorel::rand() is called below. The picks
        // work on draws held in it, so the generator can be relied on to stand after them only
        // once it is gone.
        vorel::detail::HeldDraws held;
        for (int j = 0; j < picks; ++j) {
          seen.push_back(selector.pick(held));
        }
      }
      const int after = vorel::rand();
      vorel::srand(41);
      for (int j = 0; j < picks; ++j) {
        // Replays the same seed with one library draw per entrant and no preparation. The draw
        // that follows must match as well, since equal winners alone would not show that the same
        // number of draws was used.
        int winner = vorel::detail::draw_below(n);
        for (int e = 1; e < 4; ++e) {
          const int entrant = vorel::detail::draw_below(n);
          if (vorel::detail::order_key(scores[static_cast<std::size_t>(entrant)], o) >
              vorel::detail::order_key(scores[static_cast<std::size_t>(winner)], o)) {
            winner = entrant;
          }
        }
        ASSERT_EQ(seen[static_cast<std::size_t>(j)], winner) << "pick " << j << " of " << n;
      }
      EXPECT_EQ(vorel::rand(), after) << "the draws after the picks, tribe of " << n;
    }
  }
}

// Roulette over unscaled weights: the running sums of scaled_weights(),
// the literal five passes, and the slot a search of the whole wheel finds,
// at every boundary between slots and beside it and at positions at random;
// scripted, then from the generator through a Run.
TEST(SelectorFastPaths, UnscaledRoulettePicksTheWholeWheelsSlot) {
  for (const std::vector<float> &scores : awkward_generations()) {
    const int n = static_cast<int>(scores.size());
    for (vorel::Objective o : objectives) {
      vorel::Settings s;
      s.objective = o;
      std::vector<double> g(scores.size());
      std::vector<double> cumulative(scores.size());
      // Only scaling by rank needs the worst-first order. The weights here are unscaled, so the
      // array is there to fill the parameter and its zeros are no ranking.
      std::vector<int> unused(scores.size(), 0);
      for (std::size_t i = 0; i < scores.size(); ++i) {
        g[i] = vorel::detail::goodness(scores[i], o);
      }
      // The weights are written straight into cumulative and summed in place by the loop after it,
      // where c is read as a weight before it is overwritten with the running total.
      vorel::detail::scaled_weights(g.data(), n, s.selection, o, unused.data(), scores.data(),
                                    cumulative.data());
      double total = 0.0;
      for (double &c : cumulative) {
        total += c;
        c = total;
      }
      // Written as !(total > 0.0) so that a NaN total counts as no weight too; an infinite one is
      // caught by isfinite(). In each of these cases the wheel becomes 1, 2, 3 and so on, and top
      // is the number of slots.
      if (!(total > 0.0) || !std::isfinite(total)) {
        for (std::size_t i = 0; i < cumulative.size(); ++i) {
          cumulative[i] = static_cast<double>(i) + 1.0;
        }
      }
      const double top = cumulative.back();
      std::vector<long> grid;
      for (double c : cumulative) {
        const auto at = static_cast<long>(c / top * 1073741824.0);
        for (long d = -2; d <= 2; ++d) {
          grid.push_back(std::min(std::max(at + d, 0L), (1L << 30) - 1));
        }
      }
      // The boundaries test the edges and these 2000 draws the inside of the parts. They are
      // collected before any script is in place, so they come from the seeded generator.
      vorel::srand(7);
      for (int k = 0; k < 2000; ++k) {
        grid.push_back(vorel::detail::draw_30_bits());
      }
      const auto slot_for = [&](long bits) {
        const double position = static_cast<double>(bits) / 1073741824.0 * top;
        const auto found =
            std::upper_bound(cumulative.begin(), cumulative.end(), position) - cumulative.begin();
        return std::min(static_cast<int>(found), n - 1);
      };
      Selector selector;
      selector.reserve(n);
      // The settings hold nothing but the objective, and the selection left at its default is
      // roulette without scaling, the case this test is about.
      selector.prepare(scores.data(), n, s); // roulette without scaling
      for (long bits : grid) {
        vorel::DrawScript script({static_cast<int>(bits >> 15), static_cast<int>(bits & 32767)});
        ASSERT_EQ(selector.pick(), slot_for(bits)) << "draw bits " << bits << " of " << n;
      }
      vorel::srand(8);
      std::vector<int> seen;
      {
        vorel::detail::HeldDraws held;
        for (int k = 0; k < 2000; ++k) {
          seen.push_back(selector.pick(held));
        }
      }
      // The same seed is run again with draw_30_bits(), one position per pick. A selector that put
      // the two draws together in another order, or used a different number of them, would part
      // from this at once.
      vorel::srand(8);
      for (int k = 0; k < 2000; ++k) {
        ASSERT_EQ(seen[static_cast<std::size_t>(k)], slot_for(vorel::detail::draw_30_bits()))
            << "pick " << k << " of " << n;
      }
    }
  }
}

// Every kind of float at every place of a block of four, and a stride
// through all bit patterns: what the unscaled weights' blocks must treat as
// the scores one at a time do.
std::vector<std::vector<float>> float_classes() {
  const std::vector<float> kinds = {0.0f,    -0.0f,   inf,      -inf, nan,   -nan, 1e-45f,
                                    -1e-45f, 3.4e38f, -3.4e38f, 1.0f, -2.5f, 7.0f};
  std::vector<std::vector<float>> out;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (std::size_t at = 0; at < 5; ++at) {
      // Nine scores make two blocks of four and one left over. The second odd value stands four
      // places after the first, so it has the same place in the next block, and at = 4 puts it on
      // the leftover score. With at no more than 4, the index at + 4 stays within the nine.
      std::vector<float> scores(9, 3.0f);
      scores[at] = kinds[k];
      scores[at + 4] = kinds[(k + 3) % kinds.size()];
      out.push_back(scores);
    }
  }
  std::vector<float> strided;
  for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 65537) {
    const auto bits = static_cast<std::uint32_t>(b);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    strided.push_back(f);
  }
  out.push_back(strided);
  return out;
}

// The running weights of roulette without scaling, for every length of
// every generation (so every way a block of scores can end), bit for bit
// with the literal five passes, the blocks with the one-at-a-time loops.
TEST(SelectorFastPaths, UnscaledRunningWeightsAreTheLiteralSumsBitForBit) {
  std::vector<std::vector<float>> generations = awkward_generations();
  for (const std::vector<float> &scores : float_classes()) {
    generations.push_back(scores);
  }
  for (const std::vector<float> &whole : generations) {
    // Lengths 1 to 12 are taken one by one and longer ones in steps of 389, which keeps the large
    // generation affordable. As 389 is one more than a multiple of four, the long lengths 401,
    // 790, 1179 and 1568 end with 1, 2, 3 and 0 scores left over in turn.
    for (std::size_t length = 1; length <= whole.size(); length += length < 12 ? 1 : 389) {
      const std::vector<float> scores(whole.begin(), whole.begin() + static_cast<long>(length));
      const int n = static_cast<int>(length);
      for (vorel::Objective o : objectives) {
        const double sign = o == vorel::Objective::minimise ? -1.0 : 1.0;
        std::vector<double> g(length);
        std::vector<double> literal(length);
        std::vector<int> unused(length, 0);
        for (std::size_t i = 0; i < length; ++i) {
          g[i] = vorel::detail::goodness(scores[i], o);
        }
        vorel::detail::scaled_weights(g.data(), n, vorel::SelectionOptions{}, o, unused.data(),
                                      scores.data(), literal.data());
        double literal_total = 0.0;
        for (double &c : literal) {
          literal_total += c;
          c = literal_total;
        }
        std::vector<double> fast(length);
        const double total =
            vorel::detail::unscaled_running_weights(scores.data(), n, o, fast.data());
        // The lowest goodness is found twice, by blocks and score by score. Both summing functions
        // below are then given the one-by-one result, so a difference between them can only come
        // from the summing.
        const auto floor = vorel::detail::goodness_floor(scores.data(), n, sign);
        const auto one_by_one = vorel::detail::goodness_floor_scalar(scores.data(), n, sign);
        ASSERT_EQ(floor.lowest, one_by_one.lowest) << n << " scores";
        ASSERT_EQ(floor.infinitely_good, one_by_one.infinitely_good) << n << " scores";
        std::vector<double> blocks(length);
        std::vector<double> singles(length);
        const double blocks_total = vorel::detail::unscaled_running_sums(
            scores.data(), n, sign, one_by_one.lowest, blocks.data());
        const double singles_total = vorel::detail::unscaled_running_sums_scalar(
            scores.data(), n, sign, one_by_one.lowest, singles.data());
        // Compared by bits because a sum that adds the same weights in another order can differ in
        // its last places, and that is enough to move a boundary of the wheel.
        ASSERT_EQ(bits_of(total), bits_of(literal_total)) << n << " scores";
        ASSERT_EQ(bits_of(blocks_total), bits_of(singles_total)) << n << " scores";
        for (std::size_t i = 0; i < length; ++i) {
          ASSERT_EQ(bits_of(fast[i]), bits_of(literal[i])) << "slot " << i << " of " << n;
          ASSERT_EQ(bits_of(blocks[i]), bits_of(singles[i])) << "slot " << i << " of " << n;
        }
      }
    }
  }
}

// The running weights that the selector picks from under `s`, by the
// literal passes: goodness or order keys, the worst-first ranking, the
// weights, their running sum, and the even wheel when they weigh nothing.
std::vector<double> literal_cumulative(const std::vector<float> &scores, const vorel::Settings &s) {
  const int n = static_cast<int>(scores.size());
  // Linear ranking works on order keys, which keep a NaN below -infinity, while the other schemes
  // weigh goodness. Using goodness for both would let the two share their ranks, and the wheel
  // would differ from the selector's for generations that hold both.
  const bool ranks = s.selection.scheme == vorel::Selection::linear_rank;
  std::vector<double> g(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    g[i] = ranks ? vorel::detail::order_key(scores[i], s.objective)
                 : vorel::detail::goodness(scores[i], s.objective);
  }
  std::vector<int> worst_first(scores.size());
  for (int i = 0; i < n; ++i) {
    worst_first[static_cast<std::size_t>(i)] = i;
  }
  std::sort(worst_first.begin(), worst_first.end(), [&g](int a, int b) {
    const double ga = g[static_cast<std::size_t>(a)];
    const double gb = g[static_cast<std::size_t>(b)];
    return ga < gb || (ga == gb && a < b);
  });
  std::vector<double> w(scores.size());
  if (ranks) {
    vorel::detail::rank_weights(g.data(), n, s.selection.rank_pressure, worst_first.data(),
                                w.data());
  } else {
    vorel::detail::scaled_weights(g.data(), n, s.selection, s.objective, worst_first.data(),
                                  scores.data(), w.data());
  }
  double total = 0.0;
  for (double &c : w) {
    total += c;
    c = total;
  }
  // The same rule as for the unscaled wheel: a total that is zero, NaN or infinite cannot place a
  // position, so all slots get an equal part. The last sum is then n, and callers take the total
  // from the back of the result.
  if (!(total > 0.0) || !std::isfinite(total)) {
    for (std::size_t i = 0; i < w.size(); ++i) {
      w[i] = static_cast<double>(i) + 1.0;
    }
  }
  return w;
}

// Every weighted pick searches only its part of the wheel: for every scheme
// that picks through the running weights, the slot a search of the whole
// wheel finds, at every boundary between slots and beside it and at random
// positions, over weights that leave parts empty and parts of hundreds of
// slots (one slot weighing almost everything).
TEST(SelectorFastPaths, WeightedPicksOfEverySchemeAreTheWholeWheelsSlot) {
  std::vector<std::vector<float>> generations = awkward_generations();
  // When maximising without scaling, slot 999 weighs 1e30 and the others at most 1, so their
  // boundaries all fall below the smallest step of a draw: bits 0 picks slot 0 and bits 1 already
  // slot 999. When minimising, slot 3 weighs about 2e30, the ordinary slots about 1e30 each and
  // slot 999 nothing.
  std::vector<float> one_heavy(1000, 1.0f);
  one_heavy[999] = 1e30f;
  one_heavy[3] = -1e30f;
  generations.push_back(one_heavy);
  const vorel::SelectionOptions schemes[] = {
      vorel::roulette(),
      vorel::roulette(vorel::Scaling::linear, 1.2),
      vorel::roulette(vorel::Scaling::power, 3.0),
      vorel::roulette(vorel::Scaling::rank),
      vorel::linear_rank(1.5),
  };
  for (const std::vector<float> &scores : generations) {
    const int n = static_cast<int>(scores.size());
    for (vorel::Objective o : objectives) {
      for (const vorel::SelectionOptions &scheme : schemes) {
        vorel::Settings s;
        s.selection = scheme;
        s.objective = o;
        const std::vector<double> cumulative = literal_cumulative(scores, s);
        const double top = cumulative.back();
        std::vector<long> grid;
        for (double c : cumulative) {
          const auto at = static_cast<long>(c / top * 1073741824.0);
          for (long d = -2; d <= 2; ++d) {
            grid.push_back(std::min(std::max(at + d, 0L), (1L << 30) - 1));
          }
        }
        vorel::srand(11);
        for (int k = 0; k < 1000; ++k) {
          grid.push_back(vorel::detail::draw_30_bits());
        }
        // A new selector for every combination, so that nothing prepared for one scheme or
        // objective can help the next one to the right answer.
        Selector selector;
        selector.reserve(n);
        selector.prepare(scores.data(), n, s);
        for (long bits : grid) {
          const double position = static_cast<double>(bits) / 1073741824.0 * top;
          const auto found =
              std::upper_bound(cumulative.begin(), cumulative.end(), position) - cumulative.begin();
          vorel::DrawScript script({static_cast<int>(bits >> 15), static_cast<int>(bits & 32767)});
          ASSERT_EQ(selector.pick(), std::min(static_cast<int>(found), n - 1))
              << "draw bits " << bits << " of " << n << ", scaling "
              << static_cast<int>(scheme.scaling) << ", minimising "
              << (o == vorel::Objective::minimise);
        }
      }
    }
  }
}

// A tribe that selected through the selector keeps no roulette draw table;
// switched back to roulette it builds one, and continues as the same tribe
// loaded from its checkpoint (whose loading builds the whole wheel).
float sum_genes(float *c) { return c[0] + c[1] + c[2] + c[3]; }
// The genes come from vorel::rand(), as do the places that nudge() changes. The whole run
// therefore depends on the generator's state, and two tribes stay alike only if they start from
// the same state.
void random_genes(float *c) {
  for (int i = 0; i < 4; ++i) {
    c[i] = static_cast<float>(vorel::rand() % 100);
  }
}
void swap_first(float *a, float *b) { std::swap(a[0], b[0]); }
void nudge(float *c) { c[vorel::rand() % 4] += 1.0f; }

TEST(SelectorFastPaths, RouletteAfterTheSelectorPicksAsAFreshlyLoadedTribe) {
  const auto make = [] {
    return std::make_unique<Tribe>(60, 4, sum_genes, nullptr, nullptr, swap_first, nudge,
                                   random_genes);
  };
  for (int elites : {0, 2}) {
    // Seeded before the tribe is made, because random_genes() draws the first generation from the
    // generator.
    vorel::srand(3);
    auto tribe = make();
    tribe->set_selection(vorel::tournament(3));
    tribe->set_elites(elites);
    for (int c = 0; c < 4; ++c) {
      tribe->cycle();
    }
    // Saved while the tournament is still in use, after four cycles. Both tribes then switch to
    // roulette from this same point, one with the selector's history behind it and one without.
    const std::vector<unsigned char> saved = vorel::encode_checkpoint(*tribe);
    auto loaded = make();
    vorel::decode_checkpoint(*loaded, saved.data(), saved.size());
    std::vector<std::vector<float>> genes[2];
    Tribe *both[] = {tribe.get(), loaded.get()};
    for (int t = 0; t < 2; ++t) {
      // The loaded tribe and the generator as saved, before either goes on.
      vorel::decode_checkpoint(*loaded, saved.data(), saved.size());
      both[t]->set_selection(vorel::Selection::roulette);
      for (int c = 0; c < 3; ++c) {
        both[t]->cycle();
      }
      for (int i = 0; i < 60; ++i) {
        const float *x = both[t]->get_chromosome(i);
        // The four genes are copied out, since x points at the tribe's own chromosome and the
        // comparison comes only after both tribes have run.
        genes[t].emplace_back(x, x + 4);
      }
    }
    EXPECT_EQ(genes[0], genes[1]) << "elites " << elites;
  }
}

} // namespace fast_paths
} // namespace
