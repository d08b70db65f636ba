// Fuzz target for the Pareto benchmark's reader of other programs' runs
// (bench/pareto/merged_runs.hpp). The bytes are the file, read against
// problems of one, two and three objectives and one algorithm name of
// pareto_fronts's own. The reader must either return runs that keep its
// contract, and that it reads back the same once written out again, or throw
// std::runtime_error with a message that starts with the file's name;
// anything else aborts.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_pareto_merge,
// and without it as part of vorel_fuzz_pareto_merge_regressions, which
// replays the kept inputs.
#include "merged_runs.hpp"
#include "support/fuzz_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const std::vector<std::pair<std::string, int>> problems = {{"g01", 1}, {"ZDT1", 2}, {"DTLZ1", 3}};
const std::set<std::string> taken = {"vorel NSGA-II"};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

/// `runs` as a file of the format again.
std::string written(const std::vector<pareto_bench::Run> &runs) {
  std::string out = std::string(pareto_bench::merged_header) + "\n";
  for (const pareto_bench::Run &r : runs) {
    out += r.algorithm + "," + r.problem + "," + std::to_string(r.seed) + "," +
           std::to_string(r.evaluations) + "," + number(r.seconds) + "," +
           std::to_string(r.feasible) + ",";
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      out += (i == 0 ? "" : " ") + number(r.points[i]);
    }
    out += "\n";
  }
  return out;
}

void check_runs(const std::vector<pareto_bench::Run> &runs) {
  using support::check;
  check(!runs.empty(), "runs after the header");
  std::set<std::tuple<std::string, std::string, int>> seen;
  for (const pareto_bench::Run &r : runs) {
    const auto p =
        std::find_if(problems.begin(), problems.end(),
                     [&](const std::pair<std::string, int> &q) { return q.first == r.problem; });
    check(p != problems.end(), "a known problem");
    check(!r.algorithm.empty() && taken.count(r.algorithm) == 0, "an algorithm of its own");
    check(r.seed >= 0 && r.evaluations >= 1, "a whole seed and evaluations of 1 or more");
    check(std::isfinite(r.seconds) && r.seconds >= 0.0, "seconds of 0 or more");
    check(r.points.size() == r.feasible * static_cast<std::size_t>(p->second),
          "one objective vector per feasible member");
    check(std::all_of(r.points.begin(), r.points.end(), [](double v) { return std::isfinite(v); }),
          "finite objective values");
    check(seen.insert({r.algorithm, r.problem, r.seed}).second, "one line per run");
  }
}

bool same(const pareto_bench::Run &a, const pareto_bench::Run &b) {
  return a.algorithm == b.algorithm && a.problem == b.problem && a.seed == b.seed &&
         a.evaluations == b.evaluations && a.seconds == b.seconds && a.feasible == b.feasible &&
         a.points == b.points;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using support::check;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::vector<pareto_bench::Run> runs;
  try {
    runs = pareto_bench::read_merged_runs(in, "fuzz.csv", problems, taken);
  } catch (const std::runtime_error &e) {
    const std::string what = e.what();
    check(what.rfind("fuzz.csv: ", 0) == 0 || what.rfind("fuzz.csv, line ", 0) == 0,
          "the message names the file");
    return 0;
  }
  check_runs(runs);
  std::istringstream again(written(runs));
  const std::vector<pareto_bench::Run> back =
      pareto_bench::read_merged_runs(again, "again.csv", problems, taken);
  check(std::equal(runs.begin(), runs.end(), back.begin(), back.end(), same),
        "the runs read back the same once written out");
  return 0;
}
