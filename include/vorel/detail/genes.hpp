// Whole-chromosome copies and gene exchanges shared by the operators.
#ifndef VOREL_DETAIL_GENES_HPP
#define VOREL_DETAIL_GENES_HPP

#include "config.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vorel {
namespace detail {

/// The first `Width` and the last `Width` of `bytes` bytes (Width to
/// 2 * Width of them), both read before either is written.
template <std::size_t Width>
VOREL_DETAIL_INLINE void copy_ends(const unsigned char *from, unsigned char *to,
                                   std::size_t bytes) noexcept {
  unsigned char head[Width];
  unsigned char tail[Width];
  std::memcpy(head, from, Width);
  std::memcpy(tail, from + bytes - Width, Width);
  std::memcpy(to, head, Width);
  std::memcpy(to + bytes - Width, tail, Width);
}

/// Exchanges genes `from` to `to` - 1 between two chromosomes.
template <class T>
void exchange_genes(T *c1, T *c2, int from, int to) noexcept(std::is_nothrow_swappable_v<T>) {
  for (int i = from; i < to; ++i) {
    using std::swap;
    swap(c1[i], c2[i]);
  }
}

/// Copies `bytes` bytes, 1 to 32, as at most two loads and two stores of a
/// fixed width each (the two may overlap), read before either is written.
VOREL_DETAIL_INLINE void copy_few_bytes(const unsigned char *from, unsigned char *to,
                                        std::size_t bytes) noexcept {
  if (bytes >= 16) {
    copy_ends<16>(from, to, bytes);
  } else if (bytes >= 8) {
    copy_ends<8>(from, to, bytes);
  } else if (bytes >= 4) {
    copy_ends<4>(from, to, bytes);
  } else {
    for (std::size_t i = 0; i < bytes; ++i) {
      to[i] = from[i];
    }
  }
}

/// Whether copying a gene may throw (std::string under memory pressure, say).
/// Such genes reach a copy that outlives the cycle (an all-time best) only by
/// a swap from a copy made aside, so that a failing copy changes nothing.
template <class T> constexpr bool gene_copy_may_throw = !std::is_nothrow_copy_assignable_v<T>;

/// Copies `length` genes.
template <class T> void copy_genes(const T *from, T *to, int length) {
  std::copy_n(from, static_cast<std::size_t>(length), to);
}

/// Whether the `Block` genes from `a` and from `b` differ anywhere, by
/// comparing them all: no exit, so the compiler may compare them at once.
template <int Block, class T>
VOREL_DETAIL_INLINE bool block_differs(const T *a, const T *b) noexcept {
  unsigned differ = 0;
  for (int j = 0; j < Block; ++j) {
    differ |= static_cast<unsigned>(a[j] != b[j]);
  }
  return differ != 0;
}

/// Whether two chromosomes of `length` genes are equal gene by gene, as
/// std::equal finds. Plain genes are compared in blocks of four, the last
/// block ending at the last gene (overlapping the one before, which changes
/// no answer), with an exit only between blocks: where the first difference
/// falls is a coin toss, a mispredicted branch per child compared.
template <class T> VOREL_DETAIL_INLINE bool same_genes(const T *a, const T *b, int length) {
  if constexpr (std::is_arithmetic_v<T>) {
    constexpr int block = 4;
    if (length < block) {
      for (int i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
          return false;
        }
      }
      return true;
    }
    for (int i = 0; i + block <= length; i += block) {
      if (block_differs<block>(a + i, b + i)) {
        return false;
      }
    }
    const int last = length - block;
    return length % block == 0 || !block_differs<block>(a + last, b + last);
  } else {
    return std::equal(a, a + length, b);
  }
}

/// Copies a parent's `length` genes into a child, both in a generation's
/// storage. Chromosomes of a few plain genes are the common case, and a
/// library call (memmove) costs more than copying them inline. Only for
/// storage that holds whole chromosomes: the copy may read any of the
/// chromosome's bytes in wider units.
template <class T> VOREL_DETAIL_INLINE void copy_chromosome(const T *from, T *to, int length) {
  const auto count = static_cast<std::size_t>(length);
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (count * sizeof(T) <= 32) {
      copy_few_bytes(reinterpret_cast<const unsigned char *>(from),
                     reinterpret_cast<unsigned char *>(to), count * sizeof(T));
      return;
    }
  }
  std::copy_n(from, count, to);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_GENES_HPP
