// vorel_quality: search quality at fixed evaluation budgets. Runs every
// problem of the suite for every seed on vorel and, where they were found at
// build time, GAlib and pagmo2, all in this one run, adds the runs of other
// libraries read from --peer-results files, and prints markdown tables: the
// median and quartiles of each problem's measure, the evaluations used and
// the wall time per run, and how often each vorel column is at least as
// good as each other. Progress goes to stderr.
#include "harness.hpp"
#include "instances.hpp"
#include "options.hpp"
#include "peer_results.hpp"
#include "suite.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quality {
namespace {

std::vector<Library> all_libraries() {
  std::vector<Library> all = vorel_libraries();
#ifdef VOREL_QUALITY_GALIB
  for (Library &l : galib_libraries()) {
    all.push_back(l);
  }
#endif
#ifdef VOREL_QUALITY_PAGMO
  for (Library &l : pagmo_libraries()) {
    all.push_back(l);
  }
#endif
  return all;
}

/// The .tsp file's instance, its optimum the length of the optimal tour in
/// the .opt.tour beside it, checked against the file's OPTIMUM when given.
TspInstance load_tsp(const std::string &path) {
  const std::string suffix = ".tsp";
  if (path.size() < suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    throw std::runtime_error(path + ": expected a file named *.tsp");
  }
  const TspFile file = vorel::tsplib::read_tsp_file(path);
  const std::string tour_path = path.substr(0, path.size() - suffix.size()) + ".opt.tour";
  const std::vector<int> tour =
      vorel::tsplib::read_tour_file(tour_path, static_cast<int>(file.cities.size()));
  TspInstance t = make_tsp(file, tour);
  if (file.optimum >= 0 && file.optimum != t.optimum) {
    throw std::runtime_error(tour_path + ": the tour's length " + std::to_string(t.optimum) +
                             " is not the OPTIMUM " + std::to_string(file.optimum) + " of " + path);
  }
  return t;
}

/// The q-quantile of `v` (not empty), interpolated between order statistics.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, v.size() - 1);
  return v[low] + (at - static_cast<double>(low)) * (v[high] - v[low]);
}

double median(const std::vector<double> &v) { return quantile(v, 0.5); }

std::string figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string count(long long v) {
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return digits;
}

std::string budget_label(long long budget) {
  if (budget >= 1000000 && budget % 1000000 == 0) {
    return std::to_string(budget / 1000000) + " M";
  }
  if (budget >= 1000 && budget % 1000 == 0) {
    return std::to_string(budget / 1000) + " k";
  }
  return count(budget);
}

/// Every seed's outcome of one problem on one library; empty where the
/// library does not take the problem.
struct Cell {
  std::vector<double> measure;
  std::vector<double> evaluations;
  std::vector<double> seconds;

  void add(double m, long long e, double s) {
    measure.push_back(m);
    evaluations.push_back(static_cast<double>(e));
    seconds.push_back(s);
  }
};

struct Row {
  Problem problem;
  std::vector<Cell> cells; // one per column
};

Row run_problem(const Problem &p, const std::vector<Library> &libraries, int first, int seeds,
                std::size_t columns) {
  activate(p);
  Row row{p, std::vector<Cell>(columns)};
  for (int seed = first; seed < first + seeds; ++seed) {
    for (std::size_t l = 0; l < libraries.size(); ++l) {
      if (libraries[l].continuous_only && p.family != Family::real_valued) {
        continue;
      }
      const Outcome o = libraries[l].solve(p, static_cast<std::uint64_t>(seed));
      row.cells[l].add(o.measure, o.evaluations, o.seconds);
      std::fprintf(stderr, "%s, seed %d, %s: %s in %.3f s\n", p.name.c_str(), seed,
                   libraries[l].name.c_str(), figure(o.measure).c_str(), o.seconds);
    }
  }
  return row;
}

void print_header(const std::vector<std::string> &columns, const char *first) {
  std::printf("| %s |", first);
  for (const std::string &c : columns) {
    std::printf(" %s |", c.c_str());
  }
  std::printf("\n|---|");
  for (std::size_t l = 0; l < columns.size(); ++l) {
    std::printf("--:|");
  }
  std::printf("\n");
}

