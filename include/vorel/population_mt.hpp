// Several tribes: PopulationMT<T>, independent tribes of one shape evolved
// side by side on the calling thread and a pool of workers.
#ifndef VOREL_POPULATION_MT_HPP
#define VOREL_POPULATION_MT_HPP

#include "callback.hpp"
#include "detail/best.hpp"
#include "detail/chunked_run.hpp"
#include "detail/config.hpp"
#include "detail/cycle_guard.hpp"
#include "detail/genes.hpp"
#include "detail/message.hpp"
#include "detail/run_driver.hpp"
#include "detail/tribe_group.hpp"
#include "detail/worker_pool.hpp"
#include "operators.hpp"
#include "population.hpp"
#include "random.hpp"
#include "schedule.hpp"
#include "settings.hpp"
#include "statistics.hpp"
#include "stop_rules.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {
template <class> struct CheckpointAccess;
} // namespace detail

/// Several independent tribes of the same shape and callbacks, evolved side by
/// side: each cycle() runs every tribe's cycle, the tribes shared out between
/// the calling thread and worker threads, then picks the tribe with the highest
/// current best score and keeps a copy of the best chromosome seen since
/// construction.
///
/// Each tribe owns a random stream, derived at construction from the
/// constructing thread's generator and continued from one cycle to the next,
/// so results for a seed do not depend on the number of cores, on which
/// thread runs which tribe, or on scheduling. For the same reason every
/// tribe's cycle runs under the floating-point environment (rounding mode
/// and, on x86, the SSE control bits such as flush-to-zero) that the calling
/// thread has when the cycle (or a window of run_chunked) begins, whichever
/// thread runs it; callbacks must leave that environment as they found it.
///
/// Workers: starting a thread per tribe per cycle costs more than a cycle of
/// the solver's tribes, so the object keeps up to min(tribes, cores) - 1
/// workers (cores: those the constructing thread may run on) for its whole
/// life. The constructor has them started with pthread_create in the
/// background, two workers starting the others while it builds the tribes;
/// after set_thread_start, the next cycle starts them with the function given
/// there; a start that fails is tried again at the next cycle. Each tribe
/// belongs to one of the calling thread and the workers, which runs it first
/// in every cycle, so that a tribe stays in one processor's cache; a thread
/// that has finished its own tribes takes those that nobody has begun, so a
/// tribe whose worker is missing (not started yet, or a start failed) or late
/// runs anyway, on the calling thread at worst. Between cycles no worker
/// touches a tribe, a callback or the caller's data: each checks a flag of its
/// own for the spin window (set_spin_time, 50 us unless set), yielding the
/// processor between checks, then sleeps on a condition variable. The
/// destructor tells every worker to stop, then joins them all. cycle()
/// returns only when every tribe has finished and every worker has stopped
/// touching them.
/// In a child of fork() the object forgets its parent's workers (it never
/// wakes or joins them) and starts workers of its own at its next cycle;
/// destroying it there is safe. A fork while a cycle runs on another thread
/// leaves the child's copy mid-cycle: there its cycle() is refused, and
/// destroying it is safe.
///
/// Thread safety: one thread drives the object. A cycle() or
/// set_thread_start() that a second thread, or a callback, calls while a
/// cycle runs is refused with std::logic_error and changes nothing; the
/// running cycle goes on unaffected. Callbacks run on several threads at
/// once, at most one call per tribe at a time, and must be safe for that.
/// Copying is deleted.
template <class T> class PopulationMT {
public:
  using fitness_fn = typename Population<T>::fitness_fn;
  using mutate_gene_fn = typename Population<T>::mutate_gene_fn;
  using random_gene_fn = typename Population<T>::random_gene_fn;
  using crossover_fn = typename Population<T>::crossover_fn;
  using mutate_fn = typename Population<T>::mutate_fn;
  using random_fn = typename Population<T>::random_fn;
  using batch_fitness_fn = typename Population<T>::batch_fitness_fn;
  using BatchFitness = typename Population<T>::BatchFitness;
  /// Starts a thread, with pthread_create's signature and meaning of the result.
  using thread_start_fn = detail::thread_start_fn;

  /// Builds `nt` tribes of `nc` chromosomes of `clength` genes, one after
  /// another on the calling thread (tribe 0 is filled and scored first), then
  /// derives each tribe's stream from the calling thread's generator. The
  /// callbacks of construction run on the calling thread.
  /// Throws std::invalid_argument, before allocating anything, for `nt` < 1 or
  /// any argument that Population refuses; otherwise what a tribe's constructor
  /// throws. Nothing is leaked when it throws.
  PopulationMT(int nt, int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
               random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom, random_fn rcustom);
  /// Builds `nt` tribes as the constructor above does, each from a copy of
  /// `callbacks` (the copies share their callable objects, so those must be
  /// safe to call from several threads at once). Throws what the constructor
  /// above throws, and what Population's constructor from Callbacks throws.
  PopulationMT(int nt, int nc, int clength, const Callbacks<T> &callbacks);
  /// Tells every worker to stop and joins them, then releases the tribes.
  ~PopulationMT();
  PopulationMT(const PopulationMT &) = delete;
  PopulationMT &operator=(const PopulationMT &) = delete;

  /// Sets every tribe's crossover rate, tribe 0 first.
  void set_crossover_rate(float crate) noexcept;
  /// Sets every tribe's mutation rate, tribe 0 first; it governs the next cycle.
  void set_mutation_rate(float mrate) noexcept;
  /// Sets every tribe's crossover type (see Population::set_crossover_type).
  /// Throws std::invalid_argument for 3 without a crossover callback, before
  /// any tribe changes.
  void set_crossover_type(int ctype);
  /// Sets every tribe's crossover type by name (see Population::set_crossover_type).
  void set_crossover_type(Crossover ctype);
  /// Sets every tribe's selection type (see Population::set_select_type).
  void set_select_type(int stype) noexcept;
  /// Sets every tribe's selection type by name (see Population::set_select_type).
  /// Throws what set_selection throws.
  void set_select_type(Selection stype);

  /// Population::set_selection for every tribe. Throws what it throws, before
  /// any tribe changes.
  void set_selection(const SelectionOptions &options);
  /// set_selection with the scheme's default parameters.
  void set_selection(Selection scheme);
  /// Population::set_objective for every tribe; the best tribe is picked anew
  /// in the new direction, and its best becomes the object's all-time best.
  /// Throws what it throws, before any tribe changes.
  void set_objective(Objective objective);
  /// Population::set_elites for every tribe. Throws what it throws, before any
  /// tribe changes.
  void set_elites(int k);
  /// Population::set_rescore_unchanged for every tribe.
  void set_rescore_unchanged(bool rescore);
  /// Migrates `migrants` chromosomes from each tribe to the next every
  /// `interval` cycles (see cycle; 0 stops migration). Throws
  /// std::invalid_argument for a negative interval or a count outside 0 to
  /// the tribes' size; nothing then changes.
  void set_migration(int interval, int migrants = 1);
  /// Population::set_settings for every tribe. Throws std::invalid_argument
  /// before any tribe changes; on std::bad_alloc the tribes changed so far are
  /// set back.
  void set_settings(const Settings &settings);
  /// The search settings in force (every tribe's).
  const Settings &get_settings() const noexcept;
  /// Fitness calls of all tribes together.
  long long get_evaluations() const noexcept;

  /// Sets every tribe's batch fitness (see Population::set_batch_fitness):
  /// each tribe's call runs on the thread that cycles the tribe, so the
  /// calls of several tribes run at once, on copies of one callback that
  /// share its callable (see Callback).
  void set_batch_fitness(BatchFitness batch) noexcept;

  /// Replaces the function that starts the workers (pthread_create by
  /// default), for hosts that create threads their own way and for tests that
  /// make starts fail. Workers already running are joined first; the new
  /// function starts workers at the next cycle, called from the driving
  /// thread. A start it refuses only leaves that worker's tribes to the other
  /// threads. Results do not change. Call it between cycles, from the thread
  /// that drives the object. Throws std::bad_alloc, leaving the previous
  /// function in place, and std::logic_error while a cycle runs.
  void set_thread_start(thread_start_fn start);
  /// Runs the tribes on at most `threads` threads, the calling thread
  /// included: 1 runs every tribe on the calling thread, 0 (the default) uses
  /// one thread per usable processor. Results do not change. Fewer threads
  /// pay when a tribe's cycle is short (a cheap fitness, small tribes):
  /// waking workers then costs more than they save, and far more on a busy
  /// machine. Workers already running are joined first. Call it between
  /// cycles, from the thread that drives the object. Throws
  /// std::invalid_argument for a negative count and std::bad_alloc, leaving
  /// the threads as they were.
  void set_threads(int threads);
  /// Sets how long a worker that has finished its tribes keeps checking for
  /// the next cycle before it sleeps (50 us by default; 0 or less sleeps at
  /// once), from the next cycle on. A checking worker wakes within a few
  /// microseconds where a sleeping one may take tens, but it keeps a
  /// processor busy, though yielding it to any thread that wants it: at most
  /// workers x window of processor time after each cycle. A window that
  /// would carry the deadline past the steady clock's end (up to
  /// nanoseconds::max()) saturates there: the workers check until the next
  /// cycle and never sleep. Results do not change. Call it between cycles,
  /// from the thread that drives the object.
  void set_spin_time(std::chrono::nanoseconds window) noexcept;

  /// The best tribe's current best chromosome. Points into that tribe's
  /// storage; valid until the next cycle() or the object's destruction.
  T *get_best() const noexcept;
  /// The highest best score among the tribes' current generations; NaN only
  /// when every tribe's best is NaN.
  float get_best_score() const noexcept;
  /// The object's copy of the best chromosome seen since construction: the
  /// same pointer for the object's whole life, overwritten in place when a
  /// cycle finds a strictly better score (or any number while it holds NaN).
  T *get_all_time_best() const noexcept;
  /// Score of get_all_time_best(); it never decreases, and it is NaN only
  /// while every score seen was NaN.
  float get_all_time_best_score() const noexcept;
  /// Number of cycles that every tribe has completed.
  int get_generations() const noexcept;
  /// Runs cycle() until get_all_time_best_score() >= target_score or
  /// `max_generations` cycles have run; returns whether the target was reached.
  /// Throws what cycle() throws; the cycles completed before it stand. While
  /// another cycle of the object runs it throws std::logic_error at once.
  bool run(float target_score, int max_generations);
  /// Runs cycle() until one of `rules` stops it and returns which (see
  /// StopRules; the target is met by get_all_time_best_score(), as above).
  /// Throws std::invalid_argument for rules that cannot stop a run, before
  /// any cycle; otherwise what cycle() or the observer throws.
  StopReason run(const StopRules &rules);
  /// The figures of all tribes together: the generations that every tribe
  /// has completed, the best tribe's best score, the mean of all scores, the
  /// worst score of any tribe and the object's all-time best. Like
  /// tribe_statistics, call it between cycles.
  GenerationStats statistics() const noexcept;

  /// Tribe `index` (0 to get_tribe_count() - 1), to read its generation.
  /// Throws std::out_of_range for any other index. Valid for the object's
  /// life; read it between cycles, from the thread that drives the object.
  const Population<T> &get_tribe(int index) const;
  /// Population::immigrate into tribe `index`, on the calling thread; then the
  /// best tribe and the all-time best are brought up to date. Throws
  /// std::out_of_range for a bad index, and what Population::immigrate
  /// throws, the tribes then unchanged. Needs genes whose copy cannot throw
  /// (checked at compile time).
  void immigrate(int index, const T *genes, int count);
  /// The same run as run(target_score, max_generations), with the same
  /// results in every respect (tribes, streams, best tribe, all-time best,
  /// generation counts; the exception of a failing cycle, the first failing
  /// tribe's by index), but with each thread carrying its tribes up to
  /// `generations_per_sync` generations between two synchronisations of the
  /// threads instead of one: the threads then wait for each other once per
  /// window of that many generations instead of once per generation, and a
  /// thread that runs out of tribes takes the others' generation by
  /// generation. The all-time best is then worked out generation by
  /// generation as cycle() would have, and where the loop of cycle() calls
  /// would have stopped inside the window, every tribe that ran past that
  /// generation is brought back to it.
  /// So callbacks see up to `generations_per_sync` - 1 generations more per
  /// tribe than the loop makes them see, whose effects on the tribes are
  /// undone: keep them free of side effects that matter. Each tribe holds up
  /// to `generations_per_sync` + 1 generations more while the run lasts.
  /// The target is met as run() meets it, in the direction of the objective.
  /// Throws std::invalid_argument for `generations_per_sync` < 1, and for an
  /// object that migrates (Settings), since tribes that exchange chromosomes
  /// cannot run ahead of each other; std::bad_alloc, before any generation runs; and
  /// std::logic_error at once while another cycle of the object runs. Needs
  /// genes whose copy cannot throw (checked at compile time).
  bool run_chunked(float target_score, int max_generations, int generations_per_sync);
  /// run_chunked() with the rates of every generation given up front: the
  /// same results as
  ///   for (int g = 0; g < max_generations && !(get_all_time_best_score() >= target_score); ++g) {
  ///     if (!schedule.crossover.empty()) set_crossover_rate(schedule.crossover[g]);
  ///     if (!schedule.mutation.empty()) set_mutation_rate(schedule.mutation[g]);
  ///     cycle();
  ///   }
  /// Throws std::invalid_argument, before any generation runs, when a list
  /// of `schedule` that is not empty has fewer than `max_generations`
  /// entries, and for the reasons run_chunked() gives.
  bool run_chunked(float target_score, int max_generations, const RateSchedule &schedule,
                   int generations_per_sync);

  /// Number of tribes, `nt` of the constructor.
  int get_tribe_count() const noexcept;
  /// Population::statistics() of tribe `index` (0 to get_tribe_count() - 1).
  /// Throws std::out_of_range for any other index. Call it between cycles,
  /// from the thread that drives the object.
  GenerationStats tribe_statistics(int index) const;

  /// Advances every tribe by one generation, the tribes run in parallel on the
  /// calling thread and the workers, and returns when all have finished and
  /// every worker sleeps again. A tribe that no worker takes runs on the
  /// calling thread. With a migration interval set (Settings), a cycle that
  /// completes a multiple of it then migrates: each tribe's best go to the
  /// next tribe, on the calling thread, in tribe order. When a tribe's cycle
  /// throws, every other tribe still completes its cycle, the failed tribe
  /// keeps its generation, the best tribe and all-time best are brought up to
  /// date from what the tribes hold, and the first failing tribe's exception
  /// (by index) is rethrown, with no migration. A migration that runs out of
  /// memory throws std::bad_alloc with the tribes before the failing one
  /// having received their migrants. Throws, before any tribe runs,
  /// std::logic_error while another cycle of the object runs and
  /// std::overflow_error when a tribe has counted INT_MAX generations.
  void cycle();
  /// Runs the cycle of the tribe that the task `t` names on the calling thread,
  /// drawing from that tribe's stream, and keeps what it throws for cycle().
  /// Returns null. Public only to be a thread entry: `t` must be one of this
  /// object's tasks, which only cycle() hands out.
  static void *thread_wrapper(void *t);

private:
  // Checkpoints (vorel/checkpoint.hpp) save and restore the whole state.
  template <class> friend struct detail::CheckpointAccess;
  // Runs cycle_once() under the guard of a whole run.
  friend struct detail::RunFace<PopulationMT>;
  class Windows;

  static int checked(int nt, int nc, int clength, const Callbacks<T> &callbacks);
  bool run_windows(float target_score, int max_generations, const RateSchedule *schedule,
                   int generations_per_sync);
  void cycle_once();
  void check_tribe(int index) const;
  void replace_pool(thread_start_fn start, int threads);
  void migrate(int count);
  template <class F> void each_tribe(F f);
  Objective objective() const noexcept { return group.objective(); }

  // The tribes, their streams, the pool, the standings and the migrator.
  detail::TribeGroup<T> group;
  std::atomic<bool> cycling{false};
};

