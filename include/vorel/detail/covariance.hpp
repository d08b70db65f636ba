// The machinery of the covariance-adapting mutation (vorel/covariance.hpp):
// the strategy parameters, the state one tribe's distribution keeps, its
// update from a ranked generation and the sampling of a child. The
// equations and default constants are those of N. Hansen, "The CMA
// Evolution Strategy: A Tutorial" (arXiv:1604.00772, 2016), with positive
// recombination weights only; the clipping of steps that were not sampled
// from the distribution is that of N. Hansen, "Injecting External Solutions
// Into CMA-ES" (arXiv:1110.4181, 2011).
#ifndef VOREL_DETAIL_COVARIANCE_HPP
#define VOREL_DETAIL_COVARIANCE_HPP

#include "../real.hpp"
#include "adaptive.hpp"
#include "config.hpp"
#include "draws.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vorel {
namespace detail {

/// The strategy parameters for n dimensions and λ ranked chromosomes, as
/// the tutorial's default table sets them: μ = ⌊λ / 2⌋ parents weighed by
/// ln((λ + 1) / 2) - ln i, the learning rates of the two paths, of the
/// rank-one and rank-μ updates and the step's damping.
struct CovarianceConstants {
  int n = 0;
  int lambda = 0;
  int mu = 0;
  std::vector<double> weights; // μ of them, falling, summing to 1
  double mueff = 0.0;          // the variance-effective selection mass
  double cc = 0.0;             // the covariance path's learning rate
  double cs = 0.0;             // the step path's learning rate
  double c1 = 0.0;             // the rank-one update's
  double cmu = 0.0;            // the rank-μ update's
  double damps = 0.0;          // the step's damping
  double chin = 0.0;           // E||N(0, I)||
  double clip = 0.0;           // the longest step, in the distribution's own norm
  int eigen_gap = 1;           // generations between two eigendecompositions

  CovarianceConstants(int dimensions, int ranked) : n(dimensions), lambda(ranked) {
    mu = std::max(1, lambda / 2);
    weights.resize(static_cast<std::size_t>(mu));
    double sum = 0.0;
    for (int i = 0; i < mu; ++i) {
      weights[static_cast<std::size_t>(i)] = std::log((lambda + 1.0) / 2.0) - std::log(i + 1.0);
      sum += weights[static_cast<std::size_t>(i)];
    }
    double squares = 0.0;
    for (double &w : weights) {
      w /= sum;
      squares += w * w;
    }
    mueff = 1.0 / squares;
    const double d = n;
    cc = (4.0 + mueff / d) / (d + 4.0 + 2.0 * mueff / d);
    cs = (mueff + 2.0) / (d + mueff + 5.0);
    c1 = 2.0 / ((d + 1.3) * (d + 1.3) + mueff);
    cmu = std::min(1.0 - c1, 2.0 * (mueff - 2.0 + 1.0 / mueff) / ((d + 2.0) * (d + 2.0) + mueff));
    damps = 1.0 + 2.0 * std::max(0.0, std::sqrt((mueff - 1.0) / (d + 1.0)) - 1.0) + cs;
    chin = std::sqrt(d) * (1.0 - 1.0 / (4.0 * d) + 1.0 / (21.0 * d * d));
    clip = std::sqrt(d) + 2.0 * d / (d + 2.0);
    eigen_gap = std::max(1, static_cast<int>(1.0 / ((c1 + cmu) * d * 10.0)));
  }
};

/// One tribe's distribution N(m, σ² C), C = B D² B^T, its evolution paths
/// and the scratch of its update.
template <class T> struct CovarianceState {
  CovarianceConstants k;
  std::vector<double> mean;
  double sigma = 0.0;
  std::vector<double> c;     // C, row-major n × n
  std::vector<double> basis; // B, row-major; column j the j-th eigenvector
  std::vector<double> d;     // D, the square roots of C's eigenvalues
  std::vector<double> ps;    // the step's path
  std::vector<double> pc;    // the covariance's path
  long long updates = 0;     // generations learned from
  long long decomposed = 0;  // the update that last decomposed C
  double widest = 0.0;       // the longest step allowed: 10 × the widest range
  ParentsCopy<T> parents;
  std::vector<double> steps; // the μ best's (x - m) / σ, row by row
  std::vector<double> work, other;

  CovarianceState(int n, int lambda) : k(n, lambda) {}
  double &at(std::vector<double> &m, int r, int col) const noexcept {
    return square_at(m, k.n, r, col);
  }
};

/// out = B^T v, or B v when `back`, for the state's basis B.
template <class T>
void through_basis(const CovarianceState<T> &s, const double *v, double *out, bool back) {
  const auto n = static_cast<std::size_t>(s.k.n);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      sum += (back ? s.basis[i * n + j] : s.basis[j * n + i]) * v[j];
    }
    out[i] = sum;
  }
}

