// Islands whose islands minimise, whose scores hold NaN, which are built from
// Callbacks and a configure that captures, and which run by StopRules: every
// choice of migration and every figure of the run follows the objective, and
// the results stay a function of the seed, the islands and the settings.
#include "support/genes.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using support::Genes;
using support::genes_of;
using Isles = vorel::Islands<float>;
using Tribe = vorel::Population<float>;
using E = vorel::Emigrants;
using R = vorel::Replacement;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A cost and its mirror: the negation is exact, so a run that minimises the
// one and a run that maximises the other see scores of opposite sign alone.
float cost(float *c) {
  double sum = 0.0;
  for (int i = 0; i < support::length; ++i) {
    const double d = c[i] - 1.5 * i;
    sum += d * d;
  }
  return static_cast<float>(sum);
}
float negated_cost(float *c) { return -cost(c); }
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return g + static_cast<float>(vorel::rand() % 101 - 50) / 100.0f; }

struct MirrorCase {
  E emigrants;
  R replacement;
  vorel::SelectionOptions selection;
  int elites;
};

void PrintTo(const MirrorCase &c, std::ostream *os) {
  *os << "emigrants " << static_cast<int>(c.emigrants) << ", replacement "
      << static_cast<int>(c.replacement) << ", "
      << (c.selection.scheme == vorel::Selection::tournament ? "tournament" : "linear rank")
      << ", elites " << c.elites;
}

std::vector<MirrorCase> mirror_cases() {
  std::vector<MirrorCase> cases;
  int k = 0;
  for (E e : {E::best, E::random, E::tournament}) {
    for (R r : {R::worst, R::random, R::if_better}) {
      for (const auto &s : {vorel::tournament(3), vorel::linear_rank(1.7)}) {
        cases.push_back({e, r, s, k++ % 3});
      }
    }
  }
  return cases;
}

// The islands of one side of the mirror: the same shape, streams and
// settings, the objective and the fitness's sign apart.
Isles mirror_side(const MirrorCase &c, vorel::Objective objective, int threads) {
  vorel::Migration m;
  m.topology = vorel::Topology::fully_connected;
  m.interval = 2;
  m.migrants = 2;
  m.emigrants = c.emigrants;
  m.tournament_size = 3;
  m.replacement = c.replacement;
  vorel::Callbacks<float> cb;
  cb.fitness = objective == vorel::Objective::minimise ? cost : negated_cost;
  cb.mutate_gene = nudge_gene;
  cb.random_gene = random_gene;
  const auto configure = [c, objective](int island, Tribe &t) {
    t.set_objective(objective);
    t.set_selection(c.selection);
    t.set_elites(c.elites);
    t.set_mutation_rate(0.05f * static_cast<float>(island + 1));
  };
  return Isles(41, 4, 16, support::length, cb, m, configure, threads);
}

// Every island's every chromosome: the same genes, scores of opposite sign;
// and the run's figures mirrored.
void expect_mirrored(const Isles &low, const Isles &high) {
  ASSERT_EQ(low.get_generations(), high.get_generations());
  for (int i = 0; i < low.get_island_count(); ++i) {
    const Tribe &a = low.island(i);
    const Tribe &b = high.island(i);
    for (int j = 0; j < a.get_size(); ++j) {
      ASSERT_EQ(genes_of(a.get_chromosome(j)), genes_of(b.get_chromosome(j)))
          << "island " << i << ", slot " << j;
      ASSERT_EQ(a.get_score(j), -b.get_score(j)) << "island " << i << ", slot " << j;
    }
  }
  EXPECT_EQ(low.get_best_island(), high.get_best_island());
  EXPECT_EQ(low.get_all_time_best_island(), high.get_all_time_best_island());
  EXPECT_EQ(low.get_all_time_best_score(), -high.get_all_time_best_score());
  EXPECT_EQ(genes_of(low.get_all_time_best()), genes_of(high.get_all_time_best()));
  EXPECT_EQ(low.statistics().best, -high.statistics().best);
  EXPECT_EQ(low.statistics().worst, -high.statistics().worst);
  // Stating the objective re-sums a built generation's total in a cycle's
  // order, which may differ in the last bit from the constructor's sum; the
  // means agree from the first cycle on.
  if (low.get_generations() > 0) {
    EXPECT_EQ(low.statistics().mean, -high.statistics().mean);
  }
  EXPECT_EQ(low.get_evaluations(), high.get_evaluations());
}

class IslandsMirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(IslandsMirror, MinimisingACostIsMaximisingItsNegationChromosomeForChromosome) {
  Isles low = mirror_side(GetParam(), vorel::Objective::minimise, 2);
  Isles high = mirror_side(GetParam(), vorel::Objective::maximise, 3);
  EXPECT_EQ(low.get_objective(), vorel::Objective::minimise);
  EXPECT_EQ(high.get_objective(), vorel::Objective::maximise);
  expect_mirrored(low, high);
  for (int g = 1; g <= 12; ++g) {
    SCOPED_TRACE("generation " + std::to_string(g));
    low.cycle();
    high.cycle();
    expect_mirrored(low, high);
    if (HasFatalFailure()) {
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Policies, IslandsMirror, ::testing::ValuesIn(mirror_cases()));

// Scripted islands: gene 0 is the score, gene 1 a tag (100 x island + slot).
float score_gene0(float *c) { return c[0]; }
float keep_gene(float g) { return g; }
void fill_blank(float *c) {
  for (int i = 0; i < support::length; ++i) {
    c[i] = -1.0f;
  }
}

struct Script {
  vorel::Objective objective;
  std::vector<std::vector<float>> scores; // per island, per slot
};

Isles scripted(const Script &s, const vorel::Migration &m, int threads = 1) {
  // The objective last: its best then becomes the all-time best, which the
  // blank chromosomes' scores would otherwise hold when minimising.
  const auto configure = [s](int island, Tribe &t) {
    for (int j = 0; j < t.get_size(); ++j) {
      const float score = s.scores[static_cast<std::size_t>(island)][static_cast<std::size_t>(j)];
      const float genes[support::length] = {score, static_cast<float>(100 * island + j), 0, 0};
      t.replace(j, genes, score);
    }
    t.set_objective(s.objective);
  };
  return Isles(7, static_cast<int>(s.scores.size()), static_cast<int>(s.scores[0].size()),
               support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr, fill_blank, m,
               configure, threads);
}

vorel::Migration one_migrant(E emigrants, R replacement) {
  vorel::Migration m;
  m.interval = 0;
  m.migrants = 1;
  m.emigrants = emigrants;
  m.tournament_size = 4;
  m.replacement = replacement;
  return m;
}

// The tag that slot `j` of island `i` holds.
int tag(const Isles &isles, int i, int j) {
  return static_cast<int>(isles.island(i).get_chromosome(j)[1]);
}

// Two islands on a ring, one migrant each way. Minimising, island 0's best
// is its lowest score and island 1's worst its highest.
TEST(IslandsObjective, MigrationSendsTheBestAndReplacesTheWorstInTheObjectivesDirection) {
  // Landing: the slot of island 1 that island 0's emigrant takes and the tag
  // that lands there, then the same for island 1's emigrant on island 0.
  struct Case {
    const char *what;
    std::vector<std::vector<float>> scores;
    vorel::Objective objective;
    R replacement;
    int landing[4];
  };
  const Case cases[] = {
      {"maximising",
       {{5, 1, 6, 3}, {7, 3, 8, 2}},
       vorel::Objective::maximise,
       R::worst,
       {3, 2, 1, 102}},
      {"minimising",
       {{5, 1, 6, 3}, {7, 3, 8, 2}},
       vorel::Objective::minimise,
       R::worst,
       {2, 1, 2, 103}},
      {"minimising, if_better drops a worse migrant",
       {{5, 4, 6, 3}, {1, 1, 2, 1}},
       vorel::Objective::minimise,
       R::if_better,
       {2, 102, 2, 100}},
      {"minimising, if_better drops an equal migrant",
       {{5, 4, 8, 2}, {1, 1, 2, 1}},
       vorel::Objective::minimise,
       R::if_better,
       {2, 102, 2, 100}},
      {"slot 0 NaN, maximising: the number goes and the NaN is replaced",
       {{nan, 1, 6, 3}, {7, nan, 8, 2}},
       vorel::Objective::maximise,
       R::worst,
       {1, 2, 0, 102}},
      {"slot 0 NaN, minimising",
       {{nan, 1, 6, 3}, {7, nan, 8, 2}},
       vorel::Objective::minimise,
       R::worst,
       {1, 1, 0, 103}},
      {"if_better puts a number in place of a NaN",
       {{nan, 1, 6, 3}, {7, nan, 8, 2}},
       vorel::Objective::minimise,
       R::if_better,
       {1, 1, 0, 103}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Isles isles = scripted({c.objective, c.scores}, one_migrant(E::best, c.replacement));
    isles.migrate();
    EXPECT_EQ(tag(isles, 1, c.landing[0]), c.landing[1]);
    EXPECT_EQ(tag(isles, 0, c.landing[2]), c.landing[3]);
  }
}

// Island 0 holds one number (slot 3) among NaNs, island 1 only NaNs. A
// tournament of four contestants drawn with repetition from island 0's
// stream (nothing else draws from it first) must send the number whenever
// it was drawn, in either direction; it lands on island 1's slot 0.
TEST(IslandsObjective, ANaNNeverWinsAnEmigrantTournamentAgainstANumber) {
  for (vorel::Objective o : {vorel::Objective::maximise, vorel::Objective::minimise}) {
    int sent = 0;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      const auto configure = [o](int island, Tribe &t) {
        t.set_objective(o);
        for (int j = 0; j < t.get_size(); ++j) {
          const float score = island == 0 && j == 3 ? 4.0f : nan;
          const float genes[support::length] = {score, static_cast<float>(100 * island + j), 0, 0};
          t.replace(j, genes, score);
        }
      };
      Isles isles(seed, 2, 4, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                  fill_blank, one_migrant(E::tournament, R::worst), configure, 1);
      isles.migrate();
      vorel::detail::Xoshiro256 stream(seed);
      bool drawn = false;
      for (int t = 0; t < 4; ++t) {
        drawn = drawn || stream.next15() % 4 == 3;
      }
      EXPECT_EQ(isles.island(1).get_score(0) == 4.0f, drawn) << "seed " << seed;
      sent += drawn ? 1 : 0;
    }
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 40);
  }
}

TEST(IslandsObjective, FiguresAndRunTargetsFollowTheObjective) {
  const Script s{vorel::Objective::minimise, {{5, 1, 6, 3, 2}, {7, 3, 8, 3, 7}, {9, 5, 10, 7, 6}}};
  vorel::Migration never;
  never.interval = 0;
  Isles isles = scripted(s, never, 3);
  EXPECT_EQ(isles.get_best_island(), 0);
  EXPECT_EQ(isles.get_best_score(), 1.0f);
  EXPECT_EQ(isles.get_all_time_best_island(), 0);
  EXPECT_EQ(isles.get_all_time_best_score(), 1.0f);
  EXPECT_EQ(genes_of(isles.get_best()), (Genes{1, 1, 0, 0}));
  const vorel::GenerationStats all = isles.statistics();
  EXPECT_EQ(all.best, 1.0f);
  EXPECT_EQ(all.worst, 10.0f);
  EXPECT_EQ(all.all_time_best, 1.0f);
  EXPECT_TRUE(isles.run(1.0f, 5)) << "a cost of 1 meets a target of 1";
  EXPECT_EQ(isles.get_generations(), 0);
  EXPECT_FALSE(isles.run(0.5f, 2));
  EXPECT_EQ(isles.get_generations(), 2);
  vorel::StopRules rules;
  rules.target = 1.0f;
  EXPECT_EQ(isles.run(rules), vorel::StopReason::target);
}

std::vector<float> island_scores(const Isles &isles) {
  std::vector<float> all;
  for (int i = 0; i < isles.get_island_count(); ++i) {
    for (int j = 0; j < isles.island(i).get_size(); ++j) {
      all.push_back(isles.island(i).get_score(j));
      all.push_back(isles.island(i).get_chromosome(j)[0]);
    }
  }
  return all;
}

TEST(IslandsObjective, IslandsOfDifferentObjectivesAreRefused) {
  const auto minimise_island_2 = [](int island, Tribe &t) {
    if (island == 2) {
      t.set_objective(vorel::Objective::minimise);
    }
  };
  try {
    const Isles isles(3, 4, 6, support::length, score_gene0, keep_gene, nullptr, nullptr, nullptr,
                      fill_blank, vorel::Migration{}, minimise_island_2, 2);
    FAIL() << "the constructor did not throw";
  } catch (const std::invalid_argument &e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("configure"), std::string::npos) << what;
    EXPECT_NE(what.find("island 2 minimising"), std::string::npos) << what;
    EXPECT_NE(what.find("objective"), std::string::npos) << what;
  }