namespace detail {

/// Tribes as the run driver sees them: the target is met by the all-time
/// best, and a run holds the object's guard from its start to its end.
template <class T> struct RunFace<PopulationMT<T>> {
  static Objective objective(const PopulationMT<T> &mt) noexcept { return mt.objective(); }
  static float score_to_meet(const PopulationMT<T> &mt) noexcept {
    return mt.get_all_time_best_score();
  }
  static long long evaluations(const PopulationMT<T> &mt) noexcept { return mt.get_evaluations(); }
  static long long most_per_cycle(const PopulationMT<T> &mt) noexcept {
    return mt.group.standing().most_per_cycle;
  }
  static void cycle(PopulationMT<T> &mt) { mt.cycle_once(); }
  static DriverGuard hold(PopulationMT<T> &mt) { return DriverGuard(mt.cycling); }
};

} // namespace detail

template <class T>
PopulationMT<T>::PopulationMT(int nt, int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
                              random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom,
                              random_fn rcustom)
    : PopulationMT(nt, nc, clength,
                   detail::plain_callbacks<T>(f, mgene, rgene, ccustom, mcustom, rcustom)) {}

template <class T>
PopulationMT<T>::PopulationMT(int nt, int nc, int clength, const Callbacks<T> &callbacks)
    : group(checked(nt, nc, clength, callbacks), nc, clength, callbacks) {}

