// vorel_adaptive_quality: the adaptive operators for real genes against the
// guide's continuous recipe (simulated binary crossover and polynomial
// mutation), at equal evaluation budgets (10,000 per dimension), on the
// sphere, a rotated ellipsoid (condition 1e6, a random rotation from a
// fixed seed), Rastrigin and Rosenbrock, and shifted (a shift from a fixed
// seed) or shifted and rotated forms of the sphere, Rastrigin and
// Rosenbrock, in 10 and 30 dimensions, over
// seeds 1 to 11 (or `vorel_adaptive_quality SEEDS`). Prints a markdown
// table of the medians of the best value found (all optima are 0) and the
// ratio of each median to the recipe's, then the median seconds per run on
// one core. Every configuration is the guide's frame (eight tribes of 25 on
// one thread, migration every 100 cycles) with one operator changed, and
// the same on every function: nothing is set per instance. The last column
// is DE/rand/1 under run_with_restarts with its default policy (a stall of
// 100 cycles, twice the tribes' size each time), within the same budget.
#include <vorel.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Function {
  std::string name;
  double lower;
  double upper;
  std::function<double(const double *, int)> f;
};

/// A random rotation of `n` dimensions from a fixed seed: Gram-Schmidt over
/// a matrix of normal deviates.
std::vector<double> rotation(int n) {
  std::mt19937_64 engine(20240601u);
  std::normal_distribution<double> normal;
  std::vector<double> q(static_cast<std::size_t>(n * n));
  for (double &x : q) {
    x = normal(engine);
  }
  const auto row = [&](int i) { return q.data() + static_cast<std::ptrdiff_t>(i) * n; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      double dot = 0.0;
      for (int k = 0; k < n; ++k) {
        dot += row(i)[k] * row(j)[k];
      }
      for (int k = 0; k < n; ++k) {
        row(i)[k] -= dot * row(j)[k];
      }
    }
    double norm = 0.0;
    for (int k = 0; k < n; ++k) {
      norm += row(i)[k] * row(i)[k];
    }
    for (int k = 0; k < n; ++k) {
      row(i)[k] /= std::sqrt(norm);
    }
  }
  return q;
}

/// A shift of `n` dimensions within [-reach, reach] from a fixed seed.
std::vector<double> shift(int n, double reach) {
  std::mt19937_64 engine(20240602u);
  std::uniform_real_distribution<double> uniform(-reach, reach);
  std::vector<double> o(static_cast<std::size_t>(n));
  for (double &x : o) {
    x = uniform(engine);
  }
  return o;
}

/// z = R (x - o) + offset, R a rotation (or none when empty).
std::vector<double> moved(const double *x, int d, const std::vector<double> &r,
                          const std::vector<double> &o, double offset) {
  std::vector<double> z(static_cast<std::size_t>(d));
  for (int i = 0; i < d; ++i) {
    double y = 0.0;
    for (int k = 0; k < d; ++k) {
      const double a = r.empty() ? (i == k ? 1.0 : 0.0)
                                 : r[static_cast<std::size_t>(i) * static_cast<std::size_t>(d) +
                                     static_cast<std::size_t>(k)];
      y += a * (x[k] - o[static_cast<std::size_t>(k)]);
    }
    z[static_cast<std::size_t>(i)] = y + offset;
  }
  return z;
}

double rastrigin(const double *z, int d) {
  const double pi = 3.141592653589793;
  double s = 10.0 * d;
  for (int i = 0; i < d; ++i) {
    s += z[i] * z[i] - 10.0 * std::cos(2.0 * pi * z[i]);
  }
  return s;
}

double rosenbrock(const double *z, int d) {
  double s = 0.0;
  for (int i = 0; i + 1 < d; ++i) {
    s += 100.0 * std::pow(z[i + 1] - z[i] * z[i], 2) + std::pow(1.0 - z[i], 2);
  }
  return s;
}

