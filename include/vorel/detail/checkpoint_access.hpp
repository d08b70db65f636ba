// What a checkpoint holds of a tribe and of a multi-tribe object, written and
// read field by field. Loading parses and checks everything into an image
// first; only then does commit copy it in, by steps that cannot throw, so that
// a load that fails leaves the object exactly as it was.
#ifndef VOREL_DETAIL_CHECKPOINT_ACCESS_HPP
#define VOREL_DETAIL_CHECKPOINT_ACCESS_HPP

#include "../gene_codec.hpp"
#include "../population.hpp"
#include "../population_mt.hpp"
#include "../random.hpp"
#include "best.hpp"
#include "checkpoint_bytes.hpp"
#include "config.hpp"
#include "cycle_guard.hpp"
#include "tribe_access.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vorel {
namespace detail {

/// Tags of a tribe's settings section. A setting added later takes the next
/// free tag, and a file without it loads with the setting's default.
enum TribeSetting : std::uint32_t {
  setting_crossover_rate = 1, // float, default 0.7
  setting_mutation_rate = 2,  // float, default 0.001
  setting_crossover_type = 3, // int32, default 3 with a crossover callback, else 0
  setting_select_type = 4,    // int32, default 0
  setting_mutation_form = 5,  // int32: 0 per gene, 1 the caller's, 2 per gene told the index;
                              // default the object's
  // The search settings (vorel::Settings), written only when they differ
  // from a new tribe's, so that a file of a tribe that uses none is the same
  // as before they existed.
  setting_selection_scheme = 6,    // int32 (vorel::Selection), default roulette
  setting_tournament_size = 7,     // int32, default 2
  setting_rank_pressure = 8,       // IEEE double bits, default 2.0
  setting_scaling = 9,             // int32 (vorel::Scaling), default none
  setting_scaling_factor = 10,     // IEEE double bits, default 2.0
  setting_objective = 11,          // int32 (vorel::Objective), default maximise
  setting_elites = 12,             // int32, default 0
  setting_rescore_unchanged = 13,  // int32 0 or 1, default 1
  setting_migration_interval = 14, // int32, default 0
  setting_migrants = 15,           // int32, default 1
};

inline std::string describe_gene_type(std::uint32_t tag, std::uint32_t size) {
  const std::string bytes = std::to_string(size) + "-byte ";
  switch (tag) {
  case gene_unsigned:
    return bytes + "unsigned integers";
  case gene_signed:
    return bytes + "signed integers";
  case gene_ieee754:
    return bytes + "IEEE-754 floating point";
  case gene_bool:
    return bytes + "bool";
  default:
    return bytes + "values of type tag " + std::to_string(tag);
  }
}

template <class T> void put_gene_type(ByteWriter &out) {
  out.u32(GeneCodec<T>::tag);
  out.u32(GeneCodec<T>::size);
}

template <class T> void expect_gene_type(ByteReader &in) {
  const std::uint32_t tag = in.u32("the gene type");
  const std::uint32_t size = in.u32("the gene type");
  if (tag != GeneCodec<T>::tag || size != GeneCodec<T>::size) {
    in.fail(CheckpointFault::gene_type,
            "its genes are " + describe_gene_type(tag, size) + ", and this object's are " +
                describe_gene_type(GeneCodec<T>::tag, GeneCodec<T>::size));
  }
}

inline void put_generator(ByteWriter &out, const Xoshiro256 &generator) {
  std::uint64_t words[4];
  generator.get(words);
  for (std::uint64_t word : words) {
    out.u64(word);
  }
}

inline Xoshiro256 get_generator(ByteReader &in, const std::string &whose) {
  std::uint64_t words[4];
  for (auto &word : words) {
    word = in.u64("a generator state");
  }
  if ((words[0] | words[1] | words[2] | words[3]) == 0) {
    in.fail(CheckpointFault::bad_value,
            "the generator state of " + whose + " is all zeros, which no seed gives");
  }
  Xoshiro256 generator(0);
  generator.set(words);
  return generator;
}

/// Genes of `count` values read by T's codec, each refusal named by where it
/// stands in the file.
template <class T>
std::unique_ptr<T[]> get_genes(ByteReader &in, std::size_t count, const std::string &what) {
  constexpr std::size_t size = GeneCodec<T>::size;
  // Checked before anything is allocated for them, and without overflow.
  if (count > in.remaining() / size) {
    in.fail(CheckpointFault::malformed, "the content ends inside " + what);
  }
  const unsigned char *bytes = in.take(count * size, what.c_str());
  std::unique_ptr<T[]> genes(new T[count]);
  if constexpr (stored_as_in_memory<T>()) {
    std::memcpy(genes.get(), bytes, count * size);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      try {
        genes[i] = GeneCodec<T>::read(bytes + i * size);
      } catch (const CheckpointError &refused) {
        in.fail(refused.fault(), what + ", value " + std::to_string(i) + ": " + refused.what());
      }
    }
  }
  return genes;
}

