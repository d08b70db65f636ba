// Chromosomes that come into a tribe between cycles (replace, immigrate),
// members of the tribe core (tribe_core.hpp): copied aside first, so that a
// copy or a fitness call that throws changes nothing, then installed, with
// the best, the wheel and the all-time best worked out anew.
#ifndef VOREL_DETAIL_ARRIVALS_HPP
#define VOREL_DETAIL_ARRIVALS_HPP

#include "tribe_core.hpp"

namespace vorel {
namespace detail {

// Every other score of the generation is one the all-time best has been
// offered, so the new score beats the all-time best exactly when the slot
// becomes the best and the all-time best takes its genes.
template <class T> void TribeCore<T>::replace(int index, const T *genes, float new_score) {
  detail::TribeCycleGuard::refuse_if(cycling);
  check_index(index);
  T *slot = current->chromosome(index);
  if constexpr (detail::gene_copy_may_throw<T>) {
    // Copied aside first, so that a copy that throws leaves the tribe whole.
    std::unique_ptr<T[]> copy(new T[static_cast<std::size_t>(length)]);
    detail::copy_genes(genes, copy.get(), length);
    if (detail::beats(settings.objective, new_score, all_time_best_score)) {
      detail::copy_genes(genes, staged_best.get(), length);
    }
    std::swap_ranges(copy.get(), copy.get() + length, slot);
  } else {
    detail::copy_genes(genes, slot, length);
  }
  current->score_of(index) = new_score;
  rescan_current();
  keep_if_better();
}

inline void check_immigrants(int count, int n) {
  if (count < 0 || count > n) {
    throw std::invalid_argument("vorel: immigrate's count must be from 0 to the tribe's " +
                                shown(n) + " chromosomes, not " + shown(count));
  }
}

template <class T> void TribeCore<T>::immigrate(const T *genes, int count) {
  detail::TribeCycleGuard::refuse_if(cycling);
  detail::check_immigrants(count, n);
  // Copied and scored aside first, so that nothing changes when a fitness
  // call or a copy throws.
  const auto total = static_cast<std::size_t>(count) * static_cast<std::size_t>(length);
  std::unique_ptr<T[]> arrivals(new T[total]);
  std::copy_n(genes, total, arrivals.get());
  std::vector<float> scores(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    scores[static_cast<std::size_t>(k)] =
        fitness(arrivals.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(length));
    ++evaluations;
  }
  settle_arrivals(arrivals.get(), scores.data(), count);
}

template <class T> void TribeCore<T>::immigrate(const T *genes, const float *scores, int count) {
  detail::TribeCycleGuard::refuse_if(cycling);
  detail::check_immigrants(count, n);
  const auto total = static_cast<std::size_t>(count) * static_cast<std::size_t>(length);
  std::unique_ptr<T[]> arrivals(new T[total]);
  std::copy_n(genes, total, arrivals.get());
  settle_arrivals(arrivals.get(), scores, count);
}

// Puts `count` chromosomes, copied aside into `arrivals`, with their scores in
// place of the generation's worst.
template <class T> void TribeCore<T>::settle_arrivals(T *arrivals, const float *scores, int count) {
  if (count == 0) {
    return;
  }
  std::vector<int> worst_first(static_cast<std::size_t>(n));
  detail::worst_slots(current->score.get(), n, settings.objective, worst_first.data());
  if constexpr (detail::gene_copy_may_throw<T>) {
    stage_best_arrival(arrivals, scores, count, worst_first.data());
  }
  for (int k = 0; k < count; ++k) {
    const int slot = worst_first[static_cast<std::size_t>(k)];
    T *from = arrivals + static_cast<std::size_t>(k) * static_cast<std::size_t>(length);
    std::swap_ranges(from, from + length, current->chromosome(slot));
    current->score_of(slot) = scores[k];
  }
  rescan_current();
  keep_if_better();
}

// The arrival that will be the generation's best, where it beats the
// all-time best: the best score, the lowest slot among equals. Its genes go
// to staged_best before anything changes.
template <class T>
void TribeCore<T>::stage_best_arrival(const T *arrivals, const float *scores, int count,
                                      const int *slots) {
  int chosen = 0;
  for (int k = 1; k < count; ++k) {
    if (detail::beats(settings.objective, scores[k], scores[chosen]) ||
        (scores[k] == scores[chosen] && slots[k] < slots[chosen])) {
      chosen = k;
    }
  }
  if (detail::beats(settings.objective, scores[chosen], all_time_best_score)) {
    detail::copy_genes(arrivals +
                           static_cast<std::size_t>(chosen) * static_cast<std::size_t>(length),
                       staged_best.get(), length);
  }
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_ARRIVALS_HPP
