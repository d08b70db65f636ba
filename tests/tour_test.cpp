// The tour local search: 2-opt and Or-opt moves over nearest neighbours, its
// count of weighed moves, its refusals, and its use inside a fitness on each
// engine.
#include <vorel.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Tour = std::vector<int>;

// Tests the tour search on generated cities whose distances are known. An Instance is both the
// distance function handed to the search and the yardstick for tour length, while a sort and a
// brute-force scan of 2-opt moves judge the results independently of the search. The direct tests
// rewrite tours in place through the search and read its count of weighed moves. The last test
// puts the search inside a fitness and runs that on Population, PopulationMT and Islands. Shuffles
// draw from the vorel generator, so vorel::srand must come before them for a run to repeat.
struct Point {
  double x;
  double y;
};

/// `n` cities drawn on a 1000 by 1000 square from `seed` (splitmix64).
std::vector<Point> square(int n, std::uint64_t seed) {
  std::vector<Point> at;
  // Captures the by-value parameter by reference, so each call advances the state for the next one
  // while the caller's seed stays as it was.
  const auto next = [&seed] {
    std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    // The remainder gives whole coordinates from 0 to 999, so two cities can fall on the same
    // point.
    return static_cast<double>((z ^ (z >> 31)) % 1000);
  };
  for (int i = 0; i < n; ++i) {
    // Each city takes two draws, x first, so a larger instance from the same seed begins with the
    // same cities.
    const double x = next();
    at.push_back({x, next()});
  }
  return at;
}

/// `n` cities on a circle, in angular order: that order is the only tour
/// without crossing edges, so the shortest.
std::vector<Point> circle(int n) {
  constexpr double pi = 3.14159265358979323846;
  std::vector<Point> at;
  at.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Radius 1 and equal angles: 24 cities stand 15 degrees apart, each side is 2 sin(7.5°), about
    // 0.261, and the shortest tour is about 6.265.
    at.push_back({std::cos(2 * pi * i / n), std::sin(2 * pi * i / n)});
  }
  return at;
}

// City numbers index `at` without a bounds check, so a tour must be known to be a permutation
// before its length is taken.
struct Instance {
  std::vector<Point> at;
  double operator()(int a, int b) const {
    return std::hypot(at[static_cast<std::size_t>(a)].x - at[static_cast<std::size_t>(b)].x,
                      at[static_cast<std::size_t>(a)].y - at[static_cast<std::size_t>(b)].y);
  }
  double length(const int *tour) const {
    const int n = static_cast<int>(at.size());
    // Starts with the edge that closes the tour. A single city gives its distance to itself, 0,
    // and the loop adds nothing.
    double sum = (*this)(tour[n - 1], tour[0]);
    for (int i = 0; i + 1 < n; ++i) {
      sum += (*this)(tour[i], tour[i + 1]);
    }
    return sum;
  }
};

// Sorts its own copy, so the caller's order survives. Once sorted, entry i must be i, which
// catches duplicates, gaps and values out of range alike: {0, 0, 1, 2} fails at index 1.
bool is_permutation(Tour t) {
  std::sort(t.begin(), t.end());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != static_cast<int>(i)) {
      return false;
    }
  }
  return true;
}

/// The largest gain of any 2-opt move on `t` (0 when none shortens it).
double best_two_opt_gain(const Instance &d, const Tour &t) {
  const int n = static_cast<int>(t.size());
  double best = 0.0;
  for (int i = 0; i < n; ++i) {
    // Starts two places on because edges i and i + 1 share a city and cannot be exchanged. It also
    // keeps i + 1 inside the tour when b is read.
    for (int j = i + 2; j < n; ++j) {
      const int a = t[static_cast<std::size_t>(i)];
      const int b = t[static_cast<std::size_t>(i) + 1];
      const int c = t[static_cast<std::size_t>(j)];
      // Wraps to t[0] for the closing edge. With i = 0 that makes e equal to a, two edges that
      // meet in one city, which the next test skips.
      const int e = t[static_cast<std::size_t>((j + 1) % n)];
      if (e != a) {
        // Replaces edges a-b and c-e by a-c and b-e. On the unit square visited (0,0), (1,1),
        // (1,0), (0,1), i = 0 and j = 2 swap two diagonals for two sides and gain 2√2 - 2, about
        // 0.83.
        best = std::max(best, d(a, b) + d(c, e) - d(a, c) - d(b, e));
      }
    }
  }
  return best;
}

