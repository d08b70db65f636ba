// The island model for several objectives: NsgaIslands<T>, islands that are
// each an Nsga2 (or an Nsga3) and exchange chromosomes at fixed intervals,
// with results that depend on the seed, the number of islands and the
// settings alone.
//
//   vorel::Migration ring;  // every 10 generations, 2 migrants, in a ring
//   ring.interval = 10;
//   ring.migrants = 2;
//   vorel::NsgaIslands<double> run(seed, 4, settings, f, ops, ring);
//   run.run(rules);
//   for (const vorel::IslandMember &e : run.front()) { ... run.island(e.island).scores(e.index) ...
//   }
#ifndef VOREL_NSGA_ISLANDS_HPP
#define VOREL_NSGA_ISLANDS_HPP

#include "callback.hpp"
#include "detail/config.hpp"
#include "detail/nsga_tribe.hpp"
#include "detail/tribe_group.hpp"
#include "migration.hpp"
#include "nsga2.hpp"
#include "objectives.hpp"
#include "pareto.hpp"
#include "stop_rules.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {

struct CheckpointPolicy;

/// A member of an island run: island `island`'s chromosome `index`.
struct IslandMember {
  int island;
  int index;
};

/// A member of an island run's front with what it is: its genes, its
/// objectives as the fitness gave them and its total violation.
template <class T> struct FrontPoint {
  int island;
  int index;
  std::vector<T> genes;
  std::vector<double> objectives;
  double violation;
};

namespace detail {

/// The run's front from the islands' own fronts: `points` (minimised, M
/// values each) and `violation` of every island's rank-0 members, island
/// after island; the positions of those of rank 0 among them all.
inline std::vector<std::size_t> front_of_fronts(const std::vector<double> &points, std::size_t m,
                                                const std::vector<double> &violation) {
  std::vector<std::size_t> kept;
  if (violation.empty()) {
    return kept;
  }
  const std::vector<int> rank = vorel::constrained_ranks(points, m, violation);
  for (std::size_t i = 0; i < rank.size(); ++i) {
    if (rank[i] == 0) {
      kept.push_back(i);
    }
  }
  return kept;
}

} // namespace detail

