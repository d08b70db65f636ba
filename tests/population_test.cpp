/*
 * Tests vorel::Population with scripted callbacks and scripted random draws, so that selection,
 * gates, bests and draw counts can be checked exactly. The chromosomes are loaded through
 * fixture::reset before a tribe is constructed, because the constructor already fills and scores.
 * Gene 0 is the score and gene 1 a tag, usually the starting slot, so a chromosome can be followed
 * through selection and copying. A vorel::DrawScript supplies the draws in order while it is in
 * scope, and fixture::script holds the counts and records of callbacks that the checks read.
 */
#include "support/fixture.hpp"
#include "support/literal_roulette.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::Genes;
using fixture::genes_of;
using fixture::scored_as;
using support::scan_roulette;
using support::single_sum;
using Tribe = vorel::Population<float>;

// A gene callback that must not run: throwing makes a wrong choice of operator fail at once
// instead of only changing some genes.
float never_gene() { throw std::logic_error("per-gene initialisation was not chosen"); }
float never_mutate_gene(float) { throw std::logic_error("per-gene mutation was not chosen"); }

/// A tribe with the caller's three chromosome operators, built from `fills`.
std::unique_ptr<Tribe> custom_tribe(int n, std::vector<Genes> fills) {
  // The fills have to be in place first, since the constructor uses them through fixture::fill.
  // With both gene callbacks null, mutation takes one gate draw for a whole chromosome.
  fixture::reset(std::move(fills));
  return std::make_unique<Tribe>(n, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                 fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
}

// Filling the whole tribe before scoring it would give the same chromosomes here, but a different
// order of callbacks.
TEST(PopulationConstruction, FillsAndScoresEachChromosomeBeforeTheNext) {
  auto tribe = custom_tribe(3, {scored_as(0.1f, 0), scored_as(0.2f, 1), scored_as(0.3f, 2)});
  const std::vector<std::string> expected{"fill", "score", "fill", "score", "fill", "score"};
  EXPECT_EQ(fixture::script.events, expected);
  EXPECT_EQ(tribe->get_generations(), 0);
}

// Slots 1 and 2 tie at 0.9, and tag 1 shows that the lower index wins. The all-time best needs
// storage of its own, because it has to outlive the generation it came from.
TEST(PopulationConstruction, BestIsLowestIndexOfHighestScoreAndAllTimeBestACopy) {
  auto tribe = custom_tribe(
      4, {scored_as(0.5f, 0), scored_as(0.9f, 1), scored_as(0.9f, 2), scored_as(0.1f, 3)});
  EXPECT_EQ(tribe->get_best()[1], 1.0f);
  EXPECT_EQ(tribe->get_best_score(), 0.9f);
  EXPECT_EQ(tribe->get_all_time_best_score(), 0.9f);
  EXPECT_EQ(genes_of(tribe->get_all_time_best()), genes_of(tribe->get_best()));
  EXPECT_NE(tribe->get_all_time_best(), tribe->get_best());
}

// Each row spoils one requirement and keeps the rest valid, so the message can come from that
// check alone. The gene and whole-chromosome operators are alternatives: filling or mutation is
// refused when both of its forms are null.
TEST(PopulationConstruction, RefusesBadArgumentsNamingThem) {
  struct Case {
    int nc, clength;
    Tribe::fitness_fn f;
    Tribe::mutate_gene_fn mgene;
    Tribe::random_gene_fn rgene;
    Tribe::mutate_fn mcustom;
    Tribe::random_fn rcustom;
    const char *named;
  };
  const Case cases[] = {
      {0, 4, fixture::score_gene0, nullptr, nullptr, fixture::mark_mutation, fixture::fill,
       "nc (chromosomes per tribe) must be at least 1, not 0"},
      {-3, 4, fixture::score_gene0, nullptr, nullptr, fixture::mark_mutation, fixture::fill,
       "nc (chromosomes per tribe) must be at least 1, not -3"},
      {2, 0, fixture::score_gene0, nullptr, nullptr, fixture::mark_mutation, fixture::fill,
       "clength (genes per chromosome) must be at least 1, not 0"},
      {2, 4, nullptr, nullptr, nullptr, fixture::mark_mutation, fixture::fill,
       "the constructor's f, or Callbacks::fitness"},
      {2, 4, fixture::score_gene0, nullptr, nullptr, fixture::mark_mutation, nullptr,
       "rgene, or Callbacks::random_gene or random_gene_at) or the whole-chromosome one (rcustom"},
      {2, 4, fixture::score_gene0, nullptr, nullptr, nullptr, fixture::fill,
       "mgene, or Callbacks::mutate_gene or mutate_gene_at) or the whole-chromosome one (mcustom"},
  };
  for (const Case &c : cases) {
    fixture::reset({scored_as(0.5f, 0)});
    try {
      Tribe tribe(c.nc, c.clength, c.f, c.mgene, c.rgene, nullptr, c.mcustom, c.rcustom);
      ADD_FAILURE() << "accepted a bad " << c.named;
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fixture::script.events.empty()) << "called back before refusing " << c.named;
  }
}

TEST(PopulationConstruction, WithTheCallersOperatorsTheGeneCallbacksAreNeverCalled) {
  fixture::reset({scored_as(0.5f, 0), scored_as(0.25f, 1)});
  Tribe tribe(2, fixture::length, fixture::score_gene0, never_mutate_gene, never_gene,
              fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  // At rate 1 a gate accepts whatever is drawn, since the largest ratio is 32767 / 32767.0 = 1.
  // Two children make one pair, hence one crossover and two mutations.
  tribe.set_mutation_rate(1.0f);
  tribe.set_crossover_rate(1.0f);
  EXPECT_NO_THROW(tribe.cycle());
  EXPECT_EQ(fixture::script.mutations, 2);
  EXPECT_EQ(fixture::script.crossovers, 1);
}

TEST(PopulationConstruction, AFitnessThatThrowsLeavesNothingHalfBuilt) {
  fixture::reset({scored_as(0.5f, 0)});
  // The third of four fitness calls throws, when two chromosomes are scored and a third is filled.
  // The constructor has to let Injected through unchanged.
  fixture::script.throw_on_fitness_call = 3;
  EXPECT_THROW(Tribe(4, fixture::length, fixture::score_gene0, nullptr, nullptr, nullptr,
                     fixture::mark_mutation, fixture::fill),
               fixture::Injected);
}

// Each gate takes one draw d and accepts when rate >= d / 32767.0.
TEST(PopulationGates, AcceptWhenTheRateIsAtLeastTheDraw) {
  // Pairs of rows straddle a threshold: for 0.7, 22936 / 32767 is about 0.69997 and passes, while
  // 22937 / 32767 is about 0.700003 and does not. Rate 0 still accepts a draw of 0; a negative
  // rate shuts the gate completely, and so does NaN, for which the comparison is false.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rate;
    int draw;
    bool accepts;
  };
  const Case cases[] = {
      {0.7f, 22936, true}, {0.7f, 22937, false}, {0.001f, 32, true},  {0.001f, 33, false},
      {0.0f, 0, true},     {0.0f, 1, false},     {1.0f, 32767, true}, {1.5f, 32767, true},
      {-0.01f, 0, false},  {nan, 0, false},      {0.1f, 3276, true},  {0.1f, 3277, false},
  };
  auto tribe = custom_tribe(2, {scored_as(0.5f, 0)});
  for (const Case &c : cases) {
    float a[4] = {1, 2, 3, 4};
    float b[4] = {5, 6, 7, 8};
    tribe->set_crossover_rate(c.rate);
    tribe->set_mutation_rate(c.rate);
    fixture::script.crossovers = 0;
    fixture::script.mutations = 0;
    // One draw for each gate, spent even when the gate rejects: a gate that skipped its draw would
    // shift all the draws after it.
    vorel::DrawScript draws({c.draw, c.draw});
    tribe->crossover(a, b);
    tribe->mutate(a);
    EXPECT_EQ(draws.consumed(), 2u);
    EXPECT_EQ(fixture::script.crossovers, c.accepts ? 1 : 0) << c.rate << " vs " << c.draw;
    EXPECT_EQ(fixture::script.mutations, c.accepts ? 1 : 0) << c.rate << " vs " << c.draw;
  }
}

TEST(PopulationGates, DefaultRatesAreSevenTenthsAndOneThousandth) {
  auto tribe = custom_tribe(2, {scored_as(0.5f, 0)});
  float a[4] = {};
  float b[4] = {};
  // The draws are used in call order: 22936 and 22937 straddle 0.7 for the crossovers, 32 and 33
  // straddle 0.001 for the mutations. One acceptance of each kind pins both defaults.
  vorel::DrawScript draws({22936, 22937, 32, 33});
  tribe->crossover(a, b);
  tribe->crossover(a, b);
  tribe->mutate(a);
  tribe->mutate(a);
  EXPECT_EQ(fixture::script.crossovers, 1);
  EXPECT_EQ(fixture::script.mutations, 1);
}

TEST(PopulationSelection, SelectSpinsTheCurrentWheelWithOneDraw) {
  // Slots scoring 0 have no width on the wheel. The running sums are 0, 0.25, 0.75, 0.875, 0.875,
  // 1.875 and 1.9375, so draw 8000 gives a choice of about 0.473 in slot 2, and draw 20000 gives
  // about 1.18 in slot 5.
  const std::vector<float> score{0.0f, 0.25f, 0.5f, 0.125f, 0.0f, 1.0f, 0.0625f};
  std::vector<Genes> fills;
  for (std::size_t i = 0; i < score.size(); ++i) {
    fills.push_back(scored_as(score[i], static_cast<float>(i)));
  }
  auto tribe = custom_tribe(static_cast<int>(score.size()), fills);
  const float total = single_sum(score);
  for (int d : {0, 1, 2000, 8000, 13000, 13106, 20000, 32000, 32766, 32767}) {
    vorel::DrawScript draws({d});
    const float *picked = tribe->select();
    EXPECT_EQ(draws.consumed(), 1u);
    const float choice = static_cast<float>(d / 32767.0 * static_cast<double>(total));
    EXPECT_EQ(picked[1], static_cast<float>(scan_roulette(score, choice))) << "draw " << d;
  }
}

// A total of 0, infinite or NaN weighs no slot: every choice would be 0 or
// NaN and land on one slot, and a cycle would breed clones of it. Such a
// wheel picks as uniform selection does, d % n for the same single draw.
TEST(PopulationSelection, RouletteOverATotalOfZeroOrNotFinitePicksUniformly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *what;
    std::vector<float> scores;
  };
  // The rows spoil the total by different routes: {1, -1, 2, -2} sums to 0, inf and -inf sum to
  // NaN, and 400 finite scores of 1e36 reach 4e38, beyond the largest float, about 3.4e38.
  const Case cases[] = {
      {"every score 0", {0, 0, 0, 0, 0}}, {"scores that cancel", {1, -1, 2, -2}},
      {"a NaN", {0.5f, nan, 0.25f}},      {"an infinity", {1, inf, 1}},
      {"both infinities", {inf, -inf}},   {"a sum that overflows", std::vector<float>(400, 1e36f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Genes> fills;
    for (std::size_t i = 0; i < c.scores.size(); ++i) {
      fills.push_back(scored_as(c.scores[i], static_cast<float>(i)));
    }
    const int n = static_cast<int>(c.scores.size());
    auto tribe = custom_tribe(n, fills);
    for (int d : {0, 1, 2, 3, 399, 16000, 32766, 32767}) {
      vorel::DrawScript draws({d});
      EXPECT_EQ(tribe->select()[1], static_cast<float>(d % n)) << "draw " << d;
      EXPECT_EQ(draws.remaining(), 0u);
    }
  }
}

// The symptom: one cycle over scores that are all 0 bred clones of slot 0.
// Drawing 400 parents uniformly from 400 leaves about 253 distinct ones
// (standard deviation under 6); fewer than 200 fails only when the picks
// are not spread.
TEST(PopulationSelection, ACycleOverScoresOfZeroBreedsFromTheWholeTribe) {
  std::vector<Genes> fills;
  fills.reserve(400);
  for (int i = 0; i < 400; ++i) {
    fills.push_back(scored_as(0.0f, static_cast<float>(i)));
  }
  auto tribe = custom_tribe(400, fills);
  // A rate of -1 rejects even a draw of 0, so each child is an unchanged copy and its tag still
  // names the parent's slot. Counting distinct tags therefore counts the parents used.
  tribe->set_crossover_rate(-1.0f);
  tribe->set_mutation_rate(-1.0f);
  vorel::srand(17);
  tribe->cycle();
  std::vector<float> tags;
  tags.reserve(400);
  for (int i = 0; i < 400; ++i) {
    tags.push_back(tribe->get_chromosome(i)[1]);
  }
  // std::unique drops only neighbouring repeats, so the tags have to be sorted first.
  std::sort(tags.begin(), tags.end());
  const auto distinct = std::unique(tags.begin(), tags.end()) - tags.begin();
  EXPECT_GE(distinct, 200);
}

// Gene 0 is the score; a NaN there becomes a number on the next mutation,
// tagged by gene 1, so a cycle turns a generation of NaN into numbers.
void heal_nan(float *c) {
  // Numbers, infinities included, stay as they are. A NaN tagged 2 becomes 0.502, so healed scores
  // differ by tag.
  if (std::isnan(c[0])) {
    c[0] = 0.5f + c[1] / 1000.0f;
  }
}

// NaN compares false with everything, so a NaN that holds a best first is
// never displaced by a plain comparison. A NaN counts only when every score
// is NaN: for the generation's best, the statistics' best and worst, and the
// all-time best, which the first number takes over.
TEST(PopulationNaN, ANaNNeverCountsAsBestWhileANumberExists) {
  // An infinity counts as a number here: {nan, -inf, -1} has its best at slot 2 and -inf as its
  // worst. Ties still go to the lower index.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> scores; // slot i is tagged i
    int best;                  // -1: every score is NaN
    float worst;
  };
  const Case cases[] = {
      {{nan, 0.5f, 0.25f}, 1, 0.25f},
      {{nan, nan, 0.3f, 0.3f}, 2, 0.3f},
      {{nan, -inf, -1.0f}, 2, -inf},
      {{0.5f, nan, 0.7f, nan}, 2, 0.5f}, // NaN after a number: as before
      {{nan}, -1, nan},
      {{nan, nan}, -1, nan},
  };
  for (const Case &c : cases) {
    std::vector<Genes> fills;
    for (std::size_t i = 0; i < c.scores.size(); ++i) {
      fills.push_back(scored_as(c.scores[i], static_cast<float>(i)));
    }
    fixture::reset(fills);
    const int n = static_cast<int>(c.scores.size());
    Tribe tribe(n, fixture::length, fixture::score_gene0, nullptr, nullptr, fixture::mark_crossover,
                heal_nan, fixture::fill);
    SCOPED_TRACE(::testing::PrintToString(c.scores));
    const vorel::GenerationStats stats = tribe.statistics();
    // With no number at all the best is slot 0. These checks use std::isnan because a NaN does not
    // equal itself.
    if (c.best < 0) {
      EXPECT_EQ(tribe.get_best(), tribe.get_chromosome(0));
      EXPECT_TRUE(std::isnan(tribe.get_best_score()));
      EXPECT_TRUE(std::isnan(tribe.get_all_time_best_score()));
      EXPECT_TRUE(std::isnan(stats.best));
      EXPECT_TRUE(std::isnan(stats.worst));
    } else {
      const float best = c.scores[static_cast<std::size_t>(c.best)];
      EXPECT_EQ(tribe.get_best(), tribe.get_chromosome(c.best));
      EXPECT_EQ(tribe.get_best_score(), best);
      EXPECT_EQ(tribe.get_all_time_best_score(), best);
      EXPECT_EQ(tribe.get_all_time_best()[1], static_cast<float>(c.best));
      EXPECT_EQ(stats.best, best);
      EXPECT_EQ(stats.all_time_best, best);
      EXPECT_EQ(stats.worst, c.worst);
      // A checkpoint's load finds the same best.
      const std::vector<unsigned char> saved = vorel::encode_checkpoint(tribe);
      vorel::decode_checkpoint(tribe, saved.data(), saved.size());
      EXPECT_EQ(tribe.get_best(), tribe.get_chromosome(c.best));
    }
    // Every child is healed: the generation's numbers take the best, and a
    // NaN all-time best gives way to them.
    tribe.set_mutation_rate(1.0f);
    // The mutation rate of 1 lets no child escape healing. std::max_element and std::min_element
    // below rely on that: with a NaN in the range their answer would depend on where it stood.
    tribe.set_select_type(1);
    vorel::srand(3);
    tribe.cycle();
    std::vector<float> now;
    now.reserve(c.scores.size());
    for (int i = 0; i < n; ++i) {
      now.push_back(tribe.get_score(i));
    }
    const float highest = *std::max_element(now.begin(), now.end());
    EXPECT_EQ(tribe.get_best_score(), highest);
    EXPECT_EQ(tribe.statistics().worst, *std::min_element(now.begin(), now.end()));
    if (c.best < 0) {
      EXPECT_EQ(tribe.get_all_time_best_score(), highest);
      EXPECT_EQ(genes_of(tribe.get_all_time_best()), genes_of(tribe.get_best()));
    }
  }
}

// The same rule when minimising: the lowest number is the best and the
// highest the worst, and a NaN counts only when every score is NaN.
TEST(PopulationNaN, WhenMinimisingANaNNeverCountsAsBestWhileANumberExists) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> scores; // slot i is tagged i
    int best;
    float worst;
  };
  const Case cases[] = {
      {{nan, 0.5f, 0.25f}, 2, 0.5f},
      {{nan, nan, 3.0f, -1.0f}, 3, 3.0f},
      {{0.5f, nan, 0.5f}, 0, 0.5f},
  };
  for (const Case &c : cases) {
    std::vector<Genes> fills;
    for (std::size_t i = 0; i < c.scores.size(); ++i) {
      fills.push_back(scored_as(c.scores[i], static_cast<float>(i)));
    }
    fixture::reset(fills);
    Tribe tribe(static_cast<int>(c.scores.size()), fixture::length, fixture::score_gene0, nullptr,
                nullptr, fixture::mark_crossover, heal_nan, fixture::fill);
    // By now the constructor has chosen the bests for the highest score, so changing the objective
    // has to choose them again. In the first row the best moves from slot 1 with 0.5 to slot 2
    // with 0.25, and the all-time best moves with it.
    tribe.set_objective(vorel::Objective::minimise);
    SCOPED_TRACE(::testing::PrintToString(c.scores));
    const float best = c.scores[static_cast<std::size_t>(c.best)];
    EXPECT_EQ(tribe.get_best(), tribe.get_chromosome(c.best));
    EXPECT_EQ(tribe.get_best_score(), best);
    EXPECT_EQ(tribe.get_all_time_best_score(), best);
    EXPECT_EQ(tribe.statistics().worst, c.worst);
  }
}

