/*
 * Checks that a PopulationMT shows the same results whichever threads run its tribes, and that it
 * starts, paces and joins its workers properly. Most determinism tests seed, build and cycle two
 * objects alike and compare what they show, with workers allowed, refused or capped. Other tests
 * fill the chromosomes from a fixture script whose gene 0 is the score and gene 1 a tag that tells
 * where a winner came from. Callbacks report through variables at namespace level, which a test
 * must reset before the construction or cycle it measures.
 */
#include "support/fixture.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

using fixture::Genes;
using fixture::genes_of;
using fixture::scored_as;
using Tribes = vorel::PopulationMT<float>;
using Tribe = vorel::Population<float>;

// Callbacks safe on several workers at once: they keep no state of their own.
float residual_score(float *c) {
  // The score is 1 where the linear form is zero and falls towards 0 as it moves away: four zero
  // genes give y = 5 and a score of 1/6. No score exceeds 1, so tests that pass a target of 2 or
  // 10 let the generation limit end the run.
  const double y = 3.0 * c[0] + 7.0 * c[1] + 11.0 * c[2] + 19.0 * c[3] + 5.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
// Turns a draw into a gene in steps of a tenth: 123 gives 12.3 - 20 = -7.7.
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
// Scales by one percent up or down, so a gene keeps its sign and a gene of 0 stays 0.
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }
float pure_score_gene0(float *c) { return c[0]; }
// NaN compares unequal to itself, so two NaN scores need a case of their own to count as the same.
bool same_score(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::atomic<int> mutations{0};
void count_mutation(float *) { ++mutations; }
void leave_crossed(float *, float *) {}

// Throws on a worker for the tribes whose gene 1 carries a listed tag.
std::atomic<bool> armed{false};
// Tests leave armed off while they construct, since the constructor scores too, and turn it on for
// the cycle that should fail. Two tags fail so that the test can tell which of two exceptions is
// passed on.
float score_or_fail_for_tags_1_and_3(float *c) {
  if (armed && (c[1] == 1.0f || c[1] == 3.0f)) {
    throw std::runtime_error(c[1] == 1.0f ? "tribe 1" : "tribe 3");
  }
  return c[0];
}

// What one cycle showed, with the genes held by value because later cycles overwrite the
// chromosomes behind the pointers. Equality is exact, without tolerance, as runs from one seed
// must agree to the last bit.
struct Snapshot {
  Genes all_time;
  float all_time_score;
  float best_score;
  Genes best;
  bool operator==(const Snapshot &o) const {
    return all_time == o.all_time && all_time_score == o.all_time_score &&
           best_score == o.best_score && best == o.best;
  }
};

// Seeds before construction, as the first generation already draws. Calls with equal nt and cycles
// then differ only in how threads start and how long workers spin, and neither may show in the
// result. Both are set before the first cycle, which is when workers start.
std::vector<Snapshot> seeded_run(int nt, int cycles,
                                 support::thread_start_fn start = &pthread_create,
                                 std::chrono::nanoseconds spin = std::chrono::microseconds(50)) {
  vorel::srand(20261222);
  Tribes tribes(nt, 60, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                nullptr);
  tribes.set_thread_start(start);
  tribes.set_spin_time(spin);
  tribes.set_mutation_rate(0.2f);
  std::vector<Snapshot> seen;
  for (int g = 0; g < cycles; ++g) {
    tribes.cycle();
    seen.push_back({genes_of(tribes.get_all_time_best()), tribes.get_all_time_best_score(),
                    tribes.get_best_score(), genes_of(tribes.get_best())});
  }
  return seen;
}

TEST(PopulationMTWorkers, StartedOnceKeptAcrossCyclesAndAllJoinedByTheDestructor) {
  using support::live_threads;
  const std::atomic<int> &thread_starts = support::starts;
  support::reset_starts();
  {
    vorel::srand(3);
    Tribes tribes(4, 30, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                  nullptr);
    tribes.set_thread_start(support::counted_start);
    EXPECT_EQ(thread_starts, 0) << "workers start with the first cycle";
    tribes.cycle();
    // The machine may grant fewer than three workers, so the later checks compare with the number
    // that did start instead of a fixed one.
    const int after_first = thread_starts;
    EXPECT_LE(after_first, 3) << "the calling thread is one of the four";
    for (int g = 0; g < 10; ++g) {
      tribes.cycle();
    }
    EXPECT_EQ(thread_starts, after_first) << "no thread started after the first cycle";
    EXPECT_EQ(live_threads, after_first) << "the workers sleep between cycles";
  }
  // Checked outside the inner scope, after the destructor has had to join its workers.
  EXPECT_EQ(live_threads, 0) << "a worker outlived its PopulationMT";
}

// Scoring on a worker is slow, and the calling thread's first tribe waits
// (a second at most) until a worker has begun: a cycle that returned before
// every tribe finished would leave the workers' scores uncounted.
std::atomic<int> scored{0};
// Cleared before each cycle. Until a worker sets it, the calling thread holds back in its scoring,
// so it cannot finish all the tribes before a worker gets a turn.
std::atomic<bool> worker_began{false};
std::thread::id caller;
void pace_scoring() {
  if (std::this_thread::get_id() != caller) {
    worker_began = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!worker_began && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
}
// Counts only after the pacing, so a worker still asleep in its 3 ms has not been counted yet and
// an early return of cycle() leaves the total short.
float slow_on_workers(float *) {
  if (caller != std::thread::id()) { // construction, before `caller` is set, is not paced
    pace_scoring();
  }
  ++scored;
  return 0.5f;
}

TEST(PopulationMTWorkers, CycleReturnsOnlyWhenEveryTribeHasFinished) {
  // An empty id turns the pacing off for the scoring in the constructor, which would otherwise
  // wait for workers that start only with the first cycle.
  caller = std::thread::id();
  vorel::srand(9);
  Tribes tribes(4, 3, fixture::length, slow_on_workers, nullptr, random_gene, leave_crossed,
                count_mutation, nullptr);
  caller = std::this_thread::get_id();
  for (int g = 1; g <= 3; ++g) {
    scored = 0;
    worker_began = false;
    tribes.cycle();
    // Four tribes of three chromosomes, each scored once per cycle.
    EXPECT_EQ(scored, 4 * 3) << "cycle " << g;
    EXPECT_EQ(tribes.get_generations(), g);
  }
}

TEST(PopulationMTDeterminism, OneTribeCyclesExactlyAsAPopulationDrivenDirectly) {
  vorel::srand(77);
  Tribes tribes(1, 50, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                nullptr);
  // Seeding again rewinds the generator, so both objects are built from the same draws. Their
  // cycles then alternate, and they could not stay equal if one used up draws of the other.
  vorel::srand(77);
  Tribe tribe(50, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
              nullptr);
  for (int g = 0; g < 25; ++g) {
    tribes.cycle();
    tribe.cycle();
    ASSERT_EQ(genes_of(tribes.get_best()), genes_of(tribe.get_best())) << "cycle " << g;
    ASSERT_EQ(tribes.get_best_score(), tribe.get_best_score());
    ASSERT_EQ(tribes.get_all_time_best_score(), tribe.get_all_time_best_score());
  }
}

TEST(PopulationMTDeterminism, SameSeedSameRunWhereverTheTribesRun) {
  const auto reference = seeded_run(8, 30);
  EXPECT_EQ(seeded_run(8, 30), reference) << "second run";
  EXPECT_EQ(seeded_run(8, 30, support::refuse_all), reference)
      << "every tribe on the calling thread";
  EXPECT_EQ(seeded_run(8, 30, support::refuse_every_other), reference)
      << "every other tribe on the calling thread";
  // A guard on the comparison itself: runs that should differ do, so the equalities above are not
  // met by snapshots that never change.
  EXPECT_NE(seeded_run(7, 30), reference) << "seven tribes are another run";
}

TEST(PopulationMTWorkers, ASpinWindowBeyondTheClockChecksUntilTheNextCycle) {
  // A deadline past the steady clock's end saturates there (a signed
  // overflow before, which the sanitizer build reports): the workers keep
  // checking, and the run is the same.
  const auto reference = seeded_run(4, 10);
  // The largest window, one just below it, the most negative and zero must all repeat the run with
  // the default of 50 microseconds.
  for (const std::chrono::nanoseconds window :
       {std::chrono::nanoseconds::max(),
        std::chrono::nanoseconds::max() - std::chrono::microseconds(1),
        std::chrono::nanoseconds::min(), std::chrono::nanoseconds(0)}) {
    EXPECT_EQ(seeded_run(4, 10, &pthread_create, window), reference) << window.count() << " ns";
  }
}

// Every tribe's chromosomes carry the tribe's index in gene 1; the mutation
// records, per tribe, a draw taken on that tribe's worker.
std::vector<int> draws_seen[2];
float constant_score(float *) { return 0.5f; }
// Gene 1 picks the vector, so two workers append to different ones. This holds only while gene 1
// keeps the tribe's index, which is why the crossover here leaves chromosomes alone and this
// mutation only reads.
void record_draw(float *c) { draws_seen[static_cast<int>(c[1])].push_back(vorel::rand()); }

TEST(PopulationMTDeterminism, EachTribeDrawsFromAStreamOfItsOwnThatGoesOnAcrossCycles) {
  fixture::reset({scored_as(0.5f, 0), scored_as(0.5f, 0), scored_as(0.5f, 1), scored_as(0.5f, 1)});
  draws_seen[0].clear();
  draws_seen[1].clear();
  Tribes tribes(2, 2, fixture::length, constant_score, nullptr, nullptr, leave_crossed, record_draw,
                fixture::fill);
  // Every chromosome mutates, so a tribe of two records two draws per cycle and six over the three
  // cycles.
  tribes.set_mutation_rate(1.0f);
  for (int g = 0; g < 3; ++g) {
    tribes.cycle();
  }
  ASSERT_EQ(draws_seen[0].size(), 6u);
  ASSERT_EQ(draws_seen[1].size(), 6u);
  EXPECT_NE(draws_seen[0], draws_seen[1]);
  // Draws 0 and 1 come from the first cycle, 2 and 3 from the second. A stream begun anew each
  // cycle would make the two pairs equal.
  const std::vector<int> first(draws_seen[0].begin(), draws_seen[0].begin() + 2);
  const std::vector<int> second(draws_seen[0].begin() + 2, draws_seen[0].begin() + 4);
  EXPECT_NE(first, second) << "the stream restarted instead of going on";
}

TEST(PopulationMTConstruction, BuildsTribesInOrderAndTakesTheLowestTribeAmongEqualBests) {
  // Tribes of two: tribe 0 gets tags 0 and 1, tribe 1 tags 2 and 3, tribe 2 tags 4 and 5.
  fixture::reset({scored_as(0.5f, 0), scored_as(0.25f, 1), scored_as(0.25f, 2), scored_as(0.75f, 3),
                  scored_as(0.75f, 4), scored_as(0.125f, 5)});
  Tribes tribes(3, 2, fixture::length, fixture::score_gene0, nullptr, nullptr, nullptr,
                fixture::mark_mutation, fixture::fill);
  EXPECT_EQ(fixture::script.next_fill, 6u);
  // Tags 3 and 4 tie at 0.75. Tag 3 sits in tribe 1 and tag 4 in tribe 2, so the lower tribe wins.
  EXPECT_EQ(tribes.get_best()[1], 3.0f);
  EXPECT_EQ(tribes.get_best_score(), 0.75f);
  EXPECT_EQ(tribes.get_all_time_best_score(), 0.75f);
  EXPECT_EQ(genes_of(tribes.get_all_time_best()), genes_of(tribes.get_best()));
  // Equal genes at another address: the all-time best is a copy and does not point into a tribe.
  EXPECT_NE(tribes.get_all_time_best(), tribes.get_best());
  EXPECT_EQ(tribes.get_generations(), 0);
}

TEST(PopulationMTConstruction, RefusesBadArgumentsBeforeCallingAnything) {
  fixture::reset({scored_as(0.5f, 0)});
  EXPECT_THROW(Tribes(0, 2, 4, fixture::score_gene0, nullptr, nullptr, nullptr,
                      fixture::mark_mutation, fixture::fill),
               std::invalid_argument);
  EXPECT_THROW(Tribes(2, 0, 4, fixture::score_gene0, nullptr, nullptr, nullptr,
                      fixture::mark_mutation, fixture::fill),
               std::invalid_argument);
  // Neither a gene mutation nor a chromosome mutation is given, and that is refused as well.
  EXPECT_THROW(
      Tribes(2, 2, 4, fixture::score_gene0, nullptr, nullptr, nullptr, nullptr, fixture::fill),
      std::invalid_argument);
  // No event was recorded, so the arguments were checked before a fill or a fitness call.
  EXPECT_TRUE(fixture::script.events.empty());
}

TEST(PopulationMTConstruction, AFailingTribeConstructorPassesItsException) {
  fixture::reset({scored_as(0.5f, 0)});
  fixture::script.throw_on_fitness_call = 5; // tribe 1's first chromosome
  EXPECT_THROW(Tribes(3, 4, fixture::length, fixture::score_gene0, nullptr, nullptr, nullptr,
                      fixture::mark_mutation, fixture::fill),
               fixture::Injected);
}

// A tribe whose best is NaN (all its scores are) never wins against a tribe
// with a number, and only holds the object's best when every tribe is NaN.
TEST(PopulationMTBestTribe, ANaNBestNeverWinsWhileATribeHasANumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<Genes> fills; // two per tribe, tribe 0 first
    float best_tag;
  };
  // In turn: a number beats an earlier NaN tribe, the best number wins with a NaN tribe in the
  // middle, even -1 beats NaN, and with NaN everywhere tribe 0 holds the best.
  const Case cases[] = {
      {{scored_as(nan, 0), scored_as(nan, 1), scored_as(0.5f, 2), scored_as(0.5f, 3)}, 2},
      {{scored_as(0.25f, 0), scored_as(0.25f, 1), scored_as(nan, 2), scored_as(nan, 3),
        scored_as(0.125f, 4), scored_as(0.125f, 5)},
       0},
      {{scored_as(nan, 0), scored_as(nan, 1), scored_as(nan, 2), scored_as(nan, 3),
        scored_as(-1.0f, 4), scored_as(nan, 5)},
       4},
      {{scored_as(nan, 0), scored_as(nan, 1), scored_as(nan, 2), scored_as(nan, 3)}, 0},
  };
  for (const Case &c : cases) {
    fixture::reset(c.fills);
    Tribes tribes(static_cast<int>(c.fills.size() / 2), 2, fixture::length, fixture::score_gene0,
                  nullptr, nullptr, nullptr, fixture::mark_mutation, fixture::fill);
    EXPECT_EQ(tribes.get_best()[1], c.best_tag);
    EXPECT_EQ(tribes.get_all_time_best()[1], c.best_tag);
    // Fill i carries tag i, so the winning tag is also the index of its fill, whose gene 0 is the
    // expected score: tag 4 in the third case gives -1.
    EXPECT_TRUE(
        same_score(tribes.get_best_score(), c.fills[static_cast<std::size_t>(c.best_tag)][0]));
    EXPECT_TRUE(same_score(tribes.get_all_time_best_score(), tribes.get_best_score()));
  }
}

// The first score the object ever sees is NaN (chromosome 0 of tribe 0's
// first generation); every later one is a number. The all-time best must
// give the NaN up for the first number, and run() must stop at its target.
std::atomic<int> scorings{0};
// The atomic increment hands 0 to exactly one call, so there is a single NaN. The counter must be
// reset before construction, where that first call happens.
float nan_first_then_residual(float *c) {
  return scorings++ == 0 ? std::numeric_limits<float>::quiet_NaN() : residual_score(c);
}

TEST(PopulationMTAllTimeBest, AFirstScoreOfNaNGivesWayToTheFirstNumber) {
  // A window of 0 stands for run(), and 3 is the window given to run_chunked().
  for (int window : {0, 3}) {
    for (int nt : {1, 4}) {
      SCOPED_TRACE(window == 0 ? "run()" : "run_chunked()");
      scorings = 0;
      vorel::srand(2026);
      Tribes tribes(nt, 30, fixture::length, nan_first_then_residual, nudge_gene, random_gene,
                    nullptr, nullptr, nullptr);
      tribes.set_mutation_rate(0.2f);
      EXPECT_FALSE(std::isnan(tribes.get_best_score())) << nt << " tribes";
      EXPECT_FALSE(std::isnan(tribes.get_all_time_best_score())) << nt << " tribes";
      EXPECT_EQ(tribes.get_all_time_best_score(), tribes.get_best_score());
      EXPECT_TRUE(window == 0 ? tribes.run(0.3f, 500) : tribes.run_chunked(0.3f, 500, window))
          << nt << " tribes";
      // Ending below the limit shows that the target stopped the run and not the generation count.
      EXPECT_LT(tribes.get_generations(), 500);
      EXPECT_GE(tribes.get_all_time_best_score(), 0.3f);
      // Scoring the kept genes again must give the kept score, which fails if the genes and the
      // score were taken from different chromosomes.
      EXPECT_EQ(residual_score(tribes.get_all_time_best()), tribes.get_all_time_best_score());
    }
  }
}

TEST(PopulationMTAllTimeBest, SamePointerForLifeAndNeverDecreasing) {
  vorel::srand(11);
  Tribes tribes(4, 30, fixture::length, residual_score, nudge_gene, random_gene, nullptr, nullptr,
                nullptr);
  tribes.set_mutation_rate(0.3f);
  const float *kept = tribes.get_all_time_best();
  float previous = tribes.get_all_time_best_score();
  Genes previous_genes = genes_of(kept);
  for (int g = 0; g < 40; ++g) {
    tribes.cycle();
    ASSERT_EQ(tribes.get_all_time_best(), kept);
    const float now = tribes.get_all_time_best_score();
    ASSERT_GE(now, previous);
    ASSERT_GE(now, tribes.get_best_score());
    // The copy changes only for a strictly better score. On a tie the older genes stay, and on a
    // gain both score and genes must be those of the best of this cycle.
    if (now == previous) {
      ASSERT_EQ(genes_of(kept), previous_genes) << "an equal score replaced the older copy";
    } else {
      ASSERT_EQ(now, tribes.get_best_score());
      ASSERT_EQ(genes_of(kept), genes_of(tribes.get_best()));
    }
    previous = now;
    previous_genes = genes_of(kept);
  }
  EXPECT_EQ(tribes.get_generations(), 40);
}

TEST(PopulationMTRates, MutationRateReachesEveryTribeFromTheNextCycle) {
  vorel::srand(5);
  Tribes tribes(5, 20, fixture::length, pure_score_gene0, nullptr, random_gene, leave_crossed,
                count_mutation, nullptr);
  // Reset after construction, so that only the mutations of the cycles count.
  mutations = 0;
  tribes.set_mutation_rate(1.0f);
  tribes.cycle();
  EXPECT_EQ(mutations, 5 * 20);
  tribes.set_mutation_rate(-1.0f);
  tribes.cycle();
  // A rate of -1 mutates nothing, so the count stays at the 100 of the first cycle.
  EXPECT_EQ(mutations, 5 * 20);
}

// While a cycle runs, the object is driven again: from a callback (on
// whichever thread runs it) or from a second thread that the callback starts
// and joins, so that the two surely overlap. The first fitness call of the
// cycle does it; every such call must be refused, draw nothing and leave the
// running cycle to end exactly as a twin's.
Tribes *driven = nullptr;
void (*drive)(Tribes &) = nullptr;
bool from_second_thread = false;
std::atomic<bool> drive_pending{false};
std::vector<unsigned char> checkpoint; // a sound one, of tribes of the same shape
std::atomic<int> refused{0};
std::atomic<int> returned{0};
// Sorts the outcome into returned or refused. std::invalid_argument is a logic_error too, so the
// driven calls must have valid arguments or a complaint about those would pass for a refusal. Any
// other exception escapes, which on the second thread ends the process.
void drive_once() {
  try {
    drive(*driven);
    ++returned;
  } catch (const std::logic_error &) {
    ++refused;
  }
}
float score_and_drive(float *c) {
  // exchange() lets exactly one fitness call through, even when several workers score at once.
  if (drive_pending.exchange(false)) {
    if (from_second_thread) {
      // The join holds this fitness call open until the second thread is done, so the cycle cannot
      // end before the other call was made.
      std::thread(drive_once).join();
    } else {
      drive_once();
    }
  }
  return residual_score(c);
}

TEST(PopulationMTDriving, ASecondDriverOrACallbackThatDrivesIsRefusedAndTheCycleGoesOn) {
  struct Case {
    const char *what;
    void (*call)(Tribes &);
  };
  // The runs have small limits and a target of 2 that no score reaches, so a call that was wrongly
  // let in would still end soon.
  const Case cases[] = {
      {"cycle()", [](Tribes &t) { t.cycle(); }},
      {"run()", [](Tribes &t) { t.run(2.0f, 3); }},
      {"run_chunked()", [](Tribes &t) { t.run_chunked(2.0f, 3, 2); }},
      {"set_thread_start()", [](Tribes &t) { t.set_thread_start(&pthread_create); }},
      {"set_threads()", [](Tribes &t) { t.set_threads(1); }},
      {"set_settings()", [](Tribes &t) { t.set_elites(1); }},
      {"immigrate()",
       [](Tribes &t) {
         const Genes g{1, 2, 3, 4};
         t.immigrate(0, g.data(), 1);
       }},
      {"run() with stop rules",
       [](Tribes &t) {
         vorel::StopRules rules;
         rules.max_generations = 2;
         t.run(rules);
       }},
      {"decode_checkpoint()",
       [](Tribes &t) { vorel::decode_checkpoint(t, checkpoint.data(), checkpoint.size()); }},
  };
  for (bool second_thread : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (second_thread ? " from a second thread" : " from a callback"));
      // Seeds on every call, so the twin and the driven object start equal in genes and streams.
      const auto build = [] {
        vorel::srand(303);
        auto t = std::make_unique<Tribes>(4, 40, fixture::length, score_and_drive, nudge_gene,
                                          random_gene, nullptr, nullptr, nullptr);
        t->set_mutation_rate(0.2f);
        return t;
      };
      // Construction scores through score_and_drive as well, so nothing may be pending while the
      // two objects are built.
      drive_pending = false;
      auto twin = build();
      auto tribes = build();
      // Taken before the twin cycles and from an object of the same shape, so that decoding has no
      // reason to fail but the running cycle.
      checkpoint = vorel::encode_checkpoint(*twin);
      twin->cycle();
      driven = tribes.get();
      drive = c.call;
      from_second_thread = second_thread;
      refused = 0;
      returned = 0;
      // Set only after the twin has cycled, or the twin's first fitness call would use it up.
      drive_pending = true;
      tribes->cycle();
      EXPECT_EQ(refused, 1);
      EXPECT_EQ(returned, 0);
      EXPECT_EQ(tribes->get_generations(), 1);
      EXPECT_EQ(genes_of(tribes->get_best()), genes_of(twin->get_best()));
      EXPECT_EQ(tribes->get_best_score(), twin->get_best_score());
      EXPECT_EQ(genes_of(tribes->get_all_time_best()), genes_of(twin->get_all_time_best()));
      EXPECT_EQ(tribes->get_all_time_best_score(), twin->get_all_time_best_score());
      // A refused call that had taken a draw or changed a setting might not show in its own cycle,
      // so both objects go on for three more.
      for (int g = 0; g < 3; ++g) {
        tribes->cycle();
        twin->cycle();
      }
      EXPECT_EQ(genes_of(tribes->get_all_time_best()), genes_of(twin->get_all_time_best()))
          << "the streams parted";
      EXPECT_EQ(tribes->get_generations(), 4);
    }
  }
}

