// The seed that solver_seeded takes as its one argument.
#ifndef VOREL_SOLVER_SEED_HPP
#define VOREL_SOLVER_SEED_HPP

#include <cstdint>

namespace solver {

/// Reads `text` as a seed: one or more decimal digits and nothing else (no
/// sign, no blank, no base prefix), at most 18446744073709551615. Returns
/// false, leaving `seed` as it was, for anything else, so that a typo never
/// runs another seed than the one meant.
bool parse_seed(const char *text, std::uint64_t &seed) noexcept;

} // namespace solver

#endif // VOREL_SOLVER_SEED_HPP