/// Islands of the same settings, fitness and operators, each an Nsga2 (an
/// Nsga3 when built with reference directions) evolved one generation per
/// cycle(), with migration between them as a Migration policy says.
///
/// Migration: emigrants and the members they replace are chosen by the
/// islands' own order, rank then crowding distance (NSGA-III: rank then how
/// few members share the niche); see detail/nsga_tribe.hpp. Migrants bring
/// their objectives and constraint values, and each island that takes some
/// ranks its fronts again.
///
/// Streams, threads and layout: as Islands (vorel/islands.hpp). Island i
/// draws from the sequence that vorel::srand(seed) would start, advanced by
/// i x 2^128 draws, while it is built and cycled and for its migration
/// draws; results depend only on the seed, the number of islands and the
/// settings, not on the number of threads, nor on how mpi::NsgaIslands
/// spreads the same run over processes. Each island scores as an Nsga2
/// does: on Nsga2Settings::scoring_threads threads of its own, or by
/// MultiObjective::batch.
///
/// The run's front is the non-dominated set (Deb's constrained domination)
/// of the islands' fronts, taken in island order.
///
/// Checkpoints are not offered: the checkpoint functions refuse an
/// NsgaIslands at compile time.
///
/// Thread safety: one thread drives the object. The fitness and operators
/// run on several threads at once, at most one call per island at a time
/// (scoring threads aside), and must be safe for that. Copying is deleted.
template <class T> class NsgaIslands {
public:
  /// Starts a thread, with pthread_create's signature and meaning of the result.
  using thread_start_fn = detail::thread_start_fn;

  /// Builds `islands` islands of Nsga2(settings, objectives, operators),
  /// each from its own stream, on up to `threads` threads (0: one per
  /// usable core). Throws std::invalid_argument, before building anything,
  /// for `islands` < 1, `threads` < 0, anything Nsga2's constructor
  /// refuses, or a policy that islands of settings.population chromosomes
  /// cannot follow (see Migration); when building an island throws, the
  /// first failing island's exception (by index) once every island is done.
  NsgaIslands(std::uint64_t seed, int islands, Nsga2Settings settings, MultiObjective<T> objectives,
              Callbacks<T> operators, const Migration &migration = Migration{}, int threads = 0);
  /// As above, each island an Nsga3 with reference directions
  /// `directions`; throws also what Nsga3's constructor refuses of them.
  NsgaIslands(std::uint64_t seed, int islands, Nsga2Settings settings,
              std::vector<double> directions, MultiObjective<T> objectives, Callbacks<T> operators,
              const Migration &migration = Migration{}, int threads = 0);
  NsgaIslands(const NsgaIslands &) = delete;
  NsgaIslands &operator=(const NsgaIslands &) = delete;

  /// As Islands::set_thread_start.
  void set_thread_start(thread_start_fn start);

  /// Number of islands.
  int island_count() const noexcept { return group.island_count(); }
  /// The migration policy in force.
  const Migration &migration() const noexcept { return group.policy(); }
  /// Island `index`, read-only. Throws std::out_of_range unless 0 <= index
  /// < island_count().
  const Nsga2<T> &island(int index) const;
  /// Cycles that every island has completed.
  int generations() const noexcept { return group.board().generations(); }
  /// Fitness calls of every island, summed. Migrants cost none.
  long long evaluations() const noexcept { return group.board().evaluations(); }
  /// The run's front (see the class comment), in island order, then index
  /// order; valid until the next cycle() or migrate().
  std::vector<IslandMember> front() const;
  /// The run's front as front() gives it, each member with its genes,
  /// objectives and violation; mpi::NsgaIslands gives the same.
  std::vector<FrontPoint<T>> front_points() const;
  /// Hypervolume of the run's front's feasible members against
  /// Nsga2Settings::reference. Throws std::logic_error without a reference.
  double hypervolume() const;
  /// The run's figures: the generations every island has completed, the
  /// run's front's size, the feasible members of every island, the
  /// hypervolume (NaN without a reference) and evaluations().
  FrontStats statistics() const;

  /// Runs cycle() until one of `rules` stops it, calling `observer` (when
  /// given) after each cycle; returns which. The rules mean what they mean
  /// for Nsga2::run, over the run's front and every island's evaluations
  /// (the budget is never exceeded). Throws what Nsga2::run refuses of
  /// them, before any cycle; otherwise what cycle() or the observer throws,
  /// the cycles completed before standing.
  StopReason run(const StopRules &rules, const Callback<bool(const FrontStats &)> &observer = {});
  /// Advances every island by one generation and then, when the generation
  /// count reaches a multiple of the migration interval, migrates. When an
  /// island's cycle throws, every other island still completes its cycle,
  /// no migration happens and the first failing island's exception (by
  /// index) is rethrown; cycle() and migrate() throw std::logic_error from
  /// then on.
  void cycle();
  /// Migrates now, as cycle() does at an interval boundary. Throws
  /// std::logic_error after a failed cycle, and std::bad_alloc or what
  /// copying a gene throws, which leaves the migration part-way.
  void migrate();

private:
  NsgaIslands(std::uint64_t seed, int islands, detail::NsgaShape<T> shape,
              const Migration &migration, int threads);
  void check_in_step() const;
  void collect_fronts(std::vector<double> &points, std::vector<double> &violation,
                      std::vector<IslandMember> *members) const;

  Nsga2Settings settings;
  detail::TribeGroup<T, Nsga2<T>> group;
  bool out_of_step = false;
};

namespace detail {
/// Refuses, at compile time and only when called, a checkpoint of islands
/// of several objectives.
template <class T> void refuse_island_checkpoints() {
  static_assert(!std::is_same_v<T, T>,
                "vorel: checkpoints are not offered for NsgaIslands (islands of Nsga2 or Nsga3)");
}
} // namespace detail

// The checkpoint functions of vorel/checkpoint.hpp, refusing an NsgaIslands.
template <class T> std::vector<unsigned char> encode_checkpoint(const NsgaIslands<T> &) {
  detail::refuse_island_checkpoints<T>();
  return {};
}
template <class T> void decode_checkpoint(NsgaIslands<T> &, const unsigned char *, std::size_t) {
  detail::refuse_island_checkpoints<T>();
}
template <class T> void save_checkpoint(const NsgaIslands<T> &, const std::string &) {
  detail::refuse_island_checkpoints<T>();
}
template <class T> void load_checkpoint(NsgaIslands<T> &, const std::string &) {
  detail::refuse_island_checkpoints<T>();
}
template <class T>
bool run_with_checkpoints(NsgaIslands<T> &, float, int, const CheckpointPolicy &) {
  detail::refuse_island_checkpoints<T>();
  return false;
}

template <class T>
NsgaIslands<T>::NsgaIslands(std::uint64_t seed, int count, Nsga2Settings s,
                            MultiObjective<T> objectives, Callbacks<T> operators,
                            const Migration &policy, int threads)
    : NsgaIslands(
          seed, count,
          detail::NsgaShape<T>{std::move(s), {}, std::move(objectives), std::move(operators)},
          policy, threads) {}

template <class T>
NsgaIslands<T>::NsgaIslands(std::uint64_t seed, int count, Nsga2Settings s,
                            std::vector<double> directions, MultiObjective<T> objectives,
                            Callbacks<T> operators, const Migration &policy, int threads)
    : NsgaIslands(seed, count,
                  detail::NsgaShape<T>{s, detail::checked_directions(std::move(directions), s),
                                       std::move(objectives), std::move(operators)},
                  policy, threads) {}

