#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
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

// same_genes answers as std::equal for every length and every place of a
// difference, zeros of both signs counting as equal and NaN as unequal, also
// where the last block of comparisons overlaps the one before it.
template <class T> void check_same_genes_of_every_length(T other) {
  for (int length = 0; length <= 21; ++length) {
    std::vector<T> a(static_cast<std::size_t>(length));
    std::iota(a.begin(), a.end(), static_cast<T>(1));
    EXPECT_TRUE(vorel::detail::same_genes(a.data(), a.data(), length)) << "length " << length;
    for (int at = 0; at < length; ++at) {
      std::vector<T> b = a;
      b[static_cast<std::size_t>(at)] = other;
      EXPECT_EQ(vorel::detail::same_genes(a.data(), b.data(), length),
                std::equal(a.begin(), a.end(), b.begin()))
          << "length " << length << ", different at " << at;
    }
  }
}

TEST(SameGenes, AgreesWithStdEqualAtEveryLengthAndPlace) {
  check_same_genes_of_every_length<int>(-5);
  check_same_genes_of_every_length<float>(std::numeric_limits<float>::quiet_NaN());
  check_same_genes_of_every_length<double>(0.5);
  const std::vector<double> zeros{0.0, -0.0, 0.0, -0.0, 0.0};
  const std::vector<double> other_zeros{-0.0, 0.0, -0.0, 0.0, -0.0};
  EXPECT_TRUE(vorel::detail::same_genes(zeros.data(), other_zeros.data(), 5));
  const std::vector<float> nans(6, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(vorel::detail::same_genes(nans.data(), nans.data(), 6));
  const std::vector<std::string> words{"a", "bb", "c"};
  const std::vector<std::string> other_words{"a", "bb", "d"};
  EXPECT_TRUE(vorel::detail::same_genes(words.data(), words.data(), 3));
  EXPECT_FALSE(vorel::detail::same_genes(words.data(), other_words.data(), 3));
}

} // namespace