/// C^(-1/2) v = B D^-1 B^T v into `out` (unless null); returns the length
/// of D^-1 B^T v, v's length in the distribution's own norm. Uses s.work.
template <class T> double whitened(CovarianceState<T> &s, const double *v, double *out) {
  const auto n = static_cast<std::size_t>(s.k.n);
  s.work.resize(n);
  through_basis(s, v, s.work.data(), false);
  double length = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    s.work[i] /= s.d[i];
    length += s.work[i] * s.work[i];
  }
  if (out != nullptr) {
    through_basis(s, s.work.data(), out, true);
  }
  return std::sqrt(length);
}

/// A = B^T C B into s.other: C in the last basis, nearly diagonal when C has
/// changed little since, so that Jacobi's rotations finish in a sweep or two.
template <class T> void into_last_basis(CovarianceState<T> &s) {
  const auto n = static_cast<std::size_t>(s.k.n);
  std::vector<double> cb(n * n, 0.0); // C B
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t l = 0; l < n; ++l) {
      const double cil = s.c[i * n + l];
      for (std::size_t j = 0; j < n; ++j) {
        cb[i * n + j] += cil * s.basis[l * n + j];
      }
    }
  }
  s.other.assign(n * n, 0.0);
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t i = 0; i < n; ++i) {
      const double bli = s.basis[l * n + i];
      for (std::size_t j = 0; j < n; ++j) {
        s.other[i * n + j] += bli * cb[l * n + j];
      }
    }
  }
}

/// One Jacobi rotation of the symmetric n × n matrix `a` zeroing (p, q),
/// p < q, applied to the columns of `v` too; as jacobi_rotate, with the
/// tangent from a square root rather than hypot, which costs as much as
/// the rest of a small rotation.
inline void turn_pair(std::vector<double> &a, int n, std::vector<double> &v, int p, int q) {
  const auto m = static_cast<std::size_t>(n);
  const auto sp = static_cast<std::size_t>(p);
  const auto sq = static_cast<std::size_t>(q);
  const double theta = (a[sq * m + sq] - a[sp * m + sp]) / (2.0 * a[sp * m + sq]);
  const double root = std::fabs(theta) > 1e150 ? std::fabs(theta) : std::sqrt(theta * theta + 1.0);
  const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + root);
  const double c = 1.0 / std::sqrt(t * t + 1.0);
  const double s = t * c;
  for (std::size_t k = 0; k < m; ++k) {
    const double kp = a[k * m + sp];
    const double kq = a[k * m + sq];
    a[k * m + sp] = c * kp - s * kq;
    a[k * m + sq] = s * kp + c * kq;
  }
  for (std::size_t k = 0; k < m; ++k) {
    const double pk = a[sp * m + k];
    const double qk = a[sq * m + k];
    a[sp * m + k] = c * pk - s * qk;
    a[sq * m + k] = s * pk + c * qk;
    const double vp = v[k * m + sp];
    const double vq = v[k * m + sq];
    v[k * m + sp] = c * vp - s * vq;
    v[k * m + sq] = s * vp + c * vq;
  }
}

/// The eigenvectors of the symmetric n × n matrix `a` into `v` (column k
/// the k-th), `a` left nearly diagonal, by cyclic Jacobi rotations of the
/// entries not yet negligible against their diagonal (|a_pq| above 1e-11
/// √(a_pp a_qq)), which keeps small eigenvalues as exact as large ones;
/// until a sweep rotates none, at most 50. Returns false for a matrix that
/// is not finite.
inline bool jacobi_eigenvectors(std::vector<double> &a, int n, std::vector<double> &v) {
  const auto m = static_cast<std::size_t>(n);
  v.assign(m * m, 0.0);
  double total = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    v[i * m + i] = 1.0;
    for (std::size_t j = 0; j < m; ++j) {
      total += std::fabs(a[i * m + j]);
    }
  }
  if (!std::isfinite(total)) {
    return false;
  }
  for (int sweep = 0; sweep < 50; ++sweep) {
    bool turned = false;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[static_cast<std::size_t>(p) * m + static_cast<std::size_t>(q)];
        const double scale = std::sqrt(std::fabs(a[static_cast<std::size_t>(p) * (m + 1)] *
                                                 a[static_cast<std::size_t>(q) * (m + 1)]));
        if (std::fabs(apq) > 1e-11 * scale && apq != 0.0) {
          turn_pair(a, n, v, p, q);
          turned = true;
        }
      }
    }
    if (!turned) {
      return true;
    }
  }
  return true;
}

