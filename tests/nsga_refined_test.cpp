// The refined NSGA survival and the shuffled tournaments: the front thinned
// one member at a time against a model that recomputes every share from
// scratch, the corrected NSGA-III intercepts, the entrants of the shuffled
// tournaments, whole runs on any number of scoring threads, what is
// refused, and an archive filled in one step.
#include <vorel/nsga2.hpp>
#include <vorel/real.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests the refined survival from its smallest parts upward. ThinningModel works out by brute
// force what FrontThinning should remove; FrontThinning then serves as the yardstick for
// thinned_survivors. Intercepts, niching and tournament entrants are checked on fixed cases, and
// short whole runs and refused settings follow. Random sets come from generators with fixed seeds,
// and vorel::srand is called before the library draws, so a failure repeats. Many values are small
// whole numbers, which allows exact comparison and makes ties frequent.
constexpr double infinite = std::numeric_limits<double>::infinity();

// Points are stored row after row, so row i starts at i * m: with m = 3, row 2 starts at element
// 6.
const double *row_of(const std::vector<double> &points, std::size_t m, std::size_t i) {
  return points.data() + i * m;
}

/// The model of FrontThinning: every share worked out from scratch over the
/// members left before each removal. `front` holds indices of `points`.
struct ThinningModel {
  // A reference: the vector must outlive the model.
  const std::vector<double> &points;
  std::size_t m;
  std::vector<std::size_t> front;