template <class T> void put_genes(ByteWriter &out, const T *genes, std::size_t count) {
  constexpr std::size_t size = GeneCodec<T>::size;
  unsigned char *bytes = out.extend(count * size);
  if constexpr (stored_as_in_memory<T>()) {
    std::memcpy(bytes, genes, count * size);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      GeneCodec<T>::write(genes[i], bytes + i * size);
    }
  }
}

/// One value of a tribe's settings section, read after checking that it
/// has the size of its type; a fault names the section and the setting.
struct SettingValue {
  ByteReader &in;
  ByteReader &value;
  const std::string &section;

  void expect_size(const char *name, std::size_t bytes) const {
    if (value.remaining() != bytes) {
      in.fail(CheckpointFault::bad_setting, section + ": " + name + " has " +
                                                std::to_string(value.remaining()) +
                                                " bytes instead of " + std::to_string(bytes));
    }
  }
  std::int32_t get_int(const char *name) const {
    expect_size(name, 4);
    return value.i32(name);
  }
  float get_float(const char *name) const {
    expect_size(name, 4);
    return value.f32(name);
  }
  bool get_flag(const char *name) const {
    const int flag = get_int(name);
    if (flag != 0 && flag != 1) {
      in.fail(CheckpointFault::bad_value,
              section + ": " + name + " is " + std::to_string(flag) + " (0 or 1)");
    }
    return flag == 1;
  }
  double get_double(const char *name) const {
    expect_size(name, 8);
    const std::uint64_t bits = value.u64(name);
    double d = 0.0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
};

/// A tribe's saved state, parsed and checked against the tribe it is for.
template <class T> struct TribeImage {
  Settings settings;
  float crossover_rate;
  float mutation_rate;
  int crossover_type;
  int select_type;
  int generations;
  float total;
  std::unique_ptr<float[]> score;
  std::unique_ptr<T[]> genes;
  float all_time_best_score;
  std::unique_ptr<T[]> all_time_best;
};

/// Reads a tribe's or a PopulationMT's state into a checkpoint and writes a
/// checked image back: a friend of PopulationMT, and through TribeAccess,
/// the tribe's one door, of Population.
template <class T> struct CheckpointAccess {
  using Access = TribeAccess;

  /// Bytes that put_tribe writes for `p`, near enough to reserve them.
  static std::size_t tribe_bytes(const Population<T> &p) noexcept {
    const auto n = static_cast<std::size_t>(p.get_size());
    const auto length = static_cast<std::size_t>(p.get_length());
    return 96 + 4 * n + (n + 1) * length * GeneCodec<T>::size;
  }

  /// A tribe: shape, settings, generation count, total score, scores, genes
  /// and the all-time best.
  static void put_tribe(ByteWriter &out, const Population<T> &p) {
    refuse_learner(p);
    const Generation<T> &g = *Access::current(p);
    out.u32(static_cast<std::uint32_t>(p.get_size()));
    out.u32(static_cast<std::uint32_t>(p.get_length()));
    const std::size_t settings = begin_section(out);
    put_record_f32(out, setting_crossover_rate, Access::crossover_rate(p));
    put_record_f32(out, setting_mutation_rate, Access::mutation_rate(p));
    put_record_i32(out, setting_crossover_type, Access::crossover_type(p));
    put_record_i32(out, setting_select_type, Access::select_type(p));
    put_record_i32(out, setting_mutation_form, Access::mutate_type(p));
    put_search_settings(out, p.get_settings(), Access::select_type(p) == 1);
    end_section(out, settings);
    out.i32(Access::generations(p));
    // The total as the generation summed it (scores one by one after
    // construction, pairs in double after a cycle): roulette depends on its
    // last bit, and the scores alone do not say which rule made it.
    out.f32(g.wheel.total());
    put_genes(out, g.score.get(), static_cast<std::size_t>(p.get_size()));
    put_genes(out, g.genes.get(), static_cast<std::size_t>(p.get_size()) * g.length);
    out.f32(Access::all_time_best_score(p));
    put_genes(out, Access::all_time_best(p).get(), static_cast<std::size_t>(p.get_length()));
  }

  /// A checkpoint holds no operator's learned state (the covariance
  /// mutation's mean, covariance and step): saving a tribe with such an
  /// operator throws std::logic_error naming both.
  static void refuse_learner(const Population<T> &p) {
    if (const char *name = Access::learner(p)) {
      throw std::logic_error(std::string("vorel: a checkpoint cannot hold what ") + name +
                             " has learned of a tribe");
    }
  }

  /// Parses a tribe written by put_tribe and checks it against `p`, which
  /// is to take it; `which` names the tribe in errors. Throws
  /// CheckpointError; `p` is not touched.
  static TribeImage<T> read_tribe(ByteReader &in, const Population<T> &p,
                                  const std::string &which) {
    const std::uint32_t n = in.u32("a tribe's shape");
    const std::uint32_t length = in.u32("a tribe's shape");
    if (n != static_cast<std::uint32_t>(p.get_size()) ||
        length != static_cast<std::uint32_t>(p.get_length())) {
      in.fail(CheckpointFault::shape, which + " has " + std::to_string(n) + " chromosomes of " +
                                          std::to_string(length) + " genes, and this object's " +
                                          std::to_string(p.get_size()) + " of " +
                                          std::to_string(p.get_length()));
    }
    if (const char *name = Access::learner(p)) {
      in.fail(CheckpointFault::callbacks,
              which + " has " + name + ", whose learned state a checkpoint cannot hold");
    }
    TribeImage<T> image{};
    read_settings(in, p, which, image);
    image.generations = in.i32("the generation count");
    if (image.generations < 0) {
      in.fail(CheckpointFault::bad_value, which + " has a negative generation count (" +
                                              std::to_string(image.generations) + ")");
    }
    image.total = in.f32("the total score");
    // Both lengths are the object's own, so what follows fits in memory.
    const auto count = static_cast<std::size_t>(n);
    const auto each = static_cast<std::size_t>(length);
    image.score = get_genes<float>(in, count, "the scores of " + which);
    image.genes = get_genes<T>(in, count * each, "the genes of " + which);
    image.all_time_best_score = in.f32("the all-time best score");
    image.all_time_best = get_genes<T>(in, each, "the all-time best of " + which);
    check_all_time_best(in, which, best_score(image, p.get_size()), image.all_time_best_score,
                        image.settings.objective);
    return image;
  }

  /// The best of the `n` scores of `image` in the direction of its objective.
  static float best_score(const TribeImage<T> &image, int n) noexcept {
    const int best = best_of(image.score.get(), n, image.settings.objective);
    return image.score[static_cast<std::size_t>(best)];
  }

  /// The all-time best is the best score held since construction (or since
  /// the objective last changed, which starts it afresh): a number once any
  /// score was one, so a number whenever a current score is, and never worse
  /// than the current best in the direction of the objective.
  static void check_all_time_best(const ByteReader &in, const std::string &whose, float current,
                                  float all_time, Objective objective) {
    if (beats(objective, current, all_time)) {
      in.fail(CheckpointFault::bad_value,
              "the all-time best score of " + whose + " (" + score_text(all_time) +
                  ") is worse than its current best (" + score_text(current) + ")");
    }
  }

  // The same text on every platform, whose printf spell NaN their own ways.
  static std::string score_text(float score) {
    if (std::isnan(score)) {
      return "NaN";
    }
    if (std::isinf(score)) {
      return score > 0 ? "inf" : "-inf";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(score));
    return text;
  }

  /// The best score of tribes of `n` chromosomes that share an objective.
  static float best_of_tribes(const std::vector<TribeImage<T>> &image, int n) {
    const Objective objective = image.front().settings.objective;
    float best = best_score(image.front(), n);
    for (const TribeImage<T> &t : image) {
      if (beats(objective, best_score(t, n), best)) {
        best = best_score(t, n);
      }
    }
    return best;
  }

  /// A tribe's settings as put_tribe writes them, for comparing two tribes.
  static std::vector<unsigned char> settings_bytes(const TribeImage<T> &image) {
    ByteWriter out(128);
    put_record_f32(out, setting_crossover_rate, image.crossover_rate);
    put_record_f32(out, setting_mutation_rate, image.mutation_rate);
    put_record_i32(out, setting_crossover_type, image.crossover_type);
    put_record_i32(out, setting_select_type, image.select_type);
    put_search_settings(out, image.settings, image.select_type == 1);
    return out.take();
  }

  /// The tribes of one PopulationMT. Its setters set every tribe alike, and
  /// it reads the objective, the elites and the migration from tribe 0, so
  /// every tribe's settings must be tribe 0's. Generation counts may differ:
  /// a cycle in which a tribe throws leaves that tribe a generation behind
  /// (the object counts the generations that every tribe has completed); but
  /// not with a tribe at INT_MAX, the most a count holds, which could never
  /// cycle again for the others to catch up.
  static void check_tribes_agree(const ByteReader &in, const std::vector<TribeImage<T>> &image) {
    const std::vector<unsigned char> first = settings_bytes(image.front());
    int fewest = image.front().generations;
    int most = fewest;
    for (std::size_t i = 1; i < image.size(); ++i) {
      if (settings_bytes(image[i]) != first) {
        in.fail(CheckpointFault::bad_value,
                "the settings of tribe " + std::to_string(i) +
                    " differ from tribe 0's, and a PopulationMT sets every tribe alike");
      }
      fewest = std::min(fewest, image[i].generations);
      most = std::max(most, image[i].generations);
    }
    if (most == std::numeric_limits<int>::max() && fewest < most) {
      in.fail(CheckpointFault::bad_value,
              "a tribe has completed INT_MAX generations, the most a count holds, and another " +
                  std::to_string(fewest) + ": the object could never cycle again");
    }
  }

  // A double's bits: a setting differs from its default when its bits do, so
  // that -0.0 and NaNs are saved as they were set.
  static std::uint64_t bits_of(double value) noexcept {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }

  static void put_double_record(ByteWriter &out, std::uint32_t tag, double value) {
    out.u32(tag);
    out.u32(8);
    out.u64(bits_of(value));
  }

  // The scheme is left out when the selection type's code says it: roulette,
  // or uniform for the code 1, which files have always written alone.
  static void put_search_settings(ByteWriter &out, const Settings &s, bool uniform_code) {
    const Settings fresh{};
    const auto put_int = [&](std::uint32_t tag, int value, int default_value) {
      if (value != default_value) {
        put_record_i32(out, tag, value);
      }
    };
    put_int(setting_selection_scheme, static_cast<int>(s.selection.scheme),
            static_cast<int>(uniform_code ? Selection::uniform : fresh.selection.scheme));
    put_int(setting_tournament_size, s.selection.tournament_size, fresh.selection.tournament_size);
    if (bits_of(s.selection.rank_pressure) != bits_of(fresh.selection.rank_pressure)) {
      put_double_record(out, setting_rank_pressure, s.selection.rank_pressure);
    }
    put_int(setting_scaling, static_cast<int>(s.selection.scaling),
            static_cast<int>(fresh.selection.scaling));
    if (bits_of(s.selection.scaling_factor) != bits_of(fresh.selection.scaling_factor)) {
      put_double_record(out, setting_scaling_factor, s.selection.scaling_factor);
    }
    put_int(setting_objective, static_cast<int>(s.objective), static_cast<int>(fresh.objective));
    put_int(setting_elites, s.elites, fresh.elites);
    put_int(setting_rescore_unchanged, s.rescore_unchanged ? 1 : 0,
            fresh.rescore_unchanged ? 1 : 0);
    put_int(setting_migration_interval, s.migration_interval, fresh.migration_interval);
    put_int(setting_migrants, s.migrants, fresh.migrants);
  }

  static void read_settings(ByteReader &in, const Population<T> &p, const std::string &which,
                            TribeImage<T> &image) {
    // A setting that the file leaves out has the value a new tribe has.
    image.crossover_rate = 0.7f;
    image.mutation_rate = 0.001f;
    image.crossover_type = Access::has_crossover(p) ? 3 : 0;
    image.select_type = 0;
    int mutation_form = Access::mutate_type(p);
    const std::string section = "the settings of " + which;
    read_section(in, section.c_str(), [&](std::uint32_t tag, ByteReader &value) {
      const SettingValue setting{in, value, section};
      if (!read_search_setting(tag, setting, image.settings) &&
          !read_operator_setting(tag, setting, image, mutation_form)) {
        in.fail(CheckpointFault::unknown_setting, section + ": unknown setting tag " +
                                                      std::to_string(tag) +
                                                      " (saved by a newer vorel?)");
      }
    });
    reconcile_selection(in, section, image);
    check_read_settings(in, p, which, section, image, mutation_form);
  }

  /// Reads the setting of `tag` into `search` when it is one of Settings;
  /// false for another tag.
  static bool read_search_setting(std::uint32_t tag, const SettingValue &value, Settings &search) {
    switch (tag) {
    case setting_selection_scheme:
      search.selection.scheme = static_cast<Selection>(value.get_int("the selection scheme"));
      break;
    case setting_tournament_size:
      search.selection.tournament_size = value.get_int("the tournament size");
      break;
    case setting_rank_pressure:
      search.selection.rank_pressure = value.get_double("the rank pressure");
      break;
    case setting_scaling:
      search.selection.scaling = static_cast<Scaling>(value.get_int("the scaling"));
      break;
    case setting_scaling_factor:
      search.selection.scaling_factor = value.get_double("the scaling factor");
      break;
    case setting_objective:
      search.objective = static_cast<Objective>(value.get_int("the objective"));
      break;
    case setting_elites:
      search.elites = value.get_int("the elites");
      break;
    case setting_rescore_unchanged:
      search.rescore_unchanged = value.get_flag("the re-scoring of unchanged children");
      break;
    case setting_migration_interval:
      search.migration_interval = value.get_int("the migration interval");
      break;
    case setting_migrants:
      search.migrants = value.get_int("the migrants");
      break;
    default:
      return false;
    }
    return true;
  }

  /// Reads the setting of `tag` into `image` or `mutation_form` when it is
  /// one of the tribe's operators; false for another tag.
  static bool read_operator_setting(std::uint32_t tag, const SettingValue &value,
                                    TribeImage<T> &image, int &mutation_form) {
    switch (tag) {
    case setting_crossover_rate:
      image.crossover_rate = value.get_float("the crossover rate");
      break;
    case setting_mutation_rate:
      image.mutation_rate = value.get_float("the mutation rate");
      break;
    case setting_crossover_type:
      image.crossover_type = value.get_int("the crossover type");
      break;
    case setting_select_type:
      image.select_type = value.get_int("the selection type");
      break;
    case setting_mutation_form:
      mutation_form = value.get_int("the mutation form");
      break;
    default:
      return false;
    }
    return true;
  }

  /// A file leaves the scheme out when the selection type's code says it:
  /// uniform for 1, roulette otherwise; the two must then agree.
  static void reconcile_selection(const ByteReader &in, const std::string &section,
                                  TribeImage<T> &image) {
    SelectionOptions &selection = image.settings.selection;
    if (image.select_type == 1 && selection.scheme == Selection::roulette) {
      selection.scheme = Selection::uniform;
    }
    if ((image.select_type == 1) != (selection.scheme == Selection::uniform)) {
      in.fail(CheckpointFault::bad_value, section + ": selection type " +
                                              std::to_string(image.select_type) +
                                              " disagrees with the selection scheme");
    }
  }

  /// What read_settings read, checked as a whole: the search settings as
  /// set_settings checks them, and the callbacks that the saved run needs.
  static void check_read_settings(const ByteReader &in, const Population<T> &p,
                                  const std::string &which, const std::string &section,
                                  const TribeImage<T> &image, int mutation_form) {
    try {
      check_settings(image.settings, p.get_size());
    } catch (const std::invalid_argument &e) {
      in.fail(CheckpointFault::bad_value, section + ": " + e.what());
    }
    if (mutation_form < 0 || mutation_form > 2) {
      in.fail(CheckpointFault::bad_value,
              section + ": mutation form " + std::to_string(mutation_form) + " (0, 1 or 2)");
    }
    if (image.crossover_type == 3 && !Access::has_crossover(p)) {
      in.fail(CheckpointFault::callbacks,
              which + " uses the caller's crossover (type 3), and this object has no crossover "
                      "callback");
    }
    if (mutation_form != Access::mutate_type(p)) {
      const char *const saved[] = {" mutates gene by gene",
                                   " mutates with the caller's mutation callback",
                                   " mutates gene by gene with mutate_gene_at, told the index"};
      const char *const object[] = {mutation_form == 2 ? "has no mutate_gene_at callback"
                                                       : "has none",
                                    "has a mutation callback", "has a mutate_gene_at callback"};
      in.fail(CheckpointFault::callbacks,
              which + saved[mutation_form] + ", and this object " + object[Access::mutate_type(p)]);
    }
  }

  /// Installs a checked image; nothing here can throw.
  /// Makes room for what commit_tribe will need of `p`, before anything is
  /// committed: it may throw std::bad_alloc, and changes nothing that shows.
  static void reserve_tribe(Population<T> &p, const TribeImage<T> &image) {
    if (needs_selector(image.settings) || image.settings.elites > 0 ||
        image.settings.objective != Objective::maximise) {
      Access::reserve_selector(p);
    }
  }

  static void commit_tribe(Population<T> &p, const TribeImage<T> &image) noexcept {
    p.set_crossover_rate(image.crossover_rate);
    p.set_mutation_rate(image.mutation_rate);
    Access::crossover_type(p) = image.crossover_type;
    Access::select_type(p) = image.select_type;
    Generation<T> &g = *Access::current(p);
    const auto n = static_cast<std::size_t>(p.get_size());
    std::copy(image.score.get(), image.score.get() + n, g.score.get());
    std::copy(image.genes.get(), image.genes.get() + n * g.length, g.genes.get());
    Wheel::Filling filling = g.wheel.fill();
    for (int i = 0; i < p.get_size(); ++i) {
      filling.add(g.score_of(i));
    }
    filling.total = image.total;
    g.wheel.finish(filling);
    g.best = best_of(g.score.get(), p.get_size(), image.settings.objective);
    Access::install_settings(p, image.settings);
    std::copy(image.all_time_best.get(), image.all_time_best.get() + p.get_length(),
              Access::all_time_best(p).get());
    Access::all_time_best_score(p) = image.all_time_best_score;
    Access::generations(p) = image.generations;
  }

  /// Everything of several tribes: shape, the object's settings (none yet),
  /// the calling thread's generator, the all-time best, then per tribe its
  /// stream and its state.
  static std::size_t tribes_bytes(const PopulationMT<T> &mt) noexcept {
    return 64 + static_cast<std::size_t>(mt.group.length()) * GeneCodec<T>::size +
           static_cast<std::size_t>(mt.group.island_count()) *
               (32 + tribe_bytes(mt.group.island(0)));
  }

  static void put_tribes(ByteWriter &out, const PopulationMT<T> &mt) {
    out.u32(static_cast<std::uint32_t>(mt.group.island_count()));
    out.u32(static_cast<std::uint32_t>(mt.group.island(0).get_size()));
    out.u32(static_cast<std::uint32_t>(mt.group.length()));
    end_section(out, begin_section(out));
    put_generator(out, current_source.generator);
    out.f32(mt.group.all_time_best_score());
    put_genes(out, mt.group.all_time_best(), static_cast<std::size_t>(mt.group.length()));
    for (int i = 0; i < mt.group.island_count(); ++i) {
      put_generator(out, mt.group.stream(i));
      put_tribe(out, mt.group.island(i));
    }
  }

  /// Parses and checks the state of several tribes, then installs it, so
  /// that nothing changes unless all of it is sound.
  static void load_tribes(ByteReader &in, PopulationMT<T> &mt) {
    const DriverGuard guard(mt.cycling);
    const std::uint32_t length = read_tribes_shape(in, mt);
    const Population<T> &first = mt.group.island(0);
    const auto tribes = static_cast<std::size_t>(mt.group.island_count());
    read_section(in, "the settings of the tribes", [&](std::uint32_t tag, ByteReader &) {
      in.fail(CheckpointFault::unknown_setting, "the settings of the tribes: unknown setting tag " +
                                                    std::to_string(tag) +
                                                    " (saved by a newer vorel?)");
    });
    const Xoshiro256 caller = get_generator(in, "the calling thread");
    const float all_time_best_score = in.f32("the all-time best score");
    const auto all_time_best =
        get_genes<T>(in, static_cast<std::size_t>(length), "the all-time best");
    std::vector<Xoshiro256> stream;
    std::vector<TribeImage<T>> image;
    read_each_tribe(in, mt, stream, image);
    in.expect_end("the last tribe");
    check_tribes_agree(in, image);
    check_all_time_best(in, "the object", best_of_tribes(image, first.get_size()),
                        all_time_best_score, image.front().settings.objective);
    for (std::size_t i = 0; i < tribes; ++i) {
      reserve_tribe(mt.group.tribe(static_cast<int>(i)), image[i]);
    }

    for (std::size_t i = 0; i < tribes; ++i) {
      commit_tribe(mt.group.tribe(static_cast<int>(i)), image[i]);
      mt.group.stream(static_cast<int>(i)) = stream[i];
    }
    mt.group.select_best();
    std::copy(all_time_best.get(), all_time_best.get() + mt.group.length(),
              mt.group.all_time_best());
    mt.group.all_time_best_score() = all_time_best_score;
    current_source.generator = caller;
  }

  /// Reads the shape of several tribes and checks it against `mt`'s;
  /// returns the genes per chromosome.
  static std::uint32_t read_tribes_shape(ByteReader &in, const PopulationMT<T> &mt) {
    const std::uint32_t nt = in.u32("the shape");
    const std::uint32_t nc = in.u32("the shape");
    const std::uint32_t length = in.u32("the shape");
    const Population<T> &first = mt.group.island(0);
    if (nt != static_cast<std::uint32_t>(mt.group.island_count()) ||
        nc != static_cast<std::uint32_t>(first.get_size()) ||
        length != static_cast<std::uint32_t>(mt.group.length())) {
      in.fail(CheckpointFault::shape, "it holds " + std::to_string(nt) + " tribes of " +
                                          std::to_string(nc) + " chromosomes of " +
                                          std::to_string(length) + " genes, and this object " +
                                          std::to_string(mt.group.island_count()) + " tribes of " +
                                          std::to_string(first.get_size()) + " chromosomes of " +
                                          std::to_string(mt.group.length()) + " genes");
    }
    return length;
  }

  /// Parses each of `mt`'s tribes, its generator then its state, into
  /// `stream` and `image`.
  static void read_each_tribe(ByteReader &in, const PopulationMT<T> &mt,
                              std::vector<Xoshiro256> &stream, std::vector<TribeImage<T>> &image) {
    const auto tribes = static_cast<std::size_t>(mt.group.island_count());
    stream.reserve(tribes);
    image.reserve(tribes);
    for (std::size_t i = 0; i < tribes; ++i) {
      const std::string which = "tribe " + std::to_string(i);
      stream.push_back(get_generator(in, which));
      image.push_back(read_tribe(in, mt.group.island(static_cast<int>(i)), which));
    }
  }

  /// A single tribe's checkpoint content: the calling thread's generator and
  /// the tribe.
  static void put_population(ByteWriter &out, const Population<T> &p) {
    put_generator(out, current_source.generator);
    put_tribe(out, p);
  }

  static void load_population(ByteReader &in, Population<T> &p) {
    TribeCycleGuard::refuse_if(Access::cycling(p));
    const Xoshiro256 caller = get_generator(in, "the calling thread");
    const TribeImage<T> image = read_tribe(in, p, "the tribe");
    in.expect_end("the tribe");
    reserve_tribe(p, image);
    commit_tribe(p, image);
    current_source.generator = caller;
  }
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_CHECKPOINT_ACCESS_HPP