// The floating-point environment that the calling thread has at cycle():
// its rounding mode and, on x86, the SSE bits that flush denormals to zero.
struct FloatEnvironment {
  int rounding;
  unsigned sse_bits;
  bool operator==(const FloatEnvironment &o) const {
    return rounding == o.rounding && sse_bits == o.sse_bits;
  }
};
#if defined(__SSE__) || defined(_M_X64)
// The first bit turns denormal results into zero, the second reads denormal operands as zero.
constexpr unsigned flush_to_zero = 0x8000u;
constexpr unsigned denormals_are_zero = 0x0040u;
// The control register also holds exception flags, which arithmetic sets as it goes. The mask
// keeps them out of the comparison.
FloatEnvironment this_threads_environment() {
  return {std::fegetround(), _mm_getcsr() & (flush_to_zero | denormals_are_zero)};
}
void set_environment(const FloatEnvironment &e) {
  // The rounding mode goes first: the register is read afterwards, so writing it back keeps the
  // new rounding and replaces just the two flush bits.
  std::fesetround(e.rounding);
  _mm_setcsr((_mm_getcsr() & ~(flush_to_zero | denormals_are_zero)) | e.sse_bits);
}
#else
// Without SSE both bits are 0, so the flushing environments in the test come down to their
// rounding modes.
constexpr unsigned flush_to_zero = 0u;
constexpr unsigned denormals_are_zero = 0u;
FloatEnvironment this_threads_environment() { return {std::fegetround(), 0u}; }
void set_environment(const FloatEnvironment &e) { std::fesetround(e.rounding); }
#endif