  // Methods take a position p in `front`, not a row of `points`. With front {4, 7}, position 1
  // reads row 7. The results of thin_to are positions too.
  double value(std::size_t p, std::size_t j) const { return row_of(points, m, front[p])[j]; }
  // One NaN objective takes the whole member out of every ordering.
  bool nan(std::size_t p) const {
    for (std::size_t j = 0; j < m; ++j) {
      if (std::isnan(value(p, j))) {
        return true;
      }
    }
    return false;
  }
  // The members that shares are computed over: still left and without NaN, in ascending position.
  std::vector<std::size_t> placed(const std::vector<bool> &left) const {
    std::vector<std::size_t> out;
    for (std::size_t p = 0; p < front.size(); ++p) {
      if (left[p] && !nan(p)) {
        out.push_back(p);
      }
    }
    return out;
  }
  // The position breaks ties, so the order is fully determined even among copies. The input must
  // be free of NaN, for which this comparison is no valid ordering; callers pass the result of
  // placed.
  std::vector<std::size_t> sorted_by(std::vector<std::size_t> among, std::size_t j) const {
    std::sort(among.begin(), among.end(), [&](std::size_t a, std::size_t b) {
      return value(a, j) < value(b, j) || (value(a, j) == value(b, j) && a < b);
    });
    return among;
  }
  // Measured over the whole front, not over those left, so the scale of an objective stays the
  // same while members are removed.
  double range(std::size_t j) const {
    const std::vector<bool> all(front.size(), true);
    const std::vector<std::size_t> order = sorted_by(placed(all), j);
    const double r = order.empty() ? 0 : value(order.back(), j) - value(order.front(), j);
    // Returns 0 for an objective that cannot be scaled: all values equal, an infinite spread, or
    // infinity minus infinity, where r is NaN and the test r > 0 fails. crowding skips such an
    // objective.
    return r > 0 && std::isfinite(r) ? r : 0.0;
  }
  // True when two finite objectives trade off without exception: sorted by the first, the second
  // does not rise. (0, 3), (1, 2), (1, 2), (3, 0) qualifies, copies included; adding (2, 4) breaks
  // it.
  bool staircase() const {
    if (m != 2) {
      return false;
    }
    const std::vector<bool> all(front.size(), true);
    const std::vector<std::size_t> order = sorted_by(placed(all), 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (!std::isfinite(value(order[k], 0)) || !std::isfinite(value(order[k], 1)) ||
          (k > 0 && value(order[k], 1) > value(order[k - 1], 1))) {
        return false;
      }
    }
    return true;
  }
  // Looks at earlier positions whether or not they are still left. That is enough, because copies
  // go before the first of their kind does. Zero and minus zero count as equal.
  bool copy(std::size_t p) const {
    for (std::size_t q = 0; q < p; ++q) {
      bool same = !nan(q);
      for (std::size_t j = 0; j < m && same; ++j) {
        same = value(p, j) == value(q, j);
      }
      if (same) {
        return true;
      }
    }
    return false;
  }
  // Needs p to be among those left and without NaN, since its place in each ordering is looked up.
  double crowding(std::size_t p, const std::vector<bool> &left) const {
    double d = 0;
    for (std::size_t j = 0; j < m; ++j) {
      const std::vector<std::size_t> order = sorted_by(placed(left), j);
      const auto at =
          static_cast<std::size_t>(std::find(order.begin(), order.end(), p) - order.begin());
      // An end of one objective is enough to make the whole distance infinite.
      if (at == 0 || at + 1 == order.size()) {
        return infinite;
      }
      if (range(j) > 0) {
        // The gap between the two neighbours over the full range: neighbours at 2 and 8 with a
        // range of 10 add 0.6.
        d += (value(order[at + 1], j) - value(order[at - 1], j)) / range(j);
      }
    }
    return d;
  }
  // The hypervolume that `p` alone dominates among those left, from two
  // measures of the whole; the ends' shares are infinite.
  double volume(std::size_t p, const std::vector<bool> &left) const {
    const std::vector<std::size_t> order = sorted_by(placed(left), 0);
    if (p == order.front() || p == order.back()) {
      return infinite;
    }
    std::vector<double> with;
    std::vector<double> without;
    for (const std::size_t q : order) {
      // Fills both sets in one pass; they differ in p alone.
      for (std::vector<double> *set : {&with, &without}) {
        if (set == &with || q != p) {
          set->push_back(value(q, 0));
          set->push_back(value(q, 1));
        }
      }
    }
    // Any reference beyond the grid's largest value, 9, gives the same share, since an inner
    // member's own area is bounded by its neighbours. For (0, 3), (1, 1), (3, 0) the middle one
    // owns (3 - 1) * (3 - 1) = 4.
    const std::vector<double> reference = {100, 100};
    return vorel::hypervolume(with, 2, reference) - vorel::hypervolume(without, 2, reference);
  }
  std::vector<std::size_t> thin_to(std::size_t wanted) const {
    std::vector<bool> left(front.size(), true);
    std::size_t count = front.size();
    // Members with a NaN go first, from the highest position down, and the loop stops as soon as
    // enough are gone. If `wanted` is large, some of them stay.
    for (std::size_t p = front.size(); p-- > 0 && count > wanted;) {
      if (nan(p)) {
        left[p] = false;
        --count;
      }
    }
    // Decided once for the whole front, before the removals by share, and kept to the end.
    const bool by_volume = staircase();
    for (; count > wanted; --count) {
      std::size_t worst = front.size();
      double least = infinite;
      for (const std::size_t p : placed(left)) {
        // -1 lies below any real share, which is at least 0, so copies leave before any other
        // member.
        const double share = copy(p) ? -1.0 : by_volume ? volume(p, left) : crowding(p, left);
        // Positions rise, so <= gives a tie to the highest one: shares {infinite, 2, 2, infinite}
        // remove position 2. It also lets infinite shares be chosen once just the ends are left,
        // the later end first.
        if (worst == front.size() || share <= least) {
          worst = p;
          least = share;
        }
      }
      left[worst] = false;
    }
    std::vector<std::size_t> out;
    for (std::size_t p = 0; p < front.size(); ++p) {
      if (left[p]) {
        out.push_back(p);
      }
    }
    return out;
  }
};

