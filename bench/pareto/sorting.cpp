// Non-dominated sorting and crowding distance, as one generation of NSGA-II
// survival needs them (every front ranked, every front's crowding), timed at
// N = 100 to 100,000 for 2 and 3 objectives against the brute force that
// compares every pair (O(M N^2)) in the same run, with the same crowding.
//
// The brute force is skipped above its limit (default 100,000, where it
// takes seconds per set); sets above --largest (default 100,000) are not
// made at all. Prints one table row per set: milliseconds per sort and
// crowding (fastest of the repetitions) and the ratio. A second table times
// the sorting and survival of one NSGA-II generation: for vorel, 2N parents
// and children (uniform) ranked under Deb's rules, crowded, and N kept; for
// pagmo2 (when built with it), what its nsga2 does each generation: the N
// parents sorted (fast_non_dominated_sorting) and crowded front by front
// (crowding_distance) for the tournaments, then select_best_N_mo keeping N
// of the 2N. pagmo2 is skipped above --pagmo-limit N (default 10,000): its
// sort keeps every point's list of the points it dominates, tens of
// gigabytes at 100,000.
//
//   pareto_sorting [--brute-limit N] [--largest N] [--pagmo-limit N]
#include "support/pareto_model.hpp"

#include <vorel/nsga2.hpp>
#include <vorel/pareto.hpp>

#ifdef VOREL_PARETO_PAGMO
#include <pagmo/types.hpp>
#include <pagmo/utils/multi_objective.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Points = std::vector<double>;
using Fronts = std::vector<std::vector<std::size_t>>;

Points random_points(std::size_t n, std::size_t m, bool one_front, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Points p(n * m);
  for (double &v : p) {
    v = u(g);
  }
  if (one_front) {
    // On the plane where the objectives sum to 1: no point dominates another.
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0;
      for (std::size_t j = 0; j + 1 < m; ++j) {
        p[i * m + j] /= static_cast<double>(m - 1);
        sum += p[i * m + j];
      }
      p[i * m + m - 1] = 1 - sum;
    }
  }
  return p;
}

/// Crowding of every front, summed so that the work cannot be dropped.
double crowd_all(const Points &p, std::size_t m, const Fronts &fronts) {
  double sum = 0;
  for (const auto &front : fronts) {
    for (const double d : vorel::crowding_distances(p, m, front)) {
      sum += d < 1e300 ? d : 1;
    }
  }
  return sum;
}

Fronts brute_fronts(const Points &p, std::size_t m) {
  const std::vector<int> rank = support::pairwise_ranks(p, m);
  const int most = rank.empty() ? -1 : *std::max_element(rank.begin(), rank.end());
  Fronts fronts(static_cast<std::size_t>(most + 1));
  for (std::size_t i = 0; i < rank.size(); ++i) {
    fronts[static_cast<std::size_t>(rank[i])].push_back(i);
  }
  return fronts;
}

/// Fastest of repeated calls of `work`, in ms: at least 3, and more while
/// the total stays under half a second; one when a call takes over a second.
template <class Work> double fastest_ms(Work work) {
  double best = 1e300;
  double total = 0;
  for (int k = 0; k < 3 || total < 500; ++k) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
    total += ms;
    if (ms > 1000) {
      break;
    }
  }
  return best;
}

void row(std::size_t n, std::size_t m, bool one_front, std::size_t brute_limit) {
  const Points p = random_points(n, m, one_front, 1000 * n + m);
  Fronts fast;
  double sink = 0;
  const double fast_ms = fastest_ms([&] {
    fast = vorel::pareto_fronts(p, m);
    sink += crowd_all(p, m, fast);
  });
  std::printf("| %s | %zu | %zu | %zu | %.3f |", one_front ? "one front" : "uniform", m, n,
              fast.size(), fast_ms);
  if (n <= brute_limit) {
    Fronts brute;
    const double brute_ms = fastest_ms([&] {
      brute = brute_fronts(p, m);
      sink += crowd_all(p, m, brute);
    });
    if (brute != fast) {
      std::fprintf(stderr, "pareto_sorting: the fronts differ from the brute force's\n");
      std::exit(1);
    }
    std::printf(" %.3f | %.1f |\n", brute_ms, brute_ms / fast_ms);
  } else {
    std::printf(" - | - |\n");
  }
  if (sink < 0) {
    std::printf("%g\n", sink);
  }
}

