// A cycle whose callables the compiler sees: the same draws, calls and
// results as the tribe's own cycle in every configuration, and the given
// callables are the ones called wherever the tribe breeds or scores child by
// child.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counted from the scoring threads too.
std::atomic<int> tribe_calls{0};  // calls of the tribe's own callbacks
std::atomic<int> inline_calls{0}; // calls of the inline callables

// Weights each gene by its position and returns 1 / (1 + |sum|), so the score lies between 0 and 1
// and reaches 1 when the weighted sum is zero. Genes {1, -2, 1} give 1 - 4 + 3 = 0 and score 1;
// {2, 0, 0} gives 1/3. The weights make a gene's place matter, so a gene put in the wrong slot
// usually shows in the score.
float score_genes(const float *c, int length) {
  double sum = 0.0;
  for (int i = 0; i < length; ++i) {
    sum += static_cast<double>(c[i]) * (i + 1);
  }
  return static_cast<float>(1.0 / (1.0 + (sum < 0 ? -sum : sum)));
}

constexpr int genes = 3;

float fitness(float *c) { return score_genes(c, genes); }

// Takes one draw. The old a[0] is kept first because the next line overwrites it. Index 0 gives a
// true swap; with another index k, b[k] is copied into a[0] and also stays where it was.
void swap_first(float *a, float *b) {
  const float kept = a[0];
  a[0] = b[vorel::rand() % genes];
  b[0] = kept;
}

void nudge_one(float *c) { c[vorel::rand() % genes] += 0.25f; }

// One draw, mapped from 0..4 to a step of -2..2, so a mutated gene can also come out unchanged.
float nudged(float g) { return g + static_cast<float>(vorel::rand() % 5) - 2.0f; }

// Whole tenths from -10.0 to 9.9: the remainder 0..199 is divided by 10 and shifted down by 10.
float random_gene() { return static_cast<float>(vorel::rand() % 200) / 10.0f - 10.0f; }

// One tribe setup. The two type fields are passed to the setters as plain codes; crossover type 3
// is the one that calls the caller's crossover.
struct Config {
  std::string name;
  int n;
  int crossover_type;
  int select_type;
  bool caller_mutation;
  int elites;          // > 0: a cycle with search settings
  int scoring_threads; // > 1: scored on threads
};

// Sets either the whole-chromosome mutation or the per-gene one and leaves the other at its
// default. Each counted callback adds to tribe_calls and then runs the same helper as its inline
// twin, so both routes take the same draws and give the same values.
vorel::Callbacks<float> counted_callbacks(bool caller_mutation) {
  vorel::Callbacks<float> c;
  c.fitness = [](float *x) {
    ++tribe_calls;
    return fitness(x);
  };
  c.crossover = [](float *a, float *b) {
    ++tribe_calls;
    swap_first(a, b);
  };
  if (caller_mutation) {
    c.mutate = [](float *x) {
      ++tribe_calls;
      nudge_one(x);
    };
  } else {
    c.mutate_gene = [](float g) {
      ++tribe_calls;
      return nudged(g);
    };
  }
  // Passed without a counter, so filling a tribe with genes does not add to tribe_calls.
  c.random_gene = random_gene;
  return c;
}

// Reseeds the shared generator before the tribe is built, so two tribes made from one Config start
// with the same genes and meet the same draws. Run one tribe to its end and read its state before
// calling this again, or their draws mix.
std::unique_ptr<vorel::Population<float>> tribe_for(const Config &config) {
  vorel::srand(21);
  auto t = std::make_unique<vorel::Population<float>>(config.n, genes,
                                                      counted_callbacks(config.caller_mutation));
  t->set_crossover_type(config.crossover_type);
  t->set_select_type(config.select_type);
  t->set_crossover_rate(0.8f);
  t->set_mutation_rate(config.caller_mutation ? 0.5f : 0.2f);
  if (config.elites > 0) {
    t->set_elites(config.elites);
  }
  if (config.scoring_threads > 1) {
    t->set_scoring_threads(config.scoring_threads);
  }
  return t;
}

// What a run leaves behind. next_draw shows where the generator stands, so a route that draws more
// or fewer times is noticed even when its genes come out equal.
struct State {
  std::vector<float> genes;
  std::vector<float> scores;
  std::vector<float> all_time_best;
  float all_time_best_score;
  int generations;
  int next_draw;
};

// Lays the genes of all chromosomes end to end, n * 3 values. It also takes a draw, so calling it
// twice on one tribe gives two different next_draw values.
State state_of(const vorel::Population<float> &t) {
  State s;
  for (int i = 0; i < t.get_size(); ++i) {
    s.genes.insert(s.genes.end(), t.get_chromosome(i), t.get_chromosome(i) + genes);
    s.scores.push_back(t.get_score(i));
  }
  s.all_time_best.assign(t.get_all_time_best(), t.get_all_time_best() + genes);
  s.all_time_best_score = t.get_all_time_best_score();
  s.generations = t.get_generations();
  s.next_draw = vorel::rand();
  return s;
}

