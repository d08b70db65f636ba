// Every pair of features on every engine that offers both: each feature's
// witness holds in the pair's run, or the pair is refused when it is
// configured with an error that names both. A feature's witness is what it
// promises (an equivalent run, a property of every generation, a setting
// that stays in force), checked after a run in which the other feature is
// in force too, so a feature that a path silently drops fails here.
#include <vorel.hpp>

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int length = 4;
constexpr int size = 12;
constexpr int tribe_count = 3;
constexpr int generations = 8;

enum class Engine { tribe, tribes, islands };
const char *name_of(Engine e) {
  const char *const engines[] = {"Population", "PopulationMT", "Islands"};
  return engines[static_cast<int>(e)];
}

enum Feature : int {
  tournament,
  linear_rank,
  universal_rank,
  roulette_linear,
  uniform,
  elites,
  minimise,
  keep_unchanged_scores,
  after_scoring,
  before_breeding,
  callables,
  inline_calls,
  scoring_threads,
  batch,
  stop_evaluations,
  stop_stall,
  stop_target,
  stop_observer,
  chunked,
  schedule,
  checkpoint,
  migration,
  covariance,
  differential,
  feature_count,
  // Not a feature: the run of `checkpoint` without the save and the load.
  split_run
};

const char *const names[feature_count] = {"tournament",
                                          "linear rank",
                                          "SUS with rank scaling",
                                          "roulette with linear scaling",
                                          "uniform",
                                          "elites",
                                          "minimise",
                                          "unchanged children keep scores",
                                          "after-scoring",
                                          "before-breeding",
                                          "Callbacks",
                                          "inline callables",
                                          "scoring threads",
                                          "batch fitness",
                                          "max_evaluations",
                                          "stall_generations",
                                          "target",
                                          "observer",
                                          "run_chunked",
                                          "rate schedule",
                                          "checkpoint",
                                          "migration",
                                          "covariance mutation",
                                          "differential variation under jDE"};

// What each engine offers; a setting of the islands' tribes is given by
// their configure.
bool offered(Feature f, Engine e) {
  switch (f) {
  case inline_calls:
    return e == Engine::tribe;
  case scoring_threads:
    return e != Engine::tribes;
  case chunked:
  case schedule:
    return e == Engine::tribes;
  case migration:
    return e != Engine::tribe;
  default:
    return true;
  }
}

bool is_stop_rule(Feature f) {
  return f == stop_evaluations || f == stop_stall || f == stop_target || f == stop_observer;
}
bool is_chunked(Feature f) { return f == chunked || f == schedule; }
bool is_selection(Feature f) { return f <= uniform; }

// Pairs that are not combinations: two selections (the later replaces the
// earlier, as every setter does), and a chunked run beside stop rules, which
// are two ways to drive one run.
bool offered_together(Feature a, Feature b) {
  const auto either = [a, b](bool (*one)(Feature), bool (*other)(Feature)) {
    return (one(a) && other(b)) || (one(b) && other(a));
  };
  return !(is_selection(a) && is_selection(b)) && !either(is_chunked, is_stop_rule);
}

// Pairs refused when configured, with a fragment of the message each names.
struct Refusal {
  Feature a;
  Feature b;
  const char *says;
};
const Refusal refusals[] = {
    {chunked, migration, "run_chunked does not migrate"},
    {schedule, migration, "run_chunked does not migrate"},
    {before_breeding, covariance, "covariance mutation sets before_breeding"},
    {checkpoint, covariance, "checkpoint cannot hold what the covariance mutation"},
    {chunked, covariance,
     "run_chunked brings tribes back to earlier generations, which what the "
     "covariance mutation"},
    {schedule, covariance,
     "run_chunked brings tribes back to earlier generations, which what the "
     "covariance mutation"},
    {before_breeding, differential,
     "differential variation sets before_breeding, mutate and after_scoring; one is set"},
    {after_scoring, differential,
     "differential variation sets before_breeding, mutate and after_scoring; one is set"},
    {covariance, differential,
     "differential variation sets before_breeding, mutate and after_scoring; one is set"},
    // Each child must be a trial: the schedule's mutation rates below 1
    // stop the first cycle.
    {schedule, differential,
     "differential variation needs every child to be its trial: a "
     "mutation rate of 1"},
};
const Refusal *refusal_of(Feature a, Feature b) {
  for (const Refusal &r : refusals) {
    if ((r.a == a && r.b == b) || (r.a == b && r.b == a)) {
      return &r;
    }
  }
  return nullptr;
}