// Fitness notes every call whose thread's environment is not the one the
// test set. With `pace` set, the driving thread's calls wait (a second at
// most) until a worker has scored in the cycle, so that workers surely
// take part.
FloatEnvironment expected_environment{};
std::atomic<int> other_environment{0};
std::atomic<int> worker_scorings{0};
std::thread::id driver;
bool pace = false;
// Compares the environment on the very thread that scores. The waiting loop gives up after a
// second, so a machine that grants no worker still gets through.
float score_and_check_environment(float *c) {
  if (!(this_threads_environment() == expected_environment)) {
    ++other_environment;
  }
  if (std::this_thread::get_id() != driver) {
    ++worker_scorings;
  } else if (pace) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (worker_scorings == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
  }
  return residual_score(c);
}

/// The default environment: FE_DFL_ENV, and SSE rounding to nearest without
/// flushing, which MinGW's FE_DFL_ENV leaves as it finds them.
void set_default_environment() {
  std::fesetenv(FE_DFL_ENV);
  set_environment({FE_TONEAREST, 0u});
}

/// Puts the default environment back however the test ends.
struct DefaultEnvironmentAfterwards {
  // Runs on early returns too, such as a skip, so that later tests do not inherit a changed
  // rounding mode.
  ~DefaultEnvironmentAfterwards() { set_default_environment(); }
};