void print_measures(const std::vector<Row> &rows, const std::vector<std::string> &columns) {
  print_header(columns, "problem (budget), measure");
  for (const Row &r : rows) {
    std::printf("| %s (%s), %s |", r.problem.name.c_str(),
                budget_label(r.problem.settings.budget).c_str(), r.problem.measure.c_str());
    for (const Cell &c : r.cells) {
      if (c.measure.empty()) {
        std::printf(" – |");
      } else {
        std::printf(" %s [%s, %s] |", figure(median(c.measure)).c_str(),
                    figure(quantile(c.measure, 0.25)).c_str(),
                    figure(quantile(c.measure, 0.75)).c_str());
      }
    }
    std::printf("\n");
  }
}

/// For each of the first `own` columns (vorel's), on how many problems its
/// median is at least as good as each other column's, of those both ran.
void print_standing(const std::vector<Row> &rows, const std::vector<std::string> &columns,
                    std::size_t own) {
  std::printf("\nProblems where the row's median is at least as good as the column's (of "
              "those both ran):\n\n");
  print_header(columns, "vorel column");
  for (std::size_t v = 0; v < own; ++v) {
    std::printf("| %s |", columns[v].c_str());
    for (std::size_t l = 0; l < columns.size(); ++l) {
      int both = 0;
      int good = 0;
      for (const Row &r : rows) {
        const Cell &a = r.cells[v];
        const Cell &b = r.cells[l];
        if (!a.measure.empty() && !b.measure.empty()) {
          ++both;
          good += median(a.measure) <= median(b.measure) ? 1 : 0;
        }
      }
      std::printf(l == v ? " – |" : " %d / %d |", good, both);
    }
    std::printf("\n");
  }
}

void print_tables(const std::vector<Row> &rows, const std::vector<std::string> &columns,
                  std::size_t own, int first, int seeds) {
  std::printf("Median [quartiles] over seeds %d to %d; lower is better (–: not run):\n\n", first,
              first + seeds - 1);
  print_measures(rows, columns);
  print_standing(rows, columns, own);
  std::printf("\nFitness evaluations per run (median):\n\n");
  print_header(columns, "problem");
  for (const Row &r : rows) {
    std::printf("| %s |", r.problem.name.c_str());
    for (const Cell &c : r.cells) {
      const std::string used =
          c.evaluations.empty() ? "–" : count(static_cast<long long>(median(c.evaluations)));
      std::printf(" %s |", used.c_str());
    }
    std::printf("\n");
  }
  std::printf("\nWall time per run, median, and its ratio to %s's:\n\n", columns.front().c_str());
  print_header(columns, "problem");
  for (const Row &r : rows) {
    std::printf("| %s |", r.problem.name.c_str());
    const double reference = median(r.cells.front().seconds);
    for (const Cell &c : r.cells) {
      if (c.seconds.empty()) {
        std::printf(" – |");
        continue;
      }
      const double s = median(c.seconds);
      std::printf(" %.3f s (%.2f) |", s, reference > 0.0 ? s / reference : 0.0);
    }
    std::printf("\n");
  }
}

/// The peer results files' rows, every file read before any is used.
std::vector<PeerRow> read_peers(const Options &o, const std::vector<Problem> &problems,
                                const std::vector<Library> &libraries) {
  std::map<std::string, long long> budgets;
  for (const Problem &p : problems) {
    budgets[p.name] = p.settings.budget;
  }
  std::set<std::string> taken;
  for (const Library &l : libraries) {
    taken.insert(l.name);
  }
  std::vector<PeerRow> all;
  std::set<std::string> earlier; // the libraries of the files before
  for (const std::string &path : o.peers) {
    std::ifstream in(path);
    if (!in) {
      throw std::runtime_error(path + ": cannot be read");
    }
    std::vector<PeerRow> rows = read_peer_results(in, path, budgets, taken);
    for (PeerRow &r : rows) {
      if (earlier.count(r.library) != 0) {
        throw std::runtime_error(path + ": library '" + r.library + "' is in an earlier file too");
      }
    }
    for (PeerRow &r : rows) {
      all.push_back(std::move(r));
    }
    for (const PeerRow &r : all) {
      earlier.insert(r.library);
    }
  }
  return all;
}

