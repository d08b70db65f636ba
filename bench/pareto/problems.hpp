// The benchmark problems of pareto_fronts, each as its paper defines it,
// with its known Pareto front (sampled here from the analytic Pareto set)
// or, for one objective, its known optimum:
//   ZDT1, 2, 3 (30 variables), ZDT4, 6 (10)          Zitzler, Deb, Thiele 2000
//   DTLZ1 (7 variables), 2, 3, 4 (12), 7 (22), M = 3 Deb, Thiele, Laumanns, Zitzler 2002
//   BNH, SRN, TNK, OSY                               as Deb (2001) collects them
//   C1-DTLZ1, C2-DTLZ2, M = 3                        Jain and Deb 2014
//   g01 to g13                                       Liang et al. 2006 (CEC 2006)
// Constraints are written g(x) <= 0, equalities h(x) = 0 as |h(x)| - 1e-4,
// the tolerance of the CEC 2006 set.
#ifndef VOREL_BENCH_PARETO_PROBLEMS_HPP
#define VOREL_BENCH_PARETO_PROBLEMS_HPP

#include <vorel/pareto.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pareto_bench {

constexpr double pi = 3.14159265358979323846;
constexpr double equality_tolerance = 1e-4;

/// Fills the objectives `f` and the constraint values `g` of `x`.
using Evaluate = std::function<void(const double *x, double *f, double *g)>;

// box fills these members by position, so their order here and there must stay the same. Both
// bound vectors hold `length` values.
struct Problem {
  std::string name;
  int length;
  int objectives;
  int constraints;
  std::vector<double> lower;
  std::vector<double> upper;
  // Writes `objectives` values to f and `constraints` values to g. The unconstrained problems
  // leave g untouched.
  Evaluate evaluate;
  /// Chromosomes and generations at the budget every algorithm gets.
  int population;
  // Counted after the initial population, so the budget is population * (generations + 1)
  // evaluations.
  int generations;
  /// The sampled Pareto front (objectives values a point); empty for one
  /// objective.
  std::vector<double> front;
  /// The hypervolume's reference point: the front's nadir plus a tenth of
  /// its extent in each objective.
  std::vector<double> reference;
  /// One objective: the best feasible value known.
  double optimum = 0;
};

/// Sum of the positive constraint values, as vorel counts violation.
inline double violation(const double *g, int k) {
  double sum = 0;
  for (int j = 0; j < k; ++j) {
    // NaN needs its own case: std::max(0.0, NaN) returns 0.0, which would make an undefined
    // constraint look satisfied. Here it makes the sum infinite, hence infeasible. With k = 0 the
    // sum is 0 and the point is feasible.
    sum += std::isnan(g[j]) ? HUGE_VAL : std::max(0.0, g[j]);
  }
  return sum;
}

// ---- the problems ----------------------------------------------------------

inline double zdt_g(const double *x, int n) {
  // Depends on the variables after the first and needs n of at least 2. It is 1 when they are all
  // 0, which is the Pareto set, and 10 when they are all 1; at 0.5 throughout with n = 30 it is 1
  // + 9 * 14.5 / 29 = 5.5.
  double s = 0;
  for (int i = 1; i < n; ++i) {
    s += x[i];
  }
  return 1 + 9 * s / (n - 1);
}

// With g = 1 the front is f1 = 1 - sqrt(f0), a convex curve: x[0] = 0.25 gives (0.25, 0.5). The
// root needs x[0] >= 0.
inline void zdt1(const double *x, double *f, int n) {
  const double g = zdt_g(x, n);
  f[0] = x[0];
  f[1] = g * (1 - std::sqrt(x[0] / g));
}

// The square in place of ZDT1's root makes the front concave: with g = 1, x[0] = 0.5 gives (0.5,
// 0.75).
inline void zdt2(const double *x, double *f, int n) {
  const double g = zdt_g(x, n);
  f[0] = x[0];
  f[1] = g * (1 - (x[0] / g) * (x[0] / g));
}

// The sine term cuts the front into separate pieces. Parts of the curve at g = 1 are dominated, so
// sampling x[0] alone is not enough and front_of has to filter the samples.
inline void zdt3(const double *x, double *f, int n) {
  const double g = zdt_g(x, n);
  f[0] = x[0];
  f[1] = g * (1 - std::sqrt(x[0] / g) - x[0] / g * std::sin(10 * pi * x[0]));
}

inline void zdt4(const double *x, double *f, int n) {
  // The constant cancels the cosines at the optimum: for n = 10 it is 91, and nine variables at 0
  // each subtract 10, leaving g = 1. The cosine peaks at every multiple of 0.5, which creates many
  // local fronts.
  double g = 1 + 10.0 * (n - 1);
  for (int i = 1; i < n; ++i) {
    g += x[i] * x[i] - 10 * std::cos(4 * pi * x[i]);
  }
  f[0] = x[0];
  f[1] = g * (1 - std::sqrt(x[0] / g));
}

