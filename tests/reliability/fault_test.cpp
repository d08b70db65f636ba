// Callbacks that throw on a chosen call, and worker threads that cannot be
// started: the exception reaches the caller, and nothing of the tribes' state
// is lost or half-written. Leaks are left to the sanitizer builds.
#include "support/fragile.hpp"
#include "support/probe.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using probe::Callback;
using probe::Genes;
using probe::Trigger;

constexpr std::uint64_t seed = 4041;

struct TribeFault {
  Callback callback;
  int call;
  const char *what;
};

// Six chromosomes: three pairs, so 3 crossover, 6 mutation and 6 fitness calls.
const TribeFault tribe_faults[] = {
    {Callback::fitness, 1, "first fitness call"},
    {Callback::fitness, 2, "second child of the first pair"},
    {Callback::fitness, 3, "first child of the middle pair"},
    {Callback::fitness, 6, "last child"},
    {Callback::crossover, 1, "first crossover"},
    {Callback::crossover, 3, "last crossover"},
    {Callback::mutation, 1, "first mutation"},
    {Callback::mutation, 2, "second child's mutation"},
    {Callback::mutation, 6, "last mutation"},
};

TEST(TribeCallbackFault, AFailedCycleLeavesTheTribeAsItWasAndTheNextCycleAsIfNoneHadFailed) {
  constexpr int n = 6;
  for (int cycles_before : {0, 2}) {
    for (const TribeFault &fault : tribe_faults) {
      SCOPED_TRACE(std::string(fault.what) + " after " + std::to_string(cycles_before) + " cycles");
      // `twin` is built and cycled exactly as `tribe`, but never fails.
      vorel::srand(seed);
      probe::reset(n);
      auto tribe = probe::make_tribe(n);
      vorel::srand(seed);
      probe::reset(n);
      auto twin = probe::make_tribe(n);
      for (int g = 0; g < cycles_before; ++g) {
        vorel::srand(seed + 1 + static_cast<std::uint64_t>(g));
        tribe->cycle();
        vorel::srand(seed + 1 + static_cast<std::uint64_t>(g));
        twin->cycle();
      }

      const probe::TribeSnapshot before = probe::snapshot(*tribe, n);
      probe::begin_step({{fault.callback, 0, fault.call}});
      EXPECT_THROW(tribe->cycle(), probe::Injected);
      probe::expect_unchanged(before, probe::snapshot(*tribe, n));

      probe::begin_step();
      vorel::srand(seed + 100);
      tribe->cycle();
      vorel::srand(seed + 100);
      twin->cycle();
      probe::expect_same_state(probe::snapshot(*tribe, n), probe::snapshot(*twin, n));
    }
  }
}

TEST(TribeCallbackFault, AConstructorThatFailsPassesTheExceptionAndABuildAfterItWorks) {
  constexpr int n = 6;
  const Trigger faults[] = {{Callback::fill, 0, 1},
                            {Callback::fill, 0, n},
                            {Callback::fitness, 0, 1},
                            {Callback::fitness, 0, n / 2 + 1},
                            {Callback::fitness, 0, n}};
  for (const Trigger &fault : faults) {
    probe::reset(n);
    probe::begin_step({fault});
    EXPECT_THROW(probe::make_tribe(n), probe::Injected) << "call " << fault.call;
  }
  probe::reset(n);
  auto tribe = probe::make_tribe(n);
  EXPECT_EQ(probe::state.tribe[0].fitness_calls, n);
}

struct TribesFault {
  std::vector<Trigger> triggers;
  const char *expected_what;
};

