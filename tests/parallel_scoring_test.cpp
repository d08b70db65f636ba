/*
 * Checks that a tribe scored on several threads, or by a batch function, evolves exactly as one
 * scored child by child. A typical test builds two tribes from the same seed through tribe_of,
 * lets trajectory run both for the same number of cycles, and compares the recorded states, error
 * and next draw. The settings under test are switched on by a callback that runs before each
 * cycle, so construction is scored in the ordinary way. Other tests make the scoring throw and
 * compare snapshots from before and after the cycle. The random generator, the failure level and
 * the waiting flag are shared by the tests, so each run has to seed or reset what it uses.
 */
#include "support/genes.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::Genes;
using Tribe = vorel::Population<float>;

// The score is 1 at y = 0 and falls towards 0 as y moves away from it: genes 1, 0, 0, 0 give y = 8
// and a score of 1/9. It depends on the genes alone and takes no draw, so the order or thread of
// scoring cannot change a result.
float residual_score(float *c) {
  const double y = 3.0 * c[0] + 7.0 * c[1] + 11.0 * c[2] + 19.0 * c[3] + 5.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// Chromosomes lie end to end in genes, so number i starts at i * length; the cast makes that
// product a ptrdiff_t rather than an int. Each one is copied because residual_score takes a
// non-const pointer. Going through residual_score keeps batch scores bit for bit equal to single
// ones.
void residual_batch(const float *genes, int count, int length, float *scores) {
  for (int i = 0; i < count; ++i) {
    const float *first = genes + static_cast<std::ptrdiff_t>(i) * length;
    std::vector<float> c(first, first + length);
    scores[i] = residual_score(c.data());
  }
}
// One draw gives a gene from -20.0 to 19.9 in steps of 0.1: a draw of 250 becomes 25.0 - 20.0 =
// 5.0.
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }
// The draw decides only about gene 0; gene 1 is exchanged on either outcome. One draw is taken per
// call, so the count does not depend on the decision.
void swap_first_two(float *a, float *b) {
  if (vorel::rand() % 2 != 0) {
    std::swap(a[0], b[0]);
  }
  std::swap(a[1], b[1]);
}
// Takes two draws. Since C++17 the right side of the assignment is evaluated first, so the first
// draw picks the factor and the second the gene.
void scale_one(float *c) { c[vorel::rand() % 4] *= vorel::rand() % 2 != 0 ? 1.001f : 0.999f; }

// A pure fitness that throws, once armed, for chromosomes scoring above the
// level, naming their genes: the lowest failing chromosome's exception is
// the one that scoring in index order throws.
std::atomic<float> level{2.0f};
// The level is atomic because scoring threads may read it at the same time. A level of 2 disarms
// the throw, as residual_score never exceeds 1.
float score_or_fail(float *c) {
  const float s = residual_score(c);
  if (s > level.load()) {
    throw std::runtime_error(std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                             std::to_string(c[2]) + " " + std::to_string(c[3]));
  }
  return s;
}

struct Shape {
  int n;
  int crossover_type; // 3: the callbacks above for crossover and mutation
  const char *what;
};
// Some tests pick a shape by its index: shapes[0] must stay large enough to give several threads
// work, and shapes[1] is the odd size used for the failing batches.
const Shape shapes[] = {
    {60, 0, "one-point crossover, per-gene mutation"},
    {61, 1, "an odd size, two-point crossover"},
    {7, 2, "fewer chromosomes than runs, uniform crossover"},
    {1, 0, "one chromosome"},
    {40, 3, "the caller's crossover and mutation"},
};

std::unique_ptr<Tribe> tribe_of(const Shape &shape, std::uint64_t seed,
                                Tribe::fitness_fn f = residual_score) {
  // Seeding has to come before construction, because the constructor already draws the first genes
  // through random_gene.
  vorel::srand(seed);
  const bool custom = shape.crossover_type == 3;
  auto t = std::make_unique<Tribe>(shape.n, support::length, f, nudge_gene, random_gene,
                                   custom ? swap_first_two : nullptr, custom ? scale_one : nullptr,
                                   nullptr);
  // Type 3 is accepted only when the tribe was given a crossover of its own, which is why custom
  // also decides the constructor's arguments.
  t->set_crossover_type(shape.crossover_type);
  t->set_mutation_rate(0.3f);
  return t;
}

// Every slot's genes and score, the best, the all-time best and the figures.
std::vector<float> everything(const Tribe &t) {
  // For n chromosomes of L genes this holds n * (L + 1) + 5 + L floats in a fixed order. Comparing
  // two such vectors is exact, with no tolerance, so a difference in the last bit of a score
  // counts.
  std::vector<float> all;
  for (int i = 0; i < t.get_size(); ++i) {
    const float *c = t.get_chromosome(i);
    all.insert(all.end(), c, c + t.get_length());
    all.push_back(t.get_score(i));
  }
  const vorel::GenerationStats s = t.statistics();
  all.insert(all.end(), {t.get_best_score(), t.get_all_time_best_score(), s.mean, s.worst,
                         static_cast<float>(s.generation)});
  const float *best = t.get_all_time_best();
  all.insert(all.end(), best, best + t.get_length());
  return all;
}

