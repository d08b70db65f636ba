// Other libraries' runs of the suite, read from a CSV file so that programs
// written elsewhere (another language, another machine) join the tables:
//
//   problem,library,seed,measure,evaluations,seconds
//   Rastrigin 10-D,DEAP tournament 3,1,0.0123,199900,0.84
//
// problem is a name vorel_quality prints (--list-problems), measure that
// problem's measure, evaluations the fitness evaluations the run used (1 to
// the problem's budget) and seconds its wall time. Fields hold no commas and
// no quotes; blank lines are skipped.
#ifndef VOREL_BENCH_QUALITY_PEER_RESULTS_HPP
#define VOREL_BENCH_QUALITY_PEER_RESULTS_HPP

#include "../csv_fields.hpp"

#include <istream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quality {

/// One run of another library.
struct PeerRow {
  std::string problem;
  std::string library;
  long long seed;
  double measure;
  long long evaluations;
  double seconds;
};

/// The header a peer results file starts with.
inline const char *const peer_header = "problem,library,seed,measure,evaluations,seconds";

namespace detail {

/// The row of the six fields `f`, or throws what `fail` makes of the fault.
template <class Fail>
PeerRow peer_row(const std::vector<std::string> &f, const std::map<std::string, long long> &budgets,
                 const std::set<std::string> &taken, Fail fail) {
  PeerRow r{f[0], f[1], 0, 0.0, 0, 0.0};
  const auto budget = budgets.find(r.problem);
  if (budget == budgets.end()) {
    throw fail("unknown problem '" + r.problem + "' (vorel_quality --list-problems names them)");
  }
  if (r.library.empty() || taken.count(r.library) != 0) {
    throw fail(r.library.empty()
                   ? std::string("an empty library name")
                   : "library '" + r.library + "' is one of vorel_quality's own columns");
  }
  if (!bench_csv::whole_number(f[2], r.seed)) {
    throw fail("seed '" + f[2] + "' is not a whole number");
  }
  if (!bench_csv::finite_number(f[3], r.measure)) {
    throw fail("measure '" + f[3] + "' is not a finite number");
  }
  if (!bench_csv::whole_number(f[4], r.evaluations) || r.evaluations < 1 ||
      r.evaluations > budget->second) {
    throw fail("evaluations '" + f[4] + "' is not a whole number from 1 to the budget " +
               std::to_string(budget->second) + " of '" + r.problem + "'");
  }
  if (!bench_csv::finite_number(f[5], r.seconds) || r.seconds < 0.0) {
    throw fail("seconds '" + f[5] + "' is not a finite number of 0 or more");
  }
  return r;
}

} // namespace detail

/// Reads a peer results file from `in`; `source` names it in messages.
/// `budgets` holds every problem's name and budget, `taken` the names of
/// vorel_quality's own columns, which a peer may not use. Throws
/// std::runtime_error starting with "source:" (and the line number for a
/// bad line) for a missing or different header, a line without exactly six
/// fields, an unknown problem, an empty or taken library name, a seed or
/// evaluations that are not whole numbers (evaluations from 1 to the
/// problem's budget), a measure that is not a finite number, negative or
/// non-finite seconds, a second row for the same problem, library and seed,
/// or a file without rows; nothing is returned then.
inline std::vector<PeerRow> read_peer_results(std::istream &in, const std::string &source,
                                              const std::map<std::string, long long> &budgets,
                                              const std::set<std::string> &taken) {
  bench_csv::Lines lines(in);
  const std::string &line = lines.line();
  if (!lines.next() || line != peer_header) {
    throw std::runtime_error(source + ": expected the header '" + peer_header + "' on line 1");
  }
  std::vector<PeerRow> rows;
  std::set<std::tuple<std::string, std::string, long long>> seen;
  while (lines.next()) {
    if (line.empty()) {
      continue;
    }
    const auto fail = [&](const std::string &what) {
      return std::runtime_error(source + ":" + std::to_string(lines.number()) + ": " + what);
    };
    const std::vector<std::string> fields = bench_csv::split_fields(line);
    if (fields.size() != 6) {
      throw fail("expected 6 fields, found " + std::to_string(fields.size()));
    }
    PeerRow r = detail::peer_row(fields, budgets, taken, fail);
    if (!seen.insert({r.problem, r.library, r.seed}).second) {
      throw fail("a second row for '" + r.problem + "', '" + r.library + "', seed " +
                 std::to_string(r.seed));
    }
    rows.push_back(std::move(r));
  }
  if (rows.empty()) {
    throw std::runtime_error(source + ": no rows after the header");
  }
  return rows;
}

} // namespace quality

#endif
