// How islands exchange chromosomes: Migration, the policy that Islands and
// mpi::Islands follow at each interval boundary, and the rules that check it.
#ifndef VOREL_MIGRATION_HPP
#define VOREL_MIGRATION_HPP

#include "detail/config.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorel {

/// Which islands send migrants to which.
enum class Topology : int {
  /// Island i sends to island i + 1, the last island to island 0.
  ring = 0,
  /// Every island sends to every other; island i takes from the others in
  /// ascending order of their index.
  fully_connected = 1,
  /// The links listed in Migration::links, nothing else.
  graph = 2,
};

/// How an island picks the chromosomes it sends. Each migration it picks
/// Migration::migrants distinct chromosomes of its current generation, and
/// sends the same ones along every link that leaves it.
enum class Emigrants : int {
  /// The highest scores, in descending order; ties go to the lower index.
  best = 0,
  /// Each one drawn uniformly among those not picked yet.
  random = 1,
  /// Each one the winner of a tournament of Migration::tournament_size
  /// contestants drawn uniformly (with repetition) among those not picked
  /// yet: the highest score, the first drawn among ties.
  tournament = 2,
};

/// Whom an arriving migrant replaces. Each migrant takes a slot of its own:
/// no slot is replaced twice in one migration.
enum class Replacement : int {
  /// The lowest score among the slots not yet replaced; ties go to the lower index.
  worst = 0,
  /// A slot drawn uniformly among those not yet replaced.
  random = 1,
  /// The slot that `worst` names, only when the migrant's score is strictly
  /// higher; otherwise the migrant is dropped.
  if_better = 2,
};

/// A directed link of a Topology::graph: island `from` sends to island `to`.
struct Link {
  int from;
  int to;
};

/// When and how islands exchange chromosomes.
///
/// A migration happens after every `interval`-th generation (generation
/// counts interval, 2 interval, ...). It is synchronous: first every island
/// picks its emigrants from its current generation, then every island takes
/// the migrants of its sources, source by source in the topology's order and
/// each source's migrants in the order picked. A migrant keeps its score (the
/// fitness is not called again) and goes in with Population::replace.
///
/// Random choices draw from the island that makes them: the sender's stream
/// for Emigrants::random and tournament, the receiver's for
/// Replacement::random. A draw below a limit L is vorel::rand() % L when L is
/// at most 32768, and (vorel::rand() * 32768 + vorel::rand()) % L otherwise.
struct Migration {
  /// Which islands send to which.
  Topology topology = Topology::ring;
  /// Generations between migrations; 0 never migrates.
  int interval = 10;
  /// Chromosomes each island sends along each of its links.
  int migrants = 1;
  /// How the emigrants are picked.
  Emigrants emigrants = Emigrants::best;
  /// Contestants per pick for Emigrants::tournament: 1 (a random pick) to
  /// the chromosomes per island.
  int tournament_size = 2;
  /// Whom arriving migrants replace.
  Replacement replacement = Replacement::worst;
  /// The links of a Topology::graph; an island takes from its sources in the
  /// order the links are listed. Ignored for the other topologies.
  std::vector<Link> links;
};

namespace detail {

[[noreturn]] inline void refuse_migration(const std::string &why) {
  throw std::invalid_argument("vorel: migration " + why);
}

/// For each island, the islands it takes migrants from, in the order it takes
/// them. Throws std::invalid_argument for a graph link that leaves the
/// islands, joins an island to itself or repeats another.
inline std::vector<std::vector<int>> migration_sources(const Migration &m, int islands) {
  std::vector<std::vector<int>> sources(static_cast<std::size_t>(islands));
  switch (m.topology) {
  case Topology::ring:
    for (int i = 0; i < islands && islands > 1; ++i) {
      sources[static_cast<std::size_t>(i)].push_back((i + islands - 1) % islands);
    }
    break;
  case Topology::fully_connected:
    for (int i = 0; i < islands; ++i) {
      for (int from = 0; from < islands; ++from) {
        if (from != i) {
          sources[static_cast<std::size_t>(i)].push_back(from);
        }
      }
    }
    break;
  case Topology::graph:
    for (const Link &l : m.links) {
      if (l.from < 0 || l.from >= islands || l.to < 0 || l.to >= islands) {
        refuse_migration("link " + std::to_string(l.from) + " -> " + std::to_string(l.to) +
                         " names an island outside 0 to " + std::to_string(islands - 1));
      }
      if (l.from == l.to) {
        refuse_migration("link " + std::to_string(l.from) + " -> " + std::to_string(l.to) +
                         " joins an island to itself");
      }
      auto &into = sources[static_cast<std::size_t>(l.to)];
      if (std::find(into.begin(), into.end(), l.from) != into.end()) {
        refuse_migration("link " + std::to_string(l.from) + " -> " + std::to_string(l.to) +
                         " is listed twice");
      }
      into.push_back(l.from);
    }
    break;
  default:
    refuse_migration("topology must be ring, fully_connected or graph");
  }
  return sources;
}

/// Refuses a policy that islands of `size` chromosomes cannot follow, with
/// std::invalid_argument naming the field; returns the sources of each island.
inline std::vector<std::vector<int>> check_migration(const Migration &m, int islands, int size) {
  if (m.interval < 0) {
    refuse_migration("interval must be 0 (never) or more, not " + std::to_string(m.interval));
  }
  const int e = static_cast<int>(m.emigrants);
  if (e < 0 || e > 2) {
    refuse_migration("emigrants must be best, random or tournament, not code " + std::to_string(e));
  }
  const int r = static_cast<int>(m.replacement);
  if (r < 0 || r > 2) {
    refuse_migration("replacement must be worst, random or if_better, not code " +
                     std::to_string(r));
  }
  if (m.migrants < 1) {
    refuse_migration("migrants must be at least 1, not " + std::to_string(m.migrants));
  }
  if (m.migrants > size) {
    refuse_migration("migrants (" + std::to_string(m.migrants) +
                     ") must not exceed the chromosomes per island (" + std::to_string(size) + ")");
  }
  if (m.emigrants == Emigrants::tournament && (m.tournament_size < 1 || m.tournament_size > size)) {
    refuse_migration("tournament_size must be from 1 to the chromosomes per island (" +
                     std::to_string(size) + ")");
  }
  auto sources = migration_sources(m, islands);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Every migrant takes a slot of its own.
    if (static_cast<long long>(sources[i].size()) * m.migrants > size) {
      refuse_migration("would bring " + std::to_string(sources[i].size()) + " x " +
                       std::to_string(m.migrants) + " migrants to island " + std::to_string(i) +
                       ", more than its " + std::to_string(size) + " chromosomes");
    }
  }
  return sources;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_MIGRATION_HPP