// Draws of one pair with the caller's operators: two selections, the crossover
// gate, one mutation gate per child.
TEST(PopulationCycle, RejectedGatesLeaveExactCopiesThatAreScoredAllTheSame) {
  auto tribe = custom_tribe(2, {scored_as(0.25f, 0), scored_as(0.75f, 1)});
  fixture::script.scored.clear();
  // choice = d/32767 * 1.0: 32767 picks chromosome 1, 0 picks chromosome 0.
  vorel::DrawScript draws({32767, 0, 32767, 32767, 32767});
  // The last three draws give a ratio of 1, above the default rates of 0.7 and 0.001, so neither
  // operator runs. The children keep the order of selection, parent 1 and then parent 0.
  tribe->cycle();
  EXPECT_EQ(draws.remaining(), 0u);
  ASSERT_EQ(fixture::script.scored.size(), 2u);
  EXPECT_EQ(fixture::script.scored[0], scored_as(0.75f, 1));
  EXPECT_EQ(fixture::script.scored[1], scored_as(0.25f, 0));
  EXPECT_EQ(fixture::script.crossovers, 0);
  EXPECT_EQ(fixture::script.mutations, 0);
  EXPECT_EQ(tribe->get_best()[1], 1.0f);
  EXPECT_EQ(tribe->get_generations(), 1);
}

