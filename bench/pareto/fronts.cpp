// How close NSGA-II and NSGA-III come to known fronts and optima at equal
// evaluation budgets, beside pagmo2's nsga2 and moead (when built with
// pagmo2) and DEAP's NSGA-II and NSGA-III (from deap_fronts.py's file), on
// the problems of problems.hpp. Every indicator is computed here, by vorel,
// from each run's final population: the hypervolume of its feasible
// members against the problem's reference point, the IGD from the sampled
// front to its feasible non-dominated members, and for one objective the
// best feasible value's distance to the known optimum.
//
//   pareto_fronts [--seeds N] [--quick] [--only P1,P2] [--merge FILE] [--paper]
//   pareto_fronts --check-points [--quick]
//
// --seeds: seeds 1 to N (default 11; 2 with --quick). --quick: a tenth of
// the generations. --merge: runs of other programs, one a line, as
// merged_runs.hpp describes them. --paper: vorel's runs with the papers'
// survival too, beside the recommended refined one. --check-points: prints each problem's
// budget, bounds and its values at fixed points, for another program to
// check its own implementation against, and runs nothing.
//
// The peers take constraints as a penalty that keeps Deb's order: an
// infeasible chromosome scores 1e9 plus its violation in every objective.
#include "merged_runs.hpp"
#include "problems.hpp"

#include <vorel/nsga2.hpp>
#include <vorel/real.hpp>

#ifdef VOREL_PARETO_PAGMO
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/moead.hpp>
#include <pagmo/algorithms/nsga2.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/types.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using pareto_bench::Problem;
using pareto_bench::Run;

// The steady clock never goes backwards, so a change of the system's time during a long run cannot
// yield a negative or inflated duration.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t m_of(const Problem &p) { return static_cast<std::size_t>(p.objectives); }

/// Directions for NSGA-III: 91 of 12 divisions, for three objectives.
const std::vector<double> &directions() {
  // Built on the first call and shared by later NSGA-III runs. The vectors have three components,
  // so a run that uses them needs a problem with exactly three objectives; run_all checks that
  // before it asks for niching.
  static const std::vector<double> d = vorel::das_dennis_directions(3, 12);
  return d;
}

// Appends the objective vectors of the members with zero violation to `out.points`, one after
// another without separators, and counts them. The points therefore hold feasible * objectives
// values, the same layout read_merged_runs gives, provided `out` arrives with no points and a
// feasible count of 0.
template <class Engine> void collect(const Engine &run, const Problem &p, Run &out) {
  for (int i = 0; i < run.size(); ++i) {
    if (run.violation(i) == 0) {
      out.points.insert(out.points.end(), run.scores(i), run.scores(i) + p.objectives);
      ++out.feasible;
    }
  }
  out.evaluations = run.evaluations();
}

Run vorel_run(const Problem &p, bool niching, int seed, int generations,
              vorel::NsgaSurvival survival = vorel::NsgaSurvival::refined) {
  // These names are keys, not just labels: own_algorithms reserves them against merged files,
  // side_by_side orders its columns by them and summary groups runs by them. A new or changed name
  // has to be carried to the first two as well.
  std::string name = niching ? "vorel NSGA-III" : "vorel NSGA-II";
  if (survival == vorel::NsgaSurvival::paper) {
    name += " (paper)";
  }
  Run out{name, p.name, seed, 0, 0, 0, {}};
  const auto start = std::chrono::steady_clock::now();
  // Seeding comes before the operators and the engine are built, so that the run's draws follow
  // from `seed` and not from what earlier runs left behind.
  vorel::srand(static_cast<std::uint64_t>(seed));
  vorel::Nsga2Settings s;
  s.population = p.population;
  s.length = p.length;
  s.senses.assign(m_of(p), vorel::Objective::minimise);
  s.constraints = p.constraints;
  s.survival = survival;
  // The shuffled tournament goes with refined NSGA-II alone. NSGA-III and both paper variants keep
  // the tournament that the settings start with.
  if (!niching && survival == vorel::NsgaSurvival::refined) {
    s.tournament = vorel::NsgaTournament::shuffled;
  }
  const vorel::Bounds<double> box(p.lower, p.upper);
  vorel::Callbacks<double> ops;
  ops.random_gene_at = vorel::UniformInBounds<double>(box);
  // The distribution index of the crossover is 30 for NSGA-III and 20 for NSGA-II; a higher index
  // keeps children closer to their parents. The mutation index is 20 for both.
  ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, niching ? 30.0 : 20.0);
  ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  vorel::MultiObjective<double> f;
  // The lambda refers to the caller's problem instead of copying it, which holds because the
  // engine that calls it is gone before this function returns.
  f.fitness = [&p](const double *x, double *obj, double *g) { p.evaluate(x, obj, g); };
  vorel::StopRules rules;
  rules.max_generations = generations;
  if (niching) {
    vorel::Nsga3<double> run(s, directions(), f, ops);
    run.run(rules);
    collect(run, p, out);
  } else {
    vorel::Nsga2<double> run(s, f, ops);
    run.run(rules);
    collect(run, p, out);
  }
  out.seconds = seconds_since(start);
  return out;
}

