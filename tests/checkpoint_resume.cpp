// Runs a named seeded workload of the checkpoint tests in a process of its
// own: straight through, up to a checkpoint that it saves, or on from a
// checkpoint that it loads. The checkpoint tests start it to resume in a new
// process, and the Windows comparison runs the Linux and the Windows build of
// it on one another's checkpoints; the records they print must be equal.
//
//   vorel_checkpoint_resume straight WORKLOAD BEFORE LATER
//   vorel_checkpoint_resume save     WORKLOAD BEFORE PATH [one-thread]
//   vorel_checkpoint_resume resume   WORKLOAD PATH LATER  [one-thread]
//
// WORKLOAD is tribe-float, tribe-double, tribes-float or tribes-double.
// `straight` and `resume` print the digest of the record of the generations
// after BEFORE (or after the checkpoint) and of the end of the run.
// `one-thread` refuses every worker start, so that all tribes run on the
// calling thread.
#include "support/checkpoint_run.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage() {
  std::fputs("usage: vorel_checkpoint_resume straight WORKLOAD BEFORE LATER\n"
             "       vorel_checkpoint_resume save WORKLOAD BEFORE PATH [one-thread]\n"
             "       vorel_checkpoint_resume resume WORKLOAD PATH LATER [one-thread]\n"
             "WORKLOAD: tribe-float, tribe-double, tribes-float or tribes-double\n",
             stderr);
  return 2;
}

bool parse_count(const char *text, int &count) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > 1000000) {
    return false;
  }
  count = static_cast<int>(value);
  return true;
}

template <class T>
int act(const std::string &command, const ckrun::Settings &settings, char **argv, int argc) {
  const bool one_thread = argc == 6 && std::string(argv[5]) == "one-thread";
  int count = 0;
  ckrun::Record record;
  if (command == "straight") {
    int later = 0;
    if (argc != 5 || !parse_count(argv[3], count) || !parse_count(argv[4], later)) {
      return usage();
    }
    record = ckrun::straight<T>(settings, ckrun::saved_seed, count, later);
  } else if (command == "save") {
    if (!parse_count(argv[3], count)) {
      return usage();
    }
    ckrun::Run<T> run(settings, ckrun::saved_seed);
    if (one_thread && run.population_mt() != nullptr) {
      run.population_mt()->set_thread_start(support::refuse_all);
    }
    run.cycles(count);
    run.save(argv[4]);
    return 0;
  } else if (command == "resume") {
    if (!parse_count(argv[4], count)) {
      return usage();
    }
    ckrun::Run<T> run(settings, ckrun::loading_seed);
    if (one_thread && run.population_mt() != nullptr) {
      run.population_mt()->set_thread_start(support::refuse_all);
    }
    run.load(argv[3]);
    run.cycles(count, record);
    run.finish(record);
  } else {
    return usage();
  }
  std::printf("%s\n", record.digest().c_str());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 5 || argc > 6) {
    return usage();
  }
  ckrun::Settings settings;
  bool doubles = false;
  if (!ckrun::workload(argv[2], settings, doubles)) {
    return usage();
  }
  try {
    return doubles ? act<double>(argv[1], settings, argv, argc)
                   : act<float>(argv[1], settings, argv, argc);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vorel_checkpoint_resume: %s\n", e.what());
    return 1;
  }
}
