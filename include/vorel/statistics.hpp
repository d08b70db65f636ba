// What a tribe reports of a generation, for convergence curves.
#ifndef VOREL_STATISTICS_HPP
#define VOREL_STATISTICS_HPP

#include "detail/config.hpp"

namespace vorel {

/// One tribe's scores in one generation, as Population::statistics() and
/// PopulationMT::tribe_statistics() report them for convergence curves.
struct GenerationStats {
  /// Cycles the tribe had completed; 0 for the generation built by the constructor.
  int generation;
  /// Highest score of the generation: get_best_score().
  float best;
  /// The generation's total score (as roulette selection uses it) divided by
  /// the number of chromosomes.
  float mean;
  /// Lowest score of the generation.
  float worst;
  /// Highest score since construction: get_all_time_best_score().
  float all_time_best;
};

} // namespace vorel

#endif // VOREL_STATISTICS_HPP