  Isles isles(3, 4, 6, support::length, cost, nudge_gene, random_gene, nullptr, nullptr, nullptr,
              vorel::Migration{}, nullptr, 2);
  isles.cycle();
  const std::vector<float> slots = island_scores(isles);
  isles.island(1).set_objective(vorel::Objective::minimise);
  EXPECT_THROW(isles.cycle(), std::logic_error);
  EXPECT_THROW(isles.migrate(), std::logic_error);
  EXPECT_EQ(island_scores(isles), slots) << "a refused step changed something";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(isles.island(i).get_generations(), 1);
  }
  for (int i = 0; i < 4; ++i) {
    isles.island(i).set_objective(vorel::Objective::minimise);
  }
  isles.cycle();
  EXPECT_EQ(isles.get_objective(), vorel::Objective::minimise) << "every island alike is a change";
}

// A run built from Callbacks with a capturing configure, run by StopRules.
vorel::Migration composed_policy() {
  vorel::Migration m;
  m.topology = vorel::Topology::ring;
  m.interval = 3;
  m.migrants = 2;
  m.emigrants = E::tournament;
  m.tournament_size = 3;
  m.replacement = R::worst;
  return m;
}

Isles composed_islands(int threads) {
  const double offset = 0.25; // problem data, carried by the callbacks
  const float step = 0.05f;
  vorel::Callbacks<float> cb;
  cb.fitness = [offset](float *c) { return cost(c) + static_cast<float>(offset); };
  cb.mutate_gene = [step](float g) {
    return g + step * static_cast<float>(vorel::rand() % 21 - 10);
  };
  cb.random_gene = random_gene;
  const int elites_per_island[] = {0, 1, 3, 2, 0, 5};
  const std::function<void(int, Tribe &)> configure = [elites_per_island](int island, Tribe &t) {
    t.set_objective(vorel::Objective::minimise);
    t.set_selection(vorel::tournament(2));
    t.set_elites(elites_per_island[island]);
    t.set_rescore_unchanged(island % 2 == 0);
    t.set_mutation_rate(0.1f);
  };
  return Isles(20261225, 6, 12, support::length, cb, composed_policy(), configure, threads);
}

