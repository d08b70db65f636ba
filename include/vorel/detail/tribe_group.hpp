// The machinery under every driver of several tribes (PopulationMT, Islands
// and mpi::Islands): the tribes with their streams, the worker pool that runs
// their steps, the failures those steps leave, the figures reduced over the
// tribes in the objective's direction, and the migrator.
#ifndef VOREL_DETAIL_TRIBE_GROUP_HPP
#define VOREL_DETAIL_TRIBE_GROUP_HPP

#include "../callback.hpp"
#include "../migration.hpp"
#include "../population.hpp"
#include "../random.hpp"
#include "../settings.hpp"
#include "../statistics.hpp"
#include "best.hpp"
#include "config.hpp"
#include "cycle_guard.hpp"
#include "genes.hpp"
#include "migrator.hpp"
#include "worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// The generator of island `index` for `seed`: the sequence that
/// vorel::srand(seed) starts, advanced by index x 2^128 draws. Costs `index` jumps.
inline Xoshiro256 island_generator(std::uint64_t seed, int index) noexcept {
  Xoshiro256 g(seed);
  for (int i = 0; i < index; ++i) {
    g.jump();
  }
  return g;
}

/// Puts `source` in force on the calling thread for the object's life, as
/// vorel::rand() and vorel::srand() see it, and gives back the thread's own
/// source afterwards.
class StreamInForce {
public:
  explicit StreamInForce(DrawSource &s) noexcept : source(s) { std::swap(current_source, source); }
  ~StreamInForce() { std::swap(current_source, source); }
  StreamInForce(const StreamInForce &) = delete;
  StreamInForce &operator=(const StreamInForce &) = delete;

private:
  DrawSource &source;
};

/// The index from 0 to `count` - 1 whose `score(i)` is best under
/// `objective`, by beats(): the lowest index among ties, and a NaN only
/// when every score is NaN.
template <class Score> int best_index(int count, Objective objective, const Score &score) noexcept {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (beats(objective, score(i), score(best))) {
      best = i;
    }
  }
  return best;
}

/// The figures of `count` tribes together, `stats(i)` being tribe i's, in
/// the objective's direction: the lowest generation, the mean of the means
/// (summed in tribe order in double), the worst worst that is a number, and
/// the best and all-time best scores that the caller has picked.
template <class Stats>
GenerationStats combined(int count, Objective objective, const Stats &stats, float best,
                         float all_time_best) noexcept {
  GenerationStats all = stats(0);
  double means = 0.0;
  for (int i = 0; i < count; ++i) {
    const GenerationStats s = stats(i);
    means += static_cast<double>(s.mean);
    all.generation = std::min(all.generation, s.generation);
    if (trails(objective, s.worst, all.worst)) {
      all.worst = s.worst;
    }
  }
  all.best = best;
  all.all_time_best = all_time_best;
  all.mean = static_cast<float>(means / count);
  return all;
}

/// Whether a step that leaves every tribe at `generations` migrates, every
/// `interval` generations (never for 0).
inline bool migration_due(int interval, int generations) noexcept {
  return interval > 0 && generations % interval == 0;
}

/// What the island drivers know of one island after each step: whether the
/// step failed on it, its objective, its fitness calls and its figures. Plain
/// bytes, so that processes can exchange it.
struct IslandRecord {
  std::int64_t evaluations;
  std::int32_t failed;
  std::int32_t objective; // an Objective
  GenerationStats stats;
};

/// Every island's record, in island order, and what is reduced from them.
/// Every reduction scans the islands in order, so it does not depend on which
/// process or thread holds which island. The run's objective is island 0's,
/// which the drivers see that every island shares.
struct Board {
  std::vector<IslandRecord> records;
  Objective objective = Objective::maximise;
  int best = 0;     // best current best (best_index)
  int all_time = 0; // best all-time best (best_index)

  void settle() noexcept {
    objective = static_cast<Objective>(records[0].objective);
    best = best_index(count(), objective, [this](int i) { return at(i).best; });
    all_time = best_index(count(), objective, [this](int i) { return at(i).all_time_best; });
  }

  /// The lowest index of an island whose objective is not island 0's, -1
  /// when they all share it.
  int first_astray() const noexcept {
    for (int i = 1; i < count(); ++i) {
      if (records[static_cast<std::size_t>(i)].objective != records[0].objective) {
        return i;
      }
    }
    return -1;
  }

