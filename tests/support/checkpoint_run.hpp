// Seeded runs for the checkpoint tests, shared by the test programs and the
// resume program that they (and the Windows comparison) start in a process of
// its own: the same settings and callbacks on every side, and a record of
// everything a run shows, in bytes that are the same on every platform.
#ifndef VOREL_TESTS_SUPPORT_CHECKPOINT_RUN_HPP
#define VOREL_TESTS_SUPPORT_CHECKPOINT_RUN_HPP

#include <vorel.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ckrun {

// Callbacks that keep no state of their own, so that they are safe on the
// workers; each draws from the thread's stream, as the engine's own do.
template <class T> float residual(T *c) {
  const double y = 3.0 * static_cast<double>(c[0]) + 7.0 * static_cast<double>(c[1]) +
                   11.0 * static_cast<double>(c[2]) + 19.0 * static_cast<double>(c[3]) + 5.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
template <class T> T random_gene() {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(vorel::rand() % 400 / 10.0 - 20.0);
  } else if constexpr (std::is_same_v<T, bool>) {
    return vorel::rand() % 2 == 0;
  } else {
    return static_cast<T>(vorel::rand() % 20);
  }
}
template <class T> T nudge_gene(T g) {
  if constexpr (std::is_floating_point_v<T>) {
    return vorel::rand() % 2 != 0 ? static_cast<T>(g * 1.01) : static_cast<T>(g * 0.99);
  } else if constexpr (std::is_same_v<T, bool>) {
    return !g;
  } else {
    return static_cast<T>(vorel::rand() % 2 != 0 ? g + 1 : g - 1);
  }
}
template <class T> T nudge_gene_at(T g, int) { return nudge_gene(g); }
template <class T> void swap_middle(T *c1, T *c2) {
  const T kept = c1[1];
  c1[1] = c2[2];
  c2[2] = kept;
}
template <class T> void nudge_one(T *c) {
  const int i = vorel::rand() % 4;
  c[i] = nudge_gene(c[i]);
}
template <class T> void random_chromosome(T *c) {
  for (int i = 0; i < 4; ++i) {
    c[i] = random_gene<T>();
  }
}

constexpr int genes = 4;

/// What a run is made of: 0 tribes means a single Population.
struct Settings {
  int tribes = 0;
  int chromosomes = 30;
  bool custom_crossover = false;
  bool custom_mutation = false;
  bool custom_init = false;
  /// Per-gene mutation by a callback told the gene's index (mutate_gene_at),
  /// where there is no mutation callback.
  bool indexed_mutation = false;
  int crossover_type = 1;
  int select_type = 0;
  float crossover_rate = 0.7f;
  float mutation_rate = 0.2f;
};

/// Bytes of what a run shows, each value through its gene codec, so the same
/// run gives the same bytes on every platform.
class Record {
public:
  template <class V> void add(const V &value) {
    unsigned char bytes[vorel::GeneCodec<V>::size];
    vorel::GeneCodec<V>::write(value, bytes);
    data.insert(data.end(), bytes, bytes + sizeof bytes);
  }
  template <class V> void add(const V *values, int count) {
    for (int i = 0; i < count; ++i) {
      add(values[i]);
    }
  }
  void add(const vorel::GenerationStats &s) {
    add(s.generation);
    add(s.best);
    add(s.mean);
    add(s.worst);
    add(s.all_time_best);
  }
  void add_bytes(const std::vector<unsigned char> &bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }

  const std::vector<unsigned char> &bytes() const noexcept { return data; }

  /// FNV-1a over the bytes, and their count: one line to compare.
  std::string digest() const {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char b : data) {
      h = (h ^ b) * 1099511628211ULL;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%016llx/%zu", static_cast<unsigned long long>(h),
                  data.size());
    return line;
  }

private:
  std::vector<unsigned char> data;
};

