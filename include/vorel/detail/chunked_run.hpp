// PopulationMT's multi-generation run: the threads carry the tribes through a
// window of several generations between two synchronisations, and the
// driving thread then replays the window generation by generation, as cycle()
// after cycle() would have seen it.
#ifndef VOREL_DETAIL_CHUNKED_RUN_HPP
#define VOREL_DETAIL_CHUNKED_RUN_HPP

#include "../population.hpp"
#include "../random.hpp"
#include "../schedule.hpp"
#include "best.hpp"
#include "config.hpp"
#include "genes.hpp"
#include "tribe_history.hpp"
#include "worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// How a replayed window ended: the generations it counts, and the tribe
/// whose exception the run rethrows (-1 for none).
struct WindowEnd {
  int generations;
  int failed_tribe;
};

/// One multi-generation run over `Task`s, PopulationMT's per-tribe records
/// (a tribe, its stream and the exception its cycle threw).
///
/// In a window every tribe runs up to `window` generations, one at a time,
/// claimed by whichever thread is free: a thread takes, among its own tribes
/// (tribe t belongs to participant t % participants, as in cycle()), the one
/// furthest behind, and once all of its own are done or taken, the one
/// furthest behind among the others'. A tribe thus stays on its thread while
/// the tribes divide evenly, and the others' tribes fill the threads that run
/// out. The driving thread then replays the window: for each generation in
/// turn, the best tribe and the all-time best as cycle() finds them, stopping
/// where the loop of cycle() calls would stop (the target, the limit or a
/// failed cycle); tribes that ran past that generation are brought back to
/// it (TribeHistory).
template <class T, class Task> class ChunkedRun {
public:
  /// For `tribes` tasks, windows of at most `window` generations, shared by
  /// `participants` threads. Throws std::bad_alloc.
  ChunkedRun(Task *tasks, int tribes, int window, int threads, const RateSchedule *rates)
      : task(tasks), count(tribes), participants(threads), schedule(rates),
        busy(new std::atomic<bool>[static_cast<std::size_t>(tribes)]),
        done(new std::atomic<int>[static_cast<std::size_t>(tribes)]),
        failed(new std::atomic<bool>[static_cast<std::size_t>(tribes)]) {
    history.reserve(static_cast<std::size_t>(tribes));
    for (int t = 0; t < tribes; ++t) {
      history.emplace_back(*task[ix(t)].tribe, window);
    }
  }

  /// Runs the window of `generations` generations that begins with the run's
  /// generation `first` (counted from 0) on `pool`, every tribe from where it
  /// stands.
  void run_window(WorkerPool &pool, int first, int generations) {
    first_generation = first;
    window_length = generations;
    for (int t = 0; t < count; ++t) {
      history[static_cast<std::size_t>(t)].begin(task[ix(t)].source);
      task[ix(t)].failure = nullptr;
      busy[ix(t)].store(false, std::memory_order_relaxed);
      done[ix(t)].store(0, std::memory_order_relaxed);
      failed[ix(t)].store(false, std::memory_order_relaxed);
    }
    pool.run(participants, &participate, this);
  }

  /// Replays the window just run, updating the all-time best (`score`, and
  /// `length` genes at `genes`) in the direction of `objective` as cycle()
  /// would after each generation, until that score meets `target`, a cycle
  /// fails or the window ends; then
  /// brings every tribe to the generation where the replay stopped and sets
  /// the rates of its last generation.
  WindowEnd replay_and_settle(Objective objective, float target, float &score, T *genes,
                              int length) {
    WindowEnd end{0, -1};
    while (end.generations < window_length && end.failed_tribe < 0) {
      const int r = end.generations;
      // Cycle r + 1 of the window: every tribe completed it or failed in it.
      int best = 0;
      for (int t = 0; t < count; ++t) {
        const int c = history[static_cast<std::size_t>(t)].completed();
        if (c == r && failed[ix(t)].load(std::memory_order_relaxed) && end.failed_tribe < 0) {
          end.failed_tribe = t;
        }
        if (beats(objective, best_score(t, r + 1), best_score(best, r + 1))) {
          best = t;
        }
      }
      if (beats(objective, best_score(best, r + 1), score)) {
        score = best_score(best, r + 1);
        copy_genes(best_genes(best, r + 1), genes, length);
      }
      ++end.generations;
      if (meets(objective, score, target)) {
        break;
      }
    }
    for (int t = 0; t < count; ++t) {
      TribeHistory<T> &h = history[static_cast<std::size_t>(t)];
      // A cycle that failed in the replay's last generation stays as it
      // ended, draws and all; any other tribe goes back to that generation.
      if (!(failed[ix(t)].load(std::memory_order_relaxed) &&
            h.completed() + 1 == end.generations)) {
        h.rewind(std::min(end.generations, h.completed()), task[ix(t)].source);
      }
      set_rates(*task[ix(t)].tribe, first_generation + end.generations - 1);
    }
    return end;
  }

private:
  static std::size_t ix(int i) noexcept { return static_cast<std::size_t>(i); }

  static void participate(void *context, int me) noexcept {
    auto &run = *static_cast<ChunkedRun *>(context);
    for (int t = run.pick(me); t >= 0; t = run.pick(me)) {
      run.advance(t);
      run.busy[ix(t)].store(false, std::memory_order_release);
    }
  }

  // A tribe for participant `me` to take one generation further, claimed;
  // -1 when none is left that nobody holds.
  int pick(int me) noexcept {
    for (;;) {
      int own = -1;
      int other = -1;
      for (int t = 0; t < count; ++t) {
        if (busy[ix(t)].load(std::memory_order_relaxed) || finished(t)) {
          continue;
        }
        int &candidate = t % participants == me ? own : other;
        if (candidate < 0 || done[ix(t)].load(std::memory_order_relaxed) <
                                 done[ix(candidate)].load(std::memory_order_relaxed)) {
          candidate = t;
        }
      }
      const int t = own >= 0 ? own : other;
      if (t < 0) {
        return -1;
      }
      bool expected = false;
      if (busy[ix(t)].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        if (!finished(t)) {
          return t;
        }
        busy[ix(t)].store(false, std::memory_order_release);
      }
    }
  }

  bool finished(int t) const noexcept {
    return done[ix(t)].load(std::memory_order_relaxed) >= window_length ||
           failed[ix(t)].load(std::memory_order_relaxed);
  }

  // One generation of tribe t, drawing from its own stream.
  void advance(int t) noexcept {
    Task &job = task[ix(t)];
    std::swap(current_source, job.source);
    try {
      set_rates(*job.tribe, first_generation + done[ix(t)].load(std::memory_order_relaxed));
      job.tribe->cycle();
      history[static_cast<std::size_t>(t)].keep(current_source);
      done[ix(t)].store(done[ix(t)].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } catch (...) {
      job.failure = std::current_exception();
      failed[ix(t)].store(true, std::memory_order_relaxed);
    }
    std::swap(current_source, job.source);
  }

  void set_rates(Population<T> &tribe, int generation) const noexcept {
    if (schedule == nullptr || generation < 0) {
      return;
    }
    const auto g = static_cast<std::size_t>(generation);
    if (!schedule->crossover.empty()) {
      tribe.set_crossover_rate(schedule->crossover[g]);
    }
    if (!schedule->mutation.empty()) {
      tribe.set_mutation_rate(schedule->mutation[g]);
    }
  }

  // A failed tribe counts its failed cycle as its last: it holds the
  // generation before.
  float best_score(int t, int r) const noexcept {
    const TribeHistory<T> &h = history[static_cast<std::size_t>(t)];
    return h.best_score_after(std::min(r, h.completed()));
  }
  const T *best_genes(int t, int r) const noexcept {
    const TribeHistory<T> &h = history[static_cast<std::size_t>(t)];
    return h.best_after(std::min(r, h.completed()));
  }

  Task *task;
  int count;
  int participants;
  const RateSchedule *schedule;
  std::vector<TribeHistory<T>> history;
  std::unique_ptr<std::atomic<bool>[]> busy;
  std::unique_ptr<std::atomic<int>[]> done;    // generations of the window completed
  std::unique_ptr<std::atomic<bool>[]> failed; // a cycle of the tribe threw
  int first_generation = 0;
  int window_length = 0;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_CHUNKED_RUN_HPP
