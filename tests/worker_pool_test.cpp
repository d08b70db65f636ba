#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