/// How a run shares its work with workers: tribes by cycle(), tribes by
/// run_chunked(), or one tribe's scoring.
enum class Sharing { cycles, chunked_run, scoring_threads };

/// A seeded run whose first cycle is under the default environment (the
/// workers start under it) and the next five under `e`; what it shows.
std::vector<float> run_under(const FloatEnvironment &e, Sharing how,
                             support::thread_start_fn start) {
  // Off during construction, when no worker exists yet to wait for.
  pace = false;
  driver = std::this_thread::get_id();
  vorel::srand(2718);
  set_default_environment();
  expected_environment = this_threads_environment();
  std::vector<float> seen;
  const auto keep = [&seen](const float *best) {
    seen.insert(seen.end(), best, best + fixture::length);
  };
  if (how == Sharing::scoring_threads) {
    Tribe tribe(200, fixture::length, score_and_check_environment, nudge_gene, random_gene, nullptr,
                nullptr, nullptr);
    tribe.set_scoring_threads(4, start);
    tribe.set_mutation_rate(0.3f);
    // With every start refused no worker can ever score, and pacing would only cost a second per
    // call.
    pace = start != support::refuse_all;
    // Workers are created here under the default environment. The change comes after, so a worker
    // that merely kept what it inherited at its start would be found out in the next cycles.
    tribe.cycle();
    set_environment(e);
    expected_environment = e;
    for (int g = 0; g < 5; ++g) {
      // Clearing the count makes the calling thread wait for a worker again in every cycle.
      worker_scorings = 0;
      tribe.cycle();
      keep(tribe.get_best());
    }
  } else {
    Tribes tribes(4, 40, fixture::length, score_and_check_environment, nudge_gene, random_gene,
                  nullptr, nullptr, nullptr);
    tribes.set_thread_start(start);
    tribes.set_mutation_rate(0.3f);
    pace = start != support::refuse_all;
    tribes.cycle();
    set_environment(e);
    expected_environment = e;
    worker_scorings = 0;
    if (how == Sharing::chunked_run) {
      // No score reaches 10, so the limit of 5 ends the run.
      tribes.run_chunked(10.0f, 5, 3);
      keep(tribes.get_best());
    }
    for (int g = 0; how == Sharing::cycles && g < 5; ++g) {
      worker_scorings = 0;
      tribes.cycle();
      keep(tribes.get_best());
    }
  }
  // The environment was changed for the whole thread, so it is put back before the test compares
  // results or starts the next run.
  set_default_environment();
  pace = false;
  return seen;
}

