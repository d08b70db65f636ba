#include "support/genes.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using support::Genes;
using support::genes_of;
using Tribes = vorel::PopulationMT<float>;

float residual_score(float *c) {
  const double y = 3.0 * c[0] + 7.0 * c[1] + 11.0 * c[2] + 19.0 * c[3] + 5.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }

// Throws for a chromosome that scores above the level, once armed: the first
// generation of a tribe to breed one is fixed by the seed, whichever thread
// runs it and however far ahead.
std::atomic<float> failure_level{2.0f};
float score_or_fail_above_level(float *c) {
  const float score = residual_score(c);
  if (score > failure_level.load()) {
    throw std::runtime_error("above the level");
  }
  return score;
}

std::unique_ptr<Tribes> seeded_tribes(std::uint64_t seed, int nt,
                                      Tribes::fitness_fn fitness = residual_score) {
  vorel::srand(seed);
  auto tribes = std::make_unique<Tribes>(nt, 24, support::length, fitness, nudge_gene, random_gene,
                                         nullptr, nullptr, nullptr);
  tribes->set_mutation_rate(0.2f);
  return tribes;
}

// Everything a run leaves that can be read, and what two more cycles give,
// which tells whether every tribe's stream stands where it should.
struct State {
  int generations;
  float all_time_score;
  Genes all_time;
  float best_score;
  Genes best;
  std::vector<std::vector<float>> tribes; // per tribe: generation, best, mean, worst, all-time
  std::vector<Genes> next_all_time;

  bool operator==(const State &o) const {
    return generations == o.generations && all_time_score == o.all_time_score &&
           all_time == o.all_time && best_score == o.best_score && best == o.best &&
           tribes == o.tribes && next_all_time == o.next_all_time;
  }
};

void PrintTo(const State &s, std::ostream *out) {
  *out << "generation " << s.generations << ", all-time " << s.all_time_score << ", best "
       << s.best_score << ", tribes:";
  for (const auto &t : s.tribes) {
    *out << " [" << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << " " << t[4] << "]";
  }
  *out << ", then:";
  for (const auto &g : s.next_all_time) {
    *out << " " << g.back();
  }
}

State state_of(Tribes &t) {
  State s{t.get_generations(),
          t.get_all_time_best_score(),
          genes_of(t.get_all_time_best()),
          t.get_best_score(),
          genes_of(t.get_best()),
          {},
          {}};
  for (int i = 0; i < t.get_tribe_count(); ++i) {
    const vorel::GenerationStats g = t.tribe_statistics(i);
    s.tribes.push_back(
        {static_cast<float>(g.generation), g.best, g.mean, g.worst, g.all_time_best});
  }
  for (int g = 0; g < 2; ++g) {
    t.cycle();
    for (int i = 0; i < t.get_tribe_count(); ++i) {
      s.next_all_time.push_back({t.tribe_statistics(i).best});
    }
    s.next_all_time.push_back(genes_of(t.get_all_time_best()));
    s.next_all_time.back().push_back(t.get_best_score());
  }
  return s;
}

// The all-time best score after each generation of a plain run: targets
// taken from it stop a run at a chosen generation.
std::vector<float> all_time_scores(std::uint64_t seed, int nt, int generations) {
  auto tribes = seeded_tribes(seed, nt);
  std::vector<float> seen;
  for (int g = 0; g < generations; ++g) {
    tribes->cycle();
    seen.push_back(tribes->get_all_time_best_score());
  }
  return seen;
}

TEST(RunChunked, StopsWhereACycleLoopStopsAndLeavesWhatItLeaves) {
  constexpr int limit = 40;
  for (std::uint64_t seed : {3u, 20261222u, 77u}) {
    for (int nt : {1, 3, 8}) {
      const std::vector<float> seen = all_time_scores(seed, nt, limit);
      // Targets met first after generation 1, 6, 13 or 29, and one never met
      // (the limit stops the run); the run starts from a cycled object too.
      std::vector<float> targets{2.0f};
      for (int g : {1, 6, 13, 29}) {
        targets.push_back(seen[static_cast<std::size_t>(g - 1)]);
      }
      for (float target : targets) {
        for (int per_sync : {1, 3, 8, 64}) {
          for (int warm_up : {0, 2}) {
            auto loop = seeded_tribes(seed, nt);
            auto chunked = seeded_tribes(seed, nt);
            for (int g = 0; g < warm_up; ++g) {
              loop->cycle();
              chunked->cycle();
            }
            const bool reached = loop->run(target, limit);
            ASSERT_EQ(chunked->run_chunked(target, limit, per_sync), reached);
            ASSERT_EQ(state_of(*chunked), state_of(*loop))
                << "seed " << seed << ", " << nt << " tribes, target " << target << ", " << per_sync
                << " per sync, " << warm_up << " cycles before";
          }
        }
      }
    }
  }
}