TEST(PopulationCycle, AcceptedGatesCrossBothChildrenAndMutateEach) {
  auto tribe = custom_tribe(2, {scored_as(0.25f, 0), scored_as(0.75f, 1)});
  fixture::script.scored.clear();
  tribe->set_mutation_rate(0.5f);
  // Same parent twice; crossover gate accepts; child 0 mutates, child 1 not.
  vorel::DrawScript draws({0, 0, 0, 16383, 16384});
  tribe->cycle();
  EXPECT_EQ(draws.remaining(), 0u);
  ASSERT_EQ(fixture::script.scored.size(), 2u);
  // Crossover leaves 100 in gene 3 of both children, and mutation leaves 1000 in gene 2. At rate
  // 0.5, draw 16383 gives about 0.49998 and accepts, while 16384 gives about 0.50002 and rejects.
  EXPECT_EQ(fixture::script.scored[0], (Genes{0.25f, 0, 1000, 100}));
  EXPECT_EQ(fixture::script.scored[1], (Genes{0.25f, 0, 0, 100}));
}

TEST(PopulationCycle, OddSizeGivesTheLastSlotAScoredMutatedChildWithoutCrossover) {
  auto tribe = custom_tribe(3, {scored_as(0.25f, 0), scored_as(0.25f, 1), scored_as(0.5f, 2)});
  fixture::script.scored.clear();
  tribe->set_crossover_rate(1.0f);
  tribe->set_mutation_rate(1.0f);
  // pair: select 0, select 0, gate, two mutation gates; last slot: select 2, gate.
  vorel::DrawScript draws({0, 0, 0, 0, 0, 32767, 0});
  // Five draws go to the pair and two to the slot left over, which has no partner and so no
  // crossover gate. The scores total 1, so 32767 selects slot 2; its child shows the mutation mark
  // but 0 in gene 3.
  tribe->cycle();
  EXPECT_EQ(draws.remaining(), 0u);
  EXPECT_EQ(fixture::script.crossovers, 1);
  EXPECT_EQ(fixture::script.mutations, 3);
  ASSERT_EQ(fixture::script.scored.size(), 3u);
  EXPECT_EQ(fixture::script.scored[2], (Genes{0.5f, 2, 1000, 0}));
  EXPECT_EQ(tribe->get_best()[1], 2.0f);
}

