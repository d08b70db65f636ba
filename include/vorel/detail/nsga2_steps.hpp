// The steps of an NSGA-II generation (Deb et al. 2002) behind
// vorel/nsga2.hpp: ranking a set with crowding, (mu + lambda) survival, the
// crowded binary tournament, the built-in crossovers, and scoring a batch
// of children on a worker pool.
#ifndef VOREL_DETAIL_NSGA2_STEPS_HPP
#define VOREL_DETAIL_NSGA2_STEPS_HPP

#include "../objectives.hpp"
#include "../operators.hpp"
#include "../pareto.hpp"
#include "config.hpp"
#include "draws.hpp"
#include "pareto_thinning.hpp"
#include "worker_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// Each member's front under constrained domination and its crowding
/// distance within that front.
struct Ranking {
  std::vector<int> rank;
  std::vector<double> crowding;
};

/// The front that does not fit whole when `keep` members are taken front
/// by front, best first (one past the last front when all fit), and how
/// many the fronts before it hold.
inline std::pair<int, std::size_t> front_cut(const std::vector<int> &rank, std::size_t keep) {
  std::vector<std::size_t> size;
  for (const int k : rank) {
    if (static_cast<std::size_t>(k) >= size.size()) {
      size.resize(static_cast<std::size_t>(k) + 1, 0);
    }
    ++size[static_cast<std::size_t>(k)];
  }
  std::size_t taken = 0;
  std::size_t last = 0;
  while (last < size.size() && taken + size[last] <= keep) {
    taken += size[last++];
  }
  return {static_cast<int>(last), taken};
}

/// Ranks `points` (`m` minimised objectives each) with their violations.
/// Crowding is computed for the fronts that survival of `keep` members
/// reaches (all of them by default); the fronts after those get 0.
inline Ranking rank_and_crowd(const std::vector<double> &points, std::size_t m,
                              const std::vector<double> &violation,
                              std::size_t keep = static_cast<std::size_t>(-1)) {
  Ranking r;
  r.rank = vorel::constrained_ranks(points, m, violation);
  r.crowding.assign(r.rank.size(), 0.0);
  int fronts = 0;
  for (const int k : r.rank) {
    fronts = std::max(fronts, k + 1);
  }
  fronts = std::min(fronts, front_cut(r.rank, keep).first + 1);
  for (const auto &front : group_by_rank(r.rank, fronts)) {
    const std::vector<double> d = crowding(points.data(), m, front);
    for (std::size_t k = 0; k < front.size(); ++k) {
      r.crowding[front[k]] = d[k];
    }
  }
  return r;
}

/// The `keep` members that (mu + lambda) survival keeps, in index order:
/// whole fronts best first, then from the front that does not fit whole
/// its members of largest crowding, ties to the lower index.
inline std::vector<std::size_t> survivors(const Ranking &r, std::size_t keep) {
  const auto cut = front_cut(r.rank, keep);
  std::vector<std::size_t> kept;
  std::vector<std::size_t> tail;
  for (std::size_t i = 0; i < r.rank.size(); ++i) {
    if (r.rank[i] < cut.first) {
      kept.push_back(i);
    } else if (r.rank[i] == cut.first) {
      tail.push_back(i);
    }
  }
  const std::size_t wanted = std::min(keep - cut.second, tail.size());
  std::partial_sort(tail.begin(), tail.begin() + std::ptrdiff_t(wanted), tail.end(),
                    [&](std::size_t a, std::size_t b) {
                      return r.crowding[a] > r.crowding[b] ||
                             (r.crowding[a] == r.crowding[b] && a < b);
                    });
  // Both parts are in index order once the few taken from the tail are.
  std::sort(tail.begin(), tail.begin() + std::ptrdiff_t(wanted));
  const auto whole = std::ptrdiff_t(kept.size());
  kept.insert(kept.end(), tail.begin(), tail.begin() + std::ptrdiff_t(wanted));
  std::inplace_merge(kept.begin(), kept.begin() + whole, kept.end());
  return kept;
}

