// Tutorial, chapter 4: islands on threads (see tutorial_islands.hpp).
#include "tutorial_islands.hpp"

#include <vorel.hpp>

#include <cstdio>
#include <exception>

namespace {

int search() {
  using namespace tutorial;
  // The three nulls leave whole-chromosome work to the built-in operators; configure spreads
  // mutation rates from 0.02 on island 0 to 0.02 × 4.5 = 0.09 on island 7.
  vorel::Islands<double> run(seed, islands, per_island, dimensions, rastrigin::score<dimensions>,
                             nudge_gene, random_gene, nullptr, nullptr, nullptr, ring(), configure);
  vorel::StopRules stop = rules();
  // Takes the rules before their observer is set, because that observer is this report.
  vorel::ProgressReport progress(run, stop, std::chrono::seconds(1)); // on standard error
  stop.observer = progress;
  const vorel::StopReason why = run.run(stop);
  progress.finish();
  print(why, run.get_generations(), run.get_all_time_best_island(), run.get_all_time_best());
  return 0;
}

} // namespace

int main() {
  try {
    return search();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tutorial_islands: %s\n", e.what());
    // Only an exception gives status 1; a run that misses the target still returns 0.
    return 1;
  }
}