template <class T>
int PopulationMT<T>::checked(int nt, int nc, int clength, const Callbacks<T> &callbacks) {
  if (nt < 1) {
    throw std::invalid_argument("vorel: nt (number of tribes) must be at least 1, not " +
                                detail::shown(nt));
  }
  detail::validate(nc, clength, sizeof(T), detail::given_in(callbacks));
  return nt;
}

// Tribe 0 first.
template <class T> template <class F> void PopulationMT<T>::each_tribe(F f) {
  for (int i = 0; i < group.island_count(); ++i) {
    f(group.tribe(i));
  }
}

template <class T> void PopulationMT<T>::set_crossover_rate(float crate) noexcept {
  each_tribe([crate](Population<T> &t) { t.set_crossover_rate(crate); });
}

template <class T> void PopulationMT<T>::set_mutation_rate(float mrate) noexcept {
  each_tribe([mrate](Population<T> &t) { t.set_mutation_rate(mrate); });
}

template <class T> void PopulationMT<T>::set_crossover_type(int ctype) {
  each_tribe([ctype](Population<T> &t) { t.set_crossover_type(ctype); });
}

template <class T> void PopulationMT<T>::set_crossover_type(Crossover ctype) {
  set_crossover_type(static_cast<int>(ctype));
}

template <class T> void PopulationMT<T>::set_select_type(int stype) noexcept {
  each_tribe([stype](Population<T> &t) { t.set_select_type(stype); });
}

