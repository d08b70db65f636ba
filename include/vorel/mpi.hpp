// The island model over MPI processes: mpi::Islands<T>, the run that
// vorel::Islands<T> makes, with its islands spread over the ranks of a
// communicator, and the same results bit for bit. Needs MPI: link the CMake
// target vorel::mpi. No other vorel header includes this one.
#ifndef VOREL_MPI_HPP
#define VOREL_MPI_HPP

#include "callback.hpp"
#include "checkpoint_error.hpp"
#include "detail/checkpoint_bytes.hpp"
#include "detail/checkpoint_file.hpp"
#include "detail/config.hpp"
#include "detail/island_checkpoint.hpp"
#include "detail/run_driver.hpp"
#include "detail/tribe_group.hpp"
#include "migration.hpp"
#include "nsga2.hpp"
#include "nsga_islands.hpp"
#include "population.hpp"
#include "settings.hpp"
#include "statistics.hpp"
#include "stop_rules.hpp"
#include "version.hpp"

#include <mpi.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {
namespace mpi {

/// What every rank throws when an island's build, configuration or cycle
/// threw on whichever rank holds it: the same island, rank and message on
/// every rank, so that a program reports it once (from rank 0, say) and every
/// rank can leave in order.
class IslandFailure : public std::runtime_error {
public:
  /// `what` is the failing callback's exception's message; `original` that
  /// exception itself, on the rank that holds the island, null on the others.
  IslandFailure(int island, int rank, const std::string &what, std::exception_ptr original)
      : std::runtime_error("vorel::mpi: island " + std::to_string(island) + " on rank " +
                           std::to_string(rank) + " failed: " + what),
        failed_island(island), failed_rank(rank), cause(std::move(original)) {}

  /// The lowest index of the islands that failed in the same step.
  int island() const noexcept { return failed_island; }
  /// The rank that holds that island.
  int rank() const noexcept { return failed_rank; }
  /// The exception that the island's callback threw, on the rank that holds
  /// it; null on every other rank.
  std::exception_ptr original() const noexcept { return cause; }

private:
  int failed_island;
  int failed_rank;
  std::exception_ptr cause;
};

} // namespace mpi

namespace detail {

/// A duplicate of the caller's communicator, so that the islands' collectives
/// never meet the program's own messages; freed unless MPI has been finalised.
class OwnCommunicator {
public:
  explicit OwnCommunicator(MPI_Comm from) {
    MPI_Comm_dup(from, &comm);
    // A rank that dies then stops every other rank instead of leaving it waiting.
    MPI_Comm_set_errhandler(comm, MPI_ERRORS_ARE_FATAL);
  }
  ~OwnCommunicator() {
    int finalized = 0;
    MPI_Finalized(&finalized);
    if (finalized == 0) {
      MPI_Comm_free(&comm);
    }
  }
  OwnCommunicator(const OwnCommunicator &) = delete;
  OwnCommunicator &operator=(const OwnCommunicator &) = delete;