// Minimising, with the searching cycle's settings: targets met from below,
// the all-time best the lowest cost.
float residual_cost(float *c) {
  return static_cast<float>(std::fabs(3.0 * c[0] + 7.0 * c[1] + 11.0 * c[2] + 19.0 * c[3] + 5.0));
}

TEST(RunChunked, StopsWhereACycleLoopStopsWhenMinimising) {
  constexpr int limit = 30;
  const auto minimising = [](std::uint64_t seed, int nt) {
    auto t = seeded_tribes(seed, nt, residual_cost);
    t->set_objective(vorel::Objective::minimise);
    t->set_selection(vorel::tournament(3));
    t->set_elites(1);
    return t;
  };
  for (int nt : {1, 4}) {
    std::vector<float> seen;
    auto probe = minimising(11, nt);
    for (int g = 0; g < limit; ++g) {
      probe->cycle();
      seen.push_back(probe->get_all_time_best_score());
    }
    for (float target : {-1.0f, seen[2], seen[17]}) {
      for (int per_sync : {1, 4, 64}) {
        auto loop = minimising(11, nt);
        auto chunked = minimising(11, nt);
        const bool reached = loop->run(target, limit);
        ASSERT_EQ(chunked->run_chunked(target, limit, per_sync), reached);
        ASSERT_EQ(state_of(*chunked), state_of(*loop))
            << nt << " tribes, target " << target << ", " << per_sync << " per sync";
      }
    }
  }
}

TEST(RunChunked, SameRunWhereverTheTribesRun) {
  for (const auto &refusal : support::refusals) {
    auto loop = seeded_tribes(5, 6);
    auto chunked = seeded_tribes(5, 6);
    chunked->set_thread_start(refusal.start);
    chunked->set_spin_time(std::chrono::nanoseconds(0));
    loop->run(2.0f, 30);
    chunked->run_chunked(2.0f, 30, 4);
    EXPECT_EQ(state_of(*chunked), state_of(*loop)) << refusal.what;
  }
}

// The solver's schedule (0.1, raised by 0.1 every hundred generations while
// below 0.9) and one that changes both rates every generation.
TEST(RunChunked, ARateScheduleGivesTheLoopThatSetsTheRatesBeforeEachCycle) {
  vorel::RateSchedule solver_like;
  float rate = 0.1f;
  for (int g = 0; g < 450; ++g) {
    solver_like.mutation.push_back(rate);
    if (g % 100 == 99 && static_cast<double>(rate) < 0.9) {
      rate = static_cast<float>(static_cast<double>(rate) + 0.1);
    }
  }
  vorel::RateSchedule both;
  for (int g = 0; g < 450; ++g) {
    both.crossover.push_back(g % 2 == 0 ? 0.9f : 0.3f);
    both.mutation.push_back(static_cast<float>(g % 7) / 7.0f);
  }
  for (const vorel::RateSchedule *schedule : {&solver_like, &both}) {
    for (int limit : {450, 250}) {
      auto loop = seeded_tribes(16, 4);
      auto chunked = seeded_tribes(16, 4);
      const float target = 0.99999f;
      for (int g = 0; g < limit && !(loop->get_all_time_best_score() >= target); ++g) {
        if (!schedule->crossover.empty()) {
          loop->set_crossover_rate(schedule->crossover[static_cast<std::size_t>(g)]);
        }
        loop->set_mutation_rate(schedule->mutation[static_cast<std::size_t>(g)]);
        loop->cycle();
      }
      EXPECT_EQ(chunked->run_chunked(target, limit, *schedule, 16),
                loop->get_all_time_best_score() >= target);
      EXPECT_EQ(state_of(*chunked), state_of(*loop)) << "limit " << limit;
    }
  }
}

