// W1 on GAlib, the peer library the engine is measured against: the same
// equation, initialisation, crossover, mutation and rates, with GAlib's simple
// (non-overlapping) GA, roulette selection, no scaling and no elitism.
#include "figures.hpp"

#include <ga/GA1DArrayGenome.h>
#include <ga/GAScaling.h>
#include <ga/GASelector.h>
#include <ga/GASimpleGA.h>
#include <ga/garandom.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using Genome = GA1DArrayGenome<float>;

// Turns the equation's error into a score in (0, 1]: a root scores 1, four zero genes leave 5 and
// score 1/6. The coefficients are written out here, not read from kat and Sabit, so a change there
// must be repeated.
float objective(GAGenome &g) {
  const auto &c = static_cast<const Genome &>(g);
  const double sum = 3.0 * static_cast<double>(c.gene(0)) + 7.0 * static_cast<double>(c.gene(1)) +
                     11.0 * static_cast<double>(c.gene(2)) + 19.0 * static_cast<double>(c.gene(3)) +
                     5.0;
  const float y = std::fabs(static_cast<float>(sum));
  return static_cast<float>(1.0 / (static_cast<double>(y) + 1.0));
}

void initialise(GAGenome &g) {
  auto &c = static_cast<Genome &>(g);
  for (unsigned i = 0; i < 4; ++i) {
    // Both bounds are inclusive, so genes run from -20.0 to 19.9 in steps of 0.1: a draw of 255
    // gives 5.5.
    c.gene(i, static_cast<float>(GARandomInt(0, 399) / 10.0 - 20.0));
  }
}

// GAlib hands the crossover the parents and empty children: the copies that
// vorel makes before its crossover happen here.
int exchange_two_genes(const GAGenome &mom, const GAGenome &dad, GAGenome *bro, GAGenome *sis) {
  auto &c1 = static_cast<Genome &>(*bro);
  auto &c2 = static_cast<Genome &>(*sis);
  c1.copy(mom);
  c2.copy(dad);
  // Swaps genes 0 and 1 or genes 1 and 2; gene 3 stays where it was copied, as in W1Loop::cycle.
  const unsigned first = GARandomBit() != 0 ? 0u : 1u;
  for (unsigned i = first; i < first + 2; ++i) {
    const float kept = c1.gene(i);
    c1.gene(i, c2.gene(i));
    c2.gene(i, kept);
  }
  return 2;
}

float scale_factor() { return GARandomBit() != 0 ? 1.001f : 0.999f; }

int scale_two_genes(GAGenome &g, float rate) {
  // One coin decides for the whole chromosome, not gene by gene.
  if (!GAFlipCoin(rate)) {
    return 0;
  }
  auto &c = static_cast<Genome &>(g);
  const int a = GARandomInt(0, 3);
  int b = GARandomInt(0, 3);
  // Redraws until the genes differ, so that one gene never takes both factors.
  while (b == a) {
    b = GARandomInt(0, 3);
  }
  c.gene(static_cast<unsigned>(a), c.gene(static_cast<unsigned>(a)) * scale_factor());
  c.gene(static_cast<unsigned>(b), c.gene(static_cast<unsigned>(b)) * scale_factor());
  return 2;
}

std::unique_ptr<GASimpleGA> w1_ga(int n) {
  Genome genome(4, objective);
  genome.initializer(initialise);
  genome.crossover(exchange_two_genes);
  genome.mutator(scale_two_genes);
  auto ga = std::make_unique<GASimpleGA>(genome);
  ga->populationSize(static_cast<unsigned>(n));
  ga->pCrossover(0.7f);
  ga->pMutation(0.1f);
  ga->elitist(gaFalse);
  ga->selector(GARouletteWheelSelector());
  // Roulette then works on the raw scores, which objective keeps positive.
  ga->scaling(GANoScaling());
  ga->flushFrequency(0);
  // Comes last because it fills the first population under the settings above; 16 is the random
  // seed.
  ga->initialize(16);
  return ga;
}

void galib_w1(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  auto ga = w1_ga(n);
  // An untimed step keeps first-generation setup out of the figures.
  ga->step();
  for (auto _ : state) {
    ga->step();
  }
  figures::count_children(state, n);
}

BENCHMARK(galib_w1)->Name("W1/GAlib")->ArgName("n")->Apply(figures::w1_sizes)->UseRealTime();

figures::Footprint galib_footprint(int n) {
  figures::AllocationCount built;
  auto ga = w1_ga(n);
  ga->step();
  const figures::Footprint held{built.bytes(), 0};
  // A fresh count leaves construction and the first step out of the steady-state allocations.
  figures::AllocationCount steady;
  for (int g = 0; g < figures::steady_cycles; ++g) {
    ga->step();
  }
  return {held.bytes, steady.calls()};
}

// Exists for its initialiser, which adds the library to the table during static initialisation.
const bool registered = figures::register_peer_footprint("GAlib", galib_footprint);

} // namespace
