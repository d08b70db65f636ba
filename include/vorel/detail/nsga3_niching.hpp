// NSGA-III's survival (Deb and Jain 2014) behind vorel::Nsga3: the fronts
// that fit whole, then from the front that does not, members picked by
// niching around reference directions in the normalised objective space.
//
// Normalisation, as the paper's section IV-C: the ideal point is the least
// of each objective over the members kept and the last front; the extreme
// point of axis j is the member that minimises the achievement function
// with weights 1 on j and 1e-6 elsewhere; the intercepts are those of the
// hyperplane through the extreme points. Where that hyperplane does not
// exist or gives an intercept that is not above 1e-10 (degenerate sets),
// each axis is scaled by its largest translated value instead, and by 1
// where that is 0.
//
// Members with an objective that is not finite take part in neither the
// ideal point nor the extremes, and are associated with no direction: they
// are picked last.
//
// The refined survival (NsgaSurvival::refined) corrects the normalisation
// as Blank, Deb and Roy (2019) do: no intercept beyond the worst point, and
// that worst point where the hyperplane fails; and it picks a last-front
// member equal in every objective to an earlier one last, as a copy adds
// nothing to the front.
#ifndef VOREL_DETAIL_NSGA3_NICHING_HPP
#define VOREL_DETAIL_NSGA3_NICHING_HPP

#include "config.hpp"
#include "draws.hpp"
#include "nsga2_steps.hpp"
#include "pareto_thinning.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace vorel {
namespace detail {

inline bool all_finite(const double *p, std::size_t m) noexcept {
  for (std::size_t j = 0; j < m; ++j) {
    if (!std::isfinite(p[j])) {
      return false;
    }
  }
  return true;
}

/// Solves a * x = 1 for an m-by-m matrix `a` (row after row) by Gaussian
/// elimination with partial pivoting; false when it is singular.
inline bool solve_for_ones(std::vector<double> a, std::size_t m, std::vector<double> &x) {
  x.assign(m, 1.0);
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r) {
      if (std::fabs(a[r * m + c]) > std::fabs(a[pivot * m + c])) {
        pivot = r;
      }
    }
    if (!(std::fabs(a[pivot * m + c]) > 1e-12)) {
      return false;
    }
    for (std::size_t k = 0; k < m; ++k) {
      std::swap(a[c * m + k], a[pivot * m + k]);
    }
    std::swap(x[c], x[pivot]);
    for (std::size_t r = c + 1; r < m; ++r) {
      const double factor = a[r * m + c] / a[c * m + c];
      for (std::size_t k = c; k < m; ++k) {
        a[r * m + k] -= factor * a[c * m + k];
      }
      x[r] -= factor * x[c];
    }
  }
  for (std::size_t c = m; c-- > 0;) {
    for (std::size_t k = c + 1; k < m; ++k) {
      x[c] -= a[c * m + k] * x[k];
    }
    x[c] /= a[c * m + c];
  }
  return true;
}

/// The extreme point of each axis among the finite `members`, translated by
/// `ideal` (row after row), and each objective's largest translated value.
inline void extreme_points(const std::vector<double> &points, std::size_t m,
                           const std::vector<std::size_t> &members,
                           const std::vector<double> &ideal, std::vector<double> &extremes,
                           std::vector<double> &largest) {
  extremes.assign(m * m, 0.0);
  largest.assign(m, 0.0);
  std::vector<double> best(m, std::numeric_limits<double>::infinity());
  for (const std::size_t i : members) {
    const double *p = &points[i * m];
    if (!all_finite(p, m)) {
      continue;
    }
    for (std::size_t j = 0; j < m; ++j) {
      largest[j] = std::max(largest[j], p[j] - ideal[j]);
    }
    for (std::size_t axis = 0; axis < m; ++axis) {
      double asf = 0;
      for (std::size_t j = 0; j < m; ++j) {
        asf = std::max(asf, (p[j] - ideal[j]) / (j == axis ? 1.0 : 1e-6));
      }
      if (asf < best[axis]) {
        best[axis] = asf;
        for (std::size_t j = 0; j < m; ++j) {
          extremes[axis * m + j] = p[j] - ideal[j];
        }
      }
    }
  }
}

