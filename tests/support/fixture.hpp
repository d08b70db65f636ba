// Callbacks with a script and a record, for tests that must know exactly what
// the engine handed to which callback, and in which order.
#ifndef VOREL_TESTS_SUPPORT_FIXTURE_HPP
#define VOREL_TESTS_SUPPORT_FIXTURE_HPP

#include "genes.hpp"
#include "injected.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {

using support::Genes;
using support::genes_of;
using support::Injected;
using support::length;

/// What the callbacks do and what they saw. The engine runs callbacks on its
/// worker threads, so tests that record must drive a single-tribe engine or a
/// Population; the script is read-only while workers run.
struct Script {
  std::vector<Genes> fills; // handed out by fill(), in turn, cycling
  std::size_t next_fill = 0;
  std::vector<std::string> events;
  std::vector<Genes> scored; // genes that fitness saw, in order
  int fitness_calls = 0;
  int throw_on_fitness_call = 0; // 1-based; 0 never
  int crossovers = 0;
  int mutations = 0;
};

inline Script script;

inline void reset(std::vector<Genes> fills = {}) {
  script = Script{};
  script.fills = std::move(fills);
}

inline void fill(float *c) {
  const Genes &g = script.fills.at(script.next_fill % script.fills.size());
  ++script.next_fill;
  for (int i = 0; i < length; ++i) {
    c[i] = g[static_cast<std::size_t>(i)];
  }
  script.events.push_back("fill");
}

/// The score is gene 0, so a test sets scores by choosing genes.
inline float score_gene0(float *c) {
  ++script.fitness_calls;
  if (script.fitness_calls == script.throw_on_fitness_call) {
    throw Injected();
  }
  script.scored.emplace_back(c, c + length);
  script.events.push_back("score");
  return c[0];
}

/// Marks both children so that a test sees the crossover ran.
inline void mark_crossover(float *c1, float *c2) {
  ++script.crossovers;
  c1[3] += 100.0f;
  c2[3] += 100.0f;
}

inline void mark_mutation(float *c) {
  ++script.mutations;
  c[2] += 1000.0f;
}

/// A chromosome with score `s` whose gene 1 tells it apart.
inline Genes scored_as(float s, float tag) { return {s, tag, 0.0f, 0.0f}; }

} // namespace fixture

#endif
