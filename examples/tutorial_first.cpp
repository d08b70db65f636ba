// Tutorial, chapter 1: a first program. Finds the lowest point of
// Himmelblau's function f(x, y) = (x² + y - 11)² + (x + y² - 7)², which has
// four minima of height 0, with one tribe of 100 chromosomes of two genes.
#include <vorel.hpp>

#include <cstdio>
#include <exception>

namespace {

// The fitness: the tribe minimises it (set_objective below).
float height(double *xy) {
  const double x = xy[0];
  const double y = xy[1];
  const double a = x * x + y - 11.0;
  const double b = x + y * y - 7.0;
  return static_cast<float>(a * a + b * b);
}

// A random gene in [-5, 5], for the first generation. vorel::rand() draws
// from 0 to 32767 and follows vorel::srand's seed.
double any_gene() { return vorel::rand() / 3276.7 - 5.0; }

// A mutation: a step of up to 0.1 either way.
double nudge(double gene) { return gene + (vorel::rand() - 16383.5) / 163835.0; }

int search() {
  vorel::srand(1);
  // 100 chromosomes of 2 genes; the fitness, the gene mutation and the gene
  // initialisation; no crossover, mutation or initialisation of a whole
  // chromosome of ours, so the built-in ones serve.
  vorel::Population<double> tribe(100, 2, height, nudge, any_gene, nullptr, nullptr, nullptr);
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_mutation_rate(0.1f);
  tribe.set_selection(vorel::tournament(4)); // the better of four entrants breeds
  tribe.set_elites(1);                       // the best chromosome survives

  vorel::StopRules rules;
  rules.target = 1e-6f;         // low enough
  rules.max_generations = 1000; // or give up
  const vorel::StopReason why = tribe.run(rules);

  const double *best = tribe.get_all_time_best();
  std::printf("f(%.4f, %.4f) = %g\n", best[0], best[1],
              static_cast<double>(tribe.get_all_time_best_score()));
  std::printf("%s after %d generations and %lld evaluations\n",
              why == vorel::StopReason::target ? "target reached" : "stopped",
              tribe.get_generations(), tribe.get_evaluations());
  return 0;
}

} // namespace

int main() {
  try {
    return search();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tutorial_first: %s\n", e.what());
    return 1;
  }
}
