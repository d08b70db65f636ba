// The C++ side of the module's same-results test: runs one of the problems
// that python/tests/cases.py builds with the module, with the same seeds,
// operators and settings, and prints a digest of every generation it makes.
//
//   vorel_python_digest CASE GENERATIONS [--load FILE] [--save FILE]
//
// --load loads a checkpoint into the freshly built object before the run;
// --save saves one after it. The digest is FNV-1a (64 bits) over each
// generation's genes and scores, as the tribes hold them, tribe by tribe.
#include "gene_operators.hpp"

#include <vorel/checkpoint.hpp>
#include <vorel/islands.hpp>
#include <vorel/permutation.hpp>
#include <vorel/population.hpp>
#include <vorel/population_mt.hpp>
#include <vorel/real.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The running hash, fed through overloads that go from islands or tribes down to raw bytes. All of
// them continue the same h, so the digest depends on order as well as content: the same
// chromosomes in another order are other input.
struct Digest {
  std::uint64_t h = 14695981039346656037ULL;
  void add(const void *data, std::size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h = (h ^ bytes[i]) * 1099511628211ULL;
    }
  }
  // Hashes all the genes first and all the scores after them. For the 40 chromosomes of 10 doubles
  // in sphere_case that is 40 times 80 bytes, then 40 floats. The bytes are taken as stored, so
  // 0.0 and -0.0 count as different.
  template <class T> void add(const vorel::Population<T> &tribe) {
    for (int i = 0; i < tribe.get_size(); ++i) {
      add(tribe.get_chromosome(i), sizeof(T) * static_cast<std::size_t>(tribe.get_length()));
    }
    for (int i = 0; i < tribe.get_size(); ++i) {
      const float s = tribe.get_score(i);
      add(&s, sizeof s);
    }
  }
  template <class T> void add(const vorel::PopulationMT<T> &tribes) {
    for (int t = 0; t < tribes.get_tribe_count(); ++t) {
      add(tribes.get_tribe(t));
    }
  }
  template <class T> void add(const vorel::Islands<T> &islands) {
    for (int i = 0; i < islands.get_island_count(); ++i) {
      add(islands.island(i));
    }
  }
};

struct Options {
  int generations = 0;
  const char *load = nullptr;
  const char *save = nullptr;
};

// Builds nothing but runs the object as the options say and prints the digest.
template <class Engine> int run(Engine &engine, const Options &o) {
  if (o.load != nullptr) {
    vorel::load_checkpoint(engine, o.load);
  }
  // Starts after any load, so a resumed run digests only its own generations: 5 saved and 5 more
  // after loading do not give the digest of 10 in one go. With no generations the output is the
  // starting value, cbf29ce484222325.
  Digest d;
  for (int g = 0; g < o.generations; ++g) {
    engine.cycle();
    d.add(engine);
  }
  // Saving comes before printing, so an exception from it reaches main with no digest on the
  // output.
  if (o.save != nullptr) {
    vorel::save_checkpoint(engine, o.save);
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(d.h));
  return 0;
}

float onemax(bool *c, int length) {
  int ones = 0;
  for (int i = 0; i < length; ++i) {
    ones += c[i] ? 1 : 0;
  }
  return static_cast<float>(ones);
}

template <class T> float sphere(const T *x, int length) {
  double s = 0.0;
  for (int i = 0; i < length; ++i) {
    s += static_cast<double>(x[i]) * static_cast<double>(x[i]);
  }
  return static_cast<float>(s);
}

// A weighted tour length of a permutation: whole numbers, exact in a float.
float tour(const int *c, int length) {
  long long s = 0;
  for (int i = 0; i + 1 < length; ++i) {
    // The weights run 1, 2, 3 and start again, so the place of a step counts as well as its size:
    // {0, 2, 1, 3} gives 2*1 + 1*2 + 2*3 = 10.
    s += std::llabs(static_cast<long long>(c[i]) - c[i + 1]) * (i % 3 + 1);
  }
  return static_cast<float>(s);
}

// Negated so that the best score is the greatest: 0 when every gene is 3. With genes from -10 to
// 10, as in integers_case, one gene costs at most 13 * 13 = 169.
float near_three(const int *c, int length) {
  long long s = 0;
  for (int i = 0; i < length; ++i) {
    s += (static_cast<long long>(c[i]) - 3) * (c[i] - 3);
  }
  return static_cast<float>(-s);
}

int onemax_case(const Options &o) {
  vorel::srand(7);
  vorel::Callbacks<bool> c;
  // The fitness gets only a pointer, so the length is written into the lambda and must match the
  // 100 passed to the population.
  c.fitness = [](bool *x) { return onemax(x, 100); };
  c.random_gene = vorel_python::RandomBit{};
  c.mutate_gene = vorel_python::FlipBit{};
  vorel::Population<bool> p(60, 100, c);
  p.set_crossover_type(vorel::Crossover::two_point);
  p.set_mutation_rate(0.01f);
  return run(p, o);
}

int sphere_case(const Options &o) {
  vorel::srand(11);
  const vorel::Bounds<double> box(10, -5.0, 5.0);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return sphere(x, 10); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  // Built from the bounds alone, this crossover and the mutation below take the engine's default
  // parameters, so the digest depends on those defaults too.
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box);
  vorel::Population<double> p(40, 10, c);
  // The settings are read, edited and written back, so fields not named here keep the engine's
  // values.
  vorel::Settings s = p.get_settings();
  s.selection = vorel::tournament(3);
  s.objective = vorel::Objective::minimise;
  s.elites = 2;
  p.set_settings(s);
  p.set_mutation_rate(0.1f);
  return run(p, o);
}

