// The one loop behind every run function: the stop rules, the checkpoints a
// run saves and the window of generations between two synchronisations, over
// any engine that a set of steps describes. The run functions are entries
// that say which rules and steps they mean.
#ifndef VOREL_DETAIL_RUN_DRIVER_HPP
#define VOREL_DETAIL_RUN_DRIVER_HPP

#include "../callback.hpp"
#include "../statistics.hpp"
#include "../stop_rules.hpp"
#include "best.hpp"
#include "config.hpp"
#include "message.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vorel {
namespace detail {

/// When a run saves checkpoints (see CheckpointPolicy): after a cycle that
/// leaves the engine's generation count a multiple of `every_generations`,
/// or that ends `every_seconds` or more after the last save; `stop`, when set
/// before a cycle, ends the run; and once more at the end of a run that left
/// cycles unsaved, whatever ended it. `save` writes the checkpoint.
struct Saving {
  int every_generations = 0;
  double every_seconds = 0.0;
  const std::atomic<bool> *stop = nullptr;
  Callback<void()> save;
};

/// What a run holds beside its stop rules: the checkpoints it saves (none
/// when null) and the generations that its steps may carry the engine
/// between two synchronisations (1: one cycle at a time).
struct RunOptions {
  const Saving *saving = nullptr;
  int window = 1;
};

/// How the driver reaches an engine, specialised by each engine's header
/// beside the engine: objective(e), score_to_meet(e) (what the target is
/// met by), evaluations(e), most_per_cycle(e) (the fitness calls one cycle
/// may make), cycle(e), and for an engine that run_with_checkpoints takes,
/// hold(e), a guard that keeps other drivers off for the whole run.
template <class Engine> struct RunFace;

/// What hold() gives for an engine that a single thread drives by contract.
struct NoHold {};

/// The steps of a run of `Engine` one cycle at a time, through RunFace:
/// what the driver asks between cycles (met, evaluations, most_per_cycle,
/// improved, statistics, generations) and advance(), which runs one cycle.
template <class Engine> class CycleSteps {
public:
  using Face = RunFace<Engine>;

  explicit CycleSteps(Engine &of) noexcept : engine(of) {}

  bool met(float target) const noexcept {
    return meets(Face::objective(engine), Face::score_to_meet(engine), target);
  }
  long long evaluations() const { return Face::evaluations(engine); }
  long long most_per_cycle() const { return Face::most_per_cycle(engine); }
  /// One cycle, which any `most` (1 or more) allows; returns 1.
  int advance(int /* most */) {
    before = engine.get_all_time_best_score();
    Face::cycle(engine);
    return 1;
  }
  /// Whether the last advance() bettered the all-time best.
  bool improved() const noexcept {
    return beats(Face::objective(engine), engine.get_all_time_best_score(), before);
  }
  GenerationStats statistics() const noexcept { return engine.statistics(); }
  int generations() const noexcept { return engine.get_generations(); }

protected:
  Engine &engine;
  float before = 0.0f; // the all-time best score before the last advance()
};

template <class Steps, class = void> struct watches_hypervolume : std::false_type {};
template <class Steps>
struct watches_hypervolume<Steps, std::void_t<decltype(std::declval<Steps &>().hypervolume())>>
    : std::true_type {};

/// StopRules::hypervolume_stall for steps that have a hypervolume() (a run
/// of several objectives): cycles since the hypervolume last rose more than
/// the tolerance above its mark. Refused, for steps that have none, when
/// the rules ask for it.
template <class Steps> class VolumeStall {
public:
  VolumeStall(const StopRules &rules, Steps &steps) : stall(rules.hypervolume_stall) {
    if constexpr (watches_hypervolume<Steps>::value) {
      if (stall) {
        mark = steps.hypervolume();
      }
    } else {
      static_cast<void>(steps);
      refuse_hypervolume_stall(rules);
    }
  }
  bool stalled() const noexcept { return stall && flat >= stall->generations; }
  void after_cycle(Steps &steps) {
    if constexpr (watches_hypervolume<Steps>::value) {
      if (!stall) {
        return;
      }
      const double volume = steps.hypervolume();
      if (volume > mark + stall->tolerance) {
        mark = volume;
        flat = 0;
      } else {
        ++flat;
      }
    } else {
      static_cast<void>(steps);
    }
  }

private:
  std::optional<HypervolumeStall> stall;
  double mark = 0.0;
  int flat = 0;
};

template <class Steps, class = void> struct decides_together : std::false_type {};
template <class Steps>
struct decides_together<Steps, std::void_t<decltype(std::declval<Steps &>().agree(true))>>
    : std::true_type {};

/// A stop that the clock or the observer calls for: as `stop` says, unless
/// the run spreads over processes (`Steps` has agree(bool stop)), whose
/// clocks and observers may differ, and which stop together when any of
/// them says so.
template <class Steps> bool stop_together(Steps &steps, bool stop) {
  if constexpr (decides_together<Steps>::value) {
    return steps.agree(stop);
  } else {
    return stop;
  }
}

/// Refuses, for a run whose steps carry the engine `window` generations
/// between two looks (window > 1), the rules that would have to be tested
/// after every generation inside the window: std::invalid_argument naming
/// the rule and the window.
inline void refuse_rules_inside_a_window(const StopRules &r, int window) {
  if (window <= 1) {
    return;
  }
  const char *rule = r.stall_generations ? "stall_generations"
                     : r.time_limit      ? "time_limit"
                     : r.max_evaluations ? "max_evaluations"
                     : r.observer        ? "observer"
                                         : nullptr;
  if (rule != nullptr) {
    throw std::invalid_argument(std::string("vorel: StopRules::") + rule +
                                " cannot be tested inside run_chunked's windows of " +
                                shown(window) + " generations; run(StopRules) serves it");
  }
}

/// StopRules::max_evaluations for a run whose cycles have stopped calling
/// the fitness: a tribe that has converged, and does not score children that
/// equal a parent, would never spend its budget. Such a run ends once it has
/// gone, in a row and without one evaluation, as many cycles as the whole
/// budget pays for at most_per_cycle() evaluations each.
class IdleBudget {
public:
  IdleBudget(const StopRules &rules, long long per_cycle, long long evaluations) noexcept
      : limit(rules.max_evaluations
                  ? std::max(1LL, *rules.max_evaluations / std::max(1LL, per_cycle))
                  : 0),
        last(evaluations) {}
  bool spent() const noexcept { return limit > 0 && idle >= limit; }
  void after_cycle(long long evaluations) noexcept {
    idle = evaluations == last ? idle + 1 : 0;
    last = evaluations;
  }

private:
  long long limit;
  long long last;
  long long idle = 0;
};

/// The checkpoints of one run: when they are due, and whether cycles are
/// left unsaved.
class SaveClock {
public:
  explicit SaveClock(const Saving *plan) : saving(plan), last(std::chrono::steady_clock::now()) {}

