// Other programs' runs of pareto_fronts's problems, read from a CSV file so
// that programs written elsewhere (deap_fronts.py, another language, another
// machine) join its tables:
//
//   algorithm,problem,seed,evaluations,seconds,feasible,objectives
//   DEAP NSGA-II,ZDT1,1,25100,3.2,2,0.5 0.29 1 0
//
// problem is one of pareto_fronts's problems, seed a whole number, evaluations
// the fitness evaluations the run used (1 or more), seconds its wall time,
// feasible the number of its final population's feasible members, and
// objectives their objective vectors one after another, separated by
// whitespace (empty for no feasible member). Fields hold no commas and no
// quotes; blank lines are skipped.
#ifndef VOREL_BENCH_PARETO_MERGED_RUNS_HPP
#define VOREL_BENCH_PARETO_MERGED_RUNS_HPP

#include "../csv_fields.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <istream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pareto_bench {

/// One run's outcome: its final population's feasible objective vectors.
struct Run {
  std::string algorithm;
  std::string problem;
  int seed = 0;
  long long evaluations = 0;
  double seconds = 0;
  std::size_t feasible = 0;
  std::vector<double> points;
};

/// The header a merged runs file starts with.
inline const char *const merged_header =
    "algorithm,problem,seed,evaluations,seconds,feasible,objectives";

namespace detail {

/// The run of the seven fields `f`, or throws what `fail` makes of the fault.
template <class Fail>
Run merged_run(const std::vector<std::string> &f,
               const std::vector<std::pair<std::string, int>> &problems,
               const std::set<std::string> &taken, Fail fail) {
  Run r{f[0], f[1], 0, 0, 0.0, 0, {}};
  if (r.algorithm.empty() || taken.count(r.algorithm) != 0) {
    throw fail(r.algorithm.empty()
                   ? std::string("an empty algorithm name")
                   : "algorithm '" + r.algorithm + "' is one of pareto_fronts's own");
  }
  const auto p =
      std::find_if(problems.begin(), problems.end(),
                   [&](const std::pair<std::string, int> &q) { return q.first == f[1]; });
  if (p == problems.end()) {
    throw fail("problem '" + f[1] + "' is not one of the problems");
  }
  long long whole = 0;
  if (!bench_csv::whole_number(f[2], whole, INT_MAX)) {
    throw fail("seed '" + f[2] + "' is not a whole number up to " + std::to_string(INT_MAX));
  }
  r.seed = static_cast<int>(whole);
  if (!bench_csv::whole_number(f[3], r.evaluations) || r.evaluations < 1) {
    throw fail("evaluations '" + f[3] + "' is not a whole number of 1 or more");
  }
  if (!bench_csv::finite_number(f[4], r.seconds) || r.seconds < 0.0) {
    throw fail("seconds '" + f[4] + "' is not a finite number of 0 or more");
  }
  if (!bench_csv::whole_number(f[5], whole)) {
    throw fail("feasible '" + f[5] + "' is not a whole number");
  }
  // The count is checked against the values before any room is made for them.
  const std::vector<std::pair<std::size_t, std::size_t>> values = bench_csv::words(f[6]);
  const auto m = static_cast<std::size_t>(p->second);
  if (values.size() % m != 0 || static_cast<unsigned long long>(whole) != values.size() / m) {
    throw fail("feasible " + f[5] + " with " + std::to_string(values.size()) +
               " objective values: not one vector of " + std::to_string(m) +
               " per feasible member");
  }
  r.feasible = static_cast<std::size_t>(whole);
  r.points.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string v = f[6].substr(values[i].first, values[i].second);
    if (!bench_csv::finite_number(v, r.points[i])) {
      throw fail("objective value '" + v + "' is not a finite number");
    }
  }
  return r;
}

} // namespace detail

/// Reads a merged runs file from `in`; `source` names it in messages.
/// `problems` holds every problem's name and objective count (1 or more),
/// `taken` the algorithm names of pareto_fronts's own runs, which another
/// program may not claim. Throws std::runtime_error starting with
/// "source: " for a missing or different header, a read error or a file
/// without runs, and with "source, line N: " for a line without exactly
/// seven fields, an empty or taken algorithm name, an unknown problem, a
/// seed, evaluations or feasible count that is not a whole number (a seed
/// that fits an int, evaluations 1 or more), negative or non-finite
/// seconds, objective values that are not finite numbers or not the
/// feasible count's vectors, or a second run of the same algorithm,
/// problem and seed; nothing is returned then.
inline std::vector<Run> read_merged_runs(std::istream &in, const std::string &source,
                                         const std::vector<std::pair<std::string, int>> &problems,
                                         const std::set<std::string> &taken) {
  bench_csv::Lines lines(in);
  const std::string &line = lines.line();
  if (!lines.next() || line != merged_header) {
    throw std::runtime_error(source + ": expected the header '" + merged_header + "' on line 1");
  }
  std::vector<Run> runs;
  std::set<std::tuple<std::string, std::string, int>> seen;
  while (lines.next()) {
    if (line.empty()) {
      continue;
    }
    const auto fail = [&](const std::string &what) {
      return std::runtime_error(source + ", line " + std::to_string(lines.number()) + ": " + what);
    };
    const std::vector<std::string> fields = bench_csv::split_fields(line);
    if (fields.size() != 7) {
      throw fail("expected 7 fields, found " + std::to_string(fields.size()));
    }
    Run r = detail::merged_run(fields, problems, taken, fail);
    if (!seen.insert({r.algorithm, r.problem, r.seed}).second) {
      throw fail("a second run of '" + r.algorithm + "' on '" + r.problem + "', seed " +
                 std::to_string(r.seed));
    }
    runs.push_back(std::move(r));
  }
  if (in.bad()) {
    throw std::runtime_error(source + ": a read error after line " +
                             std::to_string(lines.number()));
  }
  if (runs.empty()) {
    throw std::runtime_error(source + ": no runs after the header");
  }
  return runs;
}

} // namespace pareto_bench

#endif