inline void zdt6(const double *x, double *f, int n) {
  double s = 0;
  for (int i = 1; i < n; ++i) {
    s += x[i];
  }
  const double g = 1 + 9 * std::pow(s / (n - 1), 0.25);
  // f[0] oscillates in x[0] and never reaches 0; x[0] = 1/12 gives 1 - exp(-1/3), about 0.2835.
  // Several x[0] can share a value of f[0], and f[1] is built from f[0] and not from x[0], so
  // samples along x[0] include dominated ones.
  f[0] = 1 - std::exp(-4 * x[0]) * std::pow(std::sin(6 * pi * x[0]), 6);
  f[1] = g * (1 - (f[0] / g) * (f[0] / g));
}

/// DTLZ1's and DTLZ3's multimodal distance over x[from, n).
inline double dtlz_rastrigin(const double *x, int from, int n) {
  double s = 0;
  for (int i = from; i < n; ++i) {
    s += (x[i] - 0.5) * (x[i] - 0.5) - std::cos(20 * pi * (x[i] - 0.5));
  }
  // The count n - from cancels the cosines at the optimum. For DTLZ1, with five distance variables
  // at 0.5, the sum is -5 and the result 100 * (5 - 5) = 0. The cosine has a period of 0.1, so
  // there are many local minima between the bounds.
  return 100 * ((n - from) + s);
}

// A single-minimum distance, 0 when all of x[from, n) are 0.5.
inline double dtlz_sphere(const double *x, int from, int n) {
  double s = 0;
  for (int i = from; i < n; ++i) {
    s += (x[i] - 0.5) * (x[i] - 0.5);
  }
  return s;
}

// The three products of x[0] and x[1] add up to 1, so the objectives add up to 0.5 * (1 + g). At g
// = 0 the front is the plane where they sum to 0.5, which is why several_objectives halves the
// simplex directions.
inline void dtlz1(const double *x, double *f, int n) {
  const double g = dtlz_rastrigin(x, 2, n);
  f[0] = 0.5 * x[0] * x[1] * (1 + g);
  f[1] = 0.5 * x[0] * (1 - x[1]) * (1 + g);
  f[2] = 0.5 * (1 - x[0]) * (1 + g);
}

/// The spherical objectives of DTLZ2, 3 and 4 at angles (a, b) and distance g.
inline void dtlz_angles(double a, double b, double g, double *f) {
  // The squares of the three add up to (1 + g)^2, so a and b only choose a place on the sphere and
  // g sets its radius. At g = 0 the front is the unit sphere's octant.
  f[0] = (1 + g) * std::cos(a * pi / 2) * std::cos(b * pi / 2);
  f[1] = (1 + g) * std::cos(a * pi / 2) * std::sin(b * pi / 2);
  f[2] = (1 + g) * std::sin(a * pi / 2);
}

inline void dtlz2(const double *x, double *f, int n) {
  dtlz_angles(x[0], x[1], dtlz_sphere(x, 2, n), f);
}

inline void dtlz3(const double *x, double *f, int n) {
  dtlz_angles(x[0], x[1], dtlz_rastrigin(x, 2, n), f);
}

inline void dtlz4(const double *x, double *f, int n) {
  // The hundredth power squeezes most of the range towards 0, for example 0.5^100 is about 8e-31.
  // Uniformly drawn points therefore crowd at one edge of the front, although the front itself is
  // DTLZ2's.
  dtlz_angles(std::pow(x[0], 100), std::pow(x[1], 100), dtlz_sphere(x, 2, n), f);
}

inline void dtlz7(const double *x, double *f, int n) {
  double s = 0;
  for (int i = 2; i < n; ++i) {
    s += x[i];
  }
  // Unlike the other DTLZ distances this one is 1 at best, with the variables from x[2] on at 0,
  // so 1 + g is 2 on the front. At x[0] = x[1] = 0 that gives h = 3 and f[2] = 6.
  const double g = 1 + 9 * s / (n - 2);
  f[0] = x[0];
  f[1] = x[1];
  double h = 3;
  for (int i = 0; i < 2; ++i) {
    h -= f[i] / (1 + g) * (1 + std::sin(3 * pi * f[i]));
  }
  f[2] = (1 + g) * h;
}

inline void bnh(const double *x, double *f, double *g) {
  f[0] = 4 * x[0] * x[0] + 4 * x[1] * x[1];
  f[1] = (x[0] - 5) * (x[0] - 5) + (x[1] - 5) * (x[1] - 5);
  // Feasible points lie inside the circle of radius 5 around (5, 0) and outside the one of radius
  // sqrt(7.7) around (8, -3).
  g[0] = (x[0] - 5) * (x[0] - 5) + x[1] * x[1] - 25;
  g[1] = 7.7 - (x[0] - 8) * (x[0] - 8) - (x[1] + 3) * (x[1] + 3);
}

inline void srn(const double *x, double *f, double *g) {
  f[0] = 2 + (x[0] - 2) * (x[0] - 2) + (x[1] - 1) * (x[1] - 1);
  f[1] = 9 * x[0] - (x[1] - 1) * (x[1] - 1);
  g[0] = x[0] * x[0] + x[1] * x[1] - 225;
  g[1] = x[0] - 3 * x[1] + 10;
}