template <class T>
NsgaIslands<T>::NsgaIslands(std::uint64_t seed, int count, detail::NsgaShape<T> shape,
                            const Migration &policy, int threads)
    : settings(shape.settings), group(seed, count, 0, count, shape, policy, threads) {
  group.build();
  group.record();
  group.rethrow_first_failure();
}

template <class T> void NsgaIslands<T>::set_thread_start(thread_start_fn start) {
  group.set_threads(group.thread_limit(), start);
}

template <class T> const Nsga2<T> &NsgaIslands<T>::island(int index) const {
  if (index < 0 || index >= island_count()) {
    throw std::out_of_range("vorel: island index " + std::to_string(index) + " is outside 0 to " +
                            std::to_string(island_count() - 1));
  }
  return group.island(index);
}

// Every island's front members, island after island: their minimised
// objectives and violations, and who they are when `members` is given.
template <class T>
void NsgaIslands<T>::collect_fronts(std::vector<double> &points, std::vector<double> &violation,
                                    std::vector<IslandMember> *members) const {
  for (int g = 0; g < island_count(); ++g) {
    const Nsga2<T> &p = group.island(g);
    for (const int i : p.front()) {
      detail::minimised_points(settings.senses, p.scores(i), 1, points);
      violation.push_back(p.violation(i));
      if (members != nullptr) {
        members->push_back({g, i});
      }
    }
  }
}

template <class T> std::vector<IslandMember> NsgaIslands<T>::front() const {
  std::vector<double> points;
  std::vector<double> violation;
  std::vector<IslandMember> members;
  collect_fronts(points, violation, &members);
  std::vector<IslandMember> kept;
  for (const std::size_t i : detail::front_of_fronts(points, settings.senses.size(), violation)) {
    kept.push_back(members[i]);
  }
  return kept;
}

template <class T> std::vector<FrontPoint<T>> NsgaIslands<T>::front_points() const {
  std::vector<FrontPoint<T>> points;
  for (const IslandMember &e : front()) {
    const Nsga2<T> &p = group.island(e.island);
    const auto genes = static_cast<std::size_t>(p.length());
    const auto m = static_cast<std::size_t>(p.objectives());
    points.push_back({e.island, e.index, std::vector<T>(p.genes(e.index), p.genes(e.index) + genes),
                      std::vector<double>(p.scores(e.index), p.scores(e.index) + m),
                      p.violation(e.index)});
  }
  return points;
}

template <class T> double NsgaIslands<T>::hypervolume() const {
  if (settings.reference.empty()) {
    throw std::logic_error("vorel: NsgaIslands::hypervolume needs Nsga2Settings::reference");
  }
  const std::size_t m = settings.senses.size();
  std::vector<double> points;
  std::vector<double> violation;
  collect_fronts(points, violation, nullptr);
  std::vector<double> feasible;
  for (const std::size_t i : detail::front_of_fronts(points, m, violation)) {
    if (violation[i] == 0) {
      feasible.insert(feasible.end(), points.begin() + std::ptrdiff_t(i * m),
                      points.begin() + std::ptrdiff_t((i + 1) * m));
    }
  }
  return detail::front_hypervolume(feasible, settings.senses, settings.reference);
}

template <class T> FrontStats NsgaIslands<T>::statistics() const {
  std::size_t feasible = 0;
  for (int g = 0; g < island_count(); ++g) {
    feasible += group.island(g).statistics().feasible;
  }
  const double hv =
      settings.reference.empty() ? std::numeric_limits<double>::quiet_NaN() : hypervolume();
  return {generations(), front().size(), feasible, hv, evaluations()};
}

template <class T>
StopReason NsgaIslands<T>::run(const StopRules &rules,
                               const Callback<bool(const FrontStats &)> &observer) {
  return detail::run_fronts(*this, group.standing().most_per_cycle, !settings.reference.empty(),
                            rules, observer,
                            [](detail::FrontSteps<NsgaIslands> steps) { return steps; });
}

template <class T> void NsgaIslands<T>::check_in_step() const {
  if (out_of_step) {
    throw std::logic_error("vorel: the islands are out of step since a cycle failed");
  }
}

template <class T> void NsgaIslands<T>::cycle() {
  check_in_step();
  group.cycle();
  group.record();
  if (group.board().first_failed() >= 0) {
    out_of_step = true;
    group.rethrow_first_failure();
  }
  if (detail::migration_due(migration().interval, generations())) {
    migrate();
  }
}

template <class T> void NsgaIslands<T>::migrate() {
  check_in_step();
  try {
    group.pick_emigrants();
    group.take_migrants();
  } catch (...) {
    group.record();
    throw;
  }
  group.record();
}

} // namespace vorel

#endif // VOREL_NSGA_ISLANDS_HPP
