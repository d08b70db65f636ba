// vorel/pareto.hpp against the slow models of support/pareto_model.hpp on
// random and adversarial sets, and against values worked out by hand.
#include "support/pareto_model.hpp"

#include <vorel/pareto.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Compares false with every number and with itself, so an expected result that holds one could
// never pass an equality check.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using Points = std::vector<double>;
using Sizes = std::vector<std::size_t>;

/// A way to make a set of `n` points of `m` objectives.
struct Shape {
  const char *name;
  // Returns n * m values point by point, objective j of point i at i * m + j. It draws from the
  // caller's generator, so a set depends on the sets made before it.
  std::function<Points(std::mt19937_64 &, std::size_t n, std::size_t m)> make;
};

Points uniform(std::mt19937_64 &g, std::size_t n, std::size_t m) {
  std::uniform_real_distribution<double> u(0, 1);
  Points p(n * m);
  for (double &v : p) {
    v = u(g);
  }
  return p;
}

/// Values from a few levels: many ties in each objective and duplicates.
Points grid(std::mt19937_64 &g, std::size_t n, std::size_t m) {
  // Both ends are included: the levels are 0, 1, 2 and 3, which a double holds exactly.
  std::uniform_int_distribution<int> level(0, 3);
  Points p(n * m);
  for (double &v : p) {
    v = level(g);
  }
  return p;
}

// The list is built on the first call and shared afterwards. Tests pick their own m and n, so a
// shape has to work for n = 0 and for m = 1.
const std::vector<Shape> &shapes() {
  static const std::vector<Shape> all = {
      {"uniform", uniform},
      {"grid", grid},
      {"duplicates of three points",
       [](std::mt19937_64 &g, std::size_t n, std::size_t m) {
         // Three points are drawn even when n is smaller, so the generator advances equally for
         // every n.
         const Points base = uniform(g, 3, m);
         Points p;
         for (std::size_t i = 0; i < n; ++i) {
           // i % 3 * m groups as (i % 3) * m: with m = 2, point 4 copies base point 1, the values
           // at 2 and 3.
           p.insert(p.end(), base.begin() + std::ptrdiff_t(i % 3 * m),
                    base.begin() + std::ptrdiff_t(i % 3 * m + m));
         }
         return p;
       }},
      {"first objective tied",
       [](std::mt19937_64 &g, std::size_t n, std::size_t m) {
         Points p = uniform(g, n, m);
         for (std::size_t i = 0; i < n; ++i) {
           // With m = 1 this makes all the points equal.
           p[i * m] = 0.5;
         }
         return p;
       }},
      {"last objective tied",
       [](std::mt19937_64 &g, std::size_t n, std::size_t m) {
         Points p = grid(g, n, m);
         for (std::size_t i = 0; i < n; ++i) {
           // Negative zero equals 0.0 in comparisons but has another sign bit, so code that
           // compared bits would tell the two apart.
           p[i * m + m - 1] = -0.0;
         }
         return p;
       }},
      {"one front on a hyperplane",
       [](std::mt19937_64 &g, std::size_t n, std::size_t m) {
         Points p = uniform(g, n, m);
         for (std::size_t i = 0; i < n; ++i) {
           double sum = 0;
           for (std::size_t j = 0; j + 1 < m; ++j) {
             sum += p[i * m + j];
           }
           // The objectives of each point add up to m, apart from rounding, so a point lower in
           // one objective is higher in another and none dominates. With m = 3, 0.2 and 0.5 give a
           // last value of 2.3. With m = 1 the sum is empty and every point is 1.
           p[i * m + m - 1] = static_cast<double>(m) - sum;
         }
         return p;
       }},
      {"a chain, each point dominating the next",
       [](std::mt19937_64 &g, std::size_t n, std::size_t m) {
         Points p(n * m);
         std::vector<double> t(n);
         for (std::size_t i = 0; i < n; ++i) {
           t[i] = static_cast<double>(i);
         }
         // Shuffled so that the order of the indices says nothing about the order of the fronts.
         std::shuffle(t.begin(), t.end(), g);
         for (std::size_t i = 0; i < n; ++i) {
           for (std::size_t j = 0; j < m; ++j) {
             // A smaller t is smaller in every objective, so the point dominates all those with a
             // larger t, and n points form n fronts of one.
             p[i * m + j] = t[i] + static_cast<double>(j);
           }
         }
         return p;
       }},
      {"NaN, infinities and signed zeros among grid values",
       [](std::mt19937_64 &g, std::size_t n, std::size_t m) {
         Points p = grid(g, n, m);
         std::uniform_int_distribution<int> pick(0, 9);
         for (double &v : p) {
           const int k = pick(g);
           // Four of the ten draws replace the value, one each for NaN, the two infinities and
           // negative zero; the other six keep the grid level.
           v = k == 0 ? nan : k == 1 ? inf : k == 2 ? -inf : k == 3 ? -0.0 : v;
         }
         return p;
       }},
  };
  return all;
}

