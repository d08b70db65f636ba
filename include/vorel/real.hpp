// Operators for floating-point genes with bounds of their own per gene:
// uniform initialisation within the bounds, blend (BLX-alpha) and simulated
// binary crossover (SBX), Gaussian and polynomial mutation. Each is a
// function object to hand to a tribe through Callbacks; the mutations and
// the initialisation are gene callbacks told the gene's index
// (mutate_gene_at, random_gene_at), so each gene keeps to its own bounds and
// steps by its own range, under the tribe's per-gene mutation gate.
//
//   const vorel::Bounds<double> box(30, -5.12, 5.12);
//   vorel::Callbacks<double> c;
//   c.fitness = [&](double *x) { return static_cast<float>(f(x)); };
//   c.random_gene_at = vorel::UniformInBounds<double>(box);
//   c.crossover = vorel::SimulatedBinaryCrossover<double>(box);
//   c.mutate_gene_at = vorel::PolynomialMutation<double>(box);
//
// Every operator keeps each result within its gene's bounds, finite bounds
// of any width included (where upper - lower overflows, it works over
// halves of the values), draws with vorel::rand() (so it follows the seed
// and each tribe's stream), holds no state beyond its parameters and may be
// called from several threads at once.
#ifndef VOREL_REAL_HPP
#define VOREL_REAL_HPP

#include "detail/config.hpp"
#include "detail/draws.hpp"
#include "detail/message.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {

/// The lower and upper bound of every gene of a chromosome.
template <class T> class Bounds {
  static_assert(std::is_floating_point_v<T>, "bounded genes are floating-point");

public:
  /// Gene i within [lower[i], upper[i]]. Throws std::invalid_argument when
  /// the vectors are empty or differ in size, or a bound is not finite or a
  /// lower bound lies above its upper bound.
  Bounds(std::vector<T> lower, std::vector<T> upper)
      : low(std::move(lower)), high(std::move(upper)) {
    if (low.empty() || low.size() != high.size()) {
      throw std::invalid_argument(
          "vorel: Bounds needs as many lower as upper bounds, at least one; "
          "got " +
          std::to_string(low.size()) + " and " + std::to_string(high.size()));
    }
    for (std::size_t i = 0; i < low.size(); ++i) {
      if (!std::isfinite(low[i]) || !std::isfinite(high[i]) || !(low[i] <= high[i])) {
        throw std::invalid_argument("vorel: Bounds of gene " + std::to_string(i) +
                                    " must be finite with lower <= upper, not " +
                                    detail::shown(low[i]) + " to " + detail::shown(high[i]));
      }
    }
  }
  /// `length` genes, each within [lower, upper]. Throws std::invalid_argument
  /// for a length below 1 and for bounds that the constructor above refuses.
  Bounds(int length, T lower, T upper)
      : Bounds(std::vector<T>(checked(length), lower), std::vector<T>(checked(length), upper)) {}

  /// Number of genes.
  int size() const noexcept { return static_cast<int>(low.size()); }
  /// Lower bound of gene `i`. Precondition: 0 <= i < size().
  T lower(int i) const noexcept { return low[static_cast<std::size_t>(i)]; }
  /// Upper bound of gene `i`. Precondition: 0 <= i < size().
  T upper(int i) const noexcept { return high[static_cast<std::size_t>(i)]; }
  /// `value` brought within gene `i`'s bounds. A NaN value becomes the lower bound.
  T clamp(int i, T value) const noexcept {
    if (!(value >= lower(i))) {
      return lower(i);
    }
    return value > upper(i) ? upper(i) : value;
  }
  /// Refuses a gene index outside 0 to size() - 1: std::out_of_range.
  void check_index(int i) const {
    if (i < 0 || i >= size()) {
      throw std::out_of_range("vorel: gene index " + std::to_string(i) +
                              " is outside the Bounds' 0 to " + std::to_string(size() - 1));
    }
  }

private:
  static std::size_t checked(int length) {
    if (length < 1) {
      throw std::invalid_argument("vorel: Bounds needs a length of at least 1, not " +
                                  std::to_string(length));
    }
    return static_cast<std::size_t>(length);
  }

  std::vector<T> low;
  std::vector<T> high;
};

