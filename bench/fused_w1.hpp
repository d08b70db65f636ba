// W1 written by hand as one tight loop, without the engine: the reference
// that the engine's own cost per child is measured against. It does the same
// work as a W1 tribe, draw for draw: the same generator and seed, roulette
// selection through the same kind of table, the solver's crossover, mutation
// and fitness written inline, so that its results equal the engine's and the
// difference in time is what the engine's generality costs.
#ifndef VOREL_BENCH_FUSED_W1_HPP
#define VOREL_BENCH_FUSED_W1_HPP

#include <solver.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace fused {

/// One W1 tribe of an even number `n` of chromosomes, evolved by a loop
/// written for W1 alone. Reads the equation from the solver's kat and Sabit.
class W1Loop {
public:
  W1Loop(int chromosomes, std::uint64_t seed, float crossover_rate, float mutation_rate)
      : n(chromosomes), shift(bucket_shift(chromosomes)), cut(threshold(crossover_rate)),
        mutation_cut(threshold(mutation_rate)), genes{std::make_unique<float[]>(4 * size()),
                                                      std::make_unique<float[]>(4 * size())},
        scores{std::make_unique<float[]>(size()), std::make_unique<float[]>(size())},
        reach{std::make_unique<double[]>(size() + 3), std::make_unique<double[]>(size() + 3)},
        buckets(new Bucket[static_cast<std::size_t>(32768 >> shift)]) {
    generator = seeded(seed);
    for (int k = 0; k < 4; ++k) {
      a[k] = static_cast<double>(kat[k]);
    }
    c = static_cast<double>(Sabit);
    for (auto &r : reach) {
      std::fill_n(r.get() + n, 3, std::numeric_limits<double>::infinity());
    }
    first_generation();
  }

  /// One generation, as Population::cycle makes it.
  void cycle() {
    const float *from = genes[0].get();
    float *to = genes[1].get();
    float *to_score = scores[1].get();
    double *r = reach[1].get();
    Generator g = generator;
    float position = 0.0f;
    double highest = -std::numeric_limits<double>::infinity();
    float sum = 0.0f;
    float best = 0.0f;
    int best_at = 0;
    for (int i = 0; i < n; i += 2) {
      const float *p0 = from + 4 * pick(g.draw());
      const float *p1 = from + 4 * pick(g.draw());
      float x[4] = {p0[0], p0[1], p0[2], p0[3]};
      float y[4] = {p1[0], p1[1], p1[2], p1[3]};
      if (g.draw() <= cut) {
        const int first = g.draw() % 2 != 0 ? 0 : 1;
        std::swap(x[first], y[first]);
        std::swap(x[first + 1], y[first + 1]);
      }
      mutate(g, x);
      mutate(g, y);
      const float s0 = score(x);
      const float s1 = score(y);
      std::copy_n(x, 4, to + 4 * i);
      std::copy_n(y, 4, to + 4 * i + 4);
      to_score[i] = s0;
      to_score[i + 1] = s1;
      for (const float s : {s0, s1}) {
        const double candidate = static_cast<double>(position) + static_cast<double>(s);
        highest = candidate >= highest ? candidate : highest;
        position = static_cast<float>(candidate);
        *r++ = highest;
      }
      sum = static_cast<float>(static_cast<double>(sum) +
                               (static_cast<double>(s0) + static_cast<double>(s1)));
      if (i == 0) {
        best = s0;
      }
      if (s0 > best) {
        best = s0;
        best_at = i;
      }
      if (s1 > best) {
        best = s1;
        best_at = i + 1;
      }
    }
    generator = g;
    total = sum;
    best_index = best_at;
    std::swap(genes[0], genes[1]);
    std::swap(scores[0], scores[1]);
    std::swap(reach[0], reach[1]);
    fill_buckets();
  }

  /// The current generation's best score and genes, for comparison with the engine.
  float best_score() const noexcept { return scores[0][static_cast<std::size_t>(best_index)]; }
  const float *best_genes() const noexcept { return genes[0].get() + 4 * best_index; }

private:
  struct Bucket {
    int first;
    int last;
  };

  std::size_t size() const noexcept { return static_cast<std::size_t>(n); }

  static int bucket_shift(int chromosomes) noexcept {
    int s = 15;
    while (s > 0 && (32768 >> s) * 4 < chromosomes) {
      --s;
    }
    return s;
  }

  static int threshold(float rate) noexcept {
    int accepted = -1;
    while (accepted < 32767 &&
           static_cast<double>(rate) >= static_cast<double>(accepted + 1) / 32767.0) {
      ++accepted;
    }
    return accepted;
  }

