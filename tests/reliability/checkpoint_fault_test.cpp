// Saving a checkpoint when the system fails: every step of the crash-safe
// write (create, write, flush, close, rename, folder sync) made to fail in
// turn through the injectable file operations, and writes that the kernel
// itself refuses (/dev/full). Each failure must throw with the path and the
// system's reason, leave the previous checkpoint byte for byte, leave no
// temporary file and no open descriptor; writes that are short or
// interrupted must still give the whole file.
#include "support/checkpoint_run.hpp"

#include <vorel.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using vorel::detail::FileOps;

enum class Step { none, create, write, sync, close, replace, sync_folder };

/// What the shim does: fail `step` on its `call`-th call with `error`; cut
/// every write to `write_limit` bytes; answer every other write with EINTR;
/// open /dev/full in place of the temporary file.
struct Scenario {
  const char *what;
  Step step = Step::none;
  int call = 1;
  int error = 0;
  std::uint32_t write_limit = 0; // bytes per write at most; 0: as asked
  bool interrupt_writes = false;
  bool zero_progress = false; // the failing write reports 0 bytes and no error
  bool device_full = false;
};

struct Shim {
  Scenario scenario;
  int calls[7] = {};
  std::set<int> open_fds;
  int closes_of_unknown_fds = 0;
};
Shim shim;

const FileOps &system_ops() { return vorel::detail::system_file_ops(); }

bool failing(Step step) {
  return shim.scenario.step == step && ++shim.calls[static_cast<int>(step)] == shim.scenario.call;
}

int shim_create(const char *path, int *fd) {
  if (failing(Step::create)) {
    return shim.scenario.error;
  }
  int error = 0;
  if (shim.scenario.device_full) {
#if !defined(_WIN32)
    *fd = ::open("/dev/full", O_WRONLY);
    error = *fd < 0 ? errno : 0;
#endif
  } else {
    error = system_ops().create(path, fd);
  }
  if (error == 0) {
    shim.open_fds.insert(*fd);
  }
  return error;
}

int shim_write(int fd, const unsigned char *data, std::size_t size, std::size_t *written) {
  static bool interrupted = false;
  if (shim.scenario.interrupt_writes) {
    interrupted = !interrupted;
    if (interrupted) {
      return EINTR;
    }
  }
  if (failing(Step::write)) {
    if (shim.scenario.zero_progress) {
      *written = 0;
      return 0;
    }
    return shim.scenario.error;
  }
  const std::size_t limit = shim.scenario.write_limit;
  return system_ops().write(fd, data, limit != 0 && size > limit ? limit : size, written);
}

int shim_sync(int fd) { return failing(Step::sync) ? shim.scenario.error : system_ops().sync(fd); }

int shim_close(int fd) {
  if (shim.open_fds.erase(fd) == 0) {
    ++shim.closes_of_unknown_fds;
  }
  const int error = system_ops().close(fd);
  // A failed close (EIO from a network file system) has still released the
  // descriptor, as POSIX leaves it on Linux: the shim reports the failure
  // after closing.
  return failing(Step::close) ? shim.scenario.error : error;
}

int shim_replace(const char *from, const char *to) {
  return failing(Step::replace) ? shim.scenario.error : system_ops().replace(from, to);
}

int shim_sync_folder(const char *folder) {
  return failing(Step::sync_folder) ? shim.scenario.error : system_ops().sync_folder(folder);
}

const FileOps shim_ops{shim_create,  shim_write,       shim_sync,          shim_close,
                       shim_replace, shim_sync_folder, system_ops().remove};

const Scenario failures[] = {
    {"creating the temporary file: permission denied", Step::create, 1, EACCES},
    {"creating the temporary file: no space", Step::create, 1, ENOSPC},
    {"creating the temporary file: read-only file system", Step::create, 1, EROFS},
    {"the first write: no space", Step::write, 1, ENOSPC},
    {"a write after 1 KiB went out: no space", Step::write, 2, ENOSPC, 1024},
    {"the fifth write: file too large", Step::write, 5, EFBIG, 512},
    {"a write: input/output error", Step::write, 1, EIO},
    {"a write that makes no progress", Step::write, 2, 0, 700, false, true},
    {"flushing to the disk: input/output error", Step::sync, 1, EIO},
    {"flushing to the disk: no space (delayed allocation)", Step::sync, 1, ENOSPC},
    {"closing: input/output error (network file system)", Step::close, 1, EIO},
    {"renaming over the checkpoint: permission denied", Step::replace, 1, EACCES},
    {"renaming over the checkpoint: another device", Step::replace, 1, EXDEV},
    {"renaming over the checkpoint: busy", Step::replace, 1, EBUSY},
};

/// A folder of the test's own holding a checkpoint, removed with all it holds.
class Folder {
public:
  Folder()
      : root(fs::temp_directory_path() /
             ("vorel-checkpoint-faults-" + std::to_string(vorel::detail::process_id()))) {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;

  std::string checkpoint() const { return (root / "run.ckpt").string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(root)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

private:
  fs::path root;
};

Bytes contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#if defined(__linux__)
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}
#endif

/// A run with a checkpoint saved after 2 cycles and the state of 3 cycles
/// ready to save over it: 200 chromosomes make a file of several writes.
struct Saving {
  Saving() : run(settings(), 4) {
    run.cycles(2);
    run.save(folder.checkpoint());
    old_file = contents(folder.checkpoint());
    run.cycles(1);
  }
  static ckrun::Settings settings() {
    ckrun::Settings s;
    s.chromosomes = 200;
    return s;
  }
  /// Saves through the shim with `scenario`.
  void save(const Scenario &scenario) {
    shim = Shim{};
    shim.scenario = scenario;
    vorel::detail::save_checkpoint(*run.population(), folder.checkpoint(), shim_ops);
  }

