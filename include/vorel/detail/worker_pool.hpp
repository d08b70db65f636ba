// The threads behind PopulationMT: a pool of workers that sleep between
// runs, and how many of them a number of tribes can use.
#ifndef VOREL_DETAIL_WORKER_POOL_HPP
#define VOREL_DETAIL_WORKER_POOL_HPP

#include "config.hpp"

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vorel {
namespace detail {

/// Starts a thread, with pthread_create's signature and meaning of the result.
using thread_start_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

/// Threads that run numbered jobs together with the calling thread, kept
/// asleep between runs. Workers are started through the pool's start
/// function, never more than the capacity; a start that fails leaves the pool
/// smaller, and the next run tries again.
///
/// Waking a sleeping thread costs its waker a system call, and on some
/// machines tens of microseconds before the thread runs, so each worker sleeps
/// on a condition variable of its own and the wake-ups spread as a binary
/// tree: the caller wakes workers 0 and 1, worker w wakes 2w + 2 and 2w + 3
/// before it takes a job, and no lock is shared by all. A worker that wakes
/// to find every job taken leaves its subtree asleep, since the caller would
/// only wait for those workers to wake and find nothing. Every worker counts
/// itself out on `awake` once no job is left, and for its subtree when it
/// leaves that asleep; the caller waits for the count to reach zero, yielding
/// for a while before it sleeps.
class WorkerPool {
public:
  using job_fn = void (*)(void *context, int index);

  /// A pool of at most `most_workers` workers (none when it is 0 or less),
  /// none started yet; `start` starts each one, and a non-zero result means
  /// the thread did not start.
  explicit WorkerPool(int most_workers, thread_start_fn start = &pthread_create)
      : slot(new Slot[static_cast<std::size_t>(std::max(most_workers, 0))]),
        capacity(std::max(most_workers, 0)), start_thread(start) {}
  /// Wakes every worker to stop and joins it.
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  /// Runs job(context, i) for every i from 0 to count - 1, each exactly once,
  /// on the calling thread and the workers; returns when every job has
  /// finished and every worker sleeps again. Jobs must not throw. A failure of
  /// a lock, which would leave workers running, terminates.
  void run(int count, job_fn job, void *context) noexcept;

private:
  struct Slot {
    WorkerPool *pool = nullptr;
    int index = 0;
    pthread_t thread{};
    std::mutex lock;
    std::condition_variable wake;
    bool go = false; // set by the worker's waker, cleared by the worker
    bool stop = false;
  };

  Slot &worker(int i) noexcept { return slot.get()[i]; }
  static void *worker_main(void *slot);
  void start_missing_workers() noexcept;
  void wake_worker(int i) noexcept;
  int subtree(int i) const noexcept;
  bool jobs_left() const noexcept;
  void take_jobs() noexcept;
  void count_out(int workers) noexcept;
  void wait_until_all_out() noexcept;

  std::unique_ptr<Slot[]> slot;
  int capacity;
  thread_start_fn start_thread;
  int started = 0;
  std::atomic<int> awake{0}; // workers not yet back from the current run
  std::mutex settle_lock;
  std::condition_variable settled; // the caller sleeps here when yielding was not enough
  std::atomic<int> next_job{0};
  int job_count = 0;
  job_fn job = nullptr;
  void *context = nullptr;
};

inline WorkerPool::~WorkerPool() {
  for (int i = 0; i < started; ++i) {
    Slot &s = worker(i);
    {
      const std::lock_guard<std::mutex> hold(s.lock);
      s.stop = true;
    }
    s.wake.notify_one();
    // A worker that cannot be joined may outlive the pool it sleeps in.
    if (pthread_join(s.thread, nullptr) != 0) {
      std::terminate();
    }
  }
}

inline void WorkerPool::run(int count, job_fn f, void *c) noexcept {
  start_missing_workers();
  // Published to the workers by the lock of each one's slot, taken in wake_worker.
  job_count = count;
  job = f;
  context = c;
  next_job.store(0, std::memory_order_relaxed);
  awake.store(started, std::memory_order_relaxed);
  wake_worker(0);
  wake_worker(1);
  take_jobs();
  wait_until_all_out();
}

inline void WorkerPool::start_missing_workers() noexcept {
  while (started < capacity) {
    Slot &s = worker(started);
    s.pool = this;
    s.index = started;
    if (start_thread(&s.thread, nullptr, &worker_main, &s) != 0) {
      return;
    }
    ++started;
  }
}

inline void WorkerPool::wake_worker(int i) noexcept {
  if (i >= started) {
    return;
  }
  Slot &s = worker(i);
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    s.go = true;
  }
  s.wake.notify_one();
}

inline int WorkerPool::subtree(int i) const noexcept {
  return i < started ? 1 + subtree(2 * i + 2) + subtree(2 * i + 3) : 0;
}

inline bool WorkerPool::jobs_left() const noexcept {
  return next_job.load(std::memory_order_relaxed) < job_count;
}

// Jobs are claimed one at a time, so whichever thread is free takes the next.
inline void WorkerPool::take_jobs() noexcept {
  for (int i = next_job.fetch_add(1, std::memory_order_relaxed); i < job_count;
       i = next_job.fetch_add(1, std::memory_order_relaxed)) {
    job(context, i);
  }
}

// The release publishes the worker's jobs to the caller, which acquires the count.
inline void WorkerPool::count_out(int workers) noexcept {
  if (awake.fetch_sub(workers, std::memory_order_acq_rel) == workers) {
    const std::lock_guard<std::mutex> hold(settle_lock);
    settled.notify_one();
  }
}

inline void WorkerPool::wait_until_all_out() noexcept {
  // Yielding first spares the last worker a wake-up call and the caller a
  // sleep when the workers are about to finish, as they usually are.
  for (int spin = 0; spin < 256; ++spin) {
    if (awake.load(std::memory_order_acquire) == 0) {
      return;
    }
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> hold(settle_lock);
  settled.wait(hold, [this] { return awake.load(std::memory_order_acquire) == 0; });
}

inline void *WorkerPool::worker_main(void *s) {
  Slot &me = *static_cast<Slot *>(s);
  WorkerPool &pool = *me.pool;
  std::unique_lock<std::mutex> hold(me.lock);
  for (;;) {
    me.wake.wait(hold, [&] { return me.go || me.stop; });
    if (!me.go) {
      return nullptr;
    }
    me.go = false;
    hold.unlock();
    int asleep = 0;
    if (pool.jobs_left()) {
      pool.wake_worker(2 * me.index + 2);
      pool.wake_worker(2 * me.index + 3);
      pool.take_jobs();
    } else {
      asleep = pool.subtree(2 * me.index + 2) + pool.subtree(2 * me.index + 3);
    }
    // Back under the slot's lock before counting out: once the count reaches
    // zero the caller may return, and this worker must be asleep by then or
    // about to be, touching nothing but its own slot.
    hold.lock();
    pool.count_out(1 + asleep);
  }
}

/// Processors the calling thread may run on, 0 when unknown. On Linux the
/// thread's affinity counts, which hardware_concurrency ignores: workers
/// beyond it would only take turns.
inline int usable_cores() noexcept {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return CPU_COUNT(&allowed);
  }
#endif
  return static_cast<int>(std::thread::hardware_concurrency());
}

/// Workers worth keeping for `tribes` tribes: one per further core the tribes
/// can use, since the calling thread runs tribes too.
inline int workers_for(int tribes) noexcept {
  const int cores = usable_cores();
  return (cores == 0 ? tribes : std::min(tribes, cores)) - 1;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_WORKER_POOL_HPP
