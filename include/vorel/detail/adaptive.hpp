// The machinery of the adaptive operators (vorel/adaptive.hpp): what each
// breeding thread keeps of the generation a cycle breeds from, the ranking
// of its scores, the Cholesky factor of a covariance, and the repair of a
// value that left its bounds.
#ifndef VOREL_DETAIL_ADAPTIVE_HPP
#define VOREL_DETAIL_ADAPTIVE_HPP

#include "../generation_view.hpp"
#include "../real.hpp"
#include "../settings.hpp"
#include "best.hpp"
#include "config.hpp"
#include "draws.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace vorel {
namespace detail {

/// A copy of the generation a cycle breeds from, taken by an operator's
/// before_breeding hook on the thread that then calls its mutation. A copy
/// rather than the view's pointers, so that a mutation called outside the
/// cycle can never read a generation that is gone. `owner` says which
/// operator took it: none (null) once the cycle that took it is over.
template <class T> struct ParentsCopy {
  const void *owner = nullptr;
  int size = 0;
  int length = 0;
  Objective objective = Objective::maximise;
  std::vector<T> genes;
  std::vector<float> score;
  std::vector<int> ranked; // slots, best first, NaN last, ties to the lower slot

  const T *chromosome(int i) const noexcept {
    return genes.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(length);
  }

  /// Copies `view`'s genes and scores and ranks them for `by`.
  void take(const ParentsView<T> &view, const void *by) {
    owner = nullptr;
    size = view.size();
    length = view.length();
    objective = view.objective();
    genes.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(length));
    score.resize(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
      std::copy_n(view.chromosome(i), length,
                  genes.begin() + static_cast<std::ptrdiff_t>(i) * length);
      score[static_cast<std::size_t>(i)] = view.score(i);
    }
    ranked.resize(static_cast<std::size_t>(size));
    std::iota(ranked.begin(), ranked.end(), 0);
    std::stable_sort(ranked.begin(), ranked.end(), [this](int a, int b) {
      return beats(objective, score[static_cast<std::size_t>(a)],
                   score[static_cast<std::size_t>(b)]);
    });
    owner = by;
  }
};

/// The ParentsCopy of type `Copy` that the calling thread keeps; one per
/// type, shared by every operator of that type on the thread, since a
/// thread breeds one cycle at a time.
template <class Copy> Copy &thread_copy() {
  thread_local Copy copy;
  return copy;
}

/// Refuses an operator's mutation on a thread whose hook has not run in
/// this cycle: std::logic_error naming the operator.
inline void check_hooked(const void *owner, const void *self, const char *message) {
  if (owner != self) {
    throw std::logic_error(message);
  }
}

/// `value`, meant for gene `i` and moved there from `from` (within the
/// bounds), brought back: halfway from `from` to the bound it passed, so
/// that values do not pile up on a bound. A NaN value becomes `from`.
template <class T> T back_within(const Bounds<T> &box, int i, double value, double from) {
  if (value < box.lower(i)) {
    value = 0.5 * (from + box.lower(i));
  } else if (value > box.upper(i)) {
    value = 0.5 * (from + box.upper(i));
  } else if (!(value == value)) {
    value = from;
  }
  return box.clamp(i, static_cast<T>(value));
}

/// The lower Cholesky factor of the symmetric n × n matrix `a` (row-major),
/// in place, the upper part cleared. A matrix that is not positive definite
/// gets `ridge` added to its diagonal, ten times more each time, until it
/// is; returns false when even that fails (a NaN in the matrix).
inline bool cholesky(std::vector<double> &a, int n, double ridge) {
  const std::vector<double> original = a;
  for (int attempt = 0; attempt < 40; ++attempt, ridge *= 10.0) {
    a = original;
    if (attempt > 0) {
      for (int i = 0; i < n; ++i) {
        a[static_cast<std::size_t>(i * n + i)] += ridge;
      }
    }
    bool positive = true;
    for (int j = 0; j < n && positive; ++j) {
      const auto at = [&](int r, int c) -> double & {
        return a[static_cast<std::size_t>(r * n + c)];
      };
      double d = at(j, j);
      for (int k = 0; k < j; ++k) {
        d -= at(j, k) * at(j, k);
      }
      positive = d > 0.0 && std::isfinite(d);
      if (!positive) {
        break;
      }
      at(j, j) = std::sqrt(d);
      for (int i = j + 1; i < n; ++i) {
        double s = at(i, j);
        for (int k = 0; k < j; ++k) {
          s -= at(i, k) * at(j, k);
        }
        at(i, j) = s / at(j, j);
      }
      for (int c = j + 1; c < n; ++c) {
        at(j, c) = 0.0;
      }
    }
    if (positive) {
      return true;
    }
  }
  return false;
}

/// Weights of the `mu` best, falling with the logarithm of the rank and
/// summing to 1 (the usual recombination weights of evolution strategies).
inline std::vector<double> rank_weights(int mu) {
  std::vector<double> w(static_cast<std::size_t>(mu));
  double sum = 0.0;
  for (int i = 0; i < mu; ++i) {
    w[static_cast<std::size_t>(i)] = std::log(mu + 0.5) - std::log(i + 1.0);
    sum += w[static_cast<std::size_t>(i)];
  }
  for (double &x : w) {
    x /= sum;
  }
  return w;
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_ADAPTIVE_HPP
