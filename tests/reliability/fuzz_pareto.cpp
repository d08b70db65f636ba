// Fuzz target for vorel/pareto.hpp: the fast sorts, crowding, hypervolume
// and archive against the slow models of support/pareto_model.hpp. The first
// byte chooses the objectives (1 to 5), the second the points (0 to 47);
// each value after that is one byte, an index into a small alphabet of
// values that tie, repeat, and include NaN, infinities and signed zeros;
// then one byte per point chooses its constraint violation. Any difference
// from the model aborts. NSGA-II's and NSGA-III's survival of half the
// points are checked too: the same members as sorting by (rank, crowding),
// and whole fronts first with the right count.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_pareto, and
// without it as part of vorel_fuzz_pareto_regressions, which replays the
// kept inputs.
#include "support/fuzz_input.hpp"
#include "support/pareto_model.hpp"

#include <vorel/nsga2.hpp>
#include <vorel/pareto.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

using support::check;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double alphabet[16] = {
    0, 1, 2,  3, 0.5, -0.0, -1, 2.5, 1e-9, 7, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
    1, 2, 1.5};
constexpr double violations[8] = {0, 0, 0, 0, 0.5, 1, 1, inf};

void check_sorts(const std::vector<double> &p, std::size_t m, const std::vector<double> &v) {
  const std::vector<int> rank = vorel::pareto_ranks(p, m);
  check(rank == support::model_ranks(p, m), "ranks equal the peeled fronts");
  check(rank == support::quadratic_ranks(p, m), "ranks equal the quadratic sort's");
  check(vorel::constrained_ranks(p, m, v) == support::model_constrained_ranks(p, m, v),
        "constrained ranks equal the peeled fronts under Deb's rules");
  for (const auto &front : vorel::pareto_fronts(p, m)) {
    check(vorel::crowding_distances(p, m, front) == support::model_crowding(p, m, front),
          "crowding equals the paper's");
  }
}

void check_hypervolume(const std::vector<double> &p, std::size_t m) {
  std::vector<double> finite;
  for (std::size_t i = 0; i < p.size() / m; ++i) {
    const auto first = p.begin() + std::ptrdiff_t(i * m);
    if (std::all_of(first, first + std::ptrdiff_t(m), [](double x) { return std::isfinite(x); })) {
      finite.insert(finite.end(), first, first + std::ptrdiff_t(m));
    }
  }
  // The grid model costs N^(M+1): few points in many objectives.
  const std::size_t most = m <= 2 ? 48 : m == 3 ? 20 : 9;
  finite.resize(std::min(finite.size(), most * m));
  const std::vector<double> ref(m, 5.0);
  const double model = support::grid_hypervolume(finite, m, ref);
  const double fast = vorel::hypervolume(finite, m, ref);
  check(std::fabs(fast - model) <= 1e-9 * std::max(1.0, model), "hypervolume equals the grid's");
}

void check_archive(const std::vector<double> &p, std::size_t m) {
  const std::size_t n = p.size() / m;
  vorel::ParetoArchive<std::size_t> archive(m);
  for (std::size_t i = 0; i < n; ++i) {
    archive.insert(&p[i * m], i);
  }
  const std::vector<int> rank = support::model_ranks(p, m);
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < n; ++i) {
    const double *q = &p[i * m];
    bool keep = rank[i] == 0 && std::none_of(q, q + m, [](double x) { return std::isnan(x); });
    for (const std::size_t e : expected) {
      keep = keep && !std::equal(q, q + m, &p[e * m]);
    }
    if (keep) {
      expected.push_back(i);
    }
  }
  check(archive.size() == expected.size(), "the archive holds the first copy of each best point");
  for (std::size_t k = 0; k < expected.size(); ++k) {
    check(archive.item(k) == expected[k], "the archive keeps the order of arrival");
  }
}

void check_survival(const std::vector<double> &p, std::size_t m, const std::vector<double> &v) {
  const std::size_t n = p.size() / m;
  const std::size_t keep = n / 2;
  const vorel::detail::Ranking r = vorel::detail::rank_and_crowd(p, m, v);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (r.rank[a] != r.rank[b]) {
      return r.rank[a] < r.rank[b];
    }
    return r.crowding[a] > r.crowding[b] || (r.crowding[a] == r.crowding[b] && a < b);
  });
  order.resize(keep);
  std::sort(order.begin(), order.end());
  check(vorel::detail::survivors(r, keep) == order, "survival keeps what sorting would");
  check(vorel::detail::survivors(vorel::detail::rank_and_crowd(p, m, v, keep), keep) == order,
        "crowding only the fronts survival reaches keeps the same members");
  const std::vector<double> dirs = vorel::das_dennis_directions(m, 3);
  vorel::srand(n);
  const std::vector<std::size_t> kept = vorel::detail::niching_survivors(p, m, r, dirs, keep);
  check(kept.size() == keep, "niching keeps as many as asked");
  check(std::adjacent_find(kept.begin(), kept.end(), std::greater_equal<std::size_t>()) ==
            kept.end(),
        "niching keeps each member once, in index order");
  int worst_kept = -1;
  for (const std::size_t i : kept) {
    worst_kept = std::max(worst_kept, r.rank[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const bool in = std::binary_search(kept.begin(), kept.end(), i);
    check(in || r.rank[i] >= worst_kept, "niching keeps every front before the last whole");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  support::FuzzInput in(data, size);
  const std::size_t m = 1 + in.byte() % 5;
  const std::size_t n = in.byte() % 48;
  std::vector<double> p(n * m);
  for (double &x : p) {
    x = alphabet[in.byte() % 16];
  }
  std::vector<double> v(n);
  for (double &x : v) {
    x = violations[in.byte() % 8];
  }
  check_sorts(p, m, v);
  check_hypervolume(p, m);
  check_archive(p, m);
  check_survival(p, m, v);
  return 0;
}