/// A seeded tribe or multi-tribe object of the given settings.
template <class T> class Run {
public:
  using Tribe = vorel::Population<T>;
  using Tribes = vorel::PopulationMT<T>;

  Run(const Settings &s, std::uint64_t seed) : settings(s) {
    vorel::srand(seed);
    const typename Tribe::crossover_fn ccustom = s.custom_crossover ? &swap_middle<T> : nullptr;
    const typename Tribe::mutate_fn mcustom = s.custom_mutation ? &nudge_one<T> : nullptr;
    const typename Tribe::random_fn rcustom = s.custom_init ? &random_chromosome<T> : nullptr;
    if (s.indexed_mutation && !s.custom_mutation) {
      build_indexed();
      return;
    }
    if (s.tribes == 0) {
      tribe = std::make_unique<Tribe>(s.chromosomes, genes, residual<T>, nudge_gene<T>,
                                      random_gene<T>, ccustom, mcustom, rcustom);
      configure(*tribe);
    } else {
      tribes = std::make_unique<Tribes>(s.tribes, s.chromosomes, genes, residual<T>, nudge_gene<T>,
                                        random_gene<T>, ccustom, mcustom, rcustom);
      configure(*tribes);
    }
  }

  /// Runs `count` cycles, recording what each one shows.
  void cycles(int count, Record &record) {
    for (int g = 0; g < count; ++g) {
      if (tribe) {
        tribe->cycle();
      } else {
        tribes->cycle();
      }
      show(record);
    }
  }
  void cycles(int count) {
    Record ignored;
    cycles(count, ignored);
  }

  /// Everything the object shows without drawing: for a tribe every slot's
  /// genes and score, the best, the statistics and the all-time best; for
  /// several tribes the best, the all-time best and every tribe's statistics.
  void show(Record &record) const {
    if (tribe) {
      for (int i = 0; i < tribe->get_size(); ++i) {
        record.add(tribe->get_chromosome(i), genes);
        record.add(tribe->get_score(i));
        record.add(static_cast<int>(tribe->get_best() == tribe->get_chromosome(i)));
      }
      record.add(tribe->statistics());
      record.add(tribe->get_all_time_best(), genes);
      record.add(tribe->get_all_time_best_score());
      record.add(tribe->get_generations());
    } else {
      record.add(tribes->get_best(), genes);
      record.add(tribes->get_best_score());
      record.add(tribes->get_all_time_best(), genes);
      record.add(tribes->get_all_time_best_score());
      record.add(tribes->get_generations());
      for (int i = 0; i < tribes->get_tribe_count(); ++i) {
        record.add(tribes->tribe_statistics(i));
      }
    }
  }

  /// The end of a run: what it shows, the checkpoint it would save, and the
  /// calling thread's next draws (which the run's own draws lead to).
  void finish(Record &record) {
    show(record);
    record.add_bytes(encode());
    for (int i = 0; i < 8; ++i) {
      record.add(vorel::rand());
    }
  }

  std::vector<unsigned char> encode() const {
    return tribe ? vorel::encode_checkpoint(*tribe) : vorel::encode_checkpoint(*tribes);
  }
  void decode(const std::vector<unsigned char> &bytes) {
    if (tribe) {
      vorel::decode_checkpoint(*tribe, bytes.data(), bytes.size());
    } else {
      vorel::decode_checkpoint(*tribes, bytes.data(), bytes.size());
    }
  }
  void save(const std::string &path) const {
    if (tribe) {
      vorel::save_checkpoint(*tribe, path);
    } else {
      vorel::save_checkpoint(*tribes, path);
    }
  }
  void load(const std::string &path) {
    if (tribe) {
      vorel::load_checkpoint(*tribe, path);
    } else {
      vorel::load_checkpoint(*tribes, path);
    }
  }

  Tribe *population() const noexcept { return tribe.get(); }
  Tribes *population_mt() const noexcept { return tribes.get(); }

private:
  void build_indexed() {
    vorel::Callbacks<T> c;
    c.fitness = residual<T>;
    c.mutate_gene_at = nudge_gene_at<T>;
    c.random_gene = random_gene<T>;
    if (settings.custom_crossover) {
      c.crossover = swap_middle<T>;
    }
    if (settings.custom_init) {
      c.random = random_chromosome<T>;
    }
    if (settings.tribes == 0) {
      tribe = std::make_unique<Tribe>(settings.chromosomes, genes, c);
      configure(*tribe);
    } else {
      tribes = std::make_unique<Tribes>(settings.tribes, settings.chromosomes, genes, c);
      configure(*tribes);
    }
  }

  template <class Engine> void configure(Engine &e) const {
    e.set_crossover_type(settings.crossover_type);
    e.set_select_type(settings.select_type);
    e.set_crossover_rate(settings.crossover_rate);
    e.set_mutation_rate(settings.mutation_rate);
  }

  Settings settings;
  std::unique_ptr<Tribe> tribe;
  std::unique_ptr<Tribes> tribes;
};

/// The runs that the resume program and the Windows comparison know by name:
/// one tribe, or nine tribes (eight workers and the calling thread where
/// the machine has the cores), of float or double genes.
inline bool workload(const std::string &name, Settings &s, bool &doubles) {
  const struct {
    const char *name;
    int tribes;
    bool doubles;
  } known[] = {{"tribe-float", 0, false},
               {"tribe-double", 0, true},
               {"tribes-float", 9, false},
               {"tribes-double", 9, true}};
  for (const auto &k : known) {
    if (name == k.name) {
      s = Settings{};
      s.tribes = k.tribes;
      s.chromosomes = k.tribes == 0 ? 61 : 40;
      s.custom_crossover = true;
      s.crossover_type = 2;
      doubles = k.doubles;
      return true;
    }
  }
  return false;
}

/// The seed that builds the object to save, and the different one that
/// builds the object to load into: loading must bring back the first.
constexpr std::uint64_t saved_seed = 7707;
constexpr std::uint64_t loading_seed = 999;

/// The record of generations g + 1 to g + later of a run that never stops.
template <class T> Record straight(const Settings &s, std::uint64_t seed, int before, int later) {
  Run<T> run(s, seed);
  run.cycles(before);
  Record record;
  run.cycles(later, record);
  run.finish(record);
  return record;
}

} // namespace ckrun

#endif
