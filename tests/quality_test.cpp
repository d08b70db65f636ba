// The quality benchmark's inputs and user-side code: the command line refuses
// bad input with a message that names it, berlin52 has its published optimum,
// the test functions give their published values, and the operators that
// every library shares do what they claim.
#include "instances.hpp"
#include "options.hpp"
#include "peer_results.hpp"
#include "problems.hpp"
#include "suite.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The two optimum checks cover different paths: file.optimum comes from read_tsp_file alone, while
// t.optimum is what make_tsp returns once it also has the tour.
TEST(QualityProblems, TheOptimalBerlin52TourHasTheKnownLength7542) {
  // VOREL_DATA_DIR must expand to something a std::string can be built from; the slash is added
  // with each file name.
  const std::string data = VOREL_DATA_DIR;
  const quality::TspFile file = vorel::tsplib::read_tsp_file(data + "/berlin52.tsp");
  const std::vector<int> tour = vorel::tsplib::read_tour_file(data + "/berlin52.opt.tour", 52);
  const quality::TspInstance t = quality::make_tsp(file, tour);
  EXPECT_EQ(t.cities, 52);
  EXPECT_EQ(t.optimum, 7542);
  EXPECT_EQ(file.optimum, 7542);
}

// Each row calls one function through a plain pointer with a point and its length, so the same
// function is tried in several dimensions.
TEST(QualityProblems, FunctionsGiveTheirPublishedValues) {
  struct Case {
    double (*f)(const double *, int);
    std::vector<double> x;
    double value;
  };
  // Rosenbrock at (-1, 2, 0), for example, is 100·(2-1)² + (1+1)² = 104 for the first pair plus
  // 100·(0-4)² + (1-2)² = 1601 for the second, 1705 in all. Rastrigin at (0.5, -1) is 20 + 10.25 -
  // 9 = 21.25. Schwefel is not exactly 0 near its optimum because its constant, 418.9829 per
  // dimension, is rounded.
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
    // The tolerance is absolute and far below the 2.5e-05 of the Schwefel row, so that small
    // residue is really compared and not taken for 0.
    EXPECT_NEAR(c.f(c.x.data(), static_cast<int>(c.x.size())), c.value, 1e-9) << c.value;
  }
}

// The optimum that make_knapsack reports is compared with an exhaustive search, which 12 items
// keep down to 4096 subsets for each seed.
TEST(QualityProblems, KnapsackOptimumIsTheBestOfEverySubset) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const quality::KnapsackInstance k = quality::make_knapsack(12, seed);
    // Starting at 0 agrees with the empty subset, which weighs nothing and is worth nothing.
    int best = 0;
    // Bit i of subset says whether item i is packed: 5, binary 101, packs items 0 and 2.
    for (int subset = 0; subset < (1 << 12); ++subset) {
      int w = 0;
      int v = 0;
      for (int i = 0; i < 12; ++i) {
        if ((subset >> i & 1) != 0) {
          w += k.weight[static_cast<std::size_t>(i)];
          v += k.value[static_cast<std::size_t>(i)];
        }
      }
      // A subset that weighs exactly the capacity still counts as fitting.
      if (w <= k.capacity) {
        best = std::max(best, v);
      }
    }
    EXPECT_EQ(k.optimum, best) << "seed " << seed;
  }
}

// Child a keeps 2, 3, 4, 5 in place and takes the other cities in b's order, 7, 6, 1, 0. Child b
// keeps 5, 4, 3, 2 and takes the rest in the order a had before the call, 0, 1, 6, 7; reading a
// after it was overwritten would give 7, 6, 1, 0 instead.
TEST(QualityOperators, OrderCrossoverKeepsEachSliceAndTheOtherParentsOrder) {
  std::vector<int> a{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<int> b{7, 6, 5, 4, 3, 2, 1, 0};
  // The larger cut is drawn first, so the operator has to put the two in order itself. The script
  // must outlive the call, since it supplies draws only while it exists.
  const vorel::DrawScript cuts({5, 2}); // the slice is positions 2 to 5
  quality::order_crossover<quality::VorelDraws>(a.data(), b.data(), 8);
  EXPECT_EQ(a, (std::vector<int>{7, 6, 2, 3, 4, 5, 1, 0}));
  EXPECT_EQ(b, (std::vector<int>{0, 1, 5, 4, 3, 2, 6, 7}));
}

// Both ends are included: draws 4 and 1 turn positions 1 to 4 from 1, 2, 3, 4 into 4, 3, 2, 1, and
// cities 0 and 5 stay put.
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
  // The tour is taken by value so that sorting leaves the caller's order alone. Once sorted, a
  // duplicate or a missing city shows as a mismatch: {0, 2, 2} has a 2 at index 1.
  const auto is_permutation = [](std::vector<int> t) {
    std::sort(t.begin(), t.end());
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
      if (t[static_cast<std::size_t>(i)] != i) {
        return false;
      }
    }
    return true;
  };
  // Parents are drawn afresh in each trial. Tour b goes through crossover and then inversion, so
  // its check covers both operators, while a's covers crossover alone.
  for (int trial = 0; trial < 2000; ++trial) {
    quality::random_permutation<quality::VorelDraws>(a.data(), n);
    quality::random_permutation<quality::VorelDraws>(b.data(), n);
    // Checking a before the crossover tells a bad starting permutation from a bad operator.
    ASSERT_TRUE(is_permutation(a));
    quality::order_crossover<quality::VorelDraws>(a.data(), b.data(), n);
    quality::inversion<quality::VorelDraws>(b.data(), n);
    ASSERT_TRUE(is_permutation(a)) << "trial " << trial;
    ASSERT_TRUE(is_permutation(b)) << "trial " << trial;
  }
}

