// A long search that survives being stopped: the Rastrigin function in 12
// dimensions, 8 tribes of 400. It saves a checkpoint every 500 generations and
// every 30 seconds, and Ctrl-C (SIGINT) or SIGTERM makes it save and stop once
// the generation in progress is done. Started again with the same checkpoint,
// it goes on from there, and ends exactly as a run that was never stopped.
//
//   long_run [CHECKPOINT [GENERATIONS]]
//
// CHECKPOINT is the file (long_run.ckpt by default); GENERATIONS is where the
// whole run ends, counted from its start (200,000 by default).
#include "rastrigin.hpp"

#include <vorel.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace {

constexpr int dimensions = 12;
constexpr double bound = rastrigin::bound;

double unit_draw() { return vorel::rand() / static_cast<double>(vorel::rand_max); }

double random_gene() { return (2.0 * unit_draw() - 1.0) * bound; }

double nudge_gene(double g) {
  const double reach = vorel::rand() % 8 == 0 ? 2.0 : 0.2 * unit_draw();
  const double step = (unit_draw() - 0.5) * reach;
  return std::fmax(-bound, std::fmin(bound, g + step));
}

// Lock-free, so the signal handler may set it; the run reads it after each
// generation.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");

extern "C" void request_stop(int) { stop_requested = true; }

bool parse_generations(const char *text, int &generations) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > 100000000) {
    return false;
  }
  generations = static_cast<int>(value);
  return true;
}

int search(const std::string &path, int generations) {
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);

  // The same seed and settings on every start: a resumed run replaces the
  // state they give by the checkpoint's, settings included.
  vorel::srand(2026);
  vorel::PopulationMT<double> tribes(8, 400, dimensions, rastrigin::score<dimensions>, nudge_gene,
                                     random_gene, nullptr, nullptr, nullptr);
  tribes.set_crossover_type(vorel::Crossover::two_point);
  tribes.set_mutation_rate(0.02f);
  if (std::ifstream(path, std::ios::binary).good()) {
    vorel::load_checkpoint(tribes, path);
    std::printf("resumed from %s at generation %d\n", path.c_str(), tribes.get_generations());
  } else {
    std::printf("new run, checkpoints in %s\n", path.c_str());
  }
  std::fflush(stdout);

  vorel::CheckpointPolicy policy;
  policy.path = path;
  policy.every_generations = 500;
  policy.every_seconds = 30.0;
  policy.stop = &stop_requested;
  const auto start = std::chrono::steady_clock::now();
  const int left =
      generations > tribes.get_generations() ? generations - tribes.get_generations() : 0;
  const bool reached = vorel::run_with_checkpoints(tribes, 0.9999f, left, policy);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (stop_requested) {
    std::printf("interrupted at generation %d: saved in %s, run again to resume\n",
                tribes.get_generations(), path.c_str());
  } else {
    std::printf("%s after %d generations\n", reached ? "target reached" : "stopped",
                tribes.get_generations());
  }
  const double *best = tribes.get_all_time_best();
  std::printf("x = (");
  for (int i = 0; i < dimensions; ++i) {
    std::printf(i == 0 ? "%.6f" : ", %.6f", best[i]);
  }
  std::printf(")\nf(x) = %.9f (global minimum 0 at the origin)\n",
              rastrigin::value(best, dimensions));
  std::printf("time: %.3f s in this process\n", seconds);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string path = argc > 1 ? argv[1] : "long_run.ckpt";
  int generations = 200000;
  if (argc > 3 || (argc == 3 && !parse_generations(argv[2], generations))) {
    std::fputs("usage: long_run [CHECKPOINT [GENERATIONS]]\n", stderr);
    return 2;
  }
  try {
    return search(path, generations);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "long_run: %s\n", e.what());
    return 1;
  }
}