/// Eigendecomposes C into B and D, starting from the last basis, each
/// eigenvalue kept at least 1e-20 of the largest (and above 0), so that
/// C^(-1/2) stays finite. Returns false for a C that is not finite.
template <class T> bool decompose(CovarianceState<T> &s) {
  const int n = s.k.n;
  const auto size = static_cast<std::size_t>(n);
  into_last_basis(s);
  std::vector<double> turn;
  if (!jacobi_eigenvectors(s.other, n, turn)) {
    return false;
  }
  std::vector<double> turned(size * size, 0.0); // B V
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t l = 0; l < size; ++l) {
      const double bil = s.basis[i * size + l];
      for (std::size_t j = 0; j < size; ++j) {
        turned[i * size + j] += bil * turn[l * size + j];
      }
    }
  }
  s.basis.swap(turned);
  double largest = 0.0;
  for (int i = 0; i < n; ++i) {
    largest = std::max(largest, s.at(s.other, i, i));
  }
  const double least = std::max(largest * 1e-20, 1e-300);
  s.d.resize(size);
  for (int i = 0; i < n; ++i) {
    s.d[static_cast<std::size_t>(i)] = std::sqrt(std::max(s.at(s.other, i, i), least));
  }
  s.decomposed = s.updates;
  return true;
}

/// A fresh distribution: m the weighted mean of the μ best of s.parents, σ
/// `step`, C the diagonal of the squared ranges (so σ is a fraction of each
/// gene's range), both paths 0.
template <class T> void start(CovarianceState<T> &s, const Bounds<T> &box, double step) {
  const int n = s.k.n;
  const auto size = static_cast<std::size_t>(n);
  s.mean.assign(size, 0.0);
  for (int r = 0; r < s.k.mu; ++r) {
    const T *x = s.parents.chromosome(s.parents.ranked[static_cast<std::size_t>(r)]);
    for (int i = 0; i < n; ++i) {
      s.mean[static_cast<std::size_t>(i)] += s.k.weights[static_cast<std::size_t>(r)] * x[i];
    }
  }
  s.c.assign(size * size, 0.0);
  double widest = 0.0;
  for (int i = 0; i < n; ++i) {
    s.mean[static_cast<std::size_t>(i)] =
        box.clamp(i, static_cast<T>(s.mean[static_cast<std::size_t>(i)]));
    const double range = static_cast<double>(box.upper(i)) - box.lower(i);
    s.at(s.c, i, i) = range * range;
    widest = std::max(widest, range);
  }
  s.widest = 10.0 * widest;
  s.sigma = step;
  s.ps.assign(size, 0.0);
  s.pc.assign(size, 0.0);
  s.updates = 0;
  s.basis.assign(size * size, 0.0);
  for (std::size_t i = 0; i < size; ++i) {
    s.basis[i * size + i] = 1.0;
  }
  decompose(s);
}

/// The μ best's steps (x - m) / σ into s.steps, each no longer than
/// k.clip in the distribution's norm (a longer one did not come from it:
/// an elite, a migrant, a child another operator made, or one the bounds
/// moved), and their weighted sum into `yw`.
template <class T> void selected_steps(CovarianceState<T> &s, std::vector<double> &yw) {
  const auto n = static_cast<std::size_t>(s.k.n);
  s.steps.resize(static_cast<std::size_t>(s.k.mu) * n);
  yw.assign(n, 0.0);
  for (int r = 0; r < s.k.mu; ++r) {
    const T *x = s.parents.chromosome(s.parents.ranked[static_cast<std::size_t>(r)]);
    double *y = s.steps.data() + static_cast<std::size_t>(r) * n;
    for (std::size_t i = 0; i < n; ++i) {
      y[i] = (static_cast<double>(x[i]) - s.mean[i]) / s.sigma;
    }
    const double length = whitened(s, y, nullptr);
    const double shrink = length > s.k.clip ? s.k.clip / length : 1.0;
    const double w = s.k.weights[static_cast<std::size_t>(r)];
    for (std::size_t i = 0; i < n; ++i) {
      y[i] *= shrink;
      yw[i] += w * y[i];
    }
  }
}