TEST(PopulationCycle, AllTimeBestReplacedOnlyByAStrictlyHigherScore) {
  // Parents: chromosome 0 (0.5, tag 0) on draw 0, chromosome 1 on 32767.
  auto tribe = custom_tribe(2, {scored_as(0.5f, 0), scored_as(0.5f, 1)});
  float *kept = tribe->get_all_time_best();
  EXPECT_EQ(kept[1], 0.0f);

  { // equal best (tag 1 now first): the older copy stays
    vorel::DrawScript draws({32767, 32767, 32767, 32767, 32767});
    tribe->cycle();
  }
  EXPECT_EQ(tribe->get_best()[1], 1.0f);
  EXPECT_EQ(kept[1], 0.0f);

  // The next draws breed both children from slot 0, which by now carries tag 1, and keep crossover
  // out. If a tie could replace the all-time best, the 1000 in gene 2 would show up in kept.
  tribe->set_mutation_rate(1.0f);
  { // both children mutate (gene 2 += 1000): still score 0.5, still kept
    vorel::DrawScript draws({0, 0, 32767, 0, 0});
    tribe->cycle();
  }
  EXPECT_EQ(tribe->get_all_time_best(), kept);
  EXPECT_EQ(kept[2], 0.0f);
  EXPECT_EQ(tribe->get_all_time_best_score(), 0.5f);
  EXPECT_EQ(tribe->get_generations(), 2);
}