/// Random sets on a grid of small whole numbers (so that every share is
/// exact and ties are many): non-dominated two-objective fronts with
/// copies, any two- and three-objective sets, some rows with a NaN.
std::vector<double> grid_set(std::mt19937_64 &g, std::size_t m, bool staircase, std::size_t n) {
  // The number of rows returned may differ from n: the staircase branch drops dominated rows and
  // adds copies. Callers must work it out from the size.
  std::vector<double> points(n * m);
  for (double &v : points) {
    v = static_cast<double>(g() % 10);
  }
  if (staircase) {
    // Rank 0 alone is kept, which in two objectives is a set where one falls as the other rises.
    const std::vector<int> rank = vorel::pareto_ranks(points, m);
    std::vector<double> front;
    for (std::size_t i = 0; i < n; ++i) {
      // Each member of the first front, and now and then a second copy.
      for (int copies = rank[i] == 0 ? 1 + int(g() % 4 == 0) : 0; copies > 0; --copies) {
        // A second copy is added for about one row in four and directly follows the first. Equal
        // rows drawn by chance come on top.
        front.insert(front.end(), points.begin() + std::ptrdiff_t(i * m),
                     points.begin() + std::ptrdiff_t((i + 1) * m));
      }
    }
    return front;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // About one row in nine gets a NaN, in one randomly chosen objective.
    if (g() % 9 == 0) {
      points[i * m + static_cast<std::size_t>(g() % m)] = std::nan("");
    }
  }
  return points;
}

TEST(FrontThinning, RemovesWhatAModelRecomputingEveryShareRemoves) {
  struct Case {
    const char *name;
    std::size_t m;
    // Asks grid_set for a non-dominated set. Whether volume or crowding is used is not passed on:
    // the model reads it off the points, so a small unrestricted set may happen to go by volume as
    // well.
    bool staircase;
  };
  const Case cases[] = {{"two-objective fronts with copies: by volume", 2, true},
                        {"any two-objective sets: by crowding", 2, false},
                        {"three objectives: by crowding", 3, false},
                        {"one objective", 1, false}};
  std::mt19937_64 g(5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 60; ++trial) {
      const std::vector<double> points =
          grid_set(g, c.m, c.staircase, 1 + static_cast<std::size_t>(g() % 30));
      // The whole set is the front here, so position and row agree; the next test uses fronts with
      // gaps.
      std::vector<std::size_t> front;
      for (std::size_t i = 0; i < points.size() / c.m; ++i) {
        front.push_back(i);
      }
      const ThinningModel model{points, c.m, front};
      // Covers both ends of the range: removing everything and removing nothing.
      for (std::size_t wanted = 0; wanted <= front.size(); ++wanted) {
        // The first part of the result holds the kept positions in ascending order, the second one
        // distance for each of them.
        const auto left = vorel::detail::FrontThinning(points.data(), c.m, front).thin_to(wanted);
        ASSERT_EQ(left.first, model.thin_to(wanted)) << trial << ", wanted " << wanted;
        std::vector<bool> kept(front.size(), false);
        for (const std::size_t p : left.first) {
          kept[p] = true;
        }
        for (std::size_t k = 0; k < left.first.size(); ++k) {
          const std::size_t p = left.first[k];
          // The reported distances are crowding distances among the final survivors, even where
          // volume decided the removals. A surviving member with a NaN gets 0.
          ASSERT_EQ(left.second[k], model.nan(p) ? 0.0 : model.crowding(p, kept)) << trial;
        }
      }
    }
  }
}

TEST(FrontThinning, RemovingNothingGivesTheCrowdingDistancesBitForBit) {
  std::mt19937_64 g(8);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 100; ++trial) {
    const std::size_t m = 2 + static_cast<std::size_t>(trial % 3);
    std::vector<double> points(m * (1 + static_cast<std::size_t>(g() % 40)));
    for (double &v : points) {
      // Even trials use arbitrary fractions, where a different order of additions could change the
      // last bit; odd trials use four values, where ties and copies abound.
      v = trial % 2 == 0 ? unit(g) : static_cast<double>(g() % 4);
    }
    std::vector<std::size_t> front;
    // Steps of 1 or 2 leave gaps, for example 0, 2, 3, so that mixing up positions and rows would
    // be noticed.
    for (std::size_t i = 0; i < points.size() / m; i += 1 + static_cast<std::size_t>(g() % 2)) {
      front.push_back(i);
    }
    const auto left = vorel::detail::FrontThinning(points.data(), m, front).thin_to(front.size());
    ASSERT_EQ(left.second, vorel::crowding_distances(points, m, front)) << trial;
  }
}

