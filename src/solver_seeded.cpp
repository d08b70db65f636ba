// The solver for a seed given on the command line, so that two builds of it
// (on different platforms, say) can be compared on the same run. `solver`
// itself takes no arguments and seeds from the clock.
#include "seed.hpp"
#include "solver.hpp"

#include <cstdint>
#include <cstdio>

int main(int argc, char **argv) {
  std::uint64_t seed = 0;
  if (argc != 2 || !solver::parse_seed(argv[1], seed)) {
    std::fputs("usage: solver_seeded SEED (decimal digits only, 0 to 18446744073709551615)\n",
               stderr);
    return 2;
  }
  return solver::run(seed, stdout, stdin);
}