// The fitness: a cost to minimise or a score to maximise alike, pure and
// safe on threads; it counts its calls.
std::atomic<long long> fitness_calls{0};
float score_of(const float *c) {
  double sum = 0.0;
  for (int i = 0; i < length; ++i) {
    sum += (c[i] - 1.5) * (c[i] - 1.5) * (i + 1);
  }
  return static_cast<float>(sum);
}
float fitness(float *c) {
  ++fitness_calls;
  return score_of(c);
}
float random_gene() { return static_cast<float>(vorel::rand() % 100) / 10.0f - 5.0f; }
float nudge(float g) { return g + static_cast<float>(vorel::rand() % 9 - 4) / 8.0f; }
std::atomic<int> batch_calls{0};
void batch_fitness(const float *genes, int count, int stride, float *scores) {
  ++batch_calls;
  for (int i = 0; i < count; ++i) {
    scores[i] = score_of(genes + static_cast<std::ptrdiff_t>(i) * stride);
  }
}
std::atomic<int> hook_calls{0};
std::atomic<int> breeding_calls{0};
// Scoring threads start their workers at the first generation they score:
// a start shows that the threads, not the cycle that scores child by child,
// scored, whatever the machine's load.
std::atomic<int> worker_starts{0};
int counted_start(pthread_t *thread, const pthread_attr_t *attributes, void *(*entry)(void *),
                  void *argument) {
  ++worker_starts;
  return pthread_create(thread, attributes, entry, argument);
}

using Plan = std::vector<Feature>;
bool has(const Plan &p, Feature f) { return std::find(p.begin(), p.end(), f) != p.end(); }
Plan without(Plan p, Feature f) {
  p.erase(std::remove(p.begin(), p.end(), f), p.end());
  return p;
}

// What a run leaves: every tribe's generation and figures, the evaluations,
// why it stopped, and what the counters saw during the run itself.
struct Record {
  std::vector<float> state;
  std::vector<int> elites_kept; // per cycle: whether the best score did not worsen
  bool budget_kept = true;      // no run passed its max_evaluations
  long long evaluations = 0;
  int generations = 0;
  long long cycle_fitness_calls = 0;
  int batch_calls = 0;
  int hook_calls = 0;
  int breeding_calls = 0;
  int worker_starts = 0;
  vorel::StopReason reason = vorel::StopReason::generations;
  vorel::Settings settings;
  float best = 0.0f;
  float lowest = 0.0f;
  float highest = 0.0f;
  float all_time = 0.0f;
  std::vector<long long> learned; // per tribe: the covariance mutation's generations, or -1
  bool within_box = true;         // every gene within the covariance mutation's bounds
  // Differential variation: each tribe's generations compared slot by slot
  // with the one before, the slots that came out worse, and whether every
  // chromosome seen carried values, F and CR within their ranges.
  int compared = 0;
  int worse = 0;
  bool carried = true;
};

// The covariance mutation over the box that random_gene draws from.
const vorel::CovarianceMutation<float> covariance_mutation{
    vorel::Bounds<float>(length, -5.0f, 5.0f)};

// Differential evolution with jDE over the same box; its chromosomes carry
// F and CR after the values, which the fitness does not read.
vorel::DifferentialOptions jde_options() {
  vorel::DifferentialOptions o;
  o.strategy = vorel::DifferentialStrategy::current_to_pbest_1;
  o.adaptation = vorel::DifferentialAdaptation::jde;
  return o;
}
const vorel::DifferentialVariation<float> differential_variation{
    vorel::Bounds<float>(length, -5.0f, 5.0f), jde_options()};

int length_of(const Plan &plan) {
  return has(plan, differential) ? differential_variation.length() : length;
}

// Values within the box, F drawn within [0.1, 1) or the first 0.5, CR within
// [0, 1] or the first 0.9.
bool carried_well(const float *c) {
  const auto within = [c](int from, int to, float low, float high) {
    return std::all_of(c + from, c + to, [low, high](float g) { return g >= low && g <= high; });
  };
  const float f = c[length];
  const float cr = c[length + 1];
  return within(0, length, -5.0f, 5.0f) && ((f >= 0.1f && f < 1.0f) || f == 0.5f) &&
         ((cr >= 0.0f && cr <= 1.0f) || cr == 0.9f);
}