struct RulesCase {
  const char *what;
  vorel::StopRules rules;
  vorel::StopReason reason;
};

std::vector<RulesCase> rules_cases() {
  std::vector<RulesCase> cases(5);
  cases[0].what = "evaluation budget";
  cases[0].rules.max_evaluations = 1000;
  cases[0].reason = vorel::StopReason::evaluations;
  cases[1].what = "generations";
  cases[1].rules.max_generations = 9;
  cases[1].reason = vorel::StopReason::generations;
  cases[2].what = "stall";
  cases[2].rules.stall_generations = 2;
  cases[2].rules.max_generations = 400;
  cases[2].reason = vorel::StopReason::stalled;
  cases[3].what = "target, minimising";
  cases[3].rules.target = 4.0f;
  cases[3].rules.max_generations = 400;
  cases[3].reason = vorel::StopReason::target;
  cases[4].what = "observer";
  cases[4].rules.observer = [](const vorel::GenerationStats &s) { return s.generation < 7; };
  cases[4].reason = vorel::StopReason::observer;
  return cases;
}

// What a run leaves: every island's every chromosome and score, and the counts.
struct Outcome {
  std::vector<float> values;
  long long evaluations;
  int generations;
  vorel::StopReason reason;
  bool operator==(const Outcome &o) const {
    return values == o.values && evaluations == o.evaluations && generations == o.generations &&
           reason == o.reason;
  }
};