// Every cycle's state, and then the next draw, for a tribe built from `seed`
// and set up by `setup`; `change` may alter it before each cycle. A failing
// cycle ends the record with its message.
struct Trajectory {
  // One entry for each cycle that succeeded; a failing cycle adds none, so the length also tells
  // when the failure came.
  std::vector<std::vector<float>> states;
  std::string error;
  // Catches a run that took more or fewer draws than the other even though all its recorded states
  // agree.
  int next_draw = 0;
  bool operator==(const Trajectory &o) const {
    return states == o.states && error == o.error && next_draw == o.next_draw;
  }
};

template <class Change>
Trajectory trajectory(const Shape &shape, std::uint64_t seed, int cycles, Change change,
                      Tribe::fitness_fn f = residual_score) {
  level = 2.0f; // disarmed while the tribe is built
  auto t = tribe_of(shape, seed, f);
  Trajectory out;
  for (int g = 0; g < cycles; ++g) {
    change(*t, g);
    // Taken after change has run, so that only what the cycle itself does can show up as a
    // difference when it fails.
    const std::vector<float> before = everything(*t);
    try {
      // Only std::runtime_error is recorded as an outcome; another kind of exception leaves this
      // function and fails the test.
      t->cycle();
    } catch (const std::runtime_error &e) {
      out.error = e.what();
      EXPECT_EQ(everything(*t), before) << "a failed cycle changed the tribe";
      break;
    }
    out.states.push_back(everything(*t));
  }
  out.next_draw = vorel::rand();
  return out;
}

