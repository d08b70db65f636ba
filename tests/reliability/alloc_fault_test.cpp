// Allocation failure: this executable replaces the global operator new so that
// a test can make the k-th allocation (or every allocation from the k-th on)
// throw std::bad_alloc, and counts the blocks alive so that a test sees a leak
// without a sanitizer.
#include "support/probe.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<long> allocations{0}; // counted while armed
std::atomic<long> live_blocks{0};
std::atomic<bool> armed{false};
std::atomic<long> fail_at{0};
std::atomic<bool> fail_from_then_on{false};

bool should_fail() {
  if (!armed) {
    return false;
  }
  const long k = ++allocations;
  return fail_from_then_on ? k >= fail_at : k == fail_at;
}

void *allocate(std::size_t size) {
  if (should_fail()) {
    throw std::bad_alloc();
  }
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  ++live_blocks;
  return p;
}

void release(void *p) noexcept {
  if (p != nullptr) {
    --live_blocks;
    std::free(p);
  }
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace {

constexpr std::uint64_t seed = 5150;
// Far more allocations than any engine call below makes: a loop over k that
// reaches it has stopped finding the end of the engine's allocations.
constexpr long allocation_limit = 200;

/// Arms the failing allocator for one scope.
class FailingAllocation {
public:
  FailingAllocation(long k, bool then_on) {
    allocations = 0;
    fail_at = k;
    fail_from_then_on = then_on;
    armed = true;
  }
  ~FailingAllocation() { armed = false; }
  FailingAllocation(const FailingAllocation &) = delete;
  FailingAllocation &operator=(const FailingAllocation &) = delete;
};

struct Mode {
  bool then_on;
  const char *what;
};
const Mode modes[] = {{false, "only the k-th allocation fails"},
                      {true, "every allocation from the k-th on fails"}};

/// Calls `build` with the k-th allocation failing, for k = 1, 2, ... until it
/// succeeds; every failure must be a bad_alloc that frees all it took. The
/// probe's records are cleared around each call, so that the blocks counted
/// are the engine's. Returns how many allocations the successful call made.
template <class Build>
long fail_each_allocation_in_turn(int chromosomes, Build build, bool then_on) {
  for (long k = 1; k < allocation_limit; ++k) {
    probe::reset(chromosomes);
    const long live_before = live_blocks;
    bool failed = false;
    try {
      FailingAllocation failing(k, then_on);
      build();
    } catch (const std::bad_alloc &) {
      failed = true;
    }
    probe::reset(chromosomes);
    if (!failed) {
      return k - 1;
    }
    EXPECT_EQ(live_blocks, live_before) << "allocation " << k << " failed and blocks leaked";
  }
  ADD_FAILURE() << "never succeeded";
  return 0;
}

TEST(AllocationFault, ATribeThatCannotBeBuiltLeaksNothing) {
  for (const Mode &mode : modes) {
    const long made = fail_each_allocation_in_turn(
        6, [] { probe::make_tribe(6); }, mode.then_on);
    EXPECT_GE(made, 3) << mode.what << ": generation, chromosomes and the all-time best";
  }
}

TEST(AllocationFault, TribesThatCannotBeBuiltLeakNothing) {
  for (const Mode &mode : modes) {
    const long made = fail_each_allocation_in_turn(
        4,
        [] {
          probe::TribesModel model(3, 4);
          probe::make_tribes(3, 4, model);
        },
        mode.then_on);
    EXPECT_GE(made, 3 * 3) << mode.what;
  }
}

/// Runs `attempt(k)` for k = 1, 2, ... until it reports that nothing failed,
/// each time with the probe's records cleared before and after, and checks
/// that every attempt gave back all the blocks it took.
template <class Attempt> void attempt_each_allocation_in_turn(int chromosomes, Attempt attempt) {
  for (long k = 1; k < allocation_limit; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    probe::reset(chromosomes);
    const long live_before = live_blocks;
    const bool failed = attempt(k);
    probe::reset(chromosomes);
    EXPECT_EQ(live_blocks, live_before) << "blocks leaked";
    if (!failed) {
      EXPECT_GE(k, 2) << "a first cycle that allocates nothing";
      return;
    }
  }
  ADD_FAILURE() << "never succeeded";
}

/// A tribe's first cycle (the one that allocates) with the k-th allocation
/// failing; after a failure, the tribe must be as before, and its next cycle
/// the same as that of a twin that never failed. Returns whether it failed.
bool tribe_cycle_with_failing_allocation(long k, bool then_on) {
  constexpr int n = 6;
  vorel::srand(seed);
  auto tribe = probe::make_tribe(n);
  vorel::srand(seed);
  probe::reset(n);
  auto twin = probe::make_tribe(n);
  const probe::TribeSnapshot before = probe::snapshot(*tribe, n);
  probe::begin_step();
  try {
    FailingAllocation failing(k, then_on);
    tribe->cycle();
    return false;
  } catch (const std::bad_alloc &) {
  }
  probe::expect_unchanged(before, probe::snapshot(*tribe, n));
  probe::begin_step();
  vorel::srand(seed + 1);
  tribe->cycle();
  vorel::srand(seed + 1);
  twin->cycle();
  probe::expect_same_state(probe::snapshot(*tribe, n), probe::snapshot(*twin, n));
  return true;
}

TEST(AllocationFault, ACycleThatCannotAllocateLeavesTheTribeAsItWas) {
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.what);
    attempt_each_allocation_in_turn(
        6, [&](long k) { return tribe_cycle_with_failing_allocation(k, mode.then_on); });
  }
}

/// The same for a multi-tribe object's first cycle: which tribe meets the
/// failing allocation depends on the workers' timing, and the checks hold
/// whichever it is. After a failure the object must agree with what its tribes
/// scored, and go on with cycles in which every tribe completes.
bool tribes_cycle_with_failing_allocation(long k, bool then_on) {
  constexpr int nt = 3;
  constexpr int nc = 6;
  vorel::srand(seed);
  probe::TribesModel model(nt, nc);
  auto tribes = probe::make_tribes(nt, nc, model);
  const float all_time = tribes->get_all_time_best_score();
  probe::begin_step();
  bool failed = false;
  try {
    FailingAllocation failing(k, then_on);
    tribes->cycle();
  } catch (const std::bad_alloc &) {
    failed = true;
  }
  const std::vector<int> completed = model.absorb_step();
  if (!failed) {
    EXPECT_EQ(completed.size(), static_cast<std::size_t>(nt));
    return false;
  }
  EXPECT_LT(completed.size(), static_cast<std::size_t>(nt));
  model.expect_matches(*tribes, all_time);
  EXPECT_EQ(tribes->get_generations(), 0);
  for (int g = 0; g < 2; ++g) {
    const float before = tribes->get_all_time_best_score();
    const int generations = tribes->get_generations();
    probe::begin_step();
    tribes->cycle();
    EXPECT_EQ(model.absorb_step().size(), static_cast<std::size_t>(nt));
    model.expect_matches(*tribes, before);
    EXPECT_EQ(tribes->get_generations(), generations + 1);
  }
  return true;
}

TEST(AllocationFault, ATribesCycleThatCannotAllocateFailsAndTheObjectStaysSound) {
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.what);
    attempt_each_allocation_in_turn(
        6, [&](long k) { return tribes_cycle_with_failing_allocation(k, mode.then_on); });
  }
}

} // namespace
