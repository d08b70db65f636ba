// What migration buys: at the same budget (chromosomes x generations), one
// tribe of 400, four isolated tribes of 100, and four islands of 100 with
// migration by a few policies, on ten continuous functions of 30 variables;
// the table gives the mean over seeds of the lowest value found (lower is
// better) and its ratio to one tribe's. islands_quality [--smoke]
#include <vorel.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int dimensions = 30;
constexpr double pi = 3.14159265358979323846;

struct Problem {
  const char *name;
  double low;
  double high;
  double (*value)(const float *x);
};

double sphere(const float *x) {
  double s = 0.0;
  for (int i = 0; i < dimensions; ++i) {
    s += static_cast<double>(x[i]) * x[i];
  }
  return s;
}
double ellipsoid(const float *x) {
  double s = 0.0;
  for (int i = 0; i < dimensions; ++i) {
    s += (i + 1) * static_cast<double>(x[i]) * x[i];
  }
  return s;
}
double rastrigin(const float *x) {
  double s = 10.0 * dimensions;
  for (int i = 0; i < dimensions; ++i) {
    const double v = x[i];
    s += v * v - 10.0 * std::cos(2.0 * pi * v);
  }
  return s;
}
double ackley(const float *x) {
  double squares = 0.0;
  double cosines = 0.0;
  for (int i = 0; i < dimensions; ++i) {
    const double v = x[i];
    squares += v * v;
    cosines += std::cos(2.0 * pi * v);
  }
  return -20.0 * std::exp(-0.2 * std::sqrt(squares / dimensions)) - std::exp(cosines / dimensions) +
         20.0 + std::exp(1.0);
}
double griewank(const float *x) {
  double sum = 0.0;
  double product = 1.0;
  for (int i = 0; i < dimensions; ++i) {
    const double v = x[i];
    sum += v * v / 4000.0;
    product *= std::cos(v / std::sqrt(i + 1.0));
  }
  return sum - product + 1.0;
}
double schwefel(const float *x) {
  double s = 418.9828872724339 * dimensions;
  for (int i = 0; i < dimensions; ++i) {
    const double v = x[i];
    s -= v * std::sin(std::sqrt(std::fabs(v)));
  }
  return s;
}
double rosenbrock(const float *x) {
  double s = 0.0;
  for (int i = 0; i + 1 < dimensions; ++i) {
    const double a = x[i];
    const double b = x[i + 1];
    s += 100.0 * (b - a * a) * (b - a * a) + (1.0 - a) * (1.0 - a);
  }
  return s;
}
double levy(const float *x) {
  const auto w = [&](int i) { return 1.0 + (x[i] - 1.0) / 4.0; };
  const double first = std::sin(pi * w(0));
  double s = first * first;
  for (int i = 0; i + 1 < dimensions; ++i) {
    const double wi = w(i);
    const double sine = std::sin(pi * wi + 1.0);
    s += (wi - 1.0) * (wi - 1.0) * (1.0 + 10.0 * sine * sine);
  }
  const double last = w(dimensions - 1);
  const double sine = std::sin(2.0 * pi * last);
  return s + (last - 1.0) * (last - 1.0) * (1.0 + sine * sine);
}
double styblinski_tang(const float *x) {
  double s = 39.16616570377142 * dimensions; // so that the minimum is 0
  for (int i = 0; i < dimensions; ++i) {
    const double v = x[i];
    s += 0.5 * (v * v * v * v - 16.0 * v * v + 5.0 * v);
  }
  return s;
}
double alpine(const float *x) {
  double s = 0.0;
  for (int i = 0; i < dimensions; ++i) {
    const double v = x[i];
    s += std::fabs(v * std::sin(v) + 0.1 * v);
  }
  return s;
}

const Problem problems[] = {
    {"sphere", -5.12, 5.12, sphere},
    {"ellipsoid", -5.12, 5.12, ellipsoid},
    {"rastrigin", -5.12, 5.12, rastrigin},
    {"ackley", -32.768, 32.768, ackley},
    {"griewank", -600.0, 600.0, griewank},
    {"schwefel", -500.0, 500.0, schwefel},
    {"rosenbrock", -2.048, 2.048, rosenbrock},
    {"levy", -10.0, 10.0, levy},
    {"styblinski-tang", -5.0, 5.0, styblinski_tang},
    {"alpine", -10.0, 10.0, alpine},
};

// The problem being run: set before an engine is built, only read while it runs.
const Problem *problem = &problems[0];