#ifdef VOREL_PARETO_PAGMO
constexpr double penalty_base = 1e9;

/// A problem as pagmo2 takes it, constraints folded into the objectives.
struct PagmoProblem {
  // Not owned: the problem must outlive the population built from it. The null default exists
  // because pagmo2 requires a user-defined problem to be default constructible; calling the
  // methods in that state would dereference null.
  const Problem *p = nullptr;
  pagmo::vector_double fitness(const pagmo::vector_double &x) const {
    pagmo::vector_double f(m_of(*p));
    // One element more than there are constraints, so an unconstrained problem still passes a
    // pointer to real storage.
    std::vector<double> g(static_cast<std::size_t>(p->constraints) + 1);
    p->evaluate(x.data(), f.data(), g.data());
    const double v = pareto_bench::violation(g.data(), p->constraints);
    if (v > 0) {
      std::fill(f.begin(), f.end(), penalty_base + v);
    }
    return f;
  }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
    return {p->lower, p->upper};
  }
  pagmo::vector_double::size_type get_nobj() const { return m_of(*p); }
};

/// MOEA/D's grid of weights fixes its population: C(H + M - 1, M - 1).
unsigned moead_population(const Problem &p) { return p.objectives == 2 ? 100u : 91u; }

Run pagmo_run(const Problem &p, bool moead, int seed, int generations) {
  Run out{moead ? "pagmo2 moead" : "pagmo2 nsga2", p.name, seed, 0, 0, 0, {}};
  const auto start = std::chrono::steady_clock::now();
  // The budget counts the initial population as one generation's worth of evaluations: 100
  // chromosomes for 250 generations make 100 * 251 = 25100.
  const long long budget = static_cast<long long>(p.population) * (generations + 1);
  const unsigned size = moead ? moead_population(p) : static_cast<unsigned>(p.population);
  // Division rounds down, so a different population size never exceeds the budget. For 92
  // chromosomes and 250 generations the budget is 23092; MOEA/D's 91 fit 253 times, which leaves
  // 252 generations after the initial population and 91 * 253 = 23023 evaluations.
  const auto gens = static_cast<unsigned>(budget / size - 1);
  const auto useed = static_cast<unsigned>(seed);
  pagmo::population pop(pagmo::problem(PagmoProblem{&p}), size, useed);
  if (moead) {
    // Weights come from the grid method, which accepts only the population sizes that
    // moead_population returns for two and three objectives: C(100, 1) = 100 with H = 99, and
    // C(14, 2) = 91 with H = 12.
    pop = pagmo::algorithm(
              pagmo::moead(gens, "grid", "tchebycheff", 20u, 1.0, 0.5, 20., 0.9, 2u, true, useed))
              .evolve(pop);
  } else {
    // One gene per chromosome mutates on average: for 30 variables the rate is 1/30.
    const double rate = 1.0 / p.length;
    pop = pagmo::algorithm(pagmo::nsga2(gens, 0.9, 20., rate, 20., useed)).evolve(pop);
  }
  // The population's stored fitness carries the penalty, so the final chromosomes are evaluated
  // again to obtain plain objectives and constraint values. These evaluations are not added to the
  // reported count, though their time is part of the run's seconds.
  std::vector<double> f(m_of(p));
  std::vector<double> g(static_cast<std::size_t>(p.constraints) + 1);
  for (const auto &x : pop.get_x()) {
    p.evaluate(x.data(), f.data(), g.data());
    if (pareto_bench::violation(g.data(), p.constraints) == 0) {
      out.points.insert(out.points.end(), f.begin(), f.end());
      ++out.feasible;
    }
  }
  out.evaluations = static_cast<long long>(size) * (gens + 1);
  out.seconds = seconds_since(start);
  return out;
}
#endif

