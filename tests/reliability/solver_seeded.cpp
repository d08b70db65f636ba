// The solver's run with the seed given on the command line instead of the
// clock's, for memory checkers that need a known, repeatable run.
#include "solver.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  const std::uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  return solver::run(seed, stdout, stdin);
}
