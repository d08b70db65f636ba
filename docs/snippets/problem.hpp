// The problem that the island snippets of docs/islands.md leave to the reader:
// a score to maximise over float genes in [-1, 1], its gene callbacks, and a
// configuration that gives every other island a higher mutation rate.
#ifndef VOREL_DOC_SNIPPETS_PROBLEM_HPP
#define VOREL_DOC_SNIPPETS_PROBLEM_HPP

#include <vorel.hpp>

#include <cmath>

inline float fitness(float *x) {
  float sum = 0.0f;
  for (int i = 0; i < 30; ++i) {
    sum += x[i] * x[i];
  }
  return 1.0f / (1.0f + sum);
}
inline float random_gene() { return vorel::rand() / 16383.5f - 1.0f; }
inline float mutate_gene(float g) { return g + (vorel::rand() - 16383) / 163835.0f; }
inline void configure(int island, vorel::Population<float> &tribe) {
  tribe.set_mutation_rate(island % 2 == 0 ? 0.01f : 0.05f);
}

#endif