TEST(PopulationCycle, ALowerBestLeavesTheAllTimeBestWhileTheCurrentBestFalls) {
  fixture::reset({scored_as(0.5f, 7), scored_as(0.25f, 8)});
  // Per-gene mutation halving gene 0 lowers every score.
  Tribe tribe(
      2, fixture::length, fixture::score_gene0, [](float g) { return g / 2; }, nullptr,
      fixture::mark_crossover, nullptr, fixture::fill);
  tribe.set_mutation_rate(1.0f);
  // Per-gene mutation takes a gate draw for each gene: two selections, one crossover gate, then
  // eight gates for two children of four genes. Both children come from slot 0, so 0.5 becomes
  // 0.25. Their tags are halved too, but the all-time copy keeps 7.
  vorel::DrawScript draws({0, 0, 32767, 0, 0, 0, 0, 0, 0, 0, 0});
  tribe.cycle();
  EXPECT_EQ(tribe.get_best_score(), 0.25f);
  EXPECT_EQ(tribe.get_all_time_best_score(), 0.5f);
  EXPECT_EQ(tribe.get_all_time_best()[1], 7.0f);
}

TEST(PopulationCycle, AFitnessThatThrowsLeavesTheTribeAsItWas) {
  // k picks the child whose scoring throws, so the failure is tried with none, some and all but
  // one of the children scored.
  for (int k : {1, 2, 3, 4}) {
    auto tribe = custom_tribe(
        4, {scored_as(0.25f, 0), scored_as(0.75f, 1), scored_as(0.5f, 2), scored_as(0.125f, 3)});
    tribe->set_mutation_rate(1.0f);
    tribe->cycle();
    const Genes best = genes_of(tribe->get_best());
    const float *best_pointer = tribe->get_best();
    const Genes all_time = genes_of(tribe->get_all_time_best());
    const float best_score = tribe->get_best_score();
    std::vector<Genes> picks;
    {
      // These picks are a fingerprint of the wheel: the same four draws must select the same genes
      // after the failed cycle. The block ends the script before that cycle draws its own numbers.
      vorel::DrawScript draws({0, 9000, 20000, 32767});
      for (int i = 0; i < 4; ++i) {
        picks.push_back(genes_of(tribe->select()));
      }
    }
    fixture::script.throw_on_fitness_call = fixture::script.fitness_calls + k;
    EXPECT_THROW(tribe->cycle(), fixture::Injected) << "k = " << k;
    EXPECT_EQ(tribe->get_best(), best_pointer);
    EXPECT_EQ(genes_of(tribe->get_best()), best);
    EXPECT_EQ(tribe->get_best_score(), best_score);
    EXPECT_EQ(genes_of(tribe->get_all_time_best()), all_time);
    EXPECT_EQ(tribe->get_generations(), 1);
    vorel::DrawScript draws({0, 9000, 20000, 32767});
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(genes_of(tribe->select()), picks[static_cast<std::size_t>(i)]) << "wheel changed";
    }
  }
}

