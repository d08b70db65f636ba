// Tutorial, chapter 5: a long run that reports its progress, writes its
// convergence for a plot, and survives being stopped. The Rastrigin function
// in 20 dimensions, minimised by 4 tribes of 50 with the operators for
// bounded genes, saved every 500 generations and when Ctrl-C (SIGINT) asks.
//
//   tutorial_long_run NAME GENERATIONS
//
// NAME.ckpt is the checkpoint and NAME.csv the convergence (for
// vorel_plot_convergence); when NAME.ckpt exists the run resumes from it.
// GENERATIONS is where the whole run ends. The progress report goes to
// standard error, the result to standard output.
#include "rastrigin.hpp"

#include <vorel.hpp>
#include <vorel_tools/convergence_csv.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int length = 20;
constexpr int chunk = 500; // generations between checkpoints

std::atomic<bool> stop_requested{false};
extern "C" void request_stop(int) { stop_requested = true; }

/// The same tribes on every start: a resumed run then takes the state of the checkpoint.
void set_up(vorel::PopulationMT<double> &tribes) {
  tribes.set_threads(1);
  tribes.set_objective(vorel::Objective::minimise);
  tribes.set_selection(vorel::tournament(4));
  tribes.set_elites(1);
  tribes.set_migration(100, 1);
  tribes.set_rescore_unchanged(false);
  tribes.set_crossover_rate(0.9f);
  tribes.set_mutation_rate(1.0f / length);
}

int search(const std::string &name, int generations) {
  std::signal(SIGINT, request_stop);
  const vorel::Bounds<double> box(length, -rastrigin::bound, rastrigin::bound);
  vorel::Callbacks<double> c;
  c.fitness = [](double *x) { return static_cast<float>(rastrigin::value(x, length)); };
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 5.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 2.0);
  vorel::srand(1);
  vorel::PopulationMT<double> tribes(4, 50, length, c);
  set_up(tribes);

  const std::string checkpoint = name + ".ckpt";
  if (std::ifstream(checkpoint).good()) {
    vorel::load_checkpoint(tribes, checkpoint);
    std::printf("resumed from %s at generation %d\n", checkpoint.c_str(), tribes.get_generations());
  } else {
    std::ofstream csv(name + ".csv");
    vorel_tools::write_csv_header(csv);
    vorel_tools::write_csv_generation(csv, tribes);
    std::printf("new run\n");
  }
  std::fflush(stdout);

  vorel::StopRules budget; // the whole rest of the run, for the time left
  budget.max_generations = std::max(0, generations - tribes.get_generations());
  vorel::ProgressReport progress(tribes, budget, std::chrono::milliseconds(500));
  std::ostringstream rows; // a chunk's rows, added to the file with its checkpoint
  while (tribes.get_generations() < generations && !stop_requested) {
    vorel::StopRules rules;
    rules.max_generations = std::min(chunk, generations - tribes.get_generations());
    rules.observer = [&](const vorel::GenerationStats &s) {
      vorel_tools::write_csv_generation(rows, tribes);
      progress(s);
      return !stop_requested;
    };
    tribes.run(rules);
    vorel::save_checkpoint(tribes, checkpoint);
    std::ofstream(name + ".csv", std::ios::app) << rows.str();
    rows.str("");
  }
  progress.finish();

  std::printf("%s at generation %d\n", stop_requested ? "stopped and saved" : "done",
              tribes.get_generations());
  std::printf("f = %.3g (minimum 0 at the origin), %lld evaluations in this process\n",
              static_cast<double>(tribes.get_all_time_best_score()), tribes.get_evaluations());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: tutorial_long_run NAME GENERATIONS\n", stderr);
    return 2;
  }
  try {
    return search(argv[1], std::atoi(argv[2]));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tutorial_long_run: %s\n", e.what());
    return 1;
  }
}