int blend_case(const Options &o) {
  vorel::srand(13);
  // Bounds per gene: gene i lies in [-(i + 1), i + 1], from [-1, 1] to [-5, 5], so a gene paired
  // with another's bounds would get a different range.
  const vorel::Bounds<float> box(std::vector<float>{-1, -2, -3, -4, -5},
                                 std::vector<float>{1, 2, 3, 4, 5});
  vorel::Callbacks<float> c;
  c.fitness = [](float *x) { return -sphere(x, 5); };
  c.random_gene_at = vorel::UniformInBounds<float>(box);
  c.crossover = vorel::BlendCrossover<float>(box, 0.3);
  c.mutate_gene_at = vorel::GaussianMutation<float>(box, 0.05);
  vorel::Population<float> p(30, 5, c);
  p.set_mutation_rate(0.2f);
  p.set_crossover_rate(0.9f);
  return run(p, o);
}

int tour_case(const Options &o) {
  vorel::srand(17);
  vorel::Callbacks<int> c;
  c.fitness = [](int *x) { return tour(x, 12); };
  // Start, crossover and mutation all work on whole chromosomes here, since changing one gene
  // alone would repeat one number and lose another.
  c.random = vorel::RandomPermutation<int>(12);
  c.crossover = vorel::PartiallyMappedCrossover<int>(12);
  c.mutate = vorel::SwapMutation<int>(12);
  vorel::Population<int> p(40, 12, c);
  vorel::Settings s = p.get_settings();
  s.selection = vorel::linear_rank(1.5);
  s.objective = vorel::Objective::minimise;
  p.set_settings(s);
  p.set_mutation_rate(0.3f);
  return run(p, o);
}

int integers_case(const Options &o) {
  vorel::srand(19);
  vorel::Callbacks<int> c;
  c.fitness = [](int *x) { return near_three(x, 8); };
  c.random_gene = vorel::Callback<int()>(vorel_python::UniformIntegers(-10, 10));
  const vorel_python::UniformIntegers reset(-10, 10);
  // Mutation ignores the old value and draws anew, so it can return the same number. The lambda
  // keeps its own copy of reset.
  c.mutate_gene = [reset](int) { return reset(); };
  vorel::Population<int> p(25, 8, c);
  vorel::Settings s = p.get_settings();
  s.selection = vorel::stochastic_universal(vorel::Scaling::rank);
  s.rescore_unchanged = false;
  p.set_settings(s);
  p.set_crossover_type(vorel::Crossover::uniform);
  p.set_mutation_rate(0.05f);
  return run(p, o);
}

int tribes_case(const Options &o) {
  vorel::srand(5);
  vorel::Callbacks<bool> c;
  c.fitness = [](bool *x) { return onemax(x, 64); };
  c.random_gene = vorel_python::RandomBit{};
  c.mutate_gene = vorel_python::FlipBit{};
  vorel::PopulationMT<bool> p(3, 30, 64, c);
  vorel::Settings s = p.get_settings();
  s.migration_interval = 5;
  s.migrants = 2;
  p.set_settings(s);
  p.set_mutation_rate(0.02f);
  // onemax uses just its arguments and locals, so threads share nothing through it. The tribes are
  // digested in index order after cycle returns.
  p.set_threads(2);
  return run(p, o);
}

int islands_case(const Options &o) {
  const vorel::Bounds<double> box(6, -3.0, 3.0);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return sphere(x, 6); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box);
  vorel::Migration m;
  m.interval = 4;
  m.migrants = 2;
  // The island's index is ignored, so each island gets the same settings; the reference lets the
  // changes reach the island's own population.
  const auto configure = [](int, vorel::Population<double> &p) {
    vorel::Settings s = p.get_settings();
    s.selection = vorel::tournament(2);
    s.objective = vorel::Objective::minimise;
    p.set_settings(s);
    p.set_mutation_rate(0.2f);
  };
  vorel::Islands<double> isles(23, 3, 20, 6, c, m, configure, 2);
  return run(isles, o);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CASE GENERATIONS [--load FILE] [--save FILE]\n", argv[0]);
    return 2;
  }
  Options o;
  o.generations = std::atoi(argv[2]);
  for (int i = 3; i + 1 < argc; i += 2) {
    (std::strcmp(argv[i], "--load") == 0 ? o.load : o.save) = argv[i + 1];
  }
  const std::string name = argv[1];
  // Covers building, loading, running and saving: a std::exception from any of them becomes a
  // message on stderr and exit code 1, apart from 2 for bad usage or an unknown case.
  try {
    if (name == "onemax") {
      return onemax_case(o);
    }
    if (name == "sphere") {
      return sphere_case(o);
    }
    if (name == "blend") {
      return blend_case(o);
    }
    if (name == "tour") {
      return tour_case(o);
    }
    if (name == "integers") {
      return integers_case(o);
    }
    if (name == "tribes") {
      return tribes_case(o);
    }
    if (name == "islands") {
      return islands_case(o);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  return 2;
}
