/*
 * Checks how a single population and a group of tribes behave through their public calls: when a
 * run stops, whether a setting reaches the whole group, what happens at the largest generation
 * count, and whether float, double and int genes work. Many tests use callbacks so plain that the
 * result can be worked out beforehand, such as genes that rise by one or a constant score. Others
 * reseed the generator and compare two runs. The call counters are shared by callbacks and tests,
 * so a test that reads one clears it just before the part it measures; they are atomic because
 * tribes may call back from worker threads.
 */
#include "support/generation_count.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Every child's gene 0 rises by one per generation (mutation rate 1), so the
// best score after g cycles is exactly g / 100.
float zero() { return 0.0f; }
float plus_one(float g) { return g + 1.0f; }
// Reads gene 0 only. The division rounds to the same float as the literal, 5 / 100 to 0.05f for
// one, so the tests can compare scores exactly.
float hundredths(float *c) { return c[0] / 100.0f; }

std::atomic<int> crossovers{0};
// Leaves both chromosomes as they are; only the number of calls matters.
void count_crossover(float *, float *) { ++crossovers; }
float unit(float *) { return 1.0f; }
float unit_gene() { return 1.0f; }

TEST(PopulationRun, StopsAtTheTargetOrTheLimit) {
  vorel::srand(1);
  vorel::Population<float> tribe(6, 2, hundredths, plus_one, zero, nullptr, nullptr, nullptr);
  tribe.set_mutation_rate(1.0f);
  EXPECT_TRUE(tribe.run(0.05f, 100));
  EXPECT_EQ(tribe.get_generations(), 5);
  EXPECT_EQ(tribe.get_best_score(), 0.05f);
  // The limit counts further cycles, not a total: 5 already done plus 7 make 12. A score of 10
  // would need 1000 generations, so the limit ends this run.
  EXPECT_FALSE(tribe.run(10.0f, 7));
  EXPECT_EQ(tribe.get_generations(), 12);
  EXPECT_EQ(tribe.get_all_time_best_score(), 0.12f);
  EXPECT_EQ(tribe.get_all_time_best()[0], 12.0f);
}

// All genes start at 0, so the starting score of 0 meets a target of 0 and misses 0.01. A negative
// limit behaves like 0, and no cycle is counted.
TEST(PopulationRun, NoGenerationsAllowedOnlyReportsWhetherTheTargetIsMet) {
  vorel::Population<float> tribe(4, 2, hundredths, plus_one, zero, nullptr, nullptr, nullptr);
  for (int limit : {0, -1}) {
    EXPECT_TRUE(tribe.run(0.0f, limit));
    EXPECT_FALSE(tribe.run(0.01f, limit));
  }
  EXPECT_EQ(tribe.get_generations(), 0);
}

TEST(PopulationMTRun, StopsOnTheAllTimeBestAndCountsCompletedCycles) {
  vorel::srand(1);
  vorel::PopulationMT<float> tribes(3, 6, 2, hundredths, plus_one, zero, nullptr, nullptr, nullptr);
  tribes.set_mutation_rate(1.0f);
  EXPECT_TRUE(tribes.run(0.04f, 50));
  EXPECT_EQ(tribes.get_generations(), 4);
  // Three more cycles on top of the four already done, hence 7 below.
  EXPECT_FALSE(tribes.run(1.0f, 3));
  EXPECT_EQ(tribes.get_generations(), 7);
  EXPECT_EQ(tribes.get_best()[0], 7.0f);
  EXPECT_EQ(hundredths(tribes.get_best()), tribes.get_best_score());
  // With no cycles allowed, the 0.07 already reached still counts as success.
  EXPECT_TRUE(tribes.run(0.07f, 0));
}