// Three tribes of six; the worker of every named tribe fails on the given call.
const TribesFault tribes_faults[] = {
    {{{Callback::fitness, 1, 1}}, "injected in tribe 1"},
    {{{Callback::fitness, 0, 2}}, "injected in tribe 0"},
    {{{Callback::fitness, 2, 6}}, "injected in tribe 2"},
    {{{Callback::crossover, 1, 3}}, "injected in tribe 1"},
    {{{Callback::mutation, 2, 1}}, "injected in tribe 2"},
    {{{Callback::mutation, 2, 1}, {Callback::fitness, 0, 6}}, "injected in tribe 0"},
    {{{Callback::fitness, 2, 1}, {Callback::crossover, 1, 1}}, "injected in tribe 1"},
    {{{Callback::fitness, 0, 3}, {Callback::fitness, 1, 3}, {Callback::fitness, 2, 3}},
     "injected in tribe 0"},
};

bool completed_all(const std::vector<int> &completed, int nt) {
  return static_cast<int>(completed.size()) == nt;
}

/// One cycle that must succeed for every tribe and agree with the model.
void expect_sound_cycle(probe::Tribes &tribes, probe::TribesModel &model, int nt) {
  const float all_time = tribes.get_all_time_best_score();
  const int generations = tribes.get_generations();
  probe::begin_step();
  tribes.cycle();
  EXPECT_TRUE(completed_all(model.absorb_step(), nt)) << "a tribe was skipped";
  model.expect_matches(tribes, all_time);
  EXPECT_EQ(tribes.get_generations(), generations + 1);
}

TEST(TribesCallbackFault, AWorkerFailureReachesTheCallerAndTheObjectStaysSound) {
  constexpr int nt = 3;
  constexpr int nc = 6;
  for (const TribesFault &fault : tribes_faults) {
    SCOPED_TRACE(fault.expected_what);
    vorel::srand(seed);
    probe::TribesModel model(nt, nc);
    auto tribes = probe::make_tribes(nt, nc, model);
    expect_sound_cycle(*tribes, model, nt);

    const float all_time = tribes->get_all_time_best_score();
    probe::begin_step(fault.triggers);
    try {
      tribes->cycle();
      ADD_FAILURE() << "no exception";
    } catch (const probe::Injected &e) {
      EXPECT_STREQ(e.what(), fault.expected_what) << "the lowest failing tribe's exception";
    }
    const std::vector<int> completed = model.absorb_step();
    EXPECT_EQ(completed.size(), nt - fault.triggers.size()) << "only the failing tribes fail";
    model.expect_matches(*tribes, all_time);
    EXPECT_EQ(tribes->get_generations(), 1) << "a failed tribe counts no generation";

    expect_sound_cycle(*tribes, model, nt);
    expect_sound_cycle(*tribes, model, nt);
  }
}

TEST(TribesCallbackFault, AFailureWhileBuildingOnTheCallingThreadPassesTheException) {
  constexpr int nt = 3;
  constexpr int nc = 4;
  const Trigger faults[] = {{Callback::fill, 0, 1},
                            {Callback::fill, 2, nc},
                            {Callback::fitness, 0, 1},
                            {Callback::fitness, 1, 3},
                            {Callback::fitness, 2, nc}};
  for (const Trigger &fault : faults) {
    probe::reset(nc);
    probe::begin_step({fault});
    EXPECT_THROW(probe::Tribes(nt, nc, probe::length, probe::fitness, nullptr, nullptr,
                               probe::crossover, probe::mutate, probe::fill),
                 probe::Injected)
        << "tribe " << fault.tribe << " call " << fault.call;
  }
}

// --- Genes whose copy throws -------------------------------------------------

/// A tribe of fragile genes as the public interface shows it.
struct FragileSnapshot {
  std::vector<const fragile::Gene *> slots;
  std::vector<std::vector<float>> values;
  std::vector<float> scores;
  const fragile::Gene *best = nullptr;
  float best_score = 0.0f;
  int generations = 0;
  std::vector<float> all_time_best;
  float all_time_best_score = 0.0f;
};