// What the generations of a plan with differential variation showed, each
// tribe known by its slot for learned state.
struct Survival {
  std::mutex lock;
  std::map<const void *, std::vector<float>> last;
  int compared = 0;
  int worse = 0;
  bool carried = true;
};
Survival survival;

// Compares the generation a cycle breeds from with the tribe's one before:
// the trial of target m, or the target, holds slot m past the elites, so
// no slot may be worse than the target was. Migrants may take slots, so
// `slots` is false under migration.
void watch_survival(const vorel::ParentsView<float> &view, bool slots) {
  std::vector<float> now(static_cast<std::size_t>(view.size()));
  bool carried = true;
  for (int i = 0; i < view.size(); ++i) {
    now[static_cast<std::size_t>(i)] = view.score(i);
    carried = carried && carried_well(view.chromosome(i));
  }
  const int first = view.size() - view.children();
  const bool low = view.objective() == vorel::Objective::minimise;
  const std::lock_guard<std::mutex> hold(survival.lock);
  survival.carried = survival.carried && carried;
  std::vector<float> &last = survival.last[&view.learned()];
  if (slots && !last.empty()) {
    ++survival.compared;
    for (int m = 0; m < view.children(); ++m) {
      const float was = last[static_cast<std::size_t>(m)];
      const float is = now[static_cast<std::size_t>(first) + static_cast<std::size_t>(m)];
      survival.worse += (low ? is <= was : is >= was) ? 0 : 1;
    }
  }
  last = std::move(now);
}

// Under PopulationMT, holds each tribe's cycle at its start (5 ms at most)
// until another tribe's starts too, so that tribes on worker threads breed
// at the same time and what the operator keeps for a tribe's cycle must be
// that tribe's own.
struct Meeting {
  std::mutex lock;
  std::condition_variable met;
  long long arrivals = 0;
  bool on = false;
};
Meeting meeting;

void meet() {
  std::unique_lock<std::mutex> hold(meeting.lock);
  if (!meeting.on) {
    return;
  }
  const long long mine = ++meeting.arrivals;
  if (mine % 2 == 0) {
    meeting.met.notify_all();
    return;
  }
  meeting.met.wait_for(hold, std::chrono::milliseconds(5),
                       [mine] { return meeting.arrivals > mine; });
}

void install_differential(vorel::Callbacks<float> &c, const Plan &plan) {
  differential_variation.install(c);
  const bool slots = !has(plan, migration);
  c.before_breeding = [take = c.before_breeding, slots](const vorel::ParentsView<float> &view) {
    watch_survival(view, slots);
    meet();
    take(view);
  };
}

vorel::Callbacks<float> callbacks_of(const Plan &plan) {
  vorel::Callbacks<float> c;
  // Under jDE the operator's random draws values, F and CR.
  const bool genes = !has(plan, differential);
  if (has(plan, callables)) {
    c.fitness = [](float *x) { return fitness(x); };
    c.mutate_gene = [](float g) { return nudge(g); };
    if (genes) {
      c.random_gene = [] { return random_gene(); };
    }
  } else {
    c.fitness = fitness;
    c.mutate_gene = nudge;
    if (genes) {
      c.random_gene = random_gene;
    }
  }
  if (has(plan, after_scoring)) {
    c.after_scoring = [](vorel::GenerationView<float> &) { ++hook_calls; };
  }
  if (has(plan, before_breeding)) {
    c.before_breeding = [](const vorel::ParentsView<float> &) { ++breeding_calls; };
  }
  if (has(plan, covariance)) {
    covariance_mutation.install(c);
  }
  if (has(plan, differential)) {
    install_differential(c, plan);
  }
  return c;
}