// ---- other programs' runs ---------------------------------------------------

/// The names of the algorithms this program runs itself.
std::set<std::string> own_algorithms() {
  // read_merged_runs refuses these names, which keeps foreign runs from mixing into the medians of
  // this program's own. The paper variants are reserved even when --paper is not given. Without
  // pagmo2 its two names stay free, so a merged file can supply those columns.
  std::set<std::string> own = {"vorel NSGA-II", "vorel NSGA-III", "vorel NSGA-II (paper)",
                               "vorel NSGA-III (paper)"};
#ifdef VOREL_PARETO_PAGMO
  own.insert({"pagmo2 nsga2", "pagmo2 moead"});
#endif
  return own;
}

/// Reads `file`'s runs (merged_runs.hpp describes them) of `problems`, or
/// exits 2 with the fault.
std::vector<Run> merged(const std::string &file, const std::vector<Problem> &problems) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "pareto_fronts: cannot read %s\n", file.c_str());
    std::exit(2);
  }
  // The reader needs just the name and the objective count: the name to recognise a problem, the
  // count to split a line's values into vectors.
  std::vector<std::pair<std::string, int>> known;
  known.reserve(problems.size());
  for (const Problem &p : problems) {
    known.emplace_back(p.name, p.objectives);
  }
  try {
    return pareto_bench::read_merged_runs(in, file, known, own_algorithms());
  } catch (const std::runtime_error &e) {
    // The exception's text already names the file and, for a faulty line, its number, so it is
    // printed as it is. Exit status 2 is also what parse uses for a bad command line.
    std::fprintf(stderr, "pareto_fronts: %s\n", e.what());
    std::exit(2);
  }
}

// ---- the tables -------------------------------------------------------------

struct Spread {
  double median;
  double least;
  double greatest;
};

// Takes a copy because it sorts, and needs at least one value. An odd count gives the middle
// element, an even one the mean of the two around the middle: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and
// gives 2.5. Infinite values from runs without a feasible member sort last, so an odd count's
// median stays finite while more than half the runs have finite values.
Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  const double median = v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
  return {median, v.front(), v.back()};
}

double median_of(std::vector<double> v) { return spread_of(std::move(v)).median; }

/// The non-dominated members of `points`.
std::vector<double> non_dominated(const std::vector<double> &points, std::size_t m) {
  const std::vector<int> rank = vorel::pareto_ranks(points, m);
  std::vector<double> out;
  for (std::size_t i = 0; i < rank.size(); ++i) {
    // Rank 0 is the non-dominated front. Member i occupies the m values from i * m, so whole
    // vectors are copied.
    if (rank[i] == 0) {
      out.insert(out.end(), points.begin() + std::ptrdiff_t(i * m),
                 points.begin() + std::ptrdiff_t((i + 1) * m));
    }
  }
  return out;
}

// Infinity stands for a run without a feasible member and prints as a word. Other values get five
// decimals below 100 in magnitude and two from there on: 0.5 becomes 0.50000 and 680.63 stays
// 680.63.
std::string figure(double v) {
  if (std::isinf(v)) {
    return "infeasible";
  }
  char text[32];
  std::snprintf(text, sizeof text, std::fabs(v) >= 100 ? "%.2f" : "%.5f", v);
  return text;
}

/// The runs of one algorithm on one problem, in the order the table lists them.
std::vector<std::string> algorithms_of(const std::vector<Run> &runs, const Problem &p) {
  std::vector<std::string> names;
  for (const Run &r : runs) {
    // Names keep the order of their first run, so rows follow the order in which run_all pushes
    // runs, with merged algorithms after them.
    if (r.problem == p.name && std::find(names.begin(), names.end(), r.algorithm) == names.end()) {
      names.push_back(r.algorithm);
    }
  }
  return names;
}

struct Row {
  std::string algorithm;
  long long evaluations = 0;
  // The meaning depends on the problem: hypervolume with several objectives, where more is better,
  // and the distance to the optimum with one, where less is better. The `igd` field stays 0 for
  // one objective.
  Spread measure{};
  double igd = 0;
  int feasible_runs = 0;
  int runs = 0;
  double seconds = 0;
};