/// The `keep` members that survival keeps when the front that does not fit
/// whole is thinned one member at a time (FrontThinning), in index order;
/// the survivors of that front take the crowding they have among
/// themselves.
inline std::vector<std::size_t> thinned_survivors(const std::vector<double> &points, std::size_t m,
                                                  Ranking &r, std::size_t keep) {
  const auto cut = front_cut(r.rank, keep);
  std::vector<std::size_t> kept;
  std::vector<std::size_t> tail;
  for (std::size_t i = 0; i < r.rank.size(); ++i) {
    if (r.rank[i] < cut.first) {
      kept.push_back(i);
    } else if (r.rank[i] == cut.first) {
      tail.push_back(i);
    }
  }
  if (kept.size() + tail.size() <= keep) {
    kept.insert(kept.end(), tail.begin(), tail.end());
    std::sort(kept.begin(), kept.end());
    return kept;
  }
  const auto left = FrontThinning(points.data(), m, tail).thin_to(keep - kept.size());
  const auto whole = std::ptrdiff_t(kept.size());
  for (std::size_t k = 0; k < left.first.size(); ++k) {
    const std::size_t i = tail[left.first[k]];
    kept.push_back(i);
    r.crowding[i] = left.second[k];
  }
  std::inplace_merge(kept.begin(), kept.begin() + whole, kept.end());
  return kept;
}

/// The crowded comparison's winner of `a` and `b`: the lower rank, then
/// the larger crowding, then `a`.
inline std::size_t crowded_winner(const Ranking &r, std::size_t a, std::size_t b) noexcept {
  if (r.rank[a] != r.rank[b]) {
    return r.rank[a] < r.rank[b] ? a : b;
  }
  return r.crowding[b] > r.crowding[a] ? b : a;
}

/// Deb's crowded binary tournament among `n` members: two drawn uniformly
/// (with replacement); the lower rank wins, then the larger crowding, then
/// the first drawn.
inline std::size_t crowded_tournament(const Ranking &r, int n) {
  const auto a = static_cast<std::size_t>(draw_below(n));
  const auto b = static_cast<std::size_t>(draw_below(n));
  return crowded_winner(r, a, b);
}

/// The entrants of a generation's shuffled tournaments: permutations of
/// the `n` members one after another (Fisher-Yates, one draw per member
/// but the last), `count` entrants in all, so that each member enters as
/// many tournaments as any other, give or take one.
inline std::vector<std::size_t> shuffled_entrants(int n, std::size_t count) {
  std::vector<std::size_t> out;
  out.reserve(count + static_cast<std::size_t>(n));
  while (out.size() < count) {
    const std::size_t from = out.size();
    for (int i = 0; i < n; ++i) {
      out.push_back(static_cast<std::size_t>(i));
    }
    for (int i = n - 1; i > 0; --i) {
      std::swap(out[from + static_cast<std::size_t>(i)],
                out[from + static_cast<std::size_t>(draw_below(i + 1))]);
    }
  }
  out.resize(count);
  return out;
}

/// A chromosome's total violation: the sum of its positive constraint
/// values, a NaN counting as infinite.
inline double total_violation(const double *g, std::size_t k) noexcept {
  double sum = 0;
  for (std::size_t j = 0; j < k; ++j) {
    if (std::isnan(g[j])) {
      return std::numeric_limits<double>::infinity();
    }
    sum += g[j] > 0 ? g[j] : 0.0;
  }
  return sum;
}