template <class Object> void apply_settings(Object &o, const Plan &plan) {
  if (has(plan, differential)) {
    o.set_crossover_rate(0.0f); // every child is its target's trial
    o.set_mutation_rate(1.0f);
  } else {
    o.set_crossover_rate(0.6f);
    o.set_mutation_rate(has(plan, keep_unchanged_scores) ? 0.05f : 0.3f);
  }
  for (Feature f : plan) {
    switch (f) {
    case tournament:
      o.set_selection(vorel::tournament(3));
      break;
    case linear_rank:
      o.set_selection(vorel::linear_rank(1.8));
      break;
    case universal_rank:
      o.set_selection(vorel::stochastic_universal(vorel::Scaling::rank));
      break;
    case roulette_linear:
      o.set_selection(vorel::roulette(vorel::Scaling::linear, 1.5));
      break;
    case uniform:
      o.set_select_type(1);
      break;
    case elites:
      o.set_elites(2);
      break;
    case minimise:
      o.set_objective(vorel::Objective::minimise);
      break;
    case keep_unchanged_scores:
      o.set_rescore_unchanged(false);
      break;
    case batch:
      o.set_batch_fitness(batch_fitness);
      break;
    default:
      break;
    }
  }
}

// A target that some runs meet and others do not.
float target_of(const Plan &plan) { return has(plan, minimise) ? 2.0f : 150.0f; }

// Whether the best score moved the objective's way (or stayed), cycle to cycle.
void keep_track(Record &r, bool minimising, float before, float after) {
  r.elites_kept.push_back(minimising ? after <= before : after >= before);
}

vorel::StopRules rules_of(const Plan &plan, long long evaluations_before) {
  vorel::StopRules r;
  r.max_generations = generations;
  if (has(plan, stop_evaluations)) {
    r.max_evaluations = evaluations_before + 5 * size * tribe_count / 2;
  }
  if (has(plan, stop_stall)) {
    r.stall_generations = 2;
  }
  if (has(plan, stop_target)) {
    r.target = target_of(plan);
  }
  return r;
}

template <class Object> void record_state(const Object &o, Record &r);

template <> void record_state(const vorel::Population<float> &t, Record &r) {
  for (int i = 0; i < t.get_size(); ++i) {
    r.state.insert(r.state.end(), t.get_chromosome(i), t.get_chromosome(i) + t.get_length());
    r.state.push_back(t.get_score(i));
  }
  r.best = t.get_best_score();
  r.lowest = r.highest = t.get_score(0);
  for (int i = 0; i < t.get_size(); ++i) {
    r.lowest = std::min(r.lowest, t.get_score(i));
    r.highest = std::max(r.highest, t.get_score(i));
  }
  r.all_time = t.get_all_time_best_score();
  r.settings = t.get_settings();
  r.evaluations = t.get_evaluations();
  r.generations = t.get_generations();
  try {
    r.learned.push_back(covariance_mutation.learned(t).generations);
  } catch (const std::logic_error &) {
    r.learned.push_back(-1);
  }
  for (int i = 0; i < t.get_size(); ++i) {
    for (int j = 0; j < length; ++j) {
      const float g = t.get_chromosome(i)[j];
      r.within_box = r.within_box && g >= -5.0f && g <= 5.0f;
    }
  }
}

// Adds what each tribe's record says of the covariance mutation to `r`.
void take_tribe(Record &r, Record &each) {
  r.state.insert(r.state.end(), each.state.begin(), each.state.end());
  r.learned.insert(r.learned.end(), each.learned.begin(), each.learned.end());
  r.within_box = r.within_box && each.within_box;
  each = Record{};
}

template <> void record_state(const vorel::Islands<float> &m, Record &r) {
  Record each;
  r.lowest = r.highest = m.island(0).get_score(0);
  for (int k = 0; k < m.get_island_count(); ++k) {
    each.state.clear();
    record_state(m.island(k), each);
    r.lowest = std::min(r.lowest, each.lowest);
    r.highest = std::max(r.highest, each.highest);
    take_tribe(r, each);
  }
  r.best = m.get_best_score();
  r.all_time = m.get_all_time_best_score();
  r.settings = m.island(0).get_settings();
  r.settings.migration_interval = m.get_migration().interval;
  r.evaluations = m.get_evaluations();
  r.generations = m.get_generations();
}

template <> void record_state(const vorel::PopulationMT<float> &m, Record &r) {
  Record each;
  r.lowest = r.highest = m.get_tribe(0).get_score(0);
  for (int k = 0; k < m.get_tribe_count(); ++k) {
    each.state.clear();
    record_state(m.get_tribe(k), each);
    r.lowest = std::min(r.lowest, each.lowest);
    r.highest = std::max(r.highest, each.highest);
    take_tribe(r, each);
  }
  r.best = m.get_best_score();
  r.all_time = m.get_all_time_best_score();
  r.settings = m.get_settings();
  r.evaluations = m.get_evaluations();
  r.generations = m.get_generations();
}

