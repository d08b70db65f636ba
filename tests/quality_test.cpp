// The quality benchmark's inputs and user-side code: the command line refuses
// bad input with a message that names it, berlin52 has its published optimum,
// the test functions give their published values, and the operators that
// every library shares do what they claim.
#include "options.hpp"
#include "problems.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(QualityProblems, TheOptimalBerlin52TourHasTheKnownLength7542) {
  const std::string data = VOREL_DATA_DIR;
  const quality::TspFile file = vorel::tsplib::read_tsp_file(data + "/berlin52.tsp");
  const std::vector<int> tour = vorel::tsplib::read_tour_file(data + "/berlin52.opt.tour", 52);
  const quality::TspInstance t = quality::make_tsp(file, tour);
  EXPECT_EQ(t.cities, 52);
  EXPECT_EQ(t.optimum, 7542);
  EXPECT_EQ(file.optimum, 7542);
}

TEST(QualityProblems, FunctionsGiveTheirPublishedValues) {
  struct Case {
    double (*f)(const double *, int);
    std::vector<double> x;
    double value;
  };
  const std::vector<Case> cases = {
      {quality::rastrigin, {0, 0, 0}, 0.0},
      {quality::rastrigin, {0.5, -1}, 21.25},
      {quality::rosenbrock, {1, 1, 1}, 0.0},
      {quality::rosenbrock, {0, 0}, 1.0},
      {quality::rosenbrock, {-1, 2, 0}, 1705.0},
      {quality::ackley, {0, 0, 0, 0}, 0.0},
      {quality::ackley, {1, 1}, 3.6253849384403627},
      {quality::griewank, {0, 0, 0}, 0.0},
      {quality::griewank, {1, 1}, 0.5897380911762422},
      {quality::schwefel, {420.9687, 420.9687}, 2.545567497236334e-05},
      {quality::schwefel, {0, 0}, 837.9658},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(c.f(c.x.data(), static_cast<int>(c.x.size())), c.value, 1e-9) << c.value;
  }
}

TEST(QualityProblems, KnapsackOptimumIsTheBestOfEverySubset) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const quality::KnapsackInstance k = quality::make_knapsack(12, seed);
    int best = 0;
    for (int subset = 0; subset < (1 << 12); ++subset) {
      int w = 0;
      int v = 0;
      for (int i = 0; i < 12; ++i) {
        if ((subset >> i & 1) != 0) {
          w += k.weight[static_cast<std::size_t>(i)];
          v += k.value[static_cast<std::size_t>(i)];
        }
      }
      if (w <= k.capacity) {
        best = std::max(best, v);
      }
    }
    EXPECT_EQ(k.optimum, best) << "seed " << seed;
  }
}

TEST(QualityOperators, OrderCrossoverKeepsEachSliceAndTheOtherParentsOrder) {
  std::vector<int> a{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<int> b{7, 6, 5, 4, 3, 2, 1, 0};
  const vorel::DrawScript cuts({5, 2}); // the slice is positions 2 to 5
  quality::order_crossover<quality::VorelDraws>(a.data(), b.data(), 8);
  EXPECT_EQ(a, (std::vector<int>{7, 6, 2, 3, 4, 5, 1, 0}));
  EXPECT_EQ(b, (std::vector<int>{0, 1, 5, 4, 3, 2, 6, 7}));
}

TEST(QualityOperators, InversionReversesBetweenTheTwoPositions) {
  std::vector<int> t{0, 1, 2, 3, 4, 5};
  const vorel::DrawScript cuts({4, 1});
  quality::inversion<quality::VorelDraws>(t.data(), 6);
  EXPECT_EQ(t, (std::vector<int>{0, 4, 3, 2, 1, 5}));
}

TEST(QualityOperators, PermutationOperatorsAlwaysLeaveEveryCityOnce) {
  vorel::srand(11);
  const int n = 13;
  std::vector<int> a(n);
  std::vector<int> b(n);
  const auto is_permutation = [](std::vector<int> t) {
    std::sort(t.begin(), t.end());
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
      if (t[static_cast<std::size_t>(i)] != i) {
        return false;
      }
    }
    return true;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    quality::random_permutation<quality::VorelDraws>(a.data(), n);
    quality::random_permutation<quality::VorelDraws>(b.data(), n);
    ASSERT_TRUE(is_permutation(a));
    quality::order_crossover<quality::VorelDraws>(a.data(), b.data(), n);
    quality::inversion<quality::VorelDraws>(b.data(), n);
    ASSERT_TRUE(is_permutation(a)) << "trial " << trial;
    ASSERT_TRUE(is_permutation(b)) << "trial " << trial;
  }
}