/// Random initialisation: gene i uniform in [lower(i), upper(i)] (two draws).
/// A gene callback told its index (Callbacks::random_gene_at).
template <class T> class UniformInBounds {
public:
  /// Within `bounds`.
  explicit UniformInBounds(Bounds<T> bounds) : box(std::move(bounds)) {}

  /// A random value of gene `index`. Throws std::out_of_range for an index
  /// outside the bounds.
  T operator()(int index) const {
    box.check_index(index);
    const double low = box.lower(index);
    const double high = box.upper(index);
    const double span = high - low;
    const double d = detail::draw_unit();
    if (!std::isfinite(span)) {
      // Bounds too far apart for their difference: the same point as a blend.
      return box.clamp(index, static_cast<T>(low * (1.0 - d) + high * d));
    }
    return box.clamp(index, static_cast<T>(low + span * d));
  }

  /// The chromosome length it was made for: its bounds' size.
  int length() const noexcept { return box.size(); }

private:
  Bounds<T> box;
};

namespace detail {

/// Refuses a parameter that is not finite or not above `least`.
inline double checked_above(double value, double least, const char *message) {
  if (!std::isfinite(value) || !(value > least)) {
    throw std::invalid_argument(std::string(message) + ", not " + shown(value));
  }
  return value;
}

/// Refuses a probability outside 0 to 1.
inline double checked_probability(double value, const char *message) {
  if (!(value >= 0.0 && value <= 1.0)) {
    throw std::invalid_argument(std::string(message) + ", not " + shown(value));
  }
  return value;
}

/// x^e for x >= 0, by multiplication when e is a whole number up to 64
/// (the usual distribution indices), several times faster than pow.
class Power {
public:
  explicit Power(double exponent) noexcept
      : e(exponent), whole(exponent == std::floor(exponent) && exponent >= 1.0 && exponent <= 64.0
                               ? static_cast<int>(exponent)
                               : 0) {}

  double operator()(double x) const noexcept {
    if (whole == 0) {
      return std::pow(x, e);
    }
    double result = 1.0;
    double square = x;
    for (int k = whole; k > 0; k >>= 1) {
      if ((k & 1) != 0) {
        result *= square;
      }
      square *= square;
    }
    return result;
  }

private:
  double e;
  int whole;
};

/// The draws below which a gate of probability `p` (0 to 1) accepts one
/// rand() draw: p × 32768, rounded.
inline int draw_threshold(double p) noexcept { return static_cast<int>(std::lround(p * 32768.0)); }

/// (a - b) / 2 for finite a and b, as a difference of halves, which cannot
/// overflow where a - b does. The operators take it only where a - b is not
/// finite, so that every other pair of bounds keeps its exact bits.
inline double halved_difference(double a, double b) noexcept { return a / 2.0 - b / 2.0; }

/// Refuses a parameter that is not finite or below 0.
inline double checked_index(double value, const char *message) {
  if (!std::isfinite(value) || !(value >= 0.0)) {
    throw std::invalid_argument(std::string(message) + ", not " + shown(value));
  }
  return value;
}

} // namespace detail

/// Blend crossover (BLX-alpha) in place: for every gene, each child draws a
/// value uniformly from the parents' interval widened by alpha times its
/// width on both sides, then kept within the gene's bounds (four draws per
/// gene). alpha = 0.5 keeps the spread of the population on average.
template <class T> class BlendCrossover {
public:
  /// Over `bounds`, one gene per bound. Throws std::invalid_argument for an
  /// alpha that is negative or not finite.
  explicit BlendCrossover(Bounds<T> bounds, double alpha = 0.5)
      : box(std::move(bounds)), widen(alpha) {
    if (!std::isfinite(alpha) || alpha < 0.0) {
      throw std::invalid_argument("vorel: BlendCrossover needs an alpha of 0 or more, not " +
                                  detail::shown(alpha));
    }
  }

  /// Recombines `a` and `b` (box.size() genes each) in place.
  void operator()(T *a, T *b) const {
    for (int i = 0; i < box.size(); ++i) {
      const double low = std::min<double>(a[i], b[i]);
      const double high = std::max<double>(a[i], b[i]);
      const double reach = widen * (high - low);
      const double from = low - reach;
      const double span = high - low + 2.0 * reach;
      if (!std::isfinite(span) && std::isfinite(low) && std::isfinite(high)) {
        a[i] = box.clamp(i, static_cast<T>(from_halves(low, high)));
        b[i] = box.clamp(i, static_cast<T>(from_halves(low, high)));
        continue;
      }
      a[i] = box.clamp(i, static_cast<T>(from + span * detail::draw_unit()));
      b[i] = box.clamp(i, static_cast<T>(from + span * detail::draw_unit()));
    }
  }

  /// The chromosome length it was made for: its bounds' size.
  int length() const noexcept { return box.size(); }

private:
  // A child of parents so far apart that the widened interval overflows,
  // worked out in halves; a point beyond the doubles goes to infinity, on
  // its side, and the clamp takes it to the bound there.
  double from_halves(double low, double high) const noexcept {
    const double half_width = detail::halved_difference(high, low);
    const double half_reach = widen * half_width;
    const double half_from = low / 2.0 - half_reach;
    const double half_span = half_width + 2.0 * half_reach;
    const double half_child = half_from + half_span * detail::draw_unit();
    return half_child + half_child;
  }

  Bounds<T> box;
  double widen;
};

