// When a run stops: StopRules, what Population::run and PopulationMT::run take
// beside the target-and-generations form, and StopReason, what they return.
#ifndef VOREL_STOP_RULES_HPP
#define VOREL_STOP_RULES_HPP

#include "callback.hpp"
#include "detail/config.hpp"
#include "detail/message.hpp"
#include "statistics.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace vorel {

/// Why a run stopped.
enum class StopReason : int {
  /// The best score met StopRules::target.
  target = 0,
  /// StopRules::max_generations cycles ran.
  generations = 1,
  /// The all-time best did not improve for StopRules::stall_generations cycles.
  stalled = 2,
  /// StopRules::time_limit passed.
  time_limit = 3,
  /// One more cycle could pass StopRules::max_evaluations, or the run went
  /// as many cycles in a row without a fitness call as that budget pays for.
  evaluations = 4,
  /// StopRules::observer returned false.
  observer = 5,
};

/// The enumerator's name ("target"), or "unknown" for a value outside the enum.
constexpr const char *to_string(StopReason value) noexcept {
  switch (value) {
  case StopReason::target:
    return "target";
  case StopReason::generations:
    return "generations";
  case StopReason::stalled:
    return "stalled";
  case StopReason::time_limit:
    return "time_limit";
  case StopReason::evaluations:
    return "evaluations";
  case StopReason::observer:
    return "observer";
  }
  return "unknown";
}

/// Writes to_string(value).
inline std::ostream &operator<<(std::ostream &out, StopReason value) {
  return out << to_string(value);
}

/// A stall of the hypervolume, for runs of several objectives (Nsga2 and
/// Nsga3, which need Nsga2Settings::reference for it).
struct HypervolumeStall {
  /// Cycles without a rise of more than `tolerance` after which the run
  /// stops, 1 or more.
  int generations = 0;
  /// The least rise that counts, in the hypervolume's own units (the
  /// objectives' product), finite and 0 or more.
  double tolerance = 0.0;
};

/// The rules of a run; each one left empty takes no part. Before every cycle
/// the run stops, in this order, when the target is met, when max_generations
/// cycles have run, when one more cycle could pass max_evaluations, when the
/// time limit has passed, when the all-time best has not improved for
/// stall_generations cycles, or when the hypervolume has stalled
/// (hypervolume_stall); after every cycle the observer may stop it. A
/// run with no rule at all is refused, and so is one whose only rule is
/// max_evaluations while every slot is an elite (set_elites(n)), since its
/// cycles make no fitness call.
struct StopRules {
  /// Stops once the best score meets it (>= when maximising, <= when
  /// minimising), the same test as run(target, max) makes.
  std::optional<float> target;
  /// Cycles this run may take, 0 or more.
  std::optional<int> max_generations;
  /// Cycles without a better all-time best after which the run stops, 1 or
  /// more; counted from the start of this run.
  std::optional<int> stall_generations;
  /// Wall-clock time (steady clock) from the start of the run, checked before
  /// each cycle, so a run overruns it by at most one cycle.
  std::optional<std::chrono::duration<double>> time_limit;
  /// Fitness evaluations of the whole object since construction, those of
  /// construction and immigrants included (get_evaluations()); a cycle runs
  /// only when it cannot take the count past this, so the budget is never
  /// exceeded. A run whose cycles have stopped calling the fitness (a
  /// converged tribe that does not score children equal to a parent) ends
  /// too, once it has gone budget / (evaluations one cycle may make) cycles
  /// in a row without a call.
  std::optional<long long> max_evaluations;
  /// Called after every cycle with the statistics of the generation just
  /// made (PopulationMT and Islands: of all tribes or islands, see their
  /// statistics());
  /// returning false stops the run. Runs on the thread that calls run().
  Callback<bool(const GenerationStats &)> observer;
  /// Runs of several objectives only: stops (StopReason::stalled) once the
  /// hypervolume has not risen more than `tolerance` above its mark for
  /// `generations` cycles. The mark is the hypervolume when the run starts,
  /// and moves to that of each cycle that rises more than the tolerance
  /// above it, so that slow gains which add up to more than the tolerance
  /// count. A single-objective run (Population, PopulationMT, Islands,
  /// mpi::Islands, run_with_restarts) refuses it with std::invalid_argument.
  std::optional<HypervolumeStall> hypervolume_stall;
};

namespace detail {

/// Refuses rules that cannot stop a run or make no sense:
/// std::invalid_argument naming the rule.
inline void check_rules(const StopRules &r) {
  if (r.max_generations && *r.max_generations < 0) {
    throw std::invalid_argument("vorel: StopRules::max_generations must be 0 or more, not " +
                                detail::shown(*r.max_generations));
  }
  if (r.stall_generations && *r.stall_generations < 1) {
    throw std::invalid_argument("vorel: StopRules::stall_generations must be 1 or more, not " +
                                detail::shown(*r.stall_generations));
  }
  if (r.time_limit && !(r.time_limit->count() >= 0.0)) {
    throw std::invalid_argument("vorel: StopRules::time_limit must be 0 s or more, not " +
                                detail::shown(r.time_limit->count()) + " s");
  }
  if (r.max_evaluations && *r.max_evaluations < 0) {
    throw std::invalid_argument("vorel: StopRules::max_evaluations must be 0 or more, not " +
                                detail::shown(*r.max_evaluations));
  }
  if (r.hypervolume_stall &&
      (r.hypervolume_stall->generations < 1 || !std::isfinite(r.hypervolume_stall->tolerance) ||
       r.hypervolume_stall->tolerance < 0)) {
    throw std::invalid_argument(
        "vorel: StopRules::hypervolume_stall needs generations of 1 or more and a finite "
        "tolerance of 0 or more, not " +
        detail::shown(r.hypervolume_stall->generations) + " and " +
        detail::shown(r.hypervolume_stall->tolerance));
  }
  if (!r.target && !r.max_generations && !r.stall_generations && !r.time_limit &&
      !r.max_evaluations && !r.observer && !r.hypervolume_stall) {
    throw std::invalid_argument("vorel: run(StopRules) needs at least one rule: a target, "
                                "max_generations, stall_generations, time_limit, max_evaluations, "
                                "an observer or a hypervolume_stall");
  }
}

/// Refuses StopRules::hypervolume_stall for a run of one objective, which
/// has no hypervolume: std::invalid_argument naming both.
inline void refuse_hypervolume_stall(const StopRules &r) {
  if (r.hypervolume_stall) {
    throw std::invalid_argument("vorel: StopRules::hypervolume_stall watches the hypervolume of a "
                                "run of several objectives (Nsga2, Nsga3); a single-objective "
                                "run has none (use stall_generations)");
  }
}

/// Refuses rules whose only rule is a budget of evaluations for a run whose
/// cycles make no fitness call (`most_per_cycle` 0: every slot an elite),
/// which the budget could never stop: std::invalid_argument.
inline void refuse_a_budget_never_spent(const StopRules &r, long long most_per_cycle) {
  if (r.max_evaluations && most_per_cycle == 0 && !r.target && !r.max_generations &&
      !r.stall_generations && !r.time_limit && !r.observer && !r.hypervolume_stall) {
    throw std::invalid_argument("vorel: max_evaluations cannot stop a run whose cycles make no "
                                "fitness call (elites = the tribe's size); add another stop rule");
  }
}

} // namespace detail

} // namespace vorel

#endif // VOREL_STOP_RULES_HPP
