#include "support/fixture.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using fixture::Genes;
using Tribe = vorel::Population<float>;

// Genes of the two children in the examples: a0..a3 are 1..4, b0..b3 are 5..8.
const Genes a{1, 2, 3, 4};
const Genes b{5, 6, 7, 8};

float counting_gene() {
  fixture::script.events.push_back("gene");
  return static_cast<float>(fixture::script.events.size());
}
float score_one(float *) {
  fixture::script.events.push_back("score");
  return 1.0f;
}
float plus_half(float g) { return g + 0.5f; }

/// A tribe that uses every built-in operator: per-gene initialisation and
/// mutation, one-point crossover unless a test chooses another.
std::unique_ptr<Tribe> builtin_tribe(int n, int length = 4) {
  fixture::reset();
  auto tribe = std::make_unique<Tribe>(n, length, score_one, plus_half, counting_gene, nullptr,
                                       nullptr, nullptr);
  fixture::reset();
  return tribe;
}

struct Children {
  Genes c1, c2;
};

/// Crossover of copies of a and b with the given draws; all must be read.
Children crossed(Tribe &tribe, void (Tribe::*op)(float *, float *), std::vector<int> draws,
                 Genes first = a, Genes second = b) {
  vorel::DrawScript script(std::move(draws));
  (tribe.*op)(first.data(), second.data());
  EXPECT_EQ(script.remaining(), 0u) << "fewer draws than scripted";
  return {first, second};
}

TEST(BuiltinOperators, OnePointExchangesTheTailFromTheCut) {
  auto tribe = builtin_tribe(2);
  tribe->set_crossover_rate(1.0f);
  struct Case {
    int draw;
    Genes c1, c2;
  };
  const Case cases[] = {
      {6, {1, 2, 7, 8}, {5, 6, 3, 4}}, // cut 2
      {8, {5, 6, 7, 8}, {1, 2, 3, 4}}, // cut 0: every gene
      {3, {1, 2, 3, 8}, {5, 6, 7, 4}}, // cut 3: the last gene always goes
  };
  for (const Case &c : cases) {
    // The gate's draw comes first, then the cut.
    const Children out = crossed(*tribe, &Tribe::crossover, {0, c.draw});
    EXPECT_EQ(out.c1, c.c1) << "draw " << c.draw;
    EXPECT_EQ(out.c2, c.c2) << "draw " << c.draw;
  }
}

TEST(BuiltinOperators, TwoPointExchangesHeadAndTailAndKeepsTheMiddle) {
  auto tribe = builtin_tribe(2);
  struct Case {
    int first, second;
    Genes c1, c2;
  };
  const Case cases[] = {
      {5, 7, {5, 2, 7, 8}, {1, 6, 3, 4}}, // cuts 1 and 1 + 7 % 3 = 2
      {2, 6, {5, 6, 7, 8}, {1, 2, 3, 4}}, // second remainder 0: every gene
      {0, 5, {1, 6, 7, 8}, {5, 2, 3, 4}}, // empty head, tail from 0 + 5 % 4 = 1
  };
  for (const Case &c : cases) {
    const Children out = crossed(*tribe, &Tribe::crossover_2point, {c.first, c.second});
    EXPECT_EQ(out.c1, c.c1) << c.first << ", " << c.second;
    EXPECT_EQ(out.c2, c.c2) << c.first << ", " << c.second;
  }
}

TEST(BuiltinOperators, UniformFlipsAFairCoinPerGeneAt16383) {
  auto tribe = builtin_tribe(2);
  const Children out = crossed(*tribe, &Tribe::crossover_uniform, {100, 32767, 16383, 16384});
  EXPECT_EQ(out.c1, (Genes{5, 2, 7, 4}));
  EXPECT_EQ(out.c2, (Genes{1, 6, 3, 8}));
}

TEST(BuiltinOperators, WithOneGeneCrossoversAlwaysExchangeIt) {
  auto tribe = builtin_tribe(2, 1);
  tribe->set_crossover_rate(1.0f);
  EXPECT_EQ(crossed(*tribe, &Tribe::crossover, {0, 32767}, {1}, {5}).c1, Genes{5});
  EXPECT_EQ(crossed(*tribe, &Tribe::crossover_2point, {32767, 32767}, {1}, {5}).c1, Genes{5});
}