inline void tnk(const double *x, double *f, double *g) {
  f[0] = x[0];
  f[1] = x[1];
  // The objectives are the variables themselves, so the front lies on constraint boundaries. atan2
  // takes x[0] first and stays defined where x[1] is 0, which a quotient would not; at the origin
  // g[0] is 1.1, so that corner is infeasible.
  g[0] = 1 + 0.1 * std::cos(16 * std::atan2(x[0], x[1])) - x[0] * x[0] - x[1] * x[1];
  g[1] = (x[0] - 0.5) * (x[0] - 0.5) + (x[1] - 0.5) * (x[1] - 0.5) - 0.5;
}

inline void osy(const double *x, double *f, double *g) {
  f[0] = -(25 * (x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2) + (x[2] - 1) * (x[2] - 1) +
           (x[3] - 4) * (x[3] - 4) + (x[4] - 1) * (x[4] - 1));
  f[1] = 0;
  for (int i = 0; i < 6; ++i) {
    f[1] += x[i] * x[i];
  }
  // The first four constraints are linear in x[0] and x[1] and bound those two alone. The last two
  // tie x[2] to x[3] and x[4] to x[5], so the three pairs can be considered separately.
  g[0] = 2 - x[0] - x[1];
  g[1] = x[0] + x[1] - 6;
  g[2] = x[1] - x[0] - 2;
  g[3] = x[0] - 3 * x[1] - 2;
  g[4] = (x[2] - 3) * (x[2] - 3) + x[3] - 4;
  g[5] = 4 - (x[4] - 3) * (x[4] - 3) - x[5];
}

inline void c1_dtlz1(const double *x, double *f, double *g) {
  // The length is fixed here and must match the 7 variables the problem is created with. On
  // DTLZ1's plane the constraint is at most 0: (0.5, 0, 0) gives exactly 0 and (0, 0, 0.5) about
  // -0.167. The whole front stays feasible.
  dtlz1(x, f, 7);
  g[0] = f[2] / 0.6 + f[0] / 0.5 + f[1] / 0.5 - 1;
}

/// C2-DTLZ2's constraint on objectives `f` (radius 0.4 for three).
inline double c2_constraint(const double *f) {
  constexpr double r = 0.4;
  // The least of four ball distances is kept, so a point is feasible when it lies in at least one
  // ball. Three are centred on (1, 0, 0), (0, 1, 0) and (0, 0, 1): the objectives (1, 0, 0) give 0
  // - 0.16 = -0.16.
  double least = HUGE_VAL;
  for (int i = 0; i < 3; ++i) {
    double s = (f[i] - 1) * (f[i] - 1) - r * r;
    for (int j = 0; j < 3; ++j) {
      s += j == i ? 0.0 : f[j] * f[j];
    }
    least = std::min(least, s);
  }
  // The fourth ball sits where the sphere crosses the diagonal, at 1 / sqrt(3) in each coordinate.
  double centre = -r * r;
  for (int i = 0; i < 3; ++i) {
    centre += (f[i] - 1 / std::sqrt(3.0)) * (f[i] - 1 / std::sqrt(3.0));
  }
  return std::min(least, centre);
}

inline void c2_dtlz2(const double *x, double *f, double *g) {
  // The objectives have to be computed first because the constraint reads them, not the variables.
  // The length must match the 12 variables the problem is created with.
  dtlz2(x, f, 12);
  g[0] = c2_constraint(f);
}

inline double sq(double v) { return v * v; }

inline void g01(const double *x, double *f, double *g) {
  f[0] = 0;
  for (int i = 0; i < 4; ++i) {
    f[0] += 5 * x[i] - 5 * x[i] * x[i];
  }
  for (int i = 4; i < 13; ++i) {
    // The optimum of -15 has every variable at 1 except x[9] to x[11] at 3. The first four then
    // contribute 0, the others subtract 5 + 9 + 1 = 15, and the first three constraints are
    // exactly 0, for example 2 + 2 + 3 + 3 - 10.
    f[0] -= x[i];
  }
  g[0] = 2 * x[0] + 2 * x[1] + x[9] + x[10] - 10;
  g[1] = 2 * x[0] + 2 * x[2] + x[9] + x[11] - 10;
  g[2] = 2 * x[1] + 2 * x[2] + x[10] + x[11] - 10;
  g[3] = -8 * x[0] + x[9];
  g[4] = -8 * x[1] + x[10];
  g[5] = -8 * x[2] + x[11];
  g[6] = -2 * x[3] - x[4] + x[9];
  g[7] = -2 * x[5] - x[6] + x[10];
  g[8] = -2 * x[7] - x[8] + x[11];
}

inline void g02(const double *x, double *f, double *g) {
  double quartic = 0;
  double product = 1;
  double weighted = 0;
  double plain = 1;
  double total = 0;
  for (int i = 0; i < 20; ++i) {
    const double c = std::cos(x[i]);
    quartic += c * c * c * c;
    product *= c * c;
    weighted += (i + 1) * x[i] * x[i];
    plain *= x[i];
    total += x[i];
  }
  // Within the bounds the root is 0 just at the origin, where the quotient becomes infinite. That
  // point cannot win, because `plain` is 0 there and g[0] is 0.75.
  f[0] = -std::fabs((quartic - 2 * product) / std::sqrt(weighted));
  g[0] = 0.75 - plain;
  g[1] = total - 7.5 * 20;
}

