// Operators for permutations: order and partially mapped crossover, swap and
// inversion mutation, random permutations.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using Tour = std::vector<int>;

// Takes the tour by value, so it can lower the genes in place without touching the caller's copy:
// {2, 1, 3} comes back as {1, 0, 2}. The tables below stay 1-based like the textbook, while the
// operators work on genes from 0.
Tour minus_one(Tour t) {
  for (int &g : t) {
    --g;
  }
  return t;
}

// Sorts a copy, after which gene i must stand at index i. A repeated, negative or too large gene
// breaks that somewhere: {0, 0, 1, 2} fails at index 1, where 0 stands. An empty tour passes.
bool is_permutation(const Tour &t) {
  Tour sorted = t;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != static_cast<int>(i)) {
      return false;
    }
  }
  return true;
}

// Davis's example, 1-based in the literature: cuts after the third and the
// seventh gene. Cut positions 3 and 6 come from the draws 3 and 5 (the second
// position is drawn among the 8 others and moved past the first).
const Tour davis_a = minus_one({1, 2, 3, 4, 5, 6, 7, 8, 9});
const Tour davis_b = minus_one({4, 5, 2, 1, 8, 7, 6, 9, 3});
const std::vector<int> davis_cuts{3, 5};

TEST(PermutationCrossover, ReproduceTheTextbookChildren) {
  struct Case {
    const char *name;
    vorel::Callback<void(int *, int *)> cross;
    Tour first;
    Tour second;
  };
  // The first OX child keeps 4 5 6 7 from its own parent and takes the rest from the other, read
  // from the second cut on: 9 3 2 1 8, placed from the eighth gene and wrapping to the front. The
  // first PMX child takes 1 8 7 6 from the other parent instead, so its outer 1 becomes 4 and its
  // outer 8 becomes 5.
  const Case cases[] = {
      {"OX", vorel::OrderCrossover<int>(9), minus_one({2, 1, 8, 4, 5, 6, 7, 9, 3}),
       minus_one({3, 4, 5, 1, 8, 7, 6, 9, 2})},
      {"PMX", vorel::PartiallyMappedCrossover<int>(9), minus_one({4, 2, 3, 1, 8, 7, 6, 5, 9}),
       minus_one({1, 8, 2, 4, 5, 6, 7, 9, 3})},
  };
  for (const Case &c : cases) {
    Tour a = davis_a;
    Tour b = davis_b;
    vorel::DrawScript script(davis_cuts);
    c.cross(a.data(), b.data());
    // Both draws must have been used, otherwise the cuts were not those of the example.
    EXPECT_EQ(script.remaining(), 0u) << c.name;
    EXPECT_EQ(a, c.first) << c.name;
    EXPECT_EQ(b, c.second) << c.name;
  }
}

TEST(PermutationCrossover, ChildrenAreAlwaysPermutations) {
  vorel::srand(21);
  for (int n = 1; n <= 24; ++n) {
    const vorel::RandomPermutation<int> shuffle(n);
    const vorel::OrderCrossover<int> ox(n);
    const vorel::PartiallyMappedCrossover<int> pmx(n);
    // Even k crosses with ox and odd k with pmx, 100 pairs each per length. The cast to Callback
    // gives the two operators a common type to choose from.
    for (int k = 0; k < 200; ++k) {
      Tour a(static_cast<std::size_t>(n));
      Tour b(static_cast<std::size_t>(n));
      shuffle(a.data());
      shuffle(b.data());
      (k % 2 == 0 ? vorel::Callback<void(int *, int *)>(ox) : pmx)(a.data(), b.data());
      ASSERT_TRUE(is_permutation(a) && is_permutation(b)) << "length " << n;
    }
  }
}

TEST(PermutationCrossover, RefusesChromosomesThatAreNotPermutationsAndChangesNeither) {
  const Tour good{2, 0, 3, 1};
  // In turn: 0 twice and no 3, a gene above the range, a gene below it, and 3 twice with no 0.
  const Tour bad[] = {{0, 0, 1, 2}, {0, 1, 2, 4}, {-1, 0, 1, 2}, {3, 2, 1, 3}};
  const vorel::OrderCrossover<int> ox(4);
  const vorel::PartiallyMappedCrossover<int> pmx(4);
  for (const Tour &t : bad) {
    // The bad parent stands first, then second, so an operator that wrote to one parent before it
    // had checked the other would be caught.
    for (bool bad_first : {true, false}) {
      Tour a = bad_first ? t : good;
      Tour b = bad_first ? good : t;
      EXPECT_THROW(ox(a.data(), b.data()), std::invalid_argument);
      EXPECT_THROW(pmx(a.data(), b.data()), std::invalid_argument);
      // Compared after both operators ran on the same vectors, so a change by either one shows.
      EXPECT_EQ(a, bad_first ? t : good);
      EXPECT_EQ(b, bad_first ? good : t);
    }
  }
  EXPECT_THROW(vorel::OrderCrossover<int>(0), std::invalid_argument);
  EXPECT_THROW(vorel::InversionMutation<int>(-2), std::invalid_argument);
}

