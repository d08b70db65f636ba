// Guards that refuse an operation while a cycle of the same object runs: a
// callback that calls cycle() on its own object, or a second thread driving
// a PopulationMT, would otherwise work on a generation half built (and, for
// a PopulationMT, on a worker pool that is mid-run). The refused call throws
// std::logic_error before it touches anything, so the running cycle goes on
// as if it had never been made.
#ifndef VOREL_DETAIL_CYCLE_GUARD_HPP
#define VOREL_DETAIL_CYCLE_GUARD_HPP

#include "config.hpp"

#include <atomic>
#include <limits>
#include <stdexcept>

namespace vorel {
namespace detail {

/// Marks a tribe's cycle as running for its own lifetime. One thread uses a
/// tribe at a time, so a plain flag serves: a cycle that finds it set was
/// called from inside the running one.
class TribeCycleGuard {
public:
  /// Throws std::logic_error when `running` is already set.
  explicit TribeCycleGuard(bool &running) : flag(running) {
    refuse_if(running);
    flag = true;
  }
  ~TribeCycleGuard() { flag = false; }
  TribeCycleGuard(const TribeCycleGuard &) = delete;
  TribeCycleGuard &operator=(const TribeCycleGuard &) = delete;

  /// Throws std::logic_error when `running` is set.
  static void refuse_if(bool running) {
    if (running) {
      throw std::logic_error("vorel: a tribe's callback called cycle(), replace(), "
                             "immigrate(), set_settings() or set_scoring_threads() on its own "
                             "tribe while that tribe's cycle runs");
    }
  }

private:
  bool &flag;
};

/// Marks a PopulationMT's cycle as running for its own lifetime. The flag is
/// taken with one atomic exchange, so that of two threads that start a
/// cycle at once exactly one runs it.
class DriverGuard {
public:
  /// Throws std::logic_error when `running` is already set.
  explicit DriverGuard(std::atomic<bool> &running) : flag(running) {
    if (flag.exchange(true, std::memory_order_acquire)) {
      throw std::logic_error("vorel: a PopulationMT was driven while one of its cycles runs "
                             "(from a second thread, or from one of its callbacks)");
    }
  }
  ~DriverGuard() { flag.store(false, std::memory_order_release); }
  DriverGuard(const DriverGuard &) = delete;
  DriverGuard &operator=(const DriverGuard &) = delete;

private:
  std::atomic<bool> &flag;
};

/// Throws std::overflow_error when a cycle would count past the largest
/// generation count, INT_MAX, rather than wrap it round to a negative one.
inline void refuse_counting_past(int generations) {
  if (generations == std::numeric_limits<int>::max()) {
    throw std::overflow_error("vorel: cycle() would count more than INT_MAX generations");
  }
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_CYCLE_GUARD_HPP
