// Rates set for each generation of a run, given before it starts.
#ifndef VOREL_SCHEDULE_HPP
#define VOREL_SCHEDULE_HPP

#include "detail/config.hpp"

#include <vector>

namespace vorel {

/// The rates of every generation of a scheduled run, given up front, so that
/// a run that carries tribes several generations between synchronisations
/// (PopulationMT::run_chunked) knows each generation's rates without asking.
/// Entry g of a list is set, on every tribe, just before the run's generation
/// g (counted from 0 in this run); an empty list leaves that rate alone.
struct RateSchedule {
  /// Crossover rate of each generation, or empty.
  std::vector<float> crossover;
  /// Mutation rate of each generation, or empty.
  std::vector<float> mutation;
};

} // namespace vorel

#endif // VOREL_SCHEDULE_HPP