Outcome run_composed(const vorel::StopRules &rules, int threads,
                     std::vector<vorel::GenerationStats> *observed = nullptr) {
  Isles isles = composed_islands(threads);
  vorel::StopRules watched = rules;
  watched.observer = [&](const vorel::GenerationStats &s) {
    if (observed != nullptr) {
      observed->push_back(s);
    }
    EXPECT_EQ(s.generation, isles.get_generations());
    EXPECT_EQ(s.best, isles.statistics().best);
    return !rules.observer || rules.observer(s);
  };
  Outcome out{{}, 0, 0, isles.run(watched)};
  for (int i = 0; i < isles.get_island_count(); ++i) {
    const Tribe &t = isles.island(i);
    for (int j = 0; j < t.get_size(); ++j) {
      out.values.push_back(t.get_score(j));
      for (float g : genes_of(t.get_chromosome(j))) {
        out.values.push_back(g);
      }
    }
  }
  out.evaluations = isles.get_evaluations();
  out.generations = isles.get_generations();
  long long summed = 0;
  for (int i = 0; i < isles.get_island_count(); ++i) {
    summed += isles.island(i).get_evaluations();
  }
  EXPECT_EQ(out.evaluations, summed);
  return out;
}

TEST(IslandsStopRules, EveryRuleStopsTheSameRunOnOneTwoOrFourThreads) {
  for (const RulesCase &c : rules_cases()) {
    SCOPED_TRACE(c.what);
    std::vector<vorel::GenerationStats> observed;
    const Outcome one = run_composed(c.rules, 1, &observed);
    EXPECT_EQ(one.reason, c.reason);
    EXPECT_GT(one.generations, 0);
    EXPECT_EQ(static_cast<int>(observed.size()), one.generations) << "one call per cycle";
    EXPECT_TRUE(one == run_composed(c.rules, 2)) << "2 threads";
    EXPECT_TRUE(one == run_composed(c.rules, 4)) << "4 threads";
  }
}

// Elites and unchanged children differ between islands; the budget must
// hold whatever the islands spend, and stop no earlier than it must.
TEST(IslandsStopRules, TheEvaluationBudgetIsNeverExceededOverAllIslands) {
  // Most per cycle: 6 x 12 less the elites (0 + 1 + 3 + 2 + 0 + 5).
  constexpr long long most = 6 * 12 - 11;
  for (long long budget : {72LL, 72 + most - 1, 72 + most, 500LL, 1001LL}) {
    Isles isles = composed_islands(2);
    EXPECT_EQ(isles.get_evaluations(), 72) << "construction scores every chromosome";
    vorel::StopRules rules;
    rules.max_evaluations = budget;
    EXPECT_EQ(isles.run(rules), vorel::StopReason::evaluations);
    EXPECT_LE(isles.get_evaluations(), budget);
    EXPECT_GT(isles.get_evaluations() + most, budget) << "stopped while a cycle still fitted";
  }
}

