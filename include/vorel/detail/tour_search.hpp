// The machinery of TourLocalSearch (vorel/tour.hpp): the distance matrix and
// neighbour lists, and the 2-opt and Or-opt search over an array tour with a
// queue of cities to look at.
#ifndef VOREL_DETAIL_TOUR_SEARCH_HPP
#define VOREL_DETAIL_TOUR_SEARCH_HPP

#include "../permutation.hpp"
#include "message.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace vorel {
namespace detail {

/// What a search needs of an instance: distances row by row, each city's
/// nearest cities nearest first, and the least gain that counts.
struct TourData {
  int cities = 0;
  int neighbours = 0;
  double tolerance = 0.0;
  std::vector<double> distances;
  std::vector<int> nearest;

  double between(int a, int b) const noexcept {
    return distances[static_cast<std::size_t>(a) * static_cast<std::size_t>(cities) +
                     static_cast<std::size_t>(b)];
  }
  const int *nearest_of(int a) const noexcept {
    return nearest.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(neighbours);
  }
};

/// Reads and checks every distance of `distance` into `t` (t.cities set).
template <class Distance> void read_distances(TourData &t, Distance &distance) {
  const auto n = static_cast<std::size_t>(t.cities);
  t.distances.assign(n * n, 0.0);
  double longest = 0.0;
  for (int a = 0; a < t.cities; ++a) {
    for (int b = 0; b < t.cities; ++b) {
      const auto d = static_cast<double>(distance(a, b));
      if (!std::isfinite(d) || d < 0.0) {
        throw std::invalid_argument("vorel: TourLocalSearch needs finite distances of 0 or more; "
                                    "from city " +
                                    shown(a) + " to " + shown(b) + " it was given " + shown(d));
      }
      if (b < a && d != t.between(b, a)) {
        throw std::invalid_argument("vorel: TourLocalSearch needs symmetric distances; from city " +
                                    shown(a) + " to " + shown(b) + " it was given " + shown(d) +
                                    ", back " + shown(t.between(b, a)));
      }
      t.distances[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)] = d;
      longest = std::max(longest, d);
    }
  }
  t.tolerance = 1e-9 * longest;
}

/// The instance of `cities` cities (checked already) with the `neighbours`
/// nearest of each (at most cities - 1; ties: the lower city first).
template <class Distance> TourData tour_data(int cities, Distance &distance, int neighbours) {
  if (neighbours < 1) {
    throw std::invalid_argument("vorel: TourLocalSearch needs 1 neighbour or more, not " +
                                shown(neighbours));
  }
  TourData t;
  t.cities = cities;
  t.neighbours = std::min(neighbours, cities - 1);
  read_distances(t, distance);
  std::vector<int> others;
  for (int a = 0; a < cities; ++a) {
    others.resize(static_cast<std::size_t>(cities));
    std::iota(others.begin(), others.end(), 0);
    others.erase(others.begin() + a);
    const auto closer = [&t, a](int x, int y) {
      return t.between(a, x) < t.between(a, y) || (t.between(a, x) == t.between(a, y) && x < y);
    };
    std::partial_sort(others.begin(), others.begin() + t.neighbours, others.end(), closer);
    t.nearest.insert(t.nearest.end(), others.begin(), others.begin() + t.neighbours);
  }
  return t;
}

