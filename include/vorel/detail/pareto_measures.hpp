// Hypervolume, distances to a reference front and reference directions
// behind vorel/pareto.hpp. Points here are minimised, hold no NaN, and for
// the hypervolume lie strictly below the reference point in every objective
// (the face filters the others out).
//
// Hypervolume: one objective, the distance to the reference; two, a sweep
// in the first objective; three, a sweep in the third with the area of the
// first two kept in a staircase (Beume et al. 2009), O(N log N); four or
// more, the WFG algorithm (While, Bradstreet and Barone 2012): the points
// taken worst last objective first, each one's exclusive volume against
// those after it is (reference - its last objective) times the exclusive
// volume of one dimension fewer, down to the three-objective sweep.
#ifndef VOREL_DETAIL_PARETO_MEASURES_HPP
#define VOREL_DETAIL_PARETO_MEASURES_HPP

#include "config.hpp"
#include "pareto_sort.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace vorel {
namespace detail {

/// Points of `m` objectives each, one after another.
using FlatPoints = std::vector<double>;

inline double hypervolume_two(const FlatPoints &p, const double *ref) {
  const std::size_t n = p.size() / 2;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return p[2 * a] < p[2 * b] || (p[2 * a] == p[2 * b] && p[2 * a + 1] < p[2 * b + 1]);
  });
  double area = 0;
  double lowest = ref[1];
  for (const std::size_t i : order) {
    if (p[2 * i + 1] < lowest) {
      area += (ref[0] - p[2 * i]) * (lowest - p[2 * i + 1]);
      lowest = p[2 * i + 1];
    }
  }
  return area;
}

/// The area that boxes from points (x, y) up to the reference cover, kept
/// as the staircase of the points that no other dominates.
class AreaStaircase {
public:
  AreaStaircase(double ref_x, double ref_y) : rx(ref_x), ry(ref_y) {}

  /// Adds the box of (x, y); the area grows by the part no box covered.
  void add(double x, double y) {
    auto it = steps.upper_bound(x);
    if (it != steps.begin() && std::prev(it)->second <= y) {
      return; // covered already
    }
    it = steps.lower_bound(x);
    double cur_x = x;
    double cur_h = it == steps.begin() ? ry : std::prev(it)->second;
    while (it != steps.end() && it->second >= y) {
      covered += (it->first - cur_x) * (cur_h - y);
      cur_x = it->first;
      cur_h = it->second;
      it = steps.erase(it);
    }
    covered += ((it == steps.end() ? rx : it->first) - cur_x) * (cur_h - y);
    steps.emplace_hint(it, x, y);
  }

  double area() const noexcept { return covered; }

private:
  double rx;
  double ry;
  double covered = 0;
  std::map<double, double> steps; // x rising, y falling
};

inline double hypervolume_three(const FlatPoints &p, const double *ref) {
  const std::size_t n = p.size() / 3;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return p[3 * a + 2] < p[3 * b + 2]; });
  AreaStaircase base(ref[0], ref[1]);
  double volume = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    base.add(p[3 * i], p[3 * i + 1]);
    const double next = k + 1 < n ? p[3 * order[k + 1] + 2] : ref[2];
    volume += base.area() * (next - p[3 * i + 2]);
  }
  return volume;
}

/// The points that no other dominates, one copy of each.
inline FlatPoints non_dominated_of(const FlatPoints &p, std::size_t m) {
  const std::size_t n = p.size() / m;
  std::vector<int> rank(n);
  pareto_ranks(p.data(), n, m, rank.data());
  FlatPoints kept;
  std::vector<std::size_t> nan;
  for (const std::size_t i : lexicographic_order(p.data(), n, m, nan)) {
    const double *q = row(p.data(), m, i);
    if (rank[i] == 0 && (kept.empty() || !std::equal(q, q + m, kept.end() - std::ptrdiff_t(m)))) {
      kept.insert(kept.end(), q, q + m);
    }
  }
  return kept;
}

inline double hypervolume_of(const FlatPoints &p, std::size_t m, const double *ref);