/// The intercepts as Blank, Deb and Roy (2019) correct them: the
/// hyperplane's where it exists with every intercept above 1e-6, each cut
/// down to the largest translated value over the members (`largest`: no
/// intercept beyond the worst point); otherwise, and for an axis still not
/// above 1e-6, that largest value, or 1 where it is 0.
inline void corrected_intercepts(const std::vector<double> &b, bool plane,
                                 const std::vector<double> &largest,
                                 std::vector<double> &intercept) {
  const std::size_t m = largest.size();
  intercept.assign(m, 1.0);
  for (std::size_t j = 0; j < m && plane; ++j) {
    intercept[j] = 1 / b[j];
    plane = std::isfinite(intercept[j]) && intercept[j] > 1e-6;
  }
  for (std::size_t j = 0; j < m; ++j) {
    intercept[j] = plane ? std::min(intercept[j], largest[j]) : largest[j];
    if (!(intercept[j] > 1e-6)) {
      intercept[j] = largest[j] > 0 ? largest[j] : 1.0;
    }
  }
}

/// The ideal point and intercepts of `members` (indices into `points`),
/// the intercepts as the paper finds them, or when `corrected` as
/// corrected_intercepts does.
inline void normalisation(const std::vector<double> &points, std::size_t m,
                          const std::vector<std::size_t> &members, bool corrected,
                          std::vector<double> &ideal, std::vector<double> &intercept) {
  ideal.assign(m, std::numeric_limits<double>::infinity());
  for (const std::size_t i : members) {
    if (all_finite(&points[i * m], m)) {
      for (std::size_t j = 0; j < m; ++j) {
        ideal[j] = std::min(ideal[j], points[i * m + j]);
      }
    }
  }
  for (double &z : ideal) {
    z = std::isfinite(z) ? z : 0.0; // no finite member: nothing to translate
  }
  std::vector<double> extremes;
  std::vector<double> largest;
  extreme_points(points, m, members, ideal, extremes, largest);
  std::vector<double> b;
  bool plane = solve_for_ones(extremes, m, b);
  intercept.assign(m, 1.0);
  if (corrected) {
    corrected_intercepts(b, plane, largest, intercept);
    return;
  }
  for (std::size_t j = 0; j < m && plane; ++j) {
    intercept[j] = 1 / b[j];
    plane = std::isfinite(intercept[j]) && intercept[j] > 1e-10;
  }
  if (!plane) {
    for (std::size_t j = 0; j < m; ++j) {
      intercept[j] = largest[j] > 0 ? largest[j] : 1.0;
    }
  }
}

/// Each member's nearest direction (perpendicular distance in the
/// normalised space) and that distance; a member not finite gets none.
inline void associate(const std::vector<double> &points, std::size_t m,
                      const std::vector<std::size_t> &members, const std::vector<double> &dirs,
                      const std::vector<double> &ideal, const std::vector<double> &intercept,
                      std::vector<std::size_t> &niche, std::vector<double> &distance) {
  const std::size_t h = dirs.size() / m;
  const std::size_t none = h;
  niche.assign(members.size(), none);
  distance.assign(members.size(), std::numeric_limits<double>::infinity());
  std::vector<double> s(m);
  for (std::size_t k = 0; k < members.size(); ++k) {
    const double *p = &points[members[k] * m];
    if (!all_finite(p, m)) {
      continue;
    }
    double norm2 = 0;
    for (std::size_t j = 0; j < m; ++j) {
      s[j] = (p[j] - ideal[j]) / intercept[j];
      norm2 += s[j] * s[j];
    }
    for (std::size_t d = 0; d < h; ++d) {
      const double *w = &dirs[d * m];
      double dot = 0;
      double ww = 0;
      for (std::size_t j = 0; j < m; ++j) {
        dot += w[j] * s[j];
        ww += w[j] * w[j];
      }
      const double perpendicular = std::sqrt(std::max(norm2 - dot * dot / ww, 0.0));
      if (perpendicular < distance[k]) {
        distance[k] = perpendicular;
        niche[k] = d;
      }
    }
  }
}

/// The open niches that the fewest kept members belong to, into `least`.
inline void fewest_kept(const std::vector<std::size_t> &count, const std::vector<bool> &open,
                        std::vector<std::size_t> &least) {
  least.clear();
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (std::size_t d = 0; d < count.size(); ++d) {
    if (open[d] && count[d] <= fewest) {
      if (count[d] < fewest) {
        least.clear();
        fewest = count[d];
      }
      least.push_back(d);
    }
  }
}