TEST(PermutationMutation, SwapAndInversionMoveTheDrawnPositions) {
  struct Case {
    const char *name;
    vorel::Callback<void(int *)> mutate;
    std::vector<int> draws;
    Tour after;
  };
  // The second position is drawn among the 5 others and moves up by one when it is not below the
  // first. Draws 1 and 3 thus mean positions 1 and 4, and draws 2 and 2 mean 2 and 3, while in 5
  // and 0 the second stays 0.
  const Case cases[] = {
      {"inversion of 1 to 4", vorel::InversionMutation<int>(6), {1, 3}, {0, 4, 3, 2, 1, 5}},
      {"inversion, positions drawn high first",
       vorel::InversionMutation<int>(6),
       {5, 0},
       {5, 4, 3, 2, 1, 0}},
      {"swap of 0 and 4", vorel::SwapMutation<int>(6), {4, 0}, {4, 1, 2, 3, 0, 5}},
      {"swap of neighbours", vorel::SwapMutation<int>(6), {2, 2}, {0, 1, 3, 2, 4, 5}},
  };
  for (const Case &c : cases) {
    Tour t{0, 1, 2, 3, 4, 5};
    vorel::DrawScript script(c.draws);
    c.mutate(t.data());
    EXPECT_EQ(script.remaining(), 0u) << c.name;
    EXPECT_EQ(t, c.after) << c.name;
  }
  Tour one{0};
  // A tour of one gene has no second position to pick, so the script holds no draws and the gene
  // must stay as it is.
  vorel::DrawScript none({});
  vorel::SwapMutation<int>(1)(one.data());
  vorel::InversionMutation<int>(1)(one.data());
  EXPECT_EQ(one, Tour{0});
}

TEST(RandomPermutation, EveryGeneIsEquallyLikelyInEveryPlace) {
  // Each of 4 genes lands in place 0 a quarter of the time; the tolerance is
  // about 9 standard deviations, and a shuffle that left genes in place
  // would be off by 0.75.
  const vorel::RandomPermutation<int> shuffle(4);
  vorel::srand(5);
  std::vector<double> first(4, 0.0);
  const int draws = 40000;
  for (int k = 0; k < draws; ++k) {
    Tour t(4);
    shuffle(t.data());
    ASSERT_TRUE(is_permutation(t));
    // Each hit adds 1/40000, so first[g] ends as the share of shuffles that put gene g in place 0.
    first[static_cast<std::size_t>(t[0])] += 1.0 / draws;
  }
  for (double f : first) {
    EXPECT_NEAR(f, 0.25, 0.02);
  }
}

/// Cities on a circle: the optimal tour visits them in angular order.
double circle_tour(const int *tour, int n) {
  constexpr double pi = 3.14159265358979323846;
  double length = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * pi * tour[i] / n;
    // The modulus closes the tour: after the last city, i + 1 equals n and wraps to the first.
    const double b = 2 * pi * tour[(i + 1) % n] / n;
    length += std::hypot(std::cos(a) - std::cos(b), std::sin(a) - std::sin(b));
  }
  return length;
}

TEST(PermutationTribe, FindsTheShortestTourRoundACircle) {
  constexpr int n = 12;
  vorel::Callbacks<int> c;
  c.fitness = [](int *tour) { return static_cast<float>(circle_tour(tour, n)); };
  c.random = vorel::RandomPermutation<int>(n);
  c.crossover = vorel::OrderCrossover<int>(n);
  c.mutate = vorel::InversionMutation<int>(n);
  vorel::srand(3);
  vorel::Population<int> tribe(40, n, c);
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_selection(vorel::tournament(3));
  tribe.set_elites(1);
  tribe.set_crossover_rate(0.9f);
  tribe.set_mutation_rate(0.5f);
  Tour in_order(n);
  std::iota(in_order.begin(), in_order.end(), 0);
  const auto optimum = static_cast<float>(circle_tour(in_order.data(), n));
  // The same circle begun at another city or walked backwards adds its sides in another order and
  // may round differently, so the target lies a millionth above the computed optimum.
  EXPECT_TRUE(tribe.run(optimum * 1.000001f, 300));
  const int *best = tribe.get_all_time_best();
  EXPECT_TRUE(is_permutation(Tour(best, best + n)));
}

} // namespace