std::unique_ptr<vorel::Population<float>> build(const Plan &plan, vorel::Population<float> *) {
  auto t = std::make_unique<vorel::Population<float>>(size, length_of(plan), callbacks_of(plan));
  apply_settings(*t, plan);
  if (has(plan, scoring_threads)) {
    t->set_scoring_threads(3, counted_start);
  }
  return t;
}
std::unique_ptr<vorel::Islands<float>> build(const Plan &plan, vorel::Islands<float> *) {
  vorel::Migration m;
  m.interval = has(plan, migration) ? 2 : 0;
  const auto configure = [plan](int, vorel::Population<float> &t) {
    apply_settings(t, plan);
    if (has(plan, scoring_threads)) {
      t.set_scoring_threads(2, counted_start);
    }
  };
  return std::make_unique<vorel::Islands<float>>(7, tribe_count, size, length_of(plan),
                                                 callbacks_of(plan), m, configure, 1);
}
std::unique_ptr<vorel::PopulationMT<float>> build(const Plan &plan, vorel::PopulationMT<float> *) {
  auto m = std::make_unique<vorel::PopulationMT<float>>(tribe_count, size, length_of(plan),
                                                        callbacks_of(plan));
  m->set_threads(2);
  apply_settings(*m, plan);
  if (has(plan, migration)) {
    m->set_migration(2, 1);
  }
  return m;
}

const auto visible = vorel::inline_callbacks([](float *x) { return fitness(x); }, nullptr, nullptr,
                                             [](float g) { return nudge(g); });

// Cycles (or one run) with the plan's driver; `cycles` at most.
template <class Object> void drive(Object &o, const Plan &plan, int cycles, Record &r) {
  if constexpr (std::is_same_v<Object, vorel::PopulationMT<float>>) {
    if (has(plan, schedule)) {
      vorel::RateSchedule s;
      for (int g = 0; g < cycles; ++g) {
        s.mutation.push_back(0.1f + 0.05f * static_cast<float>(g));
      }
      o.run_chunked(has(plan, minimise) ? -1e30f : 1e30f, cycles, s, 3);
      return;
    }
    if (has(plan, chunked)) {
      o.run_chunked(has(plan, minimise) ? -1e30f : 1e30f, cycles, 3);
      return;
    }
  }
  const bool minimising = has(plan, minimise);
  if (std::any_of(plan.begin(), plan.end(), is_stop_rule)) {
    vorel::StopRules stop = rules_of(plan, o.get_evaluations());
    stop.max_generations = cycles;
    float before = o.get_best_score();
    const bool stops = has(plan, stop_observer);
    stop.observer = [&r, &before, minimising, stops](const vorel::GenerationStats &s) {
      keep_track(r, minimising, before, s.best);
      before = s.best;
      return !stops || s.generation < 3;
    };
    r.reason = o.run(stop);
    r.budget_kept =
        r.budget_kept && (!stop.max_evaluations || o.get_evaluations() <= *stop.max_evaluations);
    return;
  }
  for (int g = 0; g < cycles; ++g) {
    const float before = o.get_best_score();
    if constexpr (std::is_same_v<Object, vorel::Population<float>>) {
      if (has(plan, inline_calls)) {
        o.cycle(visible);
      } else {
        o.cycle();
      }
    } else {
      o.cycle();
    }
    keep_track(r, minimising, before, o.get_best_score());
  }
}

