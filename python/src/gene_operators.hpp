// Gene operators of the Python module that the engine's headers do not
// offer: random bits, bit flips and uniform integers. Plain C++ with no
// Python in it, so that a C++ program (the digest test's) runs exactly the
// draws that a module run makes.
#ifndef VOREL_PYTHON_GENE_OPERATORS_HPP
#define VOREL_PYTHON_GENE_OPERATORS_HPP

#include <vorel/detail/draws.hpp>
#include <vorel/random.hpp>

#include <stdexcept>

namespace vorel_python {

/// A random bit: the lowest bit of one draw.
struct RandomBit {
  bool operator()() const noexcept { return (vorel::rand() & 1) != 0; }
};

/// Per-gene mutation of a bit: its negation (no draw).
struct FlipBit {
  bool operator()(bool gene) const noexcept { return !gene; }
};

/// A whole number uniform in [low, high] (one draw while the range holds
/// 32768 values or fewer, two otherwise), as the initialisation of a gene
/// or its per-gene mutation (a new value whatever the old one).
struct UniformIntegers {
  int low;
  int high;

  UniformIntegers(int lower, int upper) : low(lower), high(upper) {
    const long long span = static_cast<long long>(upper) - lower + 1;
    if (upper < lower || span > (1LL << 30)) {
      throw std::invalid_argument(
          "vorel: UniformIntegers needs low <= high and at most 2^30 values between them");
    }
  }
  int operator()() const noexcept { return low + vorel::detail::draw_below(high - low + 1); }
  int operator()(int) const noexcept { return (*this)(); }
};

} // namespace vorel_python

#endif // VOREL_PYTHON_GENE_OPERATORS_HPP