TEST(ParetoDominance, FollowsTheDefinitionCaseByCase) {
  struct Case {
    std::vector<double> a, b;
    bool a_over_b;
  };
  // Smaller is better, and one strictly smaller objective is needed, so equal points do not
  // dominate, nor do zeros that differ in sign. A point with a NaN loses to any point without one,
  // even where its other objective is lower, as in {1, 2} over {nan, 0}. Two points with NaNs
  // leave each other alone.
  const std::vector<Case> cases = {
      {{1, 2}, {2, 3}, true},
      {{1, 3}, {2, 2}, false},
      {{1, 2}, {1, 2}, false},
      {{1, 2}, {1, 3}, true},
      {{0.0, 1}, {-0.0, 1}, false},
      {{-inf, 5}, {0, 5}, true},
      {{1, 2}, {nan, 0}, true},
      {{nan, 0}, {1, 2}, false},
      {{nan, 0}, {nan, 1}, false},
      {{5, 5, 5}, {5, 5, 6}, true},
      {{5}, {6}, true},
      {{6}, {5}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " over " + ::testing::PrintToString(c.b));
    EXPECT_EQ(vorel::pareto_dominates(c.a.data(), c.b.data(), c.a.size()), c.a_over_b);
    // The model is held to the same table because later tests trust models as their reference.
    EXPECT_EQ(support::model_dominates(c.a.data(), c.b.data(), c.a.size()), c.a_over_b);
  }
}

TEST(ParetoRanks, MatchPeelingAndTheQuadraticSortOnEveryShape) {
  // A fixed seed repeats the same sets on each run with one standard library. The distributions
  // may be implemented differently in another, so failing sets need not carry over.
  std::mt19937_64 g(20021);
  for (const Shape &shape : shapes()) {
    for (std::size_t m = 1; m <= 5; ++m) {
      // The small sizes reach the empty set, a single point and the first few comparisons; 120
      // gives room for many fronts.
      for (const std::size_t n : Sizes{0, 1, 2, 3, 17, 120}) {
        SCOPED_TRACE(std::string(shape.name) + ", m " + std::to_string(m) + ", n " +
                     std::to_string(n));
        const Points p = shape.make(g, n, m);
        const std::vector<int> fast = vorel::pareto_ranks(p, m);
        ASSERT_EQ(fast, support::model_ranks(p, m));
        // A second, independent answer: both references must agree with the result in every rank.
        ASSERT_EQ(fast, support::quadratic_ranks(p, m));
      }
    }
  }
}

TEST(ParetoRanks, PutPointsWithANanInOneLastFront) {
  // The points are (nan, 0), (3, 3), (0, nan), (1, 1), (2, 2), (1, 1). The two copies of (1, 1)
  // share rank 0, (2, 2) is 1 and (3, 3) is 2, which leaves 3 for both NaN points.
  const Points p = {nan, 0, 3, 3, 0, nan, 1, 1, 2, 2, 1, 1};
  EXPECT_EQ(vorel::pareto_ranks(p, 2), (std::vector<int>{3, 2, 3, 0, 1, 0}));
  // With no ordinary points ahead of it, the NaN front is front 0.
  const Points only_nan = {nan, 1, 2, nan};
  EXPECT_EQ(vorel::pareto_ranks(only_nan, 2), (std::vector<int>{0, 0}));
}

