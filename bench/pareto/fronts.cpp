// How close NSGA-II and NSGA-III come to known fronts at fixed budgets:
// ZDT1 and ZDT2 with 30 variables (NSGA-II, 100 chromosomes, 250
// generations) and DTLZ2 with 3 objectives and 12 variables (both, 92
// chromosomes, 91 directions of 12 divisions, 250 generations), the
// operators and rates the papers used. Prints, over the seeds, the median,
// least and greatest IGD to the known front (1,000 points for ZDT, the
// directions' targets on the sphere for DTLZ2) and hypervolume (reference
// 1.1 in every objective) beside the true front's.
//
//   pareto_fronts [--seeds N]     (default 11)
#include <vorel/nsga2.hpp>
#include <vorel/real.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double half_pi = 1.5707963267948966;

void zdt(const double *x, double *f, bool concave) {
  double g = 0;
  for (int i = 1; i < 30; ++i) {
    g += x[i];
  }
  g = 1 + 9 * g / 29;
  const double r = x[0] / g;
  f[0] = x[0];
  f[1] = g * (1 - (concave ? r * r : std::sqrt(r)));
}

void dtlz2(const double *x, double *f) {
  double g = 0;
  for (int i = 2; i < 12; ++i) {
    g += (x[i] - 0.5) * (x[i] - 0.5);
  }
  f[0] = (1 + g) * std::cos(x[0] * half_pi) * std::cos(x[1] * half_pi);
  f[1] = (1 + g) * std::cos(x[0] * half_pi) * std::sin(x[1] * half_pi);
  f[2] = (1 + g) * std::sin(x[0] * half_pi);
}

struct Problem {
  const char *name;
  int length;
  int objectives;
  int population;
  bool niching;
  std::function<void(const double *, double *)> f;
  std::vector<double> front;
  double true_volume;
};

std::vector<double> zdt_front(bool concave) {
  std::vector<double> p;
  for (int i = 0; i < 1000; ++i) {
    const double f1 = i / 999.0;
    p.push_back(f1);
    p.push_back(1 - (concave ? f1 * f1 : std::sqrt(f1)));
  }
  return p;
}

std::vector<double> sphere_targets(const std::vector<double> &dirs) {
  std::vector<double> p;
  for (std::size_t i = 0; i < dirs.size(); i += 3) {
    const double n =
        std::sqrt(dirs[i] * dirs[i] + dirs[i + 1] * dirs[i + 1] + dirs[i + 2] * dirs[i + 2]);
    for (std::size_t j = 0; j < 3; ++j) {
      p.push_back(dirs[i + j] / n);
    }
  }
  return p;
}

/// IGD and hypervolume of one seeded run.
std::pair<double, double> one_run(const Problem &p, const std::vector<double> &dirs,
                                  std::uint64_t seed) {
  vorel::srand(seed);
  vorel::Nsga2Settings s;
  s.population = p.population;
  s.length = p.length;
  s.senses.assign(static_cast<std::size_t>(p.objectives), vorel::Objective::minimise);
  s.reference.assign(static_cast<std::size_t>(p.objectives), 1.1);
  const vorel::Bounds<double> box(p.length, 0, 1);
  vorel::Callbacks<double> ops;
  ops.random_gene_at = vorel::UniformInBounds<double>(box);
  ops.crossover = vorel::SimulatedBinaryCrossover<double>(box, p.niching ? 30.0 : 20.0);
  ops.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  vorel::MultiObjective<double> f;
  f.fitness = [&p](const double *x, double *obj, double *) { p.f(x, obj); };
  const auto measure = [&](const vorel::Nsga2<double> &run) {
    std::vector<double> points;
    for (const int i : run.front()) {
      points.insert(points.end(), run.scores(i), run.scores(i) + p.objectives);
    }
    return std::make_pair(vorel::igd(points, static_cast<std::size_t>(p.objectives), p.front),
                          run.hypervolume());
  };
  vorel::StopRules rules;
  rules.max_generations = 250;
  if (p.niching) {
    vorel::Nsga3<double> run(s, dirs, f, ops);
    run.run(rules);
    return measure(run);
  }
  vorel::Nsga2<double> run(s, f, ops);
  run.run(rules);
  return measure(run);
}

void row(const Problem &p, const std::vector<double> &dirs, int seeds) {
  std::vector<double> igd;
  std::vector<double> volume;
  for (int seed = 1; seed <= seeds; ++seed) {
    const auto r = one_run(p, dirs, static_cast<std::uint64_t>(seed));
    igd.push_back(r.first);
    volume.push_back(r.second);
  }
  std::sort(igd.begin(), igd.end());
  std::sort(volume.begin(), volume.end());
  const std::size_t mid = igd.size() / 2;
  std::printf("| %s | %d | %.5f | %.5f | %.5f | %.5f | %.5f | %.5f | %.5f |\n", p.name,
              p.population * 251, igd[mid], igd.front(), igd.back(), volume[mid], volume.front(),
              volume.back(), p.true_volume);
}

} // namespace

int main(int argc, char **argv) {
  int seeds = 11;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
      seeds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: pareto_fronts [--seeds N]\n");
      return 2;
    }
  }
  const std::vector<double> dirs = vorel::das_dennis_directions(3, 12);
  const double cube = 1.1 * 1.1 * 1.1;
  const std::vector<Problem> problems = {
      {"ZDT1, NSGA-II", 30, 2, 100, false, [](const double *x, double *f) { zdt(x, f, false); },
       zdt_front(false), 0.1 + 2.0 / 3 + 0.11},
      {"ZDT2, NSGA-II", 30, 2, 100, false, [](const double *x, double *f) { zdt(x, f, true); },
       zdt_front(true), 0.1 + 1.0 / 3 + 0.11},
      {"DTLZ2, NSGA-II", 12, 3, 92, false, dtlz2, sphere_targets(dirs), cube - half_pi / 3},
      {"DTLZ2, NSGA-III", 12, 3, 92, true, dtlz2, sphere_targets(dirs), cube - half_pi / 3},
  };
  std::printf("| problem, algorithm | evaluations | IGD median | least | greatest | hypervolume "
              "median | least | greatest | true front's |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const Problem &p : problems) {
    row(p, dirs, seeds);
    std::fflush(stdout);
  }
  return 0;
}
