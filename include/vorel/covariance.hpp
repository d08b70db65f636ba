// A mutation for bounded floating-point genes that learns the landscape's
// scale and rotation from the best of each generation: the covariance
// matrix adaptation of CMA-ES (N. Hansen, "The CMA Evolution Strategy: A
// Tutorial", arXiv:1604.00772), as an operator of the engine.
//
//   const vorel::Bounds<double> box(30, -5.0, 5.0);
//   vorel::Callbacks<double> c;
//   c.fitness = [&](double *x) { return static_cast<float>(f(x)); };
//   c.random_gene_at = vorel::UniformInBounds<double>(box);
//   vorel::CovarianceMutation<double>(box).install(c);
//   vorel::Population<double> tribe(vorel::CovarianceMutation<double>::default_size(30), 30, c);
//   tribe.set_objective(vorel::Objective::minimise);
//   tribe.set_mutation_rate(1.0f);   // every child drawn from the distribution
//   tribe.set_crossover_rate(0.0f);  // a crossover's work would be drawn over
//
// Each tribe keeps its own distribution, in the tribe (Population,
// PopulationMT's tribes and Islands' islands alike, whatever thread breeds
// them), from its first cycle on; copies of the callbacks share nothing else.
// Checkpoints cannot hold that state and run_chunked cannot bring it back,
// so both refuse a tribe that has this operator, naming it.
#ifndef VOREL_COVARIANCE_HPP
#define VOREL_COVARIANCE_HPP

#include "adaptive.hpp"
#include "callback.hpp"
#include "detail/covariance.hpp"
#include "detail/tribe_access.hpp"
#include "generation_view.hpp"
#include "population.hpp"
#include "real.hpp"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorel {

/// The parameters of CovarianceMutation.
struct CovarianceOptions {
  /// σ0, the first step as a fraction of each gene's range: above 0, at most 1.
  double initial_step = 0.3;
};

/// What a CovarianceMutation has learned of one tribe: children are drawn
/// from N(mean, step² × covariance).
struct CovarianceLearned {
  std::vector<double> mean;
  double step = 0.0;
  /// Row-major, genes × genes.
  std::vector<double> covariance;
  /// The generations it has learned from since it started (or started again).
  long long generations = 0;
};