// Floats are compared exactly: the two routes should do the same arithmetic in the same order, so
// no tolerance is allowed.
void expect_same(const State &a, const State &b) {
  EXPECT_EQ(a.genes, b.genes);
  EXPECT_EQ(a.scores, b.scores);
  EXPECT_EQ(a.all_time_best, b.all_time_best);
  EXPECT_EQ(a.all_time_best_score, b.all_time_best_score);
  EXPECT_EQ(a.generations, b.generations);
  EXPECT_EQ(a.next_draw, b.next_draw);
}

// Order matters here: fitness, crossover, whole-chromosome mutation, per-gene mutation. Both kinds
// of mutation are given so that one object serves configurations of either kind.
const auto visible = vorel::inline_callbacks(
    [](float *x) {
      ++inline_calls;
      return fitness(x);
    },
    [](float *a, float *b) {
      ++inline_calls;
      swap_first(a, b);
    },
    [](float *x) {
      ++inline_calls;
      nudge_one(x);
    },
    [](float g) {
      ++inline_calls;
      return nudged(g);
    });

// Several cycles, so that a difference in one generation is carried into the next ones.
constexpr int cycles = 6;

TEST(InlineCallbacks, ACycleThroughVisibleCallablesEqualsTheTribesOwnCycle) {
  const Config configs[] = {
      {"one-point, roulette, per-gene mutation", 8, 0, 0, false, 0, 1},
      {"one-point, roulette, caller's mutation, odd n", 9, 0, 0, true, 0, 1},
      {"two-point, uniform selection", 10, 1, 1, true, 0, 1},
      {"uniform crossover", 7, 2, 0, false, 0, 1},
      {"caller's crossover and mutation", 12, 3, 0, true, 0, 1},
      {"caller's crossover, per-gene mutation, uniform selection, odd n", 11, 3, 1, false, 0, 1},
      {"with an elite: the searching cycle", 10, 3, 0, true, 1, 1},
      {"scored on two threads", 10, 3, 0, true, 0, 2},
      {"with an elite, scored on two threads", 10, 3, 0, true, 1, 2},
  };
  for (const Config &config : configs) {
    SCOPED_TRACE(config.name);
    auto own = tribe_for(config);
    for (int c = 0; c < cycles; ++c) {
      own->cycle();
    }
    const State expected = state_of(*own);

    // The first tribe has already been run and read, because building this one reseeds the
    // generator.
    auto fused = tribe_for(config);
    for (int c = 0; c < cycles; ++c) {
      fused->cycle(visible);
    }
    expect_same(state_of(*fused), expected);
  }
}

TEST(InlineCallbacks, TheGivenCallablesBreedEveryCycleAndScoreWhereTheTribeScoresChildByChild) {
  struct Case {
    Config config;
    bool scored_inline; // false: the scoring threads call the tribe's fitness
  };
  const Case cases[] = {
      {{"caller's crossover and mutation", 12, 3, 0, true, 0, 1}, true},
      {{"per-gene mutation", 12, 3, 1, false, 0, 1}, true},
      {{"with an elite", 12, 3, 0, true, 1, 1}, true},
      {{"scored on two threads", 12, 3, 0, true, 0, 2}, false},
      {{"with an elite, scored on two threads", 12, 3, 0, true, 1, 2}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.config.name);
    auto tribe = tribe_for(c.config);
    // Cleared after the tribe is built, so the counts cover just the one cycle below.
    tribe_calls = 0;
    inline_calls = 0;
    tribe->cycle(visible);
    // Elites are not scored again: 12 chromosomes with 1 elite leave 11 to score.
    const int children = c.config.n - c.config.elites;
    if (c.scored_inline) {
      // A lower bound, because inline_calls also counts crossovers and mutations.
      EXPECT_GE(inline_calls, children) << "every child is scored by the callables";
      EXPECT_EQ(tribe_calls, 0);
    } else {
      // An exact count: one crossover or mutation through the tribe's own callbacks would push it
      // above the number of children.
      EXPECT_EQ(tribe_calls, children) << "the threads score with the tribe's fitness";
      EXPECT_GT(inline_calls, 0) << "the breeding calls the callables";
    }
  }
}

TEST(InlineCallbacks, CallablesLeftOutLeaveTheirCallsToTheTribe) {
  const Config config{"caller's crossover and mutation", 12, 3, 0, true, 0, 1};
  auto own = tribe_for(config);
  for (int c = 0; c < cycles; ++c) {
    own->cycle();
  }
  const State expected = state_of(*own);

  auto fused = tribe_for(config);
  const auto fitness_only = vorel::inline_callbacks([](float *x) {
    ++inline_calls;
    return fitness(x);
  });
  // The first tribe's cycles have already raised tribe_calls, so without this reset the check that
  // it is above zero would prove nothing.
  tribe_calls = 0;
  inline_calls = 0;
  for (int c = 0; c < cycles; ++c) {
    fused->cycle(fitness_only);
  }
  // Only fitness is given inline, so the count is exact: 6 cycles of 12 children make 72.
  EXPECT_EQ(inline_calls, cycles * config.n);
  EXPECT_GT(tribe_calls, 0) << "crossover and mutation stay the tribe's";
  expect_same(state_of(*fused), expected);
}

} // namespace