TEST(PopulationMTDeterminism, EveryTribeRunsUnderTheCallersFloatingPointEnvironment) {
  const DefaultEnvironmentAfterwards restore;
  std::vector<FloatEnvironment> environments;
  for (int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    environments.push_back({rounding, 0u});
  }
  environments.push_back({FE_TONEAREST, flush_to_zero | denormals_are_zero});
  environments.push_back({FE_UPWARD, flush_to_zero});
  for (Sharing how : {Sharing::cycles, Sharing::chunked_run, Sharing::scoring_threads}) {
    for (const FloatEnvironment &e : environments) {
      SCOPED_TRACE("sharing " + std::to_string(static_cast<int>(how)) + ", rounding " +
                   std::to_string(e.rounding) + ", SSE bits " + std::to_string(e.sse_bits));
      const auto on_the_caller = run_under(e, how, support::refuse_all);
      // Cleared after the run without workers, so that it counts only calls from the run that may
      // have them.
      other_environment = 0;
      const auto with_workers = run_under(e, how, &pthread_create);
      // This still holds the count of the last cycle, or of the whole chunked run. At zero both
      // runs took place on the calling thread and their comparison would show nothing about
      // workers.
      if (worker_scorings == 0) {
        GTEST_SKIP() << "no worker on this machine";
      }
      EXPECT_EQ(other_environment, 0) << "work ran under another environment";
      EXPECT_EQ(with_workers, on_the_caller);
    }
  }
}