/// Covariance matrix adaptation as the tribe's mutation. At the start of each
/// cycle (before_breeding) it ranks the generation, NaN scores last and ties
/// to the lower slot, and updates the tribe's distribution N(m, σ² C) from
/// its best μ = ⌊size / 2⌋ by the tutorial's equations and default
/// constants: the weighted mean, the cumulative step-size adaptation of σ,
/// and C's rank-one and rank-μ updates (C's eigendecomposition, by Jacobi
/// rotations, renewed as the tutorial's lazy update spaces it). Every child
/// the cycle mutates is then drawn afresh: x = m + σ B D z, z of length()
/// normal deviates (four draws each from vorel::rand(), so from the tribe's
/// stream, z_0 first), a gene outside its bounds brought back halfway from
/// the mean's value to the bound it passed. The first cycle starts the
/// distribution: m the weighted mean of the μ best, σ = initial_step, C the
/// diagonal of the squared ranges, both paths 0; so does a cycle after the
/// distribution stopped being finite.
///
/// Every selected step (x - m) / σ is clipped to √n + 2n / (n + 2) in the
/// distribution's own norm, which a draw seldom passes, so that a
/// chromosome it did not draw (an elite, a migrant, an unmutated child, one
/// the bounds moved far) counts as CMA-ES takes injected solutions. σ is
/// kept so that no step's deviation exceeds ten times the widest range. The
/// recipe: a tribe of default_size(genes), a mutation rate of 1, a
/// crossover rate of 0, no elites; for many local minima, run_with_restarts
/// with a growing tribe (docs/guide.md). Costs O(n² μ) per cycle plus an
/// O(n³) decomposition as often as every cycle, O(n²) per child. Thread
/// safety: a cycle reads and writes only its own tribe's state, so copies of
/// the callbacks serve tribes on several threads at once.
template <class T> class CovarianceMutation {
public:
  /// Over `bounds`, one gene per bound. Throws std::invalid_argument for an
  /// initial_step outside (0, 1], or a gene whose range's square is not a
  /// finite double (a range of 1e154 or more), which no covariance can hold.
  explicit CovarianceMutation(Bounds<T> bounds, CovarianceOptions options = {})
      : shared(std::make_shared<const Shared>(
            Shared{checked_bounds(std::move(bounds)), checked(options)})) {}

  /// Genes per chromosome.
  int length() const noexcept { return shared->box.size(); }

  /// CMA-ES's default population for `genes` genes: 4 + ⌊3 ln genes⌋.
  /// Throws std::invalid_argument for genes below 1.
  static int default_size(int genes) {
    if (genes < 1) {
      throw std::invalid_argument("vorel: covariance mutation's default_size needs 1 gene or more");
    }
    return 4 + static_cast<int>(3.0 * std::log(static_cast<double>(genes)));
  }

  /// Sets `c.before_breeding` and `c.mutate`. Throws std::invalid_argument,
  /// changing nothing, when either is set.
  void install(Callbacks<T> &c) const {
    const char *taken = "vorel: covariance mutation sets before_breeding and mutate; one is set";
    detail::refuse_taken(c.before_breeding, taken);
    detail::refuse_taken(c.mutate, taken);
    c.before_breeding = Hook{shared};
    c.mutate = Draw{shared};
  }

  /// What it has learned of `tribe`. Throws std::logic_error when `tribe`
  /// has not cycled with this operator (or a copy of it).
  CovarianceLearned learned(const Population<T> &tribe) const {
    const detail::LearnedState &slot = detail::TribeAccess::learned(tribe);
    if (slot.owner != shared.get() || !slot.state) {
      throw std::logic_error("vorel: the tribe has not cycled with this covariance mutation");
    }
    const auto &s = *static_cast<const State *>(slot.state.get());
    return {s.mean, s.sigma, s.c, s.updates};
  }

private:
  using State = detail::CovarianceState<T>;

  struct Shared {
    Bounds<T> box;
    CovarianceOptions options;

    void learn(const ParentsView<T> &view) const;
    void draw(T *child) const;
  };

  // The hook, a type of its own so that its Callback names the operator
  // for the refusals of checkpoints and run_chunked.
  struct Hook {
    std::shared_ptr<const Shared> s;
    void operator()(const ParentsView<T> &view) const { s->learn(view); }
    static const char *learner() noexcept { return "the covariance mutation"; }
  };

  struct Draw {
    std::shared_ptr<const Shared> s;
    void operator()(T *child) const { s->draw(child); }
    int length() const noexcept { return s->box.size(); }
  };

  // The distribution of the cycle the calling thread breeds.
  struct Current {
    const void *owner = nullptr;
    std::shared_ptr<void> keep;
    int made = 0;
    int children = 0;
  };

  static CovarianceOptions checked(const CovarianceOptions &o) {
    if (!(o.initial_step > 0.0 && o.initial_step <= 1.0)) {
      throw std::invalid_argument(
          "vorel: covariance mutation's initial_step must be above 0, at most 1");
    }
    return o;
  }

  static Bounds<T> checked_bounds(Bounds<T> box) {
    for (int i = 0; i < box.size(); ++i) {
      const double range = static_cast<double>(box.upper(i)) - box.lower(i);
      if (!std::isfinite(range * range)) {
        throw std::invalid_argument("vorel: covariance mutation needs ranges below 1e154; gene " +
                                    std::to_string(i) + "'s is wider");
      }
    }
    return box;
  }

  std::shared_ptr<const Shared> shared;
};

template <class T> void CovarianceMutation<T>::Shared::learn(const ParentsView<T> &view) const {
  const int n = box.size();
  if (view.length() != n) {
    throw std::invalid_argument("vorel: covariance mutation's bounds and the tribe's length "
                                "differ");
  }
  if (view.size() < 2) {
    throw std::invalid_argument("vorel: covariance mutation needs a tribe of 2 or more");
  }
  Current &now = detail::thread_copy<Current>();
  now.owner = nullptr;
  now.keep.reset();
  detail::LearnedState &slot = view.learned();
  auto *s = static_cast<State *>(slot.state.get());
  const bool fresh = slot.owner != this || s == nullptr || s->k.lambda != view.size();
  if (fresh) {
    slot.owner = nullptr;
    slot.state = std::make_shared<State>(n, view.size());
    s = static_cast<State *>(slot.state.get());
    slot.owner = this;
  }
  s->parents.take(view, this);
  if (fresh || !detail::learn(*s, box)) {
    detail::start(*s, box, options.initial_step);
  }
  now.keep = slot.state;
  now.made = 0;
  now.children = view.children();
  now.owner = this;
}

template <class T> void CovarianceMutation<T>::Shared::draw(T *child) const {
  Current &now = detail::thread_copy<Current>();
  detail::check_hooked(now.owner, this,
                       "vorel: covariance mutation runs only in a cycle of a tribe it was "
                       "installed in (before_breeding not called)");
  if (now.made >= now.children) {
    throw std::logic_error("vorel: covariance mutation: more mutations than children in a cycle");
  }
  ++now.made;
  detail::sample(*static_cast<State *>(now.keep.get()), box, child);
}

} // namespace vorel

#endif // VOREL_COVARIANCE_HPP