template <class T> void PopulationMT<T>::set_select_type(Selection stype) {
  if (stype == Selection::roulette || stype == Selection::uniform) {
    set_select_type(static_cast<int>(stype));
    return;
  }
  set_selection(stype);
}

template <class T> void PopulationMT<T>::set_selection(const SelectionOptions &options) {
  Settings s = get_settings();
  s.selection = options;
  set_settings(s);
}

template <class T> void PopulationMT<T>::set_selection(Selection scheme) {
  SelectionOptions o;
  o.scheme = scheme;
  set_selection(o);
}

template <class T> void PopulationMT<T>::set_objective(Objective o) {
  Settings s = get_settings();
  s.objective = o;
  set_settings(s);
}

template <class T> void PopulationMT<T>::set_elites(int k) {
  Settings s = get_settings();
  s.elites = k;
  set_settings(s);
}

template <class T> void PopulationMT<T>::set_rescore_unchanged(bool rescore) {
  Settings s = get_settings();
  s.rescore_unchanged = rescore;
  set_settings(s);
}

template <class T> void PopulationMT<T>::set_migration(int interval, int migrants) {
  Settings s = get_settings();
  s.migration_interval = interval;
  s.migrants = migrants;
  set_settings(s);
}

template <class T> void PopulationMT<T>::set_settings(const Settings &settings) {
  const detail::DriverGuard guard(cycling);
  detail::check_settings(settings, group.tribe(0).get_size());
  group.set_settings(settings);
}

