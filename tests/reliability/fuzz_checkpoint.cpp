// Fuzz target over the checkpoint loader. The first byte chooses what to load
// into (a tribe of float or bool genes, or two tribes of float; with or
// without the caller's crossover and mutation) and whether to repair the
// frame (content length and checksum) of the bytes that follow, so that the
// fuzzer also reaches the checks behind the checksum. Every load must either
// throw CheckpointError and leave the object exactly as it was, or load a
// state that saves back to a checkpoint which loads into a fresh object
// identically, and from which both continue alike.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_checkpoint,
// and without it as part of vorel_checkpoint_fuzz_regressions, which replays
// the kept inputs.
#include "support/checkpoint_file.hpp"
#include "support/checkpoint_run.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool holds, const char *invariant) {
  if (!holds) {
    std::fprintf(stderr, "checkpoint fuzz invariant broken: %s\n", invariant);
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

/// An object to load into; several tribes run on the calling thread, since
/// starting workers for every input would only slow the fuzzer down.
template <class T> std::unique_ptr<ckrun::Run<T>> build(const ckrun::Settings &settings) {
  auto run = std::make_unique<ckrun::Run<T>>(settings, 1);
  if (run->population_mt() != nullptr) {
    run->population_mt()->set_thread_start(support::refuse_all);
  }
  return run;
}

template <class T> void load(const ckrun::Settings &settings, const Bytes &file) {
  const auto target_run = build<T>(settings);
  ckrun::Run<T> &target = *target_run;
  const Bytes before = target.encode();
  try {
    target.decode(file);
  } catch (const vorel::CheckpointError &e) {
    check(target.encode() == before, "a refused load changed nothing");
    check(e.what()[0] != '\0', "a refusal says what is wrong");
    return;
  }
  const Bytes loaded = target.encode();
  target.cycles(1);
  const Bytes next = target.encode();
  const auto twin = build<T>(settings);
  twin->decode(loaded);
  check(twin->encode() == loaded, "a loaded state saves and loads back the same");
  twin->cycles(1);
  check(twin->encode() == next, "two objects loaded alike continue alike");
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
  ckrun::Settings settings;
  settings.chromosomes = 3;
  settings.tribes = (mode & 2) != 0 ? 2 : 0;
  settings.custom_crossover = settings.custom_mutation = (mode & 4) != 0;
  settings.crossover_type = (mode & 4) != 0 ? 3 : 1;
  if ((mode & 8) != 0 && settings.tribes == 0) {
    load<bool>(settings, file);
  } else {
    load<float>(settings, file);
  }
  return 0;
}
