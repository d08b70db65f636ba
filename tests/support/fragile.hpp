// A gene type whose copy can throw, as std::string's can under memory
// pressure: each gene names its tribe, and the k-th copy of one tribe's genes
// throws, whichever thread makes it. Its move cannot throw, as the engine
// requires of such genes.
#ifndef VOREL_TESTS_SUPPORT_FRAGILE_HPP
#define VOREL_TESTS_SUPPORT_FRAGILE_HPP

#include "injected.hpp"

#include <vorel.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace fragile {

constexpr int max_tribes = 4;

/// Per tribe: copies since the tribe was armed, and the copy that throws (0: none).
inline std::array<std::atomic<int>, max_tribes> copies{};
inline std::array<std::atomic<int>, max_tribes> throw_at{};

/// Makes the k-th copy of tribe `tribe`'s genes from now on throw.
inline void arm(int tribe, int k) {
  copies[static_cast<std::size_t>(tribe)] = 0;
  throw_at[static_cast<std::size_t>(tribe)] = k;
}
inline void disarm() {
  for (auto &k : throw_at) {
    k = 0;
  }
}

inline void copied(int tribe) {
  if (tribe < 0) {
    return;
  }
  const auto t = static_cast<std::size_t>(tribe);
  if (throw_at[t] != 0 && ++copies[t] == throw_at[t]) {
    throw support::Injected(tribe);
  }
}

struct Gene {
  int tribe = -1;
  float value = 0.0f;

  Gene() = default;
  Gene(int t, float v) : tribe(t), value(v) {}
  Gene(const Gene &other) : tribe(other.tribe), value(other.value) { copied(other.tribe); }
  Gene &operator=(const Gene &other) {
    copied(other.tribe); // before anything changes, as a copy that allocates would
    tribe = other.tribe;
    value = other.value;
    return *this;
  }
  Gene(Gene &&) noexcept = default;
  Gene &operator=(Gene &&) noexcept = default;
  ~Gene() = default;
};

constexpr int length = 3;
using Tribe = vorel::Population<Gene>;
using Tribes = vorel::PopulationMT<Gene>;

/// The values of `length` genes, read without copying a gene.
inline std::vector<float> values_of(const Gene *c) {
  std::vector<float> v;
  v.reserve(length);
  for (int i = 0; i < length; ++i) {
    v.push_back(c[i].value);
  }
  return v;
}

/// Chromosomes are built tribe after tribe of `per_tribe` each; gene 0 of
/// tribe t starts at 1 + t / 10, so every tribe has a best of its own, and
/// gene 1 tells the chromosomes apart.
inline int per_tribe = 1;
inline int fills = 0;
inline void reset(int chromosomes_per_tribe) {
  disarm();
  per_tribe = chromosomes_per_tribe;
  fills = 0;
}

inline void fill(Gene *c) {
  const int t = fills++ / per_tribe;
  c[0] = Gene(t, 1.0f + static_cast<float>(t) / 10.0f);
  c[1] = Gene(t, static_cast<float>(vorel::rand()));
  c[2] = Gene(t, 0.0f);
}

/// The score is gene 0, which every mutation raises by 1: each cycle's best
/// beats the all-time best, so every cycle also copies an all-time best.
inline float fitness(Gene *c) { return c[0].value; }
inline void mutate(Gene *c) { c[0].value += 1.0f; }
/// Per-gene mutation takes the gene by value: one more copy per gene.
inline Gene mutate_gene(Gene g) {
  g.value += 1.0f;
  return g;
}
inline void crossover(Gene *c1, Gene *c2) {
  using std::swap;
  swap(c1[1], c2[1]);
}

} // namespace fragile

#endif