TEST(TourLocalSearch, ImprovesEveryTourToAPermutationNoLonger) {
  struct Case {
    int cities;
    int neighbours;
  };
  // Some rows ask for more neighbours than there are other cities, such as 8 for a single city,
  // and these must be accepted too.
  const Case cases[] = {{1, 8}, {2, 8},  {3, 8},  {4, 3},   {5, 1},  {6, 8},
                        {7, 2}, {10, 9}, {30, 5}, {30, 29}, {80, 8}, {80, 79}};
  for (const Case &c : cases) {
    // Seeded by size alone, so the 30-city rows with 5 and 29 neighbours share their cities, while
    // the shuffle seeds below differ: 3005 and 3029.
    const Instance d{square(c.cities, static_cast<std::uint64_t>(c.cities))};
    const vorel::TourLocalSearch<int> search(c.cities, d, c.neighbours);
    const vorel::RandomPermutation<int> shuffle(c.cities);
    vorel::srand(static_cast<std::uint64_t>(c.cities) * 100 +
                 static_cast<std::uint64_t>(c.neighbours));
    for (int k = 0; k < 20; ++k) {
      Tour t(static_cast<std::size_t>(c.cities));
      shuffle(t.data());
      const double before = d.length(t.data());
      search(t.data());
      const std::string name =
          std::to_string(c.cities) + " cities, " + std::to_string(c.neighbours) + " neighbours";
      // Must stop the test on failure, since the length below indexes the cities by the tour's
      // entries.
      ASSERT_TRUE(is_permutation(t)) << name;
      EXPECT_LE(d.length(t.data()), before + 1e-9) << name;
      // Shorter lists may miss an improving move, so those rows promise only a tour no longer than
      // before: with 30 cities, 29 neighbours enter here and 5 do not.
      if (c.neighbours >= c.cities - 1) {
        // Every neighbour is a candidate: a 2-opt local optimum.
        EXPECT_LE(best_two_opt_gain(d, t), 1e-9 * 1500) << name;
      }
    }
  }
}

// Any tour of these points other than the angular order crosses itself, and uncrossing two edges
// is a 2-opt move that shortens it. With all 23 neighbours listed, a local optimum is therefore
// the global one, whatever the start.
TEST(TourLocalSearch, FindsTheCircleAndLeavesALocalOptimumAsItIs) {
  const int n = 24;
  const Instance d{circle(n)};
  const vorel::TourLocalSearch<int> search(n, d, n - 1);
  Tour in_order(n);
  std::iota(in_order.begin(), in_order.end(), 0);
  const double optimum = d.length(in_order.data());
  const vorel::RandomPermutation<int> shuffle(n);
  vorel::srand(8);
  for (int k = 0; k < 20; ++k) {
    Tour t(n);
    shuffle(t.data());
    search(t.data());
    EXPECT_NEAR(d.length(t.data()), optimum, 1e-9);
    // The second search is compared entry by entry, so even a rotated or reversed tour of equal
    // length would fail.
    Tour again = t;
    const long long weighed = search.delta_evaluations();
    search(again.data());
    EXPECT_EQ(again, t);
    EXPECT_GT(search.delta_evaluations(), weighed) << "a search that finds nothing still weighs";
  }
}

TEST(TourLocalSearch, DrawsNothingAndGivesTheSameTourForTheSameTour) {
  const Instance d{square(60, 3)};
  const vorel::TourLocalSearch<int> search(60, d);
  const vorel::TourLocalSearch<int> other(60, d);
  Tour start(60);
  vorel::srand(4);
  vorel::RandomPermutation<int>(60)(start.data());
  Tour a = start;
  Tour b = start;
  // The same seed is set before the searches and again before the comparison draw. The two draws
  // agree only if the searches left the generator where it was.
  vorel::srand(5);
  search(a.data());
  other(b.data());
  const int after_searches = vorel::rand();
  vorel::srand(5);
  EXPECT_EQ(vorel::rand(), after_searches) << "the searches drew";
  EXPECT_EQ(a, b);
  EXPECT_EQ(search.delta_evaluations(), other.delta_evaluations());
}

TEST(TourLocalSearch, CopiesShareTheCountOfWeighedMoves) {
  const Instance d{square(20, 5)};
  const vorel::TourLocalSearch<int> search(20, d);
  // The wrapper runs a copy of the search, yet the count is read from the original below, so the
  // two must share one counter.
  const vorel::Callback<void(int *)> copy(search);
  Tour t(20);
  std::iota(t.begin(), t.end(), 0);
  copy(t.data());
  const long long once = search.delta_evaluations();
  EXPECT_GT(once, 0);
  // The first search may have changed the tour, so the starting order is restored. Equal starts
  // weigh equally many moves, which makes the total exactly double.
  std::iota(t.begin(), t.end(), 0);
  search(t.data());
  EXPECT_EQ(search.delta_evaluations(), 2 * once);
  const vorel::TourLocalSearch<int> three(3, d);
  Tour triangle{2, 0, 1};
  three(triangle.data());
  EXPECT_EQ(three.delta_evaluations(), 0) << "three cities make one tour";
}