inline void g03(const double *x, double *f, double *g) {
  double product = 1;
  double squares = 0;
  for (int i = 0; i < 10; ++i) {
    product *= x[i];
    squares += x[i] * x[i];
  }
  // The factor is 10^5, which scales the best value to -1 when every x[i] is 1 / sqrt(10).
  f[0] = -std::pow(std::sqrt(10.0), 10) * product;
  g[0] = std::fabs(squares - 1) - equality_tolerance;
}

inline void g04(const double *x, double *f, double *g) {
  f[0] = 5.3578547 * x[2] * x[2] + 0.8356891 * x[0] * x[4] + 37.293239 * x[0] - 40792.141;
  const double u =
      85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] - 0.0022053 * x[2] * x[4];
  const double v =
      80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] + 0.0021813 * x[2] * x[2];
  const double w =
      9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] + 0.0019085 * x[2] * x[3];
  // The three expressions each have a lower and an upper limit, written as a pair of constraints:
  // u in [0, 92], v in [90, 110] and w in [20, 25].
  g[0] = u - 92;
  g[1] = -u;
  g[2] = v - 110;
  g[3] = 90 - v;
  g[4] = w - 25;
  g[5] = 20 - w;
}

inline void g05(const double *x, double *f, double *g) {
  f[0] = 3 * x[0] + 0.000001 * x[0] * x[0] * x[0] + 2 * x[1] + (0.000002 / 3) * x[1] * x[1] * x[1];
  // The first two constraints keep x[2] and x[3] within 0.55 of each other; the other three are
  // equalities turned into narrow bands by the tolerance.
  g[0] = -x[3] + x[2] - 0.55;
  g[1] = -x[2] + x[3] - 0.55;
  const double h3 = 1000 * std::sin(-x[2] - 0.25) + 1000 * std::sin(-x[3] - 0.25) + 894.8 - x[0];
  const double h4 =
      1000 * std::sin(x[2] - 0.25) + 1000 * std::sin(x[2] - x[3] - 0.25) + 894.8 - x[1];
  const double h5 = 1000 * std::sin(x[3] - 0.25) + 1000 * std::sin(x[3] - x[2] - 0.25) + 1294.8;
  g[2] = std::fabs(h3) - equality_tolerance;
  g[3] = std::fabs(h4) - equality_tolerance;
  g[4] = std::fabs(h5) - equality_tolerance;
}

inline void g06(const double *x, double *f, double *g) {
  f[0] = std::pow(x[0] - 10, 3) + std::pow(x[1] - 20, 3);
  // Feasible points lie outside the circle of radius 10 around (5, 5) and inside the one of radius
  // 9.1 around (6, 5), since 82.81 is 9.1 squared. What remains is thin slivers between two nearly
  // equal circles.
  g[0] = -sq(x[0] - 5) - sq(x[1] - 5) + 100;
  g[1] = sq(x[0] - 6) + sq(x[1] - 5) - 82.81;
}

inline void g07(const double *x, double *f, double *g) {
  f[0] = x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14 * x[0] - 16 * x[1] + sq(x[2] - 10) +
         4 * sq(x[3] - 5) + sq(x[4] - 3) + 2 * sq(x[5] - 1) + 5 * x[6] * x[6] + 7 * sq(x[7] - 11) +
         2 * sq(x[8] - 10) + sq(x[9] - 7) + 45;
  g[0] = -105 + 4 * x[0] + 5 * x[1] - 3 * x[6] + 9 * x[7];
  g[1] = 10 * x[0] - 8 * x[1] - 17 * x[6] + 2 * x[7];
  g[2] = -8 * x[0] + 2 * x[1] + 5 * x[8] - 2 * x[9] - 12;
  g[3] = 3 * sq(x[0] - 2) + 4 * sq(x[1] - 3) + 2 * x[2] * x[2] - 7 * x[3] - 120;
  g[4] = 5 * x[0] * x[0] + 8 * x[1] + sq(x[2] - 6) - 2 * x[3] - 40;
  g[5] = x[0] * x[0] + 2 * sq(x[1] - 2) - 2 * x[0] * x[1] + 14 * x[4] - 6 * x[5];
  g[6] = 0.5 * sq(x[0] - 8) + 2 * sq(x[1] - 4) + 3 * x[4] * x[4] - x[5] - 30;
  g[7] = -3 * x[0] + 6 * x[1] + 12 * sq(x[8] - 8) - 7 * x[9];
}

inline void g08(const double *x, double *f, double *g) {
  // At x[0] = 0 this divides by zero and yields NaN. g[1] is at least 1 there, so such a point is
  // infeasible whatever its objective.
  f[0] = -std::pow(std::sin(2 * pi * x[0]), 3) * std::sin(2 * pi * x[1]) /
         (std::pow(x[0], 3) * (x[0] + x[1]));
  g[0] = x[0] * x[0] - x[1] + 1;
  g[1] = 1 - x[0] + sq(x[1] - 4);
}

