// A process killed with SIGKILL while it saves checkpoints: whatever moment
// the kill lands on, the checkpoint file is the old one or a new one, whole
// and loadable, never a mixture. One test kills a saving child at random
// moments (seeded) over many rounds and counts where the kills landed; the
// other kills it at each step of a save in turn. POSIX only (fork, SIGKILL):
// the Windows build leaves this program out.
#include "support/checkpoint_run.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using vorel::detail::FileOps;

/// Where a child stood: the steps of a save, in order.
enum Phase : int {
  loading_and_encoding,
  creating,
  writing,
  flushing,
  closing,
  renaming,
  syncing_folder,
  phases
};
const char *const phase_names[phases] = {
    "loading, encoding", "create", "write", "fsync", "close", "rename", "folder fsync"};

/// Memory that the parent and its children share: the child's phase, and
/// the kill point of the deterministic test.
struct Shared {
  std::atomic<int> phase;
  std::atomic<int> kill_at;
  std::atomic<int> saves_begun; // by the child, so far
};
Shared *shared = nullptr;

const FileOps &system_ops() { return vorel::detail::system_file_ops(); }

// The kill points of the deterministic test: before a phase starts (its
// number) or, for writing, halfway through the bytes (kill_half_written).
constexpr int kill_half_written = 100;
constexpr int kill_after_all = 101;

void enter(Phase p) {
  shared->phase = p;
  if (shared->kill_at == p) {
    ::kill(::getpid(), SIGKILL);
  }
}

int tracked_create(const char *path, int *fd) {
  enter(creating);
  return system_ops().create(path, fd);
}
int tracked_write(int fd, const unsigned char *data, std::size_t size, std::size_t *written) {
  enter(writing);
  if (shared->kill_at == kill_half_written) {
    // Half of the bytes go out, then the process dies.
    const int error = system_ops().write(fd, data, size / 2, written);
    ::kill(::getpid(), SIGKILL);
    return error;
  }
  // 4 KiB at a time, so that a kill can land between two writes.
  return system_ops().write(fd, data, std::min<std::size_t>(size, 4096), written);
}
int tracked_sync(int fd) {
  enter(flushing);
  return system_ops().sync(fd);
}
int tracked_close(int fd) {
  enter(closing);
  return system_ops().close(fd);
}
int tracked_replace(const char *from, const char *to) {
  enter(renaming);
  return system_ops().replace(from, to);
}
int tracked_sync_folder(const char *folder) {
  enter(syncing_folder);
  const int error = system_ops().sync_folder(folder);
  if (shared->kill_at == kill_after_all) {
    ::kill(::getpid(), SIGKILL);
  }
  return error;
}
const FileOps tracked_ops{tracked_create,  tracked_write,       tracked_sync,       tracked_close,
                          tracked_replace, tracked_sync_folder, system_ops().remove};

/// 3,000 chromosomes of 4 floats: a 60 KB file, so that a save takes
/// several writes' time and a kill often lands inside one.
ckrun::Settings workload() {
  ckrun::Settings s;
  s.chromosomes = 3000;
  return s;
}
constexpr std::uint64_t seed = 61;
constexpr int generations = 12;

/// The checkpoint after each generation of the child's run, 0 to `generations`.
std::vector<Bytes> states() {
  ckrun::Run<float> run(workload(), seed);
  std::vector<Bytes> all{run.encode()};
  for (int g = 1; g <= generations; ++g) {
    run.cycles(1);
    all.push_back(run.encode());
  }
  return all;
}

/// The child: each of the run's states after the first, loaded and saved
/// over the checkpoint in turn, so that its time goes to saving.
[[noreturn]] void save_every_state(const std::string &path, const std::vector<Bytes> &all) {
  ckrun::Run<float> run(workload(), 1);
  for (std::size_t g = 1; g < all.size(); ++g) {
    shared->phase = loading_and_encoding;
    shared->saves_begun = static_cast<int>(g);
    run.decode(all[g]);
    vorel::detail::save_checkpoint(*run.population(), path, tracked_ops);
  }
  ::_exit(0);
}

class KillFolder {
public:
  KillFolder()
      : root(base() / ("vorel-checkpoint-kill-" + std::to_string(static_cast<long>(::getpid())))) {
    fs::remove_all(root);
    fs::create_directories(root);
    void *memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      throw std::runtime_error("mmap failed");
    }
    shared = new (memory) Shared{};
  }
  ~KillFolder() {
    ::munmap(shared, sizeof(Shared));
    shared = nullptr;
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  KillFolder(const KillFolder &) = delete;
  KillFolder &operator=(const KillFolder &) = delete;

  std::string checkpoint() const { return (root / "run.ckpt").string(); }

  /// Removes what killed saves left beside the checkpoint; returns how many.
  int remove_leftovers() const {
    int removed = 0;
    for (const auto &entry : fs::directory_iterator(root)) {
      if (entry.path().filename() != "run.ckpt") {
        fs::remove(entry.path());
        ++removed;
      }
    }
    return removed;
  }

private:
  // A RAM disk where there is one: a process that dies leaves the same files
  // on any file system, and without the disk's flushes the saves take less
  // time and the kills spread over more of their steps.
  static fs::path base() {
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  }

  fs::path root;
};