/// Simulated binary crossover (SBX, Deb and Agrawal), bounded form, in
/// place: each gene is recombined with probability `gene_rate` (one draw d,
/// recombined when d < gene_rate × 32768), its children spread around the
/// parents by a polynomial law whose distribution index `eta` sets how close
/// they stay (larger: closer), never outside the gene's bounds (two draws);
/// the two children's values then trade places when one more draw is below
/// 16384. Genes closer than 1e-14 are left alone.
template <class T> class SimulatedBinaryCrossover {
public:
  /// Over `bounds`, one gene per bound. Throws std::invalid_argument for an
  /// eta that is negative or not finite, or a gene_rate outside 0 to 1.
  explicit SimulatedBinaryCrossover(Bounds<T> bounds, double eta = 15.0, double gene_rate = 0.5)
      : box(std::move(bounds)),
        index(detail::checked_index(eta, "vorel: SBX needs an eta of 0 or more")),
        gate(detail::draw_threshold(
            detail::checked_probability(gene_rate, "vorel: SBX gene_rate must be from 0 to 1"))),
        falloff(index + 1.0), root(1.0 / (index + 1.0)) {}

  /// Recombines `a` and `b` (box.size() genes each) in place.
  void operator()(T *a, T *b) const {
    for (int i = 0; i < box.size(); ++i) {
      if (vorel::rand() >= gate) {
        continue;
      }
      const double y1 = std::min<double>(a[i], b[i]);
      const double y2 = std::max<double>(a[i], b[i]);
      if (!(y2 - y1 > 1e-14)) {
        continue;
      }
      const double low = box.lower(i);
      const double high = box.upper(i);
      const double u = detail::draw_unit();
      double c1 = 0.5 * (y1 + y2 - spread(1.0 + 2.0 * (y1 - low) / (y2 - y1), u) * (y2 - y1));
      double c2 = 0.5 * (y1 + y2 + spread(1.0 + 2.0 * (high - y2) / (y2 - y1), u) * (y2 - y1));
      if (!(std::isfinite(c1) && std::isfinite(c2)) && std::isfinite(y1) && std::isfinite(y2)) {
        children_in_quarters(y1, y2, low, high, u, c1, c2);
      }
      const bool swapped = vorel::rand() < 16384;
      a[i] = box.clamp(i, static_cast<T>(swapped ? c2 : c1));
      b[i] = box.clamp(i, static_cast<T>(swapped ? c1 : c2));
    }
  }

  /// The chromosome length it was made for: its bounds' size.
  int length() const noexcept { return box.size(); }

private:
  // The children of finite parents whose sums or differences overflow: the
  // same formula over quarters of the values, each child's half formed
  // there and doubled. The children lie within the bounds, so only rounding
  // can take one past the doubles, and the clamp takes it back.
  VOREL_DETAIL_NOINLINE void children_in_quarters(double y1, double y2, double low, double high,
                                                  double u, double &c1, double &c2) const noexcept {
    const double q1 = y1 / 4.0;
    const double q2 = y2 / 4.0;
    const double width = q2 - q1;
    const double half1 = q1 + q2 - spread(1.0 + 2.0 * (q1 - low / 4.0) / width, u) * width;
    const double half2 = q1 + q2 + spread(1.0 + 2.0 * (high / 4.0 - q2) / width, u) * width;
    c1 = half1 + half1;
    c2 = half2 + half2;
  }

  // The spread factor beta_q for the draw u, with the law cut off where a
  // child would leave the bounds (beta: the room to the bound in half-widths).
  double spread(double beta, double u) const noexcept {
    const double alpha = 2.0 - 1.0 / falloff(beta);
    if (u <= 1.0 / alpha) {
      return std::pow(u * alpha, root);
    }
    return std::pow(1.0 / (2.0 - u * alpha), root);
  }

  Bounds<T> box;
  double index;
  int gate;
  detail::Power falloff; // x^(eta + 1)
  double root;           // 1 / (eta + 1)
};

