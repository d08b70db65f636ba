// Non-dominated sorting and crowding distance behind vorel/pareto.hpp.
//
// Every sort assigns points in lexicographic order of their objectives, so
// that a point can only be dominated by one assigned before it, and finds
// its front by binary search: if no member of front k dominates a point,
// no member of a later front does either (each of those is dominated by a
// member of front k, assigned earlier). What differs by the number of
// objectives is the test "does front k dominate p":
//   2 objectives  the front's last member decides it: O(N log N) in all;
//   3 objectives  a staircase of the front's members projected on the last
//                 two objectives, in an ordered map: O(N log N log F);
//   otherwise     the front's members one by one, newest first (the
//                 efficient non-dominated sort with binary search).
#ifndef VOREL_DETAIL_PARETO_SORT_HPP
#define VOREL_DETAIL_PARETO_SORT_HPP

#include "config.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// Row `i` of a flat array of points with `m` objectives each.
inline const double *row(const double *values, std::size_t m, std::size_t i) noexcept {
  return values + i * m;
}

inline bool has_nan(const double *p, std::size_t m) noexcept {
  for (std::size_t j = 0; j < m; ++j) {
    if (std::isnan(p[j])) {
      return true;
    }
  }
  return false;
}

/// Pareto dominance of points without NaN: no objective worse, one better.
inline bool dominates_finite(const double *a, const double *b, std::size_t m) noexcept {
  bool better = false;
  for (std::size_t j = 0; j < m; ++j) {
    if (a[j] > b[j]) {
      return false;
    }
    better = better || a[j] < b[j];
  }
  return better;
}

/// Indices of the points without NaN, in lexicographic order of their
/// objectives (ties in all of them by index); those with a NaN go to `nan`.
inline std::vector<std::size_t> lexicographic_order(const double *values, std::size_t n,
                                                    std::size_t m, std::vector<std::size_t> &nan) {
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    (has_nan(row(values, m, i), m) ? nan : order).push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double *pa = row(values, m, a);
    const double *pb = row(values, m, b);
    for (std::size_t j = 0; j < m; ++j) {
      if (pa[j] != pb[j]) {
        return pa[j] < pb[j];
      }
    }
    return a < b;
  });
  return order;
}

/// The first front index in [0, fronts) that `dominated(k)` is false for,
/// given that it is true below some index and false from it on.
template <class Dominated> int first_front_not_dominating(int fronts, Dominated dominated) {
  int low = 0;
  int high = fronts;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (dominated(mid)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

/// Two objectives. Within a front in lexicographic order the second
/// objective does not rise, so the member assigned last dominates a later
/// point exactly when some member does. The points are sorted as values
/// side by side with their index, which keeps the sort in the cache.
inline int ranks_two(const double *v, std::size_t n, int *rank, std::vector<std::size_t> &nan) {
  struct Point {
    double x;
    double y;
    std::size_t index;
  };
  std::vector<Point> sorted;
  sorted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(v[2 * i]) || std::isnan(v[2 * i + 1])) {
      nan.push_back(i);
    } else {
      sorted.push_back({v[2 * i], v[2 * i + 1], i});
    }
  }
  std::sort(sorted.begin(), sorted.end(), [](const Point &a, const Point &b) {
    return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.index < b.index)));
  });
  std::vector<Point> last; // per front, its member assigned last
  for (const Point &p : sorted) {
    const int k = first_front_not_dominating(static_cast<int>(last.size()), [&](int f) {
      const Point &q = last[static_cast<std::size_t>(f)];
      return q.y < p.y || (q.y == p.y && q.x < p.x);
    });
    if (k == static_cast<int>(last.size())) {
      last.push_back(p);
    } else {
      last[static_cast<std::size_t>(k)] = p;
    }
    rank[p.index] = k;
  }
  return static_cast<int>(last.size());
}

/// One front's members projected on objectives 2 and 3, those dominated in
/// that projection left out: keyed by the second objective, the third
/// falling strictly along it; each entry keeps its first objective, which
/// decides between points of the same projection.
class Staircase {
public:
  /// Whether a member dominates `p`, which comes after all of them in
  /// lexicographic order.
  bool dominates(const double *p) const {
    auto it = steps.upper_bound(p[1]);
    if (it == steps.begin()) {
      return false;
    }
    --it;
    const double third = it->second.first;
    if (third != p[2]) {
      return third < p[2];
    }
    return it->first < p[1] || it->second.second < p[0];
  }