Row summary(const std::vector<Run> &runs, const Problem &p, const std::string &algorithm) {
  Row row;
  row.algorithm = algorithm;
  std::vector<double> measure;
  std::vector<double> igd;
  std::vector<double> seconds;
  const std::size_t m = m_of(p);
  for (const Run &r : runs) {
    if (r.problem != p.name || r.algorithm != algorithm) {
      continue;
    }
    // One evaluation count stands for the whole row, taken from the last matching run.
    row.evaluations = r.evaluations;
    ++row.runs;
    row.feasible_runs += r.feasible > 0 ? 1 : 0;
    seconds.push_back(r.seconds);
    // With one objective each point is a single value, so the least one is the run's best. Without
    // a feasible member the error becomes infinite, which figure prints as a word. A result
    // slightly below the recorded optimum gives a negative error.
    if (m == 1) {
      const double best =
          r.points.empty() ? HUGE_VAL : *std::min_element(r.points.begin(), r.points.end());
      measure.push_back(best - p.optimum);
      continue;
    }
    // Hypervolume takes all feasible members, since dominated ones add no volume, but IGD takes
    // the non-dominated ones alone. A run with no feasible member counts as infinitely far from
    // the front.
    measure.push_back(vorel::hypervolume(r.points, m, p.reference));
    igd.push_back(r.points.empty() ? HUGE_VAL : vorel::igd(non_dominated(r.points, m), m, p.front));
  }
  // Each of these lists needs a value, so `algorithm` must have at least one run on `p`; callers
  // ensure it by taking names from algorithms_of.
  row.measure = spread_of(measure);
  row.igd = igd.empty() ? 0 : median_of(igd);
  row.seconds = median_of(seconds);
  return row;
}

void several_table(const std::vector<Problem> &problems, const std::vector<Run> &runs) {
  std::printf("| problem | algorithm | evaluations | hypervolume median | least | greatest | "
              "front's | IGD median | feasible runs | s per run |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Problem &p : problems) {
    // The volume of the sampled front is the yardstick for the medians beside it. A sample covers
    // slightly less than the continuous front, so it is a close reference and not a strict
    // ceiling.
    const double front = vorel::hypervolume(p.front, m_of(p), p.reference);
    for (const std::string &a : algorithms_of(runs, p)) {
      const Row r = summary(runs, p, a);
      std::printf("| %s | %s | %lld | %.5f | %.5f | %.5f | %.5f | %s | %d/%d | %.3f |\n",
                  p.name.c_str(), a.c_str(), r.evaluations, r.measure.median, r.measure.least,
                  r.measure.greatest, front, figure(r.igd).c_str(), r.feasible_runs, r.runs,
                  r.seconds);
    }
  }
}