// Each operator must take exactly its own number of draws, whatever it decides:
// a change in that count shifts every later draw of a seeded run.
TEST(BuiltinOperators, EachOperatorTakesExactlyItsDraws) {
  constexpr int length = 6;
  auto tribe = builtin_tribe(3, length);
  tribe->set_mutation_rate(0.5f);
  tribe->set_crossover_rate(1.0f);
  struct Case {
    const char *name;
    std::size_t draws;
    void (*run)(Tribe &, float *, float *);
  };
  const Case cases[] = {
      {"one-point with its gate", 2, [](Tribe &t, float *x, float *y) { t.crossover(x, y); }},
      {"two-point", 2, [](Tribe &t, float *x, float *y) { t.crossover_2point(x, y); }},
      {"uniform", length, [](Tribe &t, float *x, float *y) { t.crossover_uniform(x, y); }},
      {"per-gene mutation", length, [](Tribe &t, float *x, float *) { t.mutate(x); }},
      {"uniform selection", 1, [](Tribe &t, float *, float *) { t.select_uniform(); }},
      {"roulette selection", 1, [](Tribe &t, float *, float *) { t.select(); }},
  };
  vorel::srand(31);
  for (const Case &c : cases) {
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<int> draws(c.draws + 1);
      for (int &d : draws) {
        d = vorel::rand();
      }
      std::vector<float> x(length, 1.0f);
      std::vector<float> y(length, 2.0f);
      vorel::DrawScript script(draws);
      c.run(*tribe, x.data(), y.data());
      ASSERT_EQ(script.consumed(), c.draws) << c.name;
    }
  }
}

TEST(BuiltinOperators, ARefusedGateTakesOnlyItsOwnDrawAndChangesNothing) {
  auto tribe = builtin_tribe(2);
  for (int type : {0, 1, 2}) {
    tribe->set_crossover_type(type);
    const Children out = crossed(*tribe, &Tribe::crossover, {32767});
    EXPECT_EQ(out.c1, a);
    EXPECT_EQ(out.c2, b);
  }
}

TEST(BuiltinOperators, CrossoverTypeCodesDispatchAndUnknownCodesMeanOnePoint) {
  auto tribe = builtin_tribe(2);
  tribe->set_crossover_rate(1.0f);
  struct Case {
    int type;
    std::vector<int> draws;
    Genes c1;
  };
  const Case cases[] = {
      {0, {0, 6}, {1, 2, 7, 8}},                        // one-point, cut 2
      {4, {0, 6}, {1, 2, 7, 8}},                        // unknown: one-point
      {-1, {0, 6}, {1, 2, 7, 8}},                       // unknown: one-point
      {1, {0, 5, 7}, {5, 2, 7, 8}},                     // two-point
      {2, {0, 100, 32767, 16383, 16384}, {5, 2, 7, 4}}, // uniform
  };
  for (const Case &c : cases) {
    tribe->set_crossover_type(c.type);
    EXPECT_EQ(crossed(*tribe, &Tribe::crossover, c.draws).c1, c.c1) << "type " << c.type;
  }
}

// A named choice is its code: the same draws give the same children.
TEST(BuiltinOperators, NamedCrossoversActAsTheirCodes) {
  struct Case {
    vorel::Crossover named;
    int code;
    std::vector<int> draws;
  };
  const Case cases[] = {
      {vorel::Crossover::one_point, 0, {0, 6}},
      {vorel::Crossover::two_point, 1, {0, 5, 7}},
      {vorel::Crossover::uniform, 2, {0, 100, 32767, 16383, 16384}},
  };
  auto by_name = builtin_tribe(2);
  auto by_code = builtin_tribe(2);
  by_name->set_crossover_rate(1.0f);
  by_code->set_crossover_rate(1.0f);
  for (const Case &c : cases) {
    by_name->set_crossover_type(c.named);
    by_code->set_crossover_type(c.code);
    const Children named = crossed(*by_name, &Tribe::crossover, c.draws);
    const Children coded = crossed(*by_code, &Tribe::crossover, c.draws);
    EXPECT_EQ(named.c1, coded.c1) << "code " << c.code;
    EXPECT_EQ(named.c2, coded.c2) << "code " << c.code;
  }
  EXPECT_THROW(by_name->set_crossover_type(vorel::Crossover::custom), std::invalid_argument);
}

TEST(BuiltinOperators, NamedSelectionsActAsTheirCodes) {
  auto tribe = builtin_tribe(400);
  // All scores are 1: roulette on draw 32767 lands on the last chromosome,
  // uniform selection on 367.
  tribe->set_select_type(vorel::Selection::uniform);
  vorel::DrawScript uniform({32767});
  EXPECT_EQ(tribe->select()[0], static_cast<float>(367 * 5 + 1));
  tribe->set_select_type(vorel::Selection::roulette);
  vorel::DrawScript roulette({32767});
  EXPECT_EQ(tribe->select()[0], static_cast<float>(399 * 5 + 1));
}

