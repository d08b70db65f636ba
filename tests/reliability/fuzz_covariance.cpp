// Fuzz target: the fuzzer's bytes choose bounds (degenerate, huge, tiny),
// the covariance mutation's initial step (out of range included), an engine
// (a Population, a PopulationMT or Islands, with migration or not), its
// shape, objective, elites and rates, and the scores its fitness gives (NaN,
// infinities, extremes, all ties), then run a few cycles. The mutation
// either refuses its configuration with std::invalid_argument, or every
// cycle keeps its invariants: every gene within its bounds, and every tribe
// holding a distribution of its own with a finite step above 0 and a finite
// mean within the bounds, learned from every cycle but its first. A broken
// invariant aborts with a message.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_covariance,
// and without it as part of vorel_fuzz_covariance_regressions, which replays
// the kept inputs.
#include "support/fuzz_input.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

using Bytes = support::FuzzInput;
using support::check;

/// A double that breaks arithmetic, an ordinary one, or any bit pattern.
double awkward_double(Bytes &in) {
  const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            1e300,
                            -1e300,
                            1e-300,
                            1.0,
                            -1.0,
                            0.3};
  const std::uint8_t pick = in.byte();
  if (pick < 80) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  if (pick < 224) {
    return (static_cast<double>(pick) - 152.0) / 8.0; // -9 to 9
  }
  const std::uint64_t bits = (static_cast<std::uint64_t>(in.word()) << 32) | in.word();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

/// The scores the fitness gives, read by a hash of the genes.
std::vector<float> score_table;

float table_score(const double *x, int n) {
  std::uint32_t h = 2166136261u;
  const auto *bytes = reinterpret_cast<const unsigned char *>(x);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n) * sizeof(double); ++i) {
    h = (h ^ bytes[i]) * 16777619u;
  }
  return score_table[h % score_table.size()];
}

float awkward_score(Bytes &in) {
  const std::uint8_t pick = in.byte();
  if (pick < 24) {
    const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::max(),
                             -0.0f,
                             1e-30f};
    return special[pick % 6];
  }
  return static_cast<float>(pick) - 128.0f;
}

struct Run {
  int engine = 0; // 0 Population, 1 PopulationMT, 2 Islands
  int tribes = 1;
  int size = 2;
  int threads = 1;
  int elites = 0;
  bool migrating = false;
  float mutation = 1.0f;
  float crossover = 0.0f;
  vorel::Objective objective = vorel::Objective::minimise;
  int cycles = 1;
};

Run run_from(Bytes &in) {
  Run r;
  r.engine = in.byte() % 3;
  r.tribes = 1 + in.byte() % 3;
  r.size = 1 + in.byte() % 16;
  r.threads = 1 + in.byte() % 3;
  r.elites = in.byte() % 4 == 0 ? 1 : 0;
  r.migrating = in.byte() % 2 == 0;
  r.mutation = in.byte() % 4 == 0 ? 0.5f : 1.0f;
  r.crossover = static_cast<float>(in.byte() % 3) / 2.0f;
  r.objective = in.byte() % 2 == 0 ? vorel::Objective::maximise : vorel::Objective::minimise;
  r.cycles = 1 + in.byte() % 10;
  return r;
}

void settle(vorel::Population<double> &t, const Run &r) {
  t.set_objective(r.objective);
  t.set_elites(std::min(r.elites, r.size));
  t.set_mutation_rate(r.mutation);
  t.set_crossover_rate(r.crossover);
}

struct Checks {
  const vorel::Bounds<double> &box;
  const vorel::CovarianceMutation<double> &cm;

  void operator()(const vorel::Population<double> &t) const {
    const int n = box.size();
    for (int i = 0; i < t.get_size(); ++i) {
      const double *x = t.get_chromosome(i);
      for (int j = 0; j < n; ++j) {
        check(x[j] >= box.lower(j) && x[j] <= box.upper(j), "every gene within its bounds");
      }
    }
    const vorel::CovarianceLearned l = cm.learned(t);
    check(l.generations >= 0 && l.generations <= t.get_generations() - 1,
          "a tribe learns from its own cycles only");
    check(std::isfinite(l.step) && l.step > 0.0, "a finite step above 0");
    for (int j = 0; j < n; ++j) {
      const double m = l.mean[static_cast<std::size_t>(j)];
      check(m >= box.lower(j) && m <= box.upper(j), "the mean within the bounds");
    }
  }
};

template <class Object> void cycle_all(Object &o, const Run &r, const Checks &checks) {
  for (int g = 0; g < r.cycles; ++g) {
    o.cycle();
    if constexpr (std::is_same_v<Object, vorel::Population<double>>) {
      checks(o);
    } else if constexpr (std::is_same_v<Object, vorel::PopulationMT<double>>) {
      for (int k = 0; k < o.get_tribe_count(); ++k) {
        checks(o.get_tribe(k));
      }
    } else {
      for (int k = 0; k < o.get_island_count(); ++k) {
        checks(o.island(k));
      }
    }
  }
}

void fuzz(Bytes &in) {
  const int n = 1 + in.byte() % 6;
  std::vector<double> lower;
  std::vector<double> upper;
  for (int i = 0; i < n; ++i) {
    lower.push_back(awkward_double(in));
    upper.push_back(awkward_double(in));
  }
  const double step = awkward_double(in);
  const Run r = run_from(in);
  try {
    const vorel::Bounds<double> box(lower, upper);
    const vorel::CovarianceMutation<double> cm(box, {step});
    vorel::Callbacks<double> c;
    c.fitness = [n](double *x) { return table_score(x, n); };
    c.random_gene_at = vorel::UniformInBounds<double>(box);
    cm.install(c);
    const Checks checks{box, cm};
    if (r.engine == 0) {
      vorel::Population<double> t(r.size, n, c);
      settle(t, r);
      cycle_all(t, r, checks);
    } else if (r.engine == 1) {
      vorel::PopulationMT<double> t(r.tribes, r.size, n, c);
      t.set_threads(r.threads);
      t.set_objective(r.objective);
      t.set_elites(std::min(r.elites, r.size));
      t.set_mutation_rate(r.mutation);
      t.set_crossover_rate(r.crossover);
      t.set_migration(r.migrating ? 1 : 0, 1);
      cycle_all(t, r, checks);
    } else {
      vorel::Migration m;
      m.interval = r.migrating ? 1 : 0;
      const auto configure = [r](int, vorel::Population<double> &t) { settle(t, r); };
      vorel::Islands<double> t(3, r.tribes, r.size, n, c, m, configure, r.threads);
      cycle_all(t, r, checks);
    }
  } catch (const std::invalid_argument &) {
    // Bounds, a step, a tribe or a migration refused.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  score_table.clear();
  const int scores = 1 + in.byte() % 8;
  for (int i = 0; i < scores; ++i) {
    score_table.push_back(awkward_score(in));
  }
  vorel::srand(in.byte());
  fuzz(in);
  return 0;
}
