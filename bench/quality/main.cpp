// vorel_quality: search quality at fixed evaluation budgets. Runs every
// problem of the suite for every seed on vorel and, where they were found at
// build time, GAlib and pagmo2, all in this one run, and prints markdown
// tables: the median (and best) of each problem's measure, the evaluations
// used and the wall time per run. Progress goes to stderr.
#include "harness.hpp"
#include "options.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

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

/// Every seed's outcome of one problem on one library.
struct Cell {
  std::vector<double> measure;
  std::vector<double> evaluations;
  std::vector<double> seconds;
};

struct Row {
  Problem problem;
  std::vector<Cell> cells; // one per library
};

Row run_problem(const Problem &p, const std::vector<Library> &libraries, int seeds) {
  activate(p);
  Row row{p, std::vector<Cell>(libraries.size())};
  for (int seed = 1; seed <= seeds; ++seed) {
    for (std::size_t l = 0; l < libraries.size(); ++l) {
      const Outcome o = libraries[l].solve(p, static_cast<std::uint64_t>(seed));
      row.cells[l].measure.push_back(o.measure);
      row.cells[l].evaluations.push_back(static_cast<double>(o.evaluations));
      row.cells[l].seconds.push_back(o.seconds);
      std::fprintf(stderr, "%s, seed %d, %s: %s in %.3f s\n", p.name.c_str(), seed,
                   libraries[l].name.c_str(), figure(o.measure).c_str(), o.seconds);
    }
  }
  return row;
}

void print_header(const std::vector<Library> &libraries, const char *first) {
  std::printf("| %s |", first);
  for (const Library &l : libraries) {
    std::printf(" %s |", l.name.c_str());
  }
  std::printf("\n|---|");
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    std::printf("--:|");
  }
  std::printf("\n");
}

void print_tables(const std::vector<Row> &rows, const std::vector<Library> &libraries, int seeds) {
  std::printf("Median (best) over %d seed%s; lower is better:\n\n", seeds, seeds == 1 ? "" : "s");
  print_header(libraries, "problem (budget), measure");
  for (const Row &r : rows) {
    std::printf("| %s (%s), %s |", r.problem.name.c_str(),
                budget_label(r.problem.settings.budget).c_str(), r.problem.measure.c_str());
    for (const Cell &c : r.cells) {
      std::printf(" %s (%s) |", figure(median(c.measure)).c_str(),
                  figure(*std::min_element(c.measure.begin(), c.measure.end())).c_str());
    }
    std::printf("\n");
  }
  std::printf("\nFitness evaluations per run (median):\n\n");
  print_header(libraries, "problem");
  for (const Row &r : rows) {
    std::printf("| %s |", r.problem.name.c_str());
    for (const Cell &c : r.cells) {
      std::printf(" %s |", count(static_cast<long long>(median(c.evaluations))).c_str());
    }
    std::printf("\n");
  }
  std::printf("\nWall time per run, median, and its ratio to %s's:\n\n",
              libraries.front().name.c_str());
  print_header(libraries, "problem");
  for (const Row &r : rows) {
    std::printf("| %s |", r.problem.name.c_str());
    const double reference = median(r.cells.front().seconds);
    for (const Cell &c : r.cells) {
      const double s = median(c.seconds);
      std::printf(" %.3f s (%.2f) |", s, reference > 0.0 ? s / reference : 0.0);
    }
    std::printf("\n");
  }
}

int run(int argc, const char *const *argv) {
  const Options o = parse_options(argc, argv, VOREL_QUALITY_TSP);
  if (o.help) {
    std::printf("%s", usage(argv[0]).c_str());
    return 0;
  }
  const Stopwatch whole;
  // The instance is read only when the TSP is among the problems asked for,
  // so that the others run where the file is not at hand.
  const bool with_tsp = std::string("berlin52").find(o.only) != std::string::npos;
  if (with_tsp) {
    tsp = load_tsp(o.tsp);
  }
  knapsack = make_knapsack(100, 2026);
  std::vector<Problem> chosen;
  for (const Problem &p : suite(o.quick ? quick_divisor : 1)) {
    if (p.name.find(o.only) != std::string::npos) {
      chosen.push_back(p);
    }
  }
  if (chosen.empty()) {
    throw std::invalid_argument("--only '" + o.only + "' matches no problem");
  }
  if (with_tsp) {
    std::printf("%s: %d cities, optimal tour %lld long (its .opt.tour)\n", o.tsp.c_str(),
                tsp.cities, tsp.optimum);
  }
  std::printf("knapsack: %d items, capacity %d, optimum %d (dynamic programming)\n\n",
              knapsack.items(), knapsack.capacity, knapsack.optimum);
  const std::vector<Library> libraries = all_libraries();
  std::vector<Row> rows;
  rows.reserve(chosen.size());
  for (const Problem &p : chosen) {
    rows.push_back(run_problem(p, libraries, o.seeds));
  }
  print_tables(rows, libraries, o.seeds);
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
