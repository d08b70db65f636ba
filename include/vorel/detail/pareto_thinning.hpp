// Thinning a front one member at a time: the member that adds least goes,
// then what its neighbours add is worked out again before the next one
// goes, so that removing two neighbours never opens a gap that one measure
// computed for the whole front could not see. What a member adds: in two
// objectives the hypervolume that it alone dominates, the product of the
// gaps to its two neighbours (as SMS-EMOA, Emmerich, Beume and Naujoks
// 2005, removes members); otherwise its crowding distance (Kukkonen and
// Deb 2006). Members whose objectives equal an earlier member's go first,
// as they add nothing, and members with a NaN objective before them.
//
// The first crowding distances are those of detail::crowding(), bit for
// bit: each objective's order is by value then place, its ends are
// infinite, and an objective whose range over the front is zero or
// infinite adds nothing beyond them. The ranges stay those of the whole
// front. In two objectives the ends' shares are infinite too, and the
// value kept for a survivor is still its crowding distance.
#ifndef VOREL_DETAIL_PARETO_THINNING_HPP
#define VOREL_DETAIL_PARETO_THINNING_HPP

#include "pareto_sort.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// For each of `members` (indices of rows of `values`, `m` objectives
/// each), whether it equals in every objective a member of an earlier
/// place; a row with a NaN equals none.
inline std::vector<bool> later_copies(const double *values, std::size_t m,
                                      const std::vector<std::size_t> &members) {
  std::vector<std::size_t> order;
  for (std::size_t p = 0; p < members.size(); ++p) {
    if (!has_nan(row(values, m, members[p]), m)) {
      order.push_back(p);
    }
  }
  const auto less = [&](std::size_t a, std::size_t b) {
    const double *x = row(values, m, members[a]);
    const double *y = row(values, m, members[b]);
    return std::lexicographical_compare(x, x + m, y, y + m);
  };
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<bool> copy(members.size(), false);
  for (std::size_t k = 1; k < order.size(); ++k) {
    copy[order[k]] = !less(order[k - 1], order[k]);
  }
  return copy;
}

/// A front being thinned: per objective a doubly linked order of the
/// members still in it, and what each member adds to those.
class FrontThinning {
public:
  /// Over `front` (indices of rows of `values`, `m` objectives each).
  FrontThinning(const double *values, std::size_t m, const std::vector<std::size_t> &front)
      : rows(values), objectives(m), members(front), none(front.size()),
        before(m * front.size(), front.size()), after(m * front.size(), front.size()),
        range(m, 0.0), left(front.size(), true), copy(front.size(), false),
        key_before(front.size(), 0.0) {
    link_orders();
  }

  /// Removes members until `wanted` are left; returns the places (in the
  /// front) of those left, in place order, and their crowding distances
  /// over them.
  std::pair<std::vector<std::size_t>, std::vector<double>> thin_to(std::size_t wanted) {
    std::size_t count = members.size();
    for (std::size_t p = members.size(); p-- > 0 && count > wanted;) {
      if (unplaced(p)) { // a NaN member: in no order, removed first
        left[p] = false;
        --count;
      }
    }
    // Least share first; among equals the later place, as survival keeps
    // the lower index.
    std::set<std::pair<double, std::size_t>, Order> queue;
    for (std::size_t p = 0; p < members.size(); ++p) {
      if (left[p]) {
        queue.emplace(key(p), p);
      }
    }
    for (; count > wanted; --count) {
      const std::size_t p = queue.begin()->second;
      queue.erase(queue.begin());
      left[p] = false;
      for (const std::size_t q : unlink(p)) {
        if (queue.erase({key_before[q], q}) != 0) {
          queue.emplace(key(q), q);
        }
      }
    }
    std::pair<std::vector<std::size_t>, std::vector<double>> out;
    for (std::size_t p = 0; p < members.size(); ++p) {
      if (left[p]) {
        out.first.push_back(p);
        out.second.push_back(unplaced(p) ? 0.0 : crowding_of(p));
      }
    }
    return out;
  }

private:
  struct Order {
    bool operator()(const std::pair<double, std::size_t> &a,
                    const std::pair<double, std::size_t> &b) const noexcept {
      return a.first < b.first || (a.first == b.first && a.second > b.second);
    }
  };

