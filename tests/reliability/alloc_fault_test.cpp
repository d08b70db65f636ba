// Allocation failure: this executable replaces the global operator new so that
// a test can make the k-th allocation (or every allocation from the k-th on)
// throw std::bad_alloc, and counts the blocks alive so that a test sees a leak
// without a sanitizer.
#include "support/checkpoint_file.hpp"
#include "support/checkpoint_run.hpp"
#include "support/literal_roulette.hpp"
#include "support/probe.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::atomic<long> allocations{0}; // counted while armed
std::atomic<long> live_blocks{0};
std::atomic<bool> measuring{false};
std::atomic<std::size_t> largest_request{0}; // while measuring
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
  if (measuring && size > largest_request) {
    largest_request = size;
  }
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

// Sizes whose genes could never be allocated, on 64-bit and 32-bit systems
// alike (an array of more than PTRDIFF_MAX bytes): std::length_error, before
// a single callback, and with no allocation but the exception's own message,
// as many as refusing nc = 0 makes. A generation of INT_MAX chromosomes of
// INT_MAX floats is 2^64 - 2^34 + 4 bytes, which still fits in a size_t.
template <class T> float no_score(T *) {
  ADD_FAILURE() << "called back";
  return 0.0f;
}
template <class T> T no_gene() {
  ADD_FAILURE() << "called back";
  return T{};
}
template <class T> T same_gene(T g) { return g; }

/// Allocations that `build` makes until it throws `Refusal`; -1 when it does not.
template <class Refusal, class Build> long allocations_refusing(Build build) {
  FailingAllocation counting(0, false); // counts, never fails
  try {
    build();
  } catch (const Refusal &) {
    return allocations;
  }
  return -1;
}

template <class T> void build_tribe(int nc, int clength) {
  vorel::Population<T> t(nc, clength, no_score<T>, same_gene<T>, no_gene<T>, nullptr, nullptr,
                         nullptr);
}
template <class T> void build_tribes(int nc, int clength) {
  vorel::PopulationMT<T> t(2, nc, clength, no_score<T>, same_gene<T>, no_gene<T>, nullptr, nullptr,
                           nullptr);
}

TEST(AllocationFault, ATribeNoArrayCouldHoldIsRefusedBeforeAnyAllocation) {
  constexpr int most = std::numeric_limits<int>::max();
  const long message_only =
      allocations_refusing<std::invalid_argument>([] { build_tribe<float>(0, 4); });
  ASSERT_GE(message_only, 0);
  struct Case {
    int nc, clength;
  };
  const Case cases[] = {
      {most, most}, {(1 << 30) + 1, most}, {most, (1 << 30) + 1}, {most - 1, most}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nc) + " x " + std::to_string(c.clength));
    EXPECT_EQ(allocations_refusing<std::length_error>([&] { build_tribe<float>(c.nc, c.clength); }),
              message_only)
        << "float";
    EXPECT_EQ(
        allocations_refusing<std::length_error>([&] { build_tribe<double>(c.nc, c.clength); }),
        message_only)
        << "double";
    EXPECT_EQ(
        allocations_refusing<std::length_error>([&] { build_tribes<float>(c.nc, c.clength); }),
        message_only)
        << "PopulationMT<float>";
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

// --- Checkpoints ----------------------------------------------------------------

/// A load with the k-th allocation failing (or every one from the k-th on),
/// for k = 1, 2, ... until one succeeds: each failure is a bad_alloc that
/// leaves the object, and the calling thread's generator, as they were and
/// leaks nothing.
void load_with_each_allocation_failing(const ckrun::Settings &s, bool then_on) {
  ckrun::Run<float> saved(s, seed);
  saved.cycles(2);
  const std::vector<unsigned char> file = saved.encode();
  ckrun::Run<float> target(s, seed + 1);
  target.cycles(1);
  for (long k = 1; k < allocation_limit; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const std::vector<unsigned char> before = target.encode();
    const long live_before = live_blocks;
    try {
      FailingAllocation failing(k, then_on);
      target.decode(file);
    } catch (const std::bad_alloc &) {
      EXPECT_EQ(live_blocks, live_before) << "blocks leaked";
      EXPECT_EQ(target.encode(), before) << "a load that failed changed the object";
      continue;
    }
    EXPECT_GE(k, 2) << "a load that allocates nothing";
    EXPECT_EQ(target.encode(), file);
    return;
  }
  ADD_FAILURE() << "never succeeded";
}

TEST(CheckpointAllocationFault, ALoadThatCannotAllocateLeavesTheObjectAsItWas) {
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.what);
    ckrun::Settings s;
    s.chromosomes = 6;
    load_with_each_allocation_failing(s, mode.then_on);
    s.tribes = 3;
    load_with_each_allocation_failing(s, mode.then_on);
  }
}

// Lengths of gigabytes in a file of a few hundred bytes: refused, and the
// largest allocation that loading makes stays that of a small buffer.
TEST(CheckpointAllocationFault, AbsurdLengthsAreRefusedWithoutAllocatingThem) {
  ckrun::Settings s;
  s.chromosomes = 6;
  ckrun::Run<float> saved(s, seed);
  support::TribeFile good = support::TribeFile::of(
      *saved.population(), support::single_sum(support::scores_of(*saved.population())));
  good.set_settings(0.7f, 0.2f, 1, 0, 0);
  ASSERT_EQ(good.bytes(), saved.encode());
  const struct {
    const char *what;
    std::function<void(support::TribeFile &)> change;
  } absurd[] = {
      {"2^62 bytes of content", [](support::TribeFile &f) { f.announced = 1ull << 62; }},
      {"2^32 - 1 chromosomes", [](support::TribeFile &f) { f.chromosomes = 0xFFFFFFFFu; }},
      {"2^32 - 1 genes each", [](support::TribeFile &f) { f.genes = 0xFFFFFFFFu; }},
      {"2^32 - 1 bytes of settings", [](support::TribeFile &f) { f.settings_length = ~0u; }},
      {"a setting of 2^32 - 1 bytes", [](support::TribeFile &f) { f.settings[0].length = ~0u; }},
  };
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vorel-absurd-" + std::to_string(vorel::detail::process_id())))
                               .string();
  ckrun::Run<float> target(s, seed + 1);
  for (const auto &a : absurd) {
    SCOPED_TRACE(a.what);
    support::TribeFile bad = good;
    a.change(bad);
    const std::vector<unsigned char> bytes = bad.bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    for (bool from_file : {false, true}) {
      largest_request = 0;
      measuring = true;
      try {
        if (from_file) {
          target.load(path);
        } else {
          target.decode(bytes);
        }
        ADD_FAILURE() << "loaded";
      } catch (const vorel::CheckpointError &) {
      }
      measuring = false;
      EXPECT_LT(largest_request, std::size_t{70000}) << (from_file ? "from the file" : "");
    }
  }
  std::filesystem::remove(path);
}

} // namespace