/// Hypervolume medians side by side, one column per algorithm: vorel's,
/// then pagmo2's, then DEAP's, then any other.
void side_by_side(const std::vector<Problem> &problems, const std::vector<Run> &runs) {
  std::vector<std::string> columns = {
      "vorel NSGA-II (paper)", "vorel NSGA-III (paper)", "vorel NSGA-II", "vorel NSGA-III",
      "pagmo2 nsga2",          "pagmo2 moead",           "DEAP NSGA-II",  "DEAP NSGA-III"};
  // Drops the columns that no run fills. The test looks at all runs, one-objective ones included,
  // so an algorithm that ran nothing but those keeps a column and shows a dash for these problems.
  columns.erase(std::remove_if(columns.begin(), columns.end(),
                               [&](const std::string &c) {
                                 return std::none_of(runs.begin(), runs.end(), [&](const Run &r) {
                                   return r.algorithm == c;
                                 });
                               }),
                columns.end());
  for (const Run &r : runs) {
    if (std::find(columns.begin(), columns.end(), r.algorithm) == columns.end()) {
      columns.push_back(r.algorithm);
    }
  }
  std::printf("\n| problem |");
  for (const std::string &c : columns) {
    std::printf(" %s |", c.c_str());
  }
  std::printf(" front's |\n|---|");
  // One separator more than there are algorithm columns, for the front's column; the problem
  // column's was printed with the header.
  for (std::size_t i = 0; i <= columns.size(); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
  for (const Problem &p : problems) {
    std::printf("| %s |", p.name.c_str());
    const std::vector<std::string> here = algorithms_of(runs, p);
    std::vector<Row> rows;
    double best = -HUGE_VAL;
    for (const std::string &c : columns) {
      const bool ran = std::find(here.begin(), here.end(), c) != here.end();
      // An absent algorithm gets an empty row, which keeps rows[i] in step with columns[i]. Its
      // zero median is left out of `best`, and the printing loop below writes a dash for it.
      rows.push_back(ran ? summary(runs, p, c) : Row{});
      best = ran ? std::max(best, rows.back().measure.median) : best;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (std::find(here.begin(), here.end(), columns[i]) == here.end()) {
        std::printf(" - |");
        continue;
      }
      const Row &r = rows[i];
      // Exact comparison works here because `best` is a copy of one of these medians. Algorithms
      // that tie are all set in bold.
      const char *mark = r.measure.median == best ? "**" : "";
      std::string feasible;
      if (r.feasible_runs < r.runs) {
        feasible =
            " (" + std::to_string(r.feasible_runs) + "/" + std::to_string(r.runs) + " feasible)";
      }
      std::printf(" %s%s%s%s |", mark, figure(r.measure.median).c_str(), mark, feasible.c_str());
    }
    std::printf(" %s |\n", figure(vorel::hypervolume(p.front, m_of(p), p.reference)).c_str());
  }
}

void one_objective_table(const std::vector<Problem> &problems, const std::vector<Run> &runs) {
  std::printf("\n| problem | algorithm | evaluations | optimum | error median | least | greatest "
              "| feasible runs | s per run |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const Problem &p : problems) {
    for (const std::string &a : algorithms_of(runs, p)) {
      const Row r = summary(runs, p, a);
      std::printf("| %s | %s | %lld | %.6g | %s | %s | %s | %d/%d | %.3f |\n", p.name.c_str(),
                  a.c_str(), r.evaluations, p.optimum, figure(r.measure.median).c_str(),
                  figure(r.measure.least).c_str(), figure(r.measure.greatest).c_str(),
                  r.feasible_runs, r.runs, r.seconds);
    }
  }
}

// ---- fixed points -----------------------------------------------------------

void print_values(const char *label, const double *v, int count) {
  std::printf("%s", label);
  for (int i = 0; i < count; ++i) {
    // Seventeen significant digits let another program read back exactly the same double. No
    // newline is written, so a caller can join several groups on one line.
    std::printf(" %.17g", v[i]);
  }
}

/// Each problem's budget and bounds, and its values at its bounds' middle
/// and at four points drawn uniformly within them.
void check_points(const std::vector<Problem> &problems, int generations_divisor) {
  // Both the generator and its seed are fixed, but the draws run on from problem to problem, so
  // the points of one depend on those listed before it. The coordinates are printed beside the
  // values, so a reader of the output need not reproduce the generator.
  std::mt19937_64 g(20261225);
  for (const Problem &p : problems) {
    std::printf("problem %s objectives %d constraints %d length %d population %d generations %d\n",
                p.name.c_str(), p.objectives, p.constraints, p.length, p.population,
                std::max(10, p.generations / generations_divisor));
    print_values("lower", p.lower.data(), p.length);
    print_values("\nupper", p.upper.data(), p.length);
    std::printf("\n");
    for (int k = 0; k < 5; ++k) {
      std::vector<double> x(p.lower.size());
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Point 0 is the middle of the box and draws nothing; points 1 to 4 draw one number per
        // variable.
        const double t = k == 0 ? 0.5 : std::uniform_real_distribution<double>(0, 1)(g);
        x[i] = p.lower[i] + t * (p.upper[i] - p.lower[i]);
      }
      std::vector<double> f(m_of(p));
      std::vector<double> c(static_cast<std::size_t>(p.constraints));
      p.evaluate(x.data(), f.data(), c.data());
      print_values("point", x.data(), p.length);
      print_values(" ; f", f.data(), p.objectives);
      print_values(" ; g", c.data(), p.constraints);
      std::printf("\n");
    }
  }
}

