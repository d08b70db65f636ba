// What the features cost when they combine: W1 under the guide's recommended
// settings against W1 as specified, minimising under roulette against
// maximising, and the searching cycle's scoring on k threads or in a batch
// against the same cycle scored child by child.
#include "figures.hpp"
#include "w1.hpp"

#include <solver.hpp>
#include <vorel.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr int chromosomes = 400;

void count(benchmark::State &state, int n) { figures::count_children(state, n); }

// W1 as specified: the peer of every row below.
void w1_specified(benchmark::State &state) {
  auto tribe = w1::tribe(chromosomes);
  tribe->cycle();
  for (auto _ : state) {
    tribe->cycle();
  }
  count(state, chromosomes);
}
BENCHMARK(w1_specified)->Name("Compose/W1/specified")->UseRealTime();

// The guide's search around W1's operators: a tournament of four, one elite,
// unchanged children keep their scores, crossover at 0.9.
void w1_recommended(benchmark::State &state) {
  auto tribe = w1::tribe(chromosomes);
  tribe->set_selection(vorel::tournament(4));
  tribe->set_elites(1);
  tribe->set_rescore_unchanged(false);
  tribe->set_crossover_rate(0.9f);
  tribe->cycle();
  for (auto _ : state) {
    tribe->cycle();
  }
  count(state, chromosomes);
}
BENCHMARK(w1_recommended)->Name("Compose/W1/recommended")->UseRealTime();

// W1's residual |y| as a cost, and its score 1 / (1 + |y|) to maximise: the
// same work per call, the objective's two directions under roulette.
float w1_cost(float *c) { return 1.0f / my_fitness(c) - 1.0f; }

// The guide's search with the residual stated as a cost, as the guide says
// to state one.
void w1_recommended_cost(benchmark::State &state) {
  w1::set_equation();
  vorel::srand(w1::seed);
  vorel::Population<float> tribe(chromosomes, w1::genes, w1_cost, nullptr, nullptr, my_crossover,
                                 my_mutate_chromosome, my_random_chromosome);
  tribe.set_mutation_rate(w1::mutation_rate);
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_selection(vorel::tournament(4));
  tribe.set_elites(1);
  tribe.set_rescore_unchanged(false);
  tribe.set_crossover_rate(0.9f);
  tribe.cycle();
  for (auto _ : state) {
    tribe.cycle();
  }
  count(state, chromosomes);
}
BENCHMARK(w1_recommended_cost)->Name("Compose/W1/recommended_cost")->UseRealTime();

void w1_roulette(benchmark::State &state) {
  const bool minimise = state.range(0) != 0;
  w1::set_equation();
  vorel::srand(w1::seed);
  vorel::Population<float> tribe(chromosomes, w1::genes, minimise ? w1_cost : my_fitness, nullptr,
                                 nullptr, my_crossover, my_mutate_chromosome, my_random_chromosome);
  tribe.set_crossover_rate(w1::crossover_rate);
  tribe.set_mutation_rate(w1::mutation_rate);
  if (minimise) {
    tribe.set_objective(vorel::Objective::minimise);
  }
  tribe.cycle();
  for (auto _ : state) {
    tribe.cycle();
  }
  count(state, chromosomes);
}
BENCHMARK(w1_roulette)
    ->Name("Compose/W1/roulette")
    ->ArgName("minimise")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime();

// A fitness that costs `us` microseconds of one processor and draws nothing.
int fitness_us = 1;
float costly(float *c) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(fitness_us);
  while (std::chrono::steady_clock::now() < until) {
  }
  return my_fitness(c);
}
void costly_batch(const float *genes, int n, int length, float *scores) {
  for (int i = 0; i < n; ++i) {
    scores[i] = costly(const_cast<float *>(genes + static_cast<std::ptrdiff_t>(i) * length));
  }
}

// The searching cycle (a tournament of four and an elite) with a costly
// fitness, scored on `threads` threads; threads 0 is the batch.
void searching_scored_apart(benchmark::State &state) {
  fitness_us = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  w1::set_equation();
  vorel::srand(w1::seed);
  vorel::Population<float> tribe(chromosomes, w1::genes, costly, nullptr, nullptr, my_crossover,
                                 my_mutate_chromosome, my_random_chromosome);
  tribe.set_crossover_rate(w1::crossover_rate);
  tribe.set_mutation_rate(w1::mutation_rate);
  tribe.set_selection(vorel::tournament(4));
  tribe.set_elites(1);
  if (threads == 0) {
    tribe.set_batch_fitness(costly_batch);
  } else {
    tribe.set_scoring_threads(threads);
  }
  tribe.cycle();
  for (auto _ : state) {
    tribe.cycle();
  }
  count(state, chromosomes);
}
BENCHMARK(searching_scored_apart)
    ->Name("Compose/searching")
    ->ArgNames({"us", "threads"})
    ->ArgsProduct({{1, 10, 100}, {1, 2, 4, 8, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
