// What a checkpoint holds of an island run, written and read field by field:
// the same content whichever driver (threads or MPI ranks) and layout saved
// it, since every island is written in global index order with its own
// stream. A block of the run is written by put_islands, so that MPI ranks can
// write their blocks apart and rank 0 join them; loading parses and checks
// every island of the file before the block it holds takes its part.
#ifndef VOREL_DETAIL_ISLAND_CHECKPOINT_HPP
#define VOREL_DETAIL_ISLAND_CHECKPOINT_HPP

#include "../islands.hpp"
#include "../migration.hpp"
#include "../random.hpp"
#include "checkpoint_access.hpp"
#include "checkpoint_bytes.hpp"
#include "config.hpp"
#include "tribe_group.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorel {
namespace detail {

/// Tags of an island run's migration section. A setting added later takes
/// the next free tag, and a file without it has the default of Migration{}.
enum MigrationSetting : std::uint32_t {
  migration_topology = 1,    // int32
  migration_interval = 2,    // int32
  migration_migrants = 3,    // int32
  migration_emigrants = 4,   // int32
  migration_tournament = 5,  // int32
  migration_replacement = 6, // int32
  migration_links = 7,       // int32 pairs (from, to), in order; only for a graph
};

/// A block's part of an island run, parsed and checked.
template <class T> struct IslandRunImage {
  std::vector<Xoshiro256> stream;
  std::vector<TribeImage<T>> tribe;
};

template <class T> struct IslandRunCheckpoint {
  /// Bytes that put_islands writes for one island, near enough to reserve them.
  static std::size_t island_bytes(const TribeGroup<T> &a) {
    return 32 + CheckpointAccess<T>::tribe_bytes(a.island(a.first_island()));
  }

  /// Everything before the islands: gene type, seed, shape, migration
  /// policy and the generations that every island has completed.
  static void put_head(ByteWriter &out, const TribeGroup<T> &a, int generations) {
    put_gene_type<T>(out);
    out.u64(a.seed());
    out.u32(static_cast<std::uint32_t>(a.run_island_count()));
    out.u32(static_cast<std::uint32_t>(a.chromosomes()));
    out.u32(static_cast<std::uint32_t>(a.length()));
    const Migration &m = a.policy();
    const std::size_t section = begin_section(out);
    put_record_i32(out, migration_topology, static_cast<std::int32_t>(m.topology));
    put_record_i32(out, migration_interval, m.interval);
    put_record_i32(out, migration_migrants, m.migrants);
    put_record_i32(out, migration_emigrants, static_cast<std::int32_t>(m.emigrants));
    put_record_i32(out, migration_tournament, m.tournament_size);
    put_record_i32(out, migration_replacement, static_cast<std::int32_t>(m.replacement));
    if (m.topology == Topology::graph) {
      out.u32(migration_links);
      out.u32(static_cast<std::uint32_t>(m.links.size() * 8));
      for (const Link &l : m.links) {
        out.i32(l.from);
        out.i32(l.to);
      }
    }
    end_section(out, section);
    out.i32(generations);
  }

  /// The block's islands in index order, each its stream then its tribe.
  static void put_islands(ByteWriter &out, const TribeGroup<T> &a) {
    for (int g = a.first_island(); g < a.first_island() + a.island_count(); ++g) {
      put_generator(out, a.stream(g));
      CheckpointAccess<T>::put_tribe(out, a.island(g));
    }
  }

  /// Parses a whole island run's content and checks it against `a`; returns
  /// the part of `a`'s block. Throws CheckpointError; changes nothing. A
  /// block of no islands checks the head only, having no tribe to check the
  /// islands against.
  static IslandRunImage<T> read(ByteReader &in, const TribeGroup<T> &a) {
    const std::int32_t generations = read_head(in, a);
    IslandRunImage<T> image;
    if (a.island_count() == 0) {
      return image;
    }
    read_islands(in, a, generations, image);
    in.expect_end("the last island");
    return image;
  }

  /// Makes room for the image in the block's islands; may throw
  /// std::bad_alloc, changing nothing that shows.
  static void reserve(TribeGroup<T> &a, const IslandRunImage<T> &image) {
    for (int i = 0; i < a.island_count(); ++i) {
      CheckpointAccess<T>::reserve_tribe(a.island(a.first_island() + i),
                                         image.tribe[static_cast<std::size_t>(i)]);
    }
  }

  /// Installs a checked image into the block; nothing here can throw.
  static void commit(TribeGroup<T> &a, const IslandRunImage<T> &image) noexcept {
    for (int i = 0; i < a.island_count(); ++i) {
      const int g = a.first_island() + i;
      CheckpointAccess<T>::commit_tribe(a.island(g), image.tribe[static_cast<std::size_t>(i)]);
      a.stream(g) = image.stream[static_cast<std::size_t>(i)];
    }
    a.loaded();
  }

  /// The whole checkpoint of a threads-only run. Throws std::logic_error
  /// when the islands are out of step, std::bad_alloc.
  static std::vector<unsigned char> encode(const Islands<T> &run) {
    if (run.out_of_step) {
      throw std::logic_error("vorel: cannot save islands that are out of step since a cycle "
                             "failed");
    }
    const TribeGroup<T> &a = run.islands;
    ByteWriter out =
        begin_frame(CheckpointKind::island_run,
                    256 + island_bytes(a) * static_cast<std::size_t>(a.island_count()));
    put_head(out, a, run.get_generations());
    put_islands(out, a);
    return seal_frame(out);
  }

  static void decode(Islands<T> &run, const unsigned char *data, std::size_t size,
                     const std::string &source) {
    ByteReader in = open_frame(data, size, CheckpointKind::island_run, source);
    const IslandRunImage<T> image = read(in, run.islands);
    reserve(run.islands, image);
    commit(run.islands, image);
    run.out_of_step = false;
    run.refresh();
  }

private:
  /// Parses and checks the head of an island run's content against `a`:
  /// gene type, seed, shape and migration; returns the generation count.
  static std::int32_t read_head(ByteReader &in, const TribeGroup<T> &a) {
    expect_gene_type<T>(in);
    const std::uint64_t seed = in.u64("the seed");
    const std::uint32_t islands = in.u32("the shape");
    const std::uint32_t nc = in.u32("the shape");
    const std::uint32_t length = in.u32("the shape");
    if (islands != static_cast<std::uint32_t>(a.run_island_count()) ||
        nc != static_cast<std::uint32_t>(a.chromosomes()) ||
        length != static_cast<std::uint32_t>(a.length())) {
      in.fail(CheckpointFault::shape, "it holds " + std::to_string(islands) + " islands of " +
                                          std::to_string(nc) + " chromosomes of " +
                                          std::to_string(length) + " genes, and this object " +
                                          std::to_string(a.run_island_count()) + " islands of " +
                                          std::to_string(a.chromosomes()) + " chromosomes of " +
                                          std::to_string(a.length()) + " genes");
    }
    if (seed != a.seed()) {
      in.fail(CheckpointFault::run_settings, "it was saved by a run of seed " +
                                                 std::to_string(seed) + ", and this object's is " +
                                                 std::to_string(a.seed()));
    }
    check_migration_section(in, a.policy(), a.run_island_count());
    const std::int32_t generations = in.i32("the generation count");
    // A cycle at INT_MAX generations, the most a count holds, would fail on
    // every island and leave the run out of step: such a run cannot go on.
    if (generations < 0 || generations == std::numeric_limits<std::int32_t>::max()) {
      in.fail(CheckpointFault::bad_value, "the run has completed " + std::to_string(generations) +
                                              " generations (0 to INT_MAX - 1)");
    }
    return generations;
  }

  /// Parses every island of the run, checks each against the run's
  /// `generations` and island 0's objective, and keeps in `image` those `a` holds.
  static void read_islands(ByteReader &in, const TribeGroup<T> &a, std::int32_t generations,
                           IslandRunImage<T> &image) {
    image.stream.reserve(static_cast<std::size_t>(a.island_count()));
    image.tribe.reserve(static_cast<std::size_t>(a.island_count()));
    const Population<T> &any = a.island(a.first_island());
    Objective objective = Objective::maximise;
    for (int g = 0; g < a.run_island_count(); ++g) {
      const std::string which = "island " + std::to_string(g);
      const Xoshiro256 stream = get_generator(in, which);
      TribeImage<T> tribe =
          CheckpointAccess<T>::read_tribe(in, a.holds(g) ? a.island(g) : any, which);
      if (tribe.generations != generations) {
        in.fail(CheckpointFault::bad_value,
                which + " has completed " + std::to_string(tribe.generations) +
                    " generations, and the run " + std::to_string(generations));
      }
      // The islands of a run share one objective, as their constructor requires.
      if (g == 0) {
        objective = tribe.settings.objective;
      } else if (tribe.settings.objective != objective) {
        in.fail(CheckpointFault::bad_value,
                which + "'s objective differs from island 0's; the islands of a run share one");
      }
      if (a.holds(g)) {
        image.stream.push_back(stream);
        image.tribe.push_back(std::move(tribe));
      }
    }
  }

  /// Reads the migration section and checks that it agrees with `object`,
  /// the run's policy for `islands` islands.
  static void check_migration_section(ByteReader &in, const Migration &object, int islands) {
    const Migration saved = read_migration_section(in);
    check_links(in, saved, islands);
    if (!same_migration(saved, object)) {
      in.fail(CheckpointFault::run_settings,
              "its migration policy (topology, interval, migrants, their choice and "
              "replacement, links) differs from this object's");
    }
  }

  /// The migration policy that the section at `in` states, parsed but not checked.
  static Migration read_migration_section(ByteReader &in) {
    Migration saved;
    const std::string section = "the migration policy";
    read_section(in, section.c_str(), [&](std::uint32_t tag, ByteReader &value) {
      const SettingValue setting{in, value, section};
      switch (tag) {
      case migration_topology:
        saved.topology = static_cast<Topology>(setting.get_int("the topology"));
        break;
      case migration_interval:
        saved.interval = setting.get_int("the interval");
        break;
      case migration_migrants:
        saved.migrants = setting.get_int("the migrant count");
        break;
      case migration_emigrants:
        saved.emigrants = static_cast<Emigrants>(setting.get_int("the emigrant choice"));
        break;
      case migration_tournament:
        saved.tournament_size = setting.get_int("the tournament size");
        break;
      case migration_replacement:
        saved.replacement = static_cast<Replacement>(setting.get_int("the replacement"));
        break;
      case migration_links:
        read_links(setting, saved.links);
        break;
      default:
        in.fail(CheckpointFault::unknown_setting, section + ": unknown setting tag " +
                                                      std::to_string(tag) +
                                                      " (saved by a newer vorel?)");
      }
    });
    return saved;
  }

  /// Reads the links of a graph, two islands' numbers each.
  static void read_links(const SettingValue &setting, std::vector<Link> &links) {
    if (setting.value.remaining() % 8 != 0) {
      setting.in.fail(CheckpointFault::bad_setting, setting.section + ": the links have " +
                                                        std::to_string(setting.value.remaining()) +
                                                        " bytes, not a multiple of 8");
    }
    while (setting.value.remaining() > 0) {
      const int from = setting.value.i32("a link");
      links.push_back(Link{from, setting.value.i32("a link")});
    }
  }

  /// Whether two policies migrate alike; links count for a graph only.
  static bool same_migration(const Migration &saved, const Migration &object) {
    const bool graph = object.topology == Topology::graph;
    bool same_links = saved.links.size() == object.links.size();
    for (std::size_t i = 0; same_links && i < saved.links.size(); ++i) {
      same_links =
          saved.links[i].from == object.links[i].from && saved.links[i].to == object.links[i].to;
    }
    return saved.topology == object.topology && saved.interval == object.interval &&
           saved.migrants == object.migrants && saved.emigrants == object.emigrants &&
           saved.tournament_size == object.tournament_size &&
           saved.replacement == object.replacement && (!graph || same_links);
  }

  /// Links are a graph's alone, and each names two of the run's islands.
  static void check_links(const ByteReader &in, const Migration &saved, int islands) {
    if (saved.topology != Topology::graph && !saved.links.empty()) {
      in.fail(CheckpointFault::bad_value,
              "the migration policy: links for a topology other than a graph (" +
                  std::to_string(static_cast<int>(saved.topology)) + ")");
    }
    for (const Link &l : saved.links) {
      if (l.from < 0 || l.from >= islands || l.to < 0 || l.to >= islands) {
        in.fail(CheckpointFault::bad_value,
                "the migration policy: a link from " + std::to_string(l.from) + " to " +
                    std::to_string(l.to) + " in a run of " + std::to_string(islands) + " islands");
      }
    }
  }
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_ISLAND_CHECKPOINT_HPP
