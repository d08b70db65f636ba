/*
 * Checks the solver from its callbacks up to the whole program. The callback tests feed scripted
 * draws or set the globals kat and Sabit, then compare genes and scores exactly. The loop tests
 * run solver::evolve on an engine whose scores are prescribed, so the stopping rule and the
 * mutation schedule can be checked without a search. The run tests call solver::run with temporary
 * files as its streams and compare the bytes written. kat and Sabit outlive a test, so a test that
 * depends on them sets them first.
 */
#include "solver.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

/// An empty binary file of its own, removed when the object goes. Not
/// std::tmpfile: the Windows C runtime makes those in the root of the drive,
/// under names that test processes running side by side can collide on.
class File {
public:
  // The path is declared before the stream and so is initialised first, which fopen here relies
  // on. When opening fails the constructor throws and the destructor does not run, so fclose never
  // sees a null stream.
  File() : path(unique_path()), file(std::fopen(path.string().c_str(), "w+b")) {
    if (file == nullptr) {
      throw std::runtime_error("cannot create " + path.string());
    }
  }
  ~File() {
    // Closing comes before removing because Windows refuses to delete a file that is still open
    // this way. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  std::FILE *get() const noexcept { return file; }

private:
  // CTest runs each test in a process of its own, so the test's name and a
  // count make the name unique.
  static std::filesystem::path unique_path() {
    // Without the count, the two files of solver_output would share one name, and opening the
    // second with "w+b" would truncate the first.
    static int made = 0;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::filesystem::temp_directory_path() /
           ("vorel-" + test + "-" + std::to_string(++made) + ".txt");
  }

  std::filesystem::path path;
  std::FILE *file;
};

std::string contents(std::FILE *f) {
  // A stream open for update needs a repositioning call between writing and reading, and rewind is
  // that call as well as the way back to the first byte.
  std::rewind(f);
  std::string text;
  // c stays an int until it has been compared with EOF. As a char, a byte 0xFF could be taken for
  // the end of the file.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

/// The whole program for `seed`, with standard input at its end.
std::string solver_output(std::uint64_t seed) {
  File out;
  File in;
  EXPECT_EQ(solver::run(seed, out.get(), in.get()), 0);
  return contents(out.get());
}

std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t count = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // occurs twice in "aaa". Case matters, which keeps the "kusak" of the closing message out of the
  // counts of "Kusak ".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

/// Stands in for the engine: its all-time best score follows a script.
struct ScriptedEngine {
  explicit ScriptedEngine(std::vector<float> after_each_cycle)
      : scores(std::move(after_each_cycle)) {}

  std::vector<float> scores; // after cycle k; the last one repeats
  // Each rate is stored with the number of cycles finished when it was set, so a rate set before
  // the first cycle is recorded at 0.
  std::vector<std::pair<int, float>> rate_calls;
  int cycles = 0;
  float genes[4] = {1.0f, -2.5f, 0.125f, 19.9f};

  void set_mutation_rate(float r) { rate_calls.emplace_back(cycles, r); }
  void cycle() { ++cycles; }
  float get_all_time_best_score() const {
    // Needs at least one finished cycle and a non-empty script, since the index is one less than
    // the smaller of the two counts. With nine scores of 0.5 and a tenth of 1.0, cycle 9 reads
    // index 8, and cycle 10 and later read index 9.
    return scores[std::min(static_cast<std::size_t>(cycles), scores.size()) - 1];
  }
  float *get_all_time_best() { return genes; }
};

std::string evolve_output(ScriptedEngine &engine) {
  File out;
  float best[4] = {};
  solver::evolve(engine, best, out.get());
  return contents(out.get());
}

TEST(SolverCallbacks, FitnessIsOneOverOnePlusTheResidual) {
  // The residual is y = x1 + 2 x2 + 3 x3 + 4 x4 + 5. For below it is 4 * -2 + 5 = -3 and for above
  // 4 * -0.5 + 5 = 3, so both score 1 / (1 + 3) = 0.25. For root it is -5 + 5 = 0, which gives the
  // top score of 1.
  kat[0] = 1;
  kat[1] = 2;
  kat[2] = 3;
  kat[3] = 4;
  Sabit = 5;
  float below[4] = {0, 0, 0, -2};    // y = -3
  float above[4] = {0, 0, 0, -0.5f}; // y = 3
  float root[4] = {-5, 0, 0, 0};
  float far[4] = {19.9f, 19.9f, 19.9f, 19.9f};
  EXPECT_EQ(my_fitness(below), 0.25f);
  EXPECT_EQ(my_fitness(above), 0.25f);
  EXPECT_EQ(my_fitness(root), 1.0f);
  EXPECT_EQ(my_fitness(far), static_cast<float>(1.0 / (1.0 + static_cast<float>(10 * 19.9 + 5))));
}

TEST(SolverCallbacks, RandomChromosomeTakesOneDrawPerGeneInOrder) {
  float c[4];
  // A gene is (draw % 400) / 10 - 20. Draw 400 wraps round to 0 and gives -20 again, and 32767 %
  // 400 = 367 gives 36.7 - 20 = 16.7.
  vorel::DrawScript draws({0, 399, 400, 32767});
  my_random_chromosome(c);
  EXPECT_EQ(draws.remaining(), 0u);
  EXPECT_EQ(c[0], -20.0f);
  EXPECT_EQ(c[1], static_cast<float>(19.9));
  EXPECT_EQ(c[2], -20.0f);
  EXPECT_EQ(c[3], static_cast<float>(16.7));
}

TEST(SolverCallbacks, RandomChromosomeGivesOnlyTenthsFromMinus20To19Point9) {
  vorel::srand(8);
  std::vector<bool> seen(400, false);
  for (int k = 0; k < 20000; ++k) {
    float c[4];
    my_random_chromosome(c);
    for (float g : c) {
      // The gene is mapped back to its step, rounded, and the step turned into a gene again. Exact
      // equality then shows that the gene is the float nearest to a tenth, not merely close to
      // one.
      const double tenths = (static_cast<double>(g) + 20.0) * 10.0;
      const long step = std::lround(tenths);
      ASSERT_GE(step, 0);
      ASSERT_LT(step, 400);
      ASSERT_EQ(g, static_cast<float>(static_cast<double>(step) / 10.0 - 20.0));
      seen[static_cast<std::size_t>(step)] = true;
    }
  }
  // 80000 genes over 400 steps is about 200 for each, so a step never seen points to a wrong range
  // rather than to chance.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 400);
}

TEST(SolverCallbacks, MutationScalesTwoDifferentGenesEachOnItsOwnCoin) {
  float c[4] = {10, 20, 0, 40};
  // a = 1; b = 1 again, redrawn, then 2; a's coin odd (up), b's even (down).
  vorel::DrawScript draws({5, 9, 6, 3, 4});
  my_mutate_chromosome(c);
  EXPECT_EQ(draws.remaining(), 0u);
  EXPECT_EQ(c[0], 10.0f);
  EXPECT_EQ(c[1], 20.0f * 1.001f);
  EXPECT_EQ(c[2], 0.0f) << "a gene that is 0 stays 0";
  EXPECT_EQ(c[3], 40.0f);

  float d[4] = {10, 20, 30, 40};
  // 3 and 0 choose the genes, then 8 is even and scales gene 3 down, and 7 is odd and scales gene
  // 0 up. The coins come after both choices, in the order the genes were chosen.
  vorel::DrawScript again({3, 0, 8, 7});
  my_mutate_chromosome(d);
  EXPECT_EQ(d[3], 40.0f * 0.999f);
  EXPECT_EQ(d[0], 10.0f * 1.001f);
}

TEST(SolverCallbacks, MutationAlwaysChangesExactlyTwoGenes) {
  vorel::srand(4);
  for (int k = 0; k < 5000; ++k) {
    // No gene starts at 0, because scaling would leave a 0 unchanged and the count would fall
    // short.
    float c[4] = {1, 2, 3, 4};
    my_mutate_chromosome(c);
    int changed = 0;
    for (int i = 0; i < 4; ++i) {
      changed += c[i] != static_cast<float>(i + 1);
    }
    ASSERT_EQ(changed, 2);
  }
}

TEST(SolverCallbacks, CrossoverExchangesGenes0And1OnOddAnd1And2OnEven) {
  float a[4] = {1, 2, 3, 4};
  float b[4] = {5, 6, 7, 8};
  {
    vorel::DrawScript odd({32767});
    my_crossover(a, b);
  }
  EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{5, 6, 3, 4}));
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{1, 2, 7, 8}));
  {
    // This exchange starts from the result of the first one, so a goes from {5, 6, 3, 4} to {5, 2,
    // 7, 4}.
    vorel::DrawScript even({32766});
    my_crossover(a, b);
  }
  EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{5, 2, 7, 4}));
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{1, 6, 3, 8}));
}

