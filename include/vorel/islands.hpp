// The island model on one process: Islands<T>, tribes that exchange
// chromosomes at fixed intervals, with results that depend on the seed, the
// number of islands and the settings alone.
#ifndef VOREL_ISLANDS_HPP
#define VOREL_ISLANDS_HPP

#include "callback.hpp"
#include "detail/config.hpp"
#include "detail/run_driver.hpp"
#include "detail/tribe_group.hpp"
#include "detail/worker_pool.hpp"
#include "migration.hpp"
#include "population.hpp"
#include "settings.hpp"
#include "statistics.hpp"
#include "stop_rules.hpp"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {
template <class T> struct IslandRunCheckpoint;
} // namespace detail

/// Islands of the same shape and callbacks, each a Population<T> evolved one
/// generation per cycle(), with migration between them as a Migration policy
/// says.
///
/// Objective: every island must have the same one (Population::set_objective,
/// typically in `configure`; maximise by default), and it is the run's. Every
/// choice of migration (see Migration) and every figure of the run (best and
/// all-time best island, statistics(), run targets) follows it, with a NaN
/// score never counting as the best while a number competes.
///
/// Streams: island i draws from the sequence that vorel::srand(seed) would
/// start, advanced by i x 2^128 draws; that stream is in force while the
/// island is built, configured and cycled, and its migration draws come from
/// it. The calling thread's own generator is neither read nor advanced. Every
/// figure reduced over the islands is taken in island order, so results
/// depend only on the seed, the number of islands and the settings: not on
/// the number of threads, on which thread runs which island, or on how
/// mpi::Islands spreads the same run over processes, which gives the same
/// results bit for bit.
///
/// Threads: builds and cycles share the islands between the calling thread
/// and up to `threads` - 1 workers of a pool that sleeps between cycles, as
/// PopulationMT does; an island that no worker takes runs on the calling
/// thread. So does each island's part of a migration (its emigrants, then its
/// migrants), which draws only from the island's own stream.
///
/// Thread safety: one thread drives the object. Callbacks run on several
/// threads at once, at most one call per island at a time, and must be safe
/// for that. Copying is deleted.
template <class T> class Islands {
public:
  using fitness_fn = typename Population<T>::fitness_fn;
  using mutate_gene_fn = typename Population<T>::mutate_gene_fn;
  using random_gene_fn = typename Population<T>::random_gene_fn;
  using crossover_fn = typename Population<T>::crossover_fn;
  using mutate_fn = typename Population<T>::mutate_fn;
  using random_fn = typename Population<T>::random_fn;
  /// Gives island `island` settings of its own (rates, operators, anything
  /// Population's setters offer) once it is built, before its first cycle: a
  /// plain function, a function with a context, or any callable object (see
  /// Callback), called on several threads at once as the callbacks are.
  using configure_fn = Callback<void(int island, Population<T> &tribe)>;
  /// Starts a thread, with pthread_create's signature and meaning of the result.
  using thread_start_fn = detail::thread_start_fn;

  /// Builds `islands` islands of `nc` chromosomes of `clength` genes, with the
  /// callbacks that Population's constructor takes, each from its own stream
  /// (see the class comment), then calls `configure` (when not null) for each
  /// with its stream still in force. Islands are built in parallel on up to
  /// `threads` threads (0: one per usable core), callbacks included.
  /// Throws std::invalid_argument, before building anything, for `islands` < 1,
  /// `threads` < 0, any argument that Population refuses, or a policy that
  /// islands of `nc` chromosomes cannot follow (see Migration); when building
  /// or configuring islands throws, the first failing island's exception (by
  /// index) once every island is done; std::invalid_argument, once every
  /// island is built, when configure leaves islands of different objectives.
  /// Nothing is leaked when it throws.
  Islands(std::uint64_t seed, int islands, int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
          random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom, random_fn rcustom,
          const Migration &migration = Migration{}, configure_fn configure = nullptr,
          int threads = 0);
  /// As the constructor above, each island built by Population(nc, clength,
  /// callbacks) from a copy of `callbacks` (copies share a callable object,
  /// which the islands then call on several threads at once). The same
  /// callbacks as plain pointers give the same run. Throws what the
  /// constructor above throws, and what Population refuses of `callbacks`.
  Islands(std::uint64_t seed, int islands, int nc, int clength, Callbacks<T> callbacks,
          const Migration &migration = Migration{}, configure_fn configure = nullptr,
          int threads = 0);
  Islands(const Islands &) = delete;
  Islands &operator=(const Islands &) = delete;

  /// Replaces the function that starts the workers (pthread_create by
  /// default); workers already running are joined first. A start it refuses
  /// only leaves that island to the calling thread; results do not change.
  /// Call it between cycles. Throws std::bad_alloc, leaving the previous
  /// function in place.
  void set_thread_start(thread_start_fn start);

  /// Number of islands, `islands` of the constructor.
  int get_island_count() const noexcept;
  /// The migration policy in force.
  const Migration &get_migration() const noexcept;
  /// Island `index` itself, to read or to change its settings between cycles.
  /// The run's own figures (statistics(), the best and all-time best islands)
  /// are those of the last step (construction, cycle() or migrate()): what is
  /// changed through this reference shows in them from the next step.
  /// Throws std::out_of_range unless 0 <= index < get_island_count().
  Population<T> &island(int index);
  /// Island `index`, read-only; throws like island().
  const Population<T> &island(int index) const;
  /// Population::statistics() of island `index`; throws like island().
  GenerationStats island_statistics(int index) const;
  /// The islands' figures together, in the direction of the objective: the
  /// generations that every island has completed, the best of the islands'
  /// bests, the mean of the islands' means (summed in island order), the
  /// worst of their worsts and the best all-time best.
  GenerationStats statistics() const noexcept;
  /// The run's objective: that of every island (see the class comment).
  Objective get_objective() const noexcept;
  /// Fitness calls of every island, summed: construction's, every cycle's
  /// and those made through island(). Migrants bring their scores and cost none.
  long long get_evaluations() const noexcept;

  /// The island with the best current best score (the highest, the lowest
  /// when minimising); the lowest index among ties.
  int get_best_island() const noexcept;
  /// That island's current best chromosome; valid until the next cycle() or
  /// migrate().
  const T *get_best() const noexcept;
  /// That island's current best score.
  float get_best_score() const noexcept;
  /// The island with the best all-time best score; the lowest index among ties.
  int get_all_time_best_island() const noexcept;
  /// That island's all-time best chromosome (Population::get_all_time_best):
  /// valid until the object's destruction, but the island it belongs to may
  /// change with any cycle() or migrate().
  const T *get_all_time_best() const noexcept;
  /// The best all-time best score of any island; it never decreases
  /// (increases, when minimising).
  float get_all_time_best_score() const noexcept;
  /// Number of cycles that every island has completed.
  int get_generations() const noexcept;

  /// Runs cycle() until get_all_time_best_score() >= target_score (<= when
  /// minimising) or `max_generations` cycles have run; returns whether the
  /// target was reached. Throws what cycle() throws; the cycles completed
  /// before stand.
  bool run(float target_score, int max_generations);
  /// Runs cycle() until one of `rules` stops it and returns which (see
  /// StopRules): the target is met by get_all_time_best_score() as above,
  /// the evaluation budget counts get_evaluations() and is never exceeded,
  /// the stall counts cycles without a better get_all_time_best_score(), and
  /// the observer sees statistics(). Throws std::invalid_argument for rules
  /// that cannot stop a run, before any cycle; otherwise what cycle() or the
  /// observer throws, the cycles completed before it standing.
  StopReason run(const StopRules &rules);
  /// Advances every island by one generation and then, when the generation
  /// count reaches a multiple of the migration interval, migrates. Throws
  /// std::logic_error, changing nothing, when the islands' objectives differ
  /// (set_objective through island() on some islands only). When an
  /// island's cycle throws, every other island still completes its cycle, no
  /// migration happens, the figures are brought up to date and the first
  /// failing island's exception (by index) is rethrown; the islands then
  /// stand at different generations, and cycle() and migrate() throw
  /// std::logic_error from then on.
  void cycle();
  /// Migrates now, as cycle() does at an interval boundary (see Migration).
  /// Throws std::logic_error after a failed cycle or, changing nothing, when
  /// the islands' objectives differ, and std::bad_alloc or what
  /// copying a gene throws (never for trivially copyable genes), which leaves
  /// the migration part-way.
  void migrate();

private:
  friend struct detail::IslandRunCheckpoint<T>;
  friend struct detail::RunFace<Islands>;

  void check_in_step() const;
  void check_one_objective() const;
  void check_index(int index) const;
  void refresh() noexcept;

  detail::TribeGroup<T> islands;
  detail::Board &board = islands.board();
  bool out_of_step = false;
};