  /// Adds `p`, which no member dominates, and drops the members whose
  /// projection it dominates.
  void add(const double *p) {
    auto it = steps.lower_bound(p[1]);
    if (it != steps.end() && it->first == p[1] && it->second.first == p[2]) {
      return; // a copy of a member: nothing changes
    }
    while (it != steps.end() && it->second.first >= p[2]) {
      it = steps.erase(it);
    }
    steps.emplace_hint(it, p[1], std::make_pair(p[2], p[0]));
  }

private:
  std::map<double, std::pair<double, double>> steps;
};

inline int ranks_three(const double *v, const std::vector<std::size_t> &order, int *rank) {
  std::vector<Staircase> fronts;
  for (const std::size_t i : order) {
    const double *p = v + 3 * i;
    const int k = first_front_not_dominating(static_cast<int>(fronts.size()), [&](int f) {
      return fronts[static_cast<std::size_t>(f)].dominates(p);
    });
    if (k == static_cast<int>(fronts.size())) {
      fronts.emplace_back();
    }
    fronts[static_cast<std::size_t>(k)].add(p);
    rank[i] = k;
  }
  return static_cast<int>(fronts.size());
}

/// Any number of objectives: each front's members tested newest first, as
/// the newest are the likeliest to dominate the next point. A copy of the
/// point before it takes that point's rank and joins no front, whose tests
/// it would only repeat.
inline int ranks_any(const double *v, std::size_t m, const std::vector<std::size_t> &order,
                     int *rank) {
  std::vector<std::vector<const double *>> fronts;
  const double *previous = nullptr;
  for (const std::size_t i : order) {
    const double *p = row(v, m, i);
    if (previous != nullptr && std::equal(p, p + m, previous)) {
      rank[i] = rank[(previous - v) / static_cast<std::ptrdiff_t>(m)];
      continue;
    }
    const int k = first_front_not_dominating(static_cast<int>(fronts.size()), [&](int f) {
      const auto &members = fronts[static_cast<std::size_t>(f)];
      for (auto q = members.rbegin(); q != members.rend(); ++q) {
        if (dominates_finite(*q, p, m)) {
          return true;
        }
      }
      return false;
    });
    if (k == static_cast<int>(fronts.size())) {
      fronts.emplace_back();
    }
    fronts[static_cast<std::size_t>(k)].push_back(p);
    rank[i] = k;
    previous = p;
  }
  return static_cast<int>(fronts.size());
}

/// Rank of every point (0 for the non-dominated), the points with a NaN
/// objective in one front after all others; returns the number of fronts.
inline int pareto_ranks(const double *values, std::size_t n, std::size_t m, int *rank) {
  if (m == 1) {
    // One objective is two with the second alike everywhere, whose sort
    // treats equal values as one front at no extra cost.
    std::vector<double> two(2 * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      two[2 * i] = values[i];
    }
    return pareto_ranks(two.data(), n, 2, rank);
  }
  std::vector<std::size_t> nan;
  int fronts = 0;
  if (m == 2) {
    fronts = ranks_two(values, n, rank, nan);
  } else {
    const std::vector<std::size_t> order = lexicographic_order(values, n, m, nan);
    fronts = m == 3 ? ranks_three(values, order, rank) : ranks_any(values, m, order, rank);
  }
  for (const std::size_t i : nan) {
    rank[i] = fronts;
  }
  return fronts + (nan.empty() ? 0 : 1);
}

/// The members of each of the first `fronts` fronts, in index order.
inline std::vector<std::vector<std::size_t>> group_by_rank(const std::vector<int> &rank,
                                                           int fronts) {
  std::vector<std::vector<std::size_t>> grouped(static_cast<std::size_t>(fronts));
  for (std::size_t i = 0; i < rank.size(); ++i) {
    if (rank[i] < fronts) {
      grouped[static_cast<std::size_t>(rank[i])].push_back(i);
    }
  }
  return grouped;
}