TEST(SolverProblem, FiveDrawsCoefficientsFirstEachFrom1To20) {
  File out;
  // A value is draw % 20 + 1: 19 gives 20, 20 wraps to 1, and 32767 % 20 = 7 gives 8.
  vorel::DrawScript draws({0, 19, 20, 39, 32767});
  solver::draw_problem(out.get());
  EXPECT_EQ(draws.remaining(), 0u);
  EXPECT_EQ(contents(out.get()), "Problem : 0= 1.00 X1 + 20.00 X2 + 1.00 X3 + 20.00 X4 + 8.00 \n");
}

TEST(SolverLoop, MutationRateTakesTheNineScheduledValuesAtTheirGenerations) {
  // A constant 0.5 never reaches the threshold, so the loop runs to its limit and passes every
  // scheduled change. Comparing the whole list also rules out a further change after generation
  // 800.
  ScriptedEngine engine({0.5f});
  evolve_output(engine);
  const std::vector<std::pair<int, float>> expected{
      {0, static_cast<float>(0.10000000149)},
      {100, static_cast<float>(0.20000000298)},
      {200, static_cast<float>(0.30000001192)},
      {300, static_cast<float>(0.40000000596)},
      {400, 0.5f},
      {500, static_cast<float>(0.60000002384)},
      {600, static_cast<float>(0.70000004768)},
      {700, static_cast<float>(0.80000007153)},
      {800, static_cast<float>(0.90000009537)},
  };
  EXPECT_EQ(engine.rate_calls, expected);
  EXPECT_NE(static_cast<float>(0.70000004768), 0.7f)
      << "the schedule accumulates in single precision";
}

