// What migration buys: the quality benchmark's continuous problems (five
// functions at 10 and 30 dimensions, bench/quality/problems.hpp) at the same
// budget of fitness evaluations, the same total population of 100 and the
// same operators and rates, on one tribe of 100, on four isolated tribes of
// 25, and on four islands of 25 migrating by a few policies. The table gives
// the mean over seeds of the best f found (lower is better) and its ratio to
// one tribe's.
//   islands_quality [--seeds N] [--smoke]
#include "problems.hpp"

#include <vorel.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using quality::Continuous;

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
  return {{"one tribe", 1, policy(vorel::Topology::ring, 0, 1)},
          {"isolated", 4, policy(vorel::Topology::ring, 0, 1)},
          {"ring 20/1", 4, policy(vorel::Topology::ring, 20, 1)},
          {"ring 5/2", 4, policy(vorel::Topology::ring, 5, 2)},
          {"ring 3/2", 4, policy(vorel::Topology::ring, 3, 2)},
          {"ring 1/1", 4, policy(vorel::Topology::ring, 1, 1)},
          {"full 2/1", 4, policy(vorel::Topology::fully_connected, 2, 1)}};
}

// The problem being run: set before the runs start, only read while they run.
const quality::Problem *problem = nullptr;

float score(double *x) { return Continuous::score(x); }

void problem_settings(int, vorel::Population<double> &t) {
  t.set_crossover_type(Continuous::crossover_type);
  t.set_crossover_rate(problem->settings.crossover_rate);
  t.set_mutation_rate(problem->settings.mutation_rate);
}

double best_found(const Variant &v, std::uint64_t seed) {
  const quality::Settings &s = problem->settings;
  vorel::Islands<double> isles(seed, v.islands, s.population / v.islands, Continuous::length(),
                               score, Continuous::mutate_gene, Continuous::random_gene,
                               Continuous::crossover, Continuous::mutate, Continuous::random,
                               v.migration, problem_settings, 1);
  // Every variant scores population x (generations + 1) chromosomes.
  const long long generations = s.budget / s.population - 1;
  for (long long g = 0; g < generations; ++g) {
    isles.cycle();
  }
  return Continuous::measure(isles.get_all_time_best());
}

// Runs every (variant, seed) of the problem on threads of their own; each run
// draws from its islands' streams alone, so the figures do not depend on that.
std::vector<double> means(const std::vector<Variant> &vs, int seeds) {
  const std::size_t runs = vs.size() * static_cast<std::size_t>(seeds);
  std::vector<double> found(runs);
  std::vector<std::thread> workers;
  const std::size_t width = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t w = 0; w < width; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t r = w; r < runs; r += width) {
        const auto seed = static_cast<std::uint64_t>(r % static_cast<std::size_t>(seeds) + 1);
        found[r] = best_found(vs[r / static_cast<std::size_t>(seeds)], seed);
      }
    });
  }
  for (auto &t : workers) {
    t.join();
  }
  std::vector<double> mean(vs.size(), 0.0);
  for (std::size_t r = 0; r < runs; ++r) {
    mean[r / static_cast<std::size_t>(seeds)] += found[r] / seeds;
  }
  return mean;
}

void print_header(const std::vector<Variant> &vs) {
  std::printf("| problem        |");
  for (const auto &v : vs) {
    std::printf(" %9s |", v.name);
  }
  for (std::size_t i = 1; i < vs.size(); ++i) {
    std::printf(" %9s / one |", vs[i].name);
  }
  std::printf("\n|:---------------|");
  for (std::size_t i = 1; i < 2 * vs.size(); ++i) {
    std::printf("%s|", i < vs.size() + 1 ? "----------:" : "----------------:");
  }
  std::printf("\n");
}

int run(int seeds, bool smoke) {
  std::vector<quality::Problem> problems;
  for (const quality::Problem &p : quality::suite(smoke ? 100 : 1)) {
    if (p.family == quality::Family::real_valued) {
      problems.push_back(p);
    }
  }
  if (smoke) {
    problems.resize(2);
  }
  const auto vs = variants();
  std::printf("Mean over %d seeds of the best f found (lower is better), %lld evaluations, "
              "population 100: one tribe of 100, or 4 islands of 25 (isolated, or migrating: "
              "topology interval/migrants)\n\n",
              seeds, static_cast<long long>(problems.front().settings.budget));
  print_header(vs);
  std::vector<int> wins(vs.size(), 0);
  for (const quality::Problem &p : problems) {
    problem = &p;
    quality::activate(p);
    const std::vector<double> mean = means(vs, seeds);
    std::printf("| %-14s |", p.name.c_str());
    for (double m : mean) {
      std::printf(" %9.4g |", m);
    }
    for (std::size_t i = 1; i < vs.size(); ++i) {
      std::printf(" %15.3f |", mean[0] > 0.0 ? mean[i] / mean[0] : 0.0);
      wins[i] += mean[i] <= mean[0] ? 1 : 0;
    }
    std::printf("\n");
  }
  std::printf("\nAt least as good as one tribe, of %zu problems:", problems.size());
  for (std::size_t i = 1; i < vs.size(); ++i) {
    std::printf(" %s %d%s", vs[i].name, wins[i], i + 1 < vs.size() ? "," : "\n");
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    int seeds = 20;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--smoke") == 0) {
        smoke = true;
        seeds = 1;
      } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
        seeds = std::atoi(argv[++i]);
      } else {
        throw std::invalid_argument(std::string("unknown argument ") + argv[i]);
      }
    }
    if (seeds < 1) {
      throw std::invalid_argument("--seeds must be at least 1");
    }
    return run(seeds, smoke);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