namespace detail {

/// Islands as the run driver sees them: the target is met by the all-time
/// best of any island.
template <class T> struct RunFace<Islands<T>> {
  static Objective objective(const Islands<T> &i) noexcept { return i.get_objective(); }
  static float score_to_meet(const Islands<T> &i) noexcept { return i.get_all_time_best_score(); }
  static long long evaluations(const Islands<T> &i) noexcept {
    return i.islands.standing().evaluations;
  }
  static long long most_per_cycle(const Islands<T> &i) noexcept {
    return i.islands.standing().most_per_cycle;
  }
  static void cycle(Islands<T> &i) { i.cycle(); }
  static NoHold hold(Islands<T> &) noexcept { return {}; }
};

} // namespace detail

template <class T>
Islands<T>::Islands(std::uint64_t seed, int count, int nc, int clength, fitness_fn f,
                    mutate_gene_fn mgene, random_gene_fn rgene, crossover_fn ccustom,
                    mutate_fn mcustom, random_fn rcustom, const Migration &migration,
                    configure_fn configure, int threads)
    : Islands(seed, count, nc, clength,
              detail::plain_callbacks<T>(f, mgene, rgene, ccustom, mcustom, rcustom), migration,
              std::move(configure), threads) {}

template <class T>
Islands<T>::Islands(std::uint64_t seed, int count, int nc, int clength, Callbacks<T> callbacks,
                    const Migration &migration, configure_fn configure, int threads)
    : islands(seed, count, 0, count, {nc, clength, std::move(callbacks), std::move(configure)},
              migration, threads) {
  islands.build();
  islands.rethrow_first_failure();
  refresh();
  detail::refuse_mixed_objectives(board, "vorel");
}