  Folder folder;
  ckrun::Run<float> run;
  Bytes old_file;
};

TEST(CheckpointWriteFault, EachFailingStepThrowsWithThePathAndReasonAndKeepsTheOldFile) {
  Saving saving;
#if defined(__linux__)
  const std::size_t descriptors = open_descriptors();
#endif
  for (const Scenario &scenario : failures) {
    SCOPED_TRACE(scenario.what);
    try {
      saving.save(scenario);
      ADD_FAILURE() << "the save did not fail";
    } catch (const vorel::CheckpointError &e) {
      const int expected = scenario.zero_progress ? EIO : scenario.error;
      EXPECT_EQ(e.fault(), vorel::CheckpointFault::io);
      EXPECT_EQ(e.system_error(), expected);
      const std::string message = e.what();
      EXPECT_NE(message.find("'" + saving.folder.checkpoint() + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(std::generic_category().message(expected)), std::string::npos)
          << message;
    }
    EXPECT_EQ(contents(saving.folder.checkpoint()), saving.old_file) << "the old file changed";
    EXPECT_EQ(saving.folder.names(), std::vector<std::string>{"run.ckpt"})
        << "a temporary file was left";
    EXPECT_TRUE(shim.open_fds.empty()) << "a descriptor was not closed";
    EXPECT_EQ(shim.closes_of_unknown_fds, 0) << "a descriptor was closed twice";
  }
#if defined(__linux__)
  EXPECT_EQ(open_descriptors(), descriptors);
#endif
  // The old checkpoint still loads.
  ckrun::Run<float> loaded(Saving::settings(), 9);
  loaded.load(saving.folder.checkpoint());
}

TEST(CheckpointWriteFault, AFolderThatCannotBeSyncedIsReportedWithTheNewFileInPlace) {
  Saving saving;
  Scenario scenario{"syncing the folder: input/output error", Step::sync_folder, 1, EIO};
  try {
    saving.save(scenario);
    ADD_FAILURE() << "the save did not fail";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.system_error(), EIO);
    EXPECT_NE(std::string(e.what()).find("syncing its folder"), std::string::npos) << e.what();
  }
  EXPECT_EQ(contents(saving.folder.checkpoint()), saving.run.encode());
  EXPECT_EQ(saving.folder.names(), std::vector<std::string>{"run.ckpt"});
}

// Every name a save tries is taken: it gives up after a bounded number of
// tries, with the system's reason, and touches none of the files it met.
int taken_creates = 0;
int taken_create(const char *, int *) {
  ++taken_creates;
  return EEXIST;
}

TEST(CheckpointWriteFault, ASaveThatFindsEveryTemporaryNameTakenGivesUpAndKeepsTheOldFile) {
  Saving saving;
  FileOps ops = system_ops();
  ops.create = taken_create;
  taken_creates = 0;
  try {
    vorel::detail::save_checkpoint(*saving.run.population(), saving.folder.checkpoint(), ops);
    ADD_FAILURE() << "the save did not fail";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.system_error(), EEXIST) << e.what();
    EXPECT_NE(std::string(e.what()).find("creating"), std::string::npos) << e.what();
  }
  EXPECT_EQ(taken_creates, vorel::detail::temporary_name_tries);
  EXPECT_EQ(contents(saving.folder.checkpoint()), saving.old_file);
  EXPECT_EQ(saving.folder.names(), std::vector<std::string>{"run.ckpt"});
}

TEST(CheckpointWriteFault, ShortAndInterruptedWritesStillGiveTheWholeFile) {
  const Scenario slow[] = {
      {"one byte per write", Step::none, 1, 0, 1},
      {"every other write interrupted", Step::none, 1, 0, 333, true},
  };
  Saving saving;
  for (const Scenario &scenario : slow) {
    SCOPED_TRACE(scenario.what);
    saving.save(scenario);
    EXPECT_EQ(contents(saving.folder.checkpoint()), saving.run.encode());
    EXPECT_TRUE(shim.open_fds.empty());
    saving.run.cycles(1);
  }
}

TEST(CheckpointWriteFault, ADeviceThatIsFullRefusesTheWritesAndTheOldFileStays) {
#if defined(_WIN32)
  GTEST_SKIP() << "no /dev/full";
#else
  Saving saving;
  Scenario scenario{"writing to /dev/full"};
  scenario.device_full = true;
  try {
    saving.save(scenario);
    ADD_FAILURE() << "the save did not fail";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.system_error(), ENOSPC) << e.what();
    EXPECT_NE(std::string(e.what()).find("writing"), std::string::npos) << e.what();
  }
  EXPECT_EQ(contents(saving.folder.checkpoint()), saving.old_file);
  EXPECT_EQ(saving.folder.names(), std::vector<std::string>{"run.ckpt"});
  EXPECT_TRUE(shim.open_fds.empty());
#endif
}

TEST(CheckpointWriteFault, AFolderWithoutWritePermissionIsRefusedByTheSystem) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX permissions";
#else
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into any folder";
  }
  Saving saving;
  const fs::path folder = fs::path(saving.folder.checkpoint()).parent_path();
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  try {
    saving.run.save(saving.folder.checkpoint());
    ADD_FAILURE() << "the save did not fail";
  } catch (const vorel::CheckpointError &e) {
    EXPECT_EQ(e.system_error(), EACCES) << e.what();
  }
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(contents(saving.folder.checkpoint()), saving.old_file);
#endif
}

} // namespace
