// Scoring one tribe's generation on several threads, for a fitness that the
// user has declared draws nothing and may run concurrently.
#ifndef VOREL_DETAIL_PARALLEL_SCORING_HPP
#define VOREL_DETAIL_PARALLEL_SCORING_HPP

#include "../callback.hpp"
#include "config.hpp"
#include "generation.hpp"
#include "worker_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

namespace vorel {
namespace detail {

/// The threads that score a tribe's generations: the calling thread and a
/// WorkerPool. A generation's chromosomes are cut into runs of neighbours,
/// a few per thread so that a thread that finishes early takes another's;
/// each score lands in its chromosome's slot, so where a score is computed
/// changes nothing but the time.
template <class T> class ParallelScoring {
public:
  using fitness_fn = Callback<float(T *)>;

  /// Up to `threads` threads in all, never more than the calling thread's
  /// processors; workers start at the first score() through `start`.
  /// Throws std::bad_alloc.
  ParallelScoring(int threads, thread_start_fn start)
      : pool(std::min(threads, std::max(usable_cores(), 1)) - 1, start) {}

  /// Scores chromosomes 0 to `count` - 1 of `g` with `fitness` into their
  /// slots. When calls throw, every run still ends at its first failure and
  /// the exception of the lowest failing chromosome is rethrown, as scoring
  /// in index order would throw it. Throws std::bad_alloc.
  void score(Generation<T> &g, int count, const fitness_fn &fitness) {
    score(g, nullptr, count, fitness);
  }
  /// As above, for the chromosomes whose indices `slots` lists in ascending
  /// order, `count` of them.
  void score(Generation<T> &g, const int *slots, int count, const fitness_fn &fitness) {
    const int runs = std::min(count, pool.participants() * runs_per_thread);
    failure.assign(static_cast<std::size_t>(runs), nullptr);
    Job job{&g, slots, count, runs, &fitness, failure.data()};
    pool.run(runs, &score_run, &job);
    for (const std::exception_ptr &e : failure) {
      if (e) {
        std::rethrow_exception(e);
      }
    }
  }

private:
  static constexpr int runs_per_thread = 4;

  struct Job {
    Generation<T> *g;
    const int *slots; // null for chromosomes 0 to count - 1
    int count;
    int runs;
    const fitness_fn *fitness;
    std::exception_ptr *failure;
  };

  // Run r covers entries [r * count / runs, (r + 1) * count / runs).
  static void score_run(void *context, int r) noexcept {
    const Job &job = *static_cast<const Job *>(context);
    const auto share = [&job](int k) {
      return static_cast<int>(static_cast<long long>(k) * job.count / job.runs);
    };
    try {
      for (int k = share(r); k < share(r + 1); ++k) {
        const int i = job.slots == nullptr ? k : job.slots[k];
        job.g->score_of(i) = (*job.fitness)(job.g->chromosome(i));
      }
    } catch (...) {
      job.failure[r] = std::current_exception();
    }
  }

  WorkerPool pool;
  std::vector<std::exception_ptr> failure;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_PARALLEL_SCORING_HPP