TEST(PopulationMTSetters, ReachEveryTribe) {
  vorel::PopulationMT<float> tribes(4, 10, 2, unit, plus_one, unit_gene, count_crossover, nullptr,
                                    nullptr);
  crossovers = 0;
  tribes.set_crossover_rate(1.0f);
  tribes.cycle();
  // Four tribes of 10 chromosomes, 5 pairs each, and at rate 1 every pair is crossed: 20 calls.
  EXPECT_EQ(crossovers, 4 * 5);
  // A negative rate lets no pair cross. The next check covers this cycle as well as the one with
  // crossover type 2, as neither may add to the 20.
  tribes.set_crossover_rate(-1.0f);
  tribes.cycle();
  tribes.set_crossover_rate(1.0f);
  tribes.set_crossover_type(2);
  tribes.cycle();
  EXPECT_EQ(crossovers, 4 * 5) << "a built-in crossover was chosen for every tribe";
  // Back to the callback, still at rate 1: another 20 calls make 40.
  tribes.set_crossover_type(3);
  tribes.cycle();
  EXPECT_EQ(crossovers, 2 * 4 * 5);
  EXPECT_EQ(tribes.get_generations(), 4);
}

TEST(PopulationMTSetters, CrossoverType3WithoutACallbackChangesNoTribe) {
  vorel::PopulationMT<float> tribes(3, 4, 4, unit, plus_one, unit_gene, nullptr, nullptr, nullptr);
  // A valid type is chosen first, so the two refused calls have a working setting to leave in
  // place.
  tribes.set_crossover_type(1);
  EXPECT_THROW(tribes.set_crossover_type(3), std::invalid_argument);
  EXPECT_THROW(tribes.set_crossover_type(vorel::Crossover::custom), std::invalid_argument);
  EXPECT_NO_THROW(tribes.cycle());
}

// Named choices reach every tribe exactly as their codes do.
TEST(PopulationMTSetters, NamedChoicesRunAsTheirCodes) {
  // Runs the same seeded tribes with settings given by name or by code, and returns the best
  // chromosome of each of 5 generations plus one last draw. That draw reveals a difference in how
  // many values were taken even if the genes agree.
  const auto run = [](bool named) {
    vorel::srand(31);
    vorel::PopulationMT<float> tribes(3, 12, 4, unit, plus_one, unit_gene, count_crossover, nullptr,
                                      nullptr);
    if (named) {
      tribes.set_crossover_type(vorel::Crossover::two_point);
      tribes.set_select_type(vorel::Selection::uniform);
    } else {
      tribes.set_crossover_type(1);
      tribes.set_select_type(1);
    }
    tribes.set_mutation_rate(0.3f);
    std::vector<float> bests;
    for (int g = 0; g < 5; ++g) {
      tribes.cycle();
      const float *best = tribes.get_best();
      bests.insert(bests.end(), best, best + 4);
    }
    bests.push_back(static_cast<float>(vorel::rand()));
    return bests;
  };
  EXPECT_EQ(run(true), run(false));
}

// The generation count is an int: a cycle that would count past INT_MAX is
// refused with std::overflow_error before it draws, calls back or changes
// anything, instead of wrapping the count round to a negative one. For
// several tribes, one tribe at the limit refuses the whole cycle.
std::atomic<int> scorings{0};
float counted_hundredths(float *c) {
  ++scorings;
  return hundredths(c);
}

