// Callbacks that throw on a chosen call, and worker threads that cannot be
// started: the exception reaches the caller, and nothing of the tribes' state
// is lost or half-written. Leaks are left to the sanitizer builds.
#include "support/probe.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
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
    EXPECT_EQ(running_threads(), threads_before) << refusal.what << ": a thread outlived its run";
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
