// Operators for binary chromosomes (0/1 genes: choices, subsets, bit
// strings), and a repair step for constrained ones. RandomBit and BitFlip are
// gene callbacks (Callbacks::random_gene, mutate_gene); KnapsackRepair makes
// a chromosome feasible, and with_repair() puts a repair in front of a
// fitness or a mutation.
//
//   vorel::Callbacks<int> c;
//   c.random_gene = vorel::RandomBit<int>();
//   c.mutate_gene = vorel::BitFlip<int>();
//   c.fitness = vorel::with_repair(vorel::KnapsackRepair<int>(w, v, cap),
//                                  [&](int *x) { return value_of(x); });
//   vorel::Population<int> tribe(100, items, c);
//   tribe.set_crossover_type(vorel::Crossover::uniform);  // or two_point
//
// Uniform crossover suits bits whose place carries no meaning (knapsack
// items); two-point crossover keeps neighbouring bits together (blocks of a
// trap function, adjacent genes that matter together). The objects hold no
// state beyond their parameters and may be called from several threads.
#ifndef VOREL_BINARY_HPP
#define VOREL_BINARY_HPP

#include "detail/config.hpp"
#include "random.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorel {

/// A random bit: 1 when one draw is 16384 or more, else 0.
template <class T> class RandomBit {
public:
  T operator()() const { return vorel::rand() >= 16384 ? T(1) : T(0); }
};

/// A bit flipped: 1 for a gene of 0, 0 for any other. No draw.
template <class T> class BitFlip {
public:
  T operator()(T gene) const { return gene == T(0) ? T(1) : T(0); }
};

/// Makes a 0/1 knapsack chromosome feasible, in place and without a draw:
/// while the chosen items weigh more than the capacity, the chosen item of
/// the lowest value per weight (ties: the higher index) is dropped; then, with `fill`, every item
/// left out that still fits is added, highest value per weight first (ties
/// to the lower index). Any gene other than 0 counts as chosen and comes
/// out as 1. Repaired chromosomes keep what selection found and are scored
/// as what they are, so the fitness needs no penalty.
template <class T> class KnapsackRepair {
public:
  /// Item i weighs weights[i] and is worth values[i]. Throws
  /// std::invalid_argument when the vectors are empty or differ in size, a
  /// weight is not finite and above 0, a value not finite, or the capacity
  /// not finite and 0 or more.
  KnapsackRepair(std::vector<double> weights, std::vector<double> values, double capacity,
                 bool fill = true)
      : weight(std::move(weights)), value(std::move(values)), room(capacity), refill(fill) {
    if (weight.empty() || weight.size() != value.size() || !std::isfinite(room) || room < 0.0) {
      throw std::invalid_argument(
          "vorel: knapsack repair needs as many weights as values, at least one, and a "
          "capacity of 0 or more");
    }
    for (std::size_t i = 0; i < weight.size(); ++i) {
      if (!std::isfinite(weight[i]) || !(weight[i] > 0.0) || !std::isfinite(value[i])) {
        throw std::invalid_argument(
            "vorel: knapsack repair needs finite weights above 0 and finite values");
      }
    }
    by_ratio.resize(weight.size());
    std::iota(by_ratio.begin(), by_ratio.end(), std::size_t{0});
    std::stable_sort(by_ratio.begin(), by_ratio.end(), [this](std::size_t a, std::size_t b) {
      return value[a] * weight[b] > value[b] * weight[a];
    });
  }

  /// Number of items: the chromosome's length.
  int size() const noexcept { return static_cast<int>(weight.size()); }

  /// Repairs chromosome `c` (size() genes) in place.
  void operator()(T *c) const {
    // Keeping the longest run of chosen items, best value per weight first,
    // that fits is what dropping the least worth until the load fits
    // leaves; summed forwards, the load never loses a small weight to the
    // rounding of a subtraction.
    double load = 0.0;
    bool full = false;
    for (const std::size_t i : by_ratio) {
      if (c[i] == T(0)) {
        continue;
      }
      full = full || load + weight[i] > room;
      c[i] = full ? T(0) : T(1);
      load += full ? 0.0 : weight[i];
    }
    if (!refill) {
      return;
    }
    for (const std::size_t i : by_ratio) {
      if (c[i] == T(0) && load + weight[i] <= room) {
        c[i] = T(1);
        load += weight[i];
      }
    }
  }

private:
  std::vector<double> weight;
  std::vector<double> value;
  double room;
  bool refill;
  std::vector<std::size_t> by_ratio; // best value per weight first
};

/// A callable that calls `repair(c)` and then returns `then(c)`: a fitness
/// (float(T *)) that scores the repaired chromosome, which the tribe keeps,
/// or a mutation (void(T *)) whose result is repaired. The repair must
/// depend on the genes alone and draw nothing when it is part of a fitness
/// (scoring threads, skipped unchanged children). Throws what copying
/// either throws.
template <class Repair, class Then> auto with_repair(Repair repair, Then then) {
  return [repair = std::move(repair), then = std::move(then)](auto *c) {
    repair(c);
    return then(c);
  };
}

} // namespace vorel

#endif // VOREL_BINARY_HPP
