// An Nsga2 or Nsga3 as a tribe of an island run (vorel/nsga_islands.hpp):
// how a TribeGroup builds and reads one, and how the migrator orders its
// members and moves migrants in and out.
//
// Order within a tribe: the lower rank (front, under constrained
// domination) first; within a front, for NSGA-II the larger crowding
// distance, for NSGA-III the member whose niche holds fewer members of the
// tribe (its nearest reference direction in the tribe's normalised
// objective space, as survival associates them; a member with an objective
// that is not finite has no niche and comes last); then the lower index.
// Emigrants are the best by that order (Emigrants::best, or the winners of
// tournaments under it), and Replacement::worst takes the last by it.
// Replacement::if_better lets a migrant in when it dominates, under Deb's
// constrained domination, the member it would replace. A migrant brings
// its objectives and constraint values and costs no evaluation; once a
// tribe's migrants are in, every front is ranked again and crowding worked
// out over each, as for a first generation.
#ifndef VOREL_DETAIL_NSGA_TRIBE_HPP
#define VOREL_DETAIL_NSGA_TRIBE_HPP

#include "../nsga2.hpp"
#include "../pareto.hpp"
#include "../statistics.hpp"
#include "config.hpp"
#include "migrator.hpp"
#include "nsga3_niching.hpp"
#include "tribe_group.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace vorel {
namespace detail {

/// What an island tribe of several objectives is built from.
template <class T> struct NsgaShape {
  Nsga2Settings settings;
  /// Nsga3's reference directions; none for NSGA-II.
  std::vector<double> directions;
  MultiObjective<T> objectives;
  Callbacks<T> operators;
};

/// The island run's reach into an Nsga2.
template <class T> struct NsgaTribeAccess {
  static std::unique_ptr<Nsga2<T>> build(const NsgaShape<T> &s) {
    return std::unique_ptr<Nsga2<T>>(
        new Nsga2<T>(s.settings, s.directions, s.objectives, s.operators));
  }

  /// Each member's standing within its front, higher better (see the file
  /// comment).
  static void find_standing(Nsga2<T> &p) {
    if (p.directions.empty()) {
      p.standing = p.ranking.crowding;
      return;
    }
    std::vector<double> points;
    p.minimised(p.current.scores.data(), static_cast<std::size_t>(p.mu), points);
    std::vector<std::size_t> members(static_cast<std::size_t>(p.mu));
    for (std::size_t i = 0; i < members.size(); ++i) {
      members[i] = i;
    }
    std::vector<double> ideal;
    std::vector<double> intercept;
    normalisation(points, p.m, members, p.settings.survival == NsgaSurvival::refined, ideal,
                  intercept);
    std::vector<std::size_t> niche;
    std::vector<double> distance;
    associate(points, p.m, members, p.directions, ideal, intercept, niche, distance);
    const std::size_t none = p.directions.size() / p.m;
    std::vector<double> held(none + 1, 0.0);
    for (const std::size_t d : niche) {
      ++held[d];
    }
    p.standing.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      p.standing[i] = niche[i] == none ? -std::numeric_limits<double>::infinity() : -held[niche[i]];
    }
  }

  static bool ahead(const Nsga2<T> &p, int a, int b) noexcept {
    const auto i = static_cast<std::size_t>(a);
    const auto j = static_cast<std::size_t>(b);
    if (p.ranking.rank[i] != p.ranking.rank[j]) {
      return p.ranking.rank[i] < p.ranking.rank[j];
    }
    return p.standing[i] > p.standing[j];
  }

  /// Whether a migrant of objectives and constraint values `s` dominates
  /// member i under Deb's constrained domination.
  static bool improves(const Nsga2<T> &p, const double *s, int i) {
    std::vector<double> points;
    p.minimised(s, 1, points);
    p.minimised(p.scores(i), 1, points);
    return constrained_dominates(points.data(), total_violation(s + p.m, p.k), points.data() + p.m,
                                 p.violation(i), p.m);
  }

  static void score_out(const Nsga2<T> &p, int i, double *out) {
    std::copy_n(p.scores(i), p.m, out);
    std::copy_n(p.constraint_values(i), p.k, out + p.m);
  }

  static void replace(Nsga2<T> &p, int i, const T *genes, const double *s) {
    Members<T> &c = p.current;
    const auto at = static_cast<std::size_t>(i);
    std::copy_n(genes, c.length, c.genes_of(at));
    std::copy_n(s, p.m, c.scores.data() + at * p.m);
    std::copy_n(s + p.m, p.k, c.constraints.data() + at * p.k);
    c.violation[at] = total_violation(s + p.m, p.k);
  }

  static void settle(Nsga2<T> &p) { p.rank_current(); }
};

template <class T> struct MigrantKind<Nsga2<T>> {
  using Score = double;
  using Access = NsgaTribeAccess<T>;
  static void prepare(Nsga2<T> &p) { Access::find_standing(p); }
  static bool ahead(const Nsga2<T> &p, int a, int b) noexcept { return Access::ahead(p, a, b); }
  static bool behind(const Nsga2<T> &p, int a, int b) noexcept { return Access::ahead(p, b, a); }
  static bool improves(const Nsga2<T> &p, const double *s, int i) {
    return Access::improves(p, s, i);
  }
  static const T *genes(const Nsga2<T> &p, int i) noexcept { return p.genes(i); }
  static void score_out(const Nsga2<T> &p, int i, double *out) { Access::score_out(p, i, out); }
  static void replace(Nsga2<T> &p, int i, const T *g, const double *s) {
    Access::replace(p, i, g, s);
  }
  static void settle(Nsga2<T> &p) { Access::settle(p); }
};

template <class T> struct TribeKind<Nsga2<T>> {
  using Shape = NsgaShape<T>;
  /// What the tribes' constructors would refuse, before any is built.
  static void check(const Shape &s) {
    checked_nsga2(s.settings, s.objectives, s.operators);
    if (!s.directions.empty()) {
      checked_directions(s.directions, s.settings);
    }
  }
  static int size(const Shape &s) noexcept { return s.settings.population; }
  static int length(const Shape &s) noexcept { return s.settings.length; }
  static std::size_t score_width(const Shape &s) noexcept {
    return s.settings.senses.size() + static_cast<std::size_t>(s.settings.constraints);
  }
  static std::unique_ptr<Nsga2<T>> build(const Shape &s, int) {
    return NsgaTribeAccess<T>::build(s);
  }
  static void note(const Nsga2<T> &p, IslandRecord &r) noexcept {
    r.evaluations = p.evaluations();
    r.objective = static_cast<std::int32_t>(Objective::maximise);
    r.stats = GenerationStats{p.generations(), 0.0f, 0.0f, 0.0f, 0.0f};
  }
  static void stand(const Nsga2<T> &p, Standing &all) noexcept {
    all.evaluations += p.evaluations();
    all.most_per_cycle += p.size();
  }
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_NSGA_TRIBE_HPP
