// Islands on threads: eight islands of W1 (its callbacks and rates, a ring
// migrating one chromosome every 10 generations) of 400 and of 6,400
// chromosomes on k processors with k threads, against the same run on one
// thread of the same processors, alternated block by block in one program;
// beside them a PopulationMT of eight such tribes on the same k threads,
// which does not migrate: the pool's own reach on the machine as it is.
#include "figures.hpp"
#include "w1.hpp"

#include <solver.hpp>
#include <vorel.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace {

#ifdef __linux__
constexpr int islands = 8;
constexpr int block = 10; // cycles per timed block: one migration each

void w1_rates(int, vorel::Population<float> &tribe) {
  tribe.set_crossover_rate(w1::crossover_rate);
  tribe.set_mutation_rate(w1::mutation_rate);
}

std::unique_ptr<vorel::Islands<float>> w1_islands(int n, int threads) {
  w1::set_equation();
  vorel::Migration ring;
  ring.interval = block;
  auto isles = std::make_unique<vorel::Islands<float>>(
      w1::seed, islands, n, w1::genes, my_fitness, nullptr, nullptr, my_crossover,
      my_mutate_chromosome, my_random_chromosome, ring, w1_rates, threads);
  isles->cycle();
  return isles;
}

template <class Run> double seconds_of_block(Run &run) {
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < block; ++c) {
    run.cycle();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times a block of cycles on k threads (the row's time), then
// the same block of the same run on one thread, then a block of the tribes.
// Both island runs give the same results whatever the threads, so they do
// the same work block by block; the fastest block of each, against the
// other, is the speed-up.
void islands_on_threads(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  const figures::CoreLimit limit(k);
  if (!limit.applied) {
    state.SkipWithError("cannot restrict the processors");
    return;
  }
  auto many = w1_islands(n, k);
  auto one = w1_islands(n, 1);
  auto tribes = w1::tribes(islands, n);
  tribes->set_threads(k);
  tribes->cycle();
  double fastest_many = std::numeric_limits<double>::infinity();
  double fastest_one = fastest_many;
  double fastest_tribes = fastest_many;
  for (auto _ : state) {
    const double t = seconds_of_block(*many);
    state.SetIterationTime(t);
    fastest_many = std::min(fastest_many, t);
    fastest_one = std::min(fastest_one, seconds_of_block(*one));
    fastest_tribes = std::min(fastest_tribes, seconds_of_block(*tribes));
  }
  const int rounds = (islands + k - 1) / k; // islands on the busiest thread
  const double ceiling = static_cast<double>(islands) / static_cast<double>(k * rounds);
  const double speedup = fastest_one / fastest_many;
  state.counters["us_per_cycle"] = fastest_many / block * 1e6;
  state.counters["one_thread_us"] = fastest_one / block * 1e6;
  state.counters["speedup"] = speedup;
  state.counters["ceiling"] = ceiling;
  state.counters["of_ceiling"] = speedup / (k * ceiling);
  state.counters["tribes_of_ceiling"] = fastest_one / fastest_tribes / (k * ceiling);
  figures::count_children(state, static_cast<long long>(islands) * n * block);
}
BENCHMARK(islands_on_threads)
    ->Name("Islands/8xn/threads")
    ->ArgNames({"n", "k"})
    ->ArgsProduct({{400, 6400}, {1, 2, 4}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#endif

} // namespace
