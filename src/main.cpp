/*
 * Runs the solver on the standard streams, seeded by the current time.
 */
#include "solver.hpp"

#include <cstdint>
#include <cstdio>
#include <ctime>

int main() { return solver::run(static_cast<std::uint64_t>(std::time(nullptr)), stdout, stdin); }