// A callback that calls back into its own tribe while the tribe's cycle
// runs, on the third fitness call (the first child of the second pair).
float residual(float *c) {
  // The score is highest, 1, where y is 0. Four genes of 0 give y = 1 and a score of 0.5.
  const double y = 2.0 * c[0] - 3.0 * c[1] + 5.0 * c[2] - 7.0 * c[3] + 1.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// Draws from the stream the cycle uses, so one extra or missing draw changes what follows and
// shows up in the comparison with the twin.
float nudged(float g) { return vorel::rand() % 2 != 0 ? g * 1.25f : g * 0.75f; }
float random_value() { return static_cast<float>(vorel::rand() % 200) / 10.0f - 10.0f; }

// The callbacks are plain functions, so the hook's state lives in globals. reentered is also the
// switch: while it is null, calls are not counted and the function only scores, which lets the
// twin use the same callback.
Tribe *reentered = nullptr;
void (*reentry)(Tribe &) = nullptr;
int score_calls = 0;
std::string reentry_outcome;
std::vector<unsigned char> checkpoint; // a sound one, of a tribe of the same shape
float score_and_reenter(float *c) {
  if (reentered != nullptr && ++score_calls == 3) {
    // std::invalid_argument and std::out_of_range derive from std::logic_error and would also read
    // as "refused", so the calls in the table need sound arguments. Catching here lets the score
    // be returned as usual.
    try {
      reentry(*reentered);
      reentry_outcome = "returned";
    } catch (const std::logic_error &) {
      reentry_outcome = "refused";
    }
  }
  return residual(c);
}

// Two tribes start from the same seeds, and only one tries a forbidden call in mid-cycle. Genes,
// scores, bests and the next random number must agree, so a refusal may neither change state nor
// draw.
TEST(PopulationCycle, ACallbackThatCallsIntoItsOwnCycleIsRefusedAndTheCycleGoesOn) {
  struct Case {
    const char *what;
    void (*call)(Tribe &);
  };
  const Case cases[] = {
      {"cycle()", [](Tribe &t) { t.cycle(); }},
      {"run()", [](Tribe &t) { t.run(2.0f, 3); }},
      {"replace()",
       [](Tribe &t) {
         const Genes g{1, 2, 3, 4};
         t.replace(0, g.data(), 0.9f);
       }},
      {"set_scoring_threads()", [](Tribe &t) { t.set_scoring_threads(1); }},
      {"immigrate()",
       [](Tribe &t) {
         const Genes g{1, 2, 3, 4};
         t.immigrate(g.data(), 1);
       }},
      {"set_settings()", [](Tribe &t) { t.set_elites(1); }},
      {"run() with stop rules",
       [](Tribe &t) {
         vorel::StopRules rules;
         rules.max_generations = 2;
         t.run(rules);
       }},
      {"decode_checkpoint()",
       [](Tribe &t) { vorel::decode_checkpoint(t, checkpoint.data(), checkpoint.size()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto build = [] {
      vorel::srand(61);
      auto t = std::make_unique<Tribe>(8, fixture::length, score_and_reenter, nudged, random_value,
                                       nullptr, nullptr, nullptr);
      t->set_mutation_rate(0.3f);
      return t;
    };
    reentered = nullptr;
    auto twin = build();
    auto tribe = build();
    checkpoint = vorel::encode_checkpoint(*twin);
    vorel::srand(62);
    twin->cycle();
    const int next_draw = vorel::rand();
    reentered = tribe.get();
    reentry = c.call;
    score_calls = 0;
    reentry_outcome = "not called";
    vorel::srand(62);
    tribe->cycle();
    // Disarms the hook before tribe is destroyed at the end of the round, which would leave the
    // pointer dangling.
    reentered = nullptr;
    EXPECT_EQ(reentry_outcome, "refused");
    EXPECT_EQ(vorel::rand(), next_draw) << "the refused call drew";
    EXPECT_EQ(tribe->get_generations(), 1);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(genes_of(tribe->get_chromosome(i)), genes_of(twin->get_chromosome(i))) << i;
      EXPECT_EQ(tribe->get_score(i), twin->get_score(i)) << i;
    }
    EXPECT_EQ(tribe->get_best_score(), twin->get_best_score());
    EXPECT_EQ(genes_of(tribe->get_all_time_best()), genes_of(twin->get_all_time_best()));
    EXPECT_EQ(tribe->get_all_time_best_score(), twin->get_all_time_best_score());
  }
}

TEST(PopulationCycle, RateSetBeforeTheFirstCycleGovernsIt) {
  auto tribe = custom_tribe(2, {scored_as(0.5f, 0)});
  // Rate 0 accepts draw 0 and rejects draw 1, giving one mutation. The default 0.001 would accept
  // both, since 1 / 32767 is about 0.00003, so a count of two would mean the new rate came too
  // late.
  tribe->set_mutation_rate(0.0f);
  vorel::DrawScript draws({0, 0, 32767, 0, 1});
  tribe->cycle();
  EXPECT_EQ(fixture::script.mutations, 1);
}

} // namespace

namespace {

// Slot 1 gets a better chromosome and then a worse one. The best, the mean and the wheel have to
// follow both changes, while the all-time best only rises. The score is taken from the caller,
// without a fitness call.
TEST(PopulationReplace, PutsTheGenesAndScoreInTheSlotAndWorksTheGenerationOutAnew) {
  auto tribe = custom_tribe(5, {scored_as(0.1f, 0), scored_as(0.2f, 1), scored_as(0.3f, 2),
                                scored_as(0.4f, 3), scored_as(0.5f, 4)});
  const int calls_before = fixture::script.fitness_calls;
  const Genes migrant = scored_as(0.9f, 42);
  {
    vorel::DrawScript no_draws({});
    tribe->replace(1, migrant.data(), 0.9f);
    EXPECT_EQ(no_draws.consumed(), 0u);
  }
  EXPECT_EQ(fixture::script.fitness_calls, calls_before) << "replace must not score";
  EXPECT_EQ(genes_of(tribe->get_chromosome(1)), migrant);
  EXPECT_EQ(tribe->get_score(1), 0.9f);
  EXPECT_EQ(tribe->get_best(), tribe->get_chromosome(1));
  EXPECT_EQ(tribe->get_all_time_best_score(), 0.9f);
  EXPECT_EQ(genes_of(tribe->get_all_time_best()), migrant);

  // A worse score in the best's slot hands the best on; the all-time best stays.
  const Genes weak = scored_as(0.05f, 7);
  tribe->replace(1, weak.data(), 0.05f);
  EXPECT_EQ(tribe->get_best(), tribe->get_chromosome(4));
  EXPECT_EQ(tribe->get_all_time_best_score(), 0.9f);

  // The wheel follows the new scores, summed in pairs as a cycle sums them.
  const std::vector<float> score{0.1f, 0.05f, 0.3f, 0.4f, 0.5f};
  // Expected tags by slot. The total is about 1.35, so draw 3000 gives a choice of about 0.124,
  // between the running sums 0.1 and 0.15, and picks slot 1 with tag 7.
  const float tag[] = {0, 7, 2, 3, 4};
  const float total = support::cycle_sum(score);
  EXPECT_EQ(tribe->statistics().mean, static_cast<float>(static_cast<double>(total) / 5));
  for (int d : {0, 3000, 9000, 20000, 32767}) {
    vorel::DrawScript draws({d});
    const int expected = scan_roulette(score, vorel::detail::roulette_choice(d, total));
    EXPECT_EQ(tribe->select()[1], tag[expected]) << "draw " << d;
  }
}

TEST(PopulationReplace, RefusesAnIndexOutsideTheGenerationAndChangesNothing) {
  auto tribe = custom_tribe(3, {scored_as(0.1f, 0), scored_as(0.2f, 1), scored_as(0.3f, 2)});
  const Genes g = scored_as(0.9f, 9);
  // Index 3 is one past the last slot. The bests must still be 0.3 afterwards, not the 0.9 that
  // was offered.
  for (int index : {-1, 3, 1000}) {
    EXPECT_THROW(tribe->replace(index, g.data(), 0.9f), std::out_of_range) << index;
    EXPECT_THROW(static_cast<void>(tribe->get_chromosome(index)), std::out_of_range) << index;
    EXPECT_THROW(static_cast<void>(tribe->get_score(index)), std::out_of_range) << index;
  }
  EXPECT_EQ(tribe->get_best_score(), 0.3f);
  EXPECT_EQ(tribe->get_all_time_best_score(), 0.3f);
  EXPECT_EQ(tribe->get_size(), 3);
  EXPECT_EQ(tribe->get_length(), fixture::length);
}

} // namespace
