// Prints the digest of each island run of digest_run.hpp on one process:
// islands_digest THREADS. The MPI program prints the same lines for the same
// runs on any number of ranks.
#include "digest_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void run_all(int threads) {
  for (const digest::Run &run : digest::runs()) {
    vorel::Islands<float> isles(digest::seed, run.islands, digest::chromosomes, digest::genes,
                                digest::score, digest::nudge, digest::any_gene, nullptr, nullptr,
                                nullptr, run.migration, digest::vary, threads);
    digest::Digest d;
    d.add_step(isles);
    for (int g = 0; g < digest::generations; ++g) {
      isles.cycle();
      d.add_step(isles);
    }
    const float *best = isles.get_all_time_best();
    for (int i = 0; i < digest::genes; ++i) {
      d.add(best[i]);
    }
    std::printf("%s %s best %.9g\n", run.name, d.hex().c_str(),
                static_cast<double>(isles.get_all_time_best_score()));
  }
}

} // namespace

int main(int argc, char **argv) {
  try {
    run_all(argc > 1 ? std::atoi(argv[1]) : 1);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 3;
  }
  return 0;
}
