// What the benchmark programs share: the sizes that W1 runs at, heap
// accounting for bytes per chromosome, and the registry of peer libraries'
// footprints for the summary that follows the benchmark table.
#ifndef VOREL_BENCH_FIGURES_HPP
#define VOREL_BENCH_FIGURES_HPP

#include <benchmark/benchmark.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace figures {

/// Processors the program may run on.
int machine_cores();

#ifdef __linux__
/// Restricts the calling thread, and the threads it starts from now on, to
/// `k` of the processors it may run on, those least busy over half a second
/// when the first limit was made; restores the old set when it ends.
class CoreLimit {
public:
  explicit CoreLimit(int k);
  ~CoreLimit();
  CoreLimit(const CoreLimit &) = delete;
  CoreLimit &operator=(const CoreLimit &) = delete;

  /// Whether the restriction took.
  bool applied = false;

private:
  cpu_set_t saved;
};
#endif

/// 1, 2, 4, 8 and every processor of the machine, as far as it has them.
std::vector<int> core_counts();

/// W1's population sizes.
constexpr int w1_sizes_list[] = {100, 400, 1600, 6400, 100000};
/// Cycles over which allocations in the steady state are counted.
constexpr int steady_cycles = 20;
/// Cycles after which other builds of W1 are compared with the program's own.
constexpr int checked_cycles = 40;

/// The best score of a W1 tribe of `n` after checked_cycles cycles, built
/// with the program's own flags and the solver's callbacks; its genes go to
/// `genes` (four floats).
float w1_reference(int n, float *genes);

inline void w1_sizes(benchmark::internal::Benchmark *b) {
  for (int n : w1_sizes_list) {
    b->Arg(n);
  }
}

/// Reports `per_cycle` children per iteration: items per second in the table,
/// and the count that the summary divides the time by.
inline void count_children(benchmark::State &state, long long per_cycle) {
  state.SetItemsProcessed(state.iterations() * per_cycle);
  state.counters["children"] = static_cast<double>(per_cycle);
}

/// Heap use by the calling thread since construction: the program replaces
/// operator new and delete to keep these counts.
class AllocationCount {
public:
  AllocationCount() noexcept;
  /// Bytes allocated and not yet released since construction.
  long long bytes() const noexcept;
  /// Allocations since construction.
  long long calls() const noexcept;

private:
  long long bytes_at_start;
  long long calls_at_start;
};

/// Heap bytes an engine holds for a population after its first cycle, and the
/// allocations that `steady_cycles` further cycles make.
struct Footprint {
  long long bytes;
  long long calls;
};

using footprint_fn = Footprint (*)(int n);

/// Adds a library to the memory table; returns true so that a translation
/// unit can register at static initialisation.
bool register_peer_footprint(const std::string &name, footprint_fn measure);

/// The libraries registered so far, in order of registration.
std::vector<std::pair<std::string, footprint_fn>> &peers();

} // namespace figures

#endif