TEST(TourLocalSearch, RefusesBadArgumentsAndToursThatAreNotPermutations) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char *name;
    int cities;
    int neighbours;
    double odd; // the distance from city 1 to city 2
    const char *says;
  };
  const Case cases[] = {
      {"no cities", 0, 8, 1.0, "length must be at least 1"},
      {"no neighbours", 4, 0, 1.0, "1 neighbour or more"},
      {"a NaN distance", 4, 8, nan, "finite distances"},
      {"an infinite distance", 4, 8, inf, "finite distances"},
      {"a negative distance", 4, 8, -1.0, "finite distances"},
      {"asymmetric distances", 4, 8, 7.0, "symmetric"},
  };
  for (const Case &c : cases) {
    // Only the direction from 1 to 2 is odd and the way back stays 1.0, so 7.0 is a valid distance
    // that fails on symmetry alone.
    const auto distance = [&c](int a, int b) { return a == 1 && b == 2 ? c.odd : 1.0; };
    try {
      vorel::TourLocalSearch<int> search(c.cities, distance, c.neighbours);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  const vorel::TourLocalSearch<int> search(4, [](int a, int b) { return a == b ? 0.0 : 1.0; });
  // One tour per way to go wrong: a repeated city, a number past the end and a negative one.
  for (Tour bad : {Tour{0, 0, 1, 2}, Tour{0, 1, 2, 4}, Tour{-1, 0, 1, 2}}) {
    const Tour kept = bad;
    try {
      search(bad.data());
      ADD_FAILURE() << "a tour that is not a permutation accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find("TourLocalSearch"), std::string::npos) << e.what();
    }
    // A refusal must leave the tour untouched, so the entries have to be checked before the first
    // move is applied.
    EXPECT_EQ(bad, kept);
  }
}

/// A memetic tribe: every child improved by the search before it is scored.
vorel::Callbacks<int> memetic(const Instance &d, const vorel::TourLocalSearch<int> &search) {
  const int n = search.length();
  vorel::Callbacks<int> c;
  // The lambda holds its own copy of the instance, so the returned callbacks can outlive the
  // caller's.
  c.fitness =
      vorel::with_repair(search, [d](int *tour) { return static_cast<float>(d.length(tour)); });
  c.random = vorel::RandomPermutation<int>(n);
  c.crossover = vorel::OrderCrossover<int>(n);
  c.mutate = vorel::InversionMutation<int>(n);
  return c;
}

// The PopulationMT branch of run_on repeats these settings by hand; change both together or the
// engines stop running the same setup.
void minimise(vorel::Population<int> &tribe) {
  tribe.set_objective(vorel::Objective::minimise);
  tribe.set_selection(vorel::tournament(3));
  tribe.set_elites(1);
  tribe.set_mutation_rate(0.5f);
}

struct EngineRun {
  Tour best;
  float score;
  long long weighed;
};

/// Ten cycles of the memetic tribe on `engine`, from seed 11.
EngineRun run_on(const std::string &engine, const Instance &d, int n) {
  const vorel::TourLocalSearch<int> search(n, d, 6);
  const vorel::Callbacks<int> c = memetic(d, search);
  const int *best = nullptr;
  float score = 0.0f;
  // Declared outside the branches because `best` points into the engine's memory, which must live
  // until the tour is copied at the return.
  std::unique_ptr<vorel::Population<int>> tribe;
  std::unique_ptr<vorel::PopulationMT<int>> tribes;
  std::unique_ptr<vorel::Islands<int>> islands;
  // Comes before any engine is built, since building one already draws the first random tours.
  vorel::srand(11);
  if (engine == "Population") {
    tribe = std::make_unique<vorel::Population<int>>(20, n, c);
    minimise(*tribe);
    for (int g = 0; g < 10; ++g) {
      tribe->cycle();
    }
    best = tribe->get_all_time_best();
    score = tribe->get_all_time_best_score();
  } else if (engine == "PopulationMT") {
    tribes = std::make_unique<vorel::PopulationMT<int>>(3, 10, n, c);
    tribes->set_threads(3);
    tribes->set_objective(vorel::Objective::minimise);
    tribes->set_selection(vorel::tournament(3));
    tribes->set_elites(1);
    tribes->set_mutation_rate(0.5f);
    tribes->set_migration(3, 1);
    for (int g = 0; g < 10; ++g) {
      tribes->cycle();
    }
    best = tribes->get_all_time_best();
    score = tribes->get_all_time_best_score();
  } else {
    islands = std::make_unique<vorel::Islands<int>>(
        11, 3, 10, n, c, vorel::Migration{},
        [](int, vorel::Population<int> &island) { minimise(island); }, 3);
    for (int g = 0; g < 10; ++g) {
      islands->cycle();
    }
    best = islands->get_all_time_best();
    score = islands->get_all_time_best_score();
  }
  return {Tour(best, best + n), score, search.delta_evaluations()};
}

TEST(TourLocalSearch, ImprovesEveryChildOnEveryEngineTheSameWayTwice) {
  const int n = 40;
  const Instance d{square(n, 9)};
  for (const char *engine : {"Population", "PopulationMT", "Islands"}) {
    const EngineRun first = run_on(engine, d, n);
    const EngineRun second = run_on(engine, d, n);
    ASSERT_TRUE(is_permutation(first.best)) << engine;
    // The tribe keeps the improved tour that was scored, not the child.
    EXPECT_EQ(first.score, static_cast<float>(d.length(first.best.data()))) << engine;
    EXPECT_GT(first.weighed, 0) << engine;
    EXPECT_EQ(first.best, second.best) << engine;
    // The total must repeat even where tribes run on several threads, because it depends on the
    // tours searched and not on which thread finishes first.
    EXPECT_EQ(first.weighed, second.weighed) << engine;
  }
}

} // namespace