  bool stop_requested() const noexcept {
    return saving != nullptr && saving->stop != nullptr && saving->stop->load();
  }
  /// After a cycle that left the engine at generation `generation`.
  void after_cycle(int generation) {
    if (saving == nullptr) {
      return;
    }
    unsaved = true;
    const bool by_count =
        saving->every_generations > 0 && generation % saving->every_generations == 0;
    const bool by_time =
        saving->every_seconds > 0.0 && std::chrono::steady_clock::now() - last >=
                                           std::chrono::duration<double>(saving->every_seconds);
    if (by_count || by_time) {
      save();
    }
  }
  /// At the end of the run, however it ended but by an exception.
  void at_end() {
    if (unsaved) {
      save();
    }
  }

private:
  void save() {
    saving->save();
    last = std::chrono::steady_clock::now();
    unsaved = false;
  }

  const Saving *saving;
  std::chrono::steady_clock::time_point last;
  bool unsaved = false;
};

/// Why the run stops before its next step, if it does: the rules in the
/// order StopRules gives, the checkpoints' stop flag (reported as the
/// observer's stop) after the generation count.
template <class Steps>
std::optional<StopReason> stop_before(const StopRules &rules, Steps &steps, int cycles, int stalled,
                                      const VolumeStall<Steps> &volume, const IdleBudget &idle,
                                      const SaveClock &saves,
                                      std::chrono::steady_clock::time_point start) {
  if (rules.target && steps.met(*rules.target)) {
    return StopReason::target;
  }
  if (rules.max_generations && cycles >= *rules.max_generations) {
    return StopReason::generations;
  }
  if (saves.stop_requested()) {
    return StopReason::observer;
  }
  if (rules.max_evaluations &&
      (steps.evaluations() > *rules.max_evaluations - steps.most_per_cycle() || idle.spent())) {
    return StopReason::evaluations;
  }
  if (rules.time_limit &&
      stop_together(steps, std::chrono::steady_clock::now() - start >= *rules.time_limit)) {
    return StopReason::time_limit;
  }
  if (rules.stall_generations && stalled >= *rules.stall_generations) {
    return StopReason::stalled;
  }
  if (volume.stalled()) {
    return StopReason::stalled;
  }
  return std::nullopt;
}

/// The loop of every run: before each step the rules (and the checkpoints'
/// stop flag) may stop it; a step carries the engine one generation, or up
/// to `options.window` (never past max_generations); after it the stall
/// count, the checkpoints and the observer. Throws std::invalid_argument
/// for rules that cannot stop a run or be tested in the window, before any
/// step; otherwise what a step, a save or the observer throws, the steps
/// completed before it standing.
template <class Steps>
StopReason drive(const StopRules &rules, Steps &&steps, const RunOptions &options = {}) {
  check_rules(rules);
  if (rules.max_evaluations) {
    refuse_a_budget_never_spent(rules, steps.most_per_cycle());
  }
  refuse_rules_inside_a_window(rules, options.window);
  using Plain = std::remove_reference_t<Steps>;
  VolumeStall<Plain> volume(rules, steps);
  const auto start = std::chrono::steady_clock::now();
  IdleBudget idle(rules, rules.max_evaluations ? steps.most_per_cycle() : 1,
                  rules.max_evaluations ? steps.evaluations() : 0);
  SaveClock saves(options.saving);
  int cycles = 0;
  int stalled = 0;
  for (;;) {
    if (const auto reason =
            stop_before(rules, steps, cycles, stalled, volume, idle, saves, start)) {
      saves.at_end();
      return *reason;
    }
    const int most =
        rules.max_generations ? *rules.max_generations - cycles : std::numeric_limits<int>::max();
    cycles += steps.advance(std::min(options.window, most));
    stalled = steps.improved() ? 0 : stalled + 1;
    volume.after_cycle(steps);
    if (rules.max_evaluations) {
      idle.after_cycle(steps.evaluations());
    }
    saves.after_cycle(steps.generations());
    if (rules.observer && stop_together(steps, !rules.observer(steps.statistics()))) {
      saves.at_end();
      return StopReason::observer;
    }
  }
}

/// The rules of run(target_score, max_generations): the target, and at most
/// `max_generations` cycles (none for 0 or less).
inline StopRules target_within(float target_score, int max_generations) {
  StopRules r;
  r.target = target_score;
  r.max_generations = std::max(max_generations, 0);
  return r;
}

/// run(target_score, max_generations) of the engine that `steps` drive:
/// whether the target is met when the run ends.
template <class Steps>
bool run_to_target(float target_score, int max_generations, Steps &&steps,
                   const RunOptions &options = {}) {
  drive(target_within(target_score, max_generations), steps, options);
  return steps.met(target_score);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_RUN_DRIVER_HPP