// A cycle that throws in some tribe: the loop's run stops at that
// generation, the other tribes complete it, the failing tribes keep the
// generation before, and the first failing tribe's exception comes out.
// Tribes that ran further ahead, some into failures of their own, are
// brought back. A run after it goes on as the loop's does.
TEST(RunChunked, AFailingCycleStopsTheRunWhereTheLoopStops) {
  for (int nt : {1, 5}) {
    for (float level : {0.05f, 0.2f, 0.6f}) {
      for (int per_sync : {1, 4, 32}) {
        auto loop = seeded_tribes(9, nt, score_or_fail_above_level);
        auto chunked = seeded_tribes(9, nt, score_or_fail_above_level);
        failure_level = level;
        std::string loop_error;
        std::string chunked_error;
        try {
          loop->run(2.0f, 60);
        } catch (const std::runtime_error &e) {
          loop_error = e.what();
        }
        try {
          chunked->run_chunked(2.0f, 60, per_sync);
        } catch (const std::runtime_error &e) {
          chunked_error = e.what();
        }
        EXPECT_EQ(chunked_error, loop_error);
        failure_level = 2.0f;
        EXPECT_EQ(state_of(*chunked), state_of(*loop))
            << nt << " tribes, level " << level << ", " << per_sync << " per sync";
        loop->run(2.0f, 10);
        chunked->run_chunked(2.0f, 10, per_sync);
        EXPECT_EQ(state_of(*chunked), state_of(*loop)) << "the run after it";
      }
    }
  }
}

TEST(RunChunked, RefusesBadArgumentsBeforeRunningAnything) {
  auto tribes = seeded_tribes(4, 3);
  auto reference = seeded_tribes(4, 3);
  EXPECT_THROW(tribes->run_chunked(2.0f, 10, 0), std::invalid_argument);
  vorel::RateSchedule short_list;
  short_list.mutation.assign(9, 0.5f);
  EXPECT_THROW(tribes->run_chunked(2.0f, 10, short_list, 4), std::invalid_argument);
  EXPECT_FALSE(tribes->run_chunked(2.0f, 0, 4)) << "no generation to run";
  EXPECT_TRUE(tribes->run_chunked(-1.0f, 10, 4)) << "the target is met before any generation";
  tribes->set_migration(5, 1);
  EXPECT_THROW(tribes->run_chunked(2.0f, 10, 4), std::invalid_argument) << "a migrating object";
  tribes->set_migration(0, 1);
  EXPECT_EQ(state_of(*tribes), state_of(*reference));
}

} // namespace

// The run loop tests every rule between two steps; a window of several
// generations is one step, so the rules that would have to be tested after
// each of its generations are refused there, naming the rule.
TEST(RunChunked, TheRunLoopRefusesRulesThatAWindowWouldSkip) {
  struct Case {
    const char *rule;
    vorel::StopRules rules;
  };
  std::vector<Case> cases(4);
  cases[0] = {"stall_generations", {}};
  cases[0].rules.stall_generations = 2;
  cases[1] = {"time_limit", {}};
  cases[1].rules.time_limit = std::chrono::seconds(1);
  cases[2] = {"max_evaluations", {}};
  cases[2].rules.max_evaluations = 1000000;
  cases[3] = {"observer", {}};
  cases[3].rules.observer = [](const vorel::GenerationStats &) { return true; };
  auto tribes = seeded_tribes(4, 3);
  auto reference = seeded_tribes(4, 3);
  vorel::detail::RunOptions windows;
  windows.window = 4;
  for (Case &c : cases) {
    c.rules.max_generations = 5;
    try {
      vorel::detail::drive(c.rules, vorel::detail::CycleSteps<Tribes>(*tribes), windows);
      ADD_FAILURE() << c.rule << " was accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(c.rule), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("run_chunked"), std::string::npos) << e.what();
    }
    EXPECT_EQ(state_of(*tribes), state_of(*reference)) << c.rule;
    // One cycle at a time, the same rule stops the run.
    EXPECT_NO_THROW(vorel::detail::drive(c.rules, vorel::detail::CycleSteps<Tribes>(*tribes)));
    reference->run(c.rules);
  }
}
