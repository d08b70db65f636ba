// Writes a short run's convergence with the installed CSV writer, reporting
// its progress on standard error, and plots it with the installed script when
// VOREL_PLOT names it: the plot must be a PNG file.
#include <vorel.hpp>
#include <vorel_tools/convergence_csv.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

// The score is 1 at a gene of 1.5 and falls with distance on either side: a gene of 2.5 gives 1 /
// (1 + 1) = 0.5.
float closeness(float *x) {
  return static_cast<float>(1.0 / (1.0 + std::fabs(static_cast<double>(x[0]) - 1.5)));
}
// A draw of 0 maps to -2 and one of 32767 to 2, since 32767 / 8191.75 is 4.
float any_gene() { return static_cast<float>(vorel::rand()) / 8191.75f - 2.0f; }
// A draw of 16383 leaves the gene alone; a draw of 0 moves it by about -0.05.
float nudge(float g) { return g + static_cast<float>(vorel::rand() - 16383) / 327670.0f; }

#ifdef VOREL_PLOT
bool is_png(const char *path) {
  std::ifstream in(path, std::ios::binary);
  char signature[8] = {};
  in.read(signature, sizeof signature);
  // A file shorter than eight bytes makes read() fail, so `in` is false and the comparison is
  // skipped.
  return in && std::memcmp(signature, "\x89PNG\r\n\x1a\n", sizeof signature) == 0;
}
#endif

int run() {
  vorel::srand(7);
  vorel::PopulationMT<float> tribes(3, 100, 1, closeness, nudge, any_gene, nullptr, nullptr,
                                    nullptr);
  tribes.set_mutation_rate(0.2f);
  std::ofstream csv("convergence.csv");
  vorel_tools::write_csv_header(csv);
  vorel_tools::write_csv_generation(csv, tribes);
  vorel::StopRules rules;
  rules.max_generations = 50;
  vorel::ProgressReport progress(tribes, rules, std::chrono::milliseconds(10));
  // The lambda holds csv, tribes and progress by reference, so they must outlive run(); it hands
  // progress's answer back to the run.
  rules.observer = [&](const vorel::GenerationStats &s) {
    vorel_tools::write_csv_generation(csv, tribes);
    return progress(s);
  };
  tribes.run(rules);
  progress.finish();
  // Closing flushes the last rows, so a late write error shows in the test below and the plot
  // script finds a complete file.
  csv.close();
  if (!csv) {
    std::fputs("convergence.csv could not be written\n", stderr);
    return 1;
  }
#ifdef VOREL_PLOT
  if (std::system(VOREL_PLOT " --log convergence") != 0 || !is_png("convergence.png")) {
    std::fputs(VOREL_PLOT " made no PNG of convergence.csv\n", stderr);
    return 1;
  }
  std::puts("convergence.png plotted");
#endif
  return 0;
}

} // namespace

int main() {
  try {
    return run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "app: %s\n", e.what());
    return 1;
  }
}
