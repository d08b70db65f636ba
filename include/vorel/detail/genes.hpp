// Whole-chromosome copies and gene exchanges shared by the operators.
#ifndef VOREL_DETAIL_GENES_HPP
#define VOREL_DETAIL_GENES_HPP

#include "config.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace vorel {
namespace detail {

/// Exchanges genes `from` to `to` - 1 between two chromosomes.
template <class T>
void exchange_genes(T *c1, T *c2, int from, int to) noexcept(std::is_nothrow_swappable_v<T>) {
  for (int i = from; i < to; ++i) {
    using std::swap;
    swap(c1[i], c2[i]);
  }
}

/// Copies `length` genes.
template <class T> void copy_genes(const T *from, T *to, int length) {
  std::copy_n(from, static_cast<std::size_t>(length), to);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_GENES_HPP