/// One search of one tour: the tour, each city's position in it, and the
/// queue of cities still to look at (each at most once).
template <class T> class TourSearch {
public:
  TourSearch(const TourData &data, T *tour) : t(data), genes(tour), n(data.cities) {
    s.position.resize(static_cast<std::size_t>(n));
    s.queue.resize(static_cast<std::size_t>(n));
    s.queued.assign(static_cast<std::size_t>(n), 1);
    for (int i = 0; i < n; ++i) {
      s.position[static_cast<std::size_t>(genes[i])] = i;
      s.queue[static_cast<std::size_t>(i)] = static_cast<int>(genes[i]);
    }
    waiting = n;
  }

  /// Looks at queued cities until none is left; the moves weighed.
  long long run() {
    while (waiting > 0) {
      const int a = pop();
      if (two_opt(a) || or_opt(a)) {
        push(a);
      }
    }
    return weighed;
  }

private:
  struct Scratch {
    std::vector<int> position;
    std::vector<int> queue;
    std::vector<char> queued;
  };
  static Scratch &scratch() {
    thread_local Scratch s;
    return s;
  }

  const TourData &t;
  T *genes;
  int n;
  int head = 0;
  int waiting = 0;
  long long weighed = 0;
  Scratch &s = scratch();

  int city(int at) const noexcept { return static_cast<int>(genes[((at % n) + n) % n]); }
  int at(int c) const noexcept { return s.position[static_cast<std::size_t>(c)]; }
  int next(int c) const noexcept { return city(at(c) + 1); }
  int prev(int c) const noexcept { return city(at(c) - 1); }
  double d(int a, int b) const noexcept { return t.between(a, b); }
  void place(int where, int c) {
    const int i = ((where % n) + n) % n;
    genes[i] = static_cast<T>(c);
    s.position[static_cast<std::size_t>(c)] = i;
  }

  int pop() {
    const int a = s.queue[static_cast<std::size_t>(head)];
    head = head + 1 == n ? 0 : head + 1;
    --waiting;
    s.queued[static_cast<std::size_t>(a)] = 0;
    return a;
  }
  void push(int c) {
    if (s.queued[static_cast<std::size_t>(c)] != 0) {
      return;
    }
    s.queued[static_cast<std::size_t>(c)] = 1;
    s.queue[static_cast<std::size_t>((head + waiting) % n)] = c;
    ++waiting;
  }
  void push(std::initializer_list<int> cities) {
    for (int c : cities) {
      push(c);
    }
  }

  /// Reverses the cities from position `from` forward to `to`, both
  /// included, or the rest of the ring when that is shorter (the same tour).
  void reverse(int from, int to) {
    int length = ((to - from) % n + n) % n + 1;
    if (2 * length > n) {
      const int rest_from = to + 1;
      to = from - 1;
      from = rest_from;
      length = n - length;
    }
    for (int k = 0; k < length / 2; ++k) {
      const int x = city(from + k);
      const int y = city(to - k);
      place(from + k, y);
      place(to - k, x);
    }
  }

  /// The first 2-opt move that replaces a's edge to its successor (or
  /// predecessor) and another by two shorter ones.
  bool two_opt(int a) {
    for (const bool forward : {true, false}) {
      const int b = forward ? next(a) : prev(a);
      const double ab = d(a, b);
      const int *closest = t.nearest_of(a);
      for (int k = 0; k < t.neighbours; ++k) {
        const int c = closest[k];
        ++weighed;
        if (ab - d(a, c) <= t.tolerance) {
          break;
        }
        const int e = forward ? next(c) : prev(c);
        if (c == b || e == a) {
          continue;
        }
        if (d(a, c) + d(b, e) - ab - d(c, e) < -t.tolerance) {
          // Forward: a b ... c e becomes a c ... b e; backward: e c ... b a
          // read the other way round.
          forward ? reverse(at(b), at(c)) : reverse(at(a), at(e));
          push({a, b, c, e});
          return true;
        }
      }
    }
    return false;
  }

  /// The first Or-opt move of a segment of 1 to 3 cities that starts at `a`
  /// (going either way) to a place where `a` is beside one of its nearest.
  bool or_opt(int a) {
    for (int length = 1; length <= 3 && length + 3 <= n; ++length) {
      for (const bool forward : {true, false}) {
        if (!forward && length == 1) {
          continue;
        }
        const int first = forward ? at(a) : at(a) - (length - 1);
        if (move_segment(a, first, length)) {
          return true;
        }
      }
    }
    return false;
  }

  bool inside(int c, int first, int length) const noexcept {
    return ((at(c) - first) % n + n) % n < length;
  }

  /// Tries the segment at positions first to first + length - 1, which has
  /// `a` at one end.
  bool move_segment(int a, int first, int length) {
    const int head_city = city(first);
    const int tail_city = city(first + length - 1);
    const int other = a == head_city ? tail_city : head_city;
    const int p = city(first - 1);
    const int q = city(first + length);
    const double gain = d(p, head_city) + d(tail_city, q) - d(p, q);
    if (gain <= t.tolerance) {
      return false;
    }
    const int *closest = t.nearest_of(a);
    for (int k = 0; k < t.neighbours; ++k) {
      const int c = closest[k];
      ++weighed;
      if (d(a, c) >= gain) {
        break;
      }
      if (inside(c, first, length)) {
        continue;
      }
      // Beside c on either side: x then the segment then y.
      for (const bool after : {true, false}) {
        const int x = after ? c : prev(c);
        const int y = after ? next(c) : c;
        if (inside(x, first, length) || inside(y, first, length)) {
          continue;
        }
        ++weighed;
        const int lead = after ? a : other;
        const int trail = after ? other : a;
        if (d(x, lead) + d(trail, y) - d(x, y) - gain < -t.tolerance) {
          insert(first, length, x, lead == head_city || length == 1);
          push({p, q, x, y, a, other});
          return true;
        }
      }
    }
    return false;
  }

  /// Moves the segment at positions first to first + length - 1 to just
  /// after city x (which lies outside it), in its own order or reversed: the
  /// cities from its end up to x shift back by `length`.
  void insert(int first, int length, int x, bool same_order) {
    int segment[3];
    for (int k = 0; k < length; ++k) {
      segment[k] = city(first + k);
    }
    int to = first;
    for (int from = first + length;; ++from, ++to) {
      const int c = city(from);
      place(to, c);
      if (c == x) {
        break;
      }
    }
    for (int k = 0; k < length; ++k) {
      place(to + 1 + k, segment[same_order ? k : length - 1 - k]);
    }
  }
};

/// Checks `tour` and runs the search on it; the moves weighed.
template <class T> long long improve_tour(const TourData &t, T *tour) {
  check_permutation(tour, t.cities, permutation_scratch<T>(t.cities), "TourLocalSearch");
  if (t.cities < 4) {
    return 0;
  }
  return TourSearch<T>(t, tour).run();
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_TOUR_SEARCH_HPP