/// WFG for four objectives or more on points that no other dominates.
inline double hypervolume_wfg(FlatPoints p, std::size_t m, const double *ref) {
  const std::size_t n = p.size() / m;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return p[a * m + m - 1] > p[b * m + m - 1]; });
  double volume = 0;
  FlatPoints limit;
  for (std::size_t k = 0; k < n; ++k) {
    const double *q = row(p.data(), m, order[k]);
    double box = 1;
    for (std::size_t j = 0; j + 1 < m; ++j) {
      box *= ref[j] - q[j];
    }
    limit.clear();
    for (std::size_t l = k + 1; l < n; ++l) {
      const double *r = row(p.data(), m, order[l]);
      for (std::size_t j = 0; j + 1 < m; ++j) {
        limit.push_back(std::max(q[j], r[j]));
      }
    }
    const double covered =
        limit.empty() ? 0 : hypervolume_of(non_dominated_of(limit, m - 1), m - 1, ref);
    volume += (ref[m - 1] - q[m - 1]) * (box - covered);
  }
  return volume;
}

inline double hypervolume_of(const FlatPoints &p, std::size_t m, const double *ref) {
  if (p.empty()) {
    return 0;
  }
  if (m == 1) {
    return ref[0] - *std::min_element(p.begin(), p.end());
  }
  if (m == 2) {
    return hypervolume_two(p, ref);
  }
  if (m == 3) {
    return hypervolume_three(p, ref);
  }
  return hypervolume_wfg(p, m, ref);
}

/// Mean over the reference points of the distance to the nearest point,
/// `d(point, reference)` the distance.
template <class Distance>
double mean_nearest(const double *points, std::size_t n, const double *reference, std::size_t r,
                    std::size_t m, Distance d) {
  double sum = 0;
  for (std::size_t k = 0; k < r; ++k) {
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
      nearest = std::min(nearest, d(row(points, m, i), row(reference, m, k)));
    }
    sum += nearest;
  }
  return sum / static_cast<double>(r);
}

inline double euclidean(const double *a, const double *b, std::size_t m) noexcept {
  double s = 0;
  for (std::size_t j = 0; j < m; ++j) {
    s += (a[j] - b[j]) * (a[j] - b[j]);
  }
  return std::sqrt(s);
}

/// IGD+'s distance: only the objectives in which the point is worse count.
inline double dominance_distance(const double *point, const double *ref, std::size_t m) noexcept {
  double s = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const double worse = std::max(point[j] - ref[j], 0.0);
    s += worse * worse;
  }
  return std::sqrt(s);
}

/// Number of ways to write `divisions` as an ordered sum of `m` whole
/// numbers, or `limit` + 1 once it passes `limit`.
inline std::size_t simplex_points(std::size_t m, std::size_t divisions, std::size_t limit) {
  // C(divisions + m - 1, m - 1), built up so that each step stays whole.
  double count = 1;
  for (std::size_t k = 1; k < m; ++k) {
    count = count * static_cast<double>(divisions + k) / static_cast<double>(k);
    if (count > static_cast<double>(limit)) {
      return limit + 1;
    }
  }
  return static_cast<std::size_t>(std::llround(count));
}

/// Appends the Das-Dennis points: every vector of `m` multiples of
/// 1 / divisions summing to 1, the first component falling, then the
/// second, and so on; each component shrunk to centre + scale * component.
inline void append_simplex(std::size_t m, std::size_t divisions, double scale, FlatPoints &out) {
  std::vector<std::size_t> parts(m, 0);
  const double centre = (1 - scale) / static_cast<double>(m);
  parts[0] = divisions;
  for (;;) {
    for (std::size_t j = 0; j < m; ++j) {
      out.push_back(centre +
                    scale * static_cast<double>(parts[j]) / static_cast<double>(divisions));
    }
    // The next composition: move one unit from the last non-zero part
    // before the end into its right neighbour, gathering the tail there.
    std::size_t j = m - 1;
    const std::size_t tail = parts[m - 1];
    parts[m - 1] = 0;
    do {
      if (j == 0) {
        return;
      }
      --j;
    } while (parts[j] == 0);
    --parts[j];
    parts[j + 1] = tail + 1;
  }
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_PARETO_MEASURES_HPP
