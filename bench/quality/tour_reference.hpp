// The reference a generated tour instance is scored against: the best of
// several local searches, each a nearest-neighbour tour improved by 2-opt
// and Or-opt moves until neither finds an improving move. Not an optimum
// (such tours lie a few per cent above one), but a fixed, reproducible
// length that any library's tours are measured from.
#ifndef VOREL_BENCH_QUALITY_TOUR_REFERENCE_HPP
#define VOREL_BENCH_QUALITY_TOUR_REFERENCE_HPP

#include "problems.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quality {
namespace detail {

/// The nearest-neighbour tour from `first` (ties: the lower city).
inline std::vector<int> nearest_neighbour(const TspInstance &t, int first) {
  std::vector<char> visited(static_cast<std::size_t>(t.cities), 0);
  std::vector<int> tour{first};
  visited[static_cast<std::size_t>(first)] = 1;
  while (static_cast<int>(tour.size()) < t.cities) {
    int best = -1;
    for (int c = 0; c < t.cities; ++c) {
      if (visited[static_cast<std::size_t>(c)] == 0 &&
          (best < 0 || t.between(tour.back(), c) < t.between(tour.back(), best))) {
        best = c;
      }
    }
    visited[static_cast<std::size_t>(best)] = 1;
    tour.push_back(best);
  }
  return tour;
}

/// One scan of 2-opt moves, each improving move made at once: edges (a, b)
/// and (c, d) become (a, c) and (b, d) by reversing b to c. True when one
/// was made.
inline bool two_opt_pass(const TspInstance &t, std::vector<int> &tour) {
  const int n = t.cities;
  bool improved = false;
  for (int i = 0; i + 2 < n; ++i) {
    for (int j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) {
        continue; // the two edges share a city
      }
      const int a = tour[static_cast<std::size_t>(i)];
      const int b = tour[static_cast<std::size_t>(i + 1)];
      const int c = tour[static_cast<std::size_t>(j)];
      const int d = tour[static_cast<std::size_t>((j + 1) % n)];
      if (t.between(a, c) + t.between(b, d) < t.between(a, b) + t.between(c, d)) {
        std::reverse(tour.begin() + i + 1, tour.begin() + j + 1);
        improved = true;
      }
    }
  }
  return improved;
}

/// Tries to move the segment of `length` cities from position `i` between
/// two neighbours elsewhere, either way round; makes the first improving
/// move. True when one was made.
inline bool or_opt_move(const TspInstance &t, std::vector<int> &tour, int i, int length) {
  const int n = t.cities;
  const auto at = [&tour, n](int k) { return tour[static_cast<std::size_t>((k % n + n) % n)]; };
  const int first = at(i);
  const int last = at(i + length - 1);
  const int before = at(i - 1);
  const int after = at(i + length);
  const int gain = t.between(before, first) + t.between(last, after) - t.between(before, after);
  for (int k = i + length; k < i + n - 1; ++k) {
    const int p = at(k);
    const int q = at(k + 1);
    const int forward = t.between(p, first) + t.between(last, q) - t.between(p, q);
    const int backward = t.between(p, last) + t.between(first, q) - t.between(p, q);
    if (std::min(forward, backward) >= gain) {
      continue;
    }
    std::vector<int> segment;
    for (int s = 0; s < length; ++s) {
      segment.push_back(at(i + s));
    }
    if (backward < forward) {
      std::reverse(segment.begin(), segment.end());
    }
    std::vector<int> rest;
    for (int s = i + length; s < i + n; ++s) {
      rest.push_back(at(s));
    }
    const auto where = std::find(rest.begin(), rest.end(), p) + 1;
    rest.insert(where, segment.begin(), segment.end());
    tour = rest;
    return true;
  }
  return false;
}

/// One scan of Or-opt moves of 1 to 3 cities. True when one was made.
inline bool or_opt_pass(const TspInstance &t, std::vector<int> &tour) {
  bool improved = false;
  for (int length = 1; length <= 3; ++length) {
    for (int i = 0; i < t.cities; ++i) {
      improved = or_opt_move(t, tour, i, length) || improved;
    }
  }
  return improved;
}

} // namespace detail

/// `tour` improved by 2-opt and Or-opt scans until neither improves it.
inline void local_search(const TspInstance &t, std::vector<int> &tour) {
  bool improved = true;
  while (improved) {
    improved = detail::two_opt_pass(t, tour);
    improved = detail::or_opt_pass(t, tour) || improved;
  }
}

/// Starts of reference_length: nearest-neighbour tours from this many cities
/// spread evenly over the instance's numbering.
constexpr int reference_starts = 8;

/// The shortest of the local searches from reference_starts nearest-neighbour
/// tours (t needs 5 cities or more).
inline long long reference_length(const TspInstance &t) {
  long long best = -1;
  for (int s = 0; s < reference_starts; ++s) {
    std::vector<int> tour = detail::nearest_neighbour(t, s * t.cities / reference_starts);
    local_search(t, tour);
    const long long length = closed_length(t, tour);
    best = best < 0 ? length : std::min(best, length);
  }
  return best;
}

/// `cities` cities with whole coordinates drawn uniformly from 0 to 999 by
/// splitmix64 from `seed` (x then y), scored against reference_length.
inline TspInstance make_random_tsp(int cities, std::uint64_t seed) {
  SplitMix draws(seed);
  std::vector<City> at;
  for (int i = 0; i < cities; ++i) {
    const auto x = static_cast<double>(draws.next() % 1000);
    const auto y = static_cast<double>(draws.next() % 1000);
    at.push_back({x, y});
  }
  TspInstance t = make_distances(at);
  t.optimum = reference_length(t);
  return t;
}

} // namespace quality

#endif