std::vector<Function> functions(int n) {
  const std::vector<double> r = rotation(n);
  const std::vector<double> o = shift(n, 3.0);
  return {
      {"sphere", -5.0, 5.0,
       [](const double *x, int d) {
         double s = 0.0;
         for (int i = 0; i < d; ++i) {
           s += x[i] * x[i];
         }
         return s;
       }},
      {"rotated ellipsoid", -5.0, 5.0,
       [r](const double *x, int d) {
         double s = 0.0;
         for (int i = 0; i < d; ++i) {
           double y = 0.0;
           for (int k = 0; k < d; ++k) {
             y += r[static_cast<std::size_t>(i) * static_cast<std::size_t>(d) +
                    static_cast<std::size_t>(k)] *
                  x[k];
           }
           s += std::pow(1e6, static_cast<double>(i) / (d - 1)) * y * y;
         }
         return s;
       }},
      {"Rastrigin", -5.12, 5.12, rastrigin},
      {"Rosenbrock", -5.0, 10.0, rosenbrock},
      // The optima of these three at o, within [-3, 3] in every gene.
      {"shifted sphere", -5.0, 5.0,
       [o](const double *x, int d) {
         const std::vector<double> z = moved(x, d, {}, o, 0.0);
         double s = 0.0;
         for (const double v : z) {
           s += v * v;
         }
         return s;
       }},
      {"shifted rotated Rastrigin", -5.12, 5.12,
       [r, o](const double *x, int d) { return rastrigin(moved(x, d, r, o, 0.0).data(), d); }},
      {"shifted rotated Rosenbrock", -5.0, 10.0,
       [r, o](const double *x, int d) { return rosenbrock(moved(x, d, r, o, 1.0).data(), d); }},
  };
}

struct Outcome {
  double best;
  double seconds;
};

enum class Method { recipe, self_adaptive, de_rand, de_pbest, eigen, de_restarts };

const char *label(Method m) {
  switch (m) {
  case Method::recipe:
    return "recipe (SBX + PM)";
  case Method::self_adaptive:
    return "self-adaptive Gaussian";
  case Method::de_rand:
    return "DE/rand/1";
  case Method::de_pbest:
    return "DE/current-to-pbest/1";
  case Method::eigen:
    return "eigen SBX + PM";
  case Method::de_restarts:
    return "DE/rand/1, restarts";
  }
  return "";
}

/// The guide's frame for every method: eight tribes of 25 on one thread,
/// minimising, the best of each sent to the next every 100 cycles.
void frame(vorel::PopulationMT<double> &t) {
  t.set_threads(1);
  t.set_objective(vorel::Objective::minimise);
  t.set_migration(100, 1);
  t.set_rescore_unchanged(false);
}

