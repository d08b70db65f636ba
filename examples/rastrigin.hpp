// The Rastrigin function over [-5.12, 5.12]^d: a regular grid of local minima
// around the global minimum 0 at the origin, a standard trap for searches.
#ifndef VOREL_EXAMPLES_RASTRIGIN_HPP
#define VOREL_EXAMPLES_RASTRIGIN_HPP

#include <cmath>

namespace rastrigin {

constexpr double bound = 5.12;

inline double value(const double *x, int dimensions) {
  constexpr double pi = 3.14159265358979323846;
  double sum = 10.0 * dimensions;
  for (int i = 0; i < dimensions; ++i) {
    sum += x[i] * x[i] - 10.0 * std::cos(2.0 * pi * x[i]);
  }
  return sum;
}

/// A fitness for roulette selection: non-negative, in (0, 1], 1 at the global
/// minimum, growing as the function falls.
template <int Dimensions> float score(double *x) {
  return static_cast<float>(1.0 / (1.0 + value(x, Dimensions)));
}

} // namespace rastrigin

#endif