template <class Object> Record execute(const Plan &plan) {
  vorel::srand(20261225);
  fitness_calls = 0;
  batch_calls = 0;
  hook_calls = 0;
  breeding_calls = 0;
  worker_starts = 0;
  survival.last.clear();
  survival.compared = survival.worse = 0;
  survival.carried = true;
  meeting.on = std::is_same_v<Object, vorel::PopulationMT<float>>;
  Record r;
  auto o = build(plan, static_cast<Object *>(nullptr));
  const long long construction_calls = fitness_calls;
  if (has(plan, checkpoint)) {
    drive(*o, plan, generations / 2, r);
    const std::vector<unsigned char> saved = vorel::encode_checkpoint(*o);
    const long long calls_before = fitness_calls;
    const int hooks_before = hook_calls;
    auto resumed = build(plan, static_cast<Object *>(nullptr));
    fitness_calls = calls_before;
    hook_calls = hooks_before;
    vorel::decode_checkpoint(*resumed, saved.data(), saved.size());
    o = std::move(resumed);
    drive(*o, plan, generations - generations / 2, r);
  } else if (has(plan, split_run)) {
    drive(*o, plan, generations / 2, r);
    drive(*o, plan, generations - generations / 2, r);
  } else {
    drive(*o, plan, generations, r);
  }
  r.cycle_fitness_calls = fitness_calls - construction_calls;
  r.batch_calls = batch_calls;
  r.hook_calls = hook_calls;
  r.breeding_calls = breeding_calls;
  r.worker_starts = worker_starts;
  r.compared = survival.compared;
  r.worse = survival.worse;
  r.carried = survival.carried;
  record_state(*o, r);
  return r;
}

Record run_plan(const Plan &plan, Engine e) {
  switch (e) {
  case Engine::tribe:
    return execute<vorel::Population<float>>(plan);
  case Engine::tribes:
    return execute<vorel::PopulationMT<float>>(plan);
  default:
    return execute<vorel::Islands<float>>(plan);
  }
}

// Whether feature `f`'s promise holds in `r`, the record of `plan`'s run;
// an empty string when it does, else what failed.
std::string witness(Feature f, const Plan &plan, const Record &r, Engine e) {
  // A checkpoint does not hold the evaluation count: the resumed object
  // counts its own.
  const auto same_as = [&](const Plan &other) {
    const Record plain = run_plan(other, e);
    return plain.state == r.state && plain.generations == r.generations &&
           plain.reason == r.reason &&
           (has(plan, checkpoint) || plain.evaluations == r.evaluations);
  };
  const auto same_as_without = [&](Feature g) { return same_as(without(plan, g)); };
  const int objects = e == Engine::tribe ? 1 : tribe_count;
  const bool low = has(plan, minimise);
  switch (f) {
  case tournament:
    return r.settings.selection.scheme == vorel::Selection::tournament ? "" : "not a tournament";
  case linear_rank:
    return r.settings.selection.scheme == vorel::Selection::linear_rank ? "" : "not linear rank";
  case universal_rank:
    return r.settings.selection.scaling == vorel::Scaling::rank ? "" : "not rank scaling";
  case roulette_linear:
    return r.settings.selection.scaling == vorel::Scaling::linear ? "" : "not linear scaling";
  case uniform:
    return r.settings.selection.scheme == vorel::Selection::uniform ? "" : "not uniform";
  case elites:
    if (r.settings.elites != 2) {
      return "elites not in force";
    }
    return std::all_of(r.elites_kept.begin(), r.elites_kept.end(), [](int k) { return k != 0; })
               ? ""
               : "a best score was lost";
  case minimise:
    if (r.settings.objective != vorel::Objective::minimise) {
      return "not minimising";
    }
    if (e == Engine::tribe && r.best != r.lowest) {
      return "the best is not the lowest score";
    }
    if (r.best != r.lowest) {
      return "the best is not the lowest score";
    }
    return r.all_time <= r.best ? "" : "the all-time best is above the best";
  case keep_unchanged_scores:
    if (has(plan, differential)) {
      // Every child is a trial, changed: nothing to keep, nothing to change.
      return !r.settings.rescore_unchanged && same_as_without(f) ? "" : "not the run without it";
    }
    return r.generations == 0 ||
                   r.evaluations < static_cast<long long>(r.generations + 1) * size * objects
               ? ""
               : "every child was scored";
  case after_scoring: {
    // Construction's generation and every cycle's; a chunked run's windows
    // may run generations ahead that it then undoes.
    const int expected = (r.generations + 1) * objects;
    const bool ahead = has(plan, chunked) || has(plan, schedule);
    return r.hook_calls == expected || (ahead && r.hook_calls > expected)
               ? ""
               : "the hook ran " + std::to_string(r.hook_calls) + " times";
  }
  case before_breeding: {
    // Once per cycle, construction's generation aside.
    const int expected = r.generations * objects;
    const bool ahead = has(plan, chunked) || has(plan, schedule);
    return r.breeding_calls == expected || (ahead && r.breeding_calls > expected)
               ? ""
               : "the hook ran " + std::to_string(r.breeding_calls) + " times";
  }
  case checkpoint: {
    Plan split = without(plan, checkpoint);
    split.push_back(split_run);
    return same_as(split) ? "" : "the resumed run left the straight one";
  }
  case callables:
  case inline_calls:
  case chunked:
    return same_as_without(f) ? "" : "not the run without it";
  case scoring_threads:
    if (!same_as_without(f)) {
      return "not the serial run";
    }
    return r.worker_starts > 0 || vorel::detail::usable_cores() < 2 || r.cycle_fitness_calls == 0
               ? ""
               : "the cycles scored child by child";
  case batch:
    if (!same_as_without(f)) {
      return "not the fitness's run";
    }
    return r.cycle_fitness_calls == 0 && (r.batch_calls > 0 || r.generations == 0)
               ? ""
               : "the fitness scored cycles";
  case stop_evaluations:
    return r.budget_kept ? "" : "the budget was passed";
  case stop_target: {
    const float t = target_of(plan);
    const float held = e == Engine::tribe ? r.best : r.all_time;
    const bool met = low ? held <= t : held >= t;
    return met == (r.reason == vorel::StopReason::target) ? "" : "the target test failed";
  }
  case stop_stall:
  case stop_observer:
    return r.generations <= generations ? "" : "ran past its rules";
  case schedule:
    return r.generations == generations ? "" : "the schedule's generations did not all run";
  case covariance: {
    // Each tribe its own distribution: started at its first cycle, then
    // learning at every other one.
    const long long expected = r.generations == 0 ? -1 : r.generations - 1;
    if (r.learned.size() != static_cast<std::size_t>(objects)) {
      return "not every tribe recorded";
    }
    for (const long long l : r.learned) {
      if (l != expected) {
        return "a tribe learned from " + std::to_string(l) + " generations";
      }
    }
    return r.within_box ? "" : "a gene left its bounds";
  }
  case differential: {
    // The last generation's chromosomes, and every one a cycle bred from.
    bool carried = r.carried;
    for (std::size_t i = 0; i + length + 3 <= r.state.size(); i += length + 3) {
      carried = carried && carried_well(&r.state[i]);
    }
    if (!carried) {
      return "a value, F or CR left its range";
    }
    if (r.worse > 0) {
      return std::to_string(r.worse) + " slots worsened from one generation to the next";
    }
    return r.compared > 0 || r.generations < 2 || has(plan, migration)
               ? ""
               : "no generation was compared with the one before";
  }
  case migration:
    if (r.settings.migration_interval != 2) {
      return "migration not in force";
    }
    return r.generations < 2 || !same_as_without(f) ? "" : "nothing migrated";
  default:
    return "";
  }
}

