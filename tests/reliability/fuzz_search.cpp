// Fuzz target for the search settings: the fuzzer's bytes choose a tribe or a
// multi-tribe object, scores of every kind (NaN, infinities, denormals,
// extremes), settings valid or not (schemes, parameters, scaling, objective,
// elites, skipping unchanged children, migration) and a few steps to take:
// cycles, runs under stop rules, immigrants, selections, selection codes and
// new settings. After each step the engine's state is checked: the best is
// the best of the generation in the objective's direction, the all-time best
// never worsens, elites survive, every fitness call is counted, budgets are
// kept, refused settings change nothing, tournaments beyond the tribe and
// budgets that no cycle spends are refused, the selection code and the
// settings agree, a tournament of scripted draws takes the entrant a model
// picks (NaN below every number) and rank scaling never picks a NaN beside a
// number. A broken invariant aborts with a message.
//
// Built with libFuzzer as vorel_fuzz_search, and without it as part of
// vorel_fuzz_search_regressions, which replays the kept inputs.
#include "support/fuzz_input.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = support::FuzzInput;
using support::check;

float awkward_float(Bytes &in) {
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           0.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           1e-30f,
                           -1e-30f,
                           1.0f,
                           -1.0f};
  const std::uint8_t pick = in.byte();
  if (pick < 96) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  return static_cast<float>(pick) / 8.0f - 20.0f;
}

double awkward_double(Bytes &in) {
  const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -1.0,
                            0.0,
                            1.0,
                            1.5,
                            2.0,
                            2.5,
                            1e300};
  const std::uint8_t pick = in.byte();
  if (pick < 128) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  return static_cast<double>(pick - 128) / 16.0;
}

int awkward_int(Bytes &in, int ordinary_below) {
  const int special[] = {
      -1, 0, 1, 2, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  const std::uint8_t pick = in.byte();
  if (pick < 48) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  return pick % ordinary_below;
}

// --- callbacks: pure functions of the genes and the calling thread's draws,
// with a count of fitness calls that is safe on the engine's workers.

std::vector<float> score_table;
std::vector<float> gene_table;
std::atomic<long long> fitness_calls{0};
int genes_per_chromosome = 1;

float fitness(float *c) {
  ++fitness_calls;
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < genes_per_chromosome; ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &c[i], sizeof bits);
    h = (h ^ bits) * 16777619u;
  }
  return score_table[h % score_table.size()];
}

float random_gene() {
  return gene_table[static_cast<std::size_t>(vorel::rand()) % gene_table.size()];
}

// Often gives the gene back unchanged, so that skipped re-scoring is tried.
float mutate_gene(float g, int index) {
  return vorel::rand() % 2 == 0 ? g
                                : gene_table[static_cast<std::size_t>(index) % gene_table.size()];
}

vorel::Callbacks<float> callbacks() {
  vorel::Callbacks<float> c;
  c.fitness = fitness;
  c.random_gene = random_gene;
  c.mutate_gene_at = mutate_gene;
  return c;
}

// --- settings ------------------------------------------------------------------

vorel::Settings awkward_settings(Bytes &in) {
  const vorel::Selection schemes[] = {vorel::Selection::roulette,
                                      vorel::Selection::uniform,
                                      vorel::Selection::tournament,
                                      vorel::Selection::linear_rank,
                                      vorel::Selection::stochastic_universal,
                                      static_cast<vorel::Selection>(5)};
  const vorel::Scaling scalings[] = {vorel::Scaling::none, vorel::Scaling::linear,
                                     vorel::Scaling::power, vorel::Scaling::rank,
                                     static_cast<vorel::Scaling>(7)};
  vorel::Settings s;
  vorel::SelectionOptions &o = s.selection;
  o.scheme = schemes[in.byte() % 6];
  if (o.scheme == vorel::Selection::tournament || in.byte() < 8) {
    // Beyond the tribe's size is refused: INT_MAX would cost a draw per entrant.
    const int sizes[] = {std::numeric_limits<int>::min(), -1, 0, 1, 2, 3, 5, 9, 10, 40,
                         std::numeric_limits<int>::max()};
    o.tournament_size = sizes[in.byte() % 11];
  }
  if (o.scheme == vorel::Selection::linear_rank || in.byte() < 8) {
    o.rank_pressure = awkward_double(in);
  }
  if (in.byte() < 128) {
    o.scaling = scalings[in.byte() % 5];
    o.scaling_factor = awkward_double(in);
  }
  s.objective = in.byte() % 2 == 0 ? vorel::Objective::maximise : vorel::Objective::minimise;
  s.elites = awkward_int(in, 5);
  s.rescore_unchanged = in.byte() % 2 == 0;
  s.migration_interval = awkward_int(in, 4);
  s.migrants = awkward_int(in, 4);
  return s;
}