FragileSnapshot snapshot_of(const fragile::Tribe &t) {
  FragileSnapshot s;
  for (int i = 0; i < t.get_size(); ++i) {
    s.slots.push_back(t.get_chromosome(i));
    s.values.push_back(fragile::values_of(t.get_chromosome(i)));
    s.scores.push_back(t.get_score(i));
  }
  s.best = t.get_best();
  s.best_score = t.get_best_score();
  s.generations = t.get_generations();
  s.all_time_best = fragile::values_of(t.get_all_time_best());
  s.all_time_best_score = t.get_all_time_best_score();
  return s;
}

void expect_same(const FragileSnapshot &a, const FragileSnapshot &b, bool pointers) {
  if (pointers) {
    EXPECT_EQ(a.slots, b.slots);
    EXPECT_EQ(a.best, b.best);
  }
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.scores, b.scores);
  EXPECT_EQ(a.best_score, b.best_score);
  EXPECT_EQ(a.generations, b.generations);
  EXPECT_EQ(a.all_time_best, b.all_time_best);
  EXPECT_EQ(a.all_time_best_score, b.all_time_best_score);
}

std::unique_ptr<fragile::Tribe> fragile_tribe(int n, bool per_gene) {
  fragile::reset(n);
  auto t = std::make_unique<fragile::Tribe>(n, fragile::length, fragile::fitness,
                                            fragile::mutate_gene, nullptr, fragile::crossover,
                                            per_gene ? nullptr : fragile::mutate, fragile::fill);
  t->set_crossover_rate(1.0f);
  t->set_mutation_rate(1.0f);
  return t;
}

// Every copy of a cycle fails in turn, k = 1, 2, ... until a cycle makes
// fewer copies than k: the parents' copies into the children, the per-gene
// mutation's argument, an elite's copy, and the all-time best's copy that
// every cycle here makes. The tribe must stay exactly as it was, and go on
// as a twin that never failed. With an elite the searching cycle runs.
TEST(TribeGeneCopyFault, ACopyThatThrowsAnywhereInACycleLeavesTheTribeAsItWas) {
  constexpr int n = 6;
  for (int elites : {0, 1}) {
    for (bool per_gene : {false, true}) {
      const auto build = [&] {
        auto t = fragile_tribe(n, per_gene);
        t->set_elites(elites);
        return t;
      };
      int k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(per_gene ? "per-gene mutation" : "the caller's mutation") + ", " +
                     std::to_string(elites) + " elites, copy " + std::to_string(k));
        ASSERT_LT(k, 200) << "a cycle never stopped copying";
        vorel::srand(seed);
        auto tribe = build();
        vorel::srand(seed);
        auto twin = build();
        vorel::srand(seed + 1);
        tribe->cycle();
        vorel::srand(seed + 1);
        twin->cycle();

        const FragileSnapshot before = snapshot_of(*tribe);
        fragile::arm(0, k);
        bool threw = false;
        try {
          tribe->cycle();
        } catch (const support::Injected &) {
          threw = true;
        }
        fragile::disarm();
        if (!threw) {
          break;
        }
        expect_same(before, snapshot_of(*tribe), true);
        vorel::srand(seed + 2);
        tribe->cycle();
        vorel::srand(seed + 2);
        twin->cycle();
        expect_same(snapshot_of(*tribe), snapshot_of(*twin), false);
      }
      EXPECT_GT(k, n * fragile::length + fragile::length) << "fewer copies than a cycle makes";
    }
  }
}

