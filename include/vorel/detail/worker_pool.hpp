// The threads behind PopulationMT: a pool of workers kept between runs, and
// how many of them a number of tribes can use.
#ifndef VOREL_DETAIL_WORKER_POOL_HPP
#define VOREL_DETAIL_WORKER_POOL_HPP

#include "config.hpp"
#include "doorbell.hpp"
#include "float_environment.hpp"

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace vorel {
namespace detail {

/// Starts a thread, with pthread_create's signature and meaning of the result.
using thread_start_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

/// Children of fork() born in this process and its forebears: a count that
/// a child handler of pthread_atfork raises in every new child, so a value
/// taken in the parent differs from the one its child reads.
inline std::atomic<unsigned long> forks{0};

inline void count_fork() noexcept { forks.fetch_add(1, std::memory_order_relaxed); }

/// A value that stays the same within a process and differs in each child
/// of fork(): the fork count, or where the count's handler could not be
/// registered, the process id (a system call, where a load does for the
/// count).
inline unsigned long process_stamp() noexcept {
#if defined(_WIN32)
  return 0;
#else
  static const bool counted = pthread_atfork(nullptr, nullptr, &count_fork) == 0;
  if (counted) {
    return forks.load(std::memory_order_relaxed);
  }
  return static_cast<unsigned long>(getpid());
#endif
}

/// How long an idle worker keeps checking for the next run before it
/// sleeps, unless its owner sets another window. Measured on a shared
/// 15-core VM at the solver's setting (bench/README.md): a worker checking
/// its flag starts within a few microseconds of being told to, one asleep
/// takes 25 to 100; 50 us spans the gap between two cycles of the solver's
/// tribes with room to spare, and bounds the processor time that an idle
/// worker burns after a run to that.
constexpr std::chrono::nanoseconds default_spin_window = std::chrono::microseconds(50);

/// Threads that run numbered jobs together with the calling thread, kept
/// between runs. Workers are started through the pool's start function,
/// never more than the capacity; a start that fails leaves the pool smaller
/// and ends the attempts of that run (the system is short of threads), and
/// the next run tries again.
///
/// Starting a thread costs its starter tens of microseconds, so
/// start_ahead() lets two workers start the others in the background while
/// the caller goes on with its own work; otherwise the caller starts the
/// missing workers at the beginning of a run. Nothing ever waits for a
/// thread that a busy machine has yet to give a processor: a run wakes the
/// workers that are waiting for it and no others, and a job runs anyway
/// whichever thread takes it.
///
/// The caller wakes every waiting worker itself: each waits on a doorbell of
/// its own, checking its flag for the spin window (yielding the processor in
/// between) before it sleeps, so a wake-up is a store, or a system call for a
/// sleeping worker, and all the workers come up at once. Between runs a
/// worker touches nothing but its own doorbell.
///
/// Jobs are sticky: the caller and the workers are participants 0 to
/// capacity, and job j belongs to participant j % (capacity + 1), which runs
/// its own jobs first, so that a job runs on the same thread from one run to
/// the next and finds its data in that processor's cache. A participant that
/// has finished its own takes those of the others that nobody has begun
/// (late stealing), so that a job whose thread is missing, late or slow runs
/// anyway. Every worker woken for a run counts itself out on `awake` once no
/// job is left; the caller waits for the count to reach zero, yielding for a
/// while before it sleeps.
///
/// A child of fork() has none of its parent's threads. A pool that finds
/// itself in another process than the one it was made or last ran in
/// forgets its workers (never waking or joining them) and starts workers of
/// its own at its next run.
class WorkerPool {
public:
  using job_fn = void (*)(void *context, int index);

  /// A pool of at most `most_workers` workers (none when it is 0 or less),
  /// none started yet; `start` starts each one, and a non-zero result means
  /// the thread did not start. `start` is called from the thread that calls
  /// run(), and after start_ahead() from two workers, possibly at once.
  explicit WorkerPool(int most_workers, thread_start_fn start = &pthread_create)
      : slot(new Slot[static_cast<std::size_t>(std::max(most_workers, 0))]),
        capacity(std::max(most_workers, 0)),
        queue(new Queue[static_cast<std::size_t>(capacity + 1)]), start_thread(start),
        workers_process(process_stamp()) {}
  /// Tells every worker to stop, then joins them all; in a child of fork(),
  /// only forgets the parent's workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  /// Runs job(context, i) for every i from 0 to count - 1, each exactly once,
  /// on the calling thread and the workers, every job under the calling
  /// thread's floating-point environment (rounding mode and, on x86, the SSE
  /// control bits such as flush-to-zero); returns when every job has
  /// finished and no worker will touch anything but its own flag until the
  /// next run. Jobs must not throw, and must leave the environment as they
  /// found it. A failure of a lock, which would leave workers running,
  /// terminates.
  void run(int count, job_fn job, void *context) noexcept;

  /// Starts the workers now, in the background, instead of at the first run:
  /// the calling thread starts workers 0 and 1, and each of them every other
  /// one of the rest, while the caller goes on. A run before they are all up
  /// makes do with those waiting for it. Call it at most once, before the
  /// first run.
  void start_ahead() noexcept {
    start_in_background(0);
    start_in_background(1);
  }

  /// Sets how long a worker that has run out of jobs checks for the next run
  /// before it sleeps, from the next run on; 0 or less sleeps at once. Call
  /// it between runs.
  void set_spin(std::chrono::nanoseconds window) noexcept { spin_window = window; }
  /// The window that set_spin() set, default_spin_window until then.
  std::chrono::nanoseconds spin() const noexcept { return spin_window; }
  /// Workers running now, once those of start_ahead() are all up; call it
  /// between runs.
  int workers() const noexcept;
  /// The calling thread and the most workers there can be: the number of
  /// participants that jobs are shared among (job j belongs to participant
  /// j % participants()).
  int participants() const noexcept { return capacity + 1; }

private:
  struct Slot {
    WorkerPool *pool = nullptr;
    int index = 0;
    pthread_t thread{};
    bool started = false;             // written by its starter
    bool ahead = false;               // started by start_ahead()
    std::atomic<bool> waiting{false}; // ready for runs: woken by the next one
    bool wake_now = false;            // the caller's, during run()
    std::atomic<bool> stop{false};
    Doorbell bell;
  };
  // Participant p's jobs taken so far in the current run, on a cache line
  // of its own: p takes from it all the time, the others only at the end.
  struct Queue {
    std::atomic<int> taken{0};
    char spacing[64 - sizeof(std::atomic<int>)] = {};
  };

  Slot &worker(int i) noexcept { return slot.get()[i]; }
  const Slot &worker(int i) const noexcept { return slot.get()[i]; }
  static void *worker_main(void *slot);
  void forget_workers_of_another_process() noexcept;
  bool launch(int i, bool ahead) noexcept;
  void start_in_background(int i) noexcept;
  bool starting_ahead() const noexcept;
  int claim(int participant) noexcept;
  void take_jobs(int participant) noexcept;
  void count_out() noexcept;
  void wait_until_all_out() noexcept;
  void stop_workers() noexcept;

  std::unique_ptr<Slot[]> slot;
  int capacity;
  std::unique_ptr<Queue[]> queue; // one per participant, the caller's first
  thread_start_fn start_thread;
  unsigned long workers_process; // process_stamp() of the process whose workers these are
  std::chrono::nanoseconds spin_window = default_spin_window;
  std::atomic<int> awake{0};              // workers woken for the run, not yet back
  std::atomic<bool> start_refused{false}; // in the current run or start_ahead()
  std::atomic<int> starting{0};           // workers of start_ahead() not yet waiting
  std::mutex settle_lock;
  std::condition_variable settled; // the caller sleeps here when yielding was not enough
  // The current run, published to the workers by their doorbells; the
  // window is read by workers that start ahead while the caller may run.
  int job_count = 0;
  job_fn job = nullptr;
  void *context = nullptr;
  FloatEnvironment caller_environment; // the caller's, taken by each run that wakes a worker
  std::atomic<std::chrono::nanoseconds::rep> run_spin{default_spin_window.count()};
};

inline WorkerPool::~WorkerPool() { stop_workers(); }

// Every worker is told before any is joined, so that they wind down together
// instead of one after another.
inline void WorkerPool::stop_workers() noexcept {
  forget_workers_of_another_process();
  while (starting_ahead()) {
    std::this_thread::yield();
  }
  for (int i = 0; i < capacity; ++i) {
    if (worker(i).started) {
      worker(i).stop.store(true, std::memory_order_relaxed);
      worker(i).bell.ring();
    }
  }
  for (int i = 0; i < capacity; ++i) {
    // A worker that cannot be joined may outlive the pool it waits in.
    if (worker(i).started && pthread_join(worker(i).thread, nullptr) != 0) {
      std::terminate();
    }
  }
}

inline int WorkerPool::workers() const noexcept {
  while (starting_ahead()) {
    std::this_thread::yield();
  }
  int running = 0;
  for (int i = 0; i < capacity; ++i) {
    running += static_cast<int>(worker(i).started);
  }
  return running;
}

inline bool WorkerPool::starting_ahead() const noexcept {
  return starting.load(std::memory_order_acquire) != 0;
}

inline void WorkerPool::run(int count, job_fn f, void *c) noexcept {
  forget_workers_of_another_process();
  // Published to the workers by the doorbells rung below.
  job_count = count;
  job = f;
  context = c;
  run_spin.store(spin_window.count(), std::memory_order_relaxed);
  for (int p = 0; p <= capacity; ++p) {
    queue[static_cast<std::size_t>(p)].taken.store(0, std::memory_order_relaxed);
  }
  // While workers start ahead, the starters write the flags that say who
  // runs; only those waiting already take part.
  const bool ahead = starting_ahead();
  if (!ahead) {
    start_refused.store(false, std::memory_order_relaxed);
  }
  int woken = 0;
  for (int i = 0; i < capacity; ++i) {
    Slot &s = worker(i);
    if (!ahead && !s.started) {
      s.started = launch(i, false);
    }
    s.wake_now = s.waiting.load(std::memory_order_acquire);
    woken += static_cast<int>(s.wake_now);
  }
  awake.store(woken, std::memory_order_relaxed);
  if (woken > 0) {
    caller_environment.take();
  }
  for (int i = 0; i < capacity; ++i) {
    if (worker(i).wake_now) {
      worker(i).bell.ring();
    }
  }
  take_jobs(0);
  wait_until_all_out();
}

// The doorbells and the lock that the parent's workers (and its caller)
// waited on may still count them as waiters, and destroying such a
// condition variable waits for them forever: fresh ones take their place,
// built over them without destroying them. The count of workers still
// starting goes too: their starters are gone.
inline void WorkerPool::forget_workers_of_another_process() noexcept {
  const unsigned long here = process_stamp();
  if (workers_process == here) {
    return;
  }
  workers_process = here;
  for (int i = 0; i < capacity; ++i) {
    Slot &s = worker(i);
    new (&s.bell) Doorbell();
    s.started = false;
    s.ahead = false;
    s.wake_now = false;
    s.waiting.store(false, std::memory_order_relaxed);
    s.stop.store(false, std::memory_order_relaxed);
  }
  new (&settle_lock) std::mutex();
  new (&settled) std::condition_variable();
  awake.store(0, std::memory_order_relaxed);
  starting.store(0, std::memory_order_relaxed);
  start_refused.store(false, std::memory_order_relaxed);
}

// Starts worker i, unless an earlier start of the same round failed. A
// worker started by a run counts as waiting at once, so that the run wakes
// it; one started ahead says so itself once it has started its share.
inline bool WorkerPool::launch(int i, bool ahead) noexcept {
  if (start_refused.load(std::memory_order_relaxed)) {
    return false;
  }
  Slot &s = worker(i);
  s.pool = this;
  s.index = i;
  s.ahead = ahead;
  if (start_thread(&s.thread, nullptr, &worker_main, &s) != 0) {
    start_refused.store(true, std::memory_order_relaxed);
    return false;
  }
  if (!ahead) {
    s.waiting.store(true, std::memory_order_release);
  }
  return true;
}

// Counted in `starting` until it waits for its first run; a worker that does
// not start ends start_ahead()'s attempts, and the next run tries again.
inline void WorkerPool::start_in_background(int i) noexcept {
  if (i >= capacity) {
    return;
  }
  starting.fetch_add(1, std::memory_order_relaxed);
  worker(i).started = launch(i, true);
  if (!worker(i).started) {
    starting.fetch_sub(1, std::memory_order_release);
  }
}
// Participant q's next job, or -1 when it has none left. A look before the
// increment spares a thief the exclusive access to a queue that is done.
inline int WorkerPool::claim(int q) noexcept {
  const int participants = capacity + 1;
  Queue &of = queue[static_cast<std::size_t>(q)];
  if (q + of.taken.load(std::memory_order_relaxed) * participants >= job_count) {
    return -1;
  }
  const int j = q + of.taken.fetch_add(1, std::memory_order_relaxed) * participants;
  return j < job_count ? j : -1;
}

inline void WorkerPool::take_jobs(int participant) noexcept {
  const int participants = capacity + 1;
  for (int k = 0; k < participants; ++k) {
    const int q = (participant + k) % participants;
    for (int j = claim(q); j >= 0; j = claim(q)) {
      job(context, j);
    }
  }
}

// The release publishes the worker's jobs to the caller, which acquires the count.
inline void WorkerPool::count_out() noexcept {
  if (awake.fetch_sub(1, std::memory_order_acq_rel) == 1) {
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
  if (me.ahead) {
    // Workers 0 and 1 start every other one each: one step from the caller,
    // since on a busy machine each step waits for a thread to be given a
    // processor.
    for (int i = 2 + me.index; me.index < 2 && i < pool.capacity; i += 2) {
      pool.start_in_background(i);
    }
    me.waiting.store(true, std::memory_order_release);
    pool.starting.fetch_sub(1, std::memory_order_release);
  }
  for (;;) {
    me.bell.wait(std::chrono::nanoseconds(pool.run_spin.load(std::memory_order_relaxed)));
    if (me.stop.load(std::memory_order_relaxed)) {
      return nullptr;
    }
    // A worker keeps the environment it started with unless told otherwise.
    pool.caller_environment.set();
    pool.take_jobs(me.index + 1);
    // Once the count reaches zero the caller may return: from here to the
    // next ring the worker touches only the lock that wakes the caller, as
    // the last to count out, and its own slot.
    pool.count_out();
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