double uniform() {
  const int high = vorel::rand();
  return (high * 32768.0 + vorel::rand()) / 1073741824.0;
}
float score(float *x) { return static_cast<float>(1.0 / (1.0 + problem->value(x))); }
float any_gene() {
  return static_cast<float>(problem->low + (problem->high - problem->low) * uniform());
}
float nudge(float g) {
  const double width = problem->high - problem->low;
  double v = g + (uniform() - 0.5) * 0.1 * width;
  v = v < problem->low ? problem->low : (v > problem->high ? problem->high : v);
  return static_cast<float>(v);
}
void settings(int, vorel::Population<float> &t) {
  t.set_crossover_type(vorel::Crossover::two_point);
  t.set_mutation_rate(0.05f);
}

struct Variant {
  const char *name;
  int islands;
  vorel::Migration migration;
};

vorel::Migration policy(vorel::Topology topology, int interval, int migrants) {
  vorel::Migration m;
  m.topology = topology;
  m.interval = interval;
  m.migrants = migrants;
  return m;
}

// The first is the baseline that the ratios divide by.
std::vector<Variant> variants() {
  vorel::Migration full = policy(vorel::Topology::fully_connected, 5, 10);
  full.emigrants = vorel::Emigrants::tournament;
  full.tournament_size = 3;
  full.replacement = vorel::Replacement::if_better;
  return {{"one tribe", 1, policy(vorel::Topology::ring, 0, 1)},
          {"isolated", 4, policy(vorel::Topology::ring, 0, 1)},
          {"ring 10/2", 4, policy(vorel::Topology::ring, 10, 2)},
          {"ring 5/10", 4, policy(vorel::Topology::ring, 5, 10)},
          {"ring 2/10", 4, policy(vorel::Topology::ring, 2, 10)},
          {"full 5/10", 4, full}};
}

double lowest_found(const Variant &v, std::uint64_t seed, int generations) {
  vorel::Islands<float> isles(seed, v.islands, 400 / v.islands, dimensions, score, nudge, any_gene,
                              nullptr, nullptr, nullptr, v.migration, settings);
  for (int g = 0; g < generations; ++g) {
    isles.cycle();
  }
  return problem->value(isles.get_all_time_best());
}

void print_header(const std::vector<Variant> &vs) {
  std::printf("| function        |");
  for (const auto &v : vs) {
    std::printf(" %9s |", v.name);
  }
  for (std::size_t i = 1; i < vs.size(); ++i) {
    std::printf(" %9s / one |", vs[i].name);
  }
  std::printf("\n|:----------------|");
  for (std::size_t i = 1; i < 2 * vs.size(); ++i) {
    std::printf("%s|", i < vs.size() + 1 ? "----------:" : "----------------:");
  }
  std::printf("\n");
}

int run(bool smoke) {
  const int seeds = smoke ? 1 : 10;
  const int generations = smoke ? 20 : 500;
  const std::size_t functions = smoke ? 2 : sizeof problems / sizeof problems[0];
  const auto vs = variants();
  std::printf("Mean over %d seeds of the lowest value found (lower is better); %d variables, "
              "%d generations of 400 chromosomes:\none tribe of 400, or 4 islands of 100 "
              "(isolated, or migrating: topology interval/migrants)\n\n",
              seeds, dimensions, generations);
  print_header(vs);
  std::vector<int> wins(vs.size(), 0);
  for (std::size_t f = 0; f < functions; ++f) {
    problem = &problems[f];
    std::vector<double> mean(vs.size(), 0.0);
    for (std::size_t i = 0; i < vs.size(); ++i) {
      for (int s = 1; s <= seeds; ++s) {
        mean[i] += lowest_found(vs[i], static_cast<std::uint64_t>(s), generations) / seeds;
      }
    }
    std::printf("| %-15s |", problem->name);
    for (double m : mean) {
      std::printf(" %9.4g |", m);
    }
    for (std::size_t i = 1; i < vs.size(); ++i) {
      std::printf(" %15.3f |", mean[0] > 0.0 ? mean[i] / mean[0] : 0.0);
      wins[i] += mean[i] <= mean[0] ? 1 : 0;
    }
    std::printf("\n");
  }
  std::printf("\nAt least as good as one tribe, of %zu functions:", functions);
  for (std::size_t i = 1; i < vs.size(); ++i) {
    std::printf(" %s %d%s", vs[i].name, wins[i], i + 1 < vs.size() ? "," : "\n");
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return run(argc > 1 && std::strcmp(argv[1], "--smoke") == 0);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
