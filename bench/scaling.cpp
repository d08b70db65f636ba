// How the engine uses the cores: the solver's ten tribes (of 400 and of 6,400)
// on 1, 2, 4, 8 and all processors, cycle by cycle and carried several
// generations between synchronisations; one tribe whose fitness costs 1, 10
// or 100 us scored on 1 to all processors; and the processor time that idle
// workers burn while the caller does something else.
#include "figures.hpp"
#include "w1.hpp"

#include <solver.hpp>
#include <vorel.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

namespace {

constexpr int tribes = 10;
constexpr int generations_per_sync = 8;
constexpr int chunked_generations = 64; // per iteration: a run, not one window

#ifdef __linux__
void require(benchmark::State &state, const figures::CoreLimit &limit) {
  if (!limit.applied) {
    state.SkipWithError("cannot restrict the processors");
  }
}

// One tribe of n on one processor: what k processors would do k times over.
void one_tribe_on_one_core(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const figures::CoreLimit limit(1);
  require(state, limit);
  auto t = w1::tribe(n);
  t->cycle();
  for (auto _ : state) {
    t->cycle();
  }
  figures::count_children(state, n);
}
BENCHMARK(one_tribe_on_one_core)
    ->Name("Scaling/1xn/one_core")
    ->ArgName("n")
    ->Arg(400)
    ->Arg(6400)
    ->UseRealTime();

// Ten tribes of n on k processors, one cycle() per iteration.
void cycled_on_cores(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const figures::CoreLimit limit(static_cast<int>(state.range(1)));
  require(state, limit);
  auto t = w1::tribes(tribes, n);
  t->cycle();
  for (auto _ : state) {
    t->cycle();
  }
  figures::count_children(state, static_cast<long long>(tribes) * n);
}

// The same with run_chunked: each iteration is a run of several windows of
// generations, the threads synchronising once per window.
void chunked_on_cores(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const figures::CoreLimit limit(static_cast<int>(state.range(1)));
  require(state, limit);
  auto t = w1::tribes(tribes, n);
  t->cycle();
  for (auto _ : state) {
    // W1's scores stay below 2: the target is never met.
    t->run_chunked(2.0f, chunked_generations, generations_per_sync);
  }
  figures::count_children(state, static_cast<long long>(tribes) * n * chunked_generations);
}

void sizes_and_cores(benchmark::internal::Benchmark *b) {
  for (int n : {400, 6400}) {
    for (int k : figures::core_counts()) {
      b->Args({n, k});
    }
  }
}
BENCHMARK(cycled_on_cores)
    ->Name("Scaling/10xn/cycle")
    ->ArgNames({"n", "k"})
    ->Apply(sizes_and_cores)
    ->UseRealTime();
BENCHMARK(chunked_on_cores)
    ->Name("Scaling/10xn/chunked")
    ->ArgNames({"n", "k"})
    ->Apply(sizes_and_cores)
    ->UseRealTime();

// --- One tribe with a costly fitness, scored on k processors -----------------

// Iterations of a dependent chain of multiplications that take about a
// microsecond here, measured once: the fitness costs are nominal, the same
// work for every k.
long long chain_per_microsecond() {
  static const long long per_us = [] {
    constexpr long long probe = 2'000'000;
    double x = 1.0;
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < probe; ++i) {
      x = x * 1.0000001 + 1e-9;
    }
    benchmark::DoNotOptimize(x);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return static_cast<long long>(static_cast<double>(probe) / us);
  }();
  return per_us;
}

long long fitness_chain = 0;

// The solver's fitness, after the chain: the scores, so the run, stay W1's.
float costly_fitness(float *c) {
  double x = 1.0;
  for (long long i = 0; i < fitness_chain; ++i) {
    x = x * 1.0000001 + 1e-9;
  }
  benchmark::DoNotOptimize(x);
  return my_fitness(c);
}

void scored_on_cores(benchmark::State &state) {
  const int cost_us = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  const figures::CoreLimit limit(k);
  require(state, limit);
  fitness_chain = chain_per_microsecond() * cost_us;
  w1::set_equation();
  vorel::srand(w1::seed);
  vorel::Population<float> tribe(400, w1::genes, costly_fitness, nullptr, nullptr, my_crossover,
                                 my_mutate_chromosome, my_random_chromosome);
  tribe.set_crossover_rate(w1::crossover_rate);
  tribe.set_mutation_rate(w1::mutation_rate);
  tribe.set_scoring_threads(k);
  tribe.cycle();
  for (auto _ : state) {
    tribe.cycle();
  }
  figures::count_children(state, 400);
}

void costs_and_cores(benchmark::internal::Benchmark *b) {
  for (int cost : {1, 10, 100}) {
    for (int k : figures::core_counts()) {
      b->Args({cost, k});
    }
  }
}
BENCHMARK(scored_on_cores)
    ->Name("Scoring/400/fitness_us")
    ->ArgNames({"us", "k"})
    ->Apply(costs_and_cores)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
#endif

// --- Processor time between cycles ----------------------------------------

double process_cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A cycle of the solver's tribes, then the caller idle for 2 ms: the process's
// processor time over the idle stretch is what the workers burn waiting.
void idle_between_cycles(benchmark::State &state) {
  const auto window = std::chrono::microseconds(state.range(0));
  auto t = w1::tribes(tribes, 400);
  t->set_spin_time(window);
  t->cycle();
  double idle_cpu = 0.0;
  for (auto _ : state) {
    t->cycle();
    const double before = process_cpu_us();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    idle_cpu += process_cpu_us() - before;
  }
  state.counters["idle_cpu_us"] =
      benchmark::Counter(idle_cpu / static_cast<double>(state.iterations()));
  state.counters["workers"] = static_cast<double>(std::min(tribes, figures::machine_cores()) - 1);
}
BENCHMARK(idle_between_cycles)
    ->Name("Idle/10x400/spin_us")
    ->ArgName("window")
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The cycle itself after the caller was idle a while, for the choice of the
// window: the manual time is the cycle's alone.
void cycle_after_a_gap(benchmark::State &state) {
  const auto window = std::chrono::microseconds(state.range(0));
  const auto gap = std::chrono::microseconds(state.range(1));
  auto t = w1::tribes(tribes, 400);
  t->set_spin_time(window);
  t->cycle();
  for (auto _ : state) {
    const auto until = std::chrono::steady_clock::now() + gap;
    while (std::chrono::steady_clock::now() < until) {
    }
    const auto start = std::chrono::steady_clock::now();
    t->cycle();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  figures::count_children(state, static_cast<long long>(tribes) * 400);
}
BENCHMARK(cycle_after_a_gap)
    ->Name("Idle/10x400/cycle_after_gap")
    ->ArgNames({"window", "gap"})
    ->ArgsProduct({{0, 10, 25, 50, 100, 200}, {0, 20, 100}})
    ->UseManualTime();

} // namespace
