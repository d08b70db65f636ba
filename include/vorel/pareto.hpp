// Pareto fronts and their measures, for several objectives at once: fast
// non-dominated sorting, crowding distance, Deb's constrained domination,
// hypervolume, IGD and IGD+, reference directions, and an unbounded archive
// of non-dominated points.
//
// Points are given as one flat vector, row after row, `objectives` values a
// row; point i is values [i * objectives, (i + 1) * objectives). Every
// objective is minimised: negate one to maximise it.
//
// NaN: a point with a NaN in any objective is dominated by every point
// without one, and dominates none; among themselves such points are
// mutually non-dominated, so they form one front after all others.
//
// Every function is a pure function of its arguments: thread safe on
// distinct or unchanging inputs; none draws a random number.
#ifndef VOREL_PARETO_HPP
#define VOREL_PARETO_HPP

#include "detail/config.hpp"
#include "detail/pareto_measures.hpp"
#include "detail/pareto_sort.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorel {

/// Whether `a` dominates `b` (`objectives` values each): no objective worse
/// and at least one better, a point with a NaN being worse than any without.
inline bool pareto_dominates(const double *a, const double *b, std::size_t objectives) noexcept {
  const bool a_nan = detail::has_nan(a, objectives);
  const bool b_nan = detail::has_nan(b, objectives);
  if (a_nan || b_nan) {
    return !a_nan && b_nan;
  }
  return detail::dominates_finite(a, b, objectives);
}

/// Deb's constrained domination: a feasible point (violation 0) beats an
/// infeasible one, of two infeasible points the less violating wins, and of
/// two feasible ones the Pareto-dominating. Precondition: violations >= 0.
inline bool constrained_dominates(const double *a, double violation_a, const double *b,
                                  double violation_b, std::size_t objectives) noexcept {
  if (violation_a > 0 || violation_b > 0) {
    return violation_a < violation_b;
  }
  return pareto_dominates(a, b, objectives);
}

namespace detail {

/// The number of points, after refusing a shape the functions cannot read.
inline std::size_t checked_count(const std::vector<double> &points, std::size_t objectives) {
  if (objectives == 0) {
    throw std::invalid_argument("vorel: points need at least one objective");
  }
  if (points.size() % objectives != 0) {
    throw std::invalid_argument("vorel: the values are not a whole number of points");
  }
  const std::size_t n = points.size() / objectives;
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("vorel: more points than a rank can count");
  }
  return n;
}

inline void check_finite(const std::vector<double> &values, const char *message) {
  for (const double v : values) {
    if (!std::isfinite(v)) {
      throw std::invalid_argument(message);
    }
  }
}

} // namespace detail

