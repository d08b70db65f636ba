// The solver's whole run, process start to exit, for several builds of it in
// the same run: each program is started in turn, round after round, so that
// whatever else the machine does weighs on all of them alike. Prints each
// program's fastest and median wall time and its median against the first's.
//
//   vorel_solver_runs ROUNDS SEED LABEL=PROGRAM [LABEL=PROGRAM ...]
//
// runs `PROGRAM SEED` with standard input and output on /dev/null (the
// solver_seeded programs of two builds, say).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Program {
  std::string label;
  std::string path;
  std::vector<double> ms;
};

// One run of `path seed`; negative when it could not start or failed.
double timed_run(const std::string &path, const std::string &seed) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv{const_cast<char *>(path.c_str()), const_cast<char *>(seed.c_str()),
                           nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failed = posix_spawn(&child, path.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) {
    return -1.0;
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1.0;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 != 0 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fputs("usage: vorel_solver_runs ROUNDS SEED LABEL=PROGRAM [LABEL=PROGRAM ...]\n", stderr);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::string seed = argv[2];
  std::vector<Program> programs;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
      std::fprintf(stderr, "vorel_solver_runs: expected LABEL=PROGRAM, got '%s'\n", argv[i]);
      return 2;
    }
    programs.push_back({arg.substr(0, eq), arg.substr(eq + 1), {}});
  }
  if (rounds < 1) {
    std::fputs("vorel_solver_runs: ROUNDS must be at least 1\n", stderr);
    return 2;
  }
  for (int round = 0; round < rounds; ++round) {
    for (Program &p : programs) {
      const double ms = timed_run(p.path, seed);
      if (ms < 0) {
        std::fprintf(stderr, "vorel_solver_runs: '%s %s' did not run to a clean exit\n",
                     p.path.c_str(), seed.c_str());
        return 1;
      }
      p.ms.push_back(ms);
    }
  }
  const double reference = median(programs.front().ms);
  std::printf("solver, seed %s, whole run (%d rounds): ms\n", seed.c_str(), rounds);
  std::printf("  %-24s %8s %8s %10s\n", "program", "fastest", "median", "median/1st");
  for (const Program &p : programs) {
    std::printf("  %-24s %8.2f %8.2f %10.2f\n", p.label.c_str(),
                *std::min_element(p.ms.begin(), p.ms.end()), median(p.ms),
                median(p.ms) / reference);
  }
  return 0;
}
