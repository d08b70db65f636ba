// docs/checkpoint.md: a run that saves a checkpoint every minute and on Ctrl-C,
// and resumes from it when started again. A moment into each run this program
// presses Ctrl-C itself (raises SIGINT), so that it ends with a save, and it
// starts twice: the second start takes the checkpoint of the first.
#include <vorel.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {
std::atomic<bool> stop_requested{false};
extern "C" void request_stop(int) { stop_requested = true; }

float score(double *x) {
  double f = 0.0;
  for (int i = 0; i < 12; ++i) {
    f += x[i] * x[i] - 10.0 * std::cos(2.0 * 3.141592653589793 * x[i]) + 10.0;
  }
  return static_cast<float>(1.0 / (1.0 + f));
}
double random_gene() { return vorel::rand() / 3200.0 - 5.12; }
double nudge(double g) { return g + (vorel::rand() - 16383) / 163835.0; }

int start() {
  stop_requested = false;
  std::thread user([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::raise(SIGINT);
  });
  // [doc:run]
  vorel::srand(2026);
  vorel::PopulationMT<double> tribes(8, 400, 12, score, nudge, random_gene, nullptr, nullptr, nullptr);
  tribes.set_mutation_rate(0.02f);
  if (std::ifstream("run.ckpt").good()) {
    vorel::load_checkpoint(tribes, "run.ckpt"); // settings, genes, streams: all from the file
  }
  vorel::CheckpointPolicy policy;
  policy.path = "run.ckpt";
  policy.every_seconds = 60;
  policy.stop = &stop_requested;               // a std::atomic<bool> a SIGINT handler sets
  vorel::run_with_checkpoints(tribes, 0.9999f, 200000 - tribes.get_generations(), policy);
  // [/doc:run]
  user.join();
  return tribes.get_generations();
}

} // namespace

int main() {
  std::signal(SIGINT, request_stop);
  std::remove("run.ckpt");
  const int first = start();
  const int second = start();
  std::printf("%s\n", second >= first ? "resumed from run.ckpt" : "started afresh");
  return second >= first ? 0 : 1;
}