// These three callbacks only give the tribe below something to be built with; the test calls
// crossover_2point on it directly.
float zero_score(int *) { return 0.0f; }
int zero_gene() { return 0; }
int same_gene(int g) { return g; }

// The peers' two-point crossover must be the engine's, draw for draw.
TEST(QualityOperators, TwoPointCrossoverIsTheEnginesBuiltInOne) {
  // The 7 genes must match the length of the vectors below: crossover_2point receives two bare
  // pointers and no length.
  vorel::Population<int> tribe(2, 7, zero_score, same_gene, zero_gene, nullptr, nullptr, nullptr);
  // The pairs cover equal cuts, cuts in either order, both end positions, and draws such as 9 and
  // 32767 that lie past the last position, 6.
  for (const std::vector<int> &draws : std::vector<std::vector<int>>{
           {0, 0}, {3, 1}, {6, 0}, {2, 4}, {5, 1}, {1, 32767}, {32767, 9}}) {
    // The parents share no value, so each gene in a result shows which parent and which position
    // it came from.
    std::vector<int> a{0, 1, 2, 3, 4, 5, 6};
    std::vector<int> b{10, 11, 12, 13, 14, 15, 16};
    std::vector<int> engine_a = a;
    std::vector<int> engine_b = b;
    {
      // Each script lives in its own block, so the first is gone before the second starts and both
      // operators read the same draws from the beginning.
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

// One command line without the program name, and what it should parse to. The braces in the table
// fill Options by position: seeds, quick, tsp, only, help. A field inserted among these would
// shift the rows.
struct Arguments {
  std::vector<const char *> argv;
  quality::Options expected;
};

// The list is taken by value so that a program name can be put in front, as in main's argv. No
// null pointer follows the last argument, so the count alone marks the end.
quality::Options parse(std::vector<const char *> args) {
  args.insert(args.begin(), "vorel_quality");
  return quality::parse_options(static_cast<int>(args.size()), args.data(), "default.tsp");
}

TEST(QualityOptions, ReadsEachOptionAndDefaultsTheRest) {
  // With --quick the default of 5 seeds drops to 1, but an explicit --seeds wins whether it comes
  // before or after. The word after --only is its value even if it looks like an option, so
  // "--only --quick" leaves quick false.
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
    // The empty command line has no argv[0] to read, hence the fixed label for it.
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
  // The numbers probe both sides of the range (0 and 1001), trailing characters, an empty word,
  // and a value too large for 64 bits.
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
      // Reached only when parse returns normally. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const std::invalid_argument &e) {
      // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
      // that the message starts with the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

} // namespace

TEST(QualityOptions, ReadsTheInterfaceOptions) {
  const quality::Options listed = parse({"--list-problems", "--quick"});
  EXPECT_TRUE(listed.list);
  EXPECT_TRUE(listed.quick);
  EXPECT_EQ(parse({"--write-instances", "out"}).instances, "out");
  // A repeated --peer-results adds a file instead of replacing the earlier one, and the order is
  // kept.
  const quality::Options peers = parse({"--peer-results", "a.csv", "--peer-results", "b.csv"});
  EXPECT_EQ(peers.peers, (std::vector<std::string>{"a.csv", "b.csv"}));
  EXPECT_EQ(parse({"--first-seed", "7"}).first_seed, 7);
  EXPECT_EQ(parse({}).first_seed, 1);
}

TEST(QualityOptions, RefusesInterfaceOptionsThatCannotGoTogether) {
  // An option with no word after it and one followed by an empty word get different messages. The
  // last three rows combine options that are each accepted alone.
  const std::vector<std::pair<std::vector<const char *>, const char *>> cases = {
      {{"--peer-results"}, "--peer-results needs a value"},
      {{"--first-seed", "0"}, "--first-seed needs a whole number from 1 to 1000, not '0'"},
      {{"--first-seed", "x"}, "--first-seed needs a whole number from 1 to 1000, not 'x'"},
      {{"--peer-results", ""}, "--peer-results needs a non-empty value"},
      {{"--write-instances", ""}, "--write-instances needs a non-empty value"},
      {{"--list-problems", "--write-instances", "d"}, "--list-problems and --write-instances"},
      {{"--list-problems", "--peer-results", "a.csv"}, "--peer-results with --list-problems"},
      {{"--write-instances", "d", "--peer-results", "a"}, "--peer-results with --write-instances"},
  };
  for (const auto &[argv, message] : cases) {
    try {
      parse(argv);
      ADD_FAILURE() << message << ": accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

// Parses text against a fixed setting: "peers.csv" is the name used in error messages, the pairs
// are the known problems with their evaluation budgets, and the last list holds library names that
// a peer may not use.
std::vector<quality::PeerRow> read_peers(const std::string &text) {
  std::istringstream in(text);
  return quality::read_peer_results(in, "peers.csv", {{"Rastrigin 10-D", 200000}, {"tour", 50}},
                                    {"vorel recipe"});
}

TEST(QualityPeerResults, ReadsRowsSkippingBlankLinesAndCarriageReturns) {
  // The second data row sits on two limits that are still accepted: 50 evaluations, the whole
  // budget of "tour", and 0 seconds. Its negative measure is accepted too.
  const std::vector<quality::PeerRow> rows =
      read_peers("problem,library,seed,measure,evaluations,seconds\r\n"
                 "Rastrigin 10-D,DEAP tournament 3,1,1.5e-3,199900,0.84\r\n"
                 "\n"
                 "tour,DEAP tournament 3,2,-0.5,50,0\n");
  // Fatal, because the checks below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].problem, "Rastrigin 10-D");
  EXPECT_EQ(rows[0].library, "DEAP tournament 3");
  EXPECT_EQ(rows[0].seed, 1);
  EXPECT_DOUBLE_EQ(rows[0].measure, 1.5e-3);
  EXPECT_EQ(rows[0].evaluations, 199900);
  EXPECT_DOUBLE_EQ(rows[0].seconds, 0.84);
  EXPECT_EQ(rows[1].problem, "tour");
  EXPECT_DOUBLE_EQ(rows[1].measure, -0.5);
}

TEST(QualityPeerResults, RefusesBadFilesNamingTheLineAndTheFault) {
  const std::string header = "problem,library,seed,measure,evaluations,seconds\n";
  const std::vector<std::pair<std::string, const char *>> cases = {
      {"", "peers.csv: expected the header"},
      {"problem,library,seed,measure,evaluations\n", "peers.csv: expected the header"},
      {header, "peers.csv: no rows after the header"},
      {header + "\n\n", "peers.csv: no rows after the header"},
      {header + "tour,L,1,2,3\n", "peers.csv:2: expected 6 fields, found 5"},
      {header + "tour,L,1,2,3,4,5\n", "peers.csv:2: expected 6 fields, found 7"},
      {header + "\"tour\",L,1,2,3,4\n", "peers.csv:2: unknown problem '\"tour\"'"},
      {header + "Tour,L,1,2,3,4\n", "peers.csv:2: unknown problem 'Tour'"},
      {header + "tour,,1,2,3,4\n", "peers.csv:2: an empty library name"},
      {header + "tour,vorel recipe,1,2,3,4\n", "peers.csv:2: library 'vorel recipe' is one"},
      {header + "tour,L,-1,2,3,4\n", "peers.csv:2: seed '-1' is not a whole number"},
      {header + "tour,L,1.5,2,3,4\n", "peers.csv:2: seed '1.5'"},
      {header + "tour,L,99999999999999999999,2,3,4\n", "peers.csv:2: seed '9"},
      {header + "tour,L,1,nan,3,4\n", "peers.csv:2: measure 'nan' is not a finite number"},
      {header + "tour,L,1,inf,3,4\n", "peers.csv:2: measure 'inf'"},
      {header + "tour,L,1,,3,4\n", "peers.csv:2: measure ''"},
      {header + "tour,L,1, 2,3,4\n", "peers.csv:2: measure ' 2'"},
      {header + "tour,L,1,2x,3,4\n", "peers.csv:2: measure '2x'"},
      {header + "tour,L,1,2,0,4\n", "peers.csv:2: evaluations '0' is not a whole number from 1 "
                                    "to the budget 50 of 'tour'"},
      {header + "tour,L,1,2,51,4\n", "peers.csv:2: evaluations '51'"},
      {header + "tour,L,1,2,3,-1\n", "peers.csv:2: seconds '-1' is not a finite number of 0"},
      {header + "tour,L,1,2,3,1e999\n", "peers.csv:2: seconds '1e999'"},
      {header + "tour,L,1,2,3,4\ntour,L,1,5,3,4\n",
       "peers.csv:3: a second row for 'tour', 'L', seed 1"},
  };
  for (const auto &[text, message] : cases) {
    try {
      read_peers(text);
      ADD_FAILURE() << message << ": accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

TEST(QualityProblems, ShiftedRotatedFunctionsHaveTheirOptimumAtTheShift) {
  for (const quality::Problem &p : quality::extended_continuous(1000)) {
    if (p.family != quality::Family::real_valued || !p.shifted_rotated) {
      continue;
    }
    // The rotation is stored row by row: element k of row i is at i * n + k.
    const quality::Transform t = quality::transform_of(p);
    const auto n = static_cast<std::size_t>(p.dimension);
    for (std::size_t i = 0; i < n; ++i) { // the rows are orthonormal
      for (std::size_t j = 0; j < n; ++j) {
        double dot = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
          dot += t.rotation[i * n + k] * t.rotation[j * n + k];
        }
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << p.name;
      }
    }
    // The shift is where the optimum lies, so it has to stay inside the function's own range to be
    // reachable.
    for (const double o : t.shift) {
      EXPECT_GE(o, p.function->lower) << p.name;
      EXPECT_LE(o, p.function->upper) << p.name;
    }
    // function_value takes only a point, so activate must first select the problem it evaluates.
    quality::activate(p);
    EXPECT_NEAR(quality::function_value(t.shift.data()), 0.0, 1e-9) << p.name;
  }
}

TEST(QualityProblems, TheNewFunctionsAndTrapsGiveTheirValues) {
  const std::vector<double> at_optimum(10, 2.5);
  EXPECT_NEAR(quality::lunacek(at_optimum.data(), 10), 0.0, 1e-12);
  const std::vector<double> origin(10, 0.0);
  EXPECT_GT(quality::lunacek(origin.data(), 10), 0.0);
  const std::vector<double> ones{1.0, 1.0, 1.0};
  // The three weights rise from 1 through 1e3 to 1e6, so a point of ones gives their sum, 1001001.
  EXPECT_NEAR(quality::ellipsoid(ones.data(), 3), 1.0 + 1e3 + 1e6, 1e-6);
  // Three blocks of five bits: all ones score 5, all zeros score 4, and the block with two ones
  // scores 4 - 2 = 2.
  const std::vector<int> bits{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(quality::trap5(bits.data(), 3), 5 + 4 + 2);
}

TEST(QualityProblems, TheTourReferenceIsALocalOptimumOfBothMoves) {
  const quality::TspInstance t = quality::make_random_tsp(60, 7);
  std::vector<int> tour = quality::detail::nearest_neighbour(t, 0);
  // Measured before local_search rewrites the tour in place, as the starting length it may not
  // exceed.
  const long long before = quality::closed_length(t, tour);
  quality::local_search(t, tour);
  std::vector<int> sorted = tour;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> every(60);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(sorted, every);
  EXPECT_LE(quality::closed_length(t, tour), before);
  // A pass returns false when it finds no improving move. Both are asked after the search, since a
  // change made by one kind of move can open an improvement for the other.
  EXPECT_FALSE(quality::detail::two_opt_pass(t, tour));
  EXPECT_FALSE(quality::detail::or_opt_pass(t, tour));
  // The reference is only shown to be no longer than the result from this one start, not to be the
  // shortest tour.
  EXPECT_LE(t.optimum, quality::closed_length(t, tour));
}

TEST(QualityProblems, InstanceFilesCarryEveryNumberExactly) {
  for (const quality::Problem &p : quality::extended_continuous(1000)) {
    std::ostringstream out;
    quality::write_instance(out, p);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("name " + p.name + "\nfamily ", 0), 0u) << p.name;
    if (p.shifted_rotated) {
      const quality::Transform t = quality::transform_of(p);
      // The newline and the trailing space tie the match to the shift line; a bare "shift" would
      // already be found in a name such as "shifted rotated Rastrigin 10-D".
      const std::string line = "\nshift ";
      std::istringstream shift(text.substr(text.find(line) + line.size()));
      for (const double o : t.shift) {
        double read = 0.0;
        shift >> read;
        // Compared with no tolerance: the text must carry enough digits for each double to read
        // back as the same value.
        EXPECT_EQ(read, o) << p.name;
      }
    }
  }
  EXPECT_EQ(quality::instance_file("shifted rotated Rastrigin 10-D"),
            "shifted_rotated_Rastrigin_10-D.txt");
}
