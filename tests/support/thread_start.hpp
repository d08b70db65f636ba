// Thread starts that fail on purpose or are counted, for
// PopulationMT::set_thread_start: a tribe whose worker cannot start must run
// anyway, and workers must start once and be joined.
#ifndef VOREL_TESTS_SUPPORT_THREAD_START_HPP
#define VOREL_TESTS_SUPPORT_THREAD_START_HPP

#include <vorel.hpp>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace support {

using thread_start_fn = vorel::PopulationMT<float>::thread_start_fn;
constexpr int eagain = 11;

/// Starts tried since the last reset_starts(), refused ones included.
inline std::atomic<int> starts{0};
inline void reset_starts() { starts = 0; }

inline int refuse_all(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) {
  ++starts;
  return eagain;
}
inline int refuse_first(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *p) {
  return ++starts == 1 ? eagain : pthread_create(t, a, f, p);
}
inline int refuse_all_but_first(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *),
                                void *p) {
  return ++starts == 1 ? pthread_create(t, a, f, p) : eagain;
}
inline int refuse_every_other(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *p) {
  return ++starts % 2 == 0 ? eagain : pthread_create(t, a, f, p);
}
inline int refuse_every_third(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *p) {
  return ++starts % 3 == 0 ? eagain : pthread_create(t, a, f, p);
}

struct StartRefusal {
  thread_start_fn start;
  const char *what;
};

inline const StartRefusal refusals[] = {
    {refuse_all, "no thread starts"},
    {refuse_first, "the first start fails"},
    {refuse_all_but_first, "only the first start succeeds"},
    {refuse_every_other, "every other start fails"},
    {refuse_every_third, "every third start fails"},
};

/// Threads started through counted_start whose entry has not returned yet.
/// A thread lingers a little after its entry returns, so that only a join
/// waits for it to leave the count.
inline std::atomic<int> live_threads{0};

struct Launch {
  void *(*entry)(void *);
  void *argument;
};

inline void *counted_entry(void *launch) {
  const Launch l = *static_cast<Launch *>(launch);
  delete static_cast<Launch *>(launch);
  void *result = l.entry(l.argument);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  --live_threads;
  return result;
}

/// pthread_create that counts in `starts` and `live_threads`.
inline int counted_start(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *p) {
  ++starts;
  ++live_threads;
  auto *launch = new Launch{f, p};
  const int failed = pthread_create(t, a, counted_entry, launch);
  if (failed != 0) {
    --live_threads;
    delete launch;
  }
  return failed;
}

} // namespace support

#endif
