// The searching cycle: elitism, minimisation, children not scored again,
// gene callbacks told their index, the after-scoring hook, immigrants,
// migration between tribes, and run's stop rules.
#include "support/fixture.hpp"
#include "support/injected.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::Genes;
using fixture::genes_of;
using fixture::scored_as;
using Tribe = vorel::Population<float>;

// Builds one fill per slot: gene 0 carries the score and gene 1 the slot's index, so a chromosome
// can be traced to where it was built even when scores tie or the order changes. For {1, 4} the
// pairs are (1, 0) and (4, 1).
std::vector<Genes> tagged(const std::vector<float> &scores) {
  std::vector<Genes> fills;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    fills.push_back(scored_as(scores[i], static_cast<float>(i)));
  }
  return fills;
}

/// A tribe whose first generation scores `scores` (score = gene 0, gene 1
/// the slot it was built in), with the fixture's marking operators.
std::unique_ptr<Tribe> tribe_scoring(const std::vector<float> &scores) {
  // The fills have to be in place before the constructor runs, because it builds and scores the
  // whole first generation.
  fixture::reset(tagged(scores));
  return std::make_unique<Tribe>(static_cast<int>(scores.size()), fixture::length,
                                 fixture::score_gene0, nullptr, nullptr, fixture::mark_crossover,
                                 fixture::mark_mutation, fixture::fill);
}

// Copies the scores in slot order, so the result can still be compared after the tribe has cycled
// on.
std::vector<float> scores_of(const Tribe &t) {
  std::vector<float> s;
  s.reserve(static_cast<std::size_t>(t.get_size()));
  for (int i = 0; i < t.get_size(); ++i) {
    s.push_back(t.get_score(i));
  }
  return s;
}

// Lowers gene 0 (the score) of every child it mutates: every cycle breeds
// children worse than their parents.
void worsen(float *c) { c[0] -= 1.0f; }

// No crossover callback is given, so worsen is the only marking operator here. What escapes it is
// an elite, which makes any loss of the best visible within one cycle.
std::unique_ptr<Tribe> worsening_tribe(const std::vector<float> &scores) {
  fixture::reset(tagged(scores));
  auto t = std::make_unique<Tribe>(static_cast<int>(scores.size()), fixture::length,
                                   fixture::score_gene0, nullptr, nullptr, nullptr, worsen,
                                   fixture::fill);
  // At this rate every bred child is mutated. With a best of 5 and no elites, the next generation
  // can reach 4 at most; a lower rate could let a copy of the 5 through and hide the fall.
  t->set_mutation_rate(1.0f);
  return t;
}

// --- elitism -----------------------------------------------------------------

TEST(Elitism, TheBestKGoFirstUnchangedAndUnscored) {
  // What the first slots must hold after one cycle: the elites' scores, best first, and the slots
  // they were built in.
  struct Case {
    vorel::Objective objective;
    std::vector<float> elite_scores;
    std::vector<float> elite_tags;
  };
  // Of the six scores below, the highest are 3 (slot 3) and 2 (slot 1); the lowest are 0.25 (slot
  // 4) and 0.5 (slot 0).
  const Case cases[] = {
      {vorel::Objective::maximise, {3.0f, 2.0f}, {3, 1}},
      {vorel::Objective::minimise, {0.25f, 0.5f}, {4, 0}},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring({0.5f, 2.0f, 1.0f, 3.0f, 0.25f, 1.5f});
    tribe->set_objective(c.objective);
    tribe->set_elites(2);
    // Both operators run on everything that is bred, so an elite that passed through either would
    // come out with marked genes.
    tribe->set_crossover_rate(1.0f);
    tribe->set_mutation_rate(1.0f);
    // The counter already holds the six calls of the first generation, so only the difference
    // belongs to the cycle.
    const int calls_before = fixture::script.fitness_calls;
    tribe->cycle();
    EXPECT_EQ(fixture::script.fitness_calls - calls_before, 4) << "only the bred slots are scored";
    EXPECT_EQ(tribe->get_evaluations(), 6 + 4);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(tribe->get_score(j), c.elite_scores[static_cast<std::size_t>(j)]);
      EXPECT_EQ(genes_of(tribe->get_chromosome(j)),
                scored_as(c.elite_scores[static_cast<std::size_t>(j)],
                          c.elite_tags[static_cast<std::size_t>(j)]))
          << "an elite is carried unchanged";
    }
  }
}

// Runs the same destructive tribe with and without elites. The case of 0 elites is the control: it
// shows that the operators really do lower the best, without which the other two cases would prove
// nothing.
TEST(Elitism, TheBestScoreNeverWorsensUnderDestructiveOperators) {
  for (int elites : {0, 1, 3}) {
    auto tribe = worsening_tribe({1, 4, 2, 3, 0, 5, 2, 1});
    tribe->set_elites(elites);
    vorel::srand(3);
    float best = tribe->get_best_score();
    bool worsened = false;
    for (int c = 0; c < 10; ++c) {
      tribe->cycle();
      // Compares with the previous cycle, not with the start, and remembers a single fall. With 0
      // elites the first cycle already takes the best from 5 to 4 or less.
      worsened = worsened || tribe->get_best_score() < best;
      best = tribe->get_best_score();
    }
    EXPECT_EQ(worsened, elites == 0) << elites << " elites";
    // Holds for 0 elites as well: the all-time best remembers the 5 of the first generation after
    // the tribe has lost it.
    EXPECT_EQ(tribe->get_all_time_best_score(), 5.0f);
  }
}

