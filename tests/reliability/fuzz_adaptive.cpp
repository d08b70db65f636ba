// Fuzz target: the fuzzer's bytes choose bounds (degenerate, huge, tiny), one
// of the adaptive real operators (differential evolution with or without
// jde's self-adaptation) or the binary and diversity helpers, their
// parameters (out of range included), a tribe or a multi-tribe object (its
// shape, objective, elites, rates, threads) and the scores its fitness gives
// (NaN, infinities, extremes), then run a few cycles. An operator either
// refuses its configuration with std::invalid_argument or std::logic_error,
// the tribe unchanged, or every cycle keeps these invariants: every value
// within its bounds, every self-adaptive step and every F and CR within its
// range; differential evolution's slot i no worse than the old slot i when
// no elite is kept; a repaired knapsack within its capacity; a penalised
// duplicate scored as the generation's worst. A broken invariant aborts with
// a message.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_adaptive, and
// without it as part of vorel_fuzz_adaptive_regressions, which replays the
// kept inputs.
#include "support/fuzz_input.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = support::FuzzInput;
using support::check;

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

/// A double of the kind that breaks arithmetic, an ordinary one, or any
/// bit pattern.
double awkward_double(Bytes &in) {
  const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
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
                            2.0,
                            0.5};
  const std::uint8_t pick = in.byte();
  if (pick < 96) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  if (pick < 224) {
    return (static_cast<double>(pick) - 160.0) / 8.0; // -8 to 8
  }
  const std::uint64_t high = in.word();
  return from_bits((high << 32) | in.word());
}

/// A score table the fitness reads by a hash of the genes.
std::vector<float> score_table;

template <class T> float table_score(const T *c, int length) {
  std::uint32_t h = 2166136261u;
  const auto *bytes = reinterpret_cast<const unsigned char *>(c);
  for (std::size_t i = 0; i < static_cast<std::size_t>(length) * sizeof(T); ++i) {
    h = (h ^ bytes[i]) * 16777619u;
  }
  return score_table[h % score_table.size()];
}

/// Ordinary scores most of the time, so that the search moves; NaN and
/// infinities now and then.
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

struct Shape {
  int tribes = 0; // 0: a Population
  int size = 1;
  int threads = 1;
  int elites = 0;
  float mutation = 1.0f;
  float crossover = 0.0f;
  vorel::Objective objective = vorel::Objective::maximise;
};

Shape shape_from(Bytes &in) {
  Shape s;
  const std::uint8_t kind = in.byte();
  s.tribes = kind % 4 == 0 ? 1 + kind / 4 % 3 : 0;
  s.size = 1 + in.byte() % 24;
  s.threads = 1 + in.byte() % 3;
  s.elites = in.byte() % 4 == 0 ? 1 : 0;
  s.mutation = in.byte() % 8 == 0 ? 0.5f : 1.0f;
  s.crossover = static_cast<float>(in.byte() % 3) / 2.0f;
  s.objective = in.byte() % 2 == 0 ? vorel::Objective::maximise : vorel::Objective::minimise;
  return s;
}

/// Every chromosome of a Population or of every tribe of a PopulationMT.
template <class T, class Visit> void each_tribe(vorel::Population<T> &t, Visit visit) { visit(t); }
template <class T, class Visit> void each_tribe(vorel::PopulationMT<T> &t, Visit visit) {
  for (int k = 0; k < t.get_tribe_count(); ++k) {
    visit(t.get_tribe(k));
  }
}