  double value(std::size_t p, std::size_t j) const noexcept {
    return row(rows, objectives, members[p])[j];
  }
  bool unplaced(std::size_t p) const noexcept {
    return has_nan(row(rows, objectives, members[p]), objectives);
  }

  void link_orders() {
    std::vector<std::size_t> order;
    for (std::size_t p = 0; p < members.size(); ++p) {
      if (!unplaced(p)) {
        order.push_back(p);
      }
    }
    if (order.empty()) {
      return;
    }
    const std::size_t f = members.size();
    for (std::size_t j = 0; j < objectives; ++j) {
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return value(a, j) < value(b, j) || (value(a, j) == value(b, j) && a < b);
      });
      for (std::size_t k = 0; k < order.size(); ++k) {
        before[j * f + order[k]] = k == 0 ? none : order[k - 1];
        after[j * f + order[k]] = k + 1 == order.size() ? none : order[k + 1];
      }
      if (j == 0) {
        by_volume = objectives == 2 && staircase(order);
      }
      const double r = value(order.back(), j) - value(order.front(), j);
      range[j] = r > 0 && std::isfinite(r) ? r : 0.0;
    }
    copy = later_copies(rows, objectives, members);
  }

  // Whether `order` (objective 0's, ascending) is a two-objective front of
  // finite values: objective 1 never rises along it. An infeasible front
  // (ranked by violation alone) need not be one; it is thinned by crowding.
  bool staircase(const std::vector<std::size_t> &order) const noexcept {
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t p = order[k];
      if (!std::isfinite(value(p, 0)) || !std::isfinite(value(p, 1)) ||
          (k > 0 && value(p, 1) > value(order[k - 1], 1))) {
        return false;
      }
    }
    return true;
  }

  // What `p` adds to the front: its exclusive hypervolume on a staircase
  // of two objectives, its crowding otherwise.
  double share(std::size_t p) const noexcept {
    if (!by_volume) {
      return crowding_of(p);
    }
    const std::size_t b = before[p];
    const std::size_t a = after[p];
    if (b == none || a == none) {
      return std::numeric_limits<double>::infinity();
    }
    return (value(a, 0) - value(p, 0)) * (value(b, 1) - value(p, 1));
  }

  double crowding_of(std::size_t p) const noexcept {
    const std::size_t f = members.size();
    double d = 0;
    for (std::size_t j = 0; j < objectives; ++j) {
      const std::size_t b = before[j * f + p];
      const std::size_t a = after[j * f + p];
      if (b == none || a == none) {
        return std::numeric_limits<double>::infinity();
      }
      if (range[j] > 0) {
        d += (value(a, j) - value(b, j)) / range[j];
      }
    }
    return d;
  }

  // A copy sorts below every share, which is 0 or more.
  double key(std::size_t p) {
    key_before[p] = copy[p] ? -1.0 : share(p);
    return key_before[p];
  }

  // Takes `p` out of every order; returns its neighbours there.
  std::vector<std::size_t> unlink(std::size_t p) {
    const std::size_t f = members.size();
    std::vector<std::size_t> touched;
    for (std::size_t j = 0; j < objectives; ++j) {
      const std::size_t b = before[j * f + p];
      const std::size_t a = after[j * f + p];
      if (b != none) {
        after[j * f + b] = a;
        touched.push_back(b);
      }
      if (a != none) {
        before[j * f + a] = b;
        touched.push_back(a);
      }
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    return touched;
  }

  const double *rows;
  std::size_t objectives;
  const std::vector<std::size_t> &members;
  std::size_t none;
  std::vector<std::size_t> before; // objective j's previous member of p at j * F + p
  std::vector<std::size_t> after;
  std::vector<double> range; // 0 where the objective adds nothing
  std::vector<bool> left;
  std::vector<bool> copy;
  bool by_volume = false;
  std::vector<double> key_before; // each member's key in the queue
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_PARETO_THINNING_HPP