inline void g09(const double *x, double *f, double *g) {
  f[0] = sq(x[0] - 10) + 5 * sq(x[1] - 12) + std::pow(x[2], 4) + 3 * sq(x[3] - 11) +
         10 * std::pow(x[4], 6) + 7 * x[5] * x[5] + std::pow(x[6], 4) - 4 * x[5] * x[6] -
         10 * x[5] - 8 * x[6];
  g[0] = -127 + 2 * x[0] * x[0] + 3 * std::pow(x[1], 4) + x[2] + 4 * x[3] * x[3] + 5 * x[4];
  g[1] = -282 + 7 * x[0] + 3 * x[1] + 10 * x[2] * x[2] + x[3] - x[4];
  g[2] = -196 + 23 * x[0] + x[1] * x[1] + 6 * x[5] * x[5] - 8 * x[6];
  g[3] = 4 * x[0] * x[0] + x[1] * x[1] - 3 * x[0] * x[1] + 2 * x[2] * x[2] + 5 * x[5] - 11 * x[6];
}

inline void g10(const double *x, double *f, double *g) {
  f[0] = x[0] + x[1] + x[2];
  g[0] = -1 + 0.0025 * (x[3] + x[5]);
  g[1] = -1 + 0.0025 * (x[4] + x[6] - x[3]);
  g[2] = -1 + 0.01 * (x[7] - x[4]);
  // These last three constraints are of a far larger scale than the first three. With x[0] = 100,
  // x[3] = 1000 and x[5] = 10, g[3] is about 759000 while g[0] is 1.525, and violation adds them
  // unscaled, so the large ones dominate the sum.
  g[3] = -x[0] * x[5] + 833.33252 * x[3] + 100 * x[0] - 83333.333;
  g[4] = -x[1] * x[6] + 1250 * x[4] + x[1] * x[3] - 1250 * x[3];
  g[5] = -x[2] * x[7] + 1250000 + x[2] * x[4] - 2500 * x[4];
}

inline void g11(const double *x, double *f, double *g) {
  f[0] = x[0] * x[0] + sq(x[1] - 1);
  g[0] = std::fabs(x[1] - x[0] * x[0]) - equality_tolerance;
}

inline void g12(const double *x, double *f, double *g) {
  f[0] = -(100 - sq(x[0] - 5) - sq(x[1] - 5) - sq(x[2] - 5)) / 100;
  // Feasible inside any of 729 balls of radius 0.25 centred on the points
  // with coordinates 1 to 9: the nearest centre in each coordinate decides.
  double d = 0;
  for (int i = 0; i < 3; ++i) {
    // Clamping matters near the edges of the box: 0.3 rounds to 0, which is no centre, so it is
    // measured from 1 and adds 0.49, more than the 0.0625 allowed. In the middle 4.2 is measured
    // from 4 and adds 0.04.
    d += sq(x[i] - std::min(9.0, std::max(1.0, std::round(x[i]))));
  }
  g[0] = d - 0.0625;
}

inline void g13(const double *x, double *f, double *g) {
  f[0] = std::exp(x[0] * x[1] * x[2] * x[3] * x[4]);
  double squares = 0;
  for (int i = 0; i < 5; ++i) {
    squares += x[i] * x[i];
  }
  g[0] = std::fabs(squares - 10) - equality_tolerance;
  g[1] = std::fabs(x[1] * x[2] - 5 * x[3] * x[4]) - equality_tolerance;
  g[2] = std::fabs(std::pow(x[0], 3) + std::pow(x[1], 3) + 1) - equality_tolerance;
}

// ---- the fronts -------------------------------------------------------------

/// The feasible non-dominated objective vectors among the problem's values
/// at `candidates` (points of the Pareto set, `length` values each).
inline std::vector<double> front_of(const Problem &p, const std::vector<double> &candidates) {
  const auto m = static_cast<std::size_t>(p.objectives);
  std::vector<double> values;
  std::vector<double> f(m);
  // The extra element gives unconstrained problems valid storage to point to.
  std::vector<double> g(static_cast<std::size_t>(p.constraints) + 1);
  // Steps by whole chromosomes, so the number of candidates' values must be a multiple of
  // `length`.
  for (std::size_t i = 0; i < candidates.size(); i += static_cast<std::size_t>(p.length)) {
    p.evaluate(candidates.data() + i, f.data(), g.data());
    // The test is exact, with no slack for rounding. Candidates meant to lie on a constraint's
    // boundary must therefore be placed slightly inside it, or rounding can drop them from the
    // front.
    if (violation(g.data(), p.constraints) == 0) {
      values.insert(values.end(), f.begin(), f.end());
    }
  }
  const std::vector<int> rank = vorel::pareto_ranks(values, m);
  std::vector<double> front;
  for (std::size_t i = 0; i < rank.size(); ++i) {
    if (rank[i] == 0) {
      front.insert(front.end(), values.begin() + std::ptrdiff_t(i * m),
                   values.begin() + std::ptrdiff_t((i + 1) * m));
    }
  }
  return front;
}

/// `count` points evenly from `from` to `to` in the free variables, the
/// others at `rest`: free[j] says which variable the j-th coordinate sets.
inline void segment(std::vector<double> &out, std::vector<double> base,
                    const std::vector<std::pair<int, std::pair<double, double>>> &free, int count) {
  for (int s = 0; s < count; ++s) {
    // Both ends are included, and a count of 1 gives just the start instead of dividing by zero.
    // All free variables share the same t, so two of them trace a diagonal and not a grid.
    const double t = count == 1 ? 0 : double(s) / (count - 1);
    for (const auto &v : free) {
      base[static_cast<std::size_t>(v.first)] =
          v.second.first + t * (v.second.second - v.second.first);
    }
    out.insert(out.end(), base.begin(), base.end());
  }
}