/// Builds the object and runs up to `cycles` cycles, checking `invariant`
/// on every tribe after each. A refusal leaves the object as it was.
template <class T, class Tribe, class Invariant>
void drive(Tribe &object, const Shape &s, int cycles, Invariant invariant) {
  object.set_objective(s.objective);
  object.set_elites(std::min(s.elites, s.size));
  object.set_mutation_rate(s.mutation);
  object.set_crossover_rate(s.crossover);
  object.set_selection(vorel::tournament(2));
  for (int g = 0; g < cycles; ++g) {
    std::vector<std::vector<float>> before;
    each_tribe(object, [&](const vorel::Population<T> &t) {
      std::vector<float> scores(static_cast<std::size_t>(t.get_size()));
      for (int i = 0; i < t.get_size(); ++i) {
        scores[static_cast<std::size_t>(i)] = t.get_score(i);
      }
      before.push_back(scores);
    });
    const int generations = object.get_generations();
    try {
      object.cycle();
    } catch (const std::logic_error &) {
      check(object.get_generations() == generations, "a refused cycle changes nothing");
      return;
    }
    std::size_t k = 0;
    each_tribe(object, [&](const vorel::Population<T> &t) { invariant(t, before[k++]); });
  }
}

template <class T, class Invariant>
void run_tribe(const Shape &s, int length, const vorel::Callbacks<T> &c, int cycles,
               Invariant invariant) {
  try {
    if (s.tribes == 0) {
      vorel::Population<T> t(s.size, length, c);
      drive<T>(t, s, cycles, invariant);
    } else {
      vorel::PopulationMT<T> t(s.tribes, s.size, length, c);
      t.set_threads(s.threads);
      drive<T>(t, s, cycles, invariant);
    }
  } catch (const std::invalid_argument &) {
    // A tribe or a configuration the operator refuses.
  } catch (const std::domain_error &) {
    // A covariance of parents that are not finite.
  }
}

bool within(const vorel::Bounds<double> &box, const double *x) {
  for (int j = 0; j < box.size(); ++j) {
    if (!(x[j] >= box.lower(j) && x[j] <= box.upper(j))) {
      return false;
    }
  }
  return true;
}

void fuzz_real(Bytes &in, int which) {
  const int n = 1 + in.byte() % 6;
  std::vector<double> lower;
  std::vector<double> upper;
  for (int i = 0; i < n; ++i) {
    lower.push_back(awkward_double(in));
    upper.push_back(awkward_double(in));
  }
  const double p1 = awkward_double(in);
  const double p2 = awkward_double(in);
  const double p3 = awkward_double(in);
  const Shape s = shape_from(in);
  const int cycles = 1 + in.byte() % 8;
  // Read last, so that inputs kept from before jde replay as they did.
  const bool jde = (which == 1 || which == 2) && in.byte() % 2 == 1;
  // Within float's range (a NaN stays one), so that the conversion is defined.
  const auto renewal = static_cast<float>(jde ? std::clamp(awkward_double(in), -2.0, 2.0) : 0.1);
  try {
    const vorel::Bounds<double> box(lower, upper);
    vorel::Callbacks<double> c;
    c.fitness = [n](double *x) { return table_score(x, n); };
    int length = n;
    double least = 0.0;
    double most = 0.0;
    if (which == 0) {
      const vorel::SelfAdaptiveGaussian<double> sa(box, p1, p2, p3);
      sa.install(c);
      length = sa.length();
      least = p2;
      most = p3;
    } else if (jde) {
      const auto strategy = which == 1 ? vorel::DifferentialStrategy::rand_1
                                       : vorel::DifferentialStrategy::current_to_pbest_1;
      const vorel::DifferentialVariation<double> de(
          box, {strategy, p1, p2, p3, vorel::DifferentialAdaptation::jde, renewal});
      de.install(c);
      length = de.length();
    } else {
      c.random_gene_at = vorel::UniformInBounds<double>(box);
      if (which == 3) {
        c.mutate_gene_at = vorel::GaussianMutation<double>(box, 0.1);
        vorel::EigenCrossover<double>(box, p1, p2).install(c);
      } else {
        const auto strategy = which == 1 ? vorel::DifferentialStrategy::rand_1
                                         : vorel::DifferentialStrategy::current_to_pbest_1;
        vorel::DifferentialVariation<double>(box, {strategy, p1, p2, p3}).install(c);
      }
    }
    const bool survival = which == 1 || which == 2;
    run_tribe<double>(s, length, c, cycles,
                      [&](const vorel::Population<double> &t, const std::vector<float> &before) {
                        for (int i = 0; i < t.get_size(); ++i) {
                          const double *x = t.get_chromosome(i);
                          check(within(box, x), "every value within its bounds");
                          if (jde) {
                            check(x[n] > 0.0 && x[n] <= 2.0 && x[n + 1] >= 0.0 && x[n + 1] <= 1.0,
                                  "every F and CR within its range");
                          } else {
                            for (int j = n; j < length; ++j) {
                              check(x[j] >= least && x[j] <= most, "every step within its range");
                            }
                          }
                          if (survival && s.elites == 0) {
                            const float old = before[static_cast<std::size_t>(i)];
                            check(!vorel::detail::beats(s.objective, old, t.get_score(i)),
                                  "a trial takes a slot only when no worse than its target");
                          }
                        }
                      });
  } catch (const std::invalid_argument &) {
    // Bounds or parameters refused.
  }
}

