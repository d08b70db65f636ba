// What a checkpoint holds of an Nsga2 or Nsga3 run (kind 4), written and
// read field by field (docs/checkpoint.md gives the layout). Loading parses
// and checks everything into an image first; only then is it copied in, by
// steps that cannot throw, so that a load that fails leaves the run exactly
// as it was.
//
// Saved: the current generation (genes, objectives, constraint values and
// the crowding that survival gave each member), the generation and
// evaluation counts, the archive when there is one, the calling thread's
// generator, and the settings that make the run what it is, which the
// object loaded into must share. Worked out again: the violations (from the
// constraint values) and the ranks (from objectives and violations: every
// front better than the last one kept is kept whole, so a member's rank
// among the survivors is its rank among parents and children).
#ifndef VOREL_DETAIL_NSGA2_CHECKPOINT_HPP
#define VOREL_DETAIL_NSGA2_CHECKPOINT_HPP

#include "../nsga2.hpp"
#include "checkpoint_access.hpp"
#include "checkpoint_bytes.hpp"
#include "config.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// An NSGA run's saved state, parsed and checked against the run it is for.
template <class T> struct Nsga2Image {
  Xoshiro256 caller{0};
  int generations = 0;
  long long evaluations = 0;
  std::unique_ptr<T[]> genes;
  std::unique_ptr<double[]> scores;
  std::unique_ptr<double[]> constraints;
  std::unique_ptr<double[]> crowding;
  std::vector<double> violation;
  std::vector<int> rank;
  std::optional<ParetoArchive<ArchivedPoint<T>>> archive;
};