/// Deb's feasibility rules on top of the Pareto ranks: the feasible points'
/// fronts first, then one front per distinct total violation, least first.
inline int constrained_ranks(const double *values, const double *violation, std::size_t n,
                             std::size_t m, int *rank) {
  std::vector<std::size_t> infeasible;
  for (std::size_t i = 0; i < n; ++i) {
    if (violation[i] > 0) {
      infeasible.push_back(i);
    }
  }
  if (infeasible.empty()) {
    return pareto_ranks(values, n, m, rank);
  }
  std::vector<double> feasible_values;
  std::vector<std::size_t> feasible;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(violation[i] > 0)) {
      feasible.push_back(i);
      feasible_values.insert(feasible_values.end(), row(values, m, i), row(values, m, i) + m);
    }
  }
  std::vector<int> feasible_rank(feasible.size());
  int fronts = pareto_ranks(feasible_values.data(), feasible.size(), m, feasible_rank.data());
  for (std::size_t k = 0; k < feasible.size(); ++k) {
    rank[feasible[k]] = feasible_rank[k];
  }
  std::sort(infeasible.begin(), infeasible.end(), [&](std::size_t a, std::size_t b) {
    return violation[a] < violation[b] || (violation[a] == violation[b] && a < b);
  });
  for (std::size_t k = 0; k < infeasible.size(); ++k) {
    if (k == 0 || violation[infeasible[k]] != violation[infeasible[k - 1]]) {
      ++fronts;
    }
    rank[infeasible[k]] = fronts - 1;
  }
  return fronts;
}

/// One member's value in one objective and its place in the front.
struct Placed {
  double value;
  std::size_t place;
};

/// Adds the share of one objective to the crowding distance of the
/// members in `sorted` (by that objective, ties by place).
inline void add_crowding(const std::vector<Placed> &sorted, std::vector<double> &distance) {
  constexpr double infinite = std::numeric_limits<double>::infinity();
  const std::size_t l = sorted.size();
  distance[sorted.front().place] = infinite;
  distance[sorted.back().place] = infinite;
  const double range = sorted.back().value - sorted.front().value;
  if (!(range > 0) || !std::isfinite(range)) {
    return;
  }
  for (std::size_t k = 1; k + 1 < l; ++k) {
    distance[sorted[k].place] += (sorted[k + 1].value - sorted[k - 1].value) / range;
  }
}

inline bool by_value_then_place(const Placed &a, const Placed &b) noexcept {
  return a.value < b.value || (a.value == b.value && a.place < b.place);
}

/// Objective `j`'s order from the previous objective's (in `sorted`) when
/// it is that order reversed, as in any front of two objectives: then
/// `sorted` becomes objective j's values in order, ties by place, at the
/// cost of one pass instead of a sort; otherwise false, `sorted` untouched.
inline bool reverse_into(const double *values, std::size_t m, const std::vector<std::size_t> &front,
                         std::size_t j, std::vector<Placed> &sorted) {
  const auto value = [&](const Placed &p) { return row(values, m, front[p.place])[j]; };
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    if (value(sorted[k]) > value(sorted[k - 1])) {
      return false;
    }
  }
  std::reverse(sorted.begin(), sorted.end());
  for (Placed &p : sorted) {
    p.value = value(p);
  }
  // Runs of equal values came reversed too: put them back in place order.
  for (std::size_t k = 0; k < sorted.size();) {
    std::size_t end = k + 1;
    while (end < sorted.size() && sorted[end].value == sorted[k].value) {
      ++end;
    }
    if (end - k > 1) {
      std::sort(sorted.begin() + std::ptrdiff_t(k), sorted.begin() + std::ptrdiff_t(end),
                by_value_then_place);
    }
    k = end;
  }
  return true;
}

/// Crowding distance of each member of `front` (indices into the points),
/// as Deb et al. (2002) define it; members with a NaN objective get 0 and
/// take no part in the others'. Each objective's values are gathered beside
/// their places and sorted there, which keeps the sort in the cache.
inline std::vector<double> crowding(const double *values, std::size_t m,
                                    const std::vector<std::size_t> &front) {
  std::vector<double> distance(front.size(), 0.0);
  std::vector<std::size_t> counted;
  for (std::size_t k = 0; k < front.size(); ++k) {
    if (!has_nan(row(values, m, front[k]), m)) {
      counted.push_back(k);
    }
  }
  if (counted.empty()) {
    return distance;
  }
  std::vector<Placed> sorted(counted.size());
  for (std::size_t j = 0; j < m; ++j) {
    if (j == 0 || !reverse_into(values, m, front, j, sorted)) {
      for (std::size_t c = 0; c < counted.size(); ++c) {
        sorted[c] = {row(values, m, front[counted[c]])[j], counted[c]};
      }
      std::sort(sorted.begin(), sorted.end(), by_value_then_place);
    }
    add_crowding(sorted, distance);
  }
  return distance;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_PARETO_SORT_HPP