template <class T> const Settings &PopulationMT<T>::get_settings() const noexcept {
  return group.island(0).get_settings();
}

template <class T> long long PopulationMT<T>::get_evaluations() const noexcept {
  return group.standing().evaluations;
}

template <class T> void PopulationMT<T>::set_batch_fitness(BatchFitness batch) noexcept {
  each_tribe([&batch](Population<T> &t) { t.set_batch_fitness(batch); });
}

template <class T> void PopulationMT<T>::set_thread_start(thread_start_fn start) {
  replace_pool(start, group.thread_limit());
}

template <class T> void PopulationMT<T>::set_threads(int threads) {
  if (threads < 0) {
    throw std::invalid_argument("vorel: set_threads needs 0 (one per core) or more, not " +
                                detail::shown(threads));
  }
  replace_pool(group.thread_start(), threads);
}

template <class T> void PopulationMT<T>::replace_pool(thread_start_fn start, int threads) {
  const detail::DriverGuard guard(cycling);
  group.set_threads(threads, start);
}

template <class T> void PopulationMT<T>::set_spin_time(std::chrono::nanoseconds window) noexcept {
  group.pool().set_spin(window);
}

template <class T> T *PopulationMT<T>::get_best() const noexcept { return group.best(); }

template <class T> float PopulationMT<T>::get_best_score() const noexcept {
  return group.best_score();
}