#ifdef VOREL_PARETO_PAGMO
/// One generation of pagmo2's nsga2: rank and crowding of the parents (the
/// first n points) for its tournaments, then survival over all 2n.
std::size_t pagmo_generation(const std::vector<pagmo::vector_double> &both, std::size_t n) {
  const std::vector<pagmo::vector_double> parents(both.begin(), both.begin() + std::ptrdiff_t(n));
  const auto sorted = pagmo::fast_non_dominated_sorting(parents);
  std::vector<double> crowding(n);
  for (const auto &front : std::get<0>(sorted)) {
    if (front.size() < 3) {
      for (const auto i : front) {
        crowding[i] = HUGE_VAL;
      }
      continue;
    }
    std::vector<pagmo::vector_double> members;
    for (const auto i : front) {
      members.push_back(parents[i]);
    }
    const pagmo::vector_double d = pagmo::crowding_distance(members);
    for (std::size_t k = 0; k < front.size(); ++k) {
      crowding[front[k]] = d[k];
    }
  }
  return pagmo::select_best_N_mo(both, n).size() + (crowding[0] > 0 ? 0 : 1);
}
#endif

void survival_row(std::size_t n, std::size_t m, std::size_t pagmo_limit) {
  const Points p = random_points(2 * n, m, false, 7000 * n + m);
  const std::vector<double> feasible(2 * n, 0.0);
  std::size_t kept = 0;
  const double ms = fastest_ms([&] {
    const vorel::detail::Ranking r = vorel::detail::rank_and_crowd(p, m, feasible, n);
    kept += vorel::detail::survivors(r, n).size();
  });
  const double refined_ms = fastest_ms([&] {
    vorel::detail::Ranking r = vorel::detail::rank_and_crowd(p, m, feasible, n);
    kept += vorel::detail::thinned_survivors(p, m, r, n).size();
  });
  std::printf("| %zu | %zu | %.3f | %.3f |", m, n, ms, refined_ms);
#ifdef VOREL_PARETO_PAGMO
  if (n <= pagmo_limit) {
    std::vector<pagmo::vector_double> both(2 * n);
    for (std::size_t i = 0; i < 2 * n; ++i) {
      both[i].assign(p.begin() + std::ptrdiff_t(i * m), p.begin() + std::ptrdiff_t((i + 1) * m));
    }
    const double peer = fastest_ms([&] { kept += pagmo_generation(both, n); });
    std::printf(" %.3f | %.1f |\n", peer, peer / ms);
  } else {
    std::printf(" - | - |\n");
  }
#else
  (void)pagmo_limit;
  std::printf(" - | - |\n");
#endif
  if (kept == 0) {
    std::printf("nothing kept\n");
  }
}

} // namespace

int main(int argc, char **argv) {
  std::size_t brute_limit = 100000;
  std::size_t largest = 100000;
  std::size_t pagmo_limit = 10000;
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--brute-limit") == 0 && value) {
      brute_limit = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--largest") == 0 && value) {
      largest = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--pagmo-limit") == 0 && value) {
      pagmo_limit = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr,
                   "usage: pareto_sorting [--brute-limit N] [--largest N] [--pagmo-limit N]\n");
      return 2;
    }
  }
  const std::vector<std::size_t> sizes = {100, 1000, 10000, 100000};
  std::printf("| set | M | N | fronts | sort + crowding, ms | brute force, ms | ratio |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const bool one_front : {false, true}) {
    for (const std::size_t m : {std::size_t{2}, std::size_t{3}}) {
      for (const std::size_t n : sizes) {
        if (n > largest) {
          break;
        }
        row(n, m, one_front, brute_limit);
        std::fflush(stdout);
      }
    }
  }
  std::printf("\n| M | N kept of 2N | vorel sorting + survival, ms | the same, refined, ms | "
              "pagmo2 nsga2's, ms | ratio |\n|---|---|---|---|---|---|\n");
  for (const std::size_t m : {std::size_t{2}, std::size_t{3}}) {
    for (const std::size_t n : sizes) {
      if (n > largest) {
        break;
      }
      survival_row(n, m, pagmo_limit);
      std::fflush(stdout);
    }
  }
  return 0;
}
