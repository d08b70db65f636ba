// Fuzz target over the island run's checkpoint loader. The first byte
// chooses the run to load into (a ring or a graph of three small islands)
// and whether to repair the frame (content length and checksum) of the bytes
// that follow, so that the fuzzer also reaches the checks behind the
// checksum. Every load must either throw CheckpointError and leave the
// islands exactly as they were, or load a state that saves back to a
// checkpoint which loads into fresh islands identically, and from which both
// continue alike.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as
// vorel_fuzz_island_checkpoint, and without it as part of
// vorel_island_checkpoint_fuzz_regressions, which replays the kept inputs.
#include "support/checkpoint_file.hpp"

#include <vorel.hpp>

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