/// Candidates on a grid of the first two variables, the rest at `rest`.
inline std::vector<double> grid_candidates(int length, double rest, int steps) {
  std::vector<double> c;
  std::vector<double> x(static_cast<std::size_t>(length), rest);
  for (int a = 0; a < steps; ++a) {
    for (int b = 0; b < steps; ++b) {
      // Needs at least 2 steps, as one would divide by zero. The result has steps * steps
      // candidates, 3600 for 60.
      x[0] = double(a) / (steps - 1);
      x[1] = double(b) / (steps - 1);
      c.insert(c.end(), x.begin(), x.end());
    }
  }
  return c;
}

/// Candidates along the first variable, the rest at `rest`.
inline std::vector<double> line_candidates(int length, double rest, int steps) {
  std::vector<double> c;
  // Variable 0 runs from 0 to 1 with both ends included, whatever the problem's own bounds are.
  segment(c, std::vector<double>(static_cast<std::size_t>(length), rest), {{0, {0.0, 1.0}}}, steps);
  return c;
}

/// The DTLZ2 sphere's octant as Das and Dennis's directions place points
/// on it (the angles' Pareto set, sampled evenly on the surface instead).
inline std::vector<double> sphere_front(std::size_t divisions) {
  std::vector<double> p = vorel::das_dennis_directions(3, divisions);
  for (std::size_t i = 0; i < p.size(); i += 3) {
    // A direction's components are non-negative and sum to 1, so the length is never 0. With 100
    // divisions there are C(102, 2) = 5151 points.
    const double n = std::sqrt(p[i] * p[i] + p[i + 1] * p[i + 1] + p[i + 2] * p[i + 2]);
    for (std::size_t j = 0; j < 3; ++j) {
      p[i + j] /= n;
    }
  }
  return p;
}

inline std::vector<double> reference_of(const std::vector<double> &front, int objectives) {
  const auto m = static_cast<std::size_t>(objectives);
  std::vector<double> low(m, HUGE_VAL);
  std::vector<double> high(m, -HUGE_VAL);
  for (std::size_t i = 0; i < front.size(); ++i) {
    // The front is a flat list, so i % m tells which objective a value belongs to.
    low[i % m] = std::min(low[i % m], front[i]);
    high[i % m] = std::max(high[i % m], front[i]);
  }
  std::vector<double> r(m);
  for (std::size_t j = 0; j < m; ++j) {
    // A little beyond the worst value, so that the front's extreme points still enclose some
    // volume: a range of 0 to 0.5 gives 0.55. The front must not be empty, since the limits would
    // then stay infinite.
    r[j] = high[j] + 0.1 * (high[j] - low[j]);
  }
  return r;
}

// ---- the set ----------------------------------------------------------------

inline Problem box(std::string name, int length, int objectives, int constraints, double lower,
                   double upper, Evaluate e, int population, int generations) {
  // Filled by position in the order of Problem's members. All variables share one pair of bounds,
  // which callers then adjust singly. The front and the reference start empty and the optimum at
  // 0.
  return {std::move(name),
          length,
          objectives,
          constraints,
          std::vector<double>(static_cast<std::size_t>(length), lower),
          std::vector<double>(static_cast<std::size_t>(length), upper),
          std::move(e),
          population,
          generations,
          {},
          {},
          0};
}

