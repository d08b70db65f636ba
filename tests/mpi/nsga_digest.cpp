// Prints the digest of each island run of nsga_digest_run.hpp on one
// process: nsga_digest THREADS. nsga_digest_mpi prints the same lines for
// the same runs on any number of ranks.
#include "nsga_digest_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv) try {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  for (const nsga_digest::Run &r : nsga_digest::runs()) {
    const auto line = [&](auto &&isles) { return nsga_digest::digest_run(r, isles); };
    const std::string printed =
        r.three
            ? line(vorel::NsgaIslands<double>(
                  nsga_digest::seed, r.islands, nsga_digest::settings(r), nsga_digest::directions(),
                  nsga_digest::objectives(r), nsga_digest::operators(), r.migration, threads))
            : line(vorel::NsgaIslands<double>(nsga_digest::seed, r.islands,
                                              nsga_digest::settings(r), nsga_digest::objectives(r),
                                              nsga_digest::operators(), r.migration, threads));
    std::printf("%s\n", printed.c_str());
  }
  return 0;
} catch (const std::exception &e) {
  std::fprintf(stderr, "error: %s\n", e.what());
  return 3;
}
