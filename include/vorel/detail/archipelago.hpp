// What Islands and mpi::Islands share: a block of consecutive islands of an
// island run, each with the stream that its global index gives it, built,
// cycled and migrated the same way whichever process or thread holds them;
// and the figures of every island, reduced in island order.
#ifndef VOREL_DETAIL_ARCHIPELAGO_HPP
#define VOREL_DETAIL_ARCHIPELAGO_HPP

#include "../callback.hpp"
#include "../migration.hpp"
#include "../population.hpp"
#include "../random.hpp"
#include "../settings.hpp"
#include "../statistics.hpp"
#include "best.hpp"
#include "config.hpp"
#include "genes.hpp"
#include "migrator.hpp"
#include "worker_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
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

/// What the drivers know of one island after each step: whether the step
/// failed on it, its objective, its fitness calls and its figures. Plain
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
  // By the tribes' rule (best.hpp): better in the objective's direction, and
  // a NaN counts only when every island's is.
  int best = 0;     // best current best; the lowest index among ties
  int all_time = 0; // best all-time best; the lowest index among ties

  void settle() noexcept {
    objective = static_cast<Objective>(records[0].objective);
    best = 0;
    all_time = 0;
    for (int i = 1; i < count(); ++i) {
      if (beats(objective, at(i).best, at(best).best)) {
        best = i;
      }
      if (beats(objective, at(i).all_time_best, at(all_time).all_time_best)) {
        all_time = i;
      }
    }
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

  /// The islands' figures together, in the objective's direction: the
  /// lowest generation, the best best, the mean of the means (summed in
  /// island order in double), the worst worst that is a number and the best
  /// all-time best.
  GenerationStats overall() const noexcept {
    GenerationStats all = at(0);
    double means = 0.0;
    for (int i = 0; i < count(); ++i) {
      const GenerationStats &s = at(i);
      means += static_cast<double>(s.mean);
      all.generation = std::min(all.generation, s.generation);
      if (trails(objective, s.worst, all.worst)) {
        all.worst = s.worst;
      }
    }
    all.best = at(best).best;
    all.all_time_best = at(all_time).all_time_best;
    all.mean = static_cast<float>(means / count());
    return all;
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

/// Islands `first` to `first + count - 1` of an island run of `total`, with
/// the callbacks and policy of the whole run. Island g draws from
/// island_generator(seed, g) alone: while it is built, configured and
/// cycled that stream is in force on the thread doing it, and migration
/// (a Migrator under the islands' rules) draws from it directly. Builds,
/// cycles and each island's part of a migration run on a worker pool, and
/// the thread that finishes an island's step notes its record there, so
/// that the calling thread only reduces what the islands noted.
template <class T> class Archipelago {
public:
  using fitness_fn = typename Population<T>::fitness_fn;
  using mutate_gene_fn = typename Population<T>::mutate_gene_fn;
  using random_gene_fn = typename Population<T>::random_gene_fn;
  using crossover_fn = typename Population<T>::crossover_fn;
  using mutate_fn = typename Population<T>::mutate_fn;
  using random_fn = typename Population<T>::random_fn;
  using configure_fn = Callback<void(int island, Population<T> &tribe)>;

  /// What every island is built from: each island takes a copy of the
  /// callbacks, sharing their callable objects.
  struct Shape {
    int nc;
    int clength;
    Callbacks<T> callbacks;
    configure_fn configure;
  };

  /// Checks the whole run's arguments (std::invalid_argument, std::length_error)
  /// and allocates; builds nothing and calls nothing. `threads` is the most
  /// threads, the caller included, that builds and cycles use; 0 for one per
  /// usable core.
  Archipelago(std::uint64_t seed, int total, int first, int count, const Shape &shape,
              const Migration &migration, int threads);

  /// Replaces the pool by one whose workers `start` starts.
  void set_thread_start(thread_start_fn start);

  /// Builds and configures every island of the block; an island whose build
  /// throws stays unbuilt and keeps the exception.
  void build() noexcept;
  /// Cycles every island of the block once; an island whose cycle throws
  /// keeps its generation and the exception.
  void cycle() noexcept;
  /// The exception of island `g`'s last build or cycle, null when it succeeded.
  std::exception_ptr failure(int g) const noexcept { return slot(g).failure; }

  /// Picks the emigrants of every island of the block into the table (see
  /// Migrator::pick_emigrants_of), the islands in parallel. Throws what
  /// copying a gene throws (never for trivially copyable genes), the first
  /// failing island's by index, once every island is done.
  void pick_emigrants();
  /// Puts the migrants from each island's sources, read from the table, into
  /// the islands of the block (see Migrator::take_migrants_into), the
  /// islands in parallel, and notes their records. Throws std::bad_alloc or
  /// what copying a gene throws (never for trivially copyable genes), the
  /// first failing island's by index, once every island is done: the others
  /// then have their migrants.
  void take_migrants();

  /// Island g's emigrants in the table: `migrants` scores, and `migrants`
  /// chromosomes of `length` genes one after another.
  float *emigrant_scores(int g) noexcept { return migrator.emigrant_scores(g); }
  T *emigrant_genes(int g) noexcept { return migrator.emigrant_genes(g); }
  std::size_t per_island() const noexcept { return migrator.per_island(); }

  /// Writes the records of the block's islands, as their last step noted
  /// them, into records[first..].
  void record(std::vector<IslandRecord> &records) const noexcept;
  /// The block's islands as they stand now.
  Standing standing() const noexcept;

  bool holds(int g) const noexcept { return g >= first && g < first + count; }
  Population<T> &island(int g) const noexcept { return *slot(g).island; }
  // What the migrator reaches the islands through.
  Population<T> &tribe(int g) noexcept { return *slot(g).island; }
  DrawSource &draws(int g) noexcept { return slot(g).source; }
  int length() const noexcept { return shape.clength; }
  int first_island() const noexcept { return first; }
  int island_count() const noexcept { return count; }
  const Migration &policy() const noexcept { return migrator.policy(); }

  // What a checkpoint of the run saves and restores.
  std::uint64_t seed() const noexcept { return run_seed; }
  int run_island_count() const noexcept { return total; }
  int chromosomes() const noexcept { return shape.nc; }
  /// Island g's stream, which the block must hold.
  Xoshiro256 &stream(int g) noexcept { return slot(g).source.generator; }
  const Xoshiro256 &stream(int g) const noexcept { return slot(g).source.generator; }
  /// Forgets the failures of the last step and notes every island's record
  /// anew, for a loaded state that replaces it.
  void loaded() noexcept {
    for (auto &s : slots) {
      s.failure = nullptr;
      note(s);
    }
  }

private:
  struct Slot {
    std::unique_ptr<Population<T>> island;
    DrawSource source{};
    std::exception_ptr failure;   // of the last build or cycle
    std::exception_ptr migration; // of the last part of a migration
    IslandRecord noted{};         // as the last step left the island
    std::vector<char> used;       // the migrator's scratch
  };

  Slot &slot(int g) noexcept { return slots[static_cast<std::size_t>(g - first)]; }
  const Slot &slot(int g) const noexcept { return slots[static_cast<std::size_t>(g - first)]; }
  static void build_job(void *self, int i) noexcept;
  static void cycle_job(void *self, int i) noexcept;
  static void pick_job(void *self, int i) noexcept;
  static void take_job(void *self, int i) noexcept;
  static void note(Slot &s) noexcept;
  void run_migration_step(WorkerPool::job_fn job);
  static const Migration &checked(const Migration &m, int total, int threads, const Shape &s);
  int workers() const noexcept;

  std::uint64_t run_seed;
  int total;
  int first;
  int count;
  int threads;
  Shape shape;
  Migrator<T> migrator;
  std::vector<Slot> slots;
  std::unique_ptr<WorkerPool> pool;
};

template <class T>
Archipelago<T>::Archipelago(std::uint64_t seed, int total_islands, int first_island,
                            int island_count, const Shape &s, const Migration &m, int most_threads)
    : run_seed(seed), total(total_islands), first(first_island), count(island_count),
      threads(most_threads), shape(s),
      migrator(checked(m, total_islands, most_threads, s), total_islands, s.nc, s.clength,
               MigrationRules::islands) {
  slots.resize(static_cast<std::size_t>(count));
  for (auto &sl : slots) {
    sl.used.resize(static_cast<std::size_t>(s.nc));
  }
  // One walk of jumps serves the whole block.
  Xoshiro256 g(seed);
  for (int i = 0; i < first; ++i) {
    g.jump();
  }
  for (auto &sl : slots) {
    sl.source.generator = g;
    g.jump();
  }
  pool = std::make_unique<WorkerPool>(workers());
}

// The run's arguments, checked before the migrator checks its policy.
template <class T>
const Migration &Archipelago<T>::checked(const Migration &m, int total, int threads,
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
  validate(s.nc, s.clength, sizeof(T), given_in(s.callbacks));
  return m;
}

template <class T> int Archipelago<T>::workers() const noexcept {
  return threads == 0 ? workers_for(count) : std::min(threads, count) - 1;
}

template <class T> void Archipelago<T>::set_thread_start(thread_start_fn start) {
  auto replacement = std::make_unique<WorkerPool>(workers(), start);
  pool = std::move(replacement);
}

template <class T> void Archipelago<T>::build() noexcept { pool->run(count, &build_job, this); }

template <class T> void Archipelago<T>::build_job(void *self, int i) noexcept {
  auto &a = *static_cast<Archipelago *>(self);
  Slot &s = a.slots[static_cast<std::size_t>(i)];
  const Shape &sh = a.shape;
  const StreamInForce stream(s.source);
  try {
    s.island = std::make_unique<Population<T>>(sh.nc, sh.clength, sh.callbacks);
    if (sh.configure) {
      sh.configure(a.first + i, *s.island);
    }
  } catch (...) {
    s.failure = std::current_exception();
  }
  note(s);
}

template <class T> void Archipelago<T>::cycle() noexcept {
  for (auto &s : slots) {
    s.failure = nullptr;
  }
  pool->run(count, &cycle_job, this);
}

template <class T> void Archipelago<T>::cycle_job(void *self, int i) noexcept {
  Slot &s = static_cast<Archipelago *>(self)->slots[static_cast<std::size_t>(i)];
  const StreamInForce stream(s.source);
  try {
    s.island->cycle();
  } catch (...) {
    s.failure = std::current_exception();
  }
  note(s);
}

template <class T> void Archipelago<T>::pick_job(void *self, int i) noexcept {
  auto &a = *static_cast<Archipelago *>(self);
  Slot &s = a.slots[static_cast<std::size_t>(i)];
  try {
    a.migrator.pick_emigrants_of(a, a.first + i, s.used.data());
  } catch (...) {
    s.migration = std::current_exception();
  }
}

template <class T> void Archipelago<T>::take_job(void *self, int i) noexcept {
  auto &a = *static_cast<Archipelago *>(self);
  Slot &s = a.slots[static_cast<std::size_t>(i)];
  try {
    a.migrator.take_migrants_into(a, a.first + i, s.used.data());
  } catch (...) {
    s.migration = std::current_exception();
  }
  note(s);
}

template <class T> void Archipelago<T>::pick_emigrants() { run_migration_step(&pick_job); }

template <class T> void Archipelago<T>::take_migrants() { run_migration_step(&take_job); }

template <class T> void Archipelago<T>::run_migration_step(WorkerPool::job_fn job) {
  for (auto &s : slots) {
    s.migration = nullptr;
  }
  pool->run(count, job, this);
  for (const auto &s : slots) {
    if (s.migration) {
      std::rethrow_exception(s.migration);
    }
  }
}

template <class T> void Archipelago<T>::note(Slot &s) noexcept {
  IslandRecord &r = s.noted;
  r.failed = s.failure ? 1 : 0;
  if (s.island) {
    r.evaluations = s.island->get_evaluations();
    r.objective = static_cast<std::int32_t>(s.island->get_settings().objective);
    r.stats = s.island->statistics();
  } else {
    r.evaluations = 0;
    r.objective = 0;
    r.stats = GenerationStats{0, 0.0f, 0.0f, 0.0f, 0.0f};
  }
}

template <class T> void Archipelago<T>::record(std::vector<IslandRecord> &records) const noexcept {
  for (int g = first; g < first + count; ++g) {
    records[static_cast<std::size_t>(g)] = slot(g).noted;
  }
}

template <class T> Standing Archipelago<T>::standing() const noexcept {
  Standing all;
  for (const Slot &s : slots) {
    const Population<T> &p = *s.island;
    all.minimising += p.get_settings().objective == Objective::minimise ? 1 : 0;
    all.evaluations += p.get_evaluations();
    all.most_per_cycle += p.get_size() - p.get_settings().elites;
  }
  return all;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_ARCHIPELAGO_HPP
