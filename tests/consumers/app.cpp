// The smallest real use of the engine, built by each consumer project: if the
// package hands over the wrong include path, language level or threads
// library, this fails to compile, link or find the root.
#include <vorel.hpp>

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

float closeness(float *x) {
  return static_cast<float>(1.0 / (1.0 + std::fabs(static_cast<double>(x[0]) - 1.5)));
}
float any_gene() { return static_cast<float>(vorel::rand()) / 8191.75f - 2.0f; }
float nudge(float g) { return g + static_cast<float>(vorel::rand() - 16383) / 327670.0f; }

int run() {
  vorel::srand(7);
  // Several tribes, so that a missing threads library shows up at link time.
  vorel::PopulationMT<float> tribes(3, 100, 1, closeness, nudge, any_gene, nullptr, nullptr,
                                    nullptr);
  tribes.set_mutation_rate(0.2f);
  const bool found = tribes.run(0.999f, 500);
  std::printf("x = %f after %d generations\n", static_cast<double>(tribes.get_all_time_best()[0]),
              tribes.get_generations());
  return found ? 0 : 1;
}

} // namespace

int main() {
  try {
    return run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