template <class T> void Islands<T>::set_thread_start(thread_start_fn start) {
  islands.set_threads(islands.thread_limit(), start);
}

template <class T> int Islands<T>::get_island_count() const noexcept {
  return islands.island_count();
}

template <class T> const Migration &Islands<T>::get_migration() const noexcept {
  return islands.policy();
}

template <class T> void Islands<T>::check_index(int index) const {
  if (index < 0 || index >= get_island_count()) {
    throw std::out_of_range("vorel: island index " + std::to_string(index) + " is outside 0 to " +
                            std::to_string(get_island_count() - 1));
  }
}

template <class T> Population<T> &Islands<T>::island(int index) {
  check_index(index);
  return islands.island(index);
}

template <class T> const Population<T> &Islands<T>::island(int index) const {
  check_index(index);
  return islands.island(index);
}

template <class T> GenerationStats Islands<T>::island_statistics(int index) const {
  return island(index).statistics();
}

template <class T> GenerationStats Islands<T>::statistics() const noexcept {
  return board.overall();
}

template <class T> Objective Islands<T>::get_objective() const noexcept { return board.objective; }

template <class T> long long Islands<T>::get_evaluations() const noexcept {
  return islands.standing().evaluations;
}

template <class T> int Islands<T>::get_best_island() const noexcept { return board.best; }

template <class T> const T *Islands<T>::get_best() const noexcept {
  return islands.island(board.best).get_best();
}

template <class T> float Islands<T>::get_best_score() const noexcept {
  return board.at(board.best).best;
}

template <class T> int Islands<T>::get_all_time_best_island() const noexcept {
  return board.all_time;
}

template <class T> const T *Islands<T>::get_all_time_best() const noexcept {
  return islands.island(board.all_time).get_all_time_best();
}

template <class T> float Islands<T>::get_all_time_best_score() const noexcept {
  return board.at(board.all_time).all_time_best;
}

template <class T> int Islands<T>::get_generations() const noexcept { return board.generations(); }

template <class T> bool Islands<T>::run(float target_score, int max_generations) {
  return detail::run_to_target(target_score, max_generations, detail::CycleSteps<Islands>(*this));
}

template <class T> StopReason Islands<T>::run(const StopRules &rules) {
  return detail::drive(rules, detail::CycleSteps<Islands>(*this));
}

template <class T> void Islands<T>::check_in_step() const {
  if (out_of_step) {
    throw std::logic_error("vorel: the islands are out of step since a cycle failed");
  }
}

template <class T> void Islands<T>::check_one_objective() const {
  detail::refuse_mixed_objectives(islands.standing(), get_island_count(), "vorel");
}

template <class T> void Islands<T>::cycle() {
  check_in_step();
  check_one_objective();
  islands.cycle();
  refresh();
  if (board.first_failed() >= 0) {
    out_of_step = true;
    islands.rethrow_first_failure();
  }
  if (detail::migration_due(get_migration().interval, get_generations())) {
    migrate();
  }
}

template <class T> void Islands<T>::migrate() {
  check_in_step();
  check_one_objective();
  try {
    islands.pick_emigrants();
    islands.take_migrants();
  } catch (...) {
    refresh();
    throw;
  }
  refresh();
}

template <class T> void Islands<T>::refresh() noexcept {
  islands.record();
  board.settle();
}

} // namespace vorel

#endif // VOREL_ISLANDS_HPP
