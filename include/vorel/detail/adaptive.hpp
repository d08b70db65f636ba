// The machinery of the adaptive operators (vorel/adaptive.hpp): what each
// breeding thread keeps of the generation a cycle breeds from, the ranking
// of its scores, the eigenvectors of their covariance, and the repair of a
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

/// Entry (r, c) of the row-major n × n matrix `m`.
inline double &square_at(std::vector<double> &m, int n, int r, int c) {
  return m[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)];
}

/// One Jacobi rotation of the symmetric n × n matrix `a` that zeroes its
/// entry (p, q), p < q, with the same rotation applied to the columns of `v`.
inline void jacobi_rotate(std::vector<double> &a, int n, std::vector<double> &v, int p, int q) {
  const auto at = [n](std::vector<double> &m, int r, int c) -> double & {
    return square_at(m, n, r, c);
  };
  const double theta = (at(a, q, q) - at(a, p, p)) / (2.0 * at(a, p, q));
  const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::hypot(theta, 1.0));
  const double c = 1.0 / std::hypot(t, 1.0);
  const double s = t * c;
  for (int k = 0; k < n; ++k) {
    const double kp = at(a, k, p);
    const double kq = at(a, k, q);
    at(a, k, p) = c * kp - s * kq;
    at(a, k, q) = s * kp + c * kq;
  }
  for (int k = 0; k < n; ++k) {
    const double pk = at(a, p, k);
    const double qk = at(a, q, k);
    at(a, p, k) = c * pk - s * qk;
    at(a, q, k) = s * pk + c * qk;
    const double vp = at(v, k, p);
    const double vq = at(v, k, q);
    at(v, k, p) = c * vp - s * vq;
    at(v, k, q) = s * vp + c * vq;
  }
}

/// The eigenvectors of the symmetric n × n matrix `a` (row-major; left
/// nearly diagonal) into `v` (row-major, column k the k-th), by cyclic
/// Jacobi rotations until the off-diagonal part is below 1e-24 of the
/// whole, at most 50 sweeps. Returns false for a matrix that is not finite.
inline bool symmetric_eigenvectors(std::vector<double> &a, int n, std::vector<double> &v) {
  const auto at = [n](std::vector<double> &m, int r, int c) -> double & {
    return square_at(m, n, r, c);
  };
  v.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    at(v, i, i) = 1.0;
    for (int j = 0; j < n; ++j) {
      total += at(a, i, j) * at(a, i, j);
    }
  }
  if (!std::isfinite(total)) {
    return false;
  }
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        off += at(a, p, q) * at(a, p, q);
      }
    }
    if (!(off > 1e-24 * total)) {
      return true;
    }
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (at(a, p, q) != 0.0) {
          jacobi_rotate(a, n, v, p, q);
        }
      }
    }
  }
  return true;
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

/// The weighted mean and covariance (row-major n × n) of the `mu` best of
/// `p`, weighed by rank_weights(mu).
template <class T>
void weighted_covariance(const ParentsCopy<T> &p, int mu, std::vector<double> &mean,
                         std::vector<double> &covariance) {
  const auto n = static_cast<std::size_t>(p.length);
  const std::vector<double> w = rank_weights(mu);
  mean.assign(n, 0.0);
  covariance.assign(n * n, 0.0);
  for (int k = 0; k < mu; ++k) {
    const T *x = p.chromosome(p.ranked[static_cast<std::size_t>(k)]);
    for (std::size_t i = 0; i < n; ++i) {
      mean[i] += w[static_cast<std::size_t>(k)] * x[i];
    }
  }
  std::vector<double> d(n);
  for (int k = 0; k < mu; ++k) {
    const T *x = p.chromosome(p.ranked[static_cast<std::size_t>(k)]);
    for (std::size_t i = 0; i < n; ++i) {
      d[i] = x[i] - mean[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        covariance[i * n + j] += w[static_cast<std::size_t>(k)] * d[i] * d[j];
      }
    }
  }
}

/// y = B^T (x - m), B row-major with its columns the basis.
inline void into_basis(const std::vector<double> &basis, const std::vector<double> &mean,
                       const std::vector<double> &x, std::vector<double> &y) {
  const std::size_t n = mean.size();
  for (std::size_t k = 0; k < n; ++k) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      s += basis[i * n + k] * (x[i] - mean[i]);
    }
    y[k] = s;
  }
}

/// Coordinate i of m + B y.
inline double out_of_basis(const std::vector<double> &basis, const std::vector<double> &mean,
                           const std::vector<double> &y, int i) {
  const std::size_t n = mean.size();
  const auto row = static_cast<std::size_t>(i) * n;
  double s = mean[static_cast<std::size_t>(i)];
  for (std::size_t k = 0; k < n; ++k) {
    s += basis[row + k] * y[k];
  }
  return s;
}

/// The spread factor of unbounded simulated binary crossover for the draw
/// u in [0, 1) and the distribution index eta.
inline double sbx_spread(double u, double eta) {
  const double root = 1.0 / (eta + 1.0);
  return u <= 0.5 ? std::pow(2.0 * u, root) : std::pow(1.0 / (2.0 * (1.0 - u)), root);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_ADAPTIVE_HPP
