// Replays every kept fuzz input, the seed corpus and the inputs that once broke
// an invariant, through the fuzz target's entry, in every build: a fault that
// the fuzzer found stays found.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs_in(const char *directory) {
  std::vector<std::filesystem::path> found;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.front() != '.' && entry.path().extension() != ".md") {
      found.push_back(entry.path());
    }
  }
  return found;
}

void replay(const std::filesystem::path &input) {
  std::ifstream file(input, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
  SCOPED_TRACE(input.string());
  // A broken invariant aborts the whole program, naming it on stderr.
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

TEST(FuzzRegression, EveryInputThatOnceBrokeAnInvariantNowPasses) {
  for (const auto &input : inputs_in(VOREL_FUZZ_REGRESSIONS)) {
    replay(input);
  }
}

TEST(FuzzRegression, EverySeedCorpusInputPasses) {
  const auto inputs = inputs_in(VOREL_FUZZ_CORPUS);
  EXPECT_FALSE(inputs.empty());
  for (const auto &input : inputs) {
    replay(input);
  }
}

} // namespace