namespace detail {

/// Whether no row of `points` (`m` values each) holds a NaN, dominates
/// another or equals another: every one of rank 0, and no two equal in the
/// rows' lexicographic order.
inline bool distinct_front(const std::vector<double> &points, std::size_t m) {
  const std::size_t n = checked_count(points, m);
  if (has_nan(points.data(), points.size())) {
    return false;
  }
  std::vector<int> rank(n);
  pareto_ranks(points.data(), n, m, rank.data());
  if (std::any_of(rank.begin(), rank.end(), [](int r) { return r != 0; })) {
    return false;
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  const auto less = [&](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(row(points.data(), m, a), row(points.data(), m, a) + m,
                                        row(points.data(), m, b), row(points.data(), m, b) + m);
  };
  std::sort(order.begin(), order.end(), less);
  for (std::size_t k = 1; k < n; ++k) {
    if (!less(order[k - 1], order[k])) {
      return false;
    }
  }
  return true;
}

} // namespace detail

/// The rank of each point: 0 for those no point dominates, k + 1 for those
/// that only points of ranks up to k dominate (the fronts of the textbook
/// definition). O(N log N) for 1 and 2 objectives, O(N log^2 N) for 3, and
/// the efficient non-dominated sort with binary search beyond (O(M N^2) at
/// worst, far less on usual sets). Throws std::invalid_argument when
/// `objectives` is 0 or does not divide the values' count, std::length_error
/// for more than INT_MAX points, std::bad_alloc.
inline std::vector<int> pareto_ranks(const std::vector<double> &points, std::size_t objectives) {
  const std::size_t n = detail::checked_count(points, objectives);
  std::vector<int> rank(n);
  detail::pareto_ranks(points.data(), n, objectives, rank.data());
  return rank;
}

/// The points of each front, best front first, each in index order. Throws
/// as pareto_ranks.
inline std::vector<std::vector<std::size_t>> pareto_fronts(const std::vector<double> &points,
                                                           std::size_t objectives) {
  const std::vector<int> rank = pareto_ranks(points, objectives);
  int fronts = 0;
  for (const int r : rank) {
    fronts = std::max(fronts, r + 1);
  }
  return detail::group_by_rank(rank, fronts);
}

/// Ranks under constrained domination: the feasible points (violation 0)
/// ranked as pareto_ranks ranks them, then one rank per distinct total
/// violation, least first. Throws as pareto_ranks, and
/// std::invalid_argument when `violations` is not one per point or holds a
/// negative value or a NaN.
inline std::vector<int> constrained_ranks(const std::vector<double> &points, std::size_t objectives,
                                          const std::vector<double> &violations) {
  const std::size_t n = detail::checked_count(points, objectives);
  if (violations.size() != n) {
    throw std::invalid_argument("vorel: constrained ranks need one violation per point");
  }
  for (const double v : violations) {
    if (!(v >= 0)) {
      throw std::invalid_argument("vorel: a constraint violation must be 0 or more, not NaN");
    }
  }
  std::vector<int> rank(n);
  detail::constrained_ranks(points.data(), violations.data(), n, objectives, rank.data());
  return rank;
}

/// Crowding distance of each member of `front` (indices of points), in the
/// order given, as Deb et al. (2002) define it: in each objective the
/// members are sorted (ties by their place in `front`), the first and the
/// last get an infinite distance, and each other member adds the gap
/// between its neighbours divided by the front's range in that objective.
/// An objective whose range is zero (or infinite) adds nothing beyond the
/// infinite ends. A member with a NaN objective gets 0 and is left out of
/// the others' neighbours. Throws as pareto_ranks, std::out_of_range for an
/// index that is not a point's.
inline std::vector<double> crowding_distances(const std::vector<double> &points,
                                              std::size_t objectives,
                                              const std::vector<std::size_t> &front) {
  const std::size_t n = detail::checked_count(points, objectives);
  for (const std::size_t i : front) {
    if (i >= n) {
      throw std::out_of_range("vorel: a front member is not one of the points");
    }
  }
  return detail::crowding(points.data(), objectives, front);
}

/// The volume that the points dominate within the box up to `reference`
/// (one value per objective): exact, O(N log N) for up to 3 objectives,
/// WFG beyond. Points not strictly below the reference in every objective
/// add nothing. Throws as pareto_ranks, and std::invalid_argument when the
/// reference has not one value per objective or a value is not finite.
inline double hypervolume(const std::vector<double> &points, std::size_t objectives,
                          const std::vector<double> &reference) {
  const std::size_t n = detail::checked_count(points, objectives);
  if (reference.size() != objectives) {
    throw std::invalid_argument("vorel: the hypervolume's reference needs one value per objective");
  }
  detail::check_finite(points, "vorel: hypervolume needs finite objective values");
  detail::check_finite(reference, "vorel: hypervolume needs a finite reference point");
  detail::FlatPoints inside;
  for (std::size_t i = 0; i < n; ++i) {
    const double *p = detail::row(points.data(), objectives, i);
    bool below = true;
    for (std::size_t j = 0; j < objectives; ++j) {
      below = below && p[j] < reference[j];
    }
    if (below) {
      inside.insert(inside.end(), p, p + objectives);
    }
  }
  if (objectives >= 4 && !inside.empty()) {
    inside = detail::non_dominated_of(inside, objectives);
  }
  return detail::hypervolume_of(inside, objectives, reference.data());
}

namespace detail {

inline void check_fronts(const std::vector<double> &points, const std::vector<double> &reference,
                         std::size_t objectives) {
  if (checked_count(points, objectives) == 0 || checked_count(reference, objectives) == 0) {
    throw std::invalid_argument("vorel: IGD needs at least one point and one reference point");
  }
  check_finite(points, "vorel: IGD needs finite objective values");
  check_finite(reference, "vorel: IGD needs a finite reference front");
}

} // namespace detail

/// Inverted generational distance: the mean, over the points of
/// `reference_front`, of the Euclidean distance to the nearest of `points`.
/// O(N R M). Throws as pareto_ranks for either set, and
/// std::invalid_argument when either is empty or holds a value that is not
/// finite.
inline double igd(const std::vector<double> &points, std::size_t objectives,
                  const std::vector<double> &reference_front) {
  detail::check_fronts(points, reference_front, objectives);
  return detail::mean_nearest(points.data(), points.size() / objectives, reference_front.data(),
                              reference_front.size() / objectives, objectives,
                              [objectives](const double *p, const double *r) {
                                return detail::euclidean(p, r, objectives);
                              });
}

/// IGD+ (Ishibuchi et al. 2015): as igd, with the distance from a point to a
/// reference point counting only the objectives in which the point is
/// worse, so that it never rewards a dominated set. Throws as igd.
inline double igd_plus(const std::vector<double> &points, std::size_t objectives,
                       const std::vector<double> &reference_front) {
  detail::check_fronts(points, reference_front, objectives);
  return detail::mean_nearest(points.data(), points.size() / objectives, reference_front.data(),
                              reference_front.size() / objectives, objectives,
                              [objectives](const double *p, const double *r) {
                                return detail::dominance_distance(p, r, objectives);
                              });
}

/// Most reference directions that the functions below make: 10,000,000.
constexpr std::size_t max_directions = 10000000;

/// Das and Dennis's reference directions: every point of the unit simplex
/// whose `objectives` coordinates are multiples of 1 / divisions, flat as
/// the points above, C(divisions + objectives - 1, objectives - 1) of them,
/// the first coordinate falling from 1, then the second, and so on. Throws
/// std::invalid_argument when objectives or divisions is 0, and
/// std::length_error when there would be more than max_directions.
inline std::vector<double> das_dennis_directions(std::size_t objectives, std::size_t divisions) {
  if (objectives == 0 || divisions == 0) {
    throw std::invalid_argument("vorel: reference directions need objectives and divisions");
  }
  if (detail::simplex_points(objectives, divisions, max_directions) > max_directions) {
    throw std::length_error("vorel: more reference directions than max_directions");
  }
  std::vector<double> out;
  detail::append_simplex(objectives, divisions, 1.0, out);
  return out;
}

/// Two layers of directions for many objectives (Deb and Jain 2014): the
/// boundary layer of das_dennis_directions(objectives, outer), then the
/// inner one of das_dennis_directions(objectives, inner) shrunk halfway to
/// the simplex's centre (c = 1 / objectives + (x - 1 / objectives) / 2).
/// Throws as das_dennis_directions, counting both layers.
inline std::vector<double> two_layer_directions(std::size_t objectives, std::size_t outer,
                                                std::size_t inner) {
  if (objectives == 0 || outer == 0 || inner == 0) {
    throw std::invalid_argument("vorel: reference directions need objectives and divisions");
  }
  const std::size_t a = detail::simplex_points(objectives, outer, max_directions);
  const std::size_t b = detail::simplex_points(objectives, inner, max_directions);
  if (a + b > max_directions) {
    throw std::length_error("vorel: more reference directions than max_directions");
  }
  std::vector<double> out;
  detail::append_simplex(objectives, outer, 1.0, out);
  detail::append_simplex(objectives, inner, 0.5, out);
  return out;
}

/// Every non-dominated point offered to it, each with an item of the
/// caller's (a chromosome, an index): unbounded. Holds no two points of
/// which one dominates the other, and no two equal points. Insertion is
/// O(size * objectives). Thread safety: as a std::vector's.
template <class Item> class ParetoArchive {
public:
  /// Points of `objectives` values. Throws std::invalid_argument for 0.
  explicit ParetoArchive(std::size_t objectives) : m(objectives) {
    if (m == 0) {
      throw std::invalid_argument("vorel: an archive needs at least one objective");
    }
  }

  /// Adds `point` (objectives() values) with `item` unless a held point
  /// dominates or equals it, or it holds a NaN; drops the held points it
  /// dominates. Returns whether it was added. Held points keep their order;
  /// the new one comes last. Throws std::bad_alloc and what copying or
  /// moving an Item throws; then the archive is unchanged, provided moving
  /// an Item does not throw.
  bool insert(const double *point, Item item) {
    if (detail::has_nan(point, m)) {
      return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const double *held = detail::row(values.data(), m, i);
      if (detail::dominates_finite(held, point, m) || std::equal(held, held + m, point)) {
        return false;
      }
    }
    values.reserve(values.size() + m);
    items.reserve(items.size() + 1);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (detail::dominates_finite(point, detail::row(values.data(), m, i), m)) {
        continue;
      }
      if (kept != i) { // moving an item onto itself would empty it
        std::copy_n(values.begin() + std::ptrdiff_t(i * m), m,
                    values.begin() + std::ptrdiff_t(kept * m));
        items[kept] = std::move(items[i]);
      }
      ++kept;
    }
    values.resize(kept * m);
    items.erase(items.begin() + std::ptrdiff_t(kept), items.end());
    values.insert(values.end(), point, point + m);
    items.push_back(std::move(item));
    return true;
  }

