#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Record {
  std::vector<std::atomic<int>> runs;
  std::mutex lock;
  std::set<std::thread::id> threads;
  explicit Record(int jobs) : runs(static_cast<std::size_t>(jobs)) {}
};

void note_job(void *context, int index) {
  auto &record = *static_cast<Record *>(context);
  ++record.runs[static_cast<std::size_t>(index)];
  const std::lock_guard<std::mutex> hold(record.lock);
  record.threads.insert(std::this_thread::get_id());
}

// Every job runs exactly once per run, whatever the pool could start: no
// worker, some, or all of them.
TEST(WorkerPool, RunsEveryJobExactlyOnceWithWhateverWorkersStarted) {
  struct Case {
    support::thread_start_fn start;
    const char *what;
  };
  const Case cases[] = {
      {&pthread_create, "every start succeeds"},
      {support::refuse_all, "no worker starts"},
      {support::refuse_every_other, "every other start fails"},
  };
  for (const Case &c : cases) {
    support::reset_starts();
    vorel::detail::WorkerPool pool(3, c.start);
    for (int round = 0; round < 20; ++round) {
      Record record(17);
      pool.run(17, note_job, &record);
      for (std::size_t i = 0; i < record.runs.size(); ++i) {
        ASSERT_EQ(record.runs[i], 1) << c.what << ", job " << i << ", round " << round;
      }
      if (c.start == support::refuse_all) {
        ASSERT_EQ(record.threads, std::set<std::thread::id>{std::this_thread::get_id()})
            << "with no worker the calling thread runs every job";
      }
    }
  }
}

TEST(WorkerPool, StartsItsWorkersOnceAndJoinsThemAll) {
  support::reset_starts();
  {
    vorel::detail::WorkerPool pool(3, support::counted_start);
    EXPECT_EQ(support::starts, 0) << "workers start with the first run";
    Record record(8);
    pool.run(8, note_job, &record);
    EXPECT_EQ(support::starts, 3);
    for (int round = 0; round < 10; ++round) {
      pool.run(8, note_job, &record);
    }
    EXPECT_EQ(support::starts, 3) << "no worker started after the first run";
    EXPECT_EQ(support::live_threads, 3) << "the workers sleep between runs";
  }
  EXPECT_EQ(support::live_threads, 0) << "a worker outlived its pool";
}

TEST(WorkerPool, RetriesAStartThatFailedAtTheNextRun) {
  support::reset_starts();
  vorel::detail::WorkerPool pool(2, support::refuse_first);
  Record first(4);
  pool.run(4, note_job, &first);
  EXPECT_EQ(support::starts, 1) << "a refused start ends the run's attempts";
  Record second(4);
  pool.run(4, note_job, &second);
  EXPECT_EQ(support::starts, 3) << "both workers started at the next run";
  pool.run(4, note_job, &second);
  EXPECT_EQ(support::starts, 3);
}

using vorel::detail::WorkerPool;

// Which thread ran each job, as well as how often.
struct Placement {
  std::vector<std::atomic<int>> runs;
  std::vector<std::thread::id> thread;
  explicit Placement(int count) : runs(static_cast<std::size_t>(count)), thread(runs.size()) {}
};

void note(void *context, int index) {
  auto &r = *static_cast<Placement *>(context);
  ++r.runs[static_cast<std::size_t>(index)];
  r.thread[static_cast<std::size_t>(index)] = std::this_thread::get_id();
}

// Fewer jobs than threads, as many, and more; pools of one worker up to a
// tree three deep; workers that sleep at once and workers that check their
// flag for a while, with runs before and after they fall asleep.
TEST(WorkerPool, RunsEveryJobOnceForAnyJobCountWorkersAsleepOrChecking) {
  struct Start {
    support::thread_start_fn start;
    const char *what;
  };
  std::vector<Start> starts{{&pthread_create, "every start succeeds"}};
  for (const auto &r : support::refusals) {
    starts.push_back({r.start, r.what});
  }
  for (const Start &start : starts) {
    for (int workers : {0, 1, 3, 7}) {
      for (int count : {1, workers, workers + 1, 3 * workers + 2}) {
        for (const std::chrono::nanoseconds window :
             {std::chrono::nanoseconds(0), std::chrono::nanoseconds(std::chrono::microseconds(200)),
              std::chrono::nanoseconds::max()}) {
          support::reset_starts();
          WorkerPool pool(workers, start.start);
          pool.set_spin(window);
          for (int run = 0; run < 4; ++run) {
            if (run == 2) { // long enough for every worker to sleep
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            Placement record(count);
            pool.run(count, note, &record);
            for (int j = 0; j < count; ++j) {
              ASSERT_EQ(record.runs[static_cast<std::size_t>(j)], 1)
                  << start.what << ", " << workers << " workers, job " << j << " of " << count
                  << ", run " << run;
            }
          }
          EXPECT_LE(pool.workers(), workers);
        }
      }
    }
  }
}

TEST(Doorbell, ADeadlineBeyondTheClockSaturatesAtItsEnd) {
  using clock = std::chrono::steady_clock;
  using std::chrono::nanoseconds;
  const clock::time_point last = clock::time_point::max();
  const auto at = [](nanoseconds since) { return clock::time_point(since); };
  struct Case {
    clock::time_point now;
    nanoseconds window;
    clock::time_point deadline;
  };
  const Case cases[] = {
      {at(nanoseconds(1000)), nanoseconds(50000), at(nanoseconds(51000))},
      {at(nanoseconds(1000)), nanoseconds::max(), last},
      {last - nanoseconds(10), nanoseconds(20), last},
      {last - nanoseconds(10), nanoseconds(10), last},
      {last - nanoseconds(10), nanoseconds(9), last - nanoseconds(1)},
      {at(nanoseconds(-100)), nanoseconds::max(), at(nanoseconds::max() - nanoseconds(100))},
      {at(nanoseconds(1000)), nanoseconds(0), at(nanoseconds(1000))},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vorel::detail::deadline_after<clock>(c.now, c.window), c.deadline)
        << c.now.time_since_epoch().count() << " + " << c.window.count();
  }
}

