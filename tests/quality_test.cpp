// The quality benchmark's inputs and user-side code: the TSPLIB readers and
// the command line refuse bad input with a message that names it, the
// distances and test functions give their published values, and the
// operators that every library shares do what they claim.
#include "options.hpp"
#include "problems.hpp"
#include "tsplib.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

quality::TspFile tsp_from(const std::string &text) {
  std::istringstream in(text);
  return quality::read_tsp(in, "t.tsp");
}

std::vector<int> tour_from(const std::string &text, int cities) {
  std::istringstream in(text);
  return quality::read_tour(in, cities, "t.tour");
}

const std::string header = "NAME : three\nTYPE : TSP\nDIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\n";

TEST(TsplibRead, TakesAWellFormedFileWhateverTheIdOrderSpacingAndLineEnds) {
  const quality::TspFile f = tsp_from("NAME: three\r\nCOMMENT : a comment: with a colon\r\n"
                                      "TYPE:TSP\r\nDIMENSION  :  3\r\nEDGE_WEIGHT_TYPE : EUC_2D\r\n"
                                      "OPTIMUM : 12\r\n\r\nNODE_COORD_SECTION\r\n3 6 0.5\r\n"
                                      "1 0 0\r\n  2\t3.0   4e0 \r\nEOF\r\n\r\n");
  EXPECT_EQ(f.name, "three");
  EXPECT_EQ(f.optimum, 12);
  ASSERT_EQ(f.cities.size(), 3u);
  EXPECT_EQ(f.cities[0].x, 0.0);
  EXPECT_EQ(f.cities[1].y, 4.0);
  EXPECT_EQ(f.cities[2].x, 6.0);
  EXPECT_EQ(f.cities[2].y, 0.5);
  EXPECT_EQ(tsp_from(header + "NODE_COORD_SECTION\n1 0 0\n2 1 1\n3 2 2").optimum, -1);
}

struct BadInput {
  const char *text;
  const char *message; // the start of what the error says
};

class TsplibBadTsp : public ::testing::TestWithParam<BadInput> {};

