// Operators for chromosomes that are permutations: integer genes holding
// each of 0 to length - 1 once (the cities of a tour, the jobs of a
// schedule). Each is a function object to hand to a tribe through Callbacks
// (crossover, mutate, random); each draws with vorel::rand(), so it follows
// the seed and each tribe's stream.
//
//   vorel::Callbacks<int> c;
//   c.fitness = [&](int *tour) { return static_cast<float>(length_of(tour)); };
//   c.random = vorel::RandomPermutation<int>(cities);
//   c.crossover = vorel::OrderCrossover<int>(cities);
//   c.mutate = vorel::InversionMutation<int>(cities);
//
// The objects hold no state beyond their length and may be called from
// several threads at once (PopulationMT's tribes share them); the crossovers
// work in scratch space kept per thread.
#ifndef VOREL_PERMUTATION_HPP
#define VOREL_PERMUTATION_HPP

#include "detail/config.hpp"
#include "detail/draws.hpp"
#include "detail/message.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {

/// Refuses a permutation length below 1.
inline int checked_permutation_length(int length) {
  if (length < 1) {
    throw std::invalid_argument("vorel: a permutation operator's length must be at least 1, not " +
                                shown(length));
  }
  return length;
}

/// Two distinct positions from 0 to length - 1 (length >= 2), the first the
/// lower (two draws).
inline std::pair<int, int> two_positions(int length) noexcept {
  const int first = draw_below(length);
  int second = draw_below(length - 1);
  if (second >= first) {
    ++second;
  }
  return first < second ? std::make_pair(first, second) : std::make_pair(second, first);
}

/// Scratch space of one thread for the crossovers: a copy of each parent,
/// and a table by gene value. A table entry counts as marked when it holds
/// the current stamp, so that starting afresh costs one increment, not a
/// pass over the table.
template <class T> struct PermutationScratch {
  std::vector<T> first;
  std::vector<T> second;
  std::vector<unsigned> stamp;
  std::vector<int> position;
  unsigned current = 0;

  /// A stamp that no entry holds yet.
  unsigned fresh() {
    if (++current == 0) {
      std::fill(stamp.begin(), stamp.end(), 0u);
      current = 1;
    }
    return current;
  }
};

template <class T> PermutationScratch<T> &permutation_scratch(int length) {
  thread_local PermutationScratch<T> scratch;
  const auto size = static_cast<std::size_t>(length);
  if (scratch.first.size() != size) {
    scratch.first.resize(size);
    scratch.second.resize(size);
    scratch.stamp.assign(size, 0u);
    scratch.position.resize(size);
  }
  return scratch;
}

/// The refusal of a chromosome that is not a permutation, naming the gene.
template <class T>
std::invalid_argument not_a_permutation(const T *genes, int at, int length, const std::string &why,
                                        const char *who) {
  std::string message = std::string("vorel: ") + who + " (made for " + shown(length) +
                        " genes) was given a chromosome that is not a permutation of 0 to " +
                        shown(length - 1) + ": gene " + shown(at);
  if constexpr (std::is_arithmetic_v<T>) {
    message += " holds " + shown(genes[at]);
  }
  return std::invalid_argument(message + ", " + why);
}

/// Refuses genes that are not a permutation of 0 to length - 1, the message
/// naming the operator `who`.
template <class T>
void check_permutation(const T *genes, int length, PermutationScratch<T> &s,
                       const char *who = "a permutation crossover") {
  const unsigned mark = s.fresh();
  for (int i = 0; i < length; ++i) {
    // A negative gene converts to a value far above any length.
    const auto wide = static_cast<unsigned long long>(genes[i]);
    if (wide >= static_cast<unsigned long long>(length)) {
      throw not_a_permutation(genes, i, length, "outside 0 to " + shown(length - 1), who);
    }
    const auto g = static_cast<std::size_t>(wide);
    if (s.stamp[g] == mark) {
      throw not_a_permutation(genes, i, length, "a value an earlier gene holds", who);
    }
    s.stamp[g] = mark;
  }
}

/// One child of order crossover: `keep`'s genes in [first, last], then the
/// others in the order `order` holds them, from the position after `last`
/// on, wrapping round.
template <class T>
void order_child(const T *keep, const T *order, int length, int first, int last, T *child,
                 PermutationScratch<T> &s) {
  const unsigned mark = s.fresh();
  for (int i = first; i <= last; ++i) {
    child[i] = keep[i];
    s.stamp[static_cast<std::size_t>(keep[i])] = mark;
  }
  int to = last + 1 == length ? 0 : last + 1;
  const auto take = [&](T gene) {
    if (s.stamp[static_cast<std::size_t>(gene)] != mark) {
      child[to] = gene;
      to = to + 1 == length ? 0 : to + 1;
    }
  };
  for (int k = last + 1; k < length; ++k) {
    take(order[k]);
  }
  for (int k = 0; k <= last; ++k) {
    take(order[k]);
  }
}

/// One child of partially mapped crossover: `segment`'s genes in
/// [first, last], the others `rest`'s, each one that the segment already
/// holds followed through the segment's mapping until it is free.
template <class T>
void mapped_child(const T *segment, const T *rest, int length, int first, int last, T *child,
                  PermutationScratch<T> &s) {
  const unsigned mark = s.fresh();
  for (int i = first; i <= last; ++i) {
    child[i] = segment[i];
    s.stamp[static_cast<std::size_t>(segment[i])] = mark;
    s.position[static_cast<std::size_t>(segment[i])] = i;
  }
  for (int i = 0; i < length; ++i) {
    if (i >= first && i <= last) {
      continue;
    }
    T gene = rest[i];
    while (s.stamp[static_cast<std::size_t>(gene)] == mark) {
      gene = rest[s.position[static_cast<std::size_t>(gene)]];
    }
    child[i] = gene;
  }
}

