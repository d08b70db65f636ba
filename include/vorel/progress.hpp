// ProgressReport: a ready StopRules::observer that prints one line on a long
// run's progress every so often.
#ifndef VOREL_PROGRESS_HPP
#define VOREL_PROGRESS_HPP

#include "callback.hpp"
#include "detail/config.hpp"
#include "statistics.hpp"
#include "stop_rules.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vorel {

/// A StopRules observer that reports a run's progress in one line.
///
/// At most once per `interval` of wall-clock time it prints a line such as
///
///     generation 1200  best 0.998712  mean 0.873410  51234 evals/s  12 s left
///
/// from the statistics the observer is given and the engine's
/// get_evaluations(). "left" is the time left against the budget of the
/// rules it was built from: the soonest of time_limit, max_generations and
/// max_evaluations reckoned at the speed so far; without any of them the line
/// has no "left". On a terminal the line is rewritten in place; otherwise
/// (a file, a pipe) each report is a line of its own.
///
/// Use it as the observer of run(const StopRules &) of a Population,
/// PopulationMT, Islands or mpi::Islands: it never stops the run, makes no
/// draw and changes nothing, so the run is exactly what it would be without
/// it. With mpi::Islands, where every rank must give an observer, the ranks
/// that should stay quiet give a report with a null stream. Copies share
/// one report, so keep one to call finish() after the run.
///
///     vorel::ProgressReport progress(tribe, rules, std::chrono::seconds(1));
///     rules.observer = progress;
///     tribe.run(rules);
///     progress.finish();
///
/// Thread safety: call it from one thread at a time (run() calls its
/// observer on the thread that calls run()); the engine and the stream must
/// outlive every copy.
class ProgressReport {
public:
  /// Reports on `engine` (any of the four above: an object with
  /// get_evaluations()) to `out`, or to nothing when `out` is null, against
  /// the budget of `rules`; the clock and the evaluation count start now.
  /// Throws std::invalid_argument when `interval` is negative or NaN;
  /// std::bad_alloc.
  template <class Engine>
  ProgressReport(const Engine &engine, const StopRules &rules,
                 std::chrono::duration<double> interval = std::chrono::seconds(1),
                 std::FILE *out = stderr);

  /// The observer's call: counts the cycle and prints a report when
  /// `interval` has passed since the last one. Returns true. Throws what the
  /// engine's get_evaluations() throws (Population and PopulationMT: nothing).
  bool operator()(const GenerationStats &stats) const;

  /// Prints the last statistics seen, whatever the interval, and ends the
  /// line; nothing when no cycle was reported on. A line left open on a
  /// terminal is ended when the last copy of the report goes.
  void finish() const;

private:
  struct State {
    Callback<long long()> evaluations;
    std::optional<int> max_generations;
    std::optional<long long> max_evaluations;
    std::optional<double> time_limit;
    double interval = 0.0;
    std::FILE *out = nullptr;
    bool terminal = false;
    std::chrono::steady_clock::time_point start;
    long long first_evaluations = 0;
    std::optional<double> last_print;
    std::optional<GenerationStats> last;
    int cycles = 0;
    bool line_open = false; // on a terminal, a report not yet ended by a newline

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() {
      if (line_open) {
        std::fputc('\n', out);
      }
    }
  };

  static void print(State &s, double elapsed);
  static double seconds_left(const State &s, double elapsed, long long evaluations);
  static bool is_terminal(std::FILE *out);

  std::shared_ptr<State> state;
};

template <class Engine>
ProgressReport::ProgressReport(const Engine &engine, const StopRules &rules,
                               std::chrono::duration<double> interval, std::FILE *out)
    : state(std::make_shared<State>()) {
  if (!(interval.count() >= 0.0)) {
    throw std::invalid_argument("vorel: ProgressReport interval must be 0 or more");
  }
  state->evaluations = [&engine] { return engine.get_evaluations(); };
  state->max_generations = rules.max_generations;
  state->max_evaluations = rules.max_evaluations;
  if (rules.time_limit) {
    state->time_limit = rules.time_limit->count();
  }
  state->interval = interval.count();
  state->out = out;
  state->terminal = out != nullptr && is_terminal(out);
  state->first_evaluations = engine.get_evaluations();
  state->start = std::chrono::steady_clock::now();
}

inline bool ProgressReport::operator()(const GenerationStats &stats) const {
  State &s = *state;
  ++s.cycles;
  s.last = stats;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count();
  if (s.out != nullptr && (!s.last_print || elapsed - *s.last_print >= s.interval)) {
    s.last_print = elapsed;
    print(s, elapsed);
  }
  return true;
}

inline void ProgressReport::finish() const {
  State &s = *state;
  if (!s.last || s.out == nullptr) {
    return;
  }
  print(s, std::chrono::duration<double>(std::chrono::steady_clock::now() - s.start).count());
  if (s.terminal) {
    std::fputc('\n', s.out);
    s.line_open = false;
  }
  std::fflush(s.out);
  s.last.reset();
}

inline void ProgressReport::print(State &s, double elapsed) {
  const long long evaluations = s.evaluations();
  const double per_second =
      elapsed > 0.0 ? static_cast<double>(evaluations - s.first_evaluations) / elapsed : 0.0;
  // On a terminal: back to the line's start, the report, then clear what a
  // longer earlier report left to its right.
  std::fprintf(s.out, "%sgeneration %d  best %g  mean %g  %.0f evals/s", s.terminal ? "\r" : "",
               s.last->generation, static_cast<double>(s.last->best),
               static_cast<double>(s.last->mean), per_second);
  const double left = seconds_left(s, elapsed, evaluations);
  if (std::isfinite(left)) {
    std::fprintf(s.out, "  %.0f s left", left);
  }
  std::fputs(s.terminal ? "\033[K" : "\n", s.out);
  s.line_open = s.terminal;
  std::fflush(s.out);
}

inline double ProgressReport::seconds_left(const State &s, double elapsed, long long evaluations) {
  double left = HUGE_VAL;
  if (s.time_limit) {
    left = std::fmin(left, std::fmax(0.0, *s.time_limit - elapsed));
  }
  if (s.max_generations && s.cycles > 0) {
    const double per_cycle = elapsed / s.cycles;
    left = std::fmin(left, std::fmax(0.0, (*s.max_generations - s.cycles) * per_cycle));
  }
  const long long done = evaluations - s.first_evaluations;
  if (s.max_evaluations && done > 0) {
    const double per_evaluation = elapsed / static_cast<double>(done);
    left = std::fmin(left, std::fmax(0.0, static_cast<double>(*s.max_evaluations - evaluations) *
                                              per_evaluation));
  }
  return left;
}

inline bool ProgressReport::is_terminal(std::FILE *out) {
#if defined(_WIN32)
  return _isatty(_fileno(out)) != 0;
#else
  return isatty(fileno(out)) != 0;
#endif
}

} // namespace vorel

#endif // VOREL_PROGRESS_HPP