TEST(ParetoFronts, GroupTheRanksInIndexOrder) {
  std::mt19937_64 g(7);
  for (const std::size_t m : Sizes{2, 3, 4}) {
    const Points p = grid(g, 60, m);
    const std::vector<int> rank = vorel::pareto_ranks(p, m);
    const auto fronts = vorel::pareto_fronts(p, m);
    std::size_t total = 0;
    for (std::size_t k = 0; k < fronts.size(); ++k) {
      // Ranks have no gaps, so a front without members would be an error.
      ASSERT_FALSE(fronts[k].empty());
      EXPECT_TRUE(std::is_sorted(fronts[k].begin(), fronts[k].end()));
      for (const std::size_t i : fronts[k]) {
        EXPECT_EQ(rank[i], static_cast<int>(k));
      }
      total += fronts[k].size();
    }
    // A point left out of its front would make the sum fall short.
    EXPECT_EQ(total, 60u);
  }
  EXPECT_TRUE(vorel::pareto_fronts({}, 2).empty());
}

TEST(ConstrainedRanks, MatchPeelingUnderDebsRules) {
  std::mt19937_64 g(2002);
  // Four of the nine entries are zero, so nearly half the points are feasible. The repeated 1
  // gives ties between infeasible points, and an infinite violation is valid input.
  const std::vector<double> levels = {0, 0, 0, 0, 0.5, 1, 1, 2, inf};
  std::uniform_int_distribution<std::size_t> pick(0, levels.size() - 1);
  for (const Shape &shape : shapes()) {
    for (const std::size_t m : Sizes{1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(shape.name) + ", m " + std::to_string(m));
      const Points p = shape.make(g, 50, m);
      std::vector<double> violation(50);
      for (double &v : violation) {
        v = levels[pick(g)];
      }
      ASSERT_EQ(vorel::constrained_ranks(p, m, violation),
                support::model_constrained_ranks(p, m, violation));
    }
  }
}

TEST(ConstrainedDominance, FeasibleFirstThenLessViolation) {
  const double a[] = {5, 5};
  // b is better in both objectives, so wherever a wins below, the violation alone decided it.
  const double b[] = {1, 1};
  EXPECT_TRUE(vorel::constrained_dominates(a, 0, b, 0.1, 2));
  EXPECT_FALSE(vorel::constrained_dominates(b, 0.1, a, 0, 2));
  EXPECT_TRUE(vorel::constrained_dominates(a, 1, b, 2, 2));
  // With equal violations there is nothing in favour of a, whose objectives are worse too.
  EXPECT_FALSE(vorel::constrained_dominates(a, 2, b, 2, 2));
  // Both are feasible, so the objectives decide.
  EXPECT_TRUE(vorel::constrained_dominates(b, 0, a, 0, 2));
}

TEST(Crowding, MatchesThePaperByHand) {
  // One front of four points on a line: ends infinite, the inner ones the
  // sum over both objectives of the neighbours' gap over the range.
  const Points p = {0, 4, 1, 3, 3, 1, 4, 0};
  // Both objectives range over 4. Point 1 lies between 0 and 3 in the first and between 4 and 1 in
  // the second, a gap of 3 each time, which gives 3/4 twice.
  const std::vector<double> d = vorel::crowding_distances(p, 2, {0, 1, 2, 3});
  EXPECT_EQ(d[0], inf);
  EXPECT_EQ(d[3], inf);
  EXPECT_DOUBLE_EQ(d[1], 3.0 / 4 + 3.0 / 4);
  EXPECT_DOUBLE_EQ(d[2], 3.0 / 4 + 3.0 / 4);
}