  /// Fitness calls of every island, as of the last step.
  long long evaluations() const noexcept {
    long long sum = 0;
    for (const IslandRecord &r : records) {
      sum += r.evaluations;
    }
    return sum;
  }

  int count() const noexcept { return static_cast<int>(records.size()); }
  const GenerationStats &at(int i) const noexcept {
    return records[static_cast<std::size_t>(i)].stats;
  }

  /// The lowest index of an island whose step failed, -1 when none did.
  int first_failed() const noexcept {
    for (int i = 0; i < count(); ++i) {
      if (records[static_cast<std::size_t>(i)].failed != 0) {
        return i;
      }
    }
    return -1;
  }

  /// Generations that every island has completed.
  int generations() const noexcept {
    int g = at(0).generation;
    for (int i = 1; i < count(); ++i) {
      g = std::min(g, at(i).generation);
    }
    return g;
  }

  /// The islands' figures together (see combined()).
  GenerationStats overall() const noexcept {
    return combined(
        count(), objective, [this](int i) { return at(i); }, at(best).best,
        at(all_time).all_time_best);
  }
};
/// Refuses islands that configure left with different objectives, from the
/// records of a run just built: std::invalid_argument naming both islands.
inline void refuse_mixed_objectives(const Board &board, const char *who) {
  const int astray = board.first_astray();
  if (astray < 0) {
    return;
  }
  const auto name = [](std::int32_t o) {
    return static_cast<Objective>(o) == Objective::minimise ? "minimising" : "maximising";
  };
  throw std::invalid_argument(std::string(who) + ": configure left island 0 " +
                              name(board.records[0].objective) + " and island " +
                              std::to_string(astray) + " " +
                              name(board.records[static_cast<std::size_t>(astray)].objective) +
                              "; the islands of a run must share one objective (set_objective)");
}

/// What a step of some islands may do and whether it can: how many of them
/// minimise, their fitness calls so far, and the most that one cycle of
/// theirs may make.
struct Standing {
  long long minimising = 0;
  long long evaluations = 0;
  long long most_per_cycle = 0;
};

/// Refuses a step of `islands` islands whose objectives differ now, as
/// set_objective through island() can leave them: std::logic_error.
inline void refuse_mixed_objectives(const Standing &s, int islands, const char *who) {
  if (s.minimising > 0 && s.minimising < islands) {
    throw std::logic_error(std::string(who) + ": " + std::to_string(s.minimising) + " of the " +
                           std::to_string(islands) +
                           " islands minimise and the others maximise; the islands of a run "
                           "must share one objective (set_objective on every island alike)");
  }
}

/// How a group of islands builds and reads one kind of tribe (specialised
/// per tribe type beside it): the Shape every island is built from, and
/// check(shape) (the shape's arguments, before anything is built), size and
/// length, score_width (what an emigrant carries, see MigrantKind),
/// build(shape, island), note(tribe, record) and stand(tribe, standing).
template <class Tribe> struct TribeKind;

template <class T> struct TribeKind<Population<T>> {
  /// What every island is built from: each island takes a copy of the
  /// callbacks, sharing their callable objects.
  struct Shape {
    int nc;
    int clength;
    Callbacks<T> callbacks;
    Callback<void(int island, Population<T> &tribe)> configure;
  };
  static void check(const Shape &s) { validate(s.nc, s.clength, sizeof(T), given_in(s.callbacks)); }
  static int size(const Shape &s) noexcept { return s.nc; }
  static int length(const Shape &s) noexcept { return s.clength; }
  static std::size_t score_width(const Shape &) noexcept { return 1; }
  static std::unique_ptr<Population<T>> build(const Shape &s, int island) {
    auto tribe = std::make_unique<Population<T>>(s.nc, s.clength, s.callbacks);
    if (s.configure) {
      s.configure(island, *tribe);
    }
    return tribe;
  }
  static void note(const Population<T> &p, IslandRecord &r) noexcept {
    r.evaluations = p.get_evaluations();
    r.objective = static_cast<std::int32_t>(p.get_settings().objective);
    r.stats = p.statistics();
  }
  static void stand(const Population<T> &p, Standing &all) noexcept {
    all.minimising += p.get_settings().objective == Objective::minimise ? 1 : 0;
    all.evaluations += p.get_evaluations();
    all.most_per_cycle += p.get_size() - p.get_settings().elites;
  }
};