// Each case runs one allowed cycle up to INT_MAX, notes the scores, then asks for more and checks
// that the draws, callbacks, counts and scores stay as they were.
TEST(GenerationLimit, ACycleThatWouldCountPastIntMaxIsRefusedAndChangesNothing) {
  using Access = vorel::detail::GenerationCountAccess;
  constexpr int most = std::numeric_limits<int>::max();
  struct Case {
    const char *what;
    // Runs `cycles` cycles of one of the two objects.
    void (*step)(vorel::Population<float> &, vorel::PopulationMT<float> &, int cycles);
    bool several;
  };
  const Case cases[] = {
      {"Population::cycle",
       [](auto &t, auto &, int cycles) {
         for (int g = 0; g < cycles; ++g) {
           t.cycle();
         }
       },
       false},
      {"Population::run", [](auto &t, auto &, int cycles) { t.run(10.0f, cycles); }, false},
      {"PopulationMT::cycle",
       [](auto &, auto &m, int cycles) {
         for (int g = 0; g < cycles; ++g) {
           m.cycle();
         }
       },
       true},
      {"PopulationMT::run", [](auto &, auto &m, int cycles) { m.run(10.0f, cycles); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vorel::srand(1);
    vorel::Population<float> tribe(6, 2, counted_hundredths, plus_one, zero, nullptr, nullptr,
                                   nullptr);
    vorel::PopulationMT<float> tribes(3, 6, 2, counted_hundredths, plus_one, zero, nullptr, nullptr,
                                      nullptr);
    tribe.set_mutation_rate(1.0f);
    tribes.set_mutation_rate(1.0f);
    // The count is set directly, since no test could run some two thousand million cycles.
    Access::set(tribe, most - 1);
    for (int t = 0; t < 3; ++t) {
      // Only the middle tribe is near the limit. After the allowed cycle the others stand at 8,
      // and a later 9 would mean that a tribe ran before the refusal.
      Access::set(tribes, t, t == 1 ? most - 1 : 7);
    }
    c.step(tribe, tribes, 1); // the last cycle the count allows
    const int counted = c.several ? tribes.tribe_statistics(1).generation : tribe.get_generations();
    EXPECT_EQ(counted, most);
    const float best = c.several ? tribes.get_best_score() : tribe.get_best_score();
    const float all_time =
        c.several ? tribes.get_all_time_best_score() : tribe.get_all_time_best_score();
    // Cleared after the allowed cycle, which did score its children.
    scorings = 0;
    // Notes the first draw of seed 2, then the next line seeds again. If the refused cycle took
    // even one value, the draw after it would be the second of the sequence, not this one.
    const int next_draw = (vorel::srand(2), vorel::rand());
    vorel::srand(2);
    // The run cases must try a cycle here, because the score is far below their target of 10. The
    // first of the 5 cycles asked for is already refused.
    EXPECT_THROW(c.step(tribe, tribes, 5), std::overflow_error);
    EXPECT_EQ(vorel::rand(), next_draw) << "the refused cycle drew";
    EXPECT_EQ(scorings, 0) << "the refused cycle called back";
    if (c.several) {
      EXPECT_EQ(tribes.tribe_statistics(0).generation, 8) << "a tribe ran in the refused cycle";
      EXPECT_EQ(tribes.tribe_statistics(1).generation, most);
      EXPECT_EQ(tribes.get_best_score(), best);
      EXPECT_EQ(tribes.get_all_time_best_score(), all_time);
    } else {
      EXPECT_EQ(tribe.get_generations(), most);
      EXPECT_EQ(tribe.get_best_score(), best);
      EXPECT_EQ(tribe.get_all_time_best_score(), all_time);
    }
  }
}

// Only a chromosome whose gene is 0 scores, so roulette copies it into every
// slot while uniform selection spreads the parents over all eight.
std::atomic<int> filled{0};
std::atomic<int> scoring_children{0};
// Hands out 0 to 7 over and over, so two tribes of eight one-gene chromosomes get each value
// twice.
float numbered() { return static_cast<float>(filled++ % 8); }
float only_zero(float *c) {
  const bool scores = c[0] == 0.0f;
  scoring_children += scores;
  return scores ? 1.0f : 0.0f;
}

// Counts how many children of one cycle carry gene 0. The negative mutation rate keeps children's
// genes as inherited. filled is cleared before the tribes are built so the numbering starts at 0;
// scoring_children is cleared afterwards so that scoring done while building is left out.
int children_of_the_scoring_one(int select_type) {
  vorel::srand(9);
  filled = 0;
  vorel::PopulationMT<float> tribes(2, 8, 1, only_zero, plus_one, numbered, nullptr, nullptr,
                                    nullptr);
  tribes.set_mutation_rate(-1.0f);
  tribes.set_select_type(select_type);
  scoring_children = 0;
  tribes.cycle();
  return scoring_children;
}

TEST(PopulationMTSetters, SelectTypeReachesEveryTribe) {
  // Roulette has just one chromosome with a score to pick, so all 2 * 8 children descend from it.
  EXPECT_EQ(children_of_the_scoring_one(0), 16);
  // Uniform: each of the 16 children has chance 1/8; 8 or more would be a
  // one-in-ten-thousand event, and this seed gives a fixed count.
  EXPECT_LT(children_of_the_scoring_one(1), 8);
}

// The engine works for any arithmetic gene type; the callbacks take and return it.
template <class T> T any_gene() { return static_cast<T>(vorel::rand() % 11); }
// One draw decides the direction; the gene always moves by one and never stays put.
template <class T> T step_gene(T g) {
  return static_cast<T>(vorel::rand() % 2 != 0 ? g + 1 : g - 1);
}
// Reaches 1 when all three genes are 3. One gene off by one gives 1 / (1 + 1) = 0.5, so with
// whole-number genes no other point comes near the top score.
template <class T> float near_three(T *c) {
  double distance = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d = static_cast<double>(c[i]) - 3.0;
    distance += d * d;
  }
  return static_cast<float>(1.0 / (1.0 + distance));
}

template <class T> class GeneTypes : public ::testing::Test {};
using Types = ::testing::Types<float, double, int>;
// Gives the typed tests readable names. Whatever is neither float nor double is called "int", so a
// type added to the list needs a branch here too.
struct GeneTypeName {
  template <class T> static std::string GetName(int) {
    if (std::is_same_v<T, float>) {
      return "float";
    }
    return std::is_same_v<T, double> ? "double" : "int";
  }
};
TYPED_TEST_SUITE(GeneTypes, Types, GeneTypeName);

TYPED_TEST(GeneTypes, EveryBuiltinCrossoverFindsThePointOfThrees) {
  for (int crossover : {0, 1, 2}) {
    // The crossover code doubles as the seed, so each type has its own repeatable run.
    vorel::srand(static_cast<std::uint64_t>(crossover));
    vorel::Population<TypeParam> tribe(40, 3, near_three<TypeParam>, step_gene<TypeParam>,
                                       any_gene<TypeParam>, nullptr, nullptr, nullptr);
    tribe.set_crossover_type(crossover);
    tribe.set_mutation_rate(0.05f);
    // A target of 1 can be met only at {3, 3, 3}, which is why the genes can be checked exactly
    // below.
    EXPECT_TRUE(tribe.run(1.0f, 500)) << "crossover type " << crossover;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tribe.get_best()[i], TypeParam{3});
    }
  }
}