/// Gaussian mutation: gene i moves by a normal step of deviation
/// `sigma` times its range upper(i) - lower(i), kept within its bounds
/// (four draws). A gene callback told its index (Callbacks::mutate_gene_at).
template <class T> class GaussianMutation {
public:
  /// Over `bounds`. Throws std::invalid_argument for a sigma that is not
  /// finite and above 0.
  explicit GaussianMutation(Bounds<T> bounds, double sigma = 0.1)
      : box(std::move(bounds)),
        deviation(
            detail::checked_above(sigma, 0.0, "vorel: Gaussian mutation needs a sigma above 0")) {}

  /// The new value of gene `index`. Throws std::out_of_range for an index
  /// outside the bounds.
  T operator()(T gene, int index) const {
    box.check_index(index);
    const double range = static_cast<double>(box.upper(index)) - box.lower(index);
    if (!std::isfinite(range)) {
      // Half the step, taken twice: a step that truly leaves the doubles
      // leaves the bounds, and the clamp takes it to the bound on its side.
      const double half_step = deviation *
                               detail::halved_difference(box.upper(index), box.lower(index)) *
                               detail::draw_normal();
      return box.clamp(index, static_cast<T>(static_cast<double>(gene) + half_step + half_step));
    }
    return box.clamp(index, static_cast<T>(static_cast<double>(gene) +
                                           deviation * range * detail::draw_normal()));
  }

  /// The chromosome length it was made for: its bounds' size.
  int length() const noexcept { return box.size(); }

private:
  Bounds<T> box;
  double deviation;
};

/// Polynomial mutation (Deb), bounded form: gene i moves by a step drawn from
/// a polynomial law over its range whose distribution index `eta` sets how
/// small steps tend to be (larger: smaller), never outside its bounds (two
/// draws). A gene callback told its index (Callbacks::mutate_gene_at).
template <class T> class PolynomialMutation {
public:
  /// Over `bounds`. Throws std::invalid_argument for an eta that is negative
  /// or not finite.
  explicit PolynomialMutation(Bounds<T> bounds, double eta = 20.0)
      : box(std::move(bounds)),
        index(detail::checked_index(eta, "vorel: polynomial mutation needs an eta of 0 or more")),
        rise(index + 1.0), root(1.0 / (index + 1.0)) {}

  /// The new value of gene `index`. Throws std::out_of_range for an index
  /// outside the bounds.
  T operator()(T gene, int gene_index) const {
    box.check_index(gene_index);
    const double low = box.lower(gene_index);
    const double high = box.upper(gene_index);
    if (!(high > low)) {
      return box.clamp(gene_index, gene);
    }
    const double y = std::clamp(static_cast<double>(gene), low, high);
    const double u = detail::draw_unit();
    if (!std::isfinite(high - low)) {
      // Bounds too far apart for their difference: the fractions and the
      // step over halves, the step taken twice.
      const double half_range = detail::halved_difference(high, low);
      const double half_step = step_of(u, detail::halved_difference(y, low),
                                       detail::halved_difference(high, y), half_range) *
                               half_range;
      return box.clamp(gene_index, static_cast<T>(y + half_step + half_step));
    }
    const double step = step_of(u, y - low, high - y, high - low);
    return box.clamp(gene_index, static_cast<T>(y + step * (high - low)));
  }

  /// The chromosome length it was made for: its bounds' size.
  int length() const noexcept { return box.size(); }

private:
  // The step, as a fraction of the range, for the draw u and the gene's
  // distances from its bounds, all three in the same units.
  double step_of(double u, double from_low, double to_high, double range) const noexcept {
    if (u < 0.5) {
      const double room = 1.0 - from_low / range;
      return std::pow(2.0 * u + (1.0 - 2.0 * u) * rise(room), root) - 1.0;
    }
    const double room = 1.0 - to_high / range;
    return 1.0 - std::pow(2.0 * (1.0 - u) + 2.0 * (u - 0.5) * rise(room), root);
  }

  Bounds<T> box;
  double index;
  detail::Power rise; // x^(eta + 1)
  double root;        // 1 / (eta + 1)
};

} // namespace vorel

#endif // VOREL_REAL_HPP