TEST(BuiltinOperators, CrossoverType3NeedsTheCallersCrossover) {
  auto tribe = builtin_tribe(2);
  EXPECT_THROW(tribe->set_crossover_type(3), std::invalid_argument);
  tribe->set_crossover_rate(1.0f);
  EXPECT_EQ(crossed(*tribe, &Tribe::crossover, {0, 6}).c1, (Genes{1, 2, 7, 8})) << "type kept";

  fixture::reset({fixture::scored_as(0.5f, 0)});
  Tribe custom(2, 4, fixture::score_gene0, plus_half, nullptr, fixture::mark_crossover, nullptr,
               fixture::fill);
  custom.set_crossover_rate(1.0f);
  custom.set_crossover_type(1);
  crossed(custom, &Tribe::crossover, {0, 5, 7});
  custom.set_crossover_type(3);
  crossed(custom, &Tribe::crossover, {0});
  EXPECT_EQ(fixture::script.crossovers, 1);
}

TEST(BuiltinOperators, PerGeneMutationGatesEveryGeneOnItsOwn) {
  auto tribe = builtin_tribe(2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rate;
    std::vector<int> draws;
    Genes after;
  };
  const Case cases[] = {
      {0.5f, {16383, 16384, 0, 32767}, {1.5f, 2, 3.5f, 4}},
      {0.0f, {0, 1, 0, 32767}, {1.5f, 2, 3.5f, 4}},
      {1.0f, {32767, 32767, 32767, 32767}, {1.5f, 2.5f, 3.5f, 4.5f}},
      {7.0f, {32767, 1, 2, 3}, {1.5f, 2.5f, 3.5f, 4.5f}},
      {-0.5f, {0, 0, 0, 0}, {1, 2, 3, 4}},
      {nan, {0, 0, 0, 0}, {1, 2, 3, 4}},
      {0.001f, {32, 33, 0, 34}, {1.5f, 2, 3.5f, 4}},
  };
  for (const Case &c : cases) {
    tribe->set_mutation_rate(c.rate);
    Genes genes = a;
    vorel::DrawScript script(c.draws);
    tribe->mutate(genes.data());
    EXPECT_EQ(script.remaining(), 0u);
    EXPECT_EQ(genes, c.after) << "rate " << c.rate;
  }
}

TEST(BuiltinOperators, PerGeneMutationCallsBackRightAfterEachGenesDraw) {
  fixture::reset();
  // The callback draws once itself; its draw must come between the gates.
  Tribe tribe(
      2, 3, score_one, [](float) { return static_cast<float>(vorel::rand()); }, counting_gene,
      nullptr, nullptr, nullptr);
  tribe.set_mutation_rate(0.5f);
  Genes genes{0, 0, 0};
  vorel::DrawScript script({0, 111, 32767, 0, 222});
  tribe.mutate(genes.data());
  EXPECT_EQ(genes, (Genes{111, 0, 222}));
}

TEST(BuiltinOperators, PerGeneInitialisationFillsGeneByGeneThenScoresEachChromosome) {
  fixture::reset();
  Tribe tribe(2, 3, score_one, plus_half, counting_gene, nullptr, nullptr, nullptr);
  const std::vector<std::string> expected{"gene", "gene", "gene", "score",
                                          "gene", "gene", "gene", "score"};
  EXPECT_EQ(fixture::script.events, expected);
  EXPECT_EQ(tribe.get_best()[0], 1.0f);
  EXPECT_EQ(tribe.get_best()[2], 3.0f);
}

TEST(BuiltinOperators, UniformSelectionIsTheDrawModuloN) {
  auto tribe = builtin_tribe(400);
  tribe->set_select_type(1);
  // Chromosome i was filled with genes 4i+1 .. (counting_gene, one "score" between).
  vorel::DrawScript script({32767, 0, 399, 400});
  const float *first = tribe->select_uniform();
  EXPECT_EQ(first[0], static_cast<float>(367 * 5 + 1));
  EXPECT_EQ(tribe->select()[0], 1.0f) << "select dispatches to uniform";
  EXPECT_EQ(tribe->select_uniform()[0], static_cast<float>(399 * 5 + 1));
  EXPECT_EQ(tribe->select_uniform()[0], 1.0f);

  auto single = builtin_tribe(1);
  vorel::DrawScript again({32767});
  EXPECT_EQ(single->select_uniform()[0], 1.0f);
}

TEST(BuiltinOperators, SelectTypeCodesOtherThanOneMeanRoulette) {
  auto tribe = builtin_tribe(400);
  for (int type : {0, 2, -1, 1000}) {
    tribe->set_select_type(type);
    // All scores are 1: roulette on draw 32767 lands on the last chromosome,
    // uniform selection would give 367.
    vorel::DrawScript script({32767});
    EXPECT_EQ(tribe->select()[0], static_cast<float>(399 * 5 + 1)) << "type " << type;
  }
}

