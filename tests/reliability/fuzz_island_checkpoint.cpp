// Fuzz target over the island run's checkpoint loader. The first byte
// chooses the run to load into (a ring or a graph of three small islands)
// and whether to repair the frame (content length and checksum) of the bytes
// that follow, so that the fuzzer also reaches the checks behind the
// checksum. Every load must either throw CheckpointError and leave the
// islands exactly as they were, or load a state that saves back to a
// checkpoint which loads into fresh islands identically, and from which both
// continue alike. A loaded run must also be one that a run can reach, by
// rules stated here apart from the engine: fewer than INT_MAX generations, so
// that it can cycle; links in a graph's policy alone, each naming one of the
// islands at either end; every island's all-time best one it could have
// held; and every settings record within the values the format gives.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as
// vorel_fuzz_island_checkpoint, and without it as part of
// vorel_island_checkpoint_fuzz_regressions, which replays the kept inputs.
#include "support/checkpoint_file.hpp"

#include <vorel.hpp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Isles = vorel::Islands<float>;

void check(bool holds, const char *invariant) {
  if (!holds) {
    std::fprintf(stderr, "island checkpoint fuzz invariant broken: %s\n", invariant);
    std::abort();
  }
}

/// The content length and CRC-32 that make `file` a well-framed checkpoint,
/// where it is long enough to hold a frame.
void repair_frame(Bytes &file) {
  if (file.size() >= 28) {
    support::reseal(file);
  }
}

float score(float *c) { return 1.0f / (1.0f + c[0] * c[0] + c[1] * c[1]); }
float any_gene() { return static_cast<float>(vorel::rand() % 200 - 100) / 10.0f; }
float nudge(float g) { return g + static_cast<float>(vorel::rand() % 3 - 1) / 8.0f; }

vorel::Migration policy(bool graph) {
  vorel::Migration m;
  m.interval = 1;
  if (graph) {
    m.topology = vorel::Topology::graph;
    m.emigrants = vorel::Emigrants::tournament;
    m.replacement = vorel::Replacement::random;
    m.links = {{0, 2}, {2, 1}};
  }
  return m;
}

// The calling thread alone: starting workers for every input would only
// slow the fuzzer down, and the threads change no result.
std::unique_ptr<Isles> build(bool graph) {
  return std::make_unique<Isles>(7, 3, 4, 2, score, nudge, any_gene, nullptr, nullptr, nullptr,
                                 policy(graph), nullptr, 1);
}

std::uint32_t u32_at(const Bytes &b, std::size_t at) {
  if (at + 4 > b.size()) {
    return 0;
  }
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

/// The migration section of a file that loaded, at its place in the layout
/// table of docs/checkpoint.md: links only for a graph (topology 2), each
/// naming one of the three islands at either end. Returns where it ends.
std::size_t check_migration(const Bytes &file) {
  const std::size_t end = 56 + u32_at(file, 52);
  std::uint32_t topology = 0;
  for (std::size_t r = 56; r + 8 <= end; r += 8 + u32_at(file, r + 4)) {
    const std::uint32_t tag = u32_at(file, r);
    if (tag == 1) {
      topology = u32_at(file, r + 8);
    }
    if (tag != 7) {
      continue;
    }
    for (std::size_t l = r + 8; l < r + 8 + u32_at(file, r + 4); l += 4) {
      check(u32_at(file, l) < 3, "a loaded file's links name its islands");
    }
    check(topology == 2 || u32_at(file, r + 4) == 0, "a loaded file's links are a graph's");
  }
  return end;
}

/// Every island's settings records: re-scoring 0 or 1, a mutation form of 0 to 2.
void check_island_records(const Bytes &file, std::size_t at) {
  constexpr std::size_t n = 4;
  constexpr std::size_t chromosome = std::size_t{2} * 4;
  for (int island = 0; island < 3; ++island) {
    at += 32 + 8;
    const std::size_t end = at + 4 + u32_at(file, at);
    for (std::size_t r = at + 4; r + 8 <= end; r += 8 + u32_at(file, r + 4)) {
      const std::uint32_t tag = u32_at(file, r);
      check(tag != 13 || u32_at(file, r + 8) <= 1, "a loaded file's re-scoring flag is 0 or 1");
      check(tag != 5 || u32_at(file, r + 8) <= 2, "a loaded file's mutation form is 0, 1 or 2");
    }
    at = end + 4 + 4 + 4 * n + n * chromosome + 4 + chromosome;
  }
}

/// NaN only while every score is NaN, otherwise no worse than the best number.
bool can_hold(const vorel::Population<float> &t) {
  const bool lower = t.get_settings().objective == vorel::Objective::minimise;
  const float all_time = t.get_all_time_best_score();
  for (int i = 0; i < t.get_size(); ++i) {
    const float x = t.get_score(i);
    if (!std::isnan(x) && (std::isnan(all_time) || (lower ? x < all_time : x > all_time))) {
      return false;
    }
  }
  return true;
}

void check_loaded(const Isles &run, const Bytes &file) {
  check(run.get_generations() < INT_MAX, "a loaded run has fewer than INT_MAX generations");
  for (int i = 0; i < run.get_island_count(); ++i) {
    check(can_hold(run.island(i)), "a loaded island's all-time best is one it could have held");
  }
  check_island_records(file, check_migration(file) + 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  Bytes file(data + 1, data + size);
  if ((mode & 1) != 0) {
    repair_frame(file);
  }
  const bool graph = (mode & 2) != 0;
  const auto target = build(graph);
  const Bytes before = vorel::encode_checkpoint(*target);
  try {
    vorel::decode_checkpoint(*target, file.data(), file.size());
  } catch (const vorel::CheckpointError &e) {
    check(vorel::encode_checkpoint(*target) == before, "a refused load changed nothing");
    check(e.what()[0] != '\0', "a refusal says what is wrong");
    return 0;
  }
  check_loaded(*target, file);
  const Bytes loaded = vorel::encode_checkpoint(*target);
  target->cycle();
  const Bytes next = vorel::encode_checkpoint(*target);
  const auto twin = build(graph);
  vorel::decode_checkpoint(*twin, loaded.data(), loaded.size());
  check(vorel::encode_checkpoint(*twin) == loaded, "a loaded state saves and loads back the same");
  twin->cycle();
  check(vorel::encode_checkpoint(*twin) == next, "two loaded alike continue alike");
  return 0;
}