  MPI_Comm get() const noexcept { return comm; }

private:
  MPI_Comm comm = MPI_COMM_NULL;
};

/// FNV-1a over the bytes of the values fed to it.
class SettingsHash {
public:
  template <class V> void add(const V &v) noexcept {
    static_assert(std::is_trivially_copyable_v<V>, "hash plain values only");
    unsigned char bytes[sizeof(V)];
    std::memcpy(bytes, &v, sizeof(V));
    for (unsigned char b : bytes) {
      value = (value ^ b) * 0x100000001b3ULL;
    }
  }
  std::uint64_t get() const noexcept { return value; }

private:
  std::uint64_t value = 0xcbf29ce484222325ULL;
};

inline std::string message_of(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

/// The communicator of an Islands object, refused when MPI is not running.
inline MPI_Comm initialised(MPI_Comm comm) {
  int running = 0;
  MPI_Initialized(&running);
  int finished = 0;
  MPI_Finalized(&finished);
  if (running == 0 || finished != 0) {
    throw std::logic_error("vorel::mpi: MPI must be initialised (MPI_Init or MPI_Init_thread), "
                           "and not finalised, before mpi::Islands is built");
  }
  return comm;
}

/// `text` from rank `root` of `comm`, on every rank. Collective.
inline std::string broadcast_text(std::string text, int root, MPI_Comm comm) {
  int size = static_cast<int>(text.size());
  MPI_Bcast(&size, 1, MPI_INT, root, comm);
  text.resize(static_cast<std::size_t>(size));
  MPI_Bcast(&text[0], size, MPI_CHAR, root, comm);
  return text;
}

/// What an island run over MPI processes does whatever its tribes are: the
/// communicator, the blocks of islands that the ranks hold, the exchange of
/// the islands' records after each step and of the emigrants in a
/// migration, the stop rules and errors that every rank agrees on. The
/// faces (mpi::Islands, mpi::NsgaIslands) build on it.
template <class T, class Tribe> class RankedGroup {
protected:
  using Group = TribeGroup<T, Tribe>;
  using Shape = typename Group::Shape;
  using Score = typename Group::Score;

  /// `count` islands over the ranks of a duplicate of `comm`; throws
  /// std::logic_error when MPI is not running. Collective.
  RankedGroup(MPI_Comm c, int count) : comm(initialised(c)), total(count) {
    MPI_Comm_rank(comm.get(), &my_rank);
    MPI_Comm_size(comm.get(), &rank_count);
  }

  void check_same_settings(std::uint64_t hash) const;
  void start(std::uint64_t seed, int islands, const Shape &shape, const Migration &migration,
             int threads);
  void exchange_records();
  Standing standing() const;
  void check_same_rules(const StopRules &rules) const;
  void check_ready_to_step() const;
  [[noreturn]] void report(int failed_island) const;
  void migrate_now();
  void check_in_step() const;
  void check_index(int index) const;
  int owner(int index) const;
  void agree(const std::exception_ptr &failure) const;
  void throw_agreed(int lowest, const std::exception_ptr &failure) const;
  int block_start(int r) const noexcept;
  // Every island's record, exchanged after each step.
  const Board &board() const noexcept { return islands->board(); }

  /// The steps of a run with every decision taken together: agree() joins
  /// the clocks and observers, and `failure` holds what this rank's
  /// observer threw. The lowest failing rank, else rank_count when any
  /// rank stops.
  template <class Steps> struct Agreeing : Steps {
    const RankedGroup *group;
    std::exception_ptr *failure;
    bool agree(bool stop) {
      const int n = group->rank_count;
      const int mine = *failure ? group->my_rank : (stop ? n : n + 1);
      int lowest = n + 1;
      MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, group->comm.get());
      group->throw_agreed(lowest < n ? lowest : n, *failure);
      return lowest == n;
    }
  };

  OwnCommunicator comm;
  int my_rank = 0;
  int rank_count = 1;
  int total = 0;
  std::unique_ptr<Group> islands;
  std::vector<int> record_counts; // bytes of records per rank
  std::vector<int> record_offsets;
  std::vector<int> wire_counts; // bytes of emigrants per rank
  std::vector<int> wire_offsets;
  std::vector<unsigned char> wire;
  bool out_of_step = false;
};

/// `observer`, catching what it throws into `failure` and then stopping, so
/// that every rank can learn of it; empty when `observer` is.
template <class Stats>
Callback<bool(const Stats &)> caught(const Callback<bool(const Stats &)> &observer,
                                     std::exception_ptr &failure) {
  if (!observer) {
    return {};
  }
  return [&observer, &failure](const Stats &s) {
    try {
      return observer(s);
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
}

/// The migration policy's fields into `h`.
inline void hash_migration(SettingsHash &h, const Migration &m) noexcept {
  h.add(m.topology);
  h.add(m.interval);
  h.add(m.migrants);
  h.add(m.emigrants);
  h.add(m.tournament_size);
  h.add(m.replacement);
  if (m.topology == Topology::graph) {
    h.add(m.links.size());
    for (const Link &l : m.links) {
      h.add(l.from);
      h.add(l.to);
    }
  }
}

template <class T, class Tribe>
void RankedGroup<T, Tribe>::check_same_settings(std::uint64_t hash) const {
  std::vector<std::uint64_t> all(static_cast<std::size_t>(rank_count));
  MPI_Allgather(&hash, 1, MPI_UINT64_T, all.data(), 1, MPI_UINT64_T, comm.get());
  for (int r = 1; r < rank_count; ++r) {
    if (all[static_cast<std::size_t>(r)] != all[0]) {
      throw std::invalid_argument(
          "vorel::mpi: rank " + std::to_string(r) +
          " built its islands with other arguments than rank 0 (seed, island count, shape, "
          "callbacks given or migration policy); every rank must pass the same");
    }
  }
}

template <class T, class Tribe> int RankedGroup<T, Tribe>::block_start(int r) const noexcept {
  return static_cast<int>(static_cast<long long>(r) * total / rank_count);
}

// Every rank checks the same arguments, so every rank refuses the same ones
// with the same exception; a failure that differs between ranks (memory)
// reaches the other ranks with its message.
template <class T, class Tribe>
void RankedGroup<T, Tribe>::start(std::uint64_t seed, int count, const Shape &shape,
                                  const Migration &migration, int threads) {
  std::exception_ptr failure;
  try {
    const int first = block_start(my_rank);
    islands = std::make_unique<Group>(seed, count, first, block_start(my_rank + 1) - first, shape,
                                      migration, threads);
    const std::size_t island_bytes =
        islands->per_island() * (islands->score_width() * sizeof(Score) +
                                 static_cast<std::size_t>(islands->length()) * sizeof(T));
    if (island_bytes > static_cast<std::size_t>(INT_MAX) / static_cast<std::size_t>(count)) {
      throw std::length_error("vorel::mpi: the emigrants of all islands do not fit in one message");
    }
    wire.resize(static_cast<std::size_t>(count) * island_bytes);
    for (int r = 0; r < rank_count; ++r) {
      const int from = block_start(r);
      const int held = block_start(r + 1) - from;
      record_offsets.push_back(from * static_cast<int>(sizeof(IslandRecord)));
      record_counts.push_back(held * static_cast<int>(sizeof(IslandRecord)));
      wire_offsets.push_back(from * static_cast<int>(island_bytes));
      wire_counts.push_back(held * static_cast<int>(island_bytes));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  const int mine = failure ? my_rank : rank_count;
  int lowest = rank_count;
  MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, comm.get());
  if (lowest == rank_count) {
    return;
  }
  const std::string what =
      broadcast_text(lowest == my_rank ? message_of(failure) : std::string(), lowest, comm.get());
  if (failure) {
    std::rethrow_exception(failure);
  }
  throw std::runtime_error("vorel::mpi: rank " + std::to_string(lowest) +
                           " could not set up its islands: " + what);
}

template <class T, class Tribe> void RankedGroup<T, Tribe>::exchange_records() {
  islands->record();
  MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_BYTE, islands->board().records.data(), record_counts.data(),
                 record_offsets.data(), MPI_BYTE, comm.get());
  islands->board().settle();
  const int failed = board().first_failed();
  if (failed >= 0) {
    out_of_step = true;
    report(failed);
  }
}

// The islands of every rank as they stand now, summed over the ranks.
template <class T, class Tribe> Standing RankedGroup<T, Tribe>::standing() const {
  const Standing mine = islands->standing();
  long long in[3] = {mine.minimising, mine.evaluations, mine.most_per_cycle};
  long long all[3] = {0, 0, 0};
  MPI_Allreduce(in, all, 3, MPI_LONG_LONG, MPI_SUM, comm.get());
  return {all[0], all[1], all[2]};
}

template <class T, class Tribe> void RankedGroup<T, Tribe>::check_ready_to_step() const {
  check_in_step();
  refuse_mixed_objectives(standing(), total, "vorel::mpi");
}

template <class T, class Tribe>
void RankedGroup<T, Tribe>::check_same_rules(const StopRules &r) const {
  SettingsHash h;
  const auto add = [&h](const auto &rule) {
    h.add(rule.has_value());
    if (rule) {
      h.add(*rule);
    }
  };
  add(r.target);
  add(r.max_generations);
  add(r.stall_generations);
  h.add(r.time_limit.has_value());
  if (r.time_limit) {
    h.add(r.time_limit->count());
  }
  add(r.max_evaluations);
  h.add(static_cast<bool>(r.observer));
  h.add(r.hypervolume_stall.has_value());
  const std::uint64_t hash = h.get();
  std::vector<std::uint64_t> all(static_cast<std::size_t>(rank_count));
  MPI_Allgather(&hash, 1, MPI_UINT64_T, all.data(), 1, MPI_UINT64_T, comm.get());
  for (int other = 1; other < rank_count; ++other) {
    if (all[static_cast<std::size_t>(other)] != all[0]) {
      throw std::invalid_argument("vorel::mpi: rank " + std::to_string(other) +
                                  " runs the islands by other stop rules than rank 0; every "
                                  "rank must pass the same");
    }
  }
}

template <class T, class Tribe> void RankedGroup<T, Tribe>::report(int failed_island) const {
  const int holder = owner(failed_island);
  const bool here = holder == my_rank;
  const std::exception_ptr original = here ? islands->failure(failed_island) : nullptr;
  const std::string what =
      broadcast_text(here ? message_of(original) : std::string(), holder, comm.get());
  throw mpi::IslandFailure(failed_island, holder, what, original);
}

template <class T, class Tribe> void RankedGroup<T, Tribe>::check_index(int index) const {
  if (index < 0 || index >= total) {
    throw std::out_of_range("vorel::mpi: island index out of range");
  }
}

template <class T, class Tribe> int RankedGroup<T, Tribe>::owner(int index) const {
  check_index(index);
  int r = static_cast<int>(static_cast<long long>(index) * rank_count / total);
  // The division can land one block early or late; step to the block that holds it.
  while (block_start(r) > index) {
    --r;
  }
  while (block_start(r + 1) <= index) {
    ++r;
  }
  return r;
}

template <class T, class Tribe> void RankedGroup<T, Tribe>::check_in_step() const {
  if (out_of_step) {
    throw std::logic_error("vorel::mpi: the islands are out of step since a step failed");
  }
}

// The emigrants of island g travel as its scores, then its chromosomes.
template <class T, class Tribe> void RankedGroup<T, Tribe>::migrate_now() {
  islands->pick_emigrants();
  const std::size_t scores = islands->per_island() * islands->score_width() * sizeof(Score);
  const std::size_t chromosomes =
      islands->per_island() * static_cast<std::size_t>(islands->length()) * sizeof(T);
  const auto at = [&](int g) {
    return wire.data() + static_cast<std::size_t>(g) * (scores + chromosomes);
  };
  const int first = islands->first_island();
  for (int g = first; g < first + islands->island_count(); ++g) {
    std::memcpy(at(g), islands->emigrant_scores(g), scores);
    std::memcpy(at(g) + scores, islands->emigrant_genes(g), chromosomes);
  }
  MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_BYTE, wire.data(), wire_counts.data(), wire_offsets.data(),
                 MPI_BYTE, comm.get());
  for (int g = 0; g < total; ++g) {
    if (!islands->holds(g)) {
      std::memcpy(islands->emigrant_scores(g), at(g), scores);
      std::memcpy(islands->emigrant_genes(g), at(g) + scores, chromosomes);
    }
  }
  islands->take_migrants();
  exchange_records();
}

// An error on some ranks becomes the same error on every rank: the lowest
// failing rank's, a CheckpointError keeping its fault and error number.
template <class T, class Tribe>
void RankedGroup<T, Tribe>::agree(const std::exception_ptr &failure) const {
  const int mine = failure ? my_rank : rank_count;
  int lowest = rank_count;
  MPI_Allreduce(&mine, &lowest, 1, MPI_INT, MPI_MIN, comm.get());
  throw_agreed(lowest, failure);
}

// Collective when `lowest`, the lowest failing rank that every rank has
// agreed on, is a rank; returns at once when it is rank_count.
template <class T, class Tribe>
void RankedGroup<T, Tribe>::throw_agreed(int lowest, const std::exception_ptr &failure) const {
  if (lowest == rank_count) {
    return;
  }
  int code[2] = {-1, 0};
  if (lowest == my_rank) {
    try {
      std::rethrow_exception(failure);
    } catch (const CheckpointError &e) {
      code[0] = static_cast<int>(e.fault());
      code[1] = e.system_error();
    } catch (...) {
    }
  }
  MPI_Bcast(code, 2, MPI_INT, lowest, comm.get());
  std::string what =
      broadcast_text(lowest == my_rank ? message_of(failure) : std::string(), lowest, comm.get());
  if (failure) {
    std::rethrow_exception(failure);
  }
  if (code[0] < 0) {
    throw std::runtime_error("vorel::mpi: rank " + std::to_string(lowest) + ": " + what);
  }
  throw CheckpointError(static_cast<CheckpointFault>(code[0]), what, code[1]);
}

} // namespace detail

namespace mpi {

/// The island run of vorel::Islands<T> (same arguments, same streams, same
/// migration, same figures bit for bit), with its islands spread over the
/// ranks of a communicator in blocks: rank r of R holds islands r x I / R to
/// (r + 1) x I / R - 1, and builds and cycles them on its own threads.
///
/// Every rank must construct the object with the same arguments and then
/// make the same calls in the same order: the constructor, cycle(), run(),
/// migrate(), best() and all_time_best() are collective over the
/// communicator. After every step the ranks exchange every island's figures,
/// so each rank answers the other queries for every island without
/// communicating. A migration sends every island's emigrants to every rank
/// with one MPI_Allgatherv (islands x migrants x (4 + genes x sizeof(T)) bytes).
///
/// Genes go between processes as bytes, so T must be trivially copyable and
/// every rank must run on the same kind of machine (byte order, float format).
///
/// Objective: as vorel::Islands, every island must share one; each rank
/// checks it before every step with the others (one small MPI_Allreduce).
///
/// Faults: when a callback throws on any rank, every rank throws the same
/// IslandFailure at the end of that step. Different arguments on different
/// ranks are refused by every rank at construction with
/// std::invalid_argument. The object's communicator reports MPI errors as
/// fatal, so a rank that dies (or whose messages fail) ends the job as the
/// MPI library and launcher do, instead of leaving the others waiting.
///
/// Threads: as vorel::Islands. Only the thread that drives the object calls
/// MPI, so MPI needs initialising with at least MPI_THREAD_FUNNELED when
/// `threads` is not 1. One thread per rank drives the object.
template <class T> class Islands : private detail::RankedGroup<T, Population<T>> {
  static_assert(std::is_trivially_copyable_v<T>,
                "vorel::mpi::Islands sends genes between processes as bytes: the gene type T "
                "must be trivially copyable");
  using Base = detail::RankedGroup<T, Population<T>>;

public:
  using fitness_fn = typename Population<T>::fitness_fn;
  using mutate_gene_fn = typename Population<T>::mutate_gene_fn;
  using random_gene_fn = typename Population<T>::random_gene_fn;
  using crossover_fn = typename Population<T>::crossover_fn;
  using mutate_fn = typename Population<T>::mutate_fn;
  using random_fn = typename Population<T>::random_fn;
  /// See vorel::Islands::configure_fn; called on the rank that holds the island.
  using configure_fn = Callback<void(int island, Population<T> &tribe)>;
  /// Starts a thread, with pthread_create's signature and meaning of the result.
  using thread_start_fn = detail::thread_start_fn;

  /// Collective. Checks that every rank of `comm` passed the same seed,
  /// island count, shape, migration policy and the same callbacks given (by
  /// which are null), then builds this rank's islands as vorel::Islands
  /// builds them, on up to `threads` threads (0: one per core this rank may use).
  /// Throws std::logic_error when MPI is not initialised; on every rank,
  /// std::invalid_argument when the ranks' arguments differ, or what
  /// vorel::Islands throws for the same arguments; IslandFailure on every rank
  /// when building or configuring an island throws.
  Islands(MPI_Comm comm, std::uint64_t seed, int islands, int nc, int clength, fitness_fn f,
          mutate_gene_fn mgene, random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom,
          random_fn rcustom, const Migration &migration = Migration{},
          configure_fn configure = nullptr, int threads = 0);
  /// Collective; as vorel::Islands' constructor from Callbacks, which every
  /// rank must give alike (the same members given; the same behaviour).
  Islands(MPI_Comm comm, std::uint64_t seed, int islands, int nc, int clength,
          Callbacks<T> callbacks, const Migration &migration = Migration{},
          configure_fn configure = nullptr, int threads = 0);
  /// Releases this rank's islands and frees the duplicate communicator, which
  /// MPI counts as collective: destroy the object on every rank, before
  /// MPI_Finalize (after it, only the islands are released).
  ~Islands() = default;
  Islands(const Islands &) = delete;
  Islands &operator=(const Islands &) = delete;

  /// This process's rank in the communicator.
  int rank() const noexcept;
  /// Number of ranks.
  int ranks() const noexcept;
  /// The rank that holds island `index`; throws std::out_of_range for a bad index.
  using detail::RankedGroup<T, Population<T>>::owner;
  /// The first island that this rank holds.
  int first_island() const noexcept;
  /// Number of islands that this rank holds (0 when there are more ranks than islands).
  int local_island_count() const noexcept;

  /// Replaces the function that starts this rank's workers (see vorel::Islands).
  void set_thread_start(thread_start_fn start);

  /// Number of islands of the whole run.
  int get_island_count() const noexcept;
  /// The migration policy in force.
  const Migration &get_migration() const noexcept;
  /// Island `index`, which this rank must hold; throws std::out_of_range otherwise.
  Population<T> &island(int index);
  /// Population::statistics() of any island, as of the last step; throws
  /// std::out_of_range for a bad index. Not collective.
  GenerationStats island_statistics(int index) const;
  /// The islands' figures together, as vorel::Islands::statistics(). Not collective.
  GenerationStats statistics() const noexcept;
  /// The run's objective, as vorel::Islands. Not collective.
  Objective get_objective() const noexcept;
  /// Fitness calls of every island on every rank, summed, as of the last
  /// step: the same on every rank. Not collective.
  long long get_evaluations() const noexcept;
  /// As vorel::Islands. Not collective.
  int get_best_island() const noexcept;
  /// As vorel::Islands. Not collective.
  float get_best_score() const noexcept;
  /// As vorel::Islands. Not collective.
  int get_all_time_best_island() const noexcept;
  /// As vorel::Islands. Not collective.
  float get_all_time_best_score() const noexcept;
  /// As vorel::Islands. Not collective.
  int get_generations() const noexcept;
  /// Collective: the genes of get_best_island()'s current best, on every rank.
  std::vector<T> best();
  /// Collective: the genes of get_all_time_best_island()'s all-time best, on every rank.
  std::vector<T> all_time_best();

  /// Collective; as vorel::Islands::run, with the same stopping generation on every rank.
  bool run(float target_score, int max_generations);
  /// Collective; as vorel::Islands::run(const StopRules &), stopping at the
  /// same generation on every rank, with the budget counted over every
  /// rank's islands. Every rank must pass the same rules (the observer given
  /// on all or none): different ones are refused by every rank with
  /// std::invalid_argument before any cycle. The time limit is up when it is
  /// on any rank's clock, and the observer stops the run when it returns
  /// false on any rank; when it throws on some ranks, every rank throws (the
  /// original where it was thrown, std::runtime_error with its message
  /// elsewhere).
  StopReason run(const StopRules &rules);
  /// Collective; as vorel::Islands::cycle, except that a failing island makes
  /// every rank throw IslandFailure.
  void cycle();
  /// Collective; as vorel::Islands::migrate.
  void migrate();

  /// Collective: the checkpoint of the whole run, which rank 0 gathers from
  /// every rank: on rank 0 the bytes that vorel::encode_checkpoint gives for
  /// the same run in one process, whatever the number of ranks and threads;
  /// empty on the others. Draws nothing and changes nothing. Throws
  /// std::logic_error on every rank when the islands are out of step,
  /// std::length_error when a rank's islands exceed one message, std::bad_alloc.
  std::vector<unsigned char> encode_checkpoint();
  /// Collective: rank 0 saves encode_checkpoint() to `path` as
  /// vorel::save_checkpoint does, crash-safely; the other ranks write
  /// nothing. When saving fails, every rank throws the same CheckpointError,
  /// and the file at `path` is as vorel::save_checkpoint leaves it.
  void save_checkpoint(const std::string &path);
  /// Collective: rank 0 reads the checkpoint at `path` and sends it to every
  /// rank, which checks all of it and takes the islands it holds. The file
  /// may come from vorel::Islands or from mpi::Islands on any number of ranks
  /// and threads, and must match as vorel::decode_checkpoint requires for
  /// vorel::Islands; the run then continues as the saved one would have.
  /// When any rank refuses it, every rank throws the same CheckpointError
  /// and nothing changes on any rank.
  void load_checkpoint(const std::string &path);

private:
  using Base::agree;
  using Base::board;
  using Base::check_in_step;
  using Base::check_index;
  using Base::check_ready_to_step;
  using Base::check_same_rules;
  using Base::check_same_settings;
  using Base::comm;
  using Base::exchange_records;
  using Base::islands;
  using Base::migrate_now;
  using Base::my_rank;
  using Base::out_of_step;
  using Base::rank_count;
  using Base::standing;
  using Base::start;
  using Base::total;
  using typename Base::Shape;

  std::uint64_t settings_hash(std::uint64_t seed, int islands, int nc, int clength,
                              const Shape &shape, const Migration &migration) const noexcept;
  std::vector<T> genes_from(int island, bool all_time);
  friend struct detail::RunFace<Islands>;
};

} // namespace mpi

namespace detail {

/// The islands over processes as the run driver sees them: the figures as of
/// the last step, the same on every rank; the evaluations counted over the
/// ranks (one MPI_Allreduce each).
template <class T> struct RunFace<mpi::Islands<T>> {
  static Objective objective(const mpi::Islands<T> &i) noexcept { return i.get_objective(); }
  static float score_to_meet(const mpi::Islands<T> &i) noexcept {
    return i.get_all_time_best_score();
  }
  static long long evaluations(const mpi::Islands<T> &i) { return i.standing().evaluations; }
  static long long most_per_cycle(const mpi::Islands<T> &i) { return i.standing().most_per_cycle; }
  static void cycle(mpi::Islands<T> &i) { i.cycle(); }
};

} // namespace detail

namespace mpi {

template <class T>
Islands<T>::Islands(MPI_Comm c, std::uint64_t seed, int count, int nc, int clength, fitness_fn f,
                    mutate_gene_fn mgene, random_gene_fn rgene, crossover_fn ccustom,
                    mutate_fn mcustom, random_fn rcustom, const Migration &migration,
                    configure_fn configure, int threads)
    : Islands(c, seed, count, nc, clength,
              detail::plain_callbacks<T>(f, mgene, rgene, ccustom, mcustom, rcustom), migration,
              std::move(configure), threads) {}

template <class T>
Islands<T>::Islands(MPI_Comm c, std::uint64_t seed, int count, int nc, int clength,
                    Callbacks<T> callbacks, const Migration &migration, configure_fn configure,
                    int threads)
    : Base(c, count) {
  const Shape shape{nc, clength, std::move(callbacks), std::move(configure)};
  check_same_settings(settings_hash(seed, count, nc, clength, shape, migration));
  start(seed, count, shape, migration, threads);
  islands->build();
  exchange_records();
  detail::refuse_mixed_objectives(board(), "vorel::mpi");
}

template <class T>
std::uint64_t Islands<T>::settings_hash(std::uint64_t seed, int count, int nc, int clength,
                                        const Shape &s, const Migration &m) const noexcept {
  detail::SettingsHash h;
  h.add(VOREL_VERSION_MAJOR);
  h.add(VOREL_VERSION_MINOR);
  h.add(sizeof(T));
  h.add(seed);
  h.add(count);
  h.add(nc);
  h.add(clength);
  const Callbacks<T> &c = s.callbacks;
  for (bool given : {static_cast<bool>(c.fitness), static_cast<bool>(c.mutate_gene),
                     static_cast<bool>(c.mutate_gene_at), static_cast<bool>(c.random_gene),
                     static_cast<bool>(c.random_gene_at), static_cast<bool>(c.crossover),
                     static_cast<bool>(c.mutate), static_cast<bool>(c.random),
                     static_cast<bool>(c.after_scoring), static_cast<bool>(s.configure)}) {
    h.add(given);
  }
  detail::hash_migration(h, m);
  return h.get();
}

template <class T> int Islands<T>::rank() const noexcept { return my_rank; }

template <class T> int Islands<T>::ranks() const noexcept { return rank_count; }

template <class T> int Islands<T>::first_island() const noexcept { return islands->first_island(); }

template <class T> int Islands<T>::local_island_count() const noexcept {
  return islands->island_count();
}

template <class T> void Islands<T>::set_thread_start(thread_start_fn start_thread) {
  islands->set_threads(islands->thread_limit(), start_thread);
}

template <class T> int Islands<T>::get_island_count() const noexcept { return total; }

template <class T> const Migration &Islands<T>::get_migration() const noexcept {
  return islands->policy();
}

template <class T> Population<T> &Islands<T>::island(int index) {
  check_index(index);
  if (!islands->holds(index)) {
    throw std::out_of_range("vorel::mpi: island " + std::to_string(index) + " is held by rank " +
                            std::to_string(owner(index)) + ", not by rank " +
                            std::to_string(my_rank));
  }
  return islands->island(index);
}

template <class T> GenerationStats Islands<T>::island_statistics(int index) const {
  check_index(index);
  return board().at(index);
}

template <class T> GenerationStats Islands<T>::statistics() const noexcept {
  return board().overall();
}

template <class T> Objective Islands<T>::get_objective() const noexcept {
  return board().objective;
}

template <class T> long long Islands<T>::get_evaluations() const noexcept {
  return board().evaluations();
}

template <class T> int Islands<T>::get_best_island() const noexcept { return board().best; }

template <class T> float Islands<T>::get_best_score() const noexcept {
  return board().at(board().best).best;
}

template <class T> int Islands<T>::get_all_time_best_island() const noexcept {
  return board().all_time;
}

template <class T> float Islands<T>::get_all_time_best_score() const noexcept {
  return board().at(board().all_time).all_time_best;
}

template <class T> int Islands<T>::get_generations() const noexcept {
  return board().generations();
}

template <class T> std::vector<T> Islands<T>::genes_from(int index, bool all_time) {
  const int holder = owner(index);
  const auto length = static_cast<std::size_t>(islands->length());
  // An array rather than the vector itself, which packs bool genes into bits.
  const std::unique_ptr<T[]> genes(new T[length]());
  if (holder == my_rank) {
    const Population<T> &p = islands->island(index);
    const T *from = all_time ? p.get_all_time_best() : p.get_best();
    std::memcpy(genes.get(), from, length * sizeof(T));
  }
  MPI_Bcast(genes.get(), static_cast<int>(length * sizeof(T)), MPI_BYTE, holder, comm.get());
  return std::vector<T>(genes.get(), genes.get() + length);
}

template <class T> std::vector<T> Islands<T>::best() { return genes_from(board().best, false); }

template <class T> std::vector<T> Islands<T>::all_time_best() {
  return genes_from(board().all_time, true);
}

template <class T> bool Islands<T>::run(float target_score, int max_generations) {
  return detail::run_to_target(target_score, max_generations, detail::CycleSteps<Islands>(*this));
}

// Every decision of the loop is taken together: the figures are the same on
// every rank, the budget is counted over the ranks, and agree() joins the
// clocks and observers.
template <class T> StopReason Islands<T>::run(const StopRules &rules) {
  check_same_rules(rules);
  std::exception_ptr observer_failure;
  StopRules joined = rules;
  joined.observer = detail::caught(rules.observer, observer_failure);
  using Joined = typename Base::template Agreeing<detail::CycleSteps<Islands>>;
  return detail::drive(joined,
                       Joined{{detail::CycleSteps<Islands>(*this)}, this, &observer_failure});
}

template <class T> void Islands<T>::cycle() {
  check_ready_to_step();
  islands->cycle();
  exchange_records();
  if (detail::migration_due(get_migration().interval, get_generations())) {
    migrate_now();
  }
}

template <class T> void Islands<T>::migrate() {
  check_ready_to_step();
  migrate_now();
}

template <class T> std::vector<unsigned char> Islands<T>::encode_checkpoint() {
  check_in_step();
  using Saver = detail::IslandRunCheckpoint<T>;
  detail::ByteWriter part(islands->island_count() > 0
                              ? Saver::island_bytes(*islands) *
                                    static_cast<std::size_t>(islands->island_count())
                              : 0);
  Saver::put_islands(part, *islands);
  if (part.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("vorel::mpi: this rank's islands do not fit in one message");
  }
  const int mine = static_cast<int>(part.size());
  std::vector<int> sizes(static_cast<std::size_t>(rank_count));
  MPI_Gather(&mine, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, comm.get());
  std::vector<int> offsets(static_cast<std::size_t>(rank_count));
  std::size_t all = 0;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    offsets[r] = static_cast<int>(all);
    all += static_cast<std::size_t>(sizes[r]);
  }
  // Only rank 0 holds every island; its head and the gathered blocks in rank
  // order are the islands in index order.
  detail::ByteWriter out = detail::begin_frame(detail::CheckpointKind::island_run, 256 + all);
  unsigned char *into = nullptr;
  if (my_rank == 0) {
    if (all > static_cast<std::size_t>(INT_MAX)) {
      throw std::length_error("vorel::mpi: the islands do not fit in one message");
    }
    Saver::put_head(out, *islands, get_generations());
    into = out.extend(all);
  }
  MPI_Gatherv(part.data(), mine, MPI_BYTE, into, sizes.data(), offsets.data(), MPI_BYTE, 0,
              comm.get());
  if (my_rank != 0) {
    return {};
  }
  return detail::seal_frame(out);
}

template <class T> void Islands<T>::save_checkpoint(const std::string &path) {
  const std::vector<unsigned char> bytes = encode_checkpoint();
  std::exception_ptr failure;
  if (my_rank == 0) {
    try {
      detail::write_file_atomically(path, bytes.data(), bytes.size(), detail::system_file_ops());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  agree(failure);
}

template <class T> void Islands<T>::load_checkpoint(const std::string &path) {
  std::vector<unsigned char> bytes;
  std::exception_ptr failure;
  if (my_rank == 0) {
    try {
      bytes = detail::read_checkpoint_file(path);
      if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw CheckpointError(CheckpointFault::io, "vorel::mpi: cannot load checkpoint '" + path +
                                                       "': too large for one message");
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  agree(failure);
  int size = static_cast<int>(bytes.size());
  MPI_Bcast(&size, 1, MPI_INT, 0, comm.get());
  bytes.resize(static_cast<std::size_t>(size));
  MPI_Bcast(bytes.data(), size, MPI_BYTE, 0, comm.get());
  detail::IslandRunImage<T> image;
  const std::string source = "checkpoint '" + path + "'";
  try {
    detail::ByteReader in =
        detail::open_frame(bytes.data(), bytes.size(), detail::CheckpointKind::island_run, source);
    image = detail::IslandRunCheckpoint<T>::read(in, *islands);
    detail::IslandRunCheckpoint<T>::reserve(*islands, image);
  } catch (...) {
    failure = std::current_exception();
  }
  agree(failure);
  detail::IslandRunCheckpoint<T>::commit(*islands, image);
  out_of_step = false;
  exchange_records();
}

/// The island run of vorel::NsgaIslands<T> (same arguments, streams,
/// migration and results bit for bit) with its islands spread over the
/// ranks of a communicator in blocks, as mpi::Islands spreads those of
/// vorel::Islands; the class comment of mpi::Islands holds here too, for
/// every rank making the same calls, the faults, and threads. After every
/// step the ranks exchange every island's record and the members of every
/// island's front (genes, objectives, violation), so that each rank answers
/// the queries below for the whole run without communicating.
///
/// Checkpoints are not offered: an mpi::NsgaIslands has no checkpoint
/// functions.
template <class T> class NsgaIslands : private detail::RankedGroup<T, Nsga2<T>> {
  static_assert(std::is_trivially_copyable_v<T>,
                "vorel::mpi::NsgaIslands sends genes between processes as bytes: the gene type "
                "T must be trivially copyable");
  using Base = detail::RankedGroup<T, Nsga2<T>>;

public:
  /// Collective. Checks that every rank of `comm` passed the same seed,
  /// island count, settings (scoring_threads aside), directions, migration
  /// policy and the same callbacks given, then builds this rank's islands
  /// as vorel::NsgaIslands builds them. Throws std::logic_error when MPI is
  /// not initialised; on every rank, std::invalid_argument when the ranks'
  /// arguments differ, or what vorel::NsgaIslands throws for the same
  /// arguments; IslandFailure on every rank when building an island throws.
  NsgaIslands(MPI_Comm comm, std::uint64_t seed, int islands, Nsga2Settings settings,
              MultiObjective<T> objectives, Callbacks<T> operators,
              const Migration &migration = Migration{}, int threads = 0);
  /// Collective; as above, each island an Nsga3 with reference directions.
  NsgaIslands(MPI_Comm comm, std::uint64_t seed, int islands, Nsga2Settings settings,
              std::vector<double> directions, MultiObjective<T> objectives, Callbacks<T> operators,
              const Migration &migration = Migration{}, int threads = 0);
  NsgaIslands(const NsgaIslands &) = delete;
  NsgaIslands &operator=(const NsgaIslands &) = delete;

  /// This process's rank in the communicator.
  int rank() const noexcept { return this->my_rank; }
  /// Number of ranks.
  int ranks() const noexcept { return this->rank_count; }
  /// The rank that holds island `index`; throws std::out_of_range for a bad index.
  using Base::owner;
  /// The first island that this rank holds.
  int first_island() const noexcept { return this->islands->first_island(); }
  /// Number of islands that this rank holds.
  int local_island_count() const noexcept { return this->islands->island_count(); }

  /// Number of islands of the whole run.
  int island_count() const noexcept { return this->total; }
  /// The migration policy in force.
  const Migration &migration() const noexcept { return this->islands->policy(); }
  /// Island `index`, which this rank must hold; throws std::out_of_range otherwise.
  const Nsga2<T> &island(int index) const;
  /// As vorel::NsgaIslands, as of the last step. Not collective.
  int generations() const noexcept { return this->board().generations(); }
  /// Fitness calls of every island on every rank, as of the last step. Not collective.
  long long evaluations() const noexcept { return this->board().evaluations(); }
  /// vorel::NsgaIslands::front_points() of the same run, on every rank, as
  /// of the last step. Not collective.
  const std::vector<FrontPoint<T>> &front_points() const noexcept { return run_front; }
  /// As vorel::NsgaIslands. Not collective.
  double hypervolume() const;
  /// As vorel::NsgaIslands. Not collective.
  FrontStats statistics() const;

  /// Collective; as vorel::NsgaIslands::run, stopping at the same
  /// generation on every rank, as mpi::Islands::run(const StopRules &)
  /// does (the same rules and the observer given on every rank or none).
  StopReason run(const StopRules &rules, const Callback<bool(const FrontStats &)> &observer = {});
  /// Collective; as vorel::NsgaIslands::cycle, except that a failing island
  /// makes every rank throw IslandFailure.
  void cycle();
  /// Collective; as vorel::NsgaIslands::migrate.
  void migrate();

private:
  NsgaIslands(MPI_Comm comm, std::uint64_t seed, int islands, const detail::NsgaShape<T> &shape,
              const Migration &migration, int threads);
  std::uint64_t settings_hash(std::uint64_t seed, const detail::NsgaShape<T> &shape,
                              const Migration &migration) const noexcept;
  void gather_fronts();
  std::vector<unsigned char> local_fronts() const;
  void take_fronts(const std::vector<unsigned char> &bytes);

  Nsga2Settings settings;
  std::vector<FrontPoint<T>> run_front;
  std::size_t feasible = 0;
};

template <class T>
NsgaIslands<T>::NsgaIslands(MPI_Comm c, std::uint64_t seed, int count, Nsga2Settings s,
                            MultiObjective<T> objectives, Callbacks<T> operators,
                            const Migration &policy, int threads)
    : NsgaIslands(
          c, seed, count,
          detail::NsgaShape<T>{std::move(s), {}, std::move(objectives), std::move(operators)},
          policy, threads) {}

template <class T>
NsgaIslands<T>::NsgaIslands(MPI_Comm c, std::uint64_t seed, int count, Nsga2Settings s,
                            std::vector<double> directions, MultiObjective<T> objectives,
                            Callbacks<T> operators, const Migration &policy, int threads)
    : NsgaIslands(c, seed, count,
                  detail::NsgaShape<T>{s, detail::checked_directions(std::move(directions), s),
                                       std::move(objectives), std::move(operators)},
                  policy, threads) {}

template <class T>
NsgaIslands<T>::NsgaIslands(MPI_Comm c, std::uint64_t seed, int count,
                            const detail::NsgaShape<T> &shape, const Migration &policy, int threads)
    : Base(c, count), settings(shape.settings) {
  this->check_same_settings(settings_hash(seed, shape, policy));
  this->start(seed, count, shape, policy, threads);
  this->islands->build();
  this->exchange_records();
  gather_fronts();
}

template <class T>
std::uint64_t NsgaIslands<T>::settings_hash(std::uint64_t seed, const detail::NsgaShape<T> &shape,
                                            const Migration &m) const noexcept {
  detail::SettingsHash h;
  h.add(VOREL_VERSION_MAJOR);
  h.add(VOREL_VERSION_MINOR);
  h.add(sizeof(T));
  h.add(seed);
  h.add(this->total);
  const Nsga2Settings &s = shape.settings;
  h.add(s.population);
  h.add(s.length);
  h.add(s.constraints);
  h.add(s.crossover_rate);
  h.add(s.crossover);
  h.add(s.mutation_rate.has_value());
  h.add(s.mutation_rate.value_or(0.0f));
  h.add(s.archive);
  for (const auto *values : {&shape.directions, &s.reference}) {
    h.add(values->size());
    for (const double v : *values) {
      h.add(v);
    }
  }
  h.add(s.senses.size());
  for (const Objective o : s.senses) {
    h.add(o);
  }
  const Callbacks<T> &c = shape.operators;
  const MultiObjective<T> &f = shape.objectives;
  for (bool given : {static_cast<bool>(f.fitness), static_cast<bool>(f.batch),
                     static_cast<bool>(f.repair), static_cast<bool>(c.random),
                     static_cast<bool>(c.random_gene), static_cast<bool>(c.random_gene_at),
                     static_cast<bool>(c.crossover), static_cast<bool>(c.mutate),
                     static_cast<bool>(c.mutate_gene), static_cast<bool>(c.mutate_gene_at)}) {
    h.add(given);
  }
  detail::hash_migration(h, m);
  return h.get();
}

template <class T> const Nsga2<T> &NsgaIslands<T>::island(int index) const {
  this->check_index(index);
  if (!this->islands->holds(index)) {
    throw std::out_of_range("vorel::mpi: island " + std::to_string(index) + " is held by rank " +
                            std::to_string(this->owner(index)) + ", not by rank " +
                            std::to_string(this->my_rank));
  }
  return this->islands->island(index);
}

// This rank's islands' front members, island after island, each as its
// island and index (int32), its violation, its objectives and its genes.
template <class T> std::vector<unsigned char> NsgaIslands<T>::local_fronts() const {
  std::vector<unsigned char> bytes;
  const auto put = [&bytes](const void *from, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(from);
    bytes.insert(bytes.end(), b, b + n);
  };
  const int first = first_island();
  for (int g = first; g < first + local_island_count(); ++g) {
    const Nsga2<T> &p = this->islands->island(g);
    for (const int i : p.front()) {
      const std::int32_t where[2] = {g, i};
      const double violation = p.violation(i);
      put(where, sizeof where);
      put(&violation, sizeof violation);
      put(p.scores(i), sizeof(double) * static_cast<std::size_t>(p.objectives()));
      put(p.genes(i), sizeof(T) * static_cast<std::size_t>(p.length()));
    }
  }
  return bytes;
}

// Every island's front members from every rank, in island order, then the
// run's front among them, as vorel::NsgaIslands picks it, and the feasible
// members of every island.
template <class T> void NsgaIslands<T>::gather_fronts() {
  const std::vector<unsigned char> mine = local_fronts();
  const int size = static_cast<int>(mine.size());
  std::vector<int> sizes(static_cast<std::size_t>(this->rank_count));
  MPI_Allgather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, this->comm.get());
  std::vector<int> offsets(sizes.size());
  int all = 0;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    offsets[r] = all;
    all += sizes[r];
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(all));
  MPI_Allgatherv(mine.data(), size, MPI_BYTE, bytes.data(), sizes.data(), offsets.data(), MPI_BYTE,
                 this->comm.get());
  take_fronts(bytes);
  long long here = 0;
  for (int g = first_island(); g < first_island() + local_island_count(); ++g) {
    here += static_cast<long long>(this->islands->island(g).statistics().feasible);
  }
  long long everywhere = 0;
  MPI_Allreduce(&here, &everywhere, 1, MPI_LONG_LONG, MPI_SUM, this->comm.get());
  feasible = static_cast<std::size_t>(everywhere);
}

// The run's front from every island's front members, as local_fronts()
// wrote them on every rank.
template <class T> void NsgaIslands<T>::take_fronts(const std::vector<unsigned char> &bytes) {
  const std::size_t m = settings.senses.size();
  const auto genes = static_cast<std::size_t>(settings.length);
  const std::size_t each = 2 * sizeof(std::int32_t) + sizeof(double) * (1 + m) + sizeof(T) * genes;
  std::vector<FrontPoint<T>> members;
  std::vector<double> points;
  std::vector<double> violation;
  for (std::size_t at = 0; at + each <= bytes.size(); at += each) {
    const unsigned char *b = bytes.data() + at;
    std::int32_t where[2];
    FrontPoint<T> e{0, 0, std::vector<T>(genes), std::vector<double>(m), 0.0};
    std::memcpy(where, b, sizeof where);
    std::memcpy(&e.violation, b + sizeof where, sizeof(double));
    std::memcpy(e.objectives.data(), b + sizeof where + sizeof(double), sizeof(double) * m);
    std::memcpy(e.genes.data(), b + sizeof where + sizeof(double) * (1 + m), sizeof(T) * genes);
    e.island = where[0];
    e.index = where[1];
    detail::minimised_points(settings.senses, e.objectives.data(), 1, points);
    violation.push_back(e.violation);
    members.push_back(std::move(e));
  }
  run_front.clear();
  for (const std::size_t i : detail::front_of_fronts(points, m, violation)) {
    run_front.push_back(std::move(members[i]));
  }
}

template <class T> double NsgaIslands<T>::hypervolume() const {
  if (settings.reference.empty()) {
    throw std::logic_error("vorel::mpi: NsgaIslands::hypervolume needs Nsga2Settings::reference");
  }
  std::vector<double> points;
  for (const FrontPoint<T> &e : run_front) {
    if (e.violation == 0) {
      detail::minimised_points(settings.senses, e.objectives.data(), 1, points);
    }
  }
  return detail::front_hypervolume(points, settings.senses, settings.reference);
}

template <class T> FrontStats NsgaIslands<T>::statistics() const {
  const double hv =
      settings.reference.empty() ? std::numeric_limits<double>::quiet_NaN() : hypervolume();
  return {generations(), run_front.size(), feasible, hv, evaluations()};
}

template <class T>
StopReason NsgaIslands<T>::run(const StopRules &rules,
                               const Callback<bool(const FrontStats &)> &observer) {
  // Whether an observer is given counts among the rules that every rank
  // must share.
  StopRules shared = rules;
  if (observer) {
    shared.observer = [](const GenerationStats &) { return true; };
  }
  this->check_same_rules(shared);
  std::exception_ptr failure;
  const Callback<bool(const FrontStats &)> watched = detail::caught(observer, failure);
  using Steps = detail::FrontSteps<NsgaIslands>;
  using Joined = typename Base::template Agreeing<Steps>;
  return detail::run_fronts(*this, this->standing().most_per_cycle, !settings.reference.empty(),
                            rules, watched, [this, &failure](Steps steps) {
                              return Joined{{steps}, this, &failure};
                            });
}

template <class T> void NsgaIslands<T>::cycle() {
  this->check_ready_to_step();
  this->islands->cycle();
  this->exchange_records();
  if (detail::migration_due(migration().interval, generations())) {
    this->migrate_now();
  }
  gather_fronts();
}

template <class T> void NsgaIslands<T>::migrate() {
  this->check_ready_to_step();
  this->migrate_now();
  gather_fronts();
}
} // namespace mpi
} // namespace vorel

#endif // VOREL_MPI_HPP