inline std::vector<Problem> several_objectives() {
  using V = const double *;
  std::vector<Problem> ps;
  // Zitzler, Deb and Thiele's runs: 100 chromosomes, 250 generations.
  ps.push_back(box(
      "ZDT1", 30, 2, 0, 0, 1, [](V x, double *f, double *) { zdt1(x, f, 30); }, 100, 250));
  ps.push_back(box(
      "ZDT2", 30, 2, 0, 0, 1, [](V x, double *f, double *) { zdt2(x, f, 30); }, 100, 250));
  ps.push_back(box(
      "ZDT3", 30, 2, 0, 0, 1, [](V x, double *f, double *) { zdt3(x, f, 30); }, 100, 250));
  ps.push_back(box(
      "ZDT4", 10, 2, 0, -5, 5, [](V x, double *f, double *) { zdt4(x, f, 10); }, 100, 250));
  // The first variable differs from the others' [-5, 5]: it is f[0] itself and stands under a
  // root, so it must not be negative.
  ps.back().lower[0] = 0;
  ps.back().upper[0] = 1;
  ps.push_back(box(
      "ZDT6", 10, 2, 0, 0, 1, [](V x, double *f, double *) { zdt6(x, f, 10); }, 100, 250));
  // At this point the list holds the ZDT problems alone, and all of them have their Pareto set
  // where every variable after the first is 0. Problems added further down need other candidates.
  for (Problem &p : ps) {
    p.front = front_of(p, line_candidates(p.length, 0, 2000));
  }
  // Deb and Jain's 3-objective runs: 92 chromosomes, 91 directions, and
  // their generations per problem (DTLZ7 and C2-DTLZ2 as DTLZ2).
  const std::size_t first3 = ps.size();
  // The fronts below are assigned by position from first3: 0 is DTLZ1, 1 to 3 are DTLZ2 to DTLZ4,
  // 4 is DTLZ7, 5 is C1-DTLZ1 and 6 is C2-DTLZ2. Inserting or reordering a problem here means
  // changing those offsets.
  ps.push_back(box(
      "DTLZ1", 7, 3, 0, 0, 1, [](V x, double *f, double *) { dtlz1(x, f, 7); }, 92, 400));
  ps.push_back(box(
      "DTLZ2", 12, 3, 0, 0, 1, [](V x, double *f, double *) { dtlz2(x, f, 12); }, 92, 250));
  ps.push_back(box(
      "DTLZ3", 12, 3, 0, 0, 1, [](V x, double *f, double *) { dtlz3(x, f, 12); }, 92, 1000));
  ps.push_back(box(
      "DTLZ4", 12, 3, 0, 0, 1, [](V x, double *f, double *) { dtlz4(x, f, 12); }, 92, 600));
  ps.push_back(box(
      "DTLZ7", 22, 3, 0, 0, 1, [](V x, double *f, double *) { dtlz7(x, f, 22); }, 92, 250));
  ps.push_back(box("C1-DTLZ1", 7, 3, 1, 0, 1, c1_dtlz1, 92, 500));
  ps.push_back(box("C2-DTLZ2", 12, 3, 1, 0, 1, c2_dtlz2, 92, 250));
  // The directions sum to 1 and DTLZ1's front to 0.5, hence the halving.
  std::vector<double> simplex = vorel::das_dennis_directions(3, 100);
  for (double &v : simplex) {
    v *= 0.5;
  }
  ps[first3].front = simplex;
  for (std::size_t i = first3 + 1; i < first3 + 4; ++i) {
    ps[i].front = sphere_front(100);
  }
  // This front is disconnected and has no simple surface to sample, so a grid of the first two
  // variables is evaluated and its dominated points are dropped.
  ps[first3 + 4].front = front_of(ps[first3 + 4], grid_candidates(22, 0, 60));
  ps[first3 + 5].front = simplex;
  {
    std::vector<double> kept;
    const std::vector<double> sphere = sphere_front(150);
    for (std::size_t i = 0; i < sphere.size(); i += 3) {
      // C2-DTLZ2's front is the part of DTLZ2's sphere that the constraint leaves. The constraint
      // reads objectives alone, so sphere points can be tested directly, without variables that
      // produce them.
      if (c2_constraint(sphere.data() + i) <= 0) {
        kept.insert(kept.end(), sphere.begin() + std::ptrdiff_t(i),
                    sphere.begin() + std::ptrdiff_t(i + 3));
      }
    }
    ps[first3 + 6].front = kept;
  }
  // Deb's (2001) constrained problems, with their Pareto sets.
  Problem bnh_p = box("BNH", 2, 2, 2, 0, 5, bnh, 100, 250);
  bnh_p.upper[1] = 3;
  {
    std::vector<double> c;
    // The Pareto set first follows the diagonal x1 = x2 up to (3, 3), where x2 meets its upper
    // bound, and then continues along x2 = 3 to x1 = 5.
    segment(c, {0, 0}, {{0, {0.0, 3.0}}, {1, {0.0, 3.0}}}, 600);
    segment(c, {0, 3}, {{0, {3.0, 5.0}}}, 400);
    bnh_p.front = front_of(bnh_p, c);
  }
  ps.push_back(bnh_p);
  Problem srn_p = box("SRN", 2, 2, 2, -20, 20, srn, 100, 250);
  {
    // Within the constraints only x1 = -2.5 balances the two objectives;
    // the rest of the front lies on the constraints' boundaries, the line
    // x2 = (x1 + 10) / 3 and the circle of radius 15 (just inside both).
    std::vector<double> c;
    // Starts on the line, as (-2.5 + 10) / 3 = 2.5. The circle is met at sqrt(225 - 6.25), about
    // 14.79, so the samples between there and 15 are infeasible and front_of removes them.
    segment(c, {-2.5, 0}, {{1, {2.5, 15.0}}}, 1000);
    for (int s = 0; s < 1000; ++s) {
      const double x1 = -2.5 + s * 4.5 / 999;
      // The offset of 1e-12 moves the point to the feasible side of the line, and the one on the
      // arc below moves it inside the circle. Line samples run from x1 = -2.5 to 2, arc samples
      // from -2.5 to -15.
      const std::vector<double> line = {x1, (x1 + 10) / 3 + 1e-12};
      const double a = -2.5 - s * 12.5 / 999;
      const std::vector<double> arc = {a, std::sqrt(225 - a * a) - 1e-12};
      c.insert(c.end(), line.begin(), line.end());
      c.insert(c.end(), arc.begin(), arc.end());
    }
    srn_p.front = front_of(srn_p, c);
  }
  ps.push_back(srn_p);
  Problem tnk_p = box("TNK", 2, 2, 2, 0, pi, tnk, 100, 250);
  {
    std::vector<double> c;
    // Runs over the open quarter turn, without the two axes. Samples near the axes break the
    // second constraint, and those in the boundary's dents can be dominated; front_of removes
    // both.
    for (int s = 1; s < 20000; ++s) {
      const double t = s * (pi / 2) / 20000;
      // On the first constraint's boundary, a little inside it.
      const double r =
          std::sqrt(1 + 0.1 * std::cos(16 * std::atan2(std::cos(t), std::sin(t)))) + 1e-12;
      // The angle above was taken with the cosine first, matching tnk's atan2(x[0], x[1]), so the
      // radius belongs to this very point.
      c.push_back(r * std::cos(t));
      c.push_back(r * std::sin(t));
    }
    tnk_p.front = front_of(tnk_p, c);
  }
  ps.push_back(tnk_p);
  Problem osy_p = box("OSY", 6, 2, 6, 0, 10, osy, 100, 250);
  // The variables do not share one range: x[2] and x[4] lie in [1, 5] and x[3] in [0, 6], while
  // the others keep [0, 10].
  osy_p.lower[2] = osy_p.lower[4] = 1;
  osy_p.upper[2] = osy_p.upper[4] = 5;
  osy_p.upper[3] = 6;
  {
    // Deb's five regions of the Pareto set.
    std::vector<double> c;
    // Along this region x[2] sweeps its full range, and g[4] = (x[2] - 3)^2 - 4 reaches 0 at both
    // ends. With x[4] = 5 and x[5] = 0, g[5] is exactly 0 as well.
    segment(c, {5, 1, 1, 0, 5, 0}, {{2, {1.0, 5.0}}}, 400);
    segment(c, {5, 1, 1, 0, 1, 0}, {{2, {1.0, 5.0}}}, 400);
    for (int s = 0; s < 400; ++s) {
      const double x1 = 4.056 + s * (5 - 4.056) / 399;
      const std::vector<double> x = {x1, (x1 - 2) / 3, 1, 0, 1, 0};
      c.insert(c.end(), x.begin(), x.end());
    }
    segment(c, {0, 2, 1, 0, 1, 0}, {{2, {1.0, 3.732}}}, 400);
    for (int s = 0; s < 400; ++s) {
      const double x1 = s / 399.0;
      const std::vector<double> x = {x1, 2 - x1, 1, 0, 1, 0};
      c.insert(c.end(), x.begin(), x.end());
    }
    osy_p.front = front_of(osy_p, c);
  }
  ps.push_back(osy_p);
  for (Problem &p : ps) {
    // Comes last because it needs every front in place; a problem added after this loop would have
    // no reference point for its hypervolume.
    p.reference = reference_of(p.front, p.objectives);
  }
  return ps;
}

