// How a worker waits for its next job: a flag of its own that it checks for a
// while, yielding the processor in between, before it sleeps.
#ifndef VOREL_DETAIL_DOORBELL_HPP
#define VOREL_DETAIL_DOORBELL_HPP

#include "config.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ratio>
#include <thread>

namespace vorel {
namespace detail {

/// Tells the processor that the thread is waiting in a loop: on x86 the
/// `pause` instruction, which saves power and lets a sibling hyperthread run.
inline void spin_pause() noexcept {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

/// `window` after `now`, or the clock's last instant where that lies beyond
/// it: a window too long for the clock checks until the bell rings.
template <class Clock>
typename Clock::time_point deadline_after(typename Clock::time_point now,
                                          std::chrono::nanoseconds window) noexcept {
  using duration = typename Clock::duration;
  static_assert(std::ratio_less_equal<std::nano, typename duration::period>::value,
                "a clock tick is no shorter than a nanosecond, so a window converts without "
                "overflow");
  const auto step = std::chrono::duration_cast<duration>(window);
  const auto last = Clock::time_point::max();
  if (step.count() > 0 && now.time_since_epoch() > last.time_since_epoch() - step) {
    return last;
  }
  return now + step;
}

/// One waiter's wake-up signal. Waking a sleeping thread costs the waker a
/// system call and, on some machines, tens of microseconds before the thread
/// runs; a waiter that checks its flag for a while first is woken by a plain
/// store instead. It yields the processor between checks, so that on a busy
/// machine it does not keep a thread with real work waiting.
///
/// One thread rings, one thread waits; ring() may come before wait().
class Doorbell {
public:
  /// Rings the bell: the waiter returns from its current or next wait().
  /// A failed lock, which would lose the wake-up, terminates.
  void ring() noexcept {
    rung.store(true, std::memory_order_seq_cst);
    // Read after the store, as the waiter reads `rung` after setting
    // `sleeping`: one of the two sees the other's write.
    if (sleeping.load(std::memory_order_seq_cst)) {
      const std::lock_guard<std::mutex> hold(lock);
      wake.notify_one();
    }
  }

  /// Returns once the bell has rung, and clears it: checks for up to
  /// `window` first, then sleeps. Writes done before ring() are visible after.
  void wait(std::chrono::nanoseconds window) noexcept {
    if (!rings_within(window)) {
      std::unique_lock<std::mutex> hold(lock);
      sleeping.store(true, std::memory_order_seq_cst);
      wake.wait(hold, [this] { return rung.load(std::memory_order_seq_cst); });
      sleeping.store(false, std::memory_order_relaxed);
    }
    rung.store(false, std::memory_order_relaxed);
  }

private:
  // Whether the bell rings before `window` has passed: a few checks with a
  // pause between them, then a yield, until the time is up.
  bool rings_within(std::chrono::nanoseconds window) const noexcept {
    if (window.count() <= 0) {
      return rung.load(std::memory_order_acquire);
    }
    constexpr int checks_between_yields = 32;
    const auto deadline =
        deadline_after<std::chrono::steady_clock>(std::chrono::steady_clock::now(), window);
    do {
      for (int i = 0; i < checks_between_yields; ++i) {
        if (rung.load(std::memory_order_acquire)) {
          return true;
        }
        spin_pause();
      }
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return rung.load(std::memory_order_acquire);
  }

  std::atomic<bool> rung{false};
  std::atomic<bool> sleeping{false};
  std::mutex lock;
  std::condition_variable wake;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_DOORBELL_HPP
