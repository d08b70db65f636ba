// The island runs of several objectives whose digest must be the same on
// every layout: threads only (vorel::NsgaIslands) or any number of MPI
// processes (vorel::mpi::NsgaIslands). NSGA-II on a constrained ZDT1 in a
// ring (tournament emigrants into random slots), the same scored by batch,
// and NSGA-III on DTLZ2 in a graph of 7 islands (best emigrants, replacing
// only members they dominate), so that the blocks of ranks are uneven; each
// run by stop rules, the hypervolume stall among them.
#ifndef VOREL_TESTS_MPI_NSGA_DIGEST_RUN_HPP
#define VOREL_TESTS_MPI_NSGA_DIGEST_RUN_HPP

#include <vorel/nsga_islands.hpp>
#include <vorel/real.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nsga_digest {

constexpr std::uint64_t seed = 20270317;
constexpr int genes = 8;

/// ZDT1 with x0 + x1 <= 1.2.
inline void zdt1(const double *x, double *obj, double *g) {
  double sum = 0;
  for (int i = 1; i < genes; ++i) {
    sum += x[i];
  }
  const double h = 1 + 9 * sum / (genes - 1);
  obj[0] = x[0];
  obj[1] = h * (1 - std::sqrt(x[0] / h));
  g[0] = x[0] + x[1] - 1.2;
}

inline void dtlz2(const double *x, double *obj, double *) {
  constexpr double half_pi = 1.57079632679489661923;
  double g = 0;
  for (int i = 2; i < genes; ++i) {
    g += (x[i] - 0.5) * (x[i] - 0.5);
  }
  obj[0] = (1 + g) * std::cos(x[0] * half_pi) * std::cos(x[1] * half_pi);
  obj[1] = (1 + g) * std::cos(x[0] * half_pi) * std::sin(x[1] * half_pi);
  obj[2] = (1 + g) * std::sin(x[0] * half_pi);
}

struct Run {
  const char *name;
  int islands;
  bool three; // DTLZ2 by NSGA-III, else ZDT1 by NSGA-II
  bool batch;
  vorel::Migration migration;
};

inline std::vector<Run> runs() {
  vorel::Migration ring;
  ring.interval = 3;
  ring.migrants = 2;
  ring.emigrants = vorel::Emigrants::tournament;
  ring.tournament_size = 3;
  ring.replacement = vorel::Replacement::random;
  vorel::Migration graph;
  graph.topology = vorel::Topology::graph;
  graph.interval = 4;
  graph.migrants = 2;
  graph.emigrants = vorel::Emigrants::best;
  graph.replacement = vorel::Replacement::if_better;
  graph.links = {{0, 3}, {6, 3}, {3, 1}, {1, 5}, {5, 0}, {2, 4}, {4, 6}, {6, 2}, {1, 2}};
  return {{"nsga2-ring", 8, false, false, ring},
          {"nsga2-ring-batch", 8, false, true, ring},
          {"nsga3-graph", 7, true, false, graph}};
}

inline vorel::Nsga2Settings settings(const Run &r) {
  vorel::Nsga2Settings s;
  s.population = r.three ? 16 : 20;
  s.length = genes;
  s.senses.assign(r.three ? 3 : 2, vorel::Objective::minimise);
  s.constraints = r.three ? 0 : 1;
  s.reference.assign(s.senses.size(), r.three ? 2.5 : 11.0);
  return s;
}

inline std::vector<double> directions() { return vorel::das_dennis_directions(3, 4); }

inline vorel::MultiObjective<double> objectives(const Run &r) {
  vorel::MultiObjective<double> f;
  const bool three = r.three;
  if (r.batch) {
    f.batch = [three](const double *x, int count, double *obj, double *g) {
      const std::ptrdiff_t m = three ? 3 : 2;
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        (three ? dtlz2 : zdt1)(x + i * genes, obj + i * m, three ? g : g + i);
      }
    };
  } else if (three) {
    f.fitness = dtlz2;
  } else {
    f.fitness = zdt1;
  }
  return f;
}

inline vorel::Callbacks<double> operators() {
  const vorel::Bounds<double> box(genes, 0.0, 1.0);
  vorel::Callbacks<double> c;
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 15.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  return c;
}

inline vorel::StopRules rules() {
  vorel::StopRules r;
  r.max_generations = 40;
  r.hypervolume_stall = vorel::HypervolumeStall{6, 1e-9};
  return r;
}

/// FNV-1a over values.
class Digest {
public:
  void add(const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i) {
      value = (value ^ b[i]) * 0x100000001b3ULL;
    }
  }
  template <class V> void add(const V &v) { add(&v, sizeof v); }
  void add_stats(const vorel::FrontStats &s) {
    add(s.generation);
    add(s.front_size);
    add(s.feasible);
    add(s.hypervolume);
    add(s.evaluations);
  }
  template <class T> void add_front(const std::vector<vorel::FrontPoint<T>> &front) {
    for (const vorel::FrontPoint<T> &e : front) {
      add(e.island);
      add(e.index);
      add(e.genes.data(), e.genes.size() * sizeof(T));
      add(e.objectives.data(), e.objectives.size() * sizeof(double));
      add(e.violation);
    }
  }
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
  }

private:
  std::uint64_t value = 0xcbf29ce484222325ULL;
};

/// Runs `isles` by rules(), digesting every generation's figures and the
/// final front; the line to print.
template <class Isles> std::string digest_run(const Run &r, Isles &isles) {
  Digest d;
  d.add_stats(isles.statistics());
  const vorel::StopReason why = isles.run(rules(), [&d](const vorel::FrontStats &s) {
    d.add_stats(s);
    return true;
  });
  d.add_front(isles.front_points());
  char line[160];
  std::snprintf(line, sizeof line, "%s %s stop %d generations %d front %zu hv %.17g", r.name,
                d.hex().c_str(), static_cast<int>(why), isles.generations(),
                isles.front_points().size(), isles.hypervolume());
  return line;
}

} // namespace nsga_digest

#endif