void check_pair(Feature a, Feature b, Engine e) {
  SCOPED_TRACE(std::string(names[a]) + " with " + names[b] + " on " + name_of(e));
  const Plan plan{a, b};
  if (const Refusal *refusal = refusal_of(a, b)) {
    try {
      run_plan(plan, e);
      ADD_FAILURE() << "accepted; expected a refusal";
    } catch (const std::invalid_argument &error) {
      EXPECT_NE(std::string(error.what()).find(refusal->says), std::string::npos) << error.what();
    } catch (const std::logic_error &error) {
      EXPECT_NE(std::string(error.what()).find(refusal->says), std::string::npos) << error.what();
    }
    return;
  }
  const Record r = run_plan(plan, e);
  EXPECT_EQ(witness(a, plan, r, e), "");
  EXPECT_EQ(witness(b, plan, r, e), "");
}

TEST(CompatibilityMatrix, EveryPairOfFeaturesWorksOrIsRefusedWithBothNamed) {
  for (Engine e : {Engine::tribe, Engine::tribes, Engine::islands}) {
    for (int a = 0; a < feature_count; ++a) {
      for (int b = a + 1; b < feature_count; ++b) {
        const auto fa = static_cast<Feature>(a);
        const auto fb = static_cast<Feature>(b);
        if (offered(fa, e) && offered(fb, e) && offered_together(fa, fb)) {
          check_pair(fa, fb, e);
        }
      }
    }
  }
}

} // namespace