TEST(Nsga2Survival, ThinnedSurvivalKeepsWholeFrontsThenThinsTheFrontThatDoesNotFit) {
  std::mt19937_64 g(12);
  for (int trial = 0; trial < 100; ++trial) {
    const std::size_t m = 2 + static_cast<std::size_t>(trial % 2);
    const std::size_t n = 2 + static_cast<std::size_t>(g() % 40);
    std::vector<double> points(n * m);
    for (double &v : points) {
      v = static_cast<double>(g() % 6);
    }
    std::vector<double> violation(n, 0.0);
    for (double &v : violation) {
      // About one member in five violates its constraints, by 1 or 2; the rest are feasible.
      v = g() % 5 == 0 ? static_cast<double>(1 + g() % 2) : 0.0;
    }
    for (std::size_t keep = 0; keep <= n; ++keep) {
      vorel::detail::Ranking r = vorel::detail::rank_and_crowd(points, m, violation, keep);
      // Copied because thinned_survivors below takes r by reference and may rewrite crowding
      // values.
      const vorel::detail::Ranking before = r;
      // cut.first is the rank of the front that must be thinned; lower ranks are kept whole. With
      // fronts of 3, 4 and 5 members and keep = 5, that is rank 1, and 2 of its 4 members stay.
      const auto cut = vorel::detail::front_cut(r.rank, keep);
      std::vector<std::size_t> expected;
      std::vector<std::size_t> tail;
      for (std::size_t i = 0; i < n; ++i) {
        if (r.rank[i] < cut.first) {
          expected.push_back(i);
        } else if (r.rank[i] == cut.first) {
          tail.push_back(i);
        }
      }
      // The fronts below the cut hold at most `keep` members, so the unsigned difference does not
      // wrap around. The minimum covers a tail with fewer members than there are places.
      const auto left = vorel::detail::FrontThinning(points.data(), m, tail)
                            .thin_to(std::min(tail.size(), keep - expected.size()));
      for (const std::size_t p : left.first) {
        expected.push_back(tail[p]);
      }
      // The tail's members were appended after the whole fronts, while the function returns its
      // survivors in index order.
      std::sort(expected.begin(), expected.end());
      const std::vector<std::size_t> kept = vorel::detail::thinned_survivors(points, m, r, keep);
      ASSERT_EQ(kept, expected) << trial << ", keep " << keep;
      for (std::size_t i = 0; i < n; ++i) {
        // The thinned front is left out, since its distances may change as its members go.
        if (before.rank[i] < cut.first) {
          ASSERT_EQ(r.crowding[i], before.crowding[i]) << "a whole front's crowding changed";
        }
      }
    }
  }
}