/// C ← (1 - c1 - cμ) C + c1 (pc pc^T + δ C) + cμ Σ w_i y_i y_i^T.
template <class T> void adapt_covariance(CovarianceState<T> &s, bool stalled) {
  const CovarianceConstants &k = s.k;
  const auto n = static_cast<std::size_t>(k.n);
  const double delta = stalled ? k.cc * (2.0 - k.cc) : 0.0;
  const double keep = 1.0 - k.c1 - k.cmu + k.c1 * delta;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      double rank_mu = 0.0;
      for (int r = 0; r < k.mu; ++r) {
        const double *y = s.steps.data() + static_cast<std::size_t>(r) * n;
        rank_mu += k.weights[static_cast<std::size_t>(r)] * y[i] * y[j];
      }
      const double v = keep * s.c[i * n + j] + k.c1 * s.pc[i] * s.pc[j] + k.cmu * rank_mu;
      s.c[i * n + j] = v;
      s.c[j * n + i] = v;
    }
  }
}

/// One generation's update from s.parents (ranked): the mean, both paths,
/// C, and σ by cumulative step-size adaptation, kept so that no step
/// exceeds s.widest; C decomposed again every k.eigen_gap updates. Returns
/// false when the distribution is no longer finite.
template <class T> bool learn(CovarianceState<T> &s, const Bounds<T> &box) {
  const CovarianceConstants &k = s.k;
  const auto n = static_cast<std::size_t>(k.n);
  std::vector<double> yw;
  selected_steps(s, yw);
  for (std::size_t i = 0; i < n; ++i) {
    s.mean[i] = box.clamp(static_cast<int>(i), static_cast<T>(s.mean[i] + s.sigma * yw[i]));
  }
  std::vector<double> white(n);
  whitened(s, yw.data(), white.data());
  const double to_ps = std::sqrt(k.cs * (2.0 - k.cs) * k.mueff);
  double ps_length = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    s.ps[i] = (1.0 - k.cs) * s.ps[i] + to_ps * white[i];
    ps_length += s.ps[i] * s.ps[i];
  }
  ps_length = std::sqrt(ps_length);
  ++s.updates;
  const double fade = 1.0 - std::pow(1.0 - k.cs, 2.0 * static_cast<double>(s.updates));
  const bool moving = ps_length / std::sqrt(fade) < (1.4 + 2.0 / (k.n + 1.0)) * k.chin;
  const double to_pc = moving ? std::sqrt(k.cc * (2.0 - k.cc) * k.mueff) : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    s.pc[i] = (1.0 - k.cc) * s.pc[i] + to_pc * yw[i];
  }
  adapt_covariance(s, !moving);
  s.sigma *= std::exp(std::min(1.0, (k.cs / k.damps) * (ps_length / k.chin - 1.0)));
  if (s.updates - s.decomposed >= k.eigen_gap && !decompose(s)) {
    return false;
  }
  const double longest = *std::max_element(s.d.begin(), s.d.end());
  s.sigma = std::min(s.sigma, s.widest / longest);
  return std::isfinite(s.sigma) && s.sigma > 0.0;
}

/// A child x = m + σ B D z, z of n normal deviates (four draws each, z_0
/// first); a gene outside its bounds comes back halfway from the mean's
/// value to the bound it passed.
template <class T> void sample(CovarianceState<T> &s, const Bounds<T> &box, T *child) {
  const auto n = static_cast<std::size_t>(s.k.n);
  s.work.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    s.work[j] = s.d[j] * draw_normal();
  }
  for (std::size_t i = 0; i < n; ++i) {
    double step = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      step += s.basis[i * n + j] * s.work[j];
    }
    const auto gene = static_cast<int>(i);
    child[i] = back_within(box, gene, s.mean[i] + s.sigma * step, s.mean[i]);
  }
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_COVARIANCE_HPP