/// Picks `wanted` of the last front's members (`candidates`, positions in
/// `members`) into `chosen`: each time a niche of the fewest members kept
/// (one drawn among equals); a niche with no candidate left is closed; from
/// an empty niche the candidate nearest its direction, from another one
/// drawn. Candidates with no niche come last, in index order.
inline void pick_niches(const std::vector<std::size_t> &members,
                        const std::vector<std::size_t> &niche, const std::vector<double> &distance,
                        std::vector<std::size_t> &count, const std::vector<std::size_t> &candidates,
                        std::size_t wanted, std::vector<std::size_t> &chosen) {
  const std::size_t h = count.size();
  std::vector<std::vector<std::size_t>> waiting(h);
  std::vector<std::size_t> unplaced;
  for (const std::size_t k : candidates) {
    (niche[k] < h ? waiting[niche[k]] : unplaced).push_back(k);
  }
  std::vector<bool> open(h, true);
  std::vector<std::size_t> least;
  while (wanted > 0) {
    fewest_kept(count, open, least);
    if (least.empty()) {
      break;
    }
    const std::size_t d =
        least[static_cast<std::size_t>(draw_below(static_cast<int>(least.size())))];
    std::vector<std::size_t> &w = waiting[d];
    if (w.empty()) {
      open[d] = false;
      continue;
    }
    std::size_t at = 0;
    if (count[d] == 0) {
      for (std::size_t c = 1; c < w.size(); ++c) {
        at = distance[w[c]] < distance[w[at]] ? c : at;
      }
    } else {
      at = static_cast<std::size_t>(draw_below(static_cast<int>(w.size())));
    }
    chosen.push_back(members[w[at]]);
    w.erase(w.begin() + static_cast<std::ptrdiff_t>(at));
    ++count[d];
    --wanted;
  }
  for (std::size_t u = 0; u < unplaced.size() && wanted > 0; ++u, --wanted) {
    chosen.push_back(members[unplaced[u]]);
  }
}

/// Adds to `chosen` the `wanted` members of front `last` that niching
/// picks among `members` (every front up to `last`), normalised as
/// `corrected` tells.
inline void fill_by_niching(const std::vector<double> &points, std::size_t m, const Ranking &r,
                            const std::vector<double> &dirs, int last,
                            const std::vector<std::size_t> &members, std::size_t wanted,
                            bool corrected, std::vector<std::size_t> &chosen) {
  std::vector<double> ideal;
  std::vector<double> intercept;
  normalisation(points, m, members, corrected, ideal, intercept);
  std::vector<std::size_t> niche;
  std::vector<double> distance;
  associate(points, m, members, dirs, ideal, intercept, niche, distance);
  const std::size_t h = dirs.size() / m;
  if (corrected) {
    // A copy adds nothing to the front: a candidate that is one goes with
    // the unplaced, last. (A copy has its original's rank.)
    const std::vector<bool> copy = later_copies(points.data(), m, members);
    for (std::size_t k = 0; k < members.size(); ++k) {
      niche[k] = copy[k] && r.rank[members[k]] >= last ? h : niche[k];
    }
  }
  std::vector<std::size_t> count(h, 0);
  std::vector<std::size_t> candidates; // positions in `members` of the last front
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (r.rank[members[k]] >= last) {
      candidates.push_back(k);
    } else if (niche[k] < h) {
      ++count[niche[k]];
    }
  }
  pick_niches(members, niche, distance, count, candidates, wanted, chosen);
}

/// The `keep` members that NSGA-III's survival keeps, in index order, of
/// `points` (minimised, ranked in `r`) with reference directions `dirs`.
/// Ties among the least crowded niches and among a crowded niche's
/// candidates are broken by vorel::rand() draws, as the paper draws them.
/// `corrected`: the intercepts of corrected_intercepts, and candidates
/// equal in every objective to an earlier member picked last.
inline std::vector<std::size_t> niching_survivors(const std::vector<double> &points, std::size_t m,
                                                  const Ranking &r, const std::vector<double> &dirs,
                                                  std::size_t keep, bool corrected = false) {
  const auto cut = front_cut(r.rank, keep);
  std::vector<std::size_t> members; // every front up to the one that does not fit whole
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < r.rank.size(); ++i) {
    if (r.rank[i] <= cut.first) {
      members.push_back(i);
    }
    if (r.rank[i] < cut.first) {
      chosen.push_back(i);
    }
  }
  if (chosen.size() < keep && members.size() > chosen.size()) {
    fill_by_niching(points, m, r, dirs, cut.first, members, keep - chosen.size(), corrected,
                    chosen);
    std::sort(chosen.begin(), chosen.end());
  }
  return chosen;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_NSGA3_NICHING_HPP