TEST(PopulationMTFailure, AWorkerExceptionReachesTheCallerAfterEveryJoin) {
  std::vector<Genes> fills;
  fills.reserve(5);
  for (int t = 0; t < 5; ++t) {
    // Scores rise from 0.125 for tribe 0 to 0.625 for tribe 4, so tag 4 is the best and is not one
    // of the failing tags.
    fills.push_back(scored_as(0.125f * static_cast<float>(t + 1), static_cast<float>(t)));
  }
  // One chromosome per tribe: tribe t holds tag t and nothing changes gene 1.
  fixture::reset(fills);
  Tribes tribes(5, 1, fixture::length, score_or_fail_for_tags_1_and_3, nullptr, nullptr,
                leave_crossed, count_mutation, fixture::fill);
  const float before = tribes.get_all_time_best_score();
  armed = true;
  try {
    tribes.cycle();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &e) {
    // Tribes 1 and 3 both throw, and which does so first depends on timing. The choice by index
    // keeps the outcome the same on every run.
    EXPECT_STREQ(e.what(), "tribe 1") << "the lowest failing tribe's exception";
  }
  // A failed cycle does not count as a generation, and the bests can still be read after it.
  EXPECT_EQ(tribes.get_generations(), 0);
  EXPECT_EQ(tribes.get_all_time_best_score(), before);
  EXPECT_EQ(tribes.get_best()[1], 4.0f);
  // With the failure turned off the same object must cycle again, so the exception left no worker
  // stuck.
  armed = false;
  tribes.cycle();
  EXPECT_EQ(tribes.get_generations(), 1);
  EXPECT_EQ(tribes.get_best()[1], 4.0f);
}