Outcome run(const Function &fn, int n, Method method, std::uint64_t seed, long long budget) {
  const vorel::Bounds<double> box(n, fn.lower, fn.upper);
  vorel::Callbacks<double> c;
  const auto f = fn.f;
  c.fitness = [f, n](double *x) { return static_cast<float>(f(x, n)); };
  int length = n;
  switch (method) {
  case Method::recipe:
    c.random_gene_at = vorel::UniformInBounds<double>(box);
    c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 5.0);
    c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);
    break;
  case Method::self_adaptive: {
    const vorel::SelfAdaptiveGaussian<double> sa(box);
    sa.install(c);
    length = sa.length();
    break;
  }
  case Method::de_rand:
  case Method::de_restarts:
  case Method::de_pbest: {
    c.random_gene_at = vorel::UniformInBounds<double>(box);
    vorel::DifferentialOptions o;
    o.strategy = method == Method::de_pbest ? vorel::DifferentialStrategy::current_to_pbest_1
                                            : vorel::DifferentialStrategy::rand_1;
    vorel::DifferentialVariation<double>(box, o).install(c);
    break;
  }
  case Method::eigen:
    c.random_gene_at = vorel::UniformInBounds<double>(box);
    c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);
    vorel::EigenCrossover<double>(box, 5.0).install(c);
    break;
  }
  vorel::srand(seed);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  vorel::StopRules rules;
  rules.max_evaluations = budget;
  if (method == Method::de_restarts) {
    // The policy's defaults: a stall of 100 cycles, twice the size each time.
    const auto out = vorel::run_with_restarts<double>(
        [&](int size) {
          auto t = std::make_unique<vorel::PopulationMT<double>>(8, size, length, c);
          frame(*t);
          t->set_selection(vorel::Selection::uniform);
          t->set_crossover_rate(0.0f);
          t->set_mutation_rate(1.0f);
          return t;
        },
        25, rules);
    return {fn.f(out.best.data(), n), elapsed()};
  }
  vorel::PopulationMT<double> t(8, 25, length, c);
  frame(t);
  switch (method) {
  case Method::recipe:
  case Method::eigen:
    t.set_selection(vorel::tournament(4));
    t.set_elites(1);
    t.set_crossover_rate(0.9f);
    t.set_mutation_rate(1.0f / static_cast<float>(n));
    break;
  case Method::self_adaptive:
    t.set_selection(vorel::tournament(4));
    t.set_elites(1);
    t.set_crossover_rate(0.9f);
    t.set_mutation_rate(1.0f);
    break;
  case Method::de_rand:
  case Method::de_pbest:
  case Method::de_restarts:
    // Survival is one to one; selection and crossover are not used.
    t.set_selection(vorel::Selection::uniform);
    t.set_crossover_rate(0.0f);
    t.set_mutation_rate(1.0f);
    break;
  }
  t.run(rules);
  return {fn.f(t.get_all_time_best(), n), elapsed()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

} // namespace

int main(int argc, char **argv) {
  const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const Method methods[] = {Method::recipe,   Method::self_adaptive, Method::de_rand,
                            Method::de_pbest, Method::eigen,         Method::de_restarts};
  std::printf("Median of the best value over seeds 1 to %d (ratio to the recipe's median)\n\n",
              seeds);
  std::printf("| function | budget |");
  for (const Method m : methods) {
    std::printf(" %s |", label(m));
  }
  std::printf("\n|---|---|");
  for (std::size_t i = 0; i < std::size(methods); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
  std::vector<std::string> time_rows;
  for (const int n : {10, 30}) {
    for (const Function &fn : functions(n)) {
      const long long budget = 10000LL * n;
      std::printf("| %s %d-D | %lld k |", fn.name.c_str(), n, budget / 1000);
      std::string times = "| " + fn.name + " " + std::to_string(n) + "-D |";
      double recipe = 0.0;
      for (const Method m : methods) {
        std::vector<double> best;
        std::vector<double> seconds;
        for (int s = 1; s <= seeds; ++s) {
          const Outcome o = run(fn, n, m, static_cast<std::uint64_t>(s), budget);
          best.push_back(o.best);
          seconds.push_back(o.seconds);
        }
        const double med = median(best);
        if (m == Method::recipe) {
          recipe = med;
          std::printf(" %.3g |", med);
        } else {
          std::printf(" %.3g (%.2g) |", med, recipe > 0.0 ? med / recipe : 0.0);
        }
        std::fflush(stdout);
        char cell[32];
        std::snprintf(cell, sizeof cell, " %.3f |", median(seconds));
        times += cell;
      }
      std::printf("\n");
      time_rows.push_back(times);
    }
  }
  std::printf("\nMedian seconds per run, one core\n\n| function |");
  for (const Method m : methods) {
    std::printf(" %s |", label(m));
  }
  std::printf("\n|---|");
  for (std::size_t i = 0; i < std::size(methods); ++i) {
    std::printf("---|");
  }
  std::printf("\n");
  for (const std::string &row : time_rows) {
    std::printf("%s\n", row.c_str());
  }
  return 0;
}