TEST(WorkerPool, StartsEveryWorkerInTheFirstRun) {
  support::reset_starts();
  {
    WorkerPool pool(7, support::counted_start);
    EXPECT_EQ(support::starts, 0) << "nothing starts before the first run";
    Placement record(8);
    pool.run(8, note, &record);
    EXPECT_EQ(support::starts, 7);
    EXPECT_EQ(pool.workers(), 7);
    pool.run(8, note, &record);
    EXPECT_EQ(support::starts, 7) << "workers are kept, not started again";
  }
  EXPECT_EQ(support::live_threads, 0) << "a worker outlived its pool";
}

// Workers started ahead of the first run, in the background: all of them
// through the start function, none again at the runs, every job run once
// whatever starts failed, and all joined by a pool that never ran.
TEST(WorkerPool, StartsAheadInTheBackground) {
  support::reset_starts();
  {
    WorkerPool pool(7, support::counted_start);
    pool.start_ahead();
    Placement record(9);
    pool.run(9, note, &record); // with those up already
    EXPECT_EQ(pool.workers(), 7);
    EXPECT_EQ(support::starts, 7);
    pool.run(9, note, &record);
    EXPECT_EQ(support::starts, 7) << "a worker started ahead was started again";
  }
  EXPECT_EQ(support::live_threads, 0);
  {
    WorkerPool never_ran(7, support::counted_start);
    never_ran.start_ahead();
  }
  EXPECT_EQ(support::live_threads, 0) << "a worker started ahead outlived a pool that never ran";
  for (const auto &refusal : support::refusals) {
    WorkerPool pool(5, refusal.start);
    pool.start_ahead();
    for (int run = 0; run < 3; ++run) {
      Placement record(11);
      pool.run(11, note, &record);
      for (int j = 0; j < 11; ++j) {
        ASSERT_EQ(record.runs[static_cast<std::size_t>(j)], 1) << refusal.what << ", job " << j;
      }
    }
  }
}

// Each job waits until every job has begun, so no thread can finish its own
// and take another's: job j then runs on its owner, the same thread in every
// run, and job 0 on the caller.
std::atomic<int> begun{0};
std::atomic<bool> gave_up{false};
void wait_for_all(void *context, int index) {
  ++begun;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (begun.load() % 4 != 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      gave_up = true;
      break;
    }
    std::this_thread::yield();
  }
  note(context, index);
}

TEST(WorkerPool, AJobRunsOnTheSameThreadInEveryRun) {
  WorkerPool pool(3);
  begun = 0;
  gave_up = false;
  Placement first(4);
  pool.run(4, wait_for_all, &first);
  ASSERT_FALSE(gave_up) << "a worker never began";
  EXPECT_EQ(first.thread[0], std::this_thread::get_id());
  EXPECT_EQ(std::set<std::thread::id>(first.thread.begin(), first.thread.end()).size(), 4u);
  for (int run = 0; run < 5; ++run) {
    Placement again(4);
    pool.run(4, wait_for_all, &again);
    ASSERT_FALSE(gave_up);
    EXPECT_EQ(again.thread, first.thread) << "run " << run;
  }
}

// Every worker, on its way out, waits (ten seconds at most) until all have
// been told to stop: a destructor that joined each before telling the next
// would keep the first one waiting until it gave up.
std::atomic<int> told{0};
std::atomic<int> waited_in_vain{0};
void *exit_together(void *launch) {
  const support::Launch l = *static_cast<support::Launch *>(launch);
  delete static_cast<support::Launch *>(launch);
  void *result = l.entry(l.argument);
  ++told;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (told.load() < 5 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  waited_in_vain += told.load() < 5 ? 1 : 0;
  return result;
}
int start_exit_together(pthread_t *t, const pthread_attr_t *a, void *(*f)(void *), void *p) {
  auto *launch = new support::Launch{f, p};
  const int failed = pthread_create(t, a, exit_together, launch);
  if (failed != 0) {
    delete launch;
  }
  return failed;
}

TEST(WorkerPool, TellsEveryWorkerToStopBeforeJoiningAny) {
  told = 0;
  waited_in_vain = 0;
  {
    WorkerPool pool(5, start_exit_together);
    Placement record(6);
    pool.run(6, note, &record);
    ASSERT_EQ(pool.workers(), 5);
  }
  EXPECT_EQ(told, 5);
  EXPECT_EQ(waited_in_vain, 0);
}

} // namespace
