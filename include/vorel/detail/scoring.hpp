// How a tribe scores a generation that is bred before it is scored: on
// scoring threads or by one batch call. Serial scoring needs none of this: the
// breeding loops call the fitness between the children.
#ifndef VOREL_DETAIL_SCORING_HPP
#define VOREL_DETAIL_SCORING_HPP

#include "../callback.hpp"
#include "config.hpp"
#include "generation.hpp"
#include "genes.hpp"
#include "parallel_scoring.hpp"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// A tribe's scoring strategy, chosen when set_scoring_threads or
/// set_batch_fitness runs: serial (the fitness called by the breeding
/// loop), threads (a ParallelScoring), or a batch call (which takes
/// precedence over threads while set). Apart from serial, the generation is
/// scored once it is bred, either whole (score_all) or, in the searching
/// cycle, the children that wait for a fitness call (wait, score_waiting).
///
/// Threads: the tribe's; the threads it starts only call the fitness.
template <class T> class TribeScoring {
public:
  using BatchFitness = Callback<void(const T *genes, int count, int length, float *scores)>;

  /// Scoring on up to `threads` threads from the next generation on; 1 or
  /// fewer is serial. Throws std::bad_alloc, leaving the scoring as it was.
  void set_threads(int threads, thread_start_fn start) {
    pool = threads > 1 ? std::make_unique<ParallelScoring<T>>(threads, start) : nullptr;
  }
  /// One batch call per generation; an empty callback goes back to the
  /// threads or the fitness.
  void set_batch(BatchFitness batch) noexcept { batch_call = std::move(batch); }
  /// Whether a generation is bred whole before it is scored.
  bool apart() const noexcept { return pool || batch_call; }

  /// Scores chromosomes 0 to n - 1 of `g`. Precondition: apart().
  void score_all(Generation<T> &g, int n, const Callback<float(T *)> &fitness) {
    if (batch_call) {
      batch_call(g.chromosome(0), n, static_cast<int>(g.length), &g.score_of(0));
    } else {
      pool->score(g, n, fitness);
    }
  }

  /// Starts a generation's list of children that wait for a fitness call.
  void start_waiting(int n) {
    waiting.clear();
    waiting.reserve(static_cast<std::size_t>(n));
  }
  /// Child `i` waits for a fitness call; children come in ascending order.
  void wait(int i) { waiting.push_back(i); }
  /// Scores the children that wait, on the threads or by the batch.
  void score_waiting(Generation<T> &g, int n, const Callback<float(T *)> &fitness) {
    if (waiting.empty()) {
      return;
    }
    if (batch_call) {
      batch_waiting(g, n);
    } else {
      pool->score(g, waiting.data(), static_cast<int>(waiting.size()), fitness);
    }
  }

private:
  // One batch call: on the generation itself when the children that wait are
  // neighbours, else on copies gathered side by side.
  void batch_waiting(Generation<T> &g, int n) {
    const int count = static_cast<int>(waiting.size());
    const int first = waiting.front();
    const auto length = static_cast<int>(g.length);
    if (waiting.back() - first + 1 == count) {
      batch_call(g.chromosome(first), count, length, &g.score_of(first));
      return;
    }
    const std::size_t genes_each = g.length;
    if (!gathered_genes) {
      gathered_genes.reset(new T[static_cast<std::size_t>(n) * genes_each]);
      gathered_scores.reset(new float[static_cast<std::size_t>(n)]);
    }
    for (int k = 0; k < count; ++k) {
      copy_genes(g.chromosome(waiting[static_cast<std::size_t>(k)]),
                 gathered_genes.get() + static_cast<std::size_t>(k) * genes_each, length);
    }
    batch_call(gathered_genes.get(), count, length, gathered_scores.get());
    for (int k = 0; k < count; ++k) {
      g.score_of(waiting[static_cast<std::size_t>(k)]) =
          gathered_scores[static_cast<std::size_t>(k)];
    }
  }

  std::unique_ptr<ParallelScoring<T>> pool;
  BatchFitness batch_call;
  // The searching cycle's children that wait for their fitness call, in
  // ascending order; and, for a batch, their genes and scores gathered where
  // gaps lie between them.
  std::vector<int> waiting;
  std::unique_ptr<T[]> gathered_genes;
  std::unique_ptr<float[]> gathered_scores;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_SCORING_HPP