TEST_P(TsplibBadTsp, IsRefusedWithTheFileTheLineAndWhatIsWrong) {
  try {
    tsp_from(GetParam().text);
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TsplibBadTsp,
    ::testing::Values(
        BadInput{"", "t.tsp: no NODE_COORD_SECTION"},
        BadInput{"NAME : x\nTYPE : TSP\n", "t.tsp: no NODE_COORD_SECTION"},
        BadInput{"TYPE : ATSP\n", "t.tsp:1: TYPE 'ATSP' is not TSP"},
        BadInput{"EDGE_WEIGHT_TYPE : GEO\n", "t.tsp:1: EDGE_WEIGHT_TYPE 'GEO' is not EUC_2D"},
        BadInput{"DIMENSION : three\n", "t.tsp:1: DIMENSION 'three' is not a whole number"},
        BadInput{"DIMENSION : 99999999999999999999\n", "t.tsp:1: DIMENSION '9999"},
        BadInput{"DIMENSION : 2\n", "t.tsp:1: DIMENSION 2 is outside 3 to 2000"},
        BadInput{"DIMENSION : 2001\n", "t.tsp:1: DIMENSION 2001 is outside"},
        BadInput{"DIMENSION : -3\n", "t.tsp:1: DIMENSION -3 is outside"},
        BadInput{"OPTIMUM : -1\n", "t.tsp:1: OPTIMUM '-1' is not"},
        BadInput{"EDGE_WEIGHT_SECTION\n", "t.tsp:1: unsupported line 'EDGE_WEIGHT_SECTION'"},
        BadInput{"DIMENSION : 3\nNODE_COORD_SECTION\n", "t.tsp:2: NODE_COORD_SECTION before"},
        BadInput{"EDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n", "t.tsp:2: NODE_COORD_SECTION"},
        BadInput{"TYPE : TSP\nDIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n"
                 "1 0 0\n2 1 1\n",
                 "t.tsp: NODE_COORD_SECTION ends after 2 of 3 cities"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0\n1 1 1\n",
                 "t.tsp:5: city id 1 appears twice"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n0 0 0\n",
                 "t.tsp:4: city id 0 is outside 1 to 3"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n4 0 0\n",
                 "t.tsp:4: city id 4 is outside"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 nan 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 inf\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 1e999 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 12abc 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1.5 0 0\n",
                 "t.tsp:4: expected 'id x y'"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 -2e8\n",
                 "t.tsp:4: a coordinate is beyond"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0\n2 0 0\n"
                 "3 0 0\n4 0 0\n",
                 "t.tsp:7: unexpected '4 0 0' after the data"},
        BadInput{"DIMENSION : 3\nEDGE_WEIGHT_TYPE : EUC_2D\nNODE_COORD_SECTION\n1 0 0\n2 0 0\n"
                 "3 0 0\nEOF\nEOF\n",
                 "t.tsp:8: unexpected 'EOF' after the data"}));

TEST(TsplibEuc2d, RoundsTheDistanceToTheNearestIntegerHalvesUp) {
  struct Case {
    quality::City a;
    quality::City b;
    int distance;
  };
  const Case cases[] = {{{0, 0}, {3, 4}, 5},
                        {{0, 0}, {1, 1}, 1},
                        {{0, 0}, {0, 2.5}, 3},
                        {{0, 0}, {1.5, 0}, 2},
                        {{0, 0}, {0, 0.49}, 0},
                        {{5, 5}, {5, 5}, 0},
                        {{-1e8, 0}, {1e8, 0}, 200000000}};
  for (const Case &c : cases) {
    EXPECT_EQ(quality::euc_2d(c.a, c.b), c.distance) << c.b.x << ", " << c.b.y;
    EXPECT_EQ(quality::euc_2d(c.b, c.a), c.distance);
  }
}

TEST(TsplibReadTour, TakesIdsOnAnyLinesEndedByMinusOneOrTheFileEnd) {
  const std::vector<int> expected{2, 0, 3, 1};
  EXPECT_EQ(
      tour_from("NAME : t\nTYPE : TOUR\nDIMENSION : 4\nTOUR_SECTION\n3\n1\n4\n2\n-1\nEOF\n", 4),
      expected);
  EXPECT_EQ(tour_from("TOUR_SECTION\n3 1\n4 2 -1\n", 4), expected);
  EXPECT_EQ(tour_from("TOUR_SECTION\n3 1 4 2\n", 4), expected);
}

class TsplibBadTour : public ::testing::TestWithParam<BadInput> {};

TEST_P(TsplibBadTour, IsRefusedWithTheFileTheLineAndWhatIsWrong) {
  try {
    tour_from(GetParam().text, 4);
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TsplibBadTour,
    ::testing::Values(BadInput{"", "t.tour: no TOUR_SECTION"},
                      BadInput{"TYPE : TSP\n", "t.tour:1: TYPE 'TSP' is not TOUR"},
                      BadInput{"DIMENSION : 5\n", "t.tour:1: DIMENSION '5' is not the 4 cities"},
                      BadInput{"NODE_COORD_SECTION\n", "t.tour:1: unsupported line"},
                      BadInput{"TOUR_SECTION\n1 2 3\n-1\n", "t.tour: the tour visits 3 of 4"},
                      BadInput{"TOUR_SECTION\n1 2 3 4 1\n", "t.tour:2: city 1 appears twice"},
                      BadInput{"TOUR_SECTION\n1 2 0 4\n", "t.tour:2: tour entry 0 is outside"},
                      BadInput{"TOUR_SECTION\n1 2 5 4\n", "t.tour:2: tour entry 5 is outside"},
                      BadInput{"TOUR_SECTION\n1 2 x 4\n", "t.tour:2: tour entry 'x' is not"},
                      BadInput{"TOUR_SECTION\n1 2 3 4 -1 4\n", "t.tour:2: entries after the -1"},
                      BadInput{"TOUR_SECTION\n1 2 3 4 -1\n1\n", "t.tour:3: unexpected '1'"}));

TEST(TsplibReadTour, RefusesATourOfNoCities) {
  EXPECT_THROW(tour_from("TOUR_SECTION\n-1\n", 0), std::invalid_argument);
}

TEST(QualityProblems, TheOptimalBerlin52TourHasTheKnownLength7542) {
  const std::string tsp_path = VOREL_QUALITY_TSP;
  std::ifstream tsp_in(tsp_path);
  std::ifstream tour_in(tsp_path.substr(0, tsp_path.size() - 4) + ".opt.tour");
  if (!tsp_in || !tour_in) {
    GTEST_SKIP() << "no " << tsp_path << " and its .opt.tour";
  }
  const quality::TspFile file = quality::read_tsp(tsp_in, tsp_path);
  const std::vector<int> tour = quality::read_tour(tour_in, 52, "berlin52.opt.tour");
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
