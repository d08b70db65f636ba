/*
 * Evolves a single float towards a square root of 2, stopping at a score of 0.9999 or after 1000
 * generations, and prints the best value with how the run ended.
 */
#include <vorel.hpp>
#include <cmath>
#include <cstdio>

// Peaks at 1 for either root; 0.9999 needs x*x within about 0.0001 of 2.
float closeness(float *x) { return 1.0f / (1.0f + std::fabs(x[0] * x[0] - 2.0f)); }
float any_gene() { return vorel::rand() / 8191.75f - 2.0f; }
float nudge(float g) { return g + (vorel::rand() - 16383) / 327670.0f; }

int main() {
  vorel::srand(42);
  vorel::Population<float> tribe(200, 1, closeness, nudge, any_gene, nullptr, nullptr, nullptr);
  tribe.set_mutation_rate(0.2f);
  bool found = tribe.run(0.9999f, 1000);
  std::printf("x = %f (%s after %d generations)\n", tribe.get_best()[0],
              found ? "found" : "stopped", tribe.get_generations());
}
