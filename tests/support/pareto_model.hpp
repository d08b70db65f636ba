// Slow, obviously right models of vorel/pareto.hpp, written from the
// definitions alone, for the tests, the fuzz target and the benchmark's
// peer: every pair of points compared, fronts peeled off one by one, the
// hypervolume counted cell by cell.
#ifndef VOREL_TESTS_SUPPORT_PARETO_MODEL_HPP
#define VOREL_TESTS_SUPPORT_PARETO_MODEL_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace support {

/// Dominance as the definition states it, a point with a NaN objective
/// being dominated by every point without one.
inline bool model_dominates(const double *a, const double *b, std::size_t m) {
  bool a_nan = false;
  bool b_nan = false;
  for (std::size_t j = 0; j < m; ++j) {
    a_nan = a_nan || std::isnan(a[j]);
    b_nan = b_nan || std::isnan(b[j]);
  }
  if (a_nan || b_nan) {
    return !a_nan && b_nan;
  }
  bool all_no_worse = true;
  bool one_better = false;
  for (std::size_t j = 0; j < m; ++j) {
    all_no_worse = all_no_worse && a[j] <= b[j];
    one_better = one_better || a[j] < b[j];
  }
  return all_no_worse && one_better;
}

/// Ranks by peeling: front k is every point left that no point left
/// dominates, `beats(i, j)` the dominance.
template <class Beats> std::vector<int> peeled_ranks(std::size_t n, Beats beats) {
  std::vector<int> rank(n, -1);
  std::size_t left = n;
  for (int k = 0; left > 0; ++k) {
    std::vector<std::size_t> front;
    for (std::size_t i = 0; i < n; ++i) {
      bool beaten = false;
      for (std::size_t j = 0; j < n && !beaten && rank[i] < 0; ++j) {
        beaten = rank[j] < 0 && beats(j, i);
      }
      if (rank[i] < 0 && !beaten) {
        front.push_back(i);
      }
    }
    for (const std::size_t i : front) {
      rank[i] = k;
    }
    left -= front.size();
  }
  return rank;
}

inline std::vector<int> model_ranks(const std::vector<double> &p, std::size_t m) {
  return peeled_ranks(p.size() / m, [&](std::size_t a, std::size_t b) {
    return model_dominates(&p[a * m], &p[b * m], m);
  });
}

inline std::vector<int> model_constrained_ranks(const std::vector<double> &p, std::size_t m,
                                                const std::vector<double> &violation) {
  return peeled_ranks(p.size() / m, [&](std::size_t a, std::size_t b) {
    if (violation[a] > 0 || violation[b] > 0) {
      return violation[a] < violation[b];
    }
    return model_dominates(&p[a * m], &p[b * m], m);
  });
}

/// Deb et al.'s (2002) fast non-dominated sort: domination counts and the
/// sets each point dominates, O(M N^2); the peer the sorts are timed against.
inline std::vector<int> quadratic_ranks(const std::vector<double> &p, std::size_t m) {
  const std::size_t n = p.size() / m;
  std::vector<std::vector<std::size_t>> dominated(n);
  std::vector<int> count(n, 0);
  std::vector<int> rank(n, 0);
  std::vector<std::size_t> current;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (model_dominates(&p[i * m], &p[j * m], m)) {
        dominated[i].push_back(j);
      } else if (model_dominates(&p[j * m], &p[i * m], m)) {
        ++count[i];
      }
    }
    if (count[i] == 0) {
      current.push_back(i);
    }
  }
  for (int k = 0; !current.empty(); ++k) {
    std::vector<std::size_t> next;
    for (const std::size_t i : current) {
      rank[i] = k;
      for (const std::size_t j : dominated[i]) {
        if (--count[j] == 0) {
          next.push_back(j);
        }
      }
    }
    current.swap(next);
  }
  return rank;
}