bool same_double(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool same_settings(const vorel::Settings &a, const vorel::Settings &b) {
  return a.selection.scheme == b.selection.scheme &&
         a.selection.tournament_size == b.selection.tournament_size &&
         same_double(a.selection.rank_pressure, b.selection.rank_pressure) &&
         a.selection.scaling == b.selection.scaling &&
         same_double(a.selection.scaling_factor, b.selection.scaling_factor) &&
         a.objective == b.objective && a.elites == b.elites &&
         a.rescore_unchanged == b.rescore_unchanged &&
         a.migration_interval == b.migration_interval && a.migrants == b.migrants;
}

int tribe_size(const vorel::Population<float> &t) { return t.get_size(); }
int tribe_size(const vorel::PopulationMT<float> &e) { return e.get_tribe(0).get_size(); }

template <class Engine> void try_settings(Engine &e, const vorel::Settings &s) {
  const vorel::Settings before = e.get_settings();
  const bool outnumbered = s.selection.scheme == vorel::Selection::tournament &&
                           s.selection.tournament_size > std::max(tribe_size(e), 2);
  try {
    e.set_settings(s);
    check(!outnumbered, "a tournament beyond the tribe's size is refused");
    check(same_settings(e.get_settings(), s), "installed settings read back as given");
  } catch (const std::invalid_argument &) {
    check(same_settings(e.get_settings(), before), "refused settings change nothing");
  }
}

/// The code of set_select_type and the settings agree, and stay so through
/// the settings read back and installed again.
template <class Engine> void try_select_type(Engine &e, int code) {
  e.set_select_type(code);
  const vorel::Selection meant = code == 1 ? vorel::Selection::uniform : vorel::Selection::roulette;
  check(e.get_settings().selection.scheme == meant, "the settings say what the code means");
  e.set_settings(vorel::Settings(e.get_settings()));
  check(e.get_settings().selection.scheme == meant, "the settings installed again keep the code");
}

// --- a model of the selections, for scripted draws ------------------------------

/// Whether score a is better than b for a selection: NaN below every number,
/// -infinity included; numbers by the objective, strictly.
bool selects_over(vorel::Objective o, float a, float b) {
  if (std::isnan(a)) {
    return false;
  }
  return std::isnan(b) || vorel::detail::improves(o, a, b);
}

/// The slot that a tournament of the tribe takes for the entrants `drawn`
/// (draws below 32768, one per entrant): the best, the first drawn on a tie.
int tournament_winner(const vorel::Population<float> &t, const std::vector<int> &drawn) {
  const vorel::Objective o = t.get_settings().objective;
  int winner = drawn[0] % t.get_size();
  for (std::size_t e = 1; e < drawn.size(); ++e) {
    const int entrant = drawn[e] % t.get_size();
    if (selects_over(o, t.get_score(entrant), t.get_score(winner))) {
      winner = entrant;
    }
  }
  return winner;
}

int slot_of(const vorel::Population<float> &t, const float *c) {
  for (int i = 0; i < t.get_size(); ++i) {
    if (t.get_chromosome(i) == c) {
      return i;
    }
  }
  return -1;
}

/// Selections with their draws scripted from the input where the model
/// knows the pick (tournaments), checked against the NaN rule where it does
/// not (rank scaling: a NaN slot weighs nothing while a score is a number).
void check_selections(Bytes &in, vorel::Population<float> &t) {
  const vorel::SelectionOptions &o = t.get_settings().selection;
  bool some_number = false;
  for (int i = 0; i < t.get_size(); ++i) {
    some_number = some_number || !std::isnan(t.get_score(i));
  }
  for (int k = 0; k < 2 * t.get_size(); ++k) {
    if (o.scheme == vorel::Selection::tournament) {
      std::vector<int> drawn(static_cast<std::size_t>(o.tournament_size));
      for (int &d : drawn) {
        d = in.byte();
      }
      const vorel::DrawScript script(drawn);
      check(slot_of(t, t.select()) == tournament_winner(t, drawn),
            "a tournament takes its best entrant, NaN below every number");
      continue;
    }
    const int slot = slot_of(t, t.select());
    check(slot >= 0, "selection returns a chromosome of the generation");
    if (o.scaling == vorel::Scaling::rank && some_number) {
      check(!std::isnan(t.get_score(slot)), "rank scaling never picks a NaN beside a number");
    }
  }
}

// --- invariants ----------------------------------------------------------------

/// No score of the tribe improves on its best, and the best is one of them.
void check_best(const vorel::Population<float> &t) {
  const vorel::Objective o = t.get_settings().objective;
  bool found = false;
  for (int i = 0; i < t.get_size(); ++i) {
    check(!vorel::detail::improves(o, t.get_score(i), t.get_best_score()),
          "no score improves on the best");
    found = found || t.get_chromosome(i) == t.get_best();
  }
  check(found, "the best is a chromosome of the generation");
  check(!vorel::detail::improves(o, t.get_best_score(), t.get_all_time_best_score()),
        "the all-time best is at least the current best");
}

struct Sizes {
  int tribes;
  int n;
};

void run_rules(Bytes &in, vorel::Population<float> &t) {
  vorel::StopRules r;
  if (t.get_settings().elites == t.get_size() && in.byte() < 64) {
    // No cycle calls the fitness: a budget alone could never stop the run.
    r.max_evaluations = static_cast<long long>(in.byte()) * 2;
    bool refused = false;
    try {
      t.run(r);
    } catch (const std::invalid_argument &) {
      refused = true;
    }
    check(refused, "a budget alone is refused while every slot is an elite");
    return;
  }
  r.max_generations = in.byte() % 4;
  if (in.byte() < 128) {
    r.max_evaluations = static_cast<long long>(in.byte()) * 2;
  }
  if (in.byte() < 64) {
    r.stall_generations = 1 + in.byte() % 3;
  }
  if (in.byte() < 64) {
    r.target = awkward_float(in);
  }
  const long long before = t.get_evaluations();
  const vorel::StopReason why = t.run(r);
  if (r.max_evaluations && before <= *r.max_evaluations) {
    check(t.get_evaluations() <= *r.max_evaluations, "an evaluation budget is never exceeded");
  }
  check(why != vorel::StopReason::observer && why != vorel::StopReason::time_limit,
        "a run stops for one of its own rules");
}

void fuzz_population(Bytes &in, int n) {
  fitness_calls = 0;
  vorel::Population<float> t(n, genes_per_chromosome, callbacks());
  t.set_crossover_rate(static_cast<float>(in.byte()) / 200.0f);
  t.set_mutation_rate(static_cast<float>(in.byte()) / 200.0f);
  try_settings(t, awkward_settings(in));
  for (int step = 0; step < 8 && !in.done(); ++step) {
    const vorel::Objective o = t.get_settings().objective;
    const float all_time = t.get_all_time_best_score();
    std::vector<float> previous(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      previous[static_cast<std::size_t>(i)] = t.get_score(i);
    }
    const float previous_best = t.get_best_score();
    const int elites = t.get_settings().elites;
    switch (in.byte() % 6) {
    case 5:
      try_select_type(t, awkward_int(in, 3));
      break;
    case 0:
      t.cycle();
      if (elites > 0) {
        check(!vorel::detail::improves(o, previous_best, t.get_score(0)) ||
                  std::isnan(previous_best),
              "the first elite is the previous generation's best");
      }
      break;
    case 1:
      run_rules(in, t);
      break;
    case 2: {
      const std::vector<float> arrivals(static_cast<std::size_t>(2 * genes_per_chromosome),
                                        awkward_float(in));
      const int count = awkward_int(in, 3);
      try {
        t.immigrate(arrivals.data(), std::min(count, 2));
      } catch (const std::invalid_argument &) {
        check(count < 0 || std::min(count, 2) > n, "a count from 0 to the size is taken");
      }
      break;
    }
    case 3:
      check_selections(in, t);
      break;
    default:
      try_settings(t, awkward_settings(in));
      break;
    }
    check_best(t);
    if (t.get_settings().objective == o) {
      check(!vorel::detail::improves(o, all_time, t.get_all_time_best_score()),
            "the all-time best never worsens");
    }
    check(t.get_evaluations() == fitness_calls, "every fitness call is counted, and no other");
  }
}

void fuzz_multi(Bytes &in, Sizes s) {
  fitness_calls = 0;
  vorel::PopulationMT<float> e(s.tribes, s.n, genes_per_chromosome, callbacks());
  e.set_mutation_rate(static_cast<float>(in.byte()) / 200.0f);
  try_settings(e, awkward_settings(in));
  for (int step = 0; step < 6 && !in.done(); ++step) {
    const vorel::Objective o = e.get_settings().objective;
    const float all_time = e.get_all_time_best_score();
    const std::uint8_t what = in.byte();
    if (what % 3 == 0) {
      try_settings(e, awkward_settings(in));
    } else if (what % 7 == 1) {
      try_select_type(e, awkward_int(in, 3));
    } else {
      e.cycle();
    }
    for (int i = 0; i < s.tribes; ++i) {
      check_best(e.get_tribe(i));
      check(!vorel::detail::improves(e.get_settings().objective, e.get_tribe(i).get_best_score(),
                                     e.get_best_score()),
            "the best tribe's best is the best of all");
    }
    if (e.get_settings().objective == o) {
      check(!vorel::detail::improves(o, all_time, e.get_all_time_best_score()),
            "the object's all-time best never worsens");
    }
    check(e.get_evaluations() == fitness_calls, "every tribe's fitness calls are counted");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  score_table.clear();
  gene_table.clear();
  const int scores = 1 + in.byte() % 8;
  for (int i = 0; i < scores; ++i) {
    score_table.push_back(awkward_float(in));
  }
  for (int i = 0; i < 4; ++i) {
    gene_table.push_back(static_cast<float>(in.byte() % 16));
  }
  genes_per_chromosome = 1 + in.byte() % 4;
  vorel::srand(in.byte());
  const bool multi = in.byte() % 4 == 0;
  const int n = 1 + in.byte() % 9;
  if (multi) {
    fuzz_multi(in, {1 + in.byte() % 3, n});
  } else {
    fuzz_population(in, n);
  }
  return 0;
}