Bytes contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Which state the file holds, -1 for none; and it must load.
int state_of(const std::string &path, const std::vector<Bytes> &all) {
  const Bytes file = contents(path);
  ckrun::Run<float> loaded(workload(), 3);
  try {
    loaded.decode(file);
  } catch (const vorel::CheckpointError &e) {
    ADD_FAILURE() << "the checkpoint does not load: " << e.what();
    return -1;
  }
  const auto found = std::find(all.begin(), all.end(), file);
  return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

void start_from_state_zero(const KillFolder &folder) {
  ckrun::Run<float> run(workload(), seed);
  run.save(folder.checkpoint());
  folder.remove_leftovers();
}

int rounds() {
  const char *given = std::getenv("VOREL_KILL_ROUNDS");
  return given != nullptr ? std::max(1, std::atoi(given)) : 300;
}

/// Starts a child that saves every state after the first, and returns
/// once it has begun save number `wait_for` (1 to `generations`).
pid_t start_child(const KillFolder &folder, const std::vector<Bytes> &all, int kill_at,
                  int wait_for = 1) {
  shared->phase = loading_and_encoding;
  shared->kill_at = kill_at;
  shared->saves_begun = 0;
  std::fflush(nullptr); // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child == 0) {
    save_every_state(folder.checkpoint(), all);
  }
  while (child > 0 && shared->saves_begun < wait_for) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) != 0) {
      break; // it died before
    }
    ::sched_yield();
  }
  return child;
}

TEST(CheckpointKill, RandomKillsWhileSavingAlwaysLeaveTheOldOrANewWholeCheckpoint) {
  const KillFolder folder;
  const std::vector<Bytes> all = states();

  // How long a save takes, from the median of five runs of the child: each
  // kill lands that long or less after the child has begun a save drawn at
  // random.
  std::vector<long> took;
  int status = 0;
  for (int timing = 0; timing < 5; ++timing) {
    start_from_state_zero(folder);
    const pid_t timed = start_child(folder, all, -1);
    ASSERT_GT(timed, 0);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(::waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    took.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count()));
    EXPECT_EQ(state_of(folder.checkpoint(), all), generations);
  }
  std::sort(took.begin(), took.end());
  const long span = took[2] / generations;

  std::mt19937 draws(20261223);
  std::uniform_int_distribution<int> save(1, generations);
  std::uniform_int_distribution<long> delay(0, span);
  int landed[phases] = {};
  int finished = 0;
  int leftovers = 0;
  std::vector<int> seen(all.size());
  const int total = rounds();
  for (int round = 0; round < total; ++round) {
    start_from_state_zero(folder);
    const pid_t child = start_child(folder, all, -1, save(draws));
    ASSERT_GT(child, 0);
    const long wait = delay(draws);
    const timespec pause{wait / 1000000, wait % 1000000 * 1000};
    ::nanosleep(&pause, nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      ++landed[shared->phase];
    } else {
      ++finished;
    }
    const int state = state_of(folder.checkpoint(), all);
    ASSERT_GE(state, 0) << "round " << round << ": the file is none of the run's checkpoints";
    ++seen[static_cast<std::size_t>(state)];
    leftovers += folder.remove_leftovers();
  }
  std::printf("%d rounds, kills up to %ld us into one of %d saves of %zu bytes, landed in:\n",
              total, span, generations, all.front().size());
  for (int p = 0; p < phases; ++p) {
    std::printf("  %-18s %d\n", phase_names[p], landed[p]);
  }
  std::printf("  (child done first) %d\ncheckpoints found, by generation:", finished);
  for (int count : seen) {
    std::printf(" %d", count);
  }
  std::printf("\ntemporary files left by killed saves: %d\n", leftovers);
  EXPECT_GT(landed[writing] + landed[flushing], 0) << "no kill landed inside a save";
}

TEST(CheckpointKill, AKillAtEachStepOfASaveLeavesTheOldFileUntilTheRenameAndTheNewAfter) {
  const KillFolder folder;
  const std::vector<Bytes> all = states();
  const struct {
    int kill_at;
    int expected; // the state the file must hold: the old, 0, or the new, 1
    const char *what;
  } points[] = {
      {creating, 0, "before creating the temporary file"},
      {writing, 0, "before the first write"},
      {kill_half_written, 0, "with half of the bytes written"},
      {flushing, 0, "before fsync"},
      {closing, 0, "before closing"},
      {renaming, 0, "before the rename"},
      {syncing_folder, 1, "after the rename, before the folder sync"},
      {kill_after_all, 1, "after the folder sync"},
  };
  for (const auto &point : points) {
    SCOPED_TRACE(point.what);
    start_from_state_zero(folder);
    const pid_t child = start_child(folder, all, point.kill_at);
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(state_of(folder.checkpoint(), all), point.expected);
  }
}

} // namespace