// The same outside a cycle: a slot replaced, immigrants with their scores,
// and a change of direction, each of which makes the all-time best take
// new genes. Every copy they make fails in turn.
TEST(TribeGeneCopyFault, ACopyThatThrowsInAReplaceAnImmigrationOrANewDirectionChangesNothing) {
  constexpr int n = 6;
  struct Case {
    const char *what;
    void (*change)(fragile::Tribe &);
  };
  const Case cases[] = {
      {"replace()",
       [](fragile::Tribe &t) {
         const fragile::Gene genes[fragile::length] = {{0, 100.0f}, {0, 1.0f}, {0, 2.0f}};
         t.replace(2, genes, 100.0f);
       }},
      {"immigrate() with scores",
       [](fragile::Tribe &t) {
         const fragile::Gene genes[2 * fragile::length] = {{0, 50.0f}, {0, 1.0f}, {0, 2.0f},
                                                           {0, 90.0f}, {0, 3.0f}, {0, 4.0f}};
         const float scores[2] = {50.0f, 90.0f};
         t.immigrate(genes, scores, 2);
       }},
      {"set_objective()", [](fragile::Tribe &t) { t.set_objective(vorel::Objective::minimise); }},
  };
  for (const Case &c : cases) {
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(c.what) + ", copy " + std::to_string(k));
      ASSERT_LT(k, 100) << "the change never stopped copying";
      vorel::srand(seed);
      auto tribe = fragile_tribe(n, false);
      tribe->cycle();
      const FragileSnapshot before = snapshot_of(*tribe);
      fragile::arm(0, k);
      bool threw = false;
      try {
        c.change(*tribe);
      } catch (const support::Injected &) {
        threw = true;
      }
      fragile::disarm();
      if (!threw) {
        EXPECT_EQ(fragile::values_of(tribe->get_all_time_best()),
                  fragile::values_of(tribe->get_best()))
            << "the all-time best did not take the new best";
        break;
      }
      expect_same(before, snapshot_of(*tribe), true);
    }
    EXPECT_GT(k, 1) << "a change that copies nothing";
  }
}

// The same in three tribes on the workers, each copy of tribe t failing in
// turn. The tribe that failed keeps its generation, the others complete
// theirs, the object's best and all-time best agree with what the tribes
// hold, and nothing terminates the process.
TEST(TribesGeneCopyFault, ACopyThatThrowsOnAWorkerFailsOnlyItsTribe) {
  constexpr int nt = 3;
  constexpr int nc = 4;
  for (int failing = 0; failing < nt; ++failing) {
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE("tribe " + std::to_string(failing) + ", copy " + std::to_string(k));
      ASSERT_LT(k, 200) << "a cycle never stopped copying";
      vorel::srand(seed);
      fragile::reset(nc);
      fragile::Tribes tribes(nt, nc, fragile::length, fragile::fitness, nullptr, nullptr,
                             fragile::crossover, fragile::mutate, fragile::fill);
      tribes.set_crossover_rate(1.0f);
      tribes.set_mutation_rate(1.0f);
      tribes.cycle();
      std::vector<vorel::GenerationStats> before;
      before.reserve(nt);
      for (int t = 0; t < nt; ++t) {
        before.push_back(tribes.tribe_statistics(t));
      }
      const float all_time_before = tribes.get_all_time_best_score();

      fragile::arm(failing, k);
      bool threw = false;
      try {
        tribes.cycle();
      } catch (const support::Injected &e) {
        threw = true;
        EXPECT_EQ(std::string(e.what()), "injected in tribe " + std::to_string(failing));
      }
      fragile::disarm();
      if (!threw) {
        break;
      }
      float highest = -1.0f;
      for (int t = 0; t < nt; ++t) {
        const vorel::GenerationStats now = tribes.tribe_statistics(t);
        const vorel::GenerationStats &was = before[static_cast<std::size_t>(t)];
        EXPECT_EQ(now.generation, was.generation + (t == failing ? 0 : 1)) << "tribe " << t;
        EXPECT_EQ(now.best, was.best + (t == failing ? 0.0f : 1.0f)) << "tribe " << t;
        EXPECT_EQ(now.all_time_best, now.best) << "tribe " << t;
        highest = std::max(highest, now.best);
      }
      EXPECT_EQ(tribes.get_best_score(), highest);
      EXPECT_EQ(tribes.get_all_time_best_score(), std::max(all_time_before, highest));
      EXPECT_EQ(fragile::fitness(tribes.get_all_time_best()), tribes.get_all_time_best_score());
      EXPECT_EQ(tribes.get_generations(), 1);
      tribes.cycle();
      EXPECT_EQ(tribes.get_generations(), 2);
    }
    EXPECT_GT(k, nc * fragile::length + fragile::length) << "fewer copies than a cycle makes";
  }
}