template <class T> T *PopulationMT<T>::get_all_time_best() const noexcept {
  return group.all_time_best();
}

template <class T> float PopulationMT<T>::get_all_time_best_score() const noexcept {
  return group.all_time_best_score();
}

template <class T> int PopulationMT<T>::get_generations() const noexcept {
  return group.generations();
}

// Guarded as a whole, so that a second driver is refused before it reads
// anything that the running cycle writes.
template <class T> bool PopulationMT<T>::run(float target_score, int max_generations) {
  const detail::DriverGuard guard(cycling);
  return detail::run_to_target(target_score, max_generations,
                               detail::CycleSteps<PopulationMT>(*this));
}

template <class T> StopReason PopulationMT<T>::run(const StopRules &rules) {
  const detail::DriverGuard guard(cycling);
  return detail::drive(rules, detail::CycleSteps<PopulationMT>(*this));
}

template <class T> GenerationStats PopulationMT<T>::statistics() const noexcept {
  return group.statistics();
}

template <class T> void PopulationMT<T>::check_tribe(int index) const {
  if (index < 0 || index >= group.island_count()) {
    throw std::out_of_range("vorel: tribe index " + detail::shown(index) + " is outside 0 to " +
                            detail::shown(group.island_count() - 1));
  }
}

template <class T> const Population<T> &PopulationMT<T>::get_tribe(int index) const {
  check_tribe(index);
  return group.island(index);
}

template <class T> void PopulationMT<T>::immigrate(int index, const T *genes, int count) {
  // The object's all-time best would take the genes after the tribe has them.
  static_assert(!detail::gene_copy_may_throw<T>,
                "vorel: PopulationMT::immigrate needs genes whose copy cannot throw");
  const detail::DriverGuard guard(cycling);
  check_tribe(index);
  group.tribe(index).immigrate(genes, count);
  group.select_best();
  group.keep_if_better();
}

template <class T>
bool PopulationMT<T>::run_chunked(float target_score, int max_generations,
                                  int generations_per_sync) {
  return run_windows(target_score, max_generations, nullptr, generations_per_sync);
}

template <class T>
bool PopulationMT<T>::run_chunked(float target_score, int max_generations,
                                  const RateSchedule &schedule, int generations_per_sync) {
  for (const std::vector<float> *list : {&schedule.crossover, &schedule.mutation}) {
    if (!list->empty() && list->size() < static_cast<std::size_t>(std::max(max_generations, 0))) {
      throw std::invalid_argument("vorel: run_chunked's RateSchedule has " +
                                  detail::shown(static_cast<long long>(list->size())) +
                                  " entries for max_generations " + detail::shown(max_generations));
    }
  }
  return run_windows(target_score, max_generations, &schedule, generations_per_sync);
}