  // xoshiro256**, copied into locals for a generation so that its state
  // stays in registers.
  struct Generator {
    std::uint64_t s0, s1, s2, s3;

    static std::uint64_t rotl(std::uint64_t x, int k) noexcept {
      return (x << k) | (x >> (64 - k));
    }
    int draw() noexcept {
      const std::uint64_t result = rotl(s1 * 5, 7) * 9;
      const std::uint64_t t = s1 << 17;
      s2 ^= s0;
      s3 ^= s1;
      s1 ^= s2;
      s0 ^= s3;
      s2 ^= t;
      s3 = rotl(s3, 45);
      return static_cast<int>(result >> 49);
    }
  };

  static Generator seeded(std::uint64_t seed) noexcept {
    std::uint64_t word[4];
    for (std::uint64_t &w : word) {
      seed += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      w = z ^ (z >> 31);
    }
    return {word[0], word[1], word[2], word[3]};
  }

  int pick(int d) const noexcept {
    const double choice = static_cast<double>(
        static_cast<float>(static_cast<double>(d) / 32767.0 * static_cast<double>(total)));
    const Bucket b = buckets[static_cast<std::size_t>(d >> shift)];
    const double *r = reach[0].get() + b.first;
    if (b.last - b.first < 4) {
      const int short_of = static_cast<int>(r[0] < choice) + static_cast<int>(r[1] < choice) +
                           static_cast<int>(r[2] < choice) + static_cast<int>(r[3] < choice);
      return std::min(b.first + short_of, n - 1);
    }
    int remaining = b.last - b.first;
    while (remaining > 0) {
      const int half = (remaining + 1) / 2;
      r += static_cast<std::ptrdiff_t>(r[half - 1] < choice) * half;
      remaining -= half;
    }
    return static_cast<int>(r - reach[0].get());
  }

  void mutate(Generator &g, float *x) const noexcept {
    if (g.draw() > mutation_cut) {
      return;
    }
    const int i = g.draw() % 4;
    int j = g.draw() % 4;
    while (j == i) {
      j = g.draw() % 4;
    }
    x[i] *= g.draw() % 2 != 0 ? 1.001f : 0.999f;
    x[j] *= g.draw() % 2 != 0 ? 1.001f : 0.999f;
  }

  float score(const float *x) const noexcept {
    const double sum = a[0] * static_cast<double>(x[0]) + a[1] * static_cast<double>(x[1]) +
                       a[2] * static_cast<double>(x[2]) + a[3] * static_cast<double>(x[3]) + c;
    const float y = std::fabs(static_cast<float>(sum));
    return static_cast<float>(1.0 / (static_cast<double>(y) + 1.0));
  }

  // Construction scores one chromosome at a time and sums in float.
  void first_generation() {
    float *g = genes[0].get();
    Generator &gen = generator;
    float position = 0.0f;
    double highest = -std::numeric_limits<double>::infinity();
    float sum = 0.0f;
    best_index = 0;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) {
        g[4 * i + k] = static_cast<float>((gen.draw() % 400) / 10.0 - 20.0);
      }
      const float s = score(g + 4 * i);
      scores[0][static_cast<std::size_t>(i)] = s;
      const double candidate = static_cast<double>(position) + static_cast<double>(s);
      highest = std::max(candidate, highest);
      position = static_cast<float>(candidate);
      reach[0][static_cast<std::size_t>(i)] = highest;
      sum += s;
      if (s > scores[0][static_cast<std::size_t>(best_index)]) {
        best_index = i;
      }
    }
    total = sum;
    fill_buckets();
  }

  // W1's scores are positive, so the choice grows with the draw.
  void fill_buckets() noexcept {
    const int count = 32768 >> shift;
    int chosen = 0;
    for (int k = 0; k <= count; ++k) {
      const int d = std::min(k << shift, 32767);
      const double choice = static_cast<double>(
          static_cast<float>(static_cast<double>(d) / 32767.0 * static_cast<double>(total)));
      while (chosen < n - 1 && reach[0][static_cast<std::size_t>(chosen)] < choice) {
        ++chosen;
      }
      if (k < count) {
        buckets[static_cast<std::size_t>(k)].first = chosen;
      }
      if (k > 0) {
        buckets[static_cast<std::size_t>(k - 1)].last = chosen;
      }
    }
  }

  int n;
  int shift;
  int cut;
  int mutation_cut;
  std::unique_ptr<float[]> genes[2];
  std::unique_ptr<float[]> scores[2];
  std::unique_ptr<double[]> reach[2];
  std::unique_ptr<Bucket[]> buckets;
  Generator generator{};
  double a[4] = {};
  double c = 0.0;
  float total = 0.0f;
  int best_index = 0;
};

} // namespace fused

#endif