// --- Worker threads that cannot be started ---------------------------------

/// What a run showed: per cycle, the genes every tribe scored, in order, and
/// the object's best and all-time best.
struct RunRecord {
  std::vector<std::vector<Genes>> scored;
  std::vector<Genes> best;
  std::vector<float> all_time_scores;
  bool operator==(const RunRecord &o) const {
    return scored == o.scored && best == o.best && all_time_scores == o.all_time_scores;
  }
};

std::size_t running_threads() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The kernel still lists a thread in /proc/self/task for a moment after
// pthread_join has returned for it: waits up to a second for the count to
// come down to `expected`, so that only a thread that stays is counted.
std::size_t running_threads_settled(std::size_t expected) {
  for (int wait = 0; wait < 100 && running_threads() > expected; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return running_threads();
}

RunRecord seeded_run(int nt, int nc, int cycles, support::thread_start_fn start = &pthread_create) {
  vorel::srand(seed);
  probe::TribesModel model(nt, nc);
  auto tribes = probe::make_tribes(nt, nc, model);
  support::reset_starts();
  tribes->set_thread_start(start);
  RunRecord run;
  for (int g = 0; g < cycles; ++g) {
    const float all_time = tribes->get_all_time_best_score();
    probe::begin_step();
    tribes->cycle();
    EXPECT_TRUE(completed_all(model.absorb_step(), nt)) << "a tribe was skipped in cycle " << g;
    model.expect_matches(*tribes, all_time);
    std::vector<Genes> scored;
    for (int t = 0; t < nt; ++t) {
      for (const probe::Scored &s : probe::state.tribe[static_cast<std::size_t>(t)].scored) {
        scored.push_back(probe::genes_of(s.chromosome));
      }
    }
    run.scored.push_back(scored);
    run.best.push_back(probe::genes_of(tribes->get_best()));
    run.all_time_scores.push_back(tribes->get_all_time_best_score());
  }
  EXPECT_EQ(tribes->get_generations(), cycles);
  return run;
}

TEST(TribesThreadStart, ATribeWhoseThreadCannotStartRunsAnywayAndTheRunIsTheSame) {
  constexpr int nt = 5;
  constexpr int nc = 8;
  constexpr int cycles = 6;
  const RunRecord reference = seeded_run(nt, nc, cycles);
  // Counted after a first run: a sanitizer's runtime starts a thread of its
  // own once the program has started one.
  const std::size_t threads_before = running_threads();
  for (const support::StartRefusal &refusal : support::refusals) {
    EXPECT_TRUE(seeded_run(nt, nc, cycles, refusal.start) == reference) << refusal.what;
    EXPECT_EQ(running_threads_settled(threads_before), threads_before)
        << refusal.what << ": a thread outlived its run";
  }
}

TEST(TribesThreadStart, AFailureOfATribeRunOnTheCallingThreadStillReachesTheCaller) {
  constexpr int nt = 3;
  constexpr int nc = 6;
  for (const support::StartRefusal &refusal : support::refusals) {
    SCOPED_TRACE(refusal.what);
    vorel::srand(seed);
    probe::TribesModel model(nt, nc);
    auto tribes = probe::make_tribes(nt, nc, model);
    support::reset_starts();
    tribes->set_thread_start(refusal.start);
    const float all_time = tribes->get_all_time_best_score();
    probe::begin_step({{Callback::fitness, 1, 4}, {Callback::mutation, 2, 2}});
    try {
      tribes->cycle();
      ADD_FAILURE() << "no exception";
    } catch (const probe::Injected &e) {
      EXPECT_STREQ(e.what(), "injected in tribe 1");
    }
    EXPECT_EQ(model.absorb_step(), std::vector<int>{0});
    model.expect_matches(*tribes, all_time);
    expect_sound_cycle(*tribes, model, nt);
  }
}

} // namespace