/// Each point's rank as one more than the highest among the points that
/// dominate it, every pair compared: O(M N^2) time and O(N) memory, the
/// brute force that the benchmark times the sorts against. Points without
/// NaN only.
inline std::vector<int> pairwise_ranks(const std::vector<double> &p, std::size_t m) {
  const std::size_t n = p.size() / m;
  // Lexicographic order puts every point after those that dominate it.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(&p[a * m], &p[a * m] + m, &p[b * m], &p[b * m] + m);
  });
  std::vector<int> rank(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const double *q = &p[order[k] * m];
    int r = 0;
    for (std::size_t l = 0; l < k; ++l) {
      if (rank[order[l]] + 1 > r && model_dominates(&p[order[l] * m], q, m)) {
        r = rank[order[l]] + 1;
      }
    }
    rank[order[k]] = r;
  }
  return rank;
}

/// Crowding distance as Deb et al. (2002) write it, ties in an objective
/// kept in the front's order, a zero or infinite range adding nothing but
/// the ends, and members with a NaN objective at 0 and out of the sort.
inline std::vector<double> model_crowding(const std::vector<double> &p, std::size_t m,
                                          const std::vector<std::size_t> &front) {
  std::vector<double> d(front.size(), 0.0);
  std::vector<std::size_t> members;
  for (std::size_t k = 0; k < front.size(); ++k) {
    bool nan = false;
    for (std::size_t j = 0; j < m; ++j) {
      nan = nan || std::isnan(p[front[k] * m + j]);
    }
    if (!nan) {
      members.push_back(k);
    }
  }
  if (members.empty()) {
    return d;
  }
  for (std::size_t j = 0; j < m; ++j) {
    std::vector<std::size_t> s = members;
    std::stable_sort(s.begin(), s.end(), [&](std::size_t a, std::size_t b) {
      return p[front[a] * m + j] < p[front[b] * m + j];
    });
    const auto f = [&](std::size_t k) { return p[front[s[k]] * m + j]; };
    d[s.front()] = std::numeric_limits<double>::infinity();
    d[s.back()] = std::numeric_limits<double>::infinity();
    const double range = f(s.size() - 1) - f(0);
    for (std::size_t k = 1; k + 1 < s.size(); ++k) {
      if (range > 0 && std::isfinite(range)) {
        d[s[k]] += (f(k + 1) - f(k - 1)) / range;
      }
    }
  }
  return d;
}

/// The hypervolume counted over the grid that every point's coordinates
/// cut the box into: a cell counts when some point dominates its lower
/// corner weakly. O(N^(M+1)); for a few points only.
inline double grid_hypervolume(const std::vector<double> &p, std::size_t m,
                               const std::vector<double> &ref) {
  const std::size_t n = p.size() / m;
  std::vector<std::vector<double>> cuts(m);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i * m + j] < ref[j]) {
        cuts[j].push_back(p[i * m + j]);
      }
    }
    cuts[j].push_back(ref[j]);
    std::sort(cuts[j].begin(), cuts[j].end());
    cuts[j].erase(std::unique(cuts[j].begin(), cuts[j].end()), cuts[j].end());
  }
  std::vector<std::size_t> cell(m, 0);
  double volume = 0;
  for (;;) {
    bool inside = true;
    for (std::size_t j = 0; j < m; ++j) {
      inside = inside && cell[j] + 1 < cuts[j].size();
    }
    if (inside) {
      bool covered = false;
      for (std::size_t i = 0; i < n && !covered; ++i) {
        bool below = true;
        for (std::size_t j = 0; j < m; ++j) {
          below = below && p[i * m + j] <= cuts[j][cell[j]] && p[i * m + j] < ref[j];
        }
        covered = below;
      }
      if (covered) {
        double size = 1;
        for (std::size_t j = 0; j < m; ++j) {
          size *= cuts[j][cell[j] + 1] - cuts[j][cell[j]];
        }
        volume += size;
      }
    }
    std::size_t j = 0;
    while (j < m && ++cell[j] >= cuts[j].size()) {
      cell[j++] = 0;
    }
    if (j == m) {
      return volume;
    }
  }
}

} // namespace support

#endif // VOREL_TESTS_SUPPORT_PARETO_MODEL_HPP
