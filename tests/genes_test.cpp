#include <vorel.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Chromosomes of every size up to past the inline copy's limit, for gene
// types of several widths: each gene arrives, nothing around the copy changes.
template <class T> void check_copies_of_every_length() {
  for (int length = 1; length <= 12; ++length) {
    std::vector<T> from(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
      from[static_cast<std::size_t>(i)] = static_cast<T>(i + 1);
    }
    std::vector<T> to(static_cast<std::size_t>(length) + 2, static_cast<T>(0));
    vorel::detail::copy_chromosome(from.data(), to.data() + 1, length);
    EXPECT_EQ(to.front(), static_cast<T>(0)) << "length " << length;
    EXPECT_EQ(to.back(), static_cast<T>(0)) << "length " << length;
    EXPECT_EQ(std::vector<T>(to.begin() + 1, to.end() - 1), from) << "length " << length;
  }
}

TEST(CopyChromosome, EveryLengthOfPlainGenesArrivesWhole) {
  check_copies_of_every_length<std::uint8_t>();
  check_copies_of_every_length<std::int16_t>();
  check_copies_of_every_length<float>();
  check_copies_of_every_length<double>();
  using Triple = std::array<std::uint8_t, 3>; // three bytes: no fixed width fits it
  std::vector<Triple> from{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  std::vector<Triple> to(3);
  vorel::detail::copy_chromosome(from.data(), to.data(), 3);
  EXPECT_EQ(to, from);
}

TEST(CopyChromosome, GenesThatAreNotPlainBytesAreCopiedByAssignment) {
  const std::vector<std::string> from{"a", "bb", std::string(100, 'c')};
  std::vector<std::string> to(3);
  vorel::detail::copy_chromosome(from.data(), to.data(), 3);
  EXPECT_EQ(to, from);
}

// A slot replaced by its own genes (replace() with get_chromosome()'s pointer).
TEST(CopyChromosome, ACopyOntoItselfLeavesTheGenes) {
  std::vector<float> genes(5);
  std::iota(genes.begin(), genes.end(), 1.0f);
  const std::vector<float> before = genes;
  vorel::detail::copy_chromosome(genes.data(), genes.data(), 5);
  EXPECT_EQ(genes, before);
}

} // namespace