/// How a group's tribes are built, draw and migrate: the variant of the
/// driver that holds them.
enum class GroupPlan {
  /// PopulationMT: the tribes are built one after another on the calling
  /// thread, drawing from its stream; then tribe i's stream starts where the
  /// calling thread's sequence stood after i jumps, so the streams never
  /// overlap and a group built later gets streams of its own. Migration
  /// follows MigrationRules::tribes on the calling thread, drawing from its
  /// stream. The standings are read from the tribes themselves, and the
  /// group keeps a copy of the best chromosome seen since construction.
  tribes,
  /// Islands and mpi::Islands: island g draws from island_generator(seed, g)
  /// alone; while it is built, configured and cycled that stream is in force
  /// on the thread doing it, and migration (MigrationRules::islands) draws
  /// from it directly. Builds, cycles and each island's part of a migration
  /// run on the pool, and the thread that finishes an island's step notes
  /// its record there, so that the calling thread only reduces what the
  /// islands noted (Board).
  islands,
};

/// One tribe of a group and what its steps leave. For genes whose copy may
/// throw, a PopulationMT cycle also holds the score that the group's
/// all-time best held when it began and, when the tribe's new best beats
/// it, a copy of that best, made before the tribe commits its cycle.
template <class T, class Tribe = Population<T>> struct TribeTask {
  std::unique_ptr<Tribe> tribe;
  DrawSource source{};
  std::exception_ptr failure;   // of the last build or cycle
  std::exception_ptr migration; // of the last part of a migration
  IslandRecord noted{};         // as the last step left the island
  std::vector<char> used;       // the migrator's scratch
  float all_time_best_score = 0.0f;
  std::unique_ptr<T[]> staged_best;
};