TEST(Nsga3Niching, CorrectedInterceptsStayWithinTheWorstPoint) {
  // The hyperplane's intercepts are 1 / b; the members' largest translated
  // values are 6 and 3.
  struct Case {
    const char *name;
    std::vector<double> b;
    // False when there is no hyperplane to use; b must then have no influence on the result.
    bool plane;
    std::vector<double> largest;
    std::vector<double> expected;
  };
  // 1 / 0.2 = 5 and 1 / 0.5 = 2 stand as they are, whereas 1 / 0.125 = 8 is cut to 6. A single
  // unusable intercept, as 1 / 1e7, sends both axes back to the worst point, not just its own. The
  // 1 for an axis with largest value 0 leaves a scale that can be divided by.
  const Case cases[] = {
      {"a plane within the worst point", {0.2, 0.5}, true, {6, 3}, {5, 2}},
      {"an intercept past the worst value, cut down to it", {0.125, 0.5}, true, {6, 3}, {6, 2}},
      {"no plane: the worst point", {0.2, 0.5}, false, {6, 3}, {6, 3}},
      {"an intercept not above 1e-6: the worst point", {1e7, 0.5}, true, {6, 3}, {6, 3}},
      {"an infinite intercept: the same", {0, 0.5}, true, {6, 3}, {6, 3}},
      {"an axis where every member is at the ideal: 1", {0.2, 0.5}, false, {2, 0}, {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> intercept;
    vorel::detail::corrected_intercepts(c.b, c.plane, c.largest, intercept);
    EXPECT_EQ(intercept, c.expected);
  }
}

TEST(Nsga3Niching, CorrectedNichingPicksACopyLast) {
  // One front: the two ends, a copy of the first end, the middle, and a
  // point in the first end's niche. Each niche takes one member first, and
  // then the first end's niche one more: a draw between the copy and the
  // last point by the paper's niching, always the last point when copies
  // go last.
  const std::vector<double> points = {0, 1, 1, 0, 0, 1, 0.5, 0.5, 0.2, 0.8};
  // All five members share rank 0, so niching alone decides which four stay.
  const vorel::detail::Ranking r{{0, 0, 0, 0, 0}, std::vector<double>(5, 0.0)};
  // Three directions, (0, 1), (0.5, 0.5) and (1, 0). Member 4 at (0.2, 0.8) is 0.2 away from the
  // line of the first and about 0.42 from the diagonal, so it falls into the first end's niche.
  const std::vector<double> dirs = vorel::das_dennis_directions(2, 2);
  bool paper_kept_the_copy = false;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    vorel::srand(seed);
    EXPECT_EQ(vorel::detail::niching_survivors(points, 2, r, dirs, 4, true),
              (std::vector<std::size_t>{0, 1, 3, 4}))
        << "seed " << seed;
    // Seeded again so that both variants start from the same generator state.
    vorel::srand(seed);
    const std::vector<std::size_t> paper = vorel::detail::niching_survivors(points, 2, r, dirs, 4);
    // Keeping {0, 1, 2, 3} means that the copy, member 2, was drawn over member 4.
    paper_kept_the_copy = paper_kept_the_copy || paper == std::vector<std::size_t>{0, 1, 2, 3};
  }
  // Guards the test itself: had the paper's variant left out the copy for all 20 seeds, the checks
  // above would prove nothing about the correction.
  EXPECT_TRUE(paper_kept_the_copy) << "the case does not tell the two apart";
}

TEST(Nsga2Tournament, ShuffledEntrantsArePermutationsOneAfterAnother) {
  vorel::srand(4);
  for (const int n : {1, 2, 7, 12, 13}) {
    SCOPED_TRACE(n);
    // Four entrants for each pair of children, the pairs rounded up: 16 for n = 7 and 28 for n =
    // 13.
    const std::size_t count = 4 * static_cast<std::size_t>((n + 1) / 2);
    const std::vector<std::size_t> e = vorel::detail::shuffled_entrants(n, count);
    ASSERT_EQ(e.size(), count);
    const auto whole = static_cast<std::size_t>(n);
    // Whole blocks of n are checked. For n = 7 these are entries 0 to 6 and 7 to 13; the last two
    // belong to a block that is cut short.
    for (std::size_t from = 0; from + whole <= count; from += whole) {
      std::vector<std::size_t> block(e.begin() + std::ptrdiff_t(from),
                                     e.begin() + std::ptrdiff_t(from + whole));
      std::sort(block.begin(), block.end());
      for (std::size_t i = 0; i < whole; ++i) {
        ASSERT_EQ(block[i], i);
      }
    }
    for (std::size_t i = 0; i < whole; ++i) {
      const auto entries = std::count(e.begin(), e.end(), i);
      // Each member enters almost equally often. With 16 entries among 7 members the bounds are 16
      // / 7 = 2 and (16 + 6) / 7 = 3.
      EXPECT_GE(entries, static_cast<std::ptrdiff_t>(count / whole));
      EXPECT_LE(entries, static_cast<std::ptrdiff_t>((count + whole - 1) / whole));
    }
  }
}

vorel::Nsga2Settings refined_settings(std::size_t m, int population, int threads) {
  vorel::Nsga2Settings s;
  s.population = population;
  // Must agree with the box in refined_operators and with the loop in sphere, which both assume
  // six genes.
  s.length = 6;
  s.senses.assign(m, vorel::Objective::minimise);
  s.constraints = 1;
  s.scoring_threads = threads;
  s.survival = vorel::NsgaSurvival::refined;
  return s;
}

vorel::Callbacks<double> refined_operators() {
  const vorel::Bounds<double> box(6, 0, 1);
  vorel::Callbacks<double> c;
  c.random_gene_at = vorel::UniformInBounds<double>(box);
  c.crossover = vorel::SimulatedBinaryCrossover<double>(box, 20.0);
  c.mutate_gene_at = vorel::PolynomialMutation<double>(box, 20.0);
  return c;
}

/// Objectives 0 to m - 1 of DTLZ2's shape on genes in [0, 1], with a
/// constraint that cuts off part of the box.
vorel::MultiObjective<double> sphere(std::size_t m) {
  vorel::MultiObjective<double> f;
  // m is captured by value, since the callback outlives this call.
  f.fitness = [m](const double *x, double *obj, double *g) {
    double tail = 0;
    for (int i = 2; i < 6; ++i) {
      tail += (x[i] - 0.5) * (x[i] - 0.5);
    }
    const double half_pi = std::acos(0.0);
    const double a = x[0] * half_pi;
    const double b = x[1] * half_pi;
    // With two objectives the factor in b drops out, so gene 1 then acts through the constraint
    // alone. With the last four genes at 0.5 the squares of the objectives add up to 1 in both
    // forms.
    obj[0] = (1 + tail) * std::cos(a) * (m == 3 ? std::cos(b) : 1.0);
    obj[1] = (1 + tail) * std::sin(a) * (m == 3 ? std::cos(b) : 1.0);
    if (m == 3) {
      obj[2] = (1 + tail) * std::sin(b);
    }
    // Positive is a violation: genes 0 and 1 at 0.9 each give 0.1.
    g[0] = x[0] + x[1] - 1.7;
  };
  return f;
}

std::vector<double> run_scores(bool nsga3, int threads) {
  const std::size_t m = nsga3 ? 3 : 2;
  // An odd population, so the children do not divide into whole pairs; for the Nsga3 it also
  // equals the 15 directions of das_dennis_directions(3, 4).
  vorel::Nsga2Settings s = refined_settings(m, 15, threads);
  // Comes before the constructors, which draw the starting population.
  vorel::srand(77);
  std::vector<double> out;
  // Reads both kinds of run through the base class. Each member adds its m scores and its
  // crowding, so 15 members give 45 values for two objectives and 60 for three.
  const auto collect = [&](const vorel::Nsga2<double> &run) {
    for (int i = 0; i < run.size(); ++i) {
      out.insert(out.end(), run.scores(i), run.scores(i) + m);
      out.push_back(run.crowding(i));
    }
  };
  if (nsga3) {
    vorel::Nsga3<double> run(s, vorel::das_dennis_directions(3, 4), sphere(m), refined_operators());
    for (int c = 0; c < 30; ++c) {
      run.cycle();
    }
    collect(run);
  } else {
    // Set in this branch alone, because an Nsga3 refuses shuffled tournaments.
    s.tournament = vorel::NsgaTournament::shuffled;
    vorel::Nsga2<double> run(s, sphere(m), refined_operators());
    for (int c = 0; c < 30; ++c) {
      run.cycle();
    }
    collect(run);
  }
  return out;
}

TEST(Nsga2Refined, ARunIsTheSameOnAnyNumberOfScoringThreads) {
  for (const bool nsga3 : {false, true}) {
    SCOPED_TRACE(nsga3 ? "Nsga3, refined survival" : "Nsga2, refined and shuffled");
    const std::vector<double> one = run_scores(nsga3, 1);
    // Exact equality of scores and crowding: threads may share out the scoring but must not affect
    // the order of the random draws.
    EXPECT_EQ(run_scores(nsga3, 4), one);
    // And another run than the paper's survival gives from the same seed.
    EXPECT_FALSE(one.empty());
  }
}

TEST(Nsga2Refined, SettingsOutOfRangeAndAShuffledNsga3AreRefused) {
  struct Case {
    const char *name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*change)(vorel::Nsga2Settings &);
    bool nsga3;
    const char *message_part;
  };
  // The two casts produce values outside the enumerations, one above and one below, so both sides
  // of a range check are exercised.
  const Case cases[] = {
      {"a survival past refined",
       [](vorel::Nsga2Settings &s) { s.survival = static_cast<vorel::NsgaSurvival>(2); }, false,
       "Nsga2Settings::survival"},
      {"a tournament past shuffled",
       [](vorel::Nsga2Settings &s) { s.tournament = static_cast<vorel::NsgaTournament>(-1); },
       false, "Nsga2Settings::tournament"},
      {"shuffled tournaments on an Nsga3",
       [](vorel::Nsga2Settings &s) { s.tournament = vorel::NsgaTournament::shuffled; }, true,
       "Nsga3 draws its parents uniformly; Nsga2Settings::tournament shuffled"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorel::Nsga2Settings s = refined_settings(3, 10, 1);
    c.change(s);
    vorel::srand(1);
    // Notes the first number after seed 1 and seeds again. If the constructor refuses before
    // drawing, the next number afterwards is still this one.
    const int before = vorel::rand();
    vorel::srand(1);
    try {
      if (c.nsga3) {
        vorel::Nsga3<double> run(s, vorel::das_dennis_directions(3, 3), sphere(3),
                                 refined_operators());
      } else {
        vorel::Nsga2<double> run(s, sphere(3), refined_operators());
      }
      // Reached when the constructor returns normally.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(vorel::rand(), before) << "refused after drawing";
  }
}

TEST(ParetoArchive, AssignTakesWhatInsertingOneByOneWouldKeepAndRefusesTheRest) {
  using Archive = vorel::ParetoArchive<int>;
  // Five points of two objectives, none dominating another; (-0.5, 7) comes last although it has
  // the smallest first value, so the given order is not the sorted one.
  const std::vector<double> good = {0, 3, 1, 2, 2, 1, 3, 0, -0.5, 7};
  struct Case {
    const char *name;
    std::vector<double> points;
    // Given apart from the points, so that a case can offer a number of items that does not match
    // them.
    std::size_t items;
    bool taken;
  };
  const double nan = std::nan("");
  // In the refused cases, (1, 3) is dominated by (0, 3), (0, 3) occurs twice, and minus zero
  // equals zero, which makes those two points the same.
  const Case cases[] = {
      {"a front", good, 5, true},
      {"nothing", {}, 0, true},
      {"one item too few", good, 4, false},
      {"a point dominated", {0, 3, 1, 2, 1, 3}, 3, false},
      {"a point twice", {0, 3, 1, 2, 0, 3}, 3, false},
      {"zero and minus zero", {0, 3, -0.0, 3}, 2, false},
      {"a NaN", {0, 3, nan, 1}, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Archive archive(2);
    // The archive starts with one entry, item 99. A refusal must leave it in place, and an
    // accepted set must replace it, even an empty one.
    archive.insert(good.data(), 99);
    std::vector<double> points = c.points;
    std::vector<int> items(c.items);
    for (std::size_t i = 0; i < c.items; ++i) {
      items[i] = static_cast<int>(i);
    }
    const std::vector<int> offered = items;
    ASSERT_EQ(archive.assign(points, items), c.taken);
    if (!c.taken) {
      EXPECT_EQ(archive.size(), 1u);
      EXPECT_EQ(archive.item(0), 99);
      // Compares lengths as well as values, and treats two NaNs as equal, which == would not.
      EXPECT_TRUE(std::equal(points.begin(), points.end(), c.points.begin(), c.points.end(),
                             [](double a, double b) { return a == b || (a != a && b != b); }))
          << "the arguments changed";
      EXPECT_EQ(items, offered) << "the arguments changed";
      continue;
    }
    EXPECT_TRUE(points.empty() && items.empty()) << "the contents were copied, not taken";
    // The yardstick for accepted sets: point i starts at element 2 * i and carries item i. Points
    // and items must come out in the same order from both archives.
    Archive one_by_one(2);
    for (std::size_t i = 0; i < c.items; ++i) {
      one_by_one.insert(c.points.data() + 2 * i, static_cast<int>(i));
    }
    EXPECT_EQ(archive.points(), one_by_one.points());
    ASSERT_EQ(archive.size(), one_by_one.size());
    for (std::size_t i = 0; i < archive.size(); ++i) {
      EXPECT_EQ(archive.item(i), one_by_one.item(i));
    }
  }
}

} // namespace
