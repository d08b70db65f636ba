// Soak run: many cycles of a PopulationMT with the solver's callbacks, reporting
// resident memory after a warm-up and at the end. Memory that grows with the
// number of cycles (a leak, a generation not released, a thread not joined)
// shows as an end figure above the start figure; the program then exits 1.
//
//   soak [cycles [tribes [chromosomes]]]     defaults: 100000 10 400
#include "solver.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace {

/// A field of /proc/self/status in KiB (VmHWM: peak resident, VmRSS: current).
/// The kernel updates VmHWM lazily, so a peak is read as the larger of both.
long status_kib(const std::string &field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

long argument(int argc, char **argv, int i, long fallback) {
  return argc > i ? std::strtol(argv[i], nullptr, 10) : fallback;
}

// Enough cycles for the allocator and the threads library to reach their
// steady state: the first cycle allocates each tribe's spare generation, and
// thread stacks are cached after the first few starts.
constexpr long warm_up_cycles = 1000;
// Allowed rise of the peak: the stack pages that workers touch for the first
// time after the warm-up, and scheduling, move it by up to some hundred KiB.
// A generation not released per cycle adds that within a few cycles; smaller
// leaks are the sanitizer runs' to find.
constexpr long tolerance_kib = 1024;

int soak(int argc, char **argv) {
  const long cycles = argument(argc, argv, 1, 100000);
  const int tribes = static_cast<int>(argument(argc, argv, 2, solver::tribes));
  const int chromosomes = static_cast<int>(argument(argc, argv, 3, solver::chromosomes));

  vorel::srand(20261222);
  solver::draw_problem(stdout);
  vorel::PopulationMT<float> population(tribes, chromosomes, solver::unknowns, my_fitness, nullptr,
                                        nullptr, my_crossover, my_mutate_chromosome,
                                        my_random_chromosome);
  // A rate that changes now and then, so that mutation is neither always on
  // nor always off.
  const float rates[] = {0.1f, 0.5f, 0.9f};
  for (long c = 0; c < warm_up_cycles; ++c) {
    population.cycle();
  }
  const long start_rss = status_kib("VmRSS");
  const long start_peak = std::max(status_kib("VmHWM"), start_rss);
  const auto started = std::chrono::steady_clock::now();
  for (long c = 0; c < cycles; ++c) {
    if (c % 1000 == 0) {
      population.set_mutation_rate(rates[(c / 1000) % 3]);
    }
    population.cycle();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  const long end_rss = status_kib("VmRSS");
  const long end_peak = std::max(status_kib("VmHWM"), end_rss);

  std::printf("soak: %ld cycles (after %ld warm-up) of %d tribes x %d chromosomes x %d genes\n",
              cycles, warm_up_cycles, tribes, chromosomes, solver::unknowns);
  std::printf("peak RSS at start: %ld KiB (current %ld KiB)\n", start_peak, start_rss);
  std::printf("peak RSS at end:   %ld KiB (current %ld KiB)\n", end_peak, end_rss);
  std::printf("%.1f s, %.0f cycles/s, all-time best score %.6f\n", took.count(),
              static_cast<double>(cycles) / took.count(),
              static_cast<double>(population.get_all_time_best_score()));
  if (start_peak < 0 || end_peak > start_peak + tolerance_kib) {
    std::printf("FAIL: peak RSS grew by more than %ld KiB\n", tolerance_kib);
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return soak(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