float zero_score(int *) { return 0.0f; }
int zero_gene() { return 0; }
int same_gene(int g) { return g; }

// The peers' two-point crossover must be the engine's, draw for draw.
TEST(QualityOperators, TwoPointCrossoverIsTheEnginesBuiltInOne) {
  vorel::Population<int> tribe(2, 7, zero_score, same_gene, zero_gene, nullptr, nullptr, nullptr);
  for (const std::vector<int> &draws : std::vector<std::vector<int>>{
           {0, 0}, {3, 1}, {6, 0}, {2, 4}, {5, 1}, {1, 32767}, {32767, 9}}) {
    std::vector<int> a{0, 1, 2, 3, 4, 5, 6};
    std::vector<int> b{10, 11, 12, 13, 14, 15, 16};
    std::vector<int> engine_a = a;
    std::vector<int> engine_b = b;
    {
      const vorel::DrawScript script(draws);
      quality::two_point_crossover<quality::VorelDraws>(a.data(), b.data(), 7);
    }
    {
      const vorel::DrawScript script(draws);
      tribe.crossover_2point(engine_a.data(), engine_b.data());
    }
    EXPECT_EQ(a, engine_a) << draws[0] << ", " << draws[1];
    EXPECT_EQ(b, engine_b) << draws[0] << ", " << draws[1];
  }
}

struct Arguments {
  std::vector<const char *> argv;
  quality::Options expected;
};

quality::Options parse(std::vector<const char *> args) {
  args.insert(args.begin(), "vorel_quality");
  return quality::parse_options(static_cast<int>(args.size()), args.data(), "default.tsp");
}

TEST(QualityOptions, ReadsEachOptionAndDefaultsTheRest) {
  const std::vector<Arguments> cases = {
      {{}, {5, false, "default.tsp", "", false}},
      {{"--quick"}, {1, true, "default.tsp", "", false}},
      {{"--seeds", "3", "--quick"}, {3, true, "default.tsp", "", false}},
      {{"--quick", "--seeds", "1000"}, {1000, true, "default.tsp", "", false}},
      {{"x.tsp", "--seeds", "7"}, {7, false, "x.tsp", "", false}},
      {{"--only", "30-D"}, {5, false, "default.tsp", "30-D", false}},
      {{"--only", "--quick"}, {5, false, "default.tsp", "--quick", false}},
      {{"--help"}, {5, false, "default.tsp", "", true}},
  };
  for (const Arguments &c : cases) {
    const quality::Options o = parse(c.argv);
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    EXPECT_EQ(o.seeds, c.expected.seeds);
    EXPECT_EQ(o.quick, c.expected.quick);
    EXPECT_EQ(o.tsp, c.expected.tsp);
    EXPECT_EQ(o.only, c.expected.only);
    EXPECT_EQ(o.help, c.expected.help);
  }
}

TEST(QualityOptions, RefusesBadArgumentsNamingThem) {
  struct Case {
    std::vector<const char *> argv;
    const char *message;
  };
  const std::vector<Case> cases = {
      {{"--seeds"}, "--seeds needs a value"},
      {{"--only"}, "--only needs a value"},
      {{"--seeds", "0"}, "--seeds needs a whole number from 1 to 1000, not '0'"},
      {{"--seeds", "-2"}, "--seeds needs a whole number from 1 to 1000, not '-2'"},
      {{"--seeds", "1001"}, "--seeds needs a whole number from 1 to 1000, not '1001'"},
      {{"--seeds", "5x"}, "--seeds needs a whole number from 1 to 1000, not '5x'"},
      {{"--seeds", ""}, "--seeds needs a whole number from 1 to 1000, not ''"},
      {{"--seeds", "99999999999999999999"}, "--seeds needs a whole number"},
      {{"--fast"}, "unknown option '--fast'"},
      {{"-"}, "unknown option '-'"},
      {{"a.tsp", "b.tsp"}, "a second file 'b.tsp'"},
  };
  for (const Case &c : cases) {
    try {
      parse(c.argv);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

} // namespace
