// solver_seeded as a user runs it: its argument, where its output goes, its
// exit status and what it says on stderr.
#include "seed.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#endif

namespace {

// Only plain decimal digits are a seed: strtoull would have skipped the
// blank of " -5" and negated it into 2^64 - 5. A refused text leaves the
// seed as it was.
TEST(SolverSeed, OnlyPlainDecimalDigitsUpTo2To64Minus1AreASeed) {
  struct Case {
    const char *text;
    bool accepted;
    std::uint64_t seed;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"16", true, 16},
      {"007", true, 7},
      {"18446744073709551615", true, 18446744073709551615u},
      {"00018446744073709551615", true, 18446744073709551615u},
      {"", false, 0},
      {" 5", false, 0},
      {" -5", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {"5 ", false, 0},
      {"\t5", false, 0},
      {"5\n", false, 0},
      {"5x", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"1.0", false, 0},
      {"1,000", false, 0},
      {"18446744073709551616", false, 0},
      {"18446744073709551620", false, 0},
      {"99999999999999999999", false, 0},
      {"184467440737095516150", false, 0},
      {"\xd9\xa3", false, 0}, // ARABIC-INDIC DIGIT THREE
  };
  for (const Case &c : cases) {
    std::uint64_t seed = 42;
    EXPECT_EQ(solver::parse_seed(c.text, seed), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(seed, c.accepted ? c.seed : 42u) << '"' << c.text << '"';
  }
  std::uint64_t seed = 42;
  EXPECT_FALSE(solver::parse_seed(nullptr, seed));
  EXPECT_EQ(seed, 42u);
}

#if !defined(_WIN32)

/// Where the child's standard output goes.
enum class Output { file, full_device, closed, pipe_without_reader };

struct Outcome {
  int status = -1; // the exit status, or -1 when it did not exit
  std::string out; // what reached the file, for Output::file
  std::string err;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got = read(fd, buffer, sizeof buffer); got > 0;
       got = read(fd, buffer, sizeof buffer)) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

/// Runs solver_seeded with `argument`, standard input at its end, standard
/// output as `output` says and SIGPIPE ignored, as a shell's `trap '' PIPE`
/// leaves it.
Outcome run_solver_seeded(const std::string &argument, Output output) {
  const std::string out_path =
      ::testing::TempDir() + "vorel-solver-process-" + std::to_string(getpid()) + ".txt";
  int err_pipe[2];
  int out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  switch (output) {
  case Output::file:
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    break;
  case Output::full_device:
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    break;
  case Output::closed:
    posix_spawn_file_actions_addclose(&actions, 1);
    break;
  case Output::pipe_without_reader:
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    break;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  close(out_pipe[0]); // the reader is gone before the solver writes
  const std::string program = VOREL_SOLVER_SEEDED;
  std::vector<char *> argv{const_cast<char *>(program.c_str()),
                           const_cast<char *>(argument.c_str()), nullptr};
  // An ignored signal stays ignored in the child.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  signal(SIGPIPE, previous);
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);
  close(out_pipe[1]);
  Outcome outcome;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    close(err_pipe[0]);
    return outcome;
  }
  outcome.err = read_all(err_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (output == Output::file) {
    std::ifstream file(out_path, std::ios::binary);
    outcome.out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::remove(out_path.c_str());
  }
  return outcome;
}

std::string golden_seed_16() {
  std::ifstream golden(VOREL_GOLDEN_DIR "/seed_16.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(golden), std::istreambuf_iterator<char>()};
}

// Output that cannot be written must not pass for a run that worked: a
// message on stderr and exit status 1. A normal run says nothing there and
// exits 0 with the golden bytes; a refused seed is a usage error, 2, before
// any output.
TEST(SolverSeededProcess, ExitsNonZeroWithAMessageWhenItsOutputIsLost) {
  struct Case {
    const char *what;
    std::string argument;
    Output output;
    int status;
    const char *err_has; // nullptr: stderr stays empty
  };
  const Case cases[] = {
      {"a file", "16", Output::file, 0, nullptr},
      {"/dev/full", "16", Output::full_device, 1, "No space left on device"},
      {"a closed stdout", "16", Output::closed, 1, "could not be written"},
      {"a pipe whose reader is gone", "16", Output::pipe_without_reader, 1, "Broken pipe"},
      {"a seed with a blank and a sign", " -5", Output::file, 2, "usage: solver_seeded"},
      {"a seed past 2^64 - 1", "18446744073709551616", Output::file, 2, "usage: solver_seeded"},
      {"an empty seed", "", Output::file, 2, "usage: solver_seeded"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.output == Output::full_device && access("/dev/full", W_OK) != 0) {
      continue; // a container without /dev/full
    }
    const Outcome outcome = run_solver_seeded(c.argument, c.output);
    EXPECT_EQ(outcome.status, c.status);
    if (c.err_has == nullptr) {
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.out, golden_seed_16());
    } else {
      EXPECT_NE(outcome.err.find(c.err_has), std::string::npos) << outcome.err;
    }
    if (c.status == 2) {
      EXPECT_EQ(outcome.out, "") << "a refused seed ran";
    }
  }
}

#endif

} // namespace
