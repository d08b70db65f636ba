// A PopulationMT in a child of fork(): the child has none of the parent's
// workers, so its copy of the object must forget them, never waking or
// joining them, and start workers of its own.
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define VOREL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VOREL_TEST_TSAN 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VOREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOREL_TEST_ASAN 1
#endif
#endif

namespace {

using Tribes = vorel::PopulationMT<float>;

float residual_score(float *c) {
  const double y = 3.0 * c[0] - 2.0 * c[1] + 5.0 * c[2] + 11.0 * c[3] - 7.0;
  return static_cast<float>(1.0 / (1.0 + std::fabs(y)));
}
float random_gene() { return static_cast<float>((vorel::rand() % 400) / 10.0 - 20.0); }
float nudge_gene(float g) { return vorel::rand() % 2 != 0 ? g * 1.01f : g * 0.99f; }

/// What a few cycles showed: the best and all-time best after each.
std::vector<float> cycle_and_record(Tribes &tribes, int cycles) {
  std::vector<float> seen;
  for (int g = 0; g < cycles; ++g) {
    tribes.cycle();
    seen.insert(seen.end(), tribes.get_best(), tribes.get_best() + 4);
    seen.push_back(tribes.get_all_time_best_score());
  }
  return seen;
}

struct ChildResult {
  int status;
  std::vector<float> seen;
};

/// Forks; the child runs `work` on the object under a 20 s alarm (a hang
/// ends it by a signal), sends what it recorded through a pipe and leaves
/// with status 0, or 3 when `work` threw.
ChildResult in_a_child(std::unique_ptr<Tribes> &tribes,
                       std::vector<float> (*work)(std::unique_ptr<Tribes> &)) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {-1, {}};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    alarm(20);
    int status = 0;
    std::vector<float> seen;
    try {
      seen = work(tribes);
    } catch (...) {
      status = 3;
    }
    const auto bytes = static_cast<ssize_t>(seen.size() * sizeof(float));
    if (write(pipe_ends[1], seen.data(), static_cast<std::size_t>(bytes)) != bytes) {
      status = 4;
    }
    _exit(status);
  }
  close(pipe_ends[1]);
  std::vector<float> seen;
  float value = 0.0f;
  while (read(pipe_ends[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    seen.push_back(value);
  }
  close(pipe_ends[0]);
  int status = -1;
  waitpid(child, &status, 0);
  return {status, seen};
}

// Forked after the parent's workers started, or while the constructor's
// workers may still be starting: the child cycles (and must see exactly what
// the parent sees for the same cycles), is destroyed, or takes a new thread
// start first.
TEST(PopulationMTFork, AChildForgetsTheParentsWorkersAndRunsOnItsOwn) {
  struct Case {
    const char *what;
    std::vector<float> (*work)(std::unique_ptr<Tribes> &);
    int cycles;       // what the parent cycles to compare with
    bool cycle_first; // the parent cycles once before it forks
  };
  const Case cases[] = {
      {"cycles, then is destroyed",
       [](std::unique_ptr<Tribes> &t) {
         auto seen = cycle_and_record(*t, 3);
         t.reset();
         return seen;
       },
       3, true},
      {"is destroyed without a cycle",
       [](std::unique_ptr<Tribes> &t) {
         t.reset();
         return std::vector<float>{};
       },
       0, true},
      {"takes a thread start, then cycles",
       [](std::unique_ptr<Tribes> &t) {
         t->set_thread_start(support::counted_start);
         auto seen = cycle_and_record(*t, 2);
         t.reset();
         return seen;
       },
       2, true},
      {"is built and forked at once, then cycles",
       [](std::unique_ptr<Tribes> &t) {
         auto seen = cycle_and_record(*t, 3);
         t.reset();
         return seen;
       },
       3, false},
  };
#if defined(VOREL_TEST_TSAN)
  GTEST_SKIP() << "ThreadSanitizer keeps the parent's threads on its books in a child, and "
                  "cannot start one there";
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
#if defined(VOREL_TEST_ASAN)
    // AddressSanitizer's allocator (clang 14) does not take its locks around
    // fork(): a parent's worker that is still starting may hold one, and the
    // child's first allocation then waits for ever. glibc's malloc does not.
    if (!c.cycle_first) {
      continue;
    }
#endif
    vorel::srand(808);
    auto tribes = std::make_unique<Tribes>(4, 30, 4, residual_score, nudge_gene, random_gene,
                                           nullptr, nullptr, nullptr);
    if (c.cycle_first) {
      support::reset_starts();
      tribes->set_thread_start(support::counted_start);
      tribes->cycle();
      if (support::starts == 0) {
        GTEST_SKIP() << "no worker on this machine: nothing for a child to forget";
      }
    }
    const ChildResult child = in_a_child(tribes, c.work);
    ASSERT_TRUE(WIFEXITED(child.status)) << "the child hung or crashed: status " << child.status;
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(child.seen, cycle_and_record(*tribes, c.cycles)) << "the child's run parted";
  }
}

} // namespace

#endif