TEST(Crowding, HandlesSmallFrontsZeroRangesAndNan) {
  struct Case {
    const char *name;
    Points p;
    // Indices into p. The expected distances follow the order of this list, not the order of the
    // points.
    std::vector<std::size_t> front;
    std::vector<double> expected;
  };
  // In the NaN case the other three points are (0, 2), (1, 1), (2, 0), so the middle one gets 2/2
  // + 2/2 = 2 as if the NaN point were absent. With one zero range only the second objective
  // counts, (3 - 0) / 3 = 1. Out of order, point 1 lies between points 0 and 3 and gets 4/4 + 4/4
  // = 2.
  const std::vector<Case> cases = {
      {"one member", {1, 2}, {0}, {inf}},
      {"two members", {1, 2, 2, 1}, {0, 1}, {inf, inf}},
      {"empty front", {1, 2}, {}, {}},
      {"zero range in both objectives: only the ends count",
       {1, 1, 1, 1, 1, 1},
       {0, 1, 2},
       {inf, 0, inf}},
      {"zero range in one objective", {1, 0, 1, 1, 1, 3}, {0, 1, 2}, {inf, 1, inf}},
      {"a NaN member gets 0 and leaves the rest alone",
       {0, 2, nan, 1, 1, 1, 2, 0},
       {0, 1, 2, 3},
       {inf, 0, 2, inf}},
      {"an infinite range adds nothing inside", {0, -inf, 1, 1, inf, 2}, {0, 1, 2}, {inf, 0, inf}},
      {"members given out of order", {0, 4, 1, 3, 3, 1, 4, 0}, {3, 1, 0}, {inf, 2, inf}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> d = vorel::crowding_distances(c.p, 2, c.front);
    // Fatal, because the loop below indexes both lists by the same k.
    ASSERT_EQ(d.size(), c.expected.size());
    for (std::size_t k = 0; k < d.size(); ++k) {
      EXPECT_DOUBLE_EQ(d[k], c.expected[k]) << k;
    }
    EXPECT_EQ(d, support::model_crowding(c.p, 2, c.front));
  }
}

TEST(Crowding, MatchesTheModelOnEveryShape) {
  std::mt19937_64 g(99);
  for (const Shape &shape : shapes()) {
    for (const std::size_t m : Sizes{1, 2, 3, 5}) {
      SCOPED_TRACE(std::string(shape.name) + ", m " + std::to_string(m));
      const Points p = shape.make(g, 40, m);
      // The fronts come from the library's own sort, so copies and the last front of NaN points
      // are covered as well.
      for (const auto &front : vorel::pareto_fronts(p, m)) {
        const std::vector<double> fast = vorel::crowding_distances(p, m, front);
        const std::vector<double> model = support::model_crowding(p, m, front);
        ASSERT_EQ(fast.size(), model.size());
        for (std::size_t k = 0; k < fast.size(); ++k) {
          // The same sums in the same order: equal, not merely close.
          ASSERT_EQ(fast[k], model[k]) << k;
        }
      }
    }
  }
}

TEST(Crowding, MatchesTheModelWhereOneObjectiveReversesTheOther) {
  // Sets in which an objective's order is the one before it reversed (the
  // shape of every two-objective front), with copies and ties in either
  // objective, members listed out of order, and sets where it only nearly
  // holds.
  struct Case {
    const char *name;
    Points p;
    std::size_t m;
  };
  // Sorted by the first objective, the copies case has second values 9, 5, 5, 3, 3, 1, 1, a full
  // reversal with ties. In the case one step out of order they run 4, 3, 3.5, 1, 0. There (2, 3.5)
  // is dominated by (1, 3): the members passed in need not form a true front.
  const std::vector<Case> cases = {
      {"a front with copies", {3, 1, 1, 5, 2, 3, 1, 5, 2, 3, 0, 9, 3, 1}, 2},
      {"ties in the first objective only", {1, 5, 1, 4, 2, 3, 2, 2, 4, 1}, 2},
      {"ties in the second objective only", {1, 5, 2, 5, 3, 1, 4, 1, 5, 0}, 2},
      {"one step out of order", {0, 4, 1, 3, 2, 3.5, 3, 1, 4, 0}, 2},
      {"the third objective reverses the second", {0, 1, 3, 1, 2, 2, 2, 3, 1, 3, 3, 1, 4, 4, 0}, 3},
      {"infinite ends", {-inf, inf, 0, 1, 1, 0, inf, -inf}, 2},
  };
  std::mt19937_64 g(5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> front(c.p.size() / c.m);
    for (std::size_t i = 0; i < front.size(); ++i) {
      front[i] = i;
    }
    // The first pass lists the members by index and the other five use shuffled lists. Order
    // matters with copies, since equal points can receive different distances.
    for (int order = 0; order < 6; ++order) {
      EXPECT_EQ(vorel::crowding_distances(c.p, c.m, front),
                support::model_crowding(c.p, c.m, front))
          << "order " << order;
      std::shuffle(front.begin(), front.end(), g);
    }
  }
}

TEST(Hypervolume, ByHand) {
  struct Case {
    const char *name;
    Points p;
    std::size_t m;
    Points ref;
    double volume;
  };
  // The volume is the part of space that some point dominates, up to ref. In the staircase two
  // areas of 2 overlap in 1, so 3. The three corners each span a box of 2 and share one unit cube,
  // so 1 + 3 = 4; the four corners in four dimensions give 1 + 4 = 5 in the same way.
  const std::vector<Case> cases = {
      {"empty", {}, 2, {1, 1}, 0},
      {"one objective", {3, 1, 2}, 1, {4}, 3},
      {"one square", {0, 0}, 2, {2, 3}, 6},
      {"a staircase of two", {0, 1, 1, 0}, 2, {2, 2}, 3},
      {"a dominated point and a duplicate add nothing", {0, 1, 1, 0, 1, 1, 0, 1}, 2, {2, 2}, 3},
      {"points on or beyond the reference add nothing", {2, 0, 0, 5, 1, 1}, 2, {2, 2}, 1},
      {"a cube", {0, 0, 0}, 3, {2, 2, 2}, 8},
      {"three unit corners of a cube", {0, 1, 1, 1, 0, 1, 1, 1, 0}, 3, {2, 2, 2}, 4},
      {"a four-cube", {0, 0, 0, 0}, 4, {2, 2, 2, 2}, 16},
      {"four unit corners of a four-cube",
       {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0},
       4,
       {2, 2, 2, 2},
       5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(vorel::hypervolume(c.p, c.m, c.ref), c.volume);
  }
}

TEST(Hypervolume, MatchesTheGridModelOnEveryShape) {
  std::mt19937_64 g(31);
  for (const Shape &shape : shapes()) {
    // The skip goes by the first letter of the shape's name, so any other shape whose name starts
    // with N would be left out too.
    if (shape.name[0] == 'N') {
      continue; // hypervolume refuses what is not finite; see below
    }
    for (std::size_t m = 1; m <= 5; ++m) {
      // A grid of n values per objective has about n^m cells: 25^5 is near ten million, while 9^5
      // is 59049.
      const std::size_t n = m <= 3 ? 25 : 9;
      SCOPED_TRACE(std::string(shape.name) + ", m " + std::to_string(m));
      const Points p = shape.make(g, n, m);
      // Some shapes reach past this corner and some stay inside. For m = 2 it is 2.5, so grid
      // level 3 falls outside, while the hyperplane's last objective is at most m and stays
      // within.
      const Points ref(m, m == 1 ? 1.2 : static_cast<double>(m) + 0.5);
      const double model = support::grid_hypervolume(p, m, ref);
      // The tolerance is relative for volumes above 1 and absolute below, so a volume of zero does
      // not demand an exact match.
      EXPECT_NEAR(vorel::hypervolume(p, m, ref), model, 1e-12 * std::max(1.0, model));
    }
  }
}

TEST(Indicators, IgdAndIgdPlusByHand) {
  const Points reference = {0, 1, 1, 0};
  struct Case {
    const char *name;
    Points p;
    double igd, igd_plus;
  };
  // IGD averages the distance from each reference point to its nearest point; IGD+ counts only the
  // objectives in which that point is worse. From (0, 1) to (0.5, 0.5) the differences are 0.5 and
  // -0.5: the square root of 0.5 for IGD, but 0.5 for IGD+. Hence (0, 0) scores 1 and 0.
  const std::vector<Case> cases = {
      {"the reference itself", {0, 1, 1, 0}, 0, 0},
      {"one point between", {0.5, 0.5}, std::sqrt(0.5), std::sqrt(0.25)},
      {"a point that dominates the reference", {0, 0}, 1, 0},
      {"a point that the reference dominates", {1, 1}, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(vorel::igd(c.p, 2, reference), c.igd);
    EXPECT_DOUBLE_EQ(vorel::igd_plus(c.p, 2, reference), c.igd_plus);
  }
}

std::size_t binomial(std::size_t n, std::size_t k) {
  std::size_t r = 1;
  for (std::size_t i = 1; i <= k; ++i) {
    // Multiplying first keeps the division exact, since after step i r is the binomial of n - k +
    // i over i. For n = 5, k = 2 it goes 4, then 4 * 5 / 2 = 10. k must not exceed n.
    r = r * (n - k + i) / i;
  }
  return r;
}

TEST(ReferenceDirections, DasDennisCoverTheSimplexLattice) {
  for (std::size_t m = 1; m <= 6; ++m) {
    for (const std::size_t h : Sizes{1, 2, 4, 7}) {
      SCOPED_TRACE("m " + std::to_string(m) + ", h " + std::to_string(h));
      const std::vector<double> w = vorel::das_dennis_directions(m, h);
      // One direction for each way to split h units among m objectives: m = 3, h = 4 gives 15
      // directions, so 45 values.
      ASSERT_EQ(w.size(), m * binomial(h + m - 1, m - 1));
      std::vector<std::vector<long>> seen;
      for (std::size_t i = 0; i < w.size() / m; ++i) {
        double sum = 0;
        std::vector<long> units;
        for (std::size_t j = 0; j < m; ++j) {
          sum += w[i * m + j];
          const double u = w[i * m + j] * static_cast<double>(h);
          EXPECT_NEAR(u, std::round(u), 1e-9);
          // Whole multiples of 1/h can be compared exactly, which the rounded weights could not.
          units.push_back(std::lround(u));
        }
        EXPECT_NEAR(sum, 1, 1e-12);
        seen.push_back(units);
      }
      // Distinct, in falling lexicographic order of the multiples.
      EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
      // In a sorted list equal entries are neighbours, so this finds any repeat.
      EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    }
  }
}

TEST(ReferenceDirections, TwoLayersPutTheInnerOneHalfwayToTheCentre) {
  const std::size_t m = 8;
  const std::vector<double> w = vorel::two_layer_directions(m, 3, 2);
  const std::vector<double> outer = vorel::das_dennis_directions(m, 3);
  const std::vector<double> inner = vorel::das_dennis_directions(m, 2);
  ASSERT_EQ(w.size(), outer.size() + inner.size());
  // The outer layer comes first and is unchanged to the last bit.
  EXPECT_TRUE(std::equal(outer.begin(), outer.end(), w.begin()));
  for (std::size_t k = 0; k < inner.size(); ++k) {
    // Each inner weight moves halfway to 1/8: a 1 becomes 0.5625 and a 0 becomes 0.0625, so (1, 0,
    // ..., 0) still sums to 1.
    EXPECT_NEAR(w[outer.size() + k], 1.0 / m + (inner[k] - 1.0 / m) / 2, 1e-15);
  }
}

TEST(ParetoArchive, HoldsExactlyTheNonDominatedPointsOfferedSoFar) {
  std::mt19937_64 g(5);
  for (const std::size_t m : Sizes{1, 2, 3, 4}) {
    SCOPED_TRACE("m " + std::to_string(m));
    const Points p = grid(g, 80, m);
    vorel::ParetoArchive<std::size_t> archive(m);
    for (std::size_t i = 0; i < 80; ++i) {
      // The item is the index of the point, which lets the checks below tell which copy was kept.
      archive.insert(&p[i * m], i);
      // The model: the first copy of each point of rank 0 among those so far.
      const Points so_far(p.begin(), p.begin() + std::ptrdiff_t((i + 1) * m));
      const std::vector<int> rank = support::model_ranks(so_far, m);
      std::vector<std::size_t> expected;
      for (std::size_t k = 0; k <= i; ++k) {
        // Rank 0 is worked out afresh over the points so far, so a point kept earlier drops out
        // once a later one dominates it.
        bool first = rank[k] == 0;
        for (std::size_t e = 0; e < expected.size() && first; ++e) {
          first = !std::equal(&p[k * m], &p[k * m] + m, &p[expected[e] * m]);
        }
        if (first) {
          expected.push_back(k);
        }
      }
      ASSERT_EQ(archive.size(), expected.size());
      for (std::size_t e = 0; e < expected.size(); ++e) {
        // Compared place by place: the archive must keep its survivors in the order they were
        // offered.
        ASSERT_EQ(archive.item(e), expected[e]);
        ASSERT_TRUE(std::equal(archive.point(e), archive.point(e) + m, &p[expected[e] * m]));
      }
    }
  }
}

TEST(ParetoArchive, KeepsItemsWholeWhenPointsStayWhereTheyAre) {
  // Items that own memory: moving one onto itself would empty it.
  vorel::ParetoArchive<std::vector<int>> archive(2);
  const std::vector<double> a = {1, 3};
  const std::vector<double> b = {3, 1};
  const std::vector<double> c = {2, 2};
  // None of these four dominates another, so each insertion keeps all the earlier items in place.
  const std::vector<double> d = {0.5, 3.5};
  EXPECT_TRUE(archive.insert(a.data(), {1, 1}));
  EXPECT_TRUE(archive.insert(b.data(), {2, 2}));
  EXPECT_TRUE(archive.insert(c.data(), {3, 3}));
  EXPECT_TRUE(archive.insert(d.data(), {4, 4}));
  ASSERT_EQ(archive.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(archive.item(i), (std::vector<int>(2, static_cast<int>(i) + 1)));
  }
  const std::vector<double> e = {2.5, 0.5}; // drops b alone: c and d move down one place
  // (2.5, 0.5) dominates (3, 1), while a, c and d are each lower in the first objective. The order
  // becomes a, c, d, e.
  EXPECT_TRUE(archive.insert(e.data(), {5, 5}));
  ASSERT_EQ(archive.size(), 4u);
  EXPECT_EQ(archive.item(0), (std::vector<int>{1, 1}));
  EXPECT_EQ(archive.item(1), (std::vector<int>{3, 3}));
  EXPECT_EQ(archive.item(3), (std::vector<int>{5, 5}));
}

TEST(ParetoArchive, RefusesNanPoints) {
  vorel::ParetoArchive<int> archive(2);
  const std::vector<double> with_nan = {nan, 0};
  const std::vector<double> plain = {5, 5};
  // The archive is still empty, so the refusal comes from the NaN itself and not from a point that
  // dominates it.
  EXPECT_FALSE(archive.insert(with_nan.data(), 1));
  EXPECT_TRUE(archive.insert(plain.data(), 2));
  EXPECT_FALSE(archive.insert(with_nan.data(), 3));
  EXPECT_EQ(archive.size(), 1u);
  EXPECT_THROW(vorel::ParetoArchive<int>(0), std::invalid_argument);
}

TEST(ParetoBadInput, EveryFunctionRefusesWhatItCannotRead) {
  struct Case {
    const char *name;
    // The lambdas hold three by reference, so it has to be declared before the table and outlive
    // it.
    std::function<void()> call;
    bool length;
  };
  // Three points with m = 1, but a ragged set with m = 2.
  const Points three = {1, 2, 3};
  const std::vector<Case> cases = {
      {"no objectives", [&] { vorel::pareto_ranks(three, 0); }, false},
      {"values not a whole number of points", [&] { vorel::pareto_ranks(three, 2); }, false},
      {"fronts of a ragged set", [&] { vorel::pareto_fronts(three, 2); }, false},
      {"violations not one per point",
       [&] {
         vorel::constrained_ranks(three, 1, {0, 0});
       },
       false},
      {"a negative violation",
       [&] {
         vorel::constrained_ranks(three, 1, {0, -1, 0});
       },
       false},
      {"a NaN violation",
       [&] {
         vorel::constrained_ranks(three, 1, {0, nan, 0});
       },
       false},
      {"crowding of a ragged set", [&] { vorel::crowding_distances(three, 2, {0}); }, false},
      {"hypervolume's reference of the wrong size",
       [&] {
         vorel::hypervolume(three, 1, {1, 1});
       },
       false},
      {"hypervolume of a NaN",
       [&] {
         vorel::hypervolume({1, nan}, 2, {3, 3});
       },
       false},
      {"hypervolume of an infinity",
       [&] {
         vorel::hypervolume({1, -inf}, 2, {3, 3});
       },
       false},
      {"hypervolume's reference infinite",
       [&] {
         vorel::hypervolume({1, 1}, 2, {3, inf});
       },
       false},
      {"IGD of no points",
       [&] {
         vorel::igd({}, 2, {1, 1});
       },
       false},
      {"IGD against no reference",
       [&] {
         vorel::igd({1, 1}, 2, {});
       },
       false},
      {"IGD+ of a NaN",
       [&] {
         vorel::igd_plus({1, nan}, 2, {1, 1});
       },
       false},
      {"IGD of a ragged reference",
       [&] {
         vorel::igd({1, 1}, 2, three);
       },
       false},
      {"directions with no divisions", [] { vorel::das_dennis_directions(3, 0); }, false},
      {"directions of no objectives", [] { vorel::das_dennis_directions(0, 3); }, false},
      {"two layers with no inner divisions", [] { vorel::two_layer_directions(3, 2, 0); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(), std::invalid_argument);
  }
  // The valid indices are 0 to 2. This type and length_error are not kinds of invalid_argument, so
  // these calls stand outside the table.
  EXPECT_THROW(vorel::crowding_distances(three, 1, {3}), std::out_of_range);
  // This would be about 5.9e16 directions of 30 values, so the size has to be refused before any
  // memory is requested.
  EXPECT_THROW(vorel::das_dennis_directions(30, 30), std::length_error);
  // Each layer alone has 6,906,900 directions of 10 values, about 138 million values for the two
  // together.
  EXPECT_THROW(vorel::two_layer_directions(10, 19, 19), std::length_error);
}

} // namespace