void fuzz_knapsack(Bytes &in) {
  const int n = 1 + in.byte() % 12;
  std::vector<double> w;
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    w.push_back(awkward_double(in));
    v.push_back(awkward_double(in));
  }
  const double capacity = awkward_double(in);
  const bool fill = in.byte() % 2 == 0;
  const Shape s = shape_from(in);
  try {
    const vorel::KnapsackRepair<int> repair(w, v, capacity, fill);
    vorel::Callbacks<int> c;
    c.fitness = vorel::with_repair(repair, [n](int *x) { return table_score(x, n); });
    c.random_gene = vorel::RandomBit<int>();
    c.mutate_gene = vorel::BitFlip<int>();
    Shape plain = s;
    plain.mutation = 0.1f;
    run_tribe<int>(plain, n, c, 1 + in.byte() % 4,
                   [&](const vorel::Population<int> &t, const std::vector<float> &) {
                     for (int i = 0; i < t.get_size(); ++i) {
                       const int *x = t.get_chromosome(i);
                       double load = 0.0;
                       for (int j = 0; j < n; ++j) {
                         check(x[j] == 0 || x[j] == 1, "repaired genes are bits");
                         load += x[j] == 1 ? w[static_cast<std::size_t>(j)] : 0.0;
                       }
                       // The load is summed in another order than the repair's.
                       check(load <= capacity * (1.0 + 1e-9),
                             "a repaired knapsack within its capacity");
                     }
                   });
  } catch (const std::invalid_argument &) {
  }
}

void fuzz_duplicates(Bytes &in) {
  const int n = 1 + in.byte() % 4;
  Shape s = shape_from(in);
  s.mutation = 0.05f;
  vorel::Callbacks<int> c;
  c.fitness = [n](int *x) { return table_score(x, n); };
  c.random_gene = vorel::RandomBit<int>();
  c.mutate_gene = vorel::BitFlip<int>();
  c.after_scoring = vorel::DuplicatePenalty<int>();
  run_tribe<int>(
      s, n, c, 1 + in.byte() % 6, [&](const vorel::Population<int> &t, const std::vector<float> &) {
        std::vector<float> scores(static_cast<std::size_t>(t.get_size()));
        for (int i = 0; i < t.get_size(); ++i) {
          scores[static_cast<std::size_t>(i)] = t.get_score(i);
        }
        const float worst = vorel::detail::worst_of(scores.data(), t.get_size(), s.objective);
        for (int i = 1; i < t.get_size(); ++i) {
          for (int j = 0; j < i; ++j) {
            if (std::equal(t.get_chromosome(i), t.get_chromosome(i) + n, t.get_chromosome(j))) {
              const float si = t.get_score(i);
              check(si == worst || (std::isnan(si) && std::isnan(worst)),
                    "a duplicate scores as the worst");
              break;
            }
          }
        }
      });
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
  const int which = in.byte() % 6;
  if (which < 4) {
    fuzz_real(in, which);
  } else if (which == 4) {
    fuzz_knapsack(in);
  } else {
    fuzz_duplicates(in);
  }
  return 0;
}
