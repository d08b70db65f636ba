// The benchmark program's main: runs the registered benchmarks with the usual
// table, then prints the figures the benchmarks exist for, computed from the
// same runs: ns per child, vorel against the peer libraries, thread costs and
// bytes per chromosome.
#include "figures.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Heap accounting. Every block carries its size in a header as wide as the
// strictest fundamental alignment, so the blocks handed out keep that alignment.
constexpr std::size_t header = alignof(std::max_align_t);
// Each thread keeps its own counts, so counting needs no lock. A block freed on another thread is
// subtracted from that thread's count, which can therefore go below zero.
thread_local long long live_bytes = 0;
thread_local long long allocations = 0;

// Stores the requested size at the start of the block and returns the address just past the
// header. With a 16-byte header, a request for 100 bytes takes 116 from malloc and adds 100 to
// live_bytes, so the header is not charged to the caller. Returns null on failure and leaves it to
// the operators to throw or not.
void *counted_allocation(std::size_t size) {
  void *block = std::malloc(size + header);
  if (block == nullptr) {
    return nullptr;
  }
  *static_cast<std::size_t *>(block) = size;
  live_bytes += static_cast<long long>(size);
  ++allocations;
  return static_cast<char *>(block) + header;
}

// Steps back over the header to the address malloc returned, and reads the size from there. The
// pointer must come from counted_allocation, as any other has no header before it. Deleting null
// is legal and changes nothing. The allocation count stays as it is, since it counts calls, not
// live blocks.
void counted_release(void *p) noexcept {
  if (p == nullptr) {
    return;
  }
  void *block = static_cast<char *>(p) - header;
  live_bytes -= static_cast<long long>(*static_cast<std::size_t *>(block));
  std::free(block);
}

} // namespace