// One draw reaches indices 0 to 32767 only. Beyond 32768 slots or genes an
// index takes two draws, read as one number d1 * 2^15 + d2; up to 32768 it
// keeps its one draw. Chromosome i of builtin_tribe(n, 1) holds the gene
// 2i + 1.
TEST(BuiltinOperators, SizesBeyond32768ReachEverySlotAndCutWithTwoDraws) {
  const auto wide = [](std::uint64_t d1, std::uint64_t d2) { return (d1 << 15) + d2; };
  struct Selection {
    int n;
    std::vector<int> draws;
    std::uint64_t slot;
  };
  const Selection selections[] = {
      {32768, {32767}, 32767},
      {32769, {1, 0}, 32768},
      {40000, {1, 7231}, 39999},
      {40000, {0, 0}, 0},
      {40000, {32767, 32767}, wide(32767, 32767) % 40000},
      {40000, {2, 5}, wide(2, 5) % 40000},
  };
  for (const Selection &c : selections) {
    auto tribe = builtin_tribe(c.n, 1);
    vorel::DrawScript script(c.draws);
    EXPECT_EQ(tribe->select_uniform()[0], static_cast<float>(2 * c.slot + 1)) << c.n;
    EXPECT_EQ(script.remaining(), 0u) << c.n;
  }

  // Cuts of a chromosome of 40000 genes: x's genes are 1, y's are 2.
  struct Cut {
    void (Tribe::*op)(float *, float *);
    std::vector<int> draws;
    std::vector<int> from_y; // the first index of each run of exchanged genes, and its end
  };
  const Cut cuts[] = {
      {&Tribe::crossover, {0, 1, 7231}, {39999, 40000}},                 // gate, then the cut 39999
      {&Tribe::crossover, {0, 1, 0}, {32768, 40000}},                    // the cut 32768
      {&Tribe::crossover_2point, {0, 5, 1, 7000}, {0, 5, 39773, 40000}}, // 5, 5 + 39768
      {&Tribe::crossover_2point, {1, 7231, 0}, {0, 40000}}, // 39999, then one place left
  };
  auto long_one = builtin_tribe(2, 40000);
  long_one->set_crossover_rate(1.0f);
  for (const Cut &c : cuts) {
    Genes x(40000, 1.0f);
    Genes y(40000, 2.0f);
    vorel::DrawScript script(c.draws);
    (long_one.get()->*c.op)(x.data(), y.data());
    EXPECT_EQ(script.remaining(), 0u);
    Genes expected(40000, 1.0f);
    for (std::size_t r = 0; r + 1 < c.from_y.size(); r += 2) {
      std::fill(expected.begin() + c.from_y[r], expected.begin() + c.from_y[r + 1], 2.0f);
    }
    EXPECT_EQ(x, expected) << "draws from " << c.draws[1];
  }
}

// Every slot of a tribe just over 32768 must be reachable, in proportion
// to its score under roulette (scores 1 to 4 by slot) and alike under
// uniform selection. 4,000,000 selections over 34,000 slots give the least
// likely slot about 23.5 expected hits under roulette and 118 under uniform
// selection, so a slot never hit fails by chance with odds below 1e-5; the
// share of the slots above 32767 is held to 6 standard deviations.
// Chromosome i holds the gene i + 1 (counting_gene, and no other event).
float weight_by_slot(float *c) {
  return 1.0f + static_cast<float>((static_cast<int>(c[0]) - 1) % 4);
}

TEST(BuiltinOperators, AWideTribeSelectsEverySlotInProportion) {
  constexpr int n = 34000;
  constexpr int selections = 4'000'000;
  fixture::reset();
  Tribe tribe(n, 1, weight_by_slot, plus_half, counting_gene, nullptr, nullptr, nullptr);
  double total = 0.0;
  double above = 0.0;
  for (int i = 0; i < n; ++i) {
    float gene = static_cast<float>(i + 1);
    const double w = weight_by_slot(&gene);
    total += w;
    above += i > 32767 ? w : 0.0;
  }
  for (int type : {0, 1}) {
    tribe.set_select_type(type);
    const double share = type == 0 ? above / total : (n - 32768.0) / n;
    vorel::srand(99);
    std::vector<int> hits(n, 0);
    for (int k = 0; k < selections; ++k) {
      ++hits[static_cast<std::size_t>(static_cast<int>(tribe.select()[0]) - 1)];
    }
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 0), 0) << "select type " << type;
    const double high = std::accumulate(hits.begin() + 32768, hits.end(), 0.0);
    const double sd = std::sqrt(selections * share * (1 - share));
    EXPECT_NEAR(high, selections * share, 6 * sd) << "select type " << type;
  }
}

} // namespace