// Genes start as whole numbers and mutation moves them by one, while selection and crossover
// should only copy them. A fraction in the best chromosome would therefore mean that a gene was
// damaged on the way.
TYPED_TEST(GeneTypes, UniformSelectionKeepsGenesOnTheirLattice) {
  vorel::srand(3);
  vorel::Population<TypeParam> tribe(40, 3, near_three<TypeParam>, step_gene<TypeParam>,
                                     any_gene<TypeParam>, nullptr, nullptr, nullptr);
  tribe.set_select_type(1);
  tribe.set_crossover_type(2);
  tribe.set_mutation_rate(0.2f);
  for (int g = 0; g < 50; ++g) {
    tribe.cycle();
    const TypeParam *best = tribe.get_best();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(best[i], static_cast<TypeParam>(std::lround(static_cast<double>(best[i]))));
    }
    // Scoring the returned chromosome again shows that the reported score belongs to these genes
    // and not to another chromosome or generation.
    ASSERT_EQ(near_three(tribe.get_best()), tribe.get_best_score());
  }
}

// Records the best genes after each of 20 cycles, 60 values, from a fresh seed each time.
// Comparing the whole record, not just the end, catches a run that strays because of thread timing
// and later comes back to the same point.
TYPED_TEST(GeneTypes, TribesOnWorkersGiveTheSameRunForTheSameSeed) {
  auto best_after = [] {
    vorel::srand(5);
    vorel::PopulationMT<TypeParam> tribes(3, 30, 3, near_three<TypeParam>, step_gene<TypeParam>,
                                          any_gene<TypeParam>, nullptr, nullptr, nullptr);
    tribes.set_crossover_type(1);
    tribes.set_mutation_rate(0.05f);
    std::vector<TypeParam> seen;
    for (int g = 0; g < 20; ++g) {
      tribes.cycle();
      seen.insert(seen.end(), tribes.get_best(), tribes.get_best() + 3);
    }
    return seen;
  };
  EXPECT_EQ(best_after(), best_after());
}

} // namespace
