// One generation of a tribe, stored contiguously.
#ifndef VOREL_DETAIL_GENERATION_HPP
#define VOREL_DETAIL_GENERATION_HPP

#include "config.hpp"
#include "wheel.hpp"

#include <cstddef>
#include <memory>

namespace vorel {
namespace detail {

/// `chromosomes` chromosomes of `genes_each` genes, their scores, their
/// roulette wheel and the index of the best. Chromosome i is
/// genes[i * length ...]: one allocation per generation instead of one per
/// chromosome, and neighbours in memory for the copies of a cycle.
template <class T> struct Generation {
  Generation(int chromosomes, int genes_each)
      : length(static_cast<std::size_t>(genes_each)),
        genes(new T[static_cast<std::size_t>(chromosomes) * length]),
        score(new float[static_cast<std::size_t>(chromosomes)]), wheel(chromosomes) {}

  T *chromosome(int i) const noexcept { return genes.get() + static_cast<std::size_t>(i) * length; }
  float &score_of(int i) const noexcept { return score[static_cast<std::size_t>(i)]; }

  std::size_t length;
  std::unique_ptr<T[]> genes;
  std::unique_ptr<float[]> score;
  Wheel wheel;
  int best = 0;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_GENERATION_HPP