/// Chromosomes and what scoring gave them, each kind one chromosome after
/// another: genes, objectives as the fitness filled them, constraint
/// values, total violations.
template <class T> struct Members {
  Members(std::size_t count, std::size_t genes_each, std::size_t objectives,
          std::size_t constraint_count)
      : length(genes_each), m(objectives), k(constraint_count), genes(count * genes_each),
        scores(count * objectives), constraints(count * constraint_count), violation(count) {}

  T *genes_of(std::size_t i) noexcept { return genes.data() + i * length; }
  const T *genes_of(std::size_t i) const noexcept { return genes.data() + i * length; }
  const double *scores_of(std::size_t i) const noexcept { return scores.data() + i * m; }
  const double *constraints_of(std::size_t i) const noexcept { return constraints.data() + i * k; }

  /// Sets every violation from the constraint values.
  void find_violations() noexcept {
    for (std::size_t i = 0; i < violation.size(); ++i) {
      violation[i] = total_violation(constraints_of(i), k);
    }
  }

  /// Copies member `j` of `from` into slot `i`.
  void take(std::size_t i, const Members &from, std::size_t j) {
    std::copy_n(from.genes_of(j), length, genes_of(i));
    std::copy_n(from.scores_of(j), m, scores.data() + i * m);
    std::copy_n(from.constraints_of(j), k, constraints.data() + i * k);
    violation[i] = from.violation[j];
  }

  std::size_t length;
  std::size_t m;
  std::size_t k;
  std::vector<T> genes;
  std::vector<double> scores;
  std::vector<double> constraints;
  std::vector<double> violation;
};

/// The built-in crossovers of operators.hpp on two children of `length`
/// genes, with the draws that enum documents.
template <class T> void builtin_crossover(Crossover type, T *a, T *b, int length) {
  using std::swap;
  if (type == Crossover::uniform) {
    for (int i = 0; i < length; ++i) {
      if (vorel::rand() <= 16383) {
        swap(a[i], b[i]);
      }
    }
    return;
  }
  if (type == Crossover::two_point) {
    const int first = draw_below(length);
    const int second = first + draw_below(length - first);
    std::swap_ranges(a, a + first, b);
    std::swap_ranges(a + second, a + length, b + second);
    return;
  }
  const int cut = draw_below(length);
  std::swap_ranges(a + cut, a + length, b + cut);
}

/// Scores batches of chromosomes with a MultiObjective's fitness on the
/// calling thread and a WorkerPool, each score into its own slot, so that
/// the thread count changes nothing but the time.
template <class T> class MultiScoring {
public:
  /// Up to `threads` threads in all, never more than the processors.
  MultiScoring(int threads, std::size_t length, std::size_t m, std::size_t k)
      : pool(std::make_unique<WorkerPool>(std::min(threads, std::max(usable_cores(), 1)) - 1)),
        genes_per(length), objectives_per(m), constraints_per(k) {}

  /// Scores chromosomes 0 to `count` - 1 of `genes` into `objectives` and
  /// `constraints`. When calls throw, the exception of the lowest failing
  /// chromosome comes out, as scoring in index order would throw it.
  void score(const MultiObjective<T> &f, const T *genes, int count, double *objectives,
             double *constraints) {
    if (f.batch) {
      f.batch(genes, count, objectives, constraints);
      return;
    }
    Job job{
        &f, genes, objectives, constraints, this, count, std::min(count, pool->participants() * 4),
        {}};
    job.failure.assign(static_cast<std::size_t>(job.runs), nullptr);
    pool->run(job.runs, &score_run, &job);
    for (const std::exception_ptr &e : job.failure) {
      if (e) {
        std::rethrow_exception(e);
      }
    }
  }

private:
  struct Job {
    const MultiObjective<T> *f;
    const T *genes;
    double *objectives;
    double *constraints;
    const MultiScoring *self;
    int count;
    int runs;
    std::vector<std::exception_ptr> failure;
  };

  static void score_run(void *context, int run) {
    Job &job = *static_cast<Job *>(context);
    const long long count = job.count;
    const auto first = static_cast<std::size_t>(count * run / job.runs);
    const auto last = static_cast<std::size_t>(count * (run + 1) / job.runs);
    const MultiScoring &s = *job.self;
    try {
      for (std::size_t i = first; i < last; ++i) {
        job.f->fitness(job.genes + i * s.genes_per, job.objectives + i * s.objectives_per,
                       job.constraints + i * s.constraints_per);
      }
    } catch (...) {
      job.failure[static_cast<std::size_t>(run)] = std::current_exception();
    }
  }

  std::unique_ptr<WorkerPool> pool;
  std::size_t genes_per;
  std::size_t objectives_per;
  std::size_t constraints_per;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_NSGA2_STEPS_HPP