TEST(SolverLoop, StopsAfter1200GenerationsWithItsMessageInPlaceOfTheLastLines) {
  ScriptedEngine engine({0.5f});
  const std::string text = evolve_output(engine);
  EXPECT_EQ(engine.cycles, 1200);
  EXPECT_EQ(count_of(text, "Kusak "), 1199u);
  EXPECT_EQ(count_of(text, "Cozum "), 1199u);
  EXPECT_EQ(count_of(text, "Kusak 1200"), 0u);
  // 0.125 lies exactly between two printed values and comes out as 0.12. \xFD is a single byte, so
  // this text is compared as bytes and not as UTF-8.
  const std::string tail = "Kusak 1199  \nCozum 0.500000 = ( 1.00, -2.50, 0.12, 19.90 )\n"
                           "1200 kusak sonras\xFD Ulas\xFDlan En iyi sonuc\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(SolverLoop, ReachingTheThresholdAtGeneration1200StillEndsWithTheMessage) {
  // The perfect score arrives with cycle 1200 itself, so the threshold and the limit are met
  // together.
  ScriptedEngine engine(std::vector<float>(1199, 0.5f));
  engine.scores.push_back(1.0f);
  const std::string text = evolve_output(engine);
  EXPECT_EQ(engine.cycles, 1200);
  EXPECT_EQ(count_of(text, "Kusak "), 1199u);
  EXPECT_EQ(count_of(text, "1200 kusak sonras\xFD"), 1u);
}

TEST(SolverLoop, StopsOnTheSmallestScoreWithin0Point00001OfOne) {
  struct Case {
    float last;
    int cycles;
  };
  const Case cases[] = {
      {static_cast<float>(0.99999004602), 10}, // 1 - 167 * 2^-24
      {1.0f, 10},
      {static_cast<float>(0.99998998642), 1200}, // the next lower score
  };
  for (const Case &c : cases) {
    // The score under test first appears at cycle 10 and then repeats. A score that is accepted
    // stops the run there, while one that is refused lets it go on to 1200.
    ScriptedEngine engine(std::vector<float>(9, 0.5f));
    engine.scores.push_back(c.last);
    const std::string text = evolve_output(engine);
    EXPECT_EQ(engine.cycles, c.cycles) << c.last;
    if (c.cycles == 10) {
      EXPECT_EQ(count_of(text, "Kusak "), 10u);
      EXPECT_EQ(count_of(text, "kusak sonras"), 0u);
    }
  }
}

TEST(SolverLoop, TheFirstGenerationRunsEvenWhenTheStartIsPerfect) {
  ScriptedEngine engine({1.0f});
  EXPECT_EQ(evolve_output(engine), "Kusak 1  \nCozum 1.000000 = ( 1.00, -2.50, 0.12, 19.90 )\n");
  EXPECT_EQ(engine.cycles, 1);
}

TEST(SolverReport, FinalSolutionIsAWorkedSumOnTwoLines) {
  kat[0] = 3;
  kat[1] = 7;
  kat[2] = 11;
  kat[3] = 19;
  Sabit = 5;
  File out;
  const float x[4] = {1.5f, -2.25f, 0.0f, 10.0f};
  NSonuc(out.get(), x);
  EXPECT_EQ(contents(out.get()), "Nihai Cozum \n(3.00 * 1.50) + (7.00 * -2.25)  + (11.00 * 0.00) + "
                                 "(19.00 * 10.00 ) + (5.00)\n");
}

TEST(SolverRun, SameSeedSameBytesOtherSeedOtherRun) {
  // The runs share one process, so equal bytes also show that nothing left behind by the first run
  // reaches the second.
  const std::string first = solver_output(1);
  EXPECT_EQ(solver_output(1), first);
  EXPECT_NE(solver_output(2), first);
}

TEST(SolverRun, SeededRunMatchesItsGoldenOutputByteForByte) {
  // Binary mode keeps line endings untranslated on Windows, matching the "w+b" of the output file.
  std::ifstream golden(VOREL_GOLDEN_DIR "/seed_16.txt", std::ios::binary);
  ASSERT_TRUE(golden) << "missing golden file";
  const std::string expected((std::istreambuf_iterator<char>(golden)),
                             std::istreambuf_iterator<char>());
  EXPECT_EQ(solver_output(16), expected);
}

} // namespace