const auto unchanged = [](Tribe &, int) {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Trajectory's namespace.
// It keeps a failure message to one short line instead of thousands of floats.
void PrintTo(const Trajectory &t, std::ostream *out) {
  *out << t.states.size() << " cycles, error \"" << t.error << "\", next draw " << t.next_draw;
}

TEST(ParallelScoring, GivesTheOrdinaryCyclesResultsForAPureFitness) {
  for (const Shape &shape : shapes) {
    // 64 is more than the size of the largest shape, 61, so some runs ask for more threads than
    // there are chromosomes.
    for (int threads : {2, 4, 64}) {
      for (std::uint64_t seed : {1u, 16u}) {
        const Trajectory serial = trajectory(shape, seed, 25, unchanged);
        const Trajectory parallel = trajectory(shape, seed, 25, [threads](Tribe &t, int g) {
          if (g == 0) {
            t.set_scoring_threads(threads);
          }
        });
        EXPECT_EQ(parallel, serial) << shape.what << ", " << threads << " threads, seed " << seed;
      }
    }
  }
}

TEST(ParallelScoring, ABatchFitnessGivesTheOrdinaryCyclesResults) {
  for (const Shape &shape : shapes) {
    const Trajectory batched = trajectory(shape, 5, 25, [](Tribe &t, int g) {
      if (g == 0) {
        t.set_batch_fitness(residual_batch);
      }
    });
    EXPECT_EQ(batched, trajectory(shape, 5, 25, unchanged)) << shape.what;
  }
}

TEST(ParallelScoring, SameResultsWhateverWorkersStart) {
  const Trajectory serial = trajectory(shapes[0], 8, 10, unchanged);
  for (const auto &refusal : support::refusals) {
    const Trajectory parallel = trajectory(shapes[0], 8, 10, [&refusal](Tribe &t, int g) {
      if (g == 0) {
        t.set_scoring_threads(4, refusal.start);
      }
    });
    EXPECT_EQ(parallel, serial) << refusal.what;
  }
}

// Back to the ordinary cycle: threads <= 1, and a null batch.
TEST(ParallelScoring, CanBeTurnedOffAgain) {
  // Of the cycles 0 to 11, threads are on in 0, 3, 6 and 9 and the batch in 1, 5 and 9, so cycle 9
  // has both. The other six run in the ordinary way, and each switch happens on a tribe that is
  // already evolving.
  const Trajectory switched = trajectory(shapes[0], 3, 12, [](Tribe &t, int g) {
    t.set_scoring_threads(g % 3 == 0 ? 3 : 1);
    t.set_batch_fitness(g % 4 == 1 ? residual_batch : nullptr);
  });
  EXPECT_EQ(switched, trajectory(shapes[0], 3, 12, unchanged));
}

// A fitness that throws somewhere in a generation: the tribe keeps its
// generation (trajectory() checks), and the exception is the one scoring in
// index order throws, with search settings or without. The draws differ: the
// whole generation was bred.
TEST(ParallelScoring, AFailingFitnessLeavesTheTribeAsItWas) {
  struct Setup {
    const char *what;
    void (*apply)(Tribe &);
  };
  const Setup setups[] = {
      {"no setting", [](Tribe &) {}},
      {"two elites, unchanged children keep their scores",
       [](Tribe &t) {
         t.set_elites(2);
         t.set_rescore_unchanged(false);
       }},
  };
  for (const Setup &setup : setups) {
    for (float armed : {0.05f, 0.3f, 0.7f}) {
      // Sets the level before each cycle, since trajectory resets it to 2 while building; the
      // setup is applied once, before the first cycle.
      const auto arm = [armed, &setup](Tribe &t, int g) {
        level = armed;
        if (g == 0) {
          setup.apply(t);
        }
      };
      Trajectory serial = trajectory(shapes[0], 21, 40, arm, score_or_fail);
      Trajectory parallel = trajectory(
          shapes[0], 21, 40,
          [&arm](Tribe &t, int g) {
            arm(t, g);
            if (g == 0) {
              t.set_scoring_threads(4);
            }
          },
          score_or_fail);
      level = 2.0f;
      // Without a failure the comparison below would say nothing about exceptions, so each level
      // must be low enough to be passed within 40 cycles.
      ASSERT_FALSE(serial.error.empty()) << setup.what << ", level " << armed << " never failed";
      // Made equal on both sides so that the comparison covers only the states and the error.
      serial.next_draw = parallel.next_draw = 0;
      EXPECT_EQ(parallel, serial) << setup.what << ", level " << armed;
    }
  }
}

// Writes a score before it throws, so a cycle that let partial results through would show 99, a
// value residual_score cannot give.
void failing_batch(const float *, int, int, float *scores) {
  scores[0] = 99.0f;
  throw std::runtime_error("batch");
}

TEST(ParallelScoring, AFailingBatchLeavesTheTribeAsItWas) {
  auto tribe = tribe_of(shapes[1], 2);
  tribe->cycle();
  const std::vector<float> before = everything(*tribe);
  tribe->set_batch_fitness(failing_batch);
  EXPECT_THROW(tribe->cycle(), std::runtime_error);
  EXPECT_EQ(everything(*tribe), before);
}

// Search settings, alone and as the guide recommends them together: the
// searching cycle scored apart makes the same generations, draws and
// fitness-call count as the one that scores child by child.
struct Search {
  const char *what;
  void (*apply)(Tribe &);
};
// Sizes are fitted to the shape: a tournament takes 4 for 60 chromosomes and 2 for a single one,
// and the elites drop to 1 there.
const Search searches[] = {
    {"a tournament of 4",
     [](Tribe &t) { t.set_selection(vorel::tournament(std::min(4, std::max(2, t.get_size())))); }},
    {"two elites", [](Tribe &t) { t.set_elites(std::min(2, t.get_size())); }},
    {"minimising", [](Tribe &t) { t.set_objective(vorel::Objective::minimise); }},
    {"unchanged children keep their parents' scores",
     [](Tribe &t) { t.set_rescore_unchanged(false); }},
    {"linear rank", [](Tribe &t) { t.set_selection(vorel::linear_rank(1.7)); }},
    {"stochastic universal sampling, rank scaling",
     [](Tribe &t) { t.set_selection(vorel::stochastic_universal(vorel::Scaling::rank)); }},
    {"the recommended settings",
     [](Tribe &t) {
       t.set_objective(vorel::Objective::minimise);
       t.set_selection(vorel::tournament(std::min(4, std::max(2, t.get_size()))));
       t.set_elites(1);
       t.set_rescore_unchanged(false);
       t.set_crossover_rate(0.9f);
     }},
};

// Sums of the genes and scores a batch was handed, to see it is handed only
// the children that need scoring.
struct BatchCount {
  // The counters are shared pointers so that copies of this object add to the same two numbers,
  // which the test reads through its own copy.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::shared_ptr<int> chromosomes = std::make_shared<int>(0);
  void operator()(const float *genes, int count, int length, float *scores) const {
    ++*calls;
    *chromosomes += count;
    residual_batch(genes, count, length, scores);
  }
};

TEST(ParallelScoring, ASearchingCycleScoredApartEqualsTheOneScoredChildByChild) {
  struct Way {
    const char *what;
    int threads;
    // When this is true the thread count is not used.
    bool batch;
  };
  const Way ways[] = {{"2 threads", 2, false},
                      {"4 threads", 4, false},
                      {"64 threads", 64, false},
                      {"a batch", 1, true}};
  for (const Search &search : searches) {
    for (const Shape &shape : shapes) {
      long long serial_evaluations = 0;
      const Trajectory serial = trajectory(shape, 9, 20, [&](Tribe &t, int g) {
        if (g == 0) {
          search.apply(t);
        }
        // Read before each cycle, so the final value is the count after 19 of the 20 cycles. The
        // runs scored apart read theirs at the same point, which keeps the two comparable.
        serial_evaluations = t.get_evaluations();
      });
      for (const Way &way : ways) {
        long long evaluations = 0;
        int batched = 0;
        BatchCount batch;
        const Trajectory apart = trajectory(shape, 9, 20, [&](Tribe &t, int g) {
          if (g == 0) {
            search.apply(t);
            if (way.batch) {
              t.set_batch_fitness(batch);
            } else {
              t.set_scoring_threads(way.threads);
            }
          }
          evaluations = t.get_evaluations();
          batched = *batch.chromosomes;
        });
        EXPECT_EQ(apart, serial) << search.what << ", " << shape.what << ", " << way.what;
        EXPECT_EQ(evaluations, serial_evaluations)
            << search.what << ", " << shape.what << ", " << way.what;
        if (way.batch) {
          // The constructor scored the first shape.n chromosomes before the batch was set. With 60
          // chromosomes and a count of 1200, the batch must have been handed 1140.
          EXPECT_EQ(batched, evaluations - shape.n) << "only the children that need a score";
        }
      }
    }
  }
}

// The batch is a Callback: a function with a context serves as well.
void batch_with_context(void *context, const float *genes, int count, int length, float *scores) {
  // The context is the caller's int, which must outlive the tribe's cycles.
  ++*static_cast<int *>(context);
  residual_batch(genes, count, length, scores);
}

TEST(ParallelScoring, ABatchWithAContextScoresAsTheFitnessDoes) {
  int calls = 0;
  const Trajectory batched = trajectory(shapes[0], 6, 10, [&calls](Tribe &t, int g) {
    if (g == 0) {
      t.set_elites(3);
      t.set_batch_fitness({batch_with_context, &calls});
    }
  });
  EXPECT_EQ(batched, trajectory(shapes[0], 6, 10, [](Tribe &t, int g) {
              if (g == 0) {
                t.set_elites(3);
              }
            }));
  // One call for each of the 10 cycles: a generation goes to the batch whole, not in pieces.
  EXPECT_EQ(calls, 10);
}

TEST(ParallelScoring, AFailingBatchWithSettingsLeavesTheTribeAsItWas) {
  auto tribe = tribe_of(shapes[1], 2);
  tribe->set_elites(5);
  tribe->set_rescore_unchanged(false);
  tribe->cycle();
  const std::vector<float> before = everything(*tribe);
  // The evaluation count is not part of everything(), so it needs a check of its own.
  const long long evaluations = tribe->get_evaluations();
  tribe->set_batch_fitness(failing_batch);
  EXPECT_THROW(tribe->cycle(), std::runtime_error);
  EXPECT_EQ(everything(*tribe), before);
  EXPECT_EQ(tribe->get_evaluations(), evaluations);
}

// The fitness waits (ten seconds at most) until a second thread scores too;
// on a machine of one processor there is only the calling thread.
std::mutex seen_lock;
std::set<std::thread::id> scoring_threads;
std::atomic<bool> wait_for_company{false};
// Returns at once until the flag is set, so building the tribe does not wait. After that each call
// has its own ten-second limit, and once two threads are in the set later calls leave at their
// first look.
float score_and_wait_for_company(float *c) {
  if (!wait_for_company) {
    return residual_score(c);
  }
  {
    const std::lock_guard<std::mutex> hold(seen_lock);
    scoring_threads.insert(std::this_thread::get_id());
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    // The lock is taken anew on each pass; held across the whole loop it would keep the second
    // thread from adding its id.
    const std::lock_guard<std::mutex> hold(seen_lock);
    if (scoring_threads.size() > 1) {
      break;
    }
  }
  return residual_score(c);
}

TEST(ParallelScoring, ScoresOnMoreThanOneThreadWhereThereAreProcessors) {
  if (vorel::detail::usable_cores() < 2) {
    GTEST_SKIP() << "one processor";
  }
  vorel::srand(4);
  Tribe waiting(8, support::length, score_and_wait_for_company, nudge_gene, random_gene, nullptr,
                nullptr, nullptr);
  waiting.set_scoring_threads(2);
  // The set is cleared and the flag raised only after construction, so that just the threads of
  // this one cycle are counted.
  scoring_threads.clear();
  wait_for_company = true;
  waiting.cycle();
  wait_for_company = false;
  // Exactly two: the cycle must use a second thread but no more than the two asked for.
  EXPECT_EQ(scoring_threads.size(), 2u);
}

} // namespace