struct Options {
  // Zero means not given. An explicit value is raised to at least 1, so it can never be mistaken
  // for that.
  int seeds = 0;
  bool quick = false;
  bool check = false;
  bool paper = false;
  std::vector<std::string> only;
  std::string merge;
};

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value fails its test when it is the last argument and so ends in the
    // usage message.
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--seeds") == 0 && value) {
      o.seeds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      o.quick = true;
    } else if (std::strcmp(argv[i], "--paper") == 0) {
      o.paper = true;
    } else if (std::strcmp(argv[i], "--check-points") == 0) {
      o.check = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && value) {
      std::stringstream names(argv[++i]);
      // Names are split at commas and added to those of earlier --only options, so the option can
      // be repeated. For --merge the last file given wins.
      for (std::string n; std::getline(names, n, ',');) {
        o.only.push_back(n);
      }
    } else if (std::strcmp(argv[i], "--merge") == 0 && value) {
      o.merge = argv[++i];
    } else {
      std::fprintf(stderr, "usage: pareto_fronts [--seeds N] [--quick] [--only P1,P2] "
                           "[--merge FILE] [--paper] | --check-points [--quick]\n");
      std::exit(2);
    }
  }
  // Decided after the loop so that --quick lowers the default wherever it stands among the
  // arguments.
  if (o.seeds == 0) {
    o.seeds = o.quick ? 2 : 11;
  }
  return o;
}

// Takes the problems by value so that the kept ones can be moved out. The result follows the order
// of `all`, not of `only`, and an empty `only` selects everything.
std::vector<Problem> chosen(std::vector<Problem> all, const std::vector<std::string> &only) {
  if (only.empty()) {
    return all;
  }
  std::vector<Problem> kept;
  for (Problem &p : all) {
    if (std::find(only.begin(), only.end(), p.name) != only.end()) {
      kept.push_back(std::move(p));
    }
  }
  return kept;
}

void run_all(const std::vector<Problem> &problems, const Options &o, std::vector<Run> &runs) {
  const int divisor = o.quick ? 10 : 1;
  for (const Problem &p : problems) {
    // check_points prints the same expression, and the two must agree or other programs would run
    // with another budget. The shortest problems have 250 generations, so --quick gives them 25
    // and the floor of 10 does not bind.
    const int gens = std::max(10, p.generations / divisor);
    for (int seed = 1; seed <= o.seeds; ++seed) {
      for (const bool paper : {false, true}) {
        if (paper && !o.paper) {
          continue;
        }
        const auto survival = paper ? vorel::NsgaSurvival::paper : vorel::NsgaSurvival::refined;
        runs.push_back(vorel_run(p, false, seed, gens, survival));
        // NSGA-III is limited to three objectives because directions() holds three-component
        // vectors.
        if (p.objectives == 3) {
          runs.push_back(vorel_run(p, true, seed, gens, survival));
        }
      }
#ifdef VOREL_PARETO_PAGMO
      if (p.objectives >= 2) {
        runs.push_back(pagmo_run(p, false, seed, gens));
        runs.push_back(pagmo_run(p, true, seed, gens));
      }
#endif
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  const Options o = parse(argc, argv);
  const std::vector<Problem> several = chosen(pareto_bench::several_objectives(), o.only);
  const std::vector<Problem> one = chosen(pareto_bench::one_objective(), o.only);
  // Answered before a merged file is opened, so --merge has no effect together with
  // --check-points.
  if (o.check) {
    check_points(several, o.quick ? 10 : 1);
    check_points(one, o.quick ? 10 : 1);
    return 0;
  }
  std::vector<Run> others;
  if (!o.merge.empty()) {
    // Checked against every problem, before anything runs; kept for the
    // chosen ones.
    std::vector<Problem> all = pareto_bench::several_objectives();
    const std::vector<Problem> rest = pareto_bench::one_objective();
    all.insert(all.end(), rest.begin(), rest.end());
    others = merged(o.merge, all);
  }
  std::vector<Run> runs;
  // Runs for several objectives and for one share a single list. The tables pick theirs out by
  // problem name, so the list needs no division.
  run_all(several, o, runs);
  run_all(one, o, runs);
  for (Run &r : others) {
    if (o.only.empty() || std::find(o.only.begin(), o.only.end(), r.problem) != o.only.end()) {
      runs.push_back(std::move(r));
    }
  }
  several_table(several, runs);
  side_by_side(several, runs);
  one_objective_table(one, runs);
  return 0;
}
