// The Pareto benchmark's reader of other programs' runs
// (bench/pareto/merged_runs.hpp): a good file read back exactly, and each
// way a file can be wrong refused with its line and fault.
#include "pareto/merged_runs.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string header = "algorithm,problem,seed,evaluations,seconds,feasible,objectives\n";

// Parses text as if it were a file called runs.csv, the name that begins the messages. ZDT1 takes
// two objectives per point and g01 one; the last argument lists the algorithm name that a file may
// not use.
std::vector<pareto_bench::Run> read_runs(const std::string &text) {
  std::istringstream in(text);
  return pareto_bench::read_merged_runs(in, "runs.csv", {{"ZDT1", 2}, {"g01", 1}},
                                        {"vorel NSGA-II"});
}

TEST(ParetoMergedRuns, ReadsRunsSkippingBlankLinesAndCarriageReturns) {
  const std::vector<pareto_bench::Run> runs =
      read_runs("algorithm,problem,seed,evaluations,seconds,feasible,objectives\r\n"
                "DEAP NSGA-II,ZDT1,1,25100,3.25,2,0.5 0.25\t1e-3  -0 \r\n"
                "\n"
                "DEAP NSGA-II,ZDT1,2,25100,0,0,\n"
                "DEAP NSGA-II,g01,1,7,0.5,1,-15\n");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].algorithm, "DEAP NSGA-II");
  EXPECT_EQ(runs[0].problem, "ZDT1");
  EXPECT_EQ(runs[0].seed, 1);
  EXPECT_EQ(runs[0].evaluations, 25100);
  EXPECT_EQ(runs[0].seconds, 3.25);
  EXPECT_EQ(runs[0].feasible, 2u);
  // Feasible 2 on a problem of two objectives calls for 2 * 2 = 4 values, kept flat. Runs of
  // spaces, a tab and the blank before the carriage return all separate or end values. -0 compares
  // equal to 0.0, so its sign is left open here.
  EXPECT_EQ(runs[0].points, (std::vector<double>{0.5, 0.25, 1e-3, 0.0}));
  EXPECT_EQ(runs[1].seed, 2);
  EXPECT_EQ(runs[1].feasible, 0u);
  // A run without feasible points still needs the comma before its empty seventh field.
  EXPECT_TRUE(runs[1].points.empty());
  EXPECT_EQ(runs[2].problem, "g01");
  EXPECT_EQ(runs[2].points, std::vector<double>{-15.0});
}

TEST(ParetoMergedRuns, RefusesBadFilesNamingTheLineAndTheFault) {
  // Fills the first two fields, so z + "1,2,3,0,\n" is seed 1, evaluations 2, seconds 3, feasible
  // 0 and no objectives.
  const std::string z = "L,ZDT1,";
  const std::vector<std::pair<std::string, const char *>> cases = {
      {"", "runs.csv: expected the header"},
      {"algorithm,problem,seed,evaluations,seconds,feasible\n", "runs.csv: expected the header"},
      {"L,ZDT1,1,2,3,0,\n", "runs.csv: expected the header"},
      {header, "runs.csv: no runs after the header"},
      {header + "\n\r\n", "runs.csv: no runs after the header"},
      {header + z + "1,2,3,0\n", "runs.csv, line 2: expected 7 fields, found 6"},
      {header + z + "1,2,3,1,0.5 1,\n", "runs.csv, line 2: expected 7 fields, found 8"},
      {header + ",ZDT1,1,2,3,0,\n", "runs.csv, line 2: an empty algorithm name"},
      {header + "vorel NSGA-II,ZDT1,1,2,3,0,\n",
       "runs.csv, line 2: algorithm 'vorel NSGA-II' is one of pareto_fronts's own"},
      {header + "L,zdt1,1,2,3,0,\n", "runs.csv, line 2: problem 'zdt1' is not one of"},
      {header + "L,\"ZDT1\",1,2,3,0,\n", "runs.csv, line 2: problem '\"ZDT1\"'"},
      {header + z + "-1,2,3,0,\n", "runs.csv, line 2: seed '-1' is not a whole number"},
      {header + z + "1.5,2,3,0,\n", "runs.csv, line 2: seed '1.5'"},
      {header + z + " 1,2,3,0,\n", "runs.csv, line 2: seed ' 1'"},
      {header + z + "2147483648,2,3,0,\n", "runs.csv, line 2: seed '2147483648'"},
      {header + z + "99999999999999999999,2,3,0,\n", "runs.csv, line 2: seed '9"},
      {header + z + "1,0,3,0,\n", "runs.csv, line 2: evaluations '0' is not a whole number of 1"},
      {header + z + "1,-5,3,0,\n", "runs.csv, line 2: evaluations '-5'"},
      {header + z + "1,2.5,3,0,\n", "runs.csv, line 2: evaluations '2.5'"},
      {header + z + "1,1e4,3,0,\n", "runs.csv, line 2: evaluations '1e4'"},
      {header + z + "1,2,-1,0,\n", "runs.csv, line 2: seconds '-1' is not a finite number of 0"},
      {header + z + "1,2,nan,0,\n", "runs.csv, line 2: seconds 'nan'"},
      {header + z + "1,2,1e999,0,\n", "runs.csv, line 2: seconds '1e999'"},
      {header + z + "1,2,,0,\n", "runs.csv, line 2: seconds ''"},
      {header + z + "1,2,3,-1,\n", "runs.csv, line 2: feasible '-1' is not a whole number"},
      {header + z + "1,2,3,0.5,1\n", "runs.csv, line 2: feasible '0.5'"},
      {header + z + "1,2,3,,\n", "runs.csv, line 2: feasible ''"},
      {header + z + "1,2,3,99999999999999999999,\n", "runs.csv, line 2: feasible '9"},
      {header + z + "1,2,3,1,0.5\n",
       "runs.csv, line 2: feasible 1 with 1 objective values: not one vector of 2"},
      {header + z + "1,2,3,1,1 2 3\n", "runs.csv, line 2: feasible 1 with 3 objective values"},
      {header + z + "1,2,3,0,1 2\n", "runs.csv, line 2: feasible 0 with 2 objective values"},
      {header + z + "1,2,3,4611686018427387904,1 2\n",
       "runs.csv, line 2: feasible 4611686018427387904 with 2 objective values"},
      {header + z + "1,2,3,1,1 nan\n", "runs.csv, line 2: objective value 'nan' is not a finite"},
      {header + z + "1,2,3,1,inf 1\n", "runs.csv, line 2: objective value 'inf'"},
      {header + z + "1,2,3,1,1 -1e999\n", "runs.csv, line 2: objective value '-1e999'"},
      {header + z + "1,2,3,1,1 2x\n", "runs.csv, line 2: objective value '2x'"},
      {header + z + "1,2,3,0,\n\n" + z + "1,5,6,0,\n",
       "runs.csv, line 4: a second run of 'L' on 'ZDT1', seed 1"},
  };
  for (const auto &[text, message] : cases) {
    try {
      read_runs(text);
      // Reached when nothing was thrown. The failure is not fatal, so the later cases still run.
      ADD_FAILURE() << message << ": accepted";
    } catch (const std::runtime_error &e) {
      // Searching back from position 0 can match only at the start, so message must be a prefix of
      // the error; the whole text is printed when it is not.
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

} // namespace