TEST(IslandsStopRules, ATimeLimitOfZeroRunsNothingAndNoRuleIsRefused) {
  Isles isles = composed_islands(2);
  vorel::StopRules rules;
  rules.time_limit = std::chrono::seconds(0);
  EXPECT_EQ(isles.run(rules), vorel::StopReason::time_limit);
  EXPECT_EQ(isles.get_generations(), 0);
  EXPECT_THROW(isles.run(vorel::StopRules{}), std::invalid_argument);
  rules.stall_generations = 0;
  EXPECT_THROW(isles.run(rules), std::invalid_argument);
}

// Plain pointers and Callbacks holding the same functions make one run.
void vary(int island, Tribe &t) { t.set_mutation_rate(0.02f * static_cast<float>(island + 1)); }

TEST(IslandsCallbacks, CallbacksAndAnyCallableConfigureMakeThePointersRun) {
  vorel::Migration m = composed_policy();
  const Isles pointers(5, 3, 10, support::length, cost, nudge_gene, random_gene, nullptr, nullptr,
                       nullptr, m, vary, 2);
  vorel::Callbacks<float> cb;
  cb.fitness = cost;
  cb.mutate_gene = nudge_gene;
  cb.random_gene = random_gene;
  const std::function<void(int, Tribe &)> as_function = vary;
  int calls = 0;
  std::atomic<int> counted{0};
  const auto capturing = [&counted](int island, Tribe &t) {
    ++counted;
    vary(island, t);
  };
  Isles a(5, 3, 10, support::length, cb, m, as_function, 2);
  Isles b(5, 3, 10, support::length, cb, m, capturing, 1);
  EXPECT_EQ(counted, 3);
  Isles c(5, 3, 10, support::length, cb, m, vary, 3);
  const std::vector<unsigned char> expected = vorel::encode_checkpoint(pointers);
  for (Isles *isles : {&a, &b, &c}) {
    EXPECT_EQ(vorel::encode_checkpoint(*isles), expected) << "run " << calls++;
  }

  vorel::Callbacks<float> both = cb;
  both.mutate_gene_at = [](float g, int) { return g; };
  EXPECT_THROW(Isles(5, 3, 10, support::length, both, m), std::invalid_argument);
  vorel::Callbacks<float> none;
  EXPECT_THROW(Isles(5, 3, 10, support::length, none, m), std::invalid_argument);
}

// A minimising run saved part-way and loaded into a new object continues as
// the straight run; a file whose islands disagree on the objective is refused.
TEST(IslandsCheckpointObjective, AMinimisingRunResumesIdentically) {
  Isles straight = composed_islands(3);
  for (int g = 0; g < 14; ++g) {
    straight.cycle();
  }
  Isles first = composed_islands(2);
  for (int g = 0; g < 6; ++g) {
    first.cycle();
  }
  const std::vector<unsigned char> saved = vorel::encode_checkpoint(first);
  Isles resumed = composed_islands(1);
  const long long own = resumed.get_evaluations();
  vorel::decode_checkpoint(resumed, saved.data(), saved.size());
  EXPECT_EQ(resumed.get_objective(), vorel::Objective::minimise);
  EXPECT_EQ(resumed.get_evaluations(), own) << "a file does not hold the evaluation count";
  for (int g = 0; g < 8; ++g) {
    resumed.cycle();
  }
  EXPECT_EQ(vorel::encode_checkpoint(resumed), vorel::encode_checkpoint(straight));
  EXPECT_EQ(resumed.get_all_time_best_score(), straight.get_all_time_best_score());
  EXPECT_EQ(resumed.get_all_time_best_island(), straight.get_all_time_best_island());

  first.island(4).set_objective(vorel::Objective::maximise);
  const std::vector<unsigned char> mixed = vorel::encode_checkpoint(first);
  try {
    vorel::decode_checkpoint(resumed, mixed.data(), mixed.size());
    FAIL() << "a file of mixed objectives loaded";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.fault(), vorel::CheckpointFault::bad_value);
    EXPECT_NE(std::string(e.what()).find("island 4's objective"), std::string::npos) << e.what();
  }
  EXPECT_EQ(vorel::encode_checkpoint(resumed), vorel::encode_checkpoint(straight))
      << "a refused file changed the run";
}

} // namespace