/// Tribes `first` to `first + count - 1` of a run of `total` (all of them
/// but on an MPI rank), of one shape and callbacks, under a GroupPlan: their
/// streams, the one worker pool that runs their steps (the calling thread
/// takes part, and a tribe that no worker takes runs there), the exception
/// of each tribe's last step, the standings in the objective's direction,
/// and the migrator. A pool's run does not nest: a tribe's own scoring
/// threads (Population::set_scoring_threads) keep a pool of their own, since
/// the group's workers are all busy with the tribes while that scoring runs.
///
/// The tribes are Population<T> but for an island run of another kind of
/// tribe (see TribeKind), which takes GroupPlan::islands only.
///
/// Threads: one thread drives the group; its steps run a job per tribe on
/// the pool, each touching that tribe, its stream and its record alone.
template <class T, class Tribe = Population<T>> class TribeGroup {
  using Kind = TribeKind<Tribe>;
  using Task = TribeTask<T, Tribe>;

public:
  using Shape = typename Kind::Shape;
  using Score = typename Migrator<T, Tribe>::Score;

  /// GroupPlan::islands. Checks the whole run's arguments
  /// (std::invalid_argument, std::length_error) and allocates; builds
  /// nothing and calls nothing. `threads` is the most threads, the caller
  /// included, that builds and cycles use; 0 for one per usable core.
  TribeGroup(std::uint64_t seed, int total, int first, int count, const Shape &shape,
             const Migration &migration, int threads);
  /// GroupPlan::tribes: `count` tribes built by Population(nc, clength,
  /// callbacks), which must have been checked, while the pool's workers
  /// start in the background; then their streams and the standings. Throws
  /// what a tribe's constructor throws, leaking nothing.
  TribeGroup(int count, int nc, int clength, const Callbacks<T> &callbacks);

  /// Replaces the pool by one for at most `most` threads (0: one per usable
  /// core; a PopulationMT never keeps more workers than processors) whose
  /// workers `start` starts, with the same spin window; the old workers are
  /// joined first. Throws std::bad_alloc, the pool then as it was.
  void set_threads(int most, thread_start_fn start);
  int thread_limit() const noexcept { return threads; }
  thread_start_fn thread_start() const noexcept { return starter; }
  WorkerPool &pool() noexcept { return *workers_pool; }

  /// Builds and configures every island (GroupPlan::islands); an island whose
  /// build throws stays unbuilt and keeps the exception.
  void build() noexcept;
  /// Cycles every tribe once; a tribe whose cycle throws keeps its
  /// generation and the exception.
  void cycle() noexcept;
  /// One tribe's cycle under `plan`, drawing from its stream, on the calling thread.
  static void cycle_tribe(Task &job, GroupPlan plan) noexcept;
  /// The exception of tribe `g`'s last build or cycle, null when it succeeded.
  std::exception_ptr failure(int g) const noexcept { return slot(g).failure; }
  /// The lowest index of a tribe whose last build or cycle failed, -1 when none did.
  int first_failed() const noexcept;
  /// Rethrows the first failure (first_failed()), if any.
  void rethrow_first_failure() const;
  /// Throws std::overflow_error, before any tribe runs, when a tribe has
  /// counted INT_MAX generations.
  void refuse_counting_past() const;

  /// Migrates every `interval` cycles in a ring of `migrants` under the
  /// tribes' rules (GroupPlan::tribes; see set_settings); the migrator is
  /// kept while the count stays.
  void set_ring(int interval, int migrants);
  /// Picks the emigrants of every tribe into the table (see
  /// Migrator::pick_emigrants_of); islands in parallel, tribes in turn. Throws
  /// what copying a gene throws (never for trivially copyable genes), the
  /// first failing island's by index once every island is done.
  void pick_emigrants();
  /// Puts the migrants from each tribe's sources, read from the table, into
  /// it (see Migrator::take_migrants_into); islands in parallel, noting their
  /// records, tribes in turn. Throws std::bad_alloc or what copying a gene
  /// throws (never for trivially copyable genes): islands once every island
  /// is done, the others then having their migrants; tribes at once, those
  /// before having theirs.
  void take_migrants();
  Score *emigrant_scores(int g) noexcept { return migrator->emigrant_scores(g); }
  T *emigrant_genes(int g) noexcept { return migrator->emigrant_genes(g); }
  std::size_t per_island() const noexcept { return migrator->per_island(); }
  std::size_t score_width() const noexcept { return migrator->score_width(); }
  const Migration &policy() const noexcept { return migrator->policy(); }

  /// GroupPlan::tribes: Population::set_settings for every tribe, set back
  /// on failure; a new objective picks the best tribe anew, whose best
  /// becomes the all-time best. Throws what Population::set_settings throws.
  void set_settings(const Settings &settings);
  /// GroupPlan::tribes: picks the best tribe, by best_index().
  void select_best() noexcept;
  /// GroupPlan::tribes: the best tribe's best becomes the all-time best when
  /// it beats it; after a cycle, that tribe has staged it for genes whose
  /// copy may throw.
  void keep_if_better() noexcept;
  int best_tribe() const noexcept { return best_at; }
  T *best() const noexcept { return best_genes; }
  float best_score() const noexcept { return island(first + best_at).get_best_score(); }
  T *all_time_best() const noexcept { return all_time_genes.get(); }
  float &all_time_best_score() noexcept { return all_time_score; }
  float all_time_best_score() const noexcept { return all_time_score; }
  /// GroupPlan::tribes: the figures of the tribes as they stand (combined()).
  GenerationStats statistics() const noexcept;
  /// Generations that every tribe has completed, as they stand.
  int generations() const noexcept;
  Objective objective() const noexcept { return island(first).get_settings().objective; }

  /// GroupPlan::islands: every island's record as of the last step, for
  /// the whole run, and what is reduced from them.
  Board &board() noexcept { return records; }
  const Board &board() const noexcept { return records; }
  /// Writes the records of the group's islands, as their last step noted
  /// them, into the board.
  void record() noexcept;
  /// The group's tribes as they stand now.
  Standing standing() const noexcept;

  bool holds(int g) const noexcept { return g >= first && g < first + count; }
  Tribe &island(int g) const noexcept { return *slot(g).tribe; }
  Task *tasks() noexcept { return members.data(); }
  // What the migrator reaches the tribes through.
  Tribe &tribe(int g) noexcept { return *slot(g).tribe; }
  DrawSource &draws(int g) noexcept {
    return plan == GroupPlan::islands ? slot(g).source : current_source;
  }
  int length() const noexcept { return genes_each; }
  int first_island() const noexcept { return first; }
  int island_count() const noexcept { return count; }

  // What a checkpoint saves and restores.
  std::uint64_t seed() const noexcept { return run_seed; }
  int run_island_count() const noexcept { return total; }
  int chromosomes() const noexcept { return Kind::size(shape); }
  /// Tribe g's stream, which the group must hold.
  Xoshiro256 &stream(int g) noexcept { return slot(g).source.generator; }
  const Xoshiro256 &stream(int g) const noexcept { return slot(g).source.generator; }
  /// Forgets the failures of the last step and notes every island's record
  /// anew, for a loaded state that replaces it.
  void loaded() noexcept {
    for (auto &s : members) {
      s.failure = nullptr;
      note(s);
    }
  }

private:
  Task &slot(int g) noexcept { return members[static_cast<std::size_t>(g - first)]; }
  const Task &slot(int g) const noexcept { return members[static_cast<std::size_t>(g - first)]; }
  template <class Job> void run_each(Job &&job) noexcept;
  static void stage_cycle(Task &job);
  void build_one(int i) noexcept;
  void migrate_one(int i, bool pick) noexcept;
  static void note(Task &s) noexcept;
  void run_migration_step(bool pick);
  static const Migration &checked(const Migration &m, int total, int threads, const Shape &s);
  int workers_of(int most) const noexcept;
  void take_streams_from_caller() noexcept;

  GroupPlan plan;
  std::uint64_t run_seed = 0;
  int total;
  int first = 0;
  int count;
  int genes_each;
  int threads = 0;
  thread_start_fn starter = &pthread_create;
  Shape shape;
  std::unique_ptr<Migrator<T, Tribe>> migrator; // a PopulationMT's, from its first migration
  std::vector<Task> members;
  Board records;
  int best_at = 0;
  T *best_genes = nullptr;
  std::unique_ptr<T[]> all_time_genes;
  float all_time_score = 0.0f;
  std::unique_ptr<WorkerPool> workers_pool; // last: its workers stop first
};

