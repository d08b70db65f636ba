// The solver for a seed given on the command line, so that two builds of it
// (on different platforms, say) can be compared on the same run. `solver`
// itself takes no arguments and seeds from the clock.
#include "solver.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

/// Parses a whole decimal seed; false on anything else, so that a typo does
/// not silently run seed 0.
bool parse_seed(const char *text, std::uint64_t &seed) {
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || *text == '-') {
    return false;
  }
  seed = value;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::uint64_t seed = 0;
  if (argc != 2 || !parse_seed(argv[1], seed)) {
    std::fputs("usage: solver_seeded SEED (a whole number from 0 to 2^64-1)\n", stderr);
    return 2;
  }
  return solver::run(seed, stdout, stdin);
}
