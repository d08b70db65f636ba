// The island run whose digest must be the same on every layout: threads only
// (vorel::Islands) or any number of MPI processes (vorel::mpi::Islands). Two
// policies, rich in draws: a ring with tournament emigrants replacing random
// slots on 8 islands, and a graph with random emigrants replacing only worse
// chromosomes on 7 islands, so that the blocks of ranks are uneven.
#ifndef VOREL_TESTS_MPI_DIGEST_RUN_HPP
#define VOREL_TESTS_MPI_DIGEST_RUN_HPP

#include <vorel/islands.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace digest {

constexpr std::uint64_t seed = 20270115;
constexpr int chromosomes = 30;
constexpr int genes = 6;
constexpr int generations = 40;

/// Rastrigin over [-5.12, 5.12]^6.
inline double rastrigin(const float *x) {
  constexpr double pi = 3.14159265358979323846;
  double sum = 10.0 * genes;
  for (int i = 0; i < genes; ++i) {
    const double v = x[i];
    sum += v * v - 10.0 * std::cos(2.0 * pi * v);
  }
  return sum;
}
/// Rastrigin as a score in (0, 1].
inline float score(float *x) { return static_cast<float>(1.0 / (1.0 + rastrigin(x))); }
inline float any_gene() { return static_cast<float>(vorel::rand() % 1025 - 512) / 100.0f; }
inline float nudge(float g) { return g + static_cast<float>(vorel::rand() % 201 - 100) / 400.0f; }

/// Settings of their own per island: the layout must not change who gets what.
inline void vary(int island, vorel::Population<float> &t) {
  t.set_mutation_rate(0.02f * static_cast<float>(island % 4 + 1));
  t.set_crossover_type(island % 3);
  t.set_select_type(island % 2);
}

/// Where a run's checkpoint goes, or comes from: `--save-at G PREFIX` saves
/// after cycle G to PREFIX.<run name> and digests only the steps from G on;
/// `--resume PREFIX` loads that file before the first cycle and digests the
/// steps from it on, so that both print the same lines.
struct Checkpointing {
  int save_at = -1;
  std::string save_prefix;
  std::string resume_prefix;

  /// Takes argv[i] (and its values) when it is a checkpoint option.
  bool take(int argc, char **argv, int &i) {
    const std::string a = argv[i];
    if (a == "--save-at" && i + 2 < argc) {
      save_at = std::atoi(argv[i + 1]);
      save_prefix = argv[i + 2];
      i += 2;
      return true;
    }
    if (a == "--resume" && i + 1 < argc) {
      resume_prefix = argv[++i];
      return true;
    }
    return false;
  }
};

struct Run {
  const char *name;
  int islands;
  vorel::Migration migration;
};

inline std::vector<Run> runs() {
  vorel::Migration ring;
  ring.topology = vorel::Topology::ring;
  ring.interval = 4;
  ring.migrants = 3;
  ring.emigrants = vorel::Emigrants::tournament;
  ring.tournament_size = 3;
  ring.replacement = vorel::Replacement::random;
  vorel::Migration graph;
  graph.topology = vorel::Topology::graph;
  graph.interval = 5;
  graph.migrants = 2;
  graph.emigrants = vorel::Emigrants::random;
  graph.replacement = vorel::Replacement::if_better;
  graph.links = {{0, 3}, {6, 3}, {3, 1}, {1, 5}, {5, 0}, {2, 4}, {4, 6}, {6, 2}, {1, 2}};
  return {{"ring", 8, ring}, {"graph", 7, graph}};
}

/// A run of bit genes ("bits"), whose std::vector packs them: the first run's
/// islands and policy over a count of ones.
constexpr int bits = 24;
inline float ones(bool *c) {
  int n = 0;
  for (int i = 0; i < bits; ++i) {
    n += c[i] ? 1 : 0;
  }
  return static_cast<float>(n);
}
inline bool flip(bool b) { return !b; }
inline bool any_bit() { return vorel::rand() % 2 == 0; }

/// The composed runs (`--mirror`): the runs above built from Callbacks, with
/// a configure that captures its settings, under tournament selection with
/// elites; one side minimises Rastrigin, the other maximises its negation,
/// which must make the same run chromosome for chromosome.
struct Side {
  const char *name;
  vorel::Objective objective;
  float sign; // folds the side's scores to the cost's sign
};
inline std::vector<Side> sides() {
  return {{"minimise", vorel::Objective::minimise, 1.0f},
          {"maximise-negated", vorel::Objective::maximise, -1.0f}};
}

inline vorel::Callbacks<float> composed_callbacks(const Side &side) {
  vorel::Callbacks<float> cb;
  const float sign = side.sign;
  cb.fitness = [sign](float *x) { return sign * static_cast<float>(rastrigin(x)); };
  cb.mutate_gene = nudge;
  cb.random_gene = any_gene;
  return cb;
}

inline std::function<void(int, vorel::Population<float> &)> composed_configure(const Side &side) {
  const vorel::Objective objective = side.objective;
  return [objective](int island, vorel::Population<float> &t) {
    vary(island, t);
    t.set_selection(vorel::tournament(3));
    t.set_elites(island % 3);
    t.set_objective(objective);
  };
}

/// The composed runs' stop rules: an evaluation budget that stops them
/// before the observer's generation limit does.
inline vorel::StopRules
composed_rules(const std::function<bool(const vorel::GenerationStats &)> &seen) {
  vorel::StopRules rules;
  rules.max_evaluations = 4000;
  rules.observer = [seen](const vorel::GenerationStats &s) { return seen(s) && s.generation < 30; };
  return rules;
}

/// FNV-1a over each step's figures of every island, in island order.
class Digest {
public:
  template <class V> void add(const V &v) {
    unsigned char bytes[sizeof(V)];
    std::memcpy(bytes, &v, sizeof(V));
    for (unsigned char b : bytes) {
      value = (value ^ b) * 0x100000001b3ULL;
    }
  }

  /// Every island's figures and the islands that the run's bests name.
  template <class Isles> void add_step(const Isles &isles) {
    for (int i = 0; i < isles.get_island_count(); ++i) {
      const vorel::GenerationStats s = isles.island_statistics(i);
      add(s.generation);
      add(s.best);
      add(s.mean);
      add(s.worst);
      add(s.all_time_best);
    }
    add(isles.get_best_island());
    add(isles.get_all_time_best_island());
  }

  /// A step's statistics with the scores folded by `sign`.
  void add_folded(const vorel::GenerationStats &s, float sign) {
    add(s.generation);
    add(sign * s.best);
    add(sign * s.mean);
    add(sign * s.worst);
    add(sign * s.all_time_best);
  }

  std::uint64_t get() const { return value; }

  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
  }

private:
  std::uint64_t value = 0xcbf29ce484222325ULL;
};

/// The digest of one island's chromosomes, genes and scores folded by `sign`.
inline std::uint64_t island_digest(const vorel::Population<float> &t, float sign) {
  Digest d;
  for (int j = 0; j < t.get_size(); ++j) {
    d.add(sign * t.get_score(j));
    const float *c = t.get_chromosome(j);
    for (int i = 0; i < genes; ++i) {
      d.add(c[i]);
    }
  }
  return d.get();
}

} // namespace digest

#endif
