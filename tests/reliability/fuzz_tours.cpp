// Fuzz target: the fuzzer's bytes choose a tour instance (its size, the
// cities' places, and distances that may be NaN, infinite, negative or
// asymmetric), the local search's neighbour count (out of range included)
// and tours (permutations or not), then search them. The search either
// refuses its instance or a tour with std::invalid_argument, the tour
// unchanged, or gives a permutation no longer than the tour it was given,
// the same for a second search object on the same tour, counting the same
// moves. A broken invariant aborts with a message.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_tours, and
// without it as part of vorel_fuzz_tours_regressions, which replays the kept
// inputs.
#include "support/fuzz_input.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = support::FuzzInput;
using support::check;

/// The instance: city places from the bytes, and one distance that the
/// bytes may break.
struct Instance {
  std::vector<double> x;
  std::vector<double> y;
  int odd_from = -1;
  int odd_to = -1;
  double odd = 0.0;

  double operator()(int a, int b) const {
    if (a == odd_from && b == odd_to) {
      return odd;
    }
    const auto i = static_cast<std::size_t>(a);
    const auto j = static_cast<std::size_t>(b);
    return std::hypot(x[i] - x[j], y[i] - y[j]);
  }
  double length(const std::vector<int> &t) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      sum += (*this)(t[i], t[(i + 1) % t.size()]);
    }
    return sum;
  }
};

double awkward_distance(Bytes &in) {
  switch (in.byte() % 5) {
  case 0:
    return std::numeric_limits<double>::quiet_NaN();
  case 1:
    return std::numeric_limits<double>::infinity();
  case 2:
    return -1.0;
  case 3:
    return 1e300;
  default:
    return static_cast<double>(in.byte());
  }
}

Instance instance(Bytes &in, int n) {
  Instance d;
  for (int i = 0; i < n; ++i) {
    // Few distinct places, so that ties and coincident cities are common.
    d.x.push_back(static_cast<double>(in.byte() % 16));
    d.y.push_back(static_cast<double>(in.byte() % 16));
  }
  if (in.byte() % 4 == 0) {
    d.odd_from = in.byte() % n;
    d.odd_to = in.byte() % n;
    d.odd = awkward_distance(in);
  }
  return d;
}

/// A tour from the bytes: mostly a permutation, sometimes raw genes.
std::vector<int> tour(Bytes &in, int n) {
  std::vector<int> t(static_cast<std::size_t>(n));
  if (in.byte() % 8 == 0) {
    for (int &g : t) {
      g = static_cast<int>(in.byte()) - 2;
    }
    return t;
  }
  for (int i = 0; i < n; ++i) {
    t[static_cast<std::size_t>(i)] = i;
  }
  for (int i = n - 1; i > 0; --i) {
    std::swap(t[static_cast<std::size_t>(i)], t[in.byte() % static_cast<std::size_t>(i + 1)]);
  }
  return t;
}

bool is_permutation(std::vector<int> t) {
  std::sort(t.begin(), t.end());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != static_cast<int>(i)) {
      return false;
    }
  }
  return true;
}

void search_tours(Bytes &in, const Instance &d, const vorel::TourLocalSearch<int> &search,
                  const vorel::TourLocalSearch<int> &twin, int n) {
  for (int k = in.byte() % 4 + 1; k > 0; --k) {
    std::vector<int> t = tour(in, n);
    const std::vector<int> given = t;
    const long long weighed = search.delta_evaluations();
    try {
      search(t.data());
    } catch (const std::invalid_argument &) {
      check(t == given, "a refused tour is unchanged");
      check(!is_permutation(given), "only a tour that is not a permutation is refused");
      continue;
    }
    check(is_permutation(t), "the search gives a permutation");
    check(!(d.length(t) > d.length(given) + 1e-6 * (1.0 + d.length(given))),
          "the search never lengthens a tour");
    std::vector<int> again = given;
    const long long twin_weighed = twin.delta_evaluations();
    twin(again.data());
    check(again == t, "the same tour gives the same result");
    check(twin.delta_evaluations() - twin_weighed == search.delta_evaluations() - weighed,
          "the same tour weighs the same moves");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  const int n = in.byte() % 41;
  const int neighbours = static_cast<int>(in.byte() % 12) - 1;
  const Instance d = instance(in, std::max(n, 1));
  const bool bad_odd =
      d.odd_from >= 0 && (!std::isfinite(d.odd) || d.odd < 0.0 ||
                          (d.odd_from != d.odd_to && d.odd != d(d.odd_to, d.odd_from)));
  const bool refusable = n < 1 || neighbours < 1 || bad_odd;
  try {
    const vorel::TourLocalSearch<int> search(n, d, neighbours);
    const vorel::TourLocalSearch<int> twin(n, d, neighbours);
    check(!refusable, "a bad instance or neighbour count is refused");
    check(search.length() == n && search.neighbours() == std::min(neighbours, n - 1),
          "the search keeps its shape");
    search_tours(in, d, search, twin, n);
  } catch (const std::invalid_argument &) {
    check(refusable, "only a bad instance or neighbour count is refused");
  }
  return 0;
}