template <class T>
bool PopulationMT<T>::run_windows(float target_score, int max_generations,
                                  const RateSchedule *schedule, int generations_per_sync) {
  // Bringing a tribe back to an earlier generation copies its all-time best,
  // and a copy that threw there would leave the run half undone.
  static_assert(!detail::gene_copy_may_throw<T>,
                "vorel: run_chunked needs genes whose copy cannot throw; run() serves other genes");
  const detail::DriverGuard guard(cycling);
  if (generations_per_sync < 1) {
    throw std::invalid_argument(
        "vorel: run_chunked's generations_per_sync must be at least 1, not " +
        detail::shown(generations_per_sync));
  }
  if (get_settings().migration_interval > 0) {
    throw std::invalid_argument("vorel: run_chunked does not migrate (set_migration); run() "
                                "serves a migrating object");
  }
  if (const char *name = detail::TribeAccess::learner(group.island(0))) {
    throw std::invalid_argument(std::string("vorel: run_chunked brings tribes back to earlier "
                                            "generations, which what ") +
                                name + " has learned cannot follow; run() serves it");
  }
  detail::RunOptions options;
  options.window = generations_per_sync;
  return detail::run_to_target(target_score, max_generations,
                               Windows(*this, target_score, schedule), options);
}

// The steps of run_chunked: a window of generations on the threads, then its
// replay on the driving thread. The windows' records are made at the first
// step, so that a run that stops before any costs nothing.
template <class T> class PopulationMT<T>::Windows : public detail::CycleSteps<PopulationMT<T>> {
public:
  Windows(PopulationMT &of, float target_score, const RateSchedule *rates) noexcept
      : detail::CycleSteps<PopulationMT>(of), target(target_score), schedule(rates) {}

  int advance(int most) {
    detail::TribeGroup<T> &tribes = this->engine.group;
    this->before = tribes.all_time_best_score();
    if (!chunks) {
      chunks.emplace(tribes.tasks(), tribes.island_count(), most, tribes.pool().participants(),
                     schedule);
    }
    chunks->run_window(tribes.pool(), done, most);
    const detail::WindowEnd end =
        chunks->replay_and_settle(tribes.objective(), target, tribes.all_time_best_score(),
                                  tribes.all_time_best(), tribes.length());
    tribes.select_best();
    done += end.generations;
    if (end.failed_tribe >= 0) {
      std::rethrow_exception(tribes.failure(end.failed_tribe));
    }
    return end.generations;
  }

private:
  float target;
  const RateSchedule *schedule;
  std::optional<detail::ChunkedRun<T, detail::TribeTask<T>>> chunks;
  int done = 0; // generations of the run so far
};

template <class T> PopulationMT<T>::~PopulationMT() = default;

template <class T> void PopulationMT<T>::cycle() {
  const detail::DriverGuard guard(cycling);
  cycle_once();
}

template <class T> void PopulationMT<T>::cycle_once() {
  group.refuse_counting_past();
  group.cycle();
  group.select_best();
  group.keep_if_better();
  group.rethrow_first_failure();
  const Settings &s = get_settings();
  if (detail::migration_due(s.migration_interval, get_generations())) {
    migrate(s.migrants);
  }
}

// Round the ring by the migrator, under the tribes' own rules: every tribe's
// best `count` are picked before any arrives, and go in together in place of
// the next tribe's worst.
template <class T> void PopulationMT<T>::migrate(int count) {
  if (count == 0 || group.island_count() < 2) {
    return;
  }
  group.set_ring(get_settings().migration_interval, count);
  group.pick_emigrants();
  group.take_migrants();
  group.select_best();
}

template <class T> void *PopulationMT<T>::thread_wrapper(void *t) {
  detail::TribeGroup<T>::cycle_tribe(*static_cast<detail::TribeTask<T> *>(t),
                                     detail::GroupPlan::tribes);
  return nullptr;
}

template <class T> int PopulationMT<T>::get_tribe_count() const noexcept {
  return group.island_count();
}

template <class T> GenerationStats PopulationMT<T>::tribe_statistics(int index) const {
  check_tribe(index);
  return group.island(index).statistics();
}

} // namespace vorel

#endif // VOREL_POPULATION_MT_HPP