/// g01 to g13 with their best known values (Liang et al. 2006), 100
/// chromosomes for 500 generations each.
inline std::vector<Problem> one_objective() {
  std::vector<Problem> ps;
  const auto add = [&](const char *name, int n, int k, double lo, double hi, Evaluate e,
                       double best) {
    ps.push_back(box(name, n, 1, k, lo, hi, std::move(e), 100, 500));
    ps.back().optimum = best;
    // The pointer refers into the vector, and the next add may reallocate it. Bounds must
    // therefore be adjusted before another problem is added, as the calls below do.
    return &ps.back();
  };
  Problem *p = add("g01", 13, 9, 0, 1, g01, -15);
  // Just x[9] to x[11] may go up to 100; the optimum has them at 3, outside the [0, 1] of the
  // rest.
  for (int i = 9; i < 12; ++i) {
    p->upper[static_cast<std::size_t>(i)] = 100;
  }
  add("g02", 20, 2, 0, 10, g02, -0.80361910412559);
  // The value lies below -1 because of the equality tolerance: squares summing to 1.0001 enlarge
  // the product by 1.0001^5, about 1.0005.
  add("g03", 10, 1, 0, 1, g03, -1.00050010001000);
  p = add("g04", 5, 6, 27, 45, g04, -30665.5386717834);
  p->lower[0] = 78;
  p->upper[0] = 102;
  p->lower[1] = 33;
  p = add("g05", 4, 5, 0, 1200, g05, 5126.4967140071);
  // The last two variables are the angles inside g05's sines, so their range is small and centred
  // on 0, unlike the [0, 1200] of the first two.
  p->lower[2] = p->lower[3] = -0.55;
  p->upper[2] = p->upper[3] = 0.55;
  p = add("g06", 2, 2, 0, 100, g06, -6961.81387558015);
  p->lower[0] = 13;
  add("g07", 10, 8, -10, 10, g07, 24.3062090681);
  add("g08", 2, 2, 0, 10, g08, -0.0958250414180359);
  add("g09", 7, 4, -10, 10, g09, 680.630057374402);
  p = add("g10", 8, 6, 10, 1000, g10, 7049.24802052867);
  p->lower[0] = 100;
  p->upper[0] = p->upper[1] = p->upper[2] = 10000;
  p->lower[1] = p->lower[2] = 1000;
  add("g11", 2, 1, -1, 1, g11, 0.7499);
  // Reached at (5, 5, 5), which is the centre of one of the feasible balls.
  add("g12", 3, 1, 0, 10, g12, -1);
  p = add("g13", 5, 3, -3.2, 3.2, g13, 0.053941514041898);
  p->lower[0] = p->lower[1] = -2.3;
  p->upper[0] = p->upper[1] = 2.3;
  return ps;
}

} // namespace pareto_bench

#endif // VOREL_BENCH_PARETO_PROBLEMS_HPP
