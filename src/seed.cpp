#include "seed.hpp"

#include <limits>

namespace solver {

// strtoull would skip leading blanks and take a sign, negating the value:
// " -5" would run seed 2^64 - 5. The digits are read here one by one instead.
bool parse_seed(const char *text, std::uint64_t &seed) noexcept {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    const auto digit = static_cast<std::uint64_t>(*c - '0');
    if (value > (most - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  seed = value;
  return true;
}

} // namespace solver