TEST(PopulationMTWorkers, AThreadLimitCapsTheWorkersAndChangesNoResult) {
  auto run = [](int threads, vorel::PopulationMT<float>::thread_start_fn start) {
    vorel::srand(21);
    vorel::PopulationMT<float> tribes(4, 10, support::length, residual_score, nudge_gene,
                                      random_gene, nullptr, nullptr, nullptr);
    tribes.set_thread_start(start);
    tribes.set_threads(threads);
    tribes.set_mutation_rate(0.2f);
    for (int c = 0; c < 5; ++c) {
      tribes.cycle();
    }
    // Returns a copy of the genes, as the tribes end with the lambda.
    return support::genes_of(tribes.get_all_time_best());
  };
  support::reset_starts();
  const auto alone = run(1, support::counted_start);
  // Read before the runs below, which may start workers of their own and add to the count.
  EXPECT_EQ(support::starts.load(), 0) << "one thread: no worker";
  EXPECT_EQ(run(2, support::counted_start), alone);
  EXPECT_EQ(run(0, support::counted_start), alone);
  vorel::PopulationMT<float> tribes(2, 4, support::length, residual_score, nudge_gene, random_gene,
                                    nullptr, nullptr, nullptr);
  EXPECT_THROW(tribes.set_threads(-1), std::invalid_argument);
}

} // namespace