/// Adds the peers' rows to `rows` as columns after the libraries', one per
/// peer library in the order of first appearance; returns all column names.
std::vector<std::string> merge_peers(std::vector<Row> &rows, const std::vector<PeerRow> &peers,
                                     const std::vector<Library> &libraries) {
  std::vector<std::string> columns;
  for (const Library &l : libraries) {
    columns.push_back(l.name);
  }
  std::map<std::string, std::size_t> column_of;
  for (const PeerRow &p : peers) {
    if (column_of.emplace(p.library, columns.size()).second) {
      columns.push_back(p.library);
    }
  }
  for (Row &r : rows) {
    r.cells.resize(columns.size());
    for (const PeerRow &p : peers) {
      if (p.problem == r.problem.name) {
        r.cells[column_of[p.library]].add(p.measure, p.evaluations, p.seconds);
      }
    }
  }
  return columns;
}

/// The problems whose name contains `only`, of the suite and the extended
/// suite; berlin52 is loaded when asked for.
std::vector<Problem> problems_of(const Options &o) {
  const bool with_tsp = std::string("berlin52").find(o.only) != std::string::npos;
  if (with_tsp) {
    tsp = load_tsp(o.tsp);
  }
  knapsack = make_knapsack(100, 2026);
  const int divisor = o.quick ? quick_divisor : 1;
  std::vector<Problem> all = suite(divisor);
  for (Problem &p : extended_suite(divisor)) {
    all.push_back(std::move(p));
  }
  return all;
}

int run(int argc, const char *const *argv) {
  const Options o = parse_options(argc, argv, VOREL_QUALITY_TSP);
  if (o.help) {
    std::printf("%s", usage(argv[0]).c_str());
    return 0;
  }
  const Stopwatch whole;
  const std::vector<Problem> all = problems_of(o);
  std::vector<Problem> chosen;
  for (const Problem &p : all) {
    if (p.name.find(o.only) != std::string::npos) {
      chosen.push_back(p);
    }
  }
  if (chosen.empty()) {
    throw std::invalid_argument("--only '" + o.only + "' matches no problem");
  }
  if (o.list) {
    for (const Problem &p : chosen) {
      std::printf("%s\n", problem_line(p).c_str());
    }
    return 0;
  }
  if (!o.instances.empty()) {
    write_instances(o.instances, chosen);
    return 0;
  }
  const std::vector<Library> libraries = all_libraries();
  const std::vector<PeerRow> peers = read_peers(o, all, libraries);
  if (tsp.cities > 0) {
    std::printf("%s: %d cities, optimal tour %lld long (its .opt.tour)\n", o.tsp.c_str(),
                tsp.cities, tsp.optimum);
  }
  for (const Problem &p : chosen) {
    if (p.family == Family::permutation && p.measure != "% above optimum") {
      std::printf("%s: reference tour %lld long (2-opt and Or-opt, best of %d starts)\n",
                  p.name.c_str(), p.tour->optimum, reference_starts);
    } else if (p.items) {
      std::printf("%s: capacity %d, optimum %d (dynamic programming)\n", p.name.c_str(),
                  p.items->capacity, p.items->optimum);
    }
  }
  std::printf("\n");
  std::vector<Row> rows;
  rows.reserve(chosen.size());
  for (const Problem &p : chosen) {
    rows.push_back(run_problem(p, libraries, o.first_seed, o.seeds, libraries.size()));
  }
  const std::vector<std::string> columns = merge_peers(rows, peers, libraries);
  print_tables(rows, columns, vorel_libraries().size(), o.first_seed, o.seeds);
  std::printf("\nWhole run: %.1f s.\n", whole.seconds());
  return 0;
}

} // namespace
} // namespace quality

int main(int argc, char **argv) {
  try {
    return quality::run(argc, argv);
  } catch (const std::invalid_argument &e) {
    std::fprintf(stderr, "vorel_quality: %s\n%s", e.what(), quality::usage(argv[0]).c_str());
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vorel_quality: %s\n", e.what());
    return 1;
  }
}