/// The one friend of Nsga2: reads its state into a checkpoint and writes a
/// checked image back.
template <class T> struct Nsga2CheckpointAccess {
  using Run = Nsga2<T>;

  /// Tags of the run's later settings.
  static constexpr std::uint32_t setting_survival = 1;
  static constexpr std::uint32_t setting_tournament = 2;

  static std::size_t count(const Run &r) noexcept { return static_cast<std::size_t>(r.mu); }

  /// 0 per gene, 1 the caller's mutate, 2 per gene told the index: the
  /// codes of a tribe's mutation form.
  static int mutation_form(const Run &r) noexcept {
    return r.ops.mutate ? 1 : (r.ops.mutate_gene_at ? 2 : 0);
  }

  /// Bytes that put writes, near enough to reserve them.
  static std::size_t bytes(const Run &r) noexcept {
    const std::size_t each = r.length_z() * GeneCodec<T>::size + 8 * (r.m + r.k + 1);
    const std::size_t archived = r.archived ? r.archived->size() : 0;
    return 128 + 4 * r.m + 8 * r.directions.size() + count(r) * each +
           archived * (r.length_z() * GeneCodec<T>::size + 8 * r.m);
  }

  /// The settings that make the run: what a run loaded into must share.
  static void put_run_settings(ByteWriter &out, const Run &r) {
    out.f32(r.settings.crossover_rate);
    out.i32(static_cast<std::int32_t>(r.settings.crossover));
    out.i32(mutation_form(r));
    out.f32(mutation_rate_in_force(r.settings, r.ops));
    for (const Objective sense : r.settings.senses) {
      out.i32(static_cast<std::int32_t>(sense));
    }
    out.i32(r.settings.archive ? 1 : 0);
    out.u64(r.directions.size() / r.m);
    put_values(out, r.directions);
  }

  /// The settings added after the first layout, as tagged records, each
  /// written only when it is not its default, so that a run of the
  /// defaults writes the bytes it always wrote.
  static void put_later_settings(ByteWriter &out, const Run &r) {
    const std::size_t section = begin_section(out);
    if (r.settings.survival != NsgaSurvival::paper) {
      put_record_i32(out, setting_survival, static_cast<std::int32_t>(r.settings.survival));
    }
    if (r.settings.tournament != NsgaTournament::drawn) {
      put_record_i32(out, setting_tournament, static_cast<std::int32_t>(r.settings.tournament));
    }
    end_section(out, section);
  }

  /// Reads the tagged settings (a setting not given is its default) and
  /// compares them with the object's.
  static void read_later_settings(ByteReader &in, const Run &r) {
    const std::string section = "the settings of the run";
    int survival = static_cast<int>(NsgaSurvival::paper);
    int tournament = static_cast<int>(NsgaTournament::drawn);
    read_section(in, section.c_str(), [&](std::uint32_t tag, ByteReader &value) {
      const SettingValue setting{in, value, section};
      if (tag == setting_survival) {
        survival = setting.get_int("the survival");
      } else if (tag == setting_tournament) {
        tournament = setting.get_int("the tournament");
      } else {
        in.fail(CheckpointFault::unknown_setting, section + ": unknown setting tag " +
                                                      std::to_string(tag) +
                                                      " (saved by a newer vorel?)");
      }
    });
    expect_same(in, "survival", survival, static_cast<int>(r.settings.survival));
    expect_same(in, "tournament", tournament, static_cast<int>(r.settings.tournament));
  }

  static void expect_same(const ByteReader &in, const std::string &what, int saved, int own) {
    if (saved != own) {
      fail_differ(in, what, std::to_string(saved), std::to_string(own));
    }
  }

  static void put(ByteWriter &out, const Run &r) {
    out.u32(static_cast<std::uint32_t>(r.mu));
    out.u32(static_cast<std::uint32_t>(r.genes_per));
    out.u32(static_cast<std::uint32_t>(r.m));
    out.u32(static_cast<std::uint32_t>(r.k));
    put_run_settings(out, r);
    put_later_settings(out, r);
    put_generator(out, current_source.generator);
    out.i32(r.cycles);
    out.u64(static_cast<std::uint64_t>(r.evaluated));
    put_values(out, r.current.genes);
    put_values(out, r.current.scores);
    put_values(out, r.current.constraints);
    put_values(out, r.ranking.crowding);
    if (r.archived) {
      const ParetoArchive<ArchivedPoint<T>> &a = *r.archived;
      out.u64(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        put_values(out, a.item(i).genes);
        put_values(out, a.item(i).objectives);
      }
    }
  }

  static void read_shape(ByteReader &in, const Run &r) {
    std::uint32_t shape[4];
    for (auto &value : shape) {
      value = in.u32("the shape");
    }
    const std::uint32_t own[4] = {static_cast<std::uint32_t>(r.mu),
                                  static_cast<std::uint32_t>(r.genes_per),
                                  static_cast<std::uint32_t>(r.m), static_cast<std::uint32_t>(r.k)};
    if (std::memcmp(shape, own, sizeof shape) != 0) {
      const auto text = [](const std::uint32_t *s) {
        return std::to_string(s[0]) + " chromosomes of " + std::to_string(s[1]) + " genes, " +
               std::to_string(s[2]) + " objectives and " + std::to_string(s[3]) + " constraints";
      };
      in.fail(CheckpointFault::shape,
              "it holds an NSGA run of " + text(shape) + ", and this object " + text(own));
    }
  }

  /// Puts `values` as put_genes does; none for an empty vector, whose data()
  /// may be null.
  template <class V> static void put_values(ByteWriter &out, const std::vector<V> &values) {
    if (!values.empty()) {
      put_genes(out, values.data(), values.size());
    }
  }

  /// Compares the saved run settings with the object's: another setting is
  /// another run (run_settings), another mutation callback cannot go on
  /// with it (callbacks).
  static void read_run_settings(ByteReader &in, const Run &r) {
    expect_same_float(in, "crossover rate", r.settings.crossover_rate);
    expect_same_int(in, "crossover", static_cast<int>(r.settings.crossover));
    read_mutation_form(in, r);
    expect_same_float(in, "mutation rate", mutation_rate_in_force(r.settings, r.ops));
    for (std::size_t j = 0; j < r.m; ++j) {
      expect_same_int(in, "sense of objective " + std::to_string(j),
                      static_cast<int>(r.settings.senses[j]));
    }
    expect_same_int(in, "archive flag", r.settings.archive ? 1 : 0);
    read_directions(in, r);
  }

  [[noreturn]] static void fail_differ(const ByteReader &in, const std::string &what,
                                       const std::string &saved, const std::string &own) {
    in.fail(CheckpointFault::run_settings,
            "its " + what + " is " + saved + ", and this object's " + own);
  }

  /// Reads a rate and compares it with `own` by its bits, as a tribe's
  /// checkpoint keeps rates.
  static void expect_same_float(ByteReader &in, const char *what, float own) {
    const auto bits = [](float value) {
      std::uint32_t b = 0;
      std::memcpy(&b, &value, sizeof b);
      return b;
    };
    const float saved = in.f32(what);
    if (bits(saved) != bits(own)) {
      fail_differ(in, what, CheckpointAccess<T>::score_text(saved),
                  CheckpointAccess<T>::score_text(own));
    }
  }

  static void expect_same_int(ByteReader &in, const std::string &what, int own) {
    const int saved = in.i32(what.c_str());
    if (saved != own) {
      fail_differ(in, what, std::to_string(saved), std::to_string(own));
    }
  }

  /// Reads the saved mutation form, which must be one this object can go on with.
  static void read_mutation_form(ByteReader &in, const Run &r) {
    const int form = in.i32("the mutation form");
    if (form < 0 || form > 2) {
      in.fail(CheckpointFault::bad_value, "mutation form " + std::to_string(form) + " (0, 1 or 2)");
    }
    if (form != mutation_form(r)) {
      const char *const names[] = {"mutate_gene", "mutate", "mutate_gene_at"};
      in.fail(CheckpointFault::callbacks, std::string("the saved run mutates with ") + names[form] +
                                              ", and this object with " + names[mutation_form(r)]);
    }
  }

  static void read_directions(ByteReader &in, const Run &r) {
    const std::uint64_t saved = in.u64("the reference directions");
    const std::size_t own = r.directions.size() / r.m;
    const auto name = [](std::uint64_t d) {
      return d == 0 ? std::string("an Nsga2")
                    : "an Nsga3 with " + std::to_string(d) + " reference directions";
    };
    if (saved != own) {
      in.fail(CheckpointFault::run_settings,
              "it was saved by " + name(saved) + ", and this object is " + name(own));
    }
    ByteWriter expected(8 * r.directions.size());
    put_values(expected, r.directions);
    const unsigned char *found = in.take(expected.size(), "the reference directions");
    if (expected.size() != 0 && std::memcmp(found, expected.data(), expected.size()) != 0) {
      in.fail(CheckpointFault::run_settings, "its reference directions differ from this object's");
    }
  }

  static void read_counts(ByteReader &in, const Run &r, Nsga2Image<T> &image) {
    image.generations = in.i32("the generation count");
    if (image.generations < 0) {
      in.fail(CheckpointFault::bad_value,
              "a negative generation count (" + std::to_string(image.generations) + ")");
    }
    const std::uint64_t evaluations = in.u64("the evaluation count");
    // The constructor scores mu chromosomes and so does every cycle.
    const auto expected =
        static_cast<std::uint64_t>(r.mu) * (static_cast<std::uint64_t>(image.generations) + 1);
    if (evaluations != expected) {
      in.fail(CheckpointFault::bad_value,
              std::to_string(evaluations) + " evaluations after " +
                  std::to_string(image.generations) + " generations of " + std::to_string(r.mu) +
                  " chromosomes, where a run has made " + std::to_string(expected));
    }
    image.evaluations = static_cast<long long>(evaluations);
  }

  static void read_members(ByteReader &in, const Run &r, Nsga2Image<T> &image) {
    const std::size_t n = count(r);
    image.genes = get_genes<T>(in, n * r.length_z(), "the genes");
    image.scores = get_genes<double>(in, n * r.m, "the objectives");
    image.constraints = get_genes<double>(in, n * r.k, "the constraint values");
    image.crowding = get_genes<double>(in, n, "the crowding distances");
    for (std::size_t i = 0; i < n; ++i) {
      // Survival's distances are sums of gaps over ranges, or infinite.
      if (!(image.crowding[i] >= 0)) {
        in.fail(CheckpointFault::bad_value, "the crowding distance of chromosome " +
                                                std::to_string(i) +
                                                " is NaN or negative, which no run gives");
      }
    }
    image.violation.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      image.violation[i] = total_violation(image.constraints.get() + i * r.k, r.k);
    }
    std::vector<double> points;
    points.reserve(n * r.m);
    r.minimised(image.scores.get(), n, points);
    image.rank = vorel::constrained_ranks(points, r.m, image.violation);
  }

  /// The archive, in the saved order: each point must be one that the
  /// archive holds, free of NaN and neither dominated by nor equal to
  /// another. One sort checks the points (ParetoArchive::assign); only a
  /// file that fails it is replayed point by point, to name the first point
  /// at fault as inserting them in order finds it.
  static void read_archive(ByteReader &in, const Run &r, Nsga2Image<T> &image) {
    if (!r.settings.archive) {
      return;
    }
    const std::uint64_t size = in.u64("the archive");
    const std::size_t each = r.length_z() * GeneCodec<T>::size + 8 * r.m;
    if (size > in.remaining() / each) {
      in.fail(CheckpointFault::malformed, "the content ends inside the archive");
    }
    std::vector<double> points;
    std::vector<ArchivedPoint<T>> items;
    points.reserve(static_cast<std::size_t>(size) * r.m);
    items.reserve(static_cast<std::size_t>(size));
    for (std::uint64_t a = 0; a < size; ++a) {
      try {
        items.push_back(read_archived(in, r, a, points));
      } catch (const CheckpointError &) {
        refuse_first_fault(in, r, points, items); // an earlier point's fault comes first
        throw;
      }
    }
    image.archive.emplace(r.m);
    if (!image.archive->assign(points, items)) {
      refuse_first_fault(in, r, points, items);
    }
  }

  /// Archived point `a`: its genes and objectives, its minimised values
  /// appended to `points`.
  static ArchivedPoint<T> read_archived(ByteReader &in, const Run &r, std::uint64_t a,
                                        std::vector<double> &points) {
    const std::string which = "archived point " + std::to_string(a);
    const std::unique_ptr<T[]> genes = get_genes<T>(in, r.length_z(), "the genes of " + which);
    const std::unique_ptr<double[]> raw = get_genes<double>(in, r.m, "the objectives of " + which);
    r.minimised(raw.get(), 1, points);
    return ArchivedPoint<T>{std::vector<T>(genes.get(), genes.get() + r.length_z()),
                            std::vector<double>(raw.get(), raw.get() + r.m)};
  }

  /// Inserts the points in order into an archive of their own and refuses
  /// the first that the archive does not take as one more point; returns
  /// when every one is taken.
  static void refuse_first_fault(const ByteReader &in, const Run &r,
                                 const std::vector<double> &points,
                                 const std::vector<ArchivedPoint<T>> &items) {
    ParetoArchive<ArchivedPoint<T>> replay(r.m);
    for (std::size_t a = 0; a < items.size(); ++a) {
      const std::size_t before = replay.size();
      if (!replay.insert(&points[a * r.m], items[a]) || replay.size() != before + 1) {
        in.fail(CheckpointFault::bad_value,
                "archived point " + std::to_string(a) +
                    " holds a NaN, or it or another archived point dominates or equals the "
                    "other, which an archive never holds");
      }
    }
  }

  static void commit(Run &r, Nsga2Image<T> &image) noexcept {
    detail::Members<T> &c = r.current;
    std::copy(image.genes.get(), image.genes.get() + c.genes.size(), c.genes.begin());
    std::copy(image.scores.get(), image.scores.get() + c.scores.size(), c.scores.begin());
    std::copy(image.constraints.get(), image.constraints.get() + c.constraints.size(),
              c.constraints.begin());
    c.violation.swap(image.violation);
    r.ranking.rank.swap(image.rank);
    std::copy(image.crowding.get(), image.crowding.get() + count(r), r.ranking.crowding.begin());
    r.archived.swap(image.archive);
    r.cycles = image.generations;
    r.evaluated = image.evaluations;
    current_source.generator = image.caller;
  }

  /// Parses and checks a run's state, then installs it, so that nothing
  /// changes unless all of it is sound.
  static void load(ByteReader &in, Run &r) {
    if (r.cycling) {
      throw std::logic_error("vorel: decode_checkpoint or load_checkpoint was called on an NSGA "
                             "run from one of its callbacks while its cycle runs");
    }
    read_shape(in, r);
    read_run_settings(in, r);
    read_later_settings(in, r);
    Nsga2Image<T> image;
    image.caller = get_generator(in, "the calling thread");
    read_counts(in, r, image);
    read_members(in, r, image);
    read_archive(in, r, image);
    in.expect_end(r.settings.archive ? "the archive" : "the crowding distances");
    commit(r, image);
  }
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_NSGA2_CHECKPOINT_HPP