  /// Replaces what it holds with the contents of `points` (objectives()
  /// values each, one after another) and `held`, their items, in that
  /// order, leaving both empty, when those are what insert() would keep of
  /// them: one item per point, no point holding a NaN, none dominating or
  /// equal to another. Returns whether they were; when not, the archive and
  /// both arguments are unchanged. One sort checks them: O(N log N) for up
  /// to 2 objectives, as pareto_ranks beyond. Throws std::bad_alloc,
  /// std::length_error for more than INT_MAX points; then nothing changes.
  bool assign(std::vector<double> &points, std::vector<Item> &held) {
    if (points.size() != held.size() * m || !detail::distinct_front(points, m)) {
      return false;
    }
    values.clear();
    items.clear();
    values.swap(points);
    items.swap(held);
    return true;
  }

  /// Number of points held.
  std::size_t size() const noexcept { return items.size(); }
  /// Values per point.
  std::size_t objectives() const noexcept { return m; }
  /// Every held point, flat as the functions above take them.
  const std::vector<double> &points() const noexcept { return values; }
  /// Point `i`'s values. Precondition: i < size().
  const double *point(std::size_t i) const noexcept { return values.data() + i * m; }
  /// Point `i`'s item. Precondition: i < size().
  const Item &item(std::size_t i) const noexcept { return items[i]; }
  /// Drops every point.
  void clear() noexcept {
    values.clear();
    items.clear();
  }

private:
  std::size_t m;
  std::vector<double> values;
  std::vector<Item> items;
};

} // namespace vorel

#endif // VOREL_PARETO_HPP