// Replaces the global operator for the whole program, so the peer libraries' use of new is counted
// as well as vorel's.
void *operator new(std::size_t size) {
  void *p = counted_allocation(size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return counted_allocation(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return counted_allocation(size);
}
// Each form of delete must go through counted_release: the pointers handed out are not the ones
// malloc returned, so passing one straight to free would corrupt the heap. The sized forms ignore
// their argument because the header already holds the size.
void operator delete(void *p) noexcept { counted_release(p); }
void operator delete[](void *p) noexcept { counted_release(p); }
void operator delete(void *p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void *p, std::size_t) noexcept { counted_release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { counted_release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { counted_release(p); }

namespace figures {

// Remembers the calling thread's totals; bytes() and calls() subtract them later. They must be
// asked on the same thread, and work done on other threads does not show.
AllocationCount::AllocationCount() noexcept
    : bytes_at_start(live_bytes), calls_at_start(allocations) {}

// A net figure: it is negative when more was freed than allocated since the start.
long long AllocationCount::bytes() const noexcept { return live_bytes - bytes_at_start; }

// A gross figure: a block allocated and freed again still counts as one call.
long long AllocationCount::calls() const noexcept { return allocations - calls_at_start; }

// The list lives inside the function so that it is constructed on first use. Static initialisers
// in other source files can then register before this file's own globals are set up.
std::vector<std::pair<std::string, footprint_fn>> &peers() {
  static std::vector<std::pair<std::string, footprint_fn>> registered;
  return registered;
}

// Returns true so that a namespace-scope constant can be initialised by the call. Names are not
// checked for duplicates: a name registered twice gets two columns in the memory table.
bool register_peer_footprint(const std::string &name, footprint_fn measure) {
  peers().emplace_back(name, measure);
  return true;
}

// On Linux this counts the processors the calling thread may run on, not those fitted, so it gives
// a smaller number while a CoreLimit is in force.
int machine_cores() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return CPU_COUNT(&allowed);
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  // The library may return 0 when it cannot tell; callers divide by and loop over this number, so
  // it becomes 1.
  return cores == 0 ? 1 : static_cast<int>(cores);
}

#ifdef __linux__
namespace {

// Busy and total clock ticks of every processor since boot, from /proc/stat.
std::vector<std::pair<long long, long long>> processor_ticks() {
  std::vector<std::pair<long long, long long>> ticks;
  std::FILE *stat = std::fopen("/proc/stat", "r");
  if (stat == nullptr) {
    // An empty result is harmless to the callers: quietest_first then returns an empty order and
    // CoreLimit falls back to numerical order.
    return ticks;
  }
  char line[512];
  while (std::fgets(line, sizeof line, stat) != nullptr) {
    int cpu = 0;
    long long v[8] = {};
    if (std::sscanf(line, "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 9) {
      continue;
    }
    if (static_cast<std::size_t>(cpu) >= ticks.size()) {
      ticks.resize(static_cast<std::size_t>(cpu) + 1);
    }
    long long total = 0;
    for (long long t : v) {
      total += t;
    }
    // Time spent idle or waiting for a disk is not busy. Ticks of 100, 0, 50, 800, 50 and three
    // zeros give a total of 1000 and 150 busy.
    ticks[static_cast<std::size_t>(cpu)] = {total - v[3] - v[4], total}; // idle, iowait
  }
  std::fclose(stat);
  return ticks;
}

// The processors ordered from the least busy over half a second, measured
// once: on a machine shared with other work the first processors may be
// taken, and k processors that are busy elsewhere measure nothing of ours.
const std::vector<int> &quietest_first() {
  // The first CoreLimit in the program pays for the half-second sleep; later ones reuse this
  // order, even if the load has changed since.
  static const std::vector<int> order = [] {
    const auto before = processor_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto after = processor_ticks();
    std::vector<std::pair<double, int>> load;
    for (std::size_t cpu = 0; cpu < after.size() && cpu < before.size(); ++cpu) {
      const double total = static_cast<double>(after[cpu].second - before[cpu].second);
      const double busy = static_cast<double>(after[cpu].first - before[cpu].first);
      // 5 busy ticks out of 50 give a load of 0.1. A processor whose counters did not move gets
      // 1.0, which sorts it among the busiest and avoids dividing by zero.
      load.emplace_back(total > 0 ? busy / total : 1.0, static_cast<int>(cpu));
    }
    // Pairs compare by load first and then by processor number, so equal loads keep the lower
    // number first.
    std::stable_sort(load.begin(), load.end());
    std::vector<int> cpus;
    for (const auto &l : load) {
      cpus.push_back(l.second);
    }
    return cpus;
  }();
  return order;
}

} // namespace

// Narrows the calling thread to k of the processors it may already use, the quietest first.
// Threads it starts afterwards inherit the mask, while threads that already run keep theirs, so a
// worker pool has to be started after this object. Check applied before trusting a measurement: it
// is false when the limit could not be set.
CoreLimit::CoreLimit(int k) {
  sched_getaffinity(0, sizeof(saved), &saved);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  std::vector<int> order = quietest_first();
  // Adds the processors the load measurement did not cover, in numerical order, so the choice
  // below still works when /proc/stat could not be read.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (std::find(order.begin(), order.end(), cpu) == order.end()) {
      order.push_back(cpu);
    }
  }
  for (int cpu : order) {
    // The range is tested before CPU_ISSET, which is meant for numbers inside the set. Testing
    // against the saved mask keeps the choice within what the process was given, for instance by
    // taskset or a container.
    if (taken < k && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  // With fewer than k processors allowed, the second call is not made and the thread keeps its old
  // mask.
  applied = taken == k && sched_setaffinity(0, sizeof(chosen), &chosen) == 0;
}

// Restores the mask of the thread that runs the destructor, so the object must be destroyed on the
// thread that made it. Nested limits must end in reverse order, as they do when they are local
// variables.
CoreLimit::~CoreLimit() { sched_setaffinity(0, sizeof(saved), &saved); }
#endif

// The powers of two below the number of processors, then that number itself: 6 gives 1, 2, 4, 6; 8
// gives 1, 2, 4, 8; and 1 gives just 1. The strict comparison keeps the last from appearing twice.
// The result follows the current affinity, so the printing code must call it under the same mask
// as the registration, or it looks up names that were never run.
std::vector<int> core_counts() {
  const int all = machine_cores();
  std::vector<int> counts;
  for (int k : {1, 2, 4, 8}) {
    if (k < all) {
      counts.push_back(k);
    }
  }
  counts.push_back(all);
  return counts;
}

} // namespace figures

namespace {

/// Fastest real time per iteration of each benchmark over its repetitions,
/// and the children it produced per iteration.
struct Figure {
  // Starts at infinity so that the first repetition is always taken as the fastest.
  double ns_per_iteration = std::numeric_limits<double>::infinity();
  double children = 0.0;
  std::map<std::string, double> counters; // of the fastest repetition
  // Meaningful only for benchmarks that set a children counter; without one the division by zero
  // gives infinity.
  double ns_per_child() const { return ns_per_iteration / children; }
};

// Shows the usual table and keeps the figures: the fastest repetition,
// because everything that disturbs a run on a shared machine only slows it.
class Collector : public benchmark::ConsoleReporter {
public:
  // A reporter handed to the library does not get --benchmark_color applied:
  // colour goes to terminals only.
  Collector() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

  // The library may call this many times, so results are merged into the map by name. Aggregate
  // rows such as mean and median, skipped or failed runs, and runs without iterations are left out
  // of the figures, but the console table still receives every run.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
        continue;
      }
      Figure &f = seen[key(run.run_name.function_name, run.run_name.args)];
      // The accumulated time is in seconds over all iterations: 0.5 s over 1000 iterations is
      // 500,000 ns each.
      const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      // This test has to come before the minimum is updated below; afterwards ns could no longer
      // be smaller and the counters would never be copied.
      if (ns < f.ns_per_iteration) {
        for (const auto &c : run.counters) {
          f.counters[c.first] = c.second.value;
        }
      }
      f.ns_per_iteration = std::min(f.ns_per_iteration, ns);
      const auto children = run.counters.find("children");
      if (children != run.counters.end()) {
        f.children = children->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Null means that the benchmark was filtered out, failed or was never registered, and the
  // printers leave out or dash such entries. The pointer stays valid while the collector lives,
  // because map nodes do not move.
  const Figure *find(const std::string &name, const std::string &args) const {
    const auto it = seen.find(key(name, args));
    return it == seen.end() ? nullptr : &it->second;
  }

private:
  // Joins name and arguments as in "W1/vorel|n:400"; a benchmark without arguments ends in the
  // bar. The printers must spell both parts exactly as registered.
  static std::string key(const std::string &name, const std::string &args) {
    return name + "|" + args;
  }
  std::map<std::string, Figure> seen;
};

std::string n_arg(int n) { return "n:" + std::to_string(n); }

void print_w1(const Collector &c) {
  std::printf("\nW1, one tribe: ns per child (fastest repetition)\n");
  std::printf("%8s %10s %10s %12s\n", "n", "vorel", "GAlib", "GAlib/vorel");
  for (int n : figures::w1_sizes_list) {
    const Figure *v = c.find("W1/vorel", n_arg(n));
    const Figure *g = c.find("W1/GAlib", n_arg(n));
    // Without a vorel figure there is nothing to compare, so the row goes; without GAlib the row
    // stays, with dashes.
    if (v == nullptr) {
      continue;
    }
    if (g == nullptr) {
      std::printf("%8d %10.1f %10s %12s\n", n, v->ns_per_child(), "-", "-");
    } else {
      std::printf("%8d %10.1f %10.1f %12.1f\n", n, v->ns_per_child(), g->ns_per_child(),
                  g->ns_per_child() / v->ns_per_child());
    }
  }
  for (int n : {100, 400}) {
    const Figure *v = c.find("W1/vorel", n_arg(n));
    const Figure *l = c.find("W1/lambda", n_arg(n));
    if (v != nullptr && l != nullptr) {
      std::printf("n = %d, callbacks as lambdas: %.1f ns per child, %.3f times the pointers'\n", n,
                  l->ns_per_child(), l->ns_per_child() / v->ns_per_child());
    }
  }
  // A ratio near 1 means that the cost of a cycle grows in proportion to n. For example, 50 ns at
  // n = 100 and 60 ns at n = 6400 print 1.20.
  const Figure *small = c.find("W1/vorel", n_arg(100));
  const Figure *large = c.find("W1/vorel", n_arg(6400));
  const Figure *huge = c.find("W1/vorel", n_arg(100000));
  if (small != nullptr && large != nullptr) {
    std::printf("growth: ns per child at n = 6400 / at n = 100 = %.2f\n",
                large->ns_per_child() / small->ns_per_child());
  }
  if (huge != nullptr) {
    std::printf("one cycle at n = 100000: %.2f ms\n", huge->ns_per_iteration / 1e6);
  }
}

// Population::cycle(InlineCallbacks) against the engine's ordinary cycle and
// the loop at each optimisation level.
void print_inline(const Collector &c, const char *const (&variants)[2]) {
  for (const char *v : variants) {
    for (int n : {100, 400, 6400}) {
      const Figure *engine = c.find(std::string("W1/flags/vorel/") + v, n_arg(n));
      const Figure *fused = c.find(std::string("W1/flags/inline/") + v, n_arg(n));
      const Figure *loop = c.find(std::string("W1/flags/loop/") + v, n_arg(n));
      // Both ratios divide by another benchmark's figure, so a line appears only when all three
      // have run.
      if (engine != nullptr && fused != nullptr && loop != nullptr) {
        std::printf("%s, n = %d, inline callables: %.1f ns per child, %.2f times the cycle's, "
                    "%.2f times the loop's\n",
                    v, n, fused->ns_per_child(), fused->ns_per_child() / engine->ns_per_child(),
                    fused->ns_per_child() / loop->ns_per_child());
      }
    }
  }
}

// The engine against the hand-fused loop, each built at both optimisation levels.
void print_flags(const Collector &c) {
  const char *const variants[] = {"O2", "O3native"};
  bool header_printed = false;
  for (int n : {100, 400, 6400}) {
    std::string line;
    bool any = false;
    for (const char *v : variants) {
      const Figure *engine = c.find(std::string("W1/flags/vorel/") + v, n_arg(n));
      const Figure *loop = c.find(std::string("W1/flags/loop/") + v, n_arg(n));
      char cell[64];
      if (engine != nullptr && loop != nullptr) {
        // The numbers and the dashes below use the same widths, 25 characters a cell, so a missing
        // level does not shift the columns after it.
        std::snprintf(cell, sizeof cell, " %8.1f %8.1f %6.2f", engine->ns_per_child(),
                      loop->ns_per_child(), engine->ns_per_child() / loop->ns_per_child());
        any = true;
      } else {
        std::snprintf(cell, sizeof cell, " %8s %8s %6s", "-", "-", "-");
      }
      line += cell;
    }
    const Figure *o2 = c.find("W1/flags/vorel/O2", n_arg(n));
    const Figure *native = c.find("W1/flags/vorel/O3native", n_arg(n));
    // A row is dropped only if neither level has both engine and loop; one complete level is
    // enough to print it.
    if (!any) {
      continue;
    }
    if (!header_printed) {
      std::printf("\nW1, engine against the hand-fused loop: ns per child\n");
      std::printf("%8s %8s %8s %6s %8s %8s %6s %12s\n", "", "-O2", "", "", "-O3 nat", "", "",
                  "engine");
      std::printf("%8s %8s %8s %6s %8s %8s %6s %12s\n", "n", "vorel", "loop", "ratio", "vorel",
                  "loop", "ratio", "native/O2");
      header_printed = true;
    }
    if (o2 != nullptr && native != nullptr) {
      char cell[32];
      // Below 1 means that the -O3 native build of the engine is the faster one.
      std::snprintf(cell, sizeof cell, " %12.2f", native->ns_per_child() / o2->ns_per_child());
      line += cell;
    }
    std::printf("%8d%s\n", n, line.c_str());
  }
  print_inline(c, variants);
}

void print_mt(const Collector &c) {
  // hardware_concurrency may return 0; the maximum keeps the last column at one tribe or more.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int counts[] = {1, 2, 4, cores};
  bool header_printed = false;
  for (int n : figures::w1_sizes_list) {
    bool any = false;
    std::string line = std::to_string(n);
    // Right-aligns n in eight columns: "400" gets five spaces in front. Taking the minimum first
    // stops the unsigned subtraction from wrapping if the text were ever longer than eight.
    line.insert(0, 8 - std::min<std::size_t>(8, line.size()), ' ');
    for (int nt : counts) {
      const Figure *f = c.find("W1/vorelMT", "tribes:" + std::to_string(nt) + "/" + n_arg(n));
      char cell[32];
      std::snprintf(cell, sizeof cell, " %10.1f", f == nullptr ? 0.0 : f->ns_per_child());
      // The dash is padded to the 11 characters a number takes.
      line += f == nullptr ? std::string("          -") : std::string(cell);
      any = any || f != nullptr;
    }
    if (!any) {
      continue;
    }
    if (!header_printed) {
      std::printf("\nW1, PopulationMT: wall ns per child\n%8s", "n");
      for (int nt : counts) {
        std::printf(" %7d tr", nt);
      }
      std::printf("\n");
      header_printed = true;
    }
    std::printf("%s\n", line.c_str());
  }
}

void print_threads(const Collector &c) {
  const Figure *start_join = c.find("Threads/start_join", "threads:10");
  const Figure *alone = c.find("Threads/10x400/one_thread", "");
  const Figure *per_tribe = c.find("Threads/10x400/thread_per_tribe", "");
  const Figure *engine = c.find("Threads/10x400/engine", "");
  // The table appears if at least one of the four ran, and each missing row is then left out on
  // its own.
  if (start_join == nullptr && alone == nullptr && per_tribe == nullptr && engine == nullptr) {
    return;
  }
  std::printf("\nThreads at 10 tribes x 400 x 4 genes: us per cycle\n");
  const std::pair<const char *, const Figure *> rows[] = {
      {"start and join 10 idle threads", start_join},
      {"10 tribes in turn on one thread", alone},
      {"a thread started per tribe per cycle", per_tribe},
      {"PopulationMT::cycle", engine},
  };
  for (const auto &row : rows) {
    if (row.second != nullptr) {
      std::printf("  %-38s %9.1f\n", row.first, row.second->ns_per_iteration / 1e3);
    }
  }
}

std::string k_arg(int k) { return "k:" + std::to_string(k); }

// Ten tribes on k processors against k one-tribe runs, and against the
// ceiling that ten tribes in lock step impose: 10 / (k * ceil(10 / k)).
void print_scaling(const Collector &c) {
  for (int n : {400, 6400}) {
    // The yardstick for every k at this n: one tribe on one processor. Without it no ratio can be
    // formed and the whole table is skipped.
    const Figure *one = c.find("Scaling/1xn/one_core", n_arg(n));
    bool header_printed = false;
    for (int k : figures::core_counts()) {
      const std::string args = n_arg(n) + "/" + k_arg(k);
      const Figure *cycled = c.find("Scaling/10xn/cycle", args);
      const Figure *chunked = c.find("Scaling/10xn/chunked", args);
      if (one == nullptr || (cycled == nullptr && chunked == nullptr)) {
        continue;
      }
      if (!header_printed) {
        std::printf("\n10 tribes x %d on k processors: million children per second; 'of k' is\n"
                    "the ratio to k one-tribe runs (%.1f M/s each, on one processor), 'of\n"
                    "ceiling' that ratio"
                    " over 10 / (k * ceil(10 / k))\n",
                    n, 1e3 / one->ns_per_child());
        std::printf("  %3s %8s %8s %10s %8s %9s %8s\n", "k", "ceiling", "cycle", "of k", "of ceil",
                    "chunked", "of k");
        header_printed = true;
      }
      // Nanoseconds per child become million children per second: 50 ns is 20 M/s.
      const double single = 1e3 / one->ns_per_child();
      // With k = 4, ten tribes take ceil(10 / 4) = 3 rounds, so at best 10 / 12 = 0.83 of four
      // processors is used; with k = 8 it is 10 / 16 = 0.625.
      const double ceiling = 10.0 / (k * std::ceil(10.0 / k));
      const double rate = cycled == nullptr ? 0.0 : 1e3 / cycled->ns_per_child();
      const double ahead = chunked == nullptr ? 0.0 : 1e3 / chunked->ns_per_child();
      // At k = 4 with a single rate of 20 M/s, a cycle rate of 60 is 60 / 80 = 0.75 of k, and 0.75
      // / 0.83 = 0.90 of the ceiling. The chunked runs are not held against the ceiling, which
      // describes tribes in lock step. A missing run of either kind prints as 0.
      std::printf("  %3d %8.2f %8.1f %10.2f %8.2f %9.1f %8.2f\n", k, ceiling, rate,
                  rate / (k * single), rate / (k * single) / ceiling, ahead, ahead / (k * single));
    }
  }
}

void print_scoring(const Collector &c) {
  bool header_printed = false;
  for (int cost : {1, 10, 100}) {
    const std::string prefix = "us:" + std::to_string(cost) + "/";
    // The run at k = 1 is the base of the speed-up, so a cost whose k = 1 run was filtered out
    // prints no rows.
    const Figure *serial = c.find("Scoring/400/fitness_us", prefix + k_arg(1));
    for (int k : figures::core_counts()) {
      const Figure *f = c.find("Scoring/400/fitness_us", prefix + k_arg(k));
      if (f == nullptr || serial == nullptr) {
        continue;
      }
      if (!header_printed) {
        std::printf("\nOne tribe of 400, fitness of a nominal cost, scored on k processors:\n"
                    "  %7s %3s %12s %9s %7s\n",
                    "cost us", "k", "us / cycle", "speed-up", "of k");
        header_printed = true;
      }
      // A cycle that falls from 4000 us to 1250 us on 4 processors has a speed-up of 3.20, which
      // is 0.80 of k.
      const double speed_up = serial->ns_per_iteration / f->ns_per_iteration;
      std::printf("  %7d %3d %12.0f %9.2f %7.2f\n", cost, k, f->ns_per_iteration / 1e3, speed_up,
                  speed_up / k);
    }
  }
}

void print_idle(const Collector &c) {
  bool header_printed = false;
  for (int window : {0, 50, 200, 1000}) {
    const Figure *f = c.find("Idle/10x400/spin_us", "window:" + std::to_string(window));
    if (f == nullptr) {
      continue;
    }
    if (!header_printed) {
      std::printf("\nProcessor time that the workers burn while the caller sleeps 2 ms after\n"
                  "each cycle of 10 x 400, against workers x window:\n"
                  "  %9s %14s %18s\n",
                  "window us", "CPU us / gap", "workers x window");
      header_printed = true;
    }
    const auto workers = f->counters.find("workers");
    const auto idle = f->counters.find("idle_cpu_us");
    // The last column is what the workers would burn if each spun for its whole window: 9 workers
    // and 200 us give 1800. A counter that was not reported prints as 0.
    std::printf("  %9d %14.0f %18.0f\n", window, idle == f->counters.end() ? 0.0 : idle->second,
                workers == f->counters.end() ? 0.0 : workers->second * window);
  }
  // The second table has a header of its own, so the flag starts over.
  header_printed = false;
  for (int gap : {0, 20, 100}) {
    std::string line;
    bool any = false;
    // These windows are repeated by hand in the header text below; a change here must be made
    // there too, in the same order.
    for (int window : {0, 10, 25, 50, 100, 200}) {
      const Figure *f = c.find("Idle/10x400/cycle_after_gap",
                               "window:" + std::to_string(window) + "/gap:" + std::to_string(gap));
      char cell[16];
      std::snprintf(cell, sizeof cell, " %7.1f", f == nullptr ? 0.0 : f->ns_per_iteration / 1e3);
      line += f == nullptr ? std::string("       -") : std::string(cell);
      any = any || f != nullptr;
    }
    if (!any) {
      continue;
    }
    if (!header_printed) {
      std::printf("\nA cycle of 10 x 400 after the caller was busy elsewhere for a gap: us\n"
                  "  %7s %7s %7s %7s %7s %7s %7s (spin window, us)\n",
                  "gap us", "0", "10", "25", "50", "100", "200");
      header_printed = true;
    }
    std::printf("  %7d%s\n", gap, line.c_str());
  }
}

void print_solver(const Collector &c) {
  const Figure *run = c.find("Solver/run/seed:16", "");
  if (run != nullptr) {
    std::printf("\nsolver, seed 16, whole run: %.2f ms\n", run->ns_per_iteration / 1e6);
  }
}

void print_checkpoints(const Collector &c) {
  const char *const shapes[] = {"10x400x4f", "1x100000x30d"};
  const char *const steps[] = {"encode",   "decode",    "save/shm",
                               "load/shm", "save/disk", "load/disk"};
  bool header_printed = false;
  for (const char *shape : shapes) {
    // The encode run decides whether a shape is shown at all, because the size in the second
    // column comes from its counter.
    const Figure *size = c.find(std::string("Checkpoint/encode/") + shape, "");
    if (size == nullptr) {
      continue;
    }
    if (!header_printed) {
      std::printf("\nCheckpoints: ms per step (fastest repetition); shm is /dev/shm, disk the\n"
                  "temporary folder; save includes fsync, rename and the folder's fsync\n");
      std::printf("%-14s %10s", "shape", "bytes");
      for (const char *step : steps) {
        std::printf(" %10s", step);
      }
      std::printf("\n");
      header_printed = true;
    }
    const auto bytes = size->counters.find("bytes");
    std::printf("%-14s %10.0f", shape, bytes == size->counters.end() ? 0.0 : bytes->second);
    for (const char *step : steps) {
      const Figure *f = c.find(std::string("Checkpoint/") + step + "/" + shape, "");
      // A dash also stands for a step that was skipped, as the shm steps are on a machine without
      // /dev/shm.
      if (f == nullptr) {
        std::printf(" %10s", "-");
      } else {
        std::printf(" %10.3f", f->ns_per_iteration / 1e6);
      }
    }
    std::printf("\n");
  }
  const Figure *cycle = c.find("W1/vorel", n_arg(400));
  for (const char *where : {"shm", "disk"}) {
    const Figure *saving = c.find(std::string("Checkpoint/W1/every_cycle/") + where, n_arg(400));
    if (cycle == nullptr || saving == nullptr) {
      continue;
    }
    // The save is not timed alone but taken as the difference of two runs. With a cycle of 20 us
    // and 120 us with the save, it costs 100 us, or 5 cycles. Five per cent of a cycle is 1 us, so
    // the quotient is 100, and adding 1 gives 101 cycles between saves, a cost of 4.95 %.
    const double cost = saving->ns_per_iteration - cycle->ns_per_iteration;
    std::printf("W1, n = 400, a checkpoint after every cycle (%s): cycle %.1f us, cycle and "
                "save %.1f us: the save costs %.1f cycles; every %d cycles keeps it under 5 %%\n",
                where, cycle->ns_per_iteration / 1e3, saving->ns_per_iteration / 1e3,
                cost / cycle->ns_per_iteration,
                static_cast<int>(cost / (0.05 * cycle->ns_per_iteration)) + 1);
  }
}

void print_memory() {
  auto &peers = figures::peers();
  // Puts vorel in the first column and leaves the other libraries in the order they registered.
  // This reorders the shared list itself, not a copy.
  std::stable_sort(peers.begin(), peers.end(), [](const auto &a, const auto &b) {
    return a.first == "vorel" && b.first != "vorel";
  });
  std::printf("\nMemory, W1 after the first cycle: heap bytes per chromosome, and\n"
              "allocations per cycle in the next %d cycles\n",
              figures::steady_cycles);
  std::printf("%8s", "n");
  for (const auto &peer : peers) {
    std::printf(" %10s B %8s", peer.first.c_str(), "allocs");
  }
  std::printf("\n");
  for (int n : {100, 400, 6400}) {
    std::printf("%8d", n);
    for (const auto &peer : peers) {
      // The measurement takes place here and not among the benchmarks, so a benchmark filter does
      // not switch it off. The call count covers all steady_cycles cycles and is divided to give
      // one cycle's share.
      const figures::Footprint f = peer.second(n);
      std::printf(" %12.1f %8.1f", static_cast<double>(f.bytes) / n,
                  static_cast<double>(f.calls) / figures::steady_cycles);
    }
    std::printf("\n");
  }
}

} // namespace

// The benchmarks have already registered themselves during static initialisation. Initialize takes
// the library's own flags out of argv, so whatever is left over is a mistake and ends the program
// with 1. The printers must come after the run, since they read only what the collector gathered;
// print_memory takes no collector and measures for itself.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::fflush(stdout);
  print_w1(collector);
  print_flags(collector);
  print_mt(collector);
  print_threads(collector);
  print_scaling(collector);
  print_scoring(collector);
  print_idle(collector);
  print_solver(collector);
  print_checkpoints(collector);
  print_memory();
  benchmark::Shutdown();
  return 0;
}
