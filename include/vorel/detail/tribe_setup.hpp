// What a tribe is built from: the checks of its constructor's arguments,
// made before anything is allocated, and the callbacks of the constructor
// that takes plain functions.
#ifndef VOREL_DETAIL_TRIBE_SETUP_HPP
#define VOREL_DETAIL_TRIBE_SETUP_HPP

#include "../callback.hpp"
#include "message.hpp"
#include "wheel.hpp"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorel {
namespace detail {

/// Which of a tribe's constructor's callbacks were given.
struct GivenCallbacks {
  bool fitness;
  bool mutate_gene;
  bool random_gene;
  bool mutate_custom;
  bool random_custom;
};

/// Refuses what a tribe cannot be built from, before anything is allocated:
/// std::invalid_argument naming the argument, or std::length_error when one
/// of a generation's arrays (the genes, the scores, the roulette table)
/// would exceed the largest object the platform allows.
inline void validate(int nc, int clength, std::size_t gene_size, GivenCallbacks given) {
  if (nc < 1) {
    refuse<std::invalid_argument>("vorel: nc (chromosomes per tribe) must be at least 1, not ", nc);
  }
  if (clength < 1) {
    refuse<std::invalid_argument>("vorel: clength (genes per chromosome) must be at least 1, not ",
                                  clength);
  }
  if (!given.fitness) {
    throw std::invalid_argument(
        "vorel: the fitness callback (the constructor's f, or Callbacks::fitness) "
        "must be given");
  }
  if (!given.random_gene && !given.random_custom) {
    throw std::invalid_argument(
        "vorel: a chromosome needs an initialisation: give the per-gene one (the constructor's "
        "rgene, or Callbacks::random_gene or random_gene_at) or the whole-chromosome one (rcustom, "
        "or Callbacks::random)");
  }
  if (!given.mutate_gene && !given.mutate_custom) {
    throw std::invalid_argument(
        "vorel: a chromosome needs a mutation: give the per-gene one (the constructor's mgene, or "
        "Callbacks::mutate_gene or mutate_gene_at) or the whole-chromosome one (mcustom, or "
        "Callbacks::mutate)");
  }
  // No array may exceed the largest object, PTRDIFF_MAX bytes; the divisions
  // keep every product in range.
  const auto largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  const auto chromosomes = static_cast<std::size_t>(nc);
  if (chromosomes > largest / gene_size / static_cast<std::size_t>(clength)) {
    refuse<std::length_error>("vorel: nc * clength genes (", nc, " x ", clength,
                              ") do not fit in memory");
  }
  if (chromosomes > largest / sizeof(double) - static_cast<std::size_t>(reach_window)) {
    refuse<std::length_error>("vorel: the scores of nc (", nc,
                              ") chromosomes do not fit in memory");
  }
}

/// The given callbacks of a Callbacks struct, refused as validate() refuses
/// them, and where both forms of a gene callback are given.
template <class T> GivenCallbacks given_in(const Callbacks<T> &c) {
  if (c.mutate_gene && c.mutate_gene_at) {
    throw std::invalid_argument(
        "vorel: Callbacks::mutate_gene and Callbacks::mutate_gene_at are both given; give one");
  }
  if (c.random_gene && c.random_gene_at) {
    throw std::invalid_argument(
        "vorel: Callbacks::random_gene and Callbacks::random_gene_at are both given; give one");
  }
  return {static_cast<bool>(c.fitness), c.mutate_gene || c.mutate_gene_at,
          c.random_gene || c.random_gene_at, static_cast<bool>(c.mutate),
          static_cast<bool>(c.random)};
}

/// Refuses an operator made for another chromosome length than the tribe's,
/// which would read or write past a chromosome or leave its tail untouched.
template <class T> void check_made_for(const Callbacks<T> &c, int clength) {
  const auto check = [clength](int made_for, const char *name) {
    if (made_for != 0 && made_for != clength) {
      throw std::invalid_argument(
          std::string("vorel: Callbacks::") + name + " is an operator made for " + shown(made_for) +
          " genes, but the tribe's chromosomes have " + shown(clength) + " (clength)");
    }
  };
  check(c.random.gene_count(), "random");
  check(c.crossover.gene_count(), "crossover");
  check(c.mutate.gene_count(), "mutate");
  check(c.random_gene_at.gene_count(), "random_gene_at");
  check(c.mutate_gene_at.gene_count(), "mutate_gene_at");
}

/// The Callbacks of the constructor that takes plain functions.
template <class T>
Callbacks<T> plain_callbacks(float (*f)(T *), T (*mgene)(T), T (*rgene)(),
                             void (*ccustom)(T *, T *), void (*mcustom)(T *),
                             void (*rcustom)(T *)) noexcept {
  Callbacks<T> c;
  c.fitness = f;
  c.mutate_gene = mgene;
  c.random_gene = rgene;
  c.crossover = ccustom;
  c.mutate = mcustom;
  c.random = rcustom;
  return c;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_TRIBE_SETUP_HPP