TEST(Elitism, AWholeGenerationOfElitesStaysAsItIsWithoutADraw) {
  auto tribe = tribe_scoring({1, 4, 2, 3});
  tribe->set_elites(4);
  vorel::srand(5);
  tribe->cycle();
  // The first draw after the cycle must equal the first draw after seeding with 5 again. Had the
  // cycle taken even one number, this would be the second or a later one of that sequence.
  const int next = vorel::rand();
  vorel::srand(5);
  EXPECT_EQ(next, vorel::rand());
  // The genes are untouched but the order is not: elites are laid down best first.
  EXPECT_EQ(scores_of(*tribe), (std::vector<float>{4, 3, 2, 1}));
  EXPECT_EQ(tribe->get_generations(), 1);
}

TEST(Elitism, ANaNIsTheLastEliteWhileAnyScoreIsANumber) {
  // NaN shares -infinity's goodness when maximising (+infinity's when
  // minimising), yet an elite is a number first, whatever its index.
  struct Case {
    // Scores by slot, and the slots that the elites must come from, in order.
    std::vector<float> scores;
    vorel::Objective objective;
    int elites;
    std::vector<float> elite_tags;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto max = vorel::Objective::maximise;
  const auto min = vorel::Objective::minimise;
  // In the second case the two -infinities (slots 1 and 3) go first in index order, and only then
  // the first NaN, slot 0. In the third, minimising, 2 (slot 3) beats +infinity (slot 1), which
  // still beats both NaNs.
  const Case cases[] = {
      {{nan, -inf, nan, nan}, max, 1, {1}},
      {{nan, -inf, nan, -inf}, max, 3, {1, 3, 0}},
      {{nan, inf, nan, 2}, min, 2, {3, 1}},
      {{nan, nan, 1, nan}, max, 2, {2, 0}},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring(c.scores);
    tribe->set_objective(c.objective);
    tribe->set_elites(c.elites);
    // Rates below zero keep both operators off, so gene 1 still names the slot a chromosome was
    // built in.
    tribe->set_crossover_rate(-1.0f);
    tribe->set_mutation_rate(-1.0f);
    vorel::srand(2);
    tribe->cycle();
    for (int j = 0; j < c.elites; ++j) {
      // Compares the tag and not the score, since a NaN does not equal itself and the infinities
      // are tied.
      EXPECT_EQ(tribe->get_chromosome(j)[1], c.elite_tags[static_cast<std::size_t>(j)])
          << "elite " << j << " of " << c.elites;
    }
  }
}

TEST(Elitism, EveryTribeOfAMultiTribeObjectKeepsItsBest) {
  // The fills are taken tribe by tribe: {1, 4, 2, 3}, {0, 5, 2, 1} and {7, 6, 0, 3}, so the bests
  // to keep are 4, 5 and 7.
  fixture::reset(tagged({1, 4, 2, 3, 0, 5, 2, 1, 7, 6, 0, 3}));
  vorel::PopulationMT<float> tribes(3, 4, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    nullptr, worsen, fixture::fill);
  tribes.set_thread_start(support::refuse_all); // the fixture records on one thread
  tribes.set_mutation_rate(1.0f);
  tribes.set_elites(1);
  std::vector<float> best;
  best.reserve(3);
  for (int t = 0; t < 3; ++t) {
    best.push_back(tribes.tribe_statistics(t).best);
  }
  for (int c = 0; c < 5; ++c) {
    tribes.cycle();
    for (int t = 0; t < 3; ++t) {
      // One elite per tribe is enough. If elites were picked over all tribes together, the 7 would
      // survive and the 4 and 5 would be worn down by worsen.
      EXPECT_EQ(tribes.tribe_statistics(t).best, best[static_cast<std::size_t>(t)])
          << "tribe " << t;
    }
  }
}

// --- minimisation ------------------------------------------------------------

TEST(Minimisation, TheBestIsTheLowestEverywhere) {
  // The lowest score, -1, stands in slots 1 and 3, so the tie rule for the best is tested too.
  auto tribe = tribe_scoring({3, -1, 2, -1, 5});
  tribe->set_objective(vorel::Objective::minimise);
  EXPECT_EQ(tribe->get_best_score(), -1.0f);
  EXPECT_EQ(tribe->get_best()[1], 1.0f) << "the lowest index among equal bests";
  EXPECT_EQ(tribe->get_all_time_best_score(), -1.0f);
  const vorel::GenerationStats s = tribe->statistics();
  EXPECT_EQ(s.best, -1.0f);
  EXPECT_EQ(s.worst, 5.0f);
  // With 0 generations allowed, run can only judge the generation that is already there. When
  // minimising, a target is met by a score at or below it: -1 meets -1 but not -2.
  EXPECT_TRUE(tribe->run(-1.0f, 0)) << "a cost of -1 meets a target of -1";
  EXPECT_FALSE(tribe->run(-2.0f, 0));
}

TEST(Minimisation, TheAllTimeBestKeepsTheLowestCostEver) {
  // Every child costs one less than its parent, so the lowest cost falls.
  auto tribe = worsening_tribe({1, 4, 2, 3, 0, 5, 2, 1});
  tribe->set_objective(vorel::Objective::minimise);
  vorel::srand(6);
  float lowest = tribe->get_best_score();
  for (int c = 0; c < 10; ++c) {
    tribe->cycle();
    // The test keeps its own minimum, because without elites a cycle's best may be higher than an
    // earlier one.
    lowest = std::min(lowest, tribe->get_best_score());
    EXPECT_EQ(tribe->get_all_time_best_score(), lowest);
    EXPECT_EQ(tribe->statistics().best, tribe->get_best_score());
  }
  // The start is 0 and a cycle lowers a score by 1, so ten cycles can reach -10 at best. Half of
  // that leaves room for chance, yet is out of reach if selection preferred high costs.
  EXPECT_LE(lowest, -5.0f) << "selection favours the low costs";
  // The lowest cost so far would be meaningless as a maximum, so the record must restart from the
  // current generation.
  tribe->set_objective(vorel::Objective::maximise);
  EXPECT_EQ(tribe->get_all_time_best_score(), tribe->get_best_score())
      << "a new direction starts the all-time best afresh";
}

TEST(Minimisation, AMultiTribeObjectPicksTheLowestTribeAndMeetsTargetsFromBelow) {
  // Four tribes of two: {3, 4}, {2, 9}, {-2, 5} and {0, 1}. The best is in tribe 2 and the worst,
  // 9, in tribe 1, so neither can be found by looking at one tribe alone. The -2 is the fifth
  // fill, hence tag 4.
  fixture::reset(tagged({3, 4, 2, 9, -2, 5, 0, 1}));
  vorel::PopulationMT<float> tribes(4, 2, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  tribes.set_objective(vorel::Objective::minimise);
  EXPECT_EQ(tribes.get_best_score(), -2.0f);
  EXPECT_EQ(tribes.get_all_time_best_score(), -2.0f);
  EXPECT_EQ(tribes.get_best()[1], 4.0f);
  EXPECT_TRUE(tribes.run(-2.0f, 0));
  EXPECT_EQ(tribes.statistics().worst, 9.0f);
}

// --- children that no operator changed --------------------------------------

float flat(float g) { return g; }

TEST(RescoreUnchanged, OffAChildThatNoOperatorChangedTakesItsParentsScore) {
  // Rates of -1 and 1 switch an operator fully off or on, so the number of fitness calls is exact:
  // 0, or 6 for a tribe of six without elites.
  struct Case {
    const char *what;
    float crossover_rate;
    float mutation_rate;
    int calls;
  };
  const Case cases[] = {
      {"no operator runs", -1.0f, -1.0f, 0},
      {"mutation marks every child", -1.0f, 1.0f, 6},
      {"crossover marks every pair", 1.0f, -1.0f, 6},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring({1, 4, 2, 3, 0, 5});
    tribe->set_rescore_unchanged(false);
    tribe->set_crossover_rate(c.crossover_rate);
    tribe->set_mutation_rate(c.mutation_rate);
    const int before = fixture::script.fitness_calls;
    vorel::srand(1);
    tribe->cycle();
    EXPECT_EQ(fixture::script.fitness_calls - before, c.calls) << c.what;
    EXPECT_EQ(tribe->get_evaluations(), 6 + c.calls) << c.what;
    for (int i = 0; i < 6; ++i) {
      // Score and gene 0 must agree whether the score was worked out or taken over from the
      // parent; a score copied from the wrong parent would differ here.
      EXPECT_EQ(tribe->get_score(i), tribe->get_chromosome(i)[0]) << c.what;
    }
  }
}

TEST(RescoreUnchanged, AnOperatorThatChangedNothingCostsNoCall) {
  // Per-gene mutation that gives every gene back as it was: the genes equal
  // the parent's, so the child keeps its parent's score.
  int calls = 0;
  // The callback counts its own calls, which covers the constructor's scoring as well, so the
  // count is set back to 0 before the cycle under test.
  vorel::Callbacks<float> c;
  c.fitness = [&calls](float *x) {
    ++calls;
    return x[0];
  };
  c.mutate_gene = flat;
  c.random_gene = [] { return static_cast<float>(vorel::rand()); };
  vorel::srand(2);
  vorel::Population<float> tribe(6, 3, c);
  // Mutation runs on every gene, unlike in the case where no operator runs: the call can only be
  // saved by comparing the genes afterwards.
  tribe.set_mutation_rate(1.0f);
  tribe.set_crossover_rate(-1.0f);
  tribe.set_rescore_unchanged(false);
  calls = 0;
  tribe.cycle();
  EXPECT_EQ(calls, 0);
  tribe.set_rescore_unchanged(true);
  // The same flat mutation, now with rescoring on, costs one call for each of the six children.
  tribe.cycle();
  EXPECT_EQ(calls, 6) << "scoring every child is the default";
}

/// A gene type without ==: an operator that ran counts as a change.
struct Opaque {
  float value = 0.0f;
};

TEST(RescoreUnchanged, GenesWithoutEqualityCountAsChangedOnceAnOperatorRan) {
  int calls = 0;
  vorel::Callbacks<Opaque> c;
  c.fitness = [&calls](Opaque *x) {
    ++calls;
    return x[0].value;
  };
  // Gives the gene back as it was, but without == the tribe cannot find that out, so all four
  // children are scored.
  c.mutate_gene = [](Opaque g) { return g; };
  c.random_gene = [] { return Opaque{static_cast<float>(vorel::rand())}; };
  vorel::srand(2);
  vorel::Population<Opaque> tribe(4, 2, c);
  tribe.set_rescore_unchanged(false);
  tribe.set_crossover_rate(-1.0f);
  tribe.set_mutation_rate(1.0f);
  calls = 0;
  tribe.cycle();
  EXPECT_EQ(calls, 4);
  // With no operator run there is nothing to compare, and the count stays at the 4 of the first
  // cycle.
  tribe.set_mutation_rate(-1.0f);
  tribe.cycle();
  EXPECT_EQ(calls, 4) << "untouched children are still skipped";
}

// --- gene callbacks told their index ----------------------------------------

TEST(GeneIndex, InitialisationAndMutationAreToldWhichGeneTheyHandle) {
  // Both lists record the index in the order of the calls, which pins the order of the walk over
  // the genes and not just the set of indices.
  std::vector<int> initialised;
  std::vector<int> mutated;
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(x[0] + x[1] + x[2]); };
  c.random_gene_at = [&initialised](int i) {
    initialised.push_back(i);
    return 10.0 * i;
  };
  c.mutate_gene_at = [&mutated](double g, int i) {
    mutated.push_back(i);
    return g + i;
  };
  vorel::Population<double> tribe(2, 3, c);
  // Two chromosomes of three genes, filled one after the other, each from gene 0 upwards.
  EXPECT_EQ(initialised, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(genes_of(tribe.get_chromosome(1), 3), (std::vector<double>{0, 10, 20}));
  tribe.set_mutation_rate(0.5f);
  std::vector<double> genes{1, 1, 1};
  // One scripted draw per gene against a rate of 0.5: 0 is below it, 32767 above, and 16383 just
  // under half of the range, so genes 0 and 2 mutate. Gene 0 gains 0 and gene 2 gains 2, giving
  // {1, 1, 3}; that gene 0 was handled shows only in the list of indices.
  vorel::DrawScript script({0, 32767, 16383});
  tribe.mutate(genes.data());
  EXPECT_EQ(mutated, (std::vector<int>{0, 2}));
  EXPECT_EQ(genes, (std::vector<double>{1, 1, 3}));
}

// --- the after-scoring hook -------------------------------------------------

TEST(AfterScoring, AHookImprovesTheGenerationBeforeItsBestIsFound) {
  int hooks = 0;
  vorel::Callbacks<float> c;
  c.fitness = [](float *x) { return x[0]; };
  // Genes stay between 0 and 9, so the 101 and 102 written by the hook are certain to be the best.
  c.random_gene = [] { return static_cast<float>(vorel::rand() % 10); };
  c.mutate_gene = flat;
  c.after_scoring = [&hooks](vorel::GenerationView<float> &g) {
    ++hooks;
    EXPECT_EQ(g.size(), 5);
    EXPECT_EQ(g.length(), 2);
    // The value depends on the number of hook calls, so each generation gets its own: 101 for the
    // first, 102 after one cycle. The score is set together with the gene to keep the two in step.
    g.chromosome(3)[0] = 100.0f + static_cast<float>(hooks);
    g.set_score(3, g.chromosome(3)[0]);
    // Slots run from 0 to 4, so 5 is the first index past the end. The checks run inside the hook
    // because the view is handed out there.
    EXPECT_THROW(g.chromosome(5), std::out_of_range);
    EXPECT_THROW(g.set_score(-1, 0.0f), std::out_of_range);
  };
  vorel::srand(4);
  vorel::Population<float> tribe(5, 2, c);
  EXPECT_EQ(hooks, 1) << "the first generation is improved too";
  EXPECT_EQ(tribe.get_best_score(), 101.0f);
  EXPECT_EQ(tribe.get_best(), tribe.get_chromosome(3));
  tribe.cycle();
  EXPECT_EQ(hooks, 2);
  EXPECT_EQ(tribe.get_score(3), 102.0f);
  EXPECT_EQ(tribe.get_all_time_best_score(), 102.0f);
}

TEST(AfterScoring, AHookThatThrowsLeavesTheTribeAsItWas) {
  bool fail = false;
  vorel::Callbacks<float> c;
  c.fitness = [](float *x) { return x[0]; };
  c.random_gene = [] { return static_cast<float>(vorel::rand() % 10); };
  c.mutate_gene = [](float g) { return g + 1.0f; };
  c.after_scoring = [&fail](vorel::GenerationView<float> &g) {
    // Changes a score before throwing, so the failure comes with the new generation already
    // altered. The hook also ran during construction, so slot 0 holds -5 in the scores saved for
    // comparison.
    g.set_score(0, -5.0f);
    if (fail) {
      throw support::Injected();
    }
  };
  vorel::srand(4);
  vorel::Population<float> tribe(4, 2, c);
  // Each child's genes are raised by 1, so a generation taken over in spite of the exception would
  // differ from the saved scores.
  tribe.set_mutation_rate(1.0f);
  const std::vector<float> before = scores_of(tribe);
  fail = true;
  EXPECT_THROW(tribe.cycle(), support::Injected);
  EXPECT_EQ(scores_of(tribe), before);
  EXPECT_EQ(tribe.get_generations(), 0);
}

// --- immigrants --------------------------------------------------------------

TEST(Immigrants, TakeTheWorstSlotsScoredOnArrival) {
  auto tribe = tribe_scoring({1, 5, 2, 4, 2});
  // Two chromosomes of four genes laid end to end: (10, 90, 0, 0) and (0.5, 91, 0, 0). Gene 0
  // becomes the score on arrival and gene 1 tells the arrivals from the residents.
  const std::vector<float> arrivals{10, 90, 0, 0, 0.5f, 91, 0, 0};
  tribe->immigrate(arrivals.data(), 2);
  // The worst is slot 0 (1), then slot 4 (2, the higher index of a tie).
  EXPECT_EQ(scores_of(*tribe), (std::vector<float>{10, 5, 2, 4, 0.5f}));
  EXPECT_EQ(tribe->get_chromosome(4)[1], 91.0f);
  EXPECT_EQ(tribe->get_best_score(), 10.0f);
  EXPECT_EQ(tribe->get_all_time_best_score(), 10.0f);
  EXPECT_EQ(tribe->get_evaluations(), 5 + 2);
  // The arrival below has 3 in gene 0 but comes with a score of 7. Slot 4 ending at 7, and the
  // evaluations staying at 7, show that the fitness was not called. It lands there because the 0.5
  // is by now the worst.
  const float known[] = {7.0f};
  const std::vector<float> one{3, 92, 0, 0};
  tribe->immigrate(one.data(), known, 1);
  EXPECT_EQ(tribe->get_score(4), 7.0f) << "a known score is taken as given";
  EXPECT_EQ(tribe->get_evaluations(), 7);
}

TEST(Immigrants, TakeANaNSlotBeforeAnyNumber) {
  // NaN shares -infinity's goodness (+infinity's when minimising), yet it is
  // the worst: an immigrant replaces it before any number, -infinity too.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> scores;
    vorel::Objective objective;
    std::vector<float> after;
  };
  // Among equals the higher index is the worse. If a NaN merely tied with -infinity, the first
  // case would replace slot 1 and the second slot 2; the NaN's own slot must be taken instead.
  const Case cases[] = {
      {{nan, -inf, 1, 2}, vorel::Objective::maximise, {7, -inf, 1, 2}},
      {{-inf, nan, -inf, 2}, vorel::Objective::maximise, {-inf, 7, -inf, 2}},
      {{1, inf, nan, 2}, vorel::Objective::minimise, {1, inf, 7, 2}},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring(c.scores);
    tribe->set_objective(c.objective);
    const std::vector<float> arrival{7, 90, 0, 0};
    const float known[] = {7.0f};
    tribe->immigrate(arrival.data(), known, 1);
    EXPECT_EQ(scores_of(*tribe), c.after);
  }
}

TEST(Immigrants, MinimisingTheyTakeTheHighestCosts) {
  auto tribe = tribe_scoring({1, 5, 2, 4});
  tribe->set_objective(vorel::Objective::minimise);
  // When minimising the worst is the highest cost, here the 5 in slot 1, and the arriving -3
  // becomes the new all-time best.
  const std::vector<float> arrivals{-3, 90, 0, 0};
  tribe->immigrate(arrivals.data(), 1);
  EXPECT_EQ(scores_of(*tribe), (std::vector<float>{1, -3, 2, 4}));
  EXPECT_EQ(tribe->get_all_time_best_score(), -3.0f);
}

TEST(Immigrants, BadCountsAndFailingScoresChangeNothing) {
  auto tribe = tribe_scoring({1, 5, 2, 4});
  // Twenty values make five chromosomes, so even the largest count tried has real data behind it,
  // and the refusal of 5 is due to the tribe having only four slots.
  const std::vector<float> arrivals(20, 9.0f);
  EXPECT_THROW(tribe->immigrate(arrivals.data(), -1), std::invalid_argument);
  EXPECT_THROW(tribe->immigrate(arrivals.data(), 5), std::invalid_argument);
  // Lets the first of three arrivals be scored and fails on the second. The tribe can only stay as
  // it was if no slot is overwritten before every arrival has its score.
  fixture::script.throw_on_fitness_call = fixture::script.fitness_calls + 2;
  EXPECT_THROW(tribe->immigrate(arrivals.data(), 3), fixture::Injected);
  EXPECT_EQ(scores_of(*tribe), (std::vector<float>{1, 5, 2, 4}));
  EXPECT_EQ(tribe->get_best_score(), 5.0f);
}

TEST(Immigrants, AMultiTribeObjectTakesThemIntoOneTribe) {
  fixture::reset(tagged({1, 2, 3, 4}));
  vorel::PopulationMT<float> tribes(2, 2, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  // Tribe 0 holds {1, 2} and tribe 1 {3, 4}. The arrival takes the slot of the 1, and the best of
  // the whole object must move from tribe 1 to tribe 0.
  const std::vector<float> arrival{50, 90, 0, 0};
  tribes.immigrate(0, arrival.data(), 1);
  EXPECT_EQ(tribes.get_tribe(0).get_score(0), 50.0f);
  EXPECT_EQ(tribes.get_best_score(), 50.0f);
  EXPECT_EQ(tribes.get_all_time_best_score(), 50.0f);
  EXPECT_EQ(tribes.get_best(), tribes.get_tribe(0).get_chromosome(0));
  EXPECT_THROW(tribes.immigrate(2, arrival.data(), 1), std::out_of_range);
  EXPECT_THROW(tribes.get_tribe(-1), std::out_of_range);
}

// --- migration ---------------------------------------------------------------

TEST(Migration, EachTribesBestReplacesTheNextTribesWorstAtTheInterval) {
  // Every slot an elite: only migration changes the tribes.
  fixture::reset(tagged({1, 9, 5, 2, 8, 3, 4, 6, 7}));
  // The tribes start as {1, 9, 5}, {2, 8, 3} and {4, 6, 7}, so their bests are 9, 8 and 7.
  vorel::PopulationMT<float> tribes(3, 3, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  tribes.set_thread_start(support::refuse_all); // the fixture records on one thread
  tribes.set_elites(3);
  // Every second cycle, one migrant per tribe: the first cycle below only sorts, the second one
  // migrates.
  tribes.set_migration(2, 1);
  tribes.cycle();
  // Elites are carried best first: tribe 0 holds 9, 5, 1.
  EXPECT_EQ(scores_of(tribes.get_tribe(0)), (std::vector<float>{9, 5, 1}));
  // The migrants are those from before any arrival: tribe 2 receives tribe 1's 8, not the 9 that
  // reaches tribe 1 in the same step. Passing them on one by one would carry the 9 all the way
  // round.
  tribes.cycle();
  EXPECT_EQ(scores_of(tribes.get_tribe(0)), (std::vector<float>{9, 5, 7})) << "from tribe 2";
  EXPECT_EQ(scores_of(tribes.get_tribe(1)), (std::vector<float>{8, 3, 9})) << "from tribe 0";
  EXPECT_EQ(scores_of(tribes.get_tribe(2)), (std::vector<float>{7, 6, 8})) << "from tribe 1";
  EXPECT_EQ(tribes.get_tribe(1).get_chromosome(2)[1], 1.0f) << "the genes travel with the score";
  EXPECT_EQ(tribes.get_evaluations(), 9) << "migrants are not scored again";
  EXPECT_THROW(tribes.set_migration(-1, 1), std::invalid_argument);
  // Four migrants do not fit a tribe of three. Both refused calls must leave the earlier interval
  // of 2 in force.
  EXPECT_THROW(tribes.set_migration(5, 4), std::invalid_argument);
  EXPECT_EQ(tribes.get_settings().migration_interval, 2);
}

TEST(Migration, RunsAlikeWhereverTheTribesRun) {
  // Runs the same seeded search and returns the scores of all tribes; a null start leaves the
  // object's own way of starting threads. The callbacks share no data of the test, so tribes may
  // call them at the same time.
  auto run = [](support::thread_start_fn start) {
    vorel::Callbacks<float> c;
    c.fitness = [](float *x) { return -(x[0] - 3.0f) * (x[0] - 3.0f) - x[1] * x[1]; };
    c.random_gene = [] { return static_cast<float>(vorel::rand()) / 1000.0f; };
    c.mutate_gene = [](float g) { return g + static_cast<float>(vorel::rand() - 16384) / 8192.0f; };
    vorel::srand(12);
    vorel::PopulationMT<float> tribes(4, 10, 2, c);
    if (start != nullptr) {
      tribes.set_thread_start(start);
    }
    tribes.set_selection(vorel::tournament(2));
    tribes.set_elites(1);
    tribes.set_migration(3, 2);
    tribes.set_mutation_rate(0.2f);
    for (int k = 0; k < 20; ++k) {
      tribes.cycle();
    }
    std::vector<float> all;
    for (int t = 0; t < 4; ++t) {
      std::vector<float> s = scores_of(tribes.get_tribe(t));
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  };
  // The run without a refusal is the reference. Every pattern of refused thread starts must
  // reproduce it score for score, so a result may not depend on which thread a tribe ran on.
  const std::vector<float> expected = run(nullptr);
  for (const support::StartRefusal &r : support::refusals) {
    EXPECT_EQ(run(r.start), expected) << r.what;
  }
}

// --- stop rules --------------------------------------------------------------

TEST(StopRules, EachRuleStopsTheRunAndSaysSo) {
  using R = vorel::StopReason;
  // A set of rules with the reason, the generations and the evaluations that the run must end
  // with.
  struct Case {
    const char *what;
    vorel::StopRules rules;
    int elites;
    R reason;
    int generations;
    long long evaluations;
  };
  // Starts from default rules and lets the caller set the fields it needs, so the other rules stay
  // off.
  auto rules = [](auto set) {
    vorel::StopRules r;
    set(r);
    return r;
  };
  // The first generation costs 5 evaluations and a cycle another 5, or 4 with one elite. Under a
  // budget of 23 that allows 5 + 3 * 5 = 20, as a fourth cycle would make 25; with the elite, 5 +
  // 4 * 4 = 21. A target is looked at before the other rules, so it wins even with 0 generations
  // allowed.
  const Case cases[] = {
      {"target met at once", rules([](vorel::StopRules &r) { r.target = 5.0f; }), 0, R::target, 0,
       5},
      {"target before generations", rules([](vorel::StopRules &r) {
         r.target = 0.0f;
         r.max_generations = 0;
       }),
       0, R::target, 0, 5},
      {"generations", rules([](vorel::StopRules &r) { r.max_generations = 3; }), 0, R::generations,
       3, 20},
      {"evaluation budget, never passed",
       rules([](vorel::StopRules &r) { r.max_evaluations = 23; }), 0, R::evaluations, 3, 20},
      {"evaluation budget with an elite",
       rules([](vorel::StopRules &r) { r.max_evaluations = 23; }), 1, R::evaluations, 4, 21},
      {"evaluation budget already spent", rules([](vorel::StopRules &r) { r.max_evaluations = 4; }),
       0, R::evaluations, 0, 5},
      {"no time at all", rules([](vorel::StopRules &r) { r.time_limit = std::chrono::seconds(0); }),
       0, R::time_limit, 0, 5},
      {"stalled: the scores never change",
       rules([](vorel::StopRules &r) { r.stall_generations = 4; }), 0, R::stalled, 4, 25},
  };
  for (const Case &c : cases) {
    auto tribe = tribe_scoring({1, 5, 2, 4, 3});
    tribe->set_elites(c.elites);
    vorel::srand(1);
    EXPECT_EQ(tribe->run(c.rules), c.reason) << c.what;
    EXPECT_EQ(tribe->get_generations(), c.generations) << c.what;
    EXPECT_EQ(tribe->get_evaluations(), c.evaluations) << c.what;
  }
}

TEST(StopRules, TheObserverSeesEveryGenerationAndMayStopTheRun) {
  auto tribe = worsening_tribe({1, 5, 2, 4, 3});
  // The one elite holds the best at 5 while worsen lowers the children, which is what the observer
  // checks in every call.
  tribe->set_elites(1);
  std::vector<int> seen;
  vorel::StopRules rules;
  // Ends the run if the observer's answer were ignored; the reason and the list of generations
  // would then be wrong.
  rules.max_generations = 100;
  rules.observer = [&seen](const vorel::GenerationStats &s) {
    seen.push_back(s.generation);
    EXPECT_EQ(s.best, 5.0f);
    return s.generation < 4;
  };
  vorel::srand(1);
  EXPECT_EQ(tribe->run(rules), vorel::StopReason::observer);
  // The first generation, number 0, is not reported, and the one for which the observer returned
  // false is the last.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

TEST(StopRules, StallCountsFromTheLastImprovement) {
  // Every chromosome of generation g scores best_in[g]: the all-time best
  // improves in generations 1 and 3, then stays for three.
  const std::vector<float> best_in{1, 2, 2, 3, 3, 3, 3, 3, 9};
  int calls = 0;
  vorel::Callbacks<float> c;
  // Four chromosomes per generation, so calls 0 to 3 belong to generation 0, 4 to 7 to generation
  // 1, and so on. This relies on every child being scored, which is the default: with unchanged
  // children skipped, the count would no longer follow the generations.
  c.fitness = [&](float *) { return best_in[static_cast<std::size_t>(calls++ / 4)]; };
  c.random_gene = [] { return 0.0f; };
  c.mutate_gene = flat;
  vorel::Population<float> tribe(4, 1, c);
  vorel::StopRules rules;
  rules.stall_generations = 3;
  EXPECT_EQ(tribe.run(rules), vorel::StopReason::stalled);
  // The last improvement is in generation 3, so generations 4, 5 and 6 make the three without one.
  // The equal score in generation 2 counts as a stall but is followed by a rise before the limit;
  // the 9 is out of reach.
  EXPECT_EQ(tribe.get_generations(), 6);
  EXPECT_EQ(tribe.get_all_time_best_score(), 3.0f);
}

TEST(StopRules, RefusesRulesThatCannotStopOrMakeNoSense) {
  auto tribe = tribe_scoring({1, 5});
  auto rules = [](auto set) {
    vorel::StopRules r;
    set(r);
    return r;
  };
  // Empty rules have nothing to end the run. A stall limit of 0 is refused, whereas 0 generations
  // and a time limit of 0 are valid and stop at once.
  const vorel::StopRules bad[] = {
      vorel::StopRules{},
      rules([](vorel::StopRules &r) { r.max_generations = -1; }),
      rules([](vorel::StopRules &r) { r.stall_generations = 0; }),
      rules([](vorel::StopRules &r) { r.time_limit = std::chrono::duration<double>(-1.0); }),
      rules([](vorel::StopRules &r) { r.max_evaluations = -5; }),
  };
  for (const vorel::StopRules &r : bad) {
    EXPECT_THROW(tribe->run(r), std::invalid_argument);
  }
  EXPECT_EQ(tribe->get_generations(), 0);
}

TEST(StopRules, ABudgetAloneCannotStopARunOfElitesOnly) {
  // With every slot an elite no cycle calls the fitness, so a budget of
  // evaluations would never be reached: refused, before any cycle; any
  // rule beside it that stops a run is taken as usual.
  auto budget = [](std::optional<int> generations) {
    // An empty optional leaves the generation rule off, so that the budget stands alone.
    vorel::StopRules r;
    r.max_evaluations = 100;
    r.max_generations = generations;
    return r;
  };
  auto tribe = tribe_scoring({1, 5, 2});
  tribe->set_elites(3);
  // Catches by hand to read the message, which has to name both the rule and the setting that
  // clash.
  try {
    tribe->run(budget(std::nullopt));
    ADD_FAILURE() << "a budget that no cycle spends was taken";
  } catch (const std::invalid_argument &e) {
    EXPECT_NE(std::string(e.what()).find("max_evaluations"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("elites"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tribe->get_generations(), 0);
  EXPECT_EQ(tribe->run(budget(2)), vorel::StopReason::generations);
  EXPECT_EQ(tribe->get_generations(), 2);

  fixture::reset(tagged({1, 5, 2, 4, 3, 0}));
  vorel::PopulationMT<float> tribes(3, 2, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  tribes.set_thread_start(support::refuse_all); // the fixture records on one thread
  tribes.set_elites(2);
  EXPECT_THROW(tribes.run(budget(std::nullopt)), std::invalid_argument);
  EXPECT_EQ(tribes.get_generations(), 0);
  EXPECT_EQ(tribes.run(budget(1)), vorel::StopReason::generations);
  // One bred slot per tribe now costs 3 evaluations a cycle. From the 6 of the first generation,
  // 31 further cycles reach 99, and one more would pass 100.
  tribes.set_elites(1);
  EXPECT_EQ(tribes.run(budget(std::nullopt)), vorel::StopReason::evaluations)
      << "a budget that cycles spend is taken";
}

TEST(StopRules, AMultiTribeRunCountsEveryTribesEvaluations) {
  fixture::reset(tagged({1, 5, 2, 4, 3, 0}));
  vorel::PopulationMT<float> tribes(3, 2, fixture::length, fixture::score_gene0, nullptr, nullptr,
                                    fixture::mark_crossover, fixture::mark_mutation, fixture::fill);
  tribes.set_thread_start(support::refuse_all); // the fixture records on one thread
  std::vector<vorel::GenerationStats> seen;
  vorel::StopRules rules;
  // Three tribes of two cost 6 evaluations at the start and 6 per cycle: 6, 12, 18. The next cycle
  // would make 24, so the run ends after two generations.
  rules.max_evaluations = 20;
  rules.observer = [&seen](const vorel::GenerationStats &s) {
    seen.push_back(s);
    // Only records; the run must be ended by the budget.
    return true;
  };
  vorel::srand(1);
  EXPECT_EQ(tribes.run(rules), vorel::StopReason::evaluations);
  EXPECT_EQ(tribes.get_evaluations(), 18);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].generation, 2);
  EXPECT_EQ(seen[1].all_time_best, tribes.get_all_time_best_score());
}

// --- beside the runs and scoring that other settings give --------------------

float slope_score(float *c) { return -(c[0] - 2.0f) * (c[0] - 2.0f) - c[1] * c[1]; }
// Genes from -5.0 to 4.9 in steps of 0.1.
float small_gene() { return static_cast<float>(vorel::rand() % 100) / 10.0f - 5.0f; }
// Moves a gene by -0.25 to 0.25 in steps of 0.025, small enough for the search to take many
// generations.
float step_gene(float g) { return g + static_cast<float>(vorel::rand() % 21 - 10) / 40.0f; }

// Seeds before building, because the constructor draws the first genes. Two calls with the same
// seed therefore give tribes that start alike, which the comparisons below rest on.
std::unique_ptr<vorel::PopulationMT<float>> searching_tribes(std::uint64_t seed) {
  vorel::srand(seed);
  auto tribes = std::make_unique<vorel::PopulationMT<float>>(3, 12, 2, slope_score, step_gene,
                                                             small_gene, nullptr, nullptr, nullptr);
  tribes->set_selection(vorel::tournament(3));
  // Unchanged children are not scored, so the evaluations differ from one generation to the next
  // and cannot be worked out from the number of cycles.
  tribes->set_rescore_unchanged(false);
  tribes->set_mutation_rate(0.3f);
  return tribes;
}

// Puts the scores of tribe after tribe in one list, so a single comparison covers every slot.
std::vector<float> all_scores(const vorel::PopulationMT<float> &tribes) {
  std::vector<float> all;
  for (int t = 0; t < tribes.get_tribe_count(); ++t) {
    const std::vector<float> s = scores_of(tribes.get_tribe(t));
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

TEST(SearchBeside, AChunkedRunOfSearchingTribesEndsAsTheLoopOfCyclesDoes) {
  // A window of 1 matches the plain loop most closely, while 3 and 7 do not divide the limit of 20
  // and so leave a shorter last chunk.
  for (int window : {1, 3, 7}) {
    auto looped = searching_tribes(5);
    // Whether the target is met does not matter in itself; both ways of running must agree on it.
    const bool looped_met = looped->run(-0.05f, 20);
    auto chunked = searching_tribes(5);
    EXPECT_EQ(chunked->run_chunked(-0.05f, 20, window), looped_met) << window;
    EXPECT_EQ(chunked->get_generations(), looped->get_generations()) << window;
    EXPECT_EQ(all_scores(*chunked), all_scores(*looped)) << window;
    EXPECT_EQ(chunked->get_evaluations(), looped->get_evaluations())
        << "evaluations of generations run past the stop are given back, window " << window;
    // Goes on from the state the run left behind. Neither object is seeded again, so equal scores
    // need the draws to continue from the same point in both, also when the chunked one had worked
    // ahead.
    chunked->cycle();
    looped->cycle();
    EXPECT_EQ(all_scores(*chunked), all_scores(*looped)) << "selection tables follow, " << window;
  }
}

TEST(SearchBeside, AChunkedRunRefusesToMigrate) {
  auto tribes = searching_tribes(5);
  tribes->set_migration(2, 1);
  EXPECT_THROW(tribes->run_chunked(0.0f, 5, 2), std::invalid_argument);
  // The refusal comes before any generation is run.
  EXPECT_EQ(tribes->get_generations(), 0);
}

TEST(SearchBeside, ScoringThreadsTakeACallbackThatCarriesItsData) {
  // Captured by reference below, so it has to outlive the tribes; it is only read, which lets
  // several threads score at once.
  const float centre = 2.0f;
  auto run = [&](bool threads) {
    vorel::Callbacks<float> c;
    c.fitness = [&centre](float *x) { return -(x[0] - centre) * (x[0] - centre) - x[1] * x[1]; };
    c.random_gene = small_gene;
    c.mutate_gene = step_gene;
    vorel::srand(8);
    vorel::Population<float> tribe(16, 2, c);
    tribe.set_mutation_rate(0.3f);
    if (threads) {
      // Set after the first generation was scored, so the threads matter from the first cycle on.
      tribe.set_scoring_threads(3);
    }
    for (int k = 0; k < 10; ++k) {
      tribe.cycle();
    }
    return scores_of(tribe);
  };
  // Exact equality is expected: each score depends on its own chromosome alone, and scoring draws
  // no random numbers that the order of threads could shift.
  EXPECT_EQ(run(true), run(false));
}

} // namespace
