// A tribe's checkpoint written field by field from the layout table of
// docs/checkpoint.md, independently of the engine's writer: the tests compare
// the two, and change single fields of this one to make files that are wrong
// in exactly one way.
#ifndef VOREL_TESTS_SUPPORT_CHECKPOINT_FILE_HPP
#define VOREL_TESTS_SUPPORT_CHECKPOINT_FILE_HPP

#include <vorel.hpp>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace support {

using Bytes = std::vector<unsigned char>;

inline void put_u32(Bytes &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}
inline void put_u64(Bytes &out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}
inline void put_f32(Bytes &out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put_u32(out, bits);
}
inline Bytes f32_bytes(float f) {
  Bytes b;
  put_f32(b, f);
  return b;
}
inline Bytes u32_bytes(std::uint32_t v) {
  Bytes b;
  put_u32(b, v);
  return b;
}

/// The CRC-32 of zlib, bit by bit: slow, and independent of the engine's tables.
inline std::uint32_t reference_crc32(const unsigned char *data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}

/// Puts the right content length and checksum into a checkpoint whose
/// content was changed, so that the change is what loading meets.
inline void reseal(Bytes &file) {
  const std::uint64_t content = file.size() - 28;
  for (int i = 0; i < 8; ++i) {
    file[16 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(content >> (8 * i));
  }
  const std::uint32_t crc = reference_crc32(file.data(), file.size() - 4);
  for (int i = 0; i < 4; ++i) {
    file[file.size() - 4 + static_cast<std::size_t>(i)] =
        static_cast<unsigned char>(crc >> (8 * i));
  }
}

/// The scores of a tribe's current generation, slot 0 first.
inline std::vector<float> scores_of(const vorel::Population<float> &tribe) {
  std::vector<float> scores;
  scores.reserve(static_cast<std::size_t>(tribe.get_size()));
  for (int i = 0; i < tribe.get_size(); ++i) {
    scores.push_back(tribe.get_score(i));
  }
  return scores;
}

struct SettingRecord {
  std::uint32_t tag;
  Bytes value;
  std::optional<std::uint32_t> length = std::nullopt; // else the value's own
};

/// A Population<float> checkpoint, field by field.
struct TribeFile {
  unsigned char magic[8] = {0x89, 'V', 'R', 'L', '\r', '\n', 0x1A, '\n'};
  std::uint32_t version = 1;
  std::uint32_t kind = 1;
  std::uint32_t gene_tag = 3;
  std::uint32_t gene_size = 4;
  std::uint64_t generator[4] = {};
  std::uint32_t chromosomes = 0;
  std::uint32_t genes = 0;
  std::vector<SettingRecord> settings;
  std::optional<std::uint32_t> settings_length; // else the records' own
  std::int32_t generations = 0;
  float total = 0.0f;
  std::vector<float> scores;
  std::vector<float> chromosome_genes;
  float all_time_best_score = 0.0f;
  std::vector<float> all_time_best;
  Bytes after_tribe;                      // bytes inside the content after the tribe
  std::optional<std::uint64_t> announced; // else the true content length
  bool wrong_checksum = false;

  /// The state of `tribe` and of the calling thread's generator, read
  /// through the public interface; `total` is the generation's total score,
  /// which only the rule that summed it gives.
  static TribeFile of(const vorel::Population<float> &tribe, float total_score) {
    TribeFile f;
    vorel::detail::current_source.generator.get(f.generator);
    f.chromosomes = static_cast<std::uint32_t>(tribe.get_size());
    f.genes = static_cast<std::uint32_t>(tribe.get_length());
    f.generations = tribe.get_generations();
    f.total = total_score;
    for (int i = 0; i < tribe.get_size(); ++i) {
      f.scores.push_back(tribe.get_score(i));
      const float *c = tribe.get_chromosome(i);
      f.chromosome_genes.insert(f.chromosome_genes.end(), c, c + tribe.get_length());
    }
    f.all_time_best_score = tribe.get_all_time_best_score();
    const float *best = tribe.get_all_time_best();
    f.all_time_best.assign(best, best + tribe.get_length());
    return f;
  }

  /// Settings records as a writer of this build writes them.
  void set_settings(float crossover_rate, float mutation_rate, std::int32_t crossover_type,
                    std::int32_t select_type, std::int32_t mutation_form) {
    settings = {{1, f32_bytes(crossover_rate)},
                {2, f32_bytes(mutation_rate)},
                {3, u32_bytes(static_cast<std::uint32_t>(crossover_type))},
                {4, u32_bytes(static_cast<std::uint32_t>(select_type))},
                {5, u32_bytes(static_cast<std::uint32_t>(mutation_form))}};
  }

  Bytes bytes() const {
    Bytes content;
    put_u32(content, gene_tag);
    put_u32(content, gene_size);
    for (std::uint64_t word : generator) {
      put_u64(content, word);
    }
    put_u32(content, chromosomes);
    put_u32(content, genes);
    Bytes records;
    for (const SettingRecord &r : settings) {
      put_u32(records, r.tag);
      put_u32(records, r.length.value_or(static_cast<std::uint32_t>(r.value.size())));
      records.insert(records.end(), r.value.begin(), r.value.end());
    }
    put_u32(content, settings_length.value_or(static_cast<std::uint32_t>(records.size())));
    content.insert(content.end(), records.begin(), records.end());
    put_u32(content, static_cast<std::uint32_t>(generations));
    put_f32(content, total);
    for (float s : scores) {
      put_f32(content, s);
    }
    for (float g : chromosome_genes) {
      put_f32(content, g);
    }
    put_f32(content, all_time_best_score);
    for (float g : all_time_best) {
      put_f32(content, g);
    }
    content.insert(content.end(), after_tribe.begin(), after_tribe.end());

    Bytes file(magic, magic + 8);
    put_u32(file, version);
    put_u32(file, kind);
    put_u64(file, announced.value_or(content.size()));
    file.insert(file.end(), content.begin(), content.end());
    const std::uint32_t crc = reference_crc32(file.data(), file.size());
    put_u32(file, wrong_checksum ? ~crc : crc);
    return file;
  }
};

} // namespace support

#endif