/// A crossover of two permutations in place that cuts at two positions:
/// both are checked and copied aside, the positions drawn (none for one
/// gene), then each child made by `child(own, other, length, first, last,
/// out, scratch)` from the copies of its own parent and of the other.
template <class T, class Child> void two_cut_crossover(T *a, T *b, int genes, Child child) {
  PermutationScratch<T> &s = permutation_scratch<T>(genes);
  check_permutation(a, genes, s);
  check_permutation(b, genes, s);
  if (genes < 2) {
    return;
  }
  std::copy_n(a, genes, s.first.begin());
  std::copy_n(b, genes, s.second.begin());
  const auto [first, last] = two_positions(genes);
  child(s.first.data(), s.second.data(), genes, first, last, a, s);
  child(s.second.data(), s.first.data(), genes, first, last, b, s);
}

} // namespace detail

/// Order crossover (OX) of two permutations in place: two distinct cut
/// positions are drawn; each child keeps its own genes between them and
/// takes the others in the order the other parent holds them, starting after
/// the second cut. Throws std::invalid_argument, before changing either,
/// when a chromosome is not a permutation of 0 to length - 1, and
/// std::bad_alloc for the first call on a thread.
template <class T> class OrderCrossover {
  static_assert(std::is_integral_v<T>, "permutation genes are integers");

public:
  /// For chromosomes of `length` genes. Throws std::invalid_argument for a
  /// length below 1.
  explicit OrderCrossover(int length) : genes(detail::checked_permutation_length(length)) {}

  /// Recombines `a` and `b` in place (two draws; none for one gene).
  void operator()(T *a, T *b) const {
    detail::two_cut_crossover(a, b, genes, &detail::order_child<T>);
  }

  /// The chromosome length it was made for.
  int length() const noexcept { return genes; }

private:
  int genes;
};

/// Partially mapped crossover (PMX) of two permutations in place: two
/// distinct cut positions are drawn; each child takes the other parent's
/// genes between them and keeps its own elsewhere, a gene that the taken
/// segment already holds being replaced through the segment's mapping.
/// Throws like OrderCrossover.
template <class T> class PartiallyMappedCrossover {
  static_assert(std::is_integral_v<T>, "permutation genes are integers");

public:
  /// For chromosomes of `length` genes. Throws std::invalid_argument for a
  /// length below 1.
  explicit PartiallyMappedCrossover(int length)
      : genes(detail::checked_permutation_length(length)) {}

  /// Recombines `a` and `b` in place (two draws; none for one gene).
  void operator()(T *a, T *b) const {
    // Each child takes the segment from the other parent.
    detail::two_cut_crossover(a, b, genes,
                              [](const T *own, const T *other, int length, int first, int last,
                                 T *child, detail::PermutationScratch<T> &s) {
                                detail::mapped_child(other, own, length, first, last, child, s);
                              });
  }

  /// The chromosome length it was made for.
  int length() const noexcept { return genes; }

private:
  int genes;
};

/// Swap mutation: exchanges the genes at two distinct random positions (two
/// draws; none for one gene). Works on any genes, permutation or not.
template <class T> class SwapMutation {
public:
  /// For chromosomes of `length` genes. Throws std::invalid_argument for a
  /// length below 1.
  explicit SwapMutation(int length) : genes(detail::checked_permutation_length(length)) {}

  /// Mutates `c` in place.
  void operator()(T *c) const {
    if (genes < 2) {
      return;
    }
    const auto [first, second] = detail::two_positions(genes);
    using std::swap;
    swap(c[first], c[second]);
  }

  /// The chromosome length it was made for.
  int length() const noexcept { return genes; }

private:
  int genes;
};

/// Inversion mutation: reverses the genes between two distinct random
/// positions, both included (two draws; none for one gene). On a tour it is
/// a 2-opt move: two edges replaced by two others.
template <class T> class InversionMutation {
public:
  /// For chromosomes of `length` genes. Throws std::invalid_argument for a
  /// length below 1.
  explicit InversionMutation(int length) : genes(detail::checked_permutation_length(length)) {}

  /// Mutates `c` in place.
  void operator()(T *c) const {
    if (genes < 2) {
      return;
    }
    const auto [first, last] = detail::two_positions(genes);
    std::reverse(c + first, c + last + 1);
  }

  /// The chromosome length it was made for.
  int length() const noexcept { return genes; }

private:
  int genes;
};

/// Random-permutation initialisation: fills a chromosome with 0 to
/// length - 1 in random order (Fisher-Yates, length - 1 draws).
template <class T> class RandomPermutation {
  static_assert(std::is_integral_v<T>, "permutation genes are integers");

public:
  /// For chromosomes of `length` genes. Throws std::invalid_argument for a
  /// length below 1.
  explicit RandomPermutation(int length) : genes(detail::checked_permutation_length(length)) {}

  /// Fills `c`.
  void operator()(T *c) const {
    for (int i = 0; i < genes; ++i) {
      c[i] = static_cast<T>(i);
    }
    for (int i = genes - 1; i > 0; --i) {
      using std::swap;
      swap(c[i], c[detail::draw_below(i + 1)]);
    }
  }

  /// The chromosome length it was made for.
  int length() const noexcept { return genes; }

private:
  int genes;
};

} // namespace vorel

#endif // VOREL_PERMUTATION_HPP
