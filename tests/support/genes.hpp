// Copies of a chromosome's genes, for comparing what the engine holds.
#ifndef VOREL_TESTS_SUPPORT_GENES_HPP
#define VOREL_TESTS_SUPPORT_GENES_HPP

#include <vector>

namespace support {

/// The four-gene float chromosomes that most tests use.
constexpr int length = 4;
using Genes = std::vector<float>;

/// The `genes` genes from `c`, as values that outlive the engine's storage.
template <class T> std::vector<T> genes_of(const T *c, int genes = length) {
  return std::vector<T>(c, c + genes);
}

} // namespace support

#endif
