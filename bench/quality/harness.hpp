// What a library's entry in the quality benchmark is: a name (a table column)
// and a function that runs one problem for one seed.
#ifndef VOREL_BENCH_QUALITY_HARNESS_HPP
#define VOREL_BENCH_QUALITY_HARNESS_HPP

#include "problems.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quality {

/// The result of one run.
struct Outcome {
  /// The problem's measure of the best solution of the run (lower is better).
  double measure;
  /// Fitness evaluations the run used.
  long long evaluations;
  /// Wall time of the whole run, construction included.
  double seconds;
};

/// One column of the tables: a library with one configuration.
struct Library {
  std::string name;
  /// Runs `problem` (already activated) from `seed` within its budget.
  Outcome (*solve)(const Problem &problem, std::uint64_t seed);
  /// Runs only the continuous problems (the others' cells stay empty).
  bool continuous_only = false;
};

/// Wall time since construction.
class Stopwatch {
public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

private:
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

/// vorel's configurations, in column order.
std::vector<Library> vorel_libraries();
/// The recipe for non-separable or ill-conditioned real genes
/// (covariance_runs.cpp).
Outcome covariance_continuous(const Problem &problem, std::uint64_t seed);
/// GAlib's configurations (built when GAlib is found).
std::vector<Library> galib_libraries();
/// pagmo2's (built when pagmo2 is found).
std::vector<Library> pagmo_libraries();

} // namespace quality

#endif
