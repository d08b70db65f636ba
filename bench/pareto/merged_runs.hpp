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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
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

inline const char *const blanks = " \t\n\v\f\r";

inline std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type comma = line.find(',', from);
    fields.push_back(line.substr(from, comma - from));
    if (comma == std::string::npos) {
      return fields;
    }
    from = comma + 1;
  }
}

inline bool whole_number(const std::string &text, long long most, long long &out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  out = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && out <= most;
}

inline bool finite_number(const std::string &text, double &out) {
  if (text.empty() || text.find_first_of(blanks) != std::string::npos) {
    return false;
  }
  char *end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(out);
}

/// The whitespace-separated words of `text`, as (first, length) pairs.
inline std::vector<std::pair<std::size_t, std::size_t>> words(const std::string &text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = text.find_first_not_of(blanks); at != std::string::npos;) {
    const std::size_t end = std::min(text.find_first_of(blanks, at), text.size());
    out.emplace_back(at, end - at);
    at = text.find_first_not_of(blanks, end);
  }
  return out;
}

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
  if (!whole_number(f[2], INT_MAX, whole)) {
    throw fail("seed '" + f[2] + "' is not a whole number up to " + std::to_string(INT_MAX));
  }
  r.seed = static_cast<int>(whole);
  if (!whole_number(f[3], LLONG_MAX, r.evaluations) || r.evaluations < 1) {
    throw fail("evaluations '" + f[3] + "' is not a whole number of 1 or more");
  }
  if (!finite_number(f[4], r.seconds) || r.seconds < 0.0) {
    throw fail("seconds '" + f[4] + "' is not a finite number of 0 or more");
  }
  if (!whole_number(f[5], LLONG_MAX, whole)) {
    throw fail("feasible '" + f[5] + "' is not a whole number");
  }
  // The count is checked against the values before any room is made for them.
  const std::vector<std::pair<std::size_t, std::size_t>> values = words(f[6]);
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
    if (!finite_number(v, r.points[i])) {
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
  std::string line;
  long long number = 0;
  const auto next = [&] {
    if (!std::getline(in, line)) {
      return false;
    }
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return true;
  };
  if (!next() || line != merged_header) {
    throw std::runtime_error(source + ": expected the header '" + merged_header + "' on line 1");
  }
  std::vector<Run> runs;
  std::set<std::tuple<std::string, std::string, int>> seen;
  while (next()) {
    if (line.empty()) {
      continue;
    }
    const auto fail = [&](const std::string &what) {
      return std::runtime_error(source + ", line " + std::to_string(number) + ": " + what);
    };
    const std::vector<std::string> fields = detail::split_fields(line);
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
    throw std::runtime_error(source + ": a read error after line " + std::to_string(number));
  }
  if (runs.empty()) {
    throw std::runtime_error(source + ": no runs after the header");
  }
  return runs;
}

} // namespace pareto_bench

#endif