template <class T, class Tribe>
TribeGroup<T, Tribe>::TribeGroup(std::uint64_t seed, int total_islands, int first_island,
                                 int island_count, const Shape &s, const Migration &m,
                                 int most_threads)
    : plan(GroupPlan::islands), run_seed(seed), total(total_islands), first(first_island),
      count(island_count), genes_each(Kind::length(s)), threads(most_threads), shape(s),
      migrator(std::make_unique<Migrator<T, Tribe>>(
          checked(m, total_islands, most_threads, s), total_islands, Kind::size(s), Kind::length(s),
          MigrationRules::islands, Kind::score_width(s))) {
  members.resize(static_cast<std::size_t>(count));
  for (auto &sl : members) {
    sl.used.resize(static_cast<std::size_t>(Kind::size(s)));
  }
  records.records.resize(static_cast<std::size_t>(total));
  // One walk of jumps serves the whole block.
  Xoshiro256 g(seed);
  for (int i = 0; i < first; ++i) {
    g.jump();
  }
  for (auto &sl : members) {
    sl.source.generator = g;
    g.jump();
  }
  workers_pool = std::make_unique<WorkerPool>(workers_of(threads));
}

template <class T, class Tribe>
TribeGroup<T, Tribe>::TribeGroup(int tribes, int nc, int clength, const Callbacks<T> &callbacks)
    : plan(GroupPlan::tribes), total(tribes), count(tribes),
      genes_each(clength), shape{nc, clength, Callbacks<T>{}, nullptr} {
  members.resize(static_cast<std::size_t>(count));
  workers_pool = std::make_unique<WorkerPool>(workers_of(threads));
  // The workers start while the tribes are built, instead of in the first cycle.
  workers_pool->start_ahead();
  all_time_genes.reset(new T[static_cast<std::size_t>(genes_each)]);
  if constexpr (gene_copy_may_throw<T>) {
    for (auto &t : members) {
      t.staged_best.reset(new T[static_cast<std::size_t>(genes_each)]);
    }
  }
  for (auto &t : members) {
    t.tribe = std::make_unique<Population<T>>(nc, clength, callbacks);
  }
  take_streams_from_caller();
  select_best();
  copy_genes(best_genes, all_time_genes.get(), genes_each);
  all_time_score = best_score();
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::take_streams_from_caller() noexcept {
  for (auto &t : members) {
    t.source.generator = current_source.generator;
    current_source.generator.jump();
  }
}

// The run's arguments, checked before the migrator checks its policy.
template <class T, class Tribe>
const Migration &TribeGroup<T, Tribe>::checked(const Migration &m, int total, int threads,
                                               const Shape &s) {
  if (total < 1) {
    throw std::invalid_argument("vorel: the number of islands must be at least 1, not " +
                                std::to_string(total));
  }
  if (threads < 0) {
    throw std::invalid_argument(
        "vorel: the islands' most threads must be 0 (one per core) or more, "
        "not " +
        std::to_string(threads));
  }
  Kind::check(s);
  return m;
}

// A PopulationMT keeps no more workers than processors; an island run takes
// the threads it is given.
template <class T, class Tribe> int TribeGroup<T, Tribe>::workers_of(int most) const noexcept {
  if (most == 0) {
    return workers_for(count);
  }
  return plan == GroupPlan::tribes ? std::min(workers_for(count), most - 1)
                                   : std::min(most, count) - 1;
}

template <class T, class Tribe>
void TribeGroup<T, Tribe>::set_threads(int most, thread_start_fn start) {
  auto replacement = std::make_unique<WorkerPool>(workers_of(most), start);
  replacement->set_spin(workers_pool->spin());
  workers_pool = std::move(replacement);
  threads = most;
  starter = start;
}

// Each job runs on whichever thread takes it, through one call of `job`.
template <class T, class Tribe>
template <class Job>
void TribeGroup<T, Tribe>::run_each(Job &&job) noexcept {
  using Call = std::remove_reference_t<Job>;
  const auto call = [](void *context, int i) noexcept { (*static_cast<Call *>(context))(i); };
  workers_pool->run(count, call, &job);
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::build() noexcept {
  run_each([this](int i) { build_one(i); });
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::build_one(int i) noexcept {
  Task &s = members[static_cast<std::size_t>(i)];
  const StreamInForce stream(s.source);
  try {
    s.tribe = Kind::build(shape, first + i);
  } catch (...) {
    s.failure = std::current_exception();
  }
  note(s);
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::cycle() noexcept {
  for (auto &t : members) {
    t.failure = nullptr;
    if constexpr (gene_copy_may_throw<T>) {
      t.all_time_best_score = all_time_score;
    }
  }
  run_each([this](int i) { cycle_tribe(members[static_cast<std::size_t>(i)], plan); });
}

template <class T, class Tribe>
void TribeGroup<T, Tribe>::cycle_tribe(Task &job, GroupPlan plan) noexcept {
  {
    const StreamInForce stream(job.source);
    try {
      if (plan == GroupPlan::tribes) {
        stage_cycle(job);
      } else {
        job.tribe->cycle();
      }
    } catch (...) {
      job.failure = std::current_exception();
    }
  }
  if (plan == GroupPlan::islands) {
    note(job);
  }
}

// For genes whose copy may throw, a copy that throws here fails the tribe's
// cycle before it commits.
template <class T, class Tribe> void TribeGroup<T, Tribe>::stage_cycle(Task &job) {
  if constexpr (gene_copy_may_throw<T> && std::is_same_v<Tribe, Population<T>>) {
    job.tribe->cycle_then([&job](const Generation<T> &g) {
      if (beats(job.tribe->get_settings().objective, g.score_of(g.best), job.all_time_best_score)) {
        copy_genes(g.chromosome(g.best), job.staged_best.get(), static_cast<int>(g.length));
      }
    });
  } else {
    job.tribe->cycle();
  }
}

template <class T, class Tribe> int TribeGroup<T, Tribe>::first_failed() const noexcept {
  for (int i = 0; i < count; ++i) {
    if (members[static_cast<std::size_t>(i)].failure) {
      return first + i;
    }
  }
  return -1;
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::rethrow_first_failure() const {
  const int failed = first_failed();
  if (failed >= 0) {
    std::rethrow_exception(failure(failed));
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::refuse_counting_past() const {
  for (const auto &t : members) {
    detail::refuse_counting_past(t.tribe->get_generations());
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::set_ring(int interval, int migrants) {
  if (!migrator || migrator->policy().migrants != migrants) {
    Migration ring;
    ring.interval = interval;
    ring.migrants = migrants;
    migrator = std::make_unique<Migrator<T, Tribe>>(ring, count, shape.nc, genes_each,
                                                    MigrationRules::tribes);
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::pick_emigrants() {
  if (plan == GroupPlan::tribes) {
    migrator->pick_emigrants(*this, first, count);
  } else {
    run_migration_step(true);
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::take_migrants() {
  if (plan == GroupPlan::tribes) {
    migrator->take_migrants(*this, first, count);
  } else {
    run_migration_step(false);
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::migrate_one(int i, bool pick) noexcept {
  Task &s = members[static_cast<std::size_t>(i)];
  try {
    if (pick) {
      migrator->pick_emigrants_of(*this, first + i, s.used.data());
    } else {
      migrator->take_migrants_into(*this, first + i, s.used.data());
    }
  } catch (...) {
    s.migration = std::current_exception();
  }
  if (!pick) {
    note(s);
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::run_migration_step(bool pick) {
  for (auto &s : members) {
    s.migration = nullptr;
  }
  run_each([this, pick](int i) { migrate_one(i, pick); });
  for (const auto &s : members) {
    if (s.migration) {
      std::rethrow_exception(s.migration);
    }
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::set_settings(const Settings &settings) {
  const Settings before = island(first).get_settings();
  const bool direction_changed = settings.objective != before.objective;
  std::size_t done = 0;
  // For genes whose copy may throw, the new direction's best is copied
  // aside before the all-time best takes it, and its failure sets the
  // tribes back like any other.
  std::unique_ptr<T[]> staged;
  try {
    for (; done < members.size(); ++done) {
      members[done].tribe->set_settings(settings);
    }
    if constexpr (gene_copy_may_throw<T>) {
      if (direction_changed) {
        select_best();
        staged.reset(new T[static_cast<std::size_t>(genes_each)]);
        copy_genes(best_genes, staged.get(), genes_each);
      }
    }
  } catch (...) {
    for (std::size_t i = 0; i < done; ++i) {
      members[i].tribe->set_settings(before);
    }
    select_best();
    throw;
  }
  if (direction_changed) {
    select_best();
    if constexpr (gene_copy_may_throw<T>) {
      std::swap_ranges(staged.get(), staged.get() + genes_each, all_time_genes.get());
    } else {
      copy_genes(best_genes, all_time_genes.get(), genes_each);
    }
    all_time_score = best_score();
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::select_best() noexcept {
  best_at =
      best_index(count, objective(), [this](int i) { return island(first + i).get_best_score(); });
  best_genes = island(first + best_at).get_best();
}

// After every cycle the all-time best is at least every tribe's best (the
// best tribe's is the best), so a best tribe that beats it has completed
// this cycle, and with genes whose copy may throw its task has staged that
// best.
template <class T, class Tribe> void TribeGroup<T, Tribe>::keep_if_better() noexcept {
  if (beats(objective(), best_score(), all_time_score)) {
    if constexpr (gene_copy_may_throw<T>) {
      T *staged = members[static_cast<std::size_t>(best_at)].staged_best.get();
      std::swap_ranges(staged, staged + genes_each, all_time_genes.get());
    } else {
      copy_genes(best_genes, all_time_genes.get(), genes_each);
    }
    all_time_score = best_score();
  }
}

template <class T, class Tribe> GenerationStats TribeGroup<T, Tribe>::statistics() const noexcept {
  return combined(
      count, objective(), [this](int i) { return island(first + i).statistics(); }, best_score(),
      all_time_score);
}

template <class T, class Tribe> int TribeGroup<T, Tribe>::generations() const noexcept {
  int completed = members.front().tribe->get_generations();
  for (const auto &t : members) {
    completed = std::min(completed, t.tribe->get_generations());
  }
  return completed;
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::note(Task &s) noexcept {
  IslandRecord &r = s.noted;
  r.failed = s.failure ? 1 : 0;
  if (s.tribe) {
    Kind::note(*s.tribe, r);
  } else {
    r.evaluations = 0;
    r.objective = 0;
    r.stats = GenerationStats{0, 0.0f, 0.0f, 0.0f, 0.0f};
  }
}

template <class T, class Tribe> void TribeGroup<T, Tribe>::record() noexcept {
  for (int g = first; g < first + count; ++g) {
    records.records[static_cast<std::size_t>(g)] = slot(g).noted;
  }
}

template <class T, class Tribe> Standing TribeGroup<T, Tribe>::standing() const noexcept {
  Standing all;
  for (const Task &s : members) {
    Kind::stand(*s.tribe, all);
  }
  return all;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_TRIBE_GROUP_HPP
