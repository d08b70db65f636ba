// Fuzz target for solver_seeded's one argument: any bytes, up to the first
// NUL as a command line delivers them, go to solver::parse_seed, and what it
// decides is checked against a model that works on the text alone: a seed is
// one or more digits, and, with its leading zeros dropped, fewer than 20 of
// them or 20 that do not exceed 18446744073709551615.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_seed, and
// without it as part of vorel_fuzz_seed_regressions, which replays the kept
// inputs.
#include "seed.hpp"
#include "support/fuzz_input.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using support::check;

bool all_digits(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The digits without their leading zeros; "" for zero.
std::string significant(const std::string &digits) {
  return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
}

bool fits_in_64_bits(const std::string &digits) {
  const std::string most = "18446744073709551615";
  const std::string value = significant(digits);
  return value.size() < most.size() || (value.size() == most.size() && value <= most);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));
  const bool expected = !text.empty() && all_digits(text) && fits_in_64_bits(text);

  constexpr std::uint64_t untouched = 0x5eed5eed5eed5eedULL;
  std::uint64_t seed = untouched;
  const bool accepted = solver::parse_seed(text.c_str(), seed);
  check(accepted == expected, "a seed is digits only, at most 2^64 - 1");
  if (accepted) {
    const std::string value = significant(text);
    check(std::to_string(seed) == (value.empty() ? "0" : value), "the seed is the digits' value");
  } else {
    check(seed == untouched, "a refused text leaves the seed as it was");
  }
  return 0;
}
