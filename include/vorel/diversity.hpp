// Keeping a search from settling: run_with_restarts, which runs a tribe with
// the caller's stop rules until it stalls and then starts a bigger one
// (restarts with a growing population), keeping the best of all; and
// DuplicatePenalty, a hook that scores copies of a chromosome as the
// generation's worst, so that selection spends no parents on them.
//
//   vorel::RestartPolicy policy;                // stall 100, size × 2
//   vorel::StopRules rules;
//   rules.max_evaluations = 200000;             // across all restarts
//   auto outcome = vorel::run_with_restarts<double>(
//       [&](int size) { return std::make_unique<vorel::Population<double>>(size, 30, c); },
//       50, rules, policy);
#ifndef VOREL_DIVERSITY_HPP
#define VOREL_DIVERSITY_HPP

#include "detail/best.hpp"
#include "detail/config.hpp"
#include "generation_view.hpp"
#include "stop_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {

/// Genes per chromosome of a Population (get_length) or a PopulationMT
/// (its first tribe's).
template <class Tribe, class = void> struct has_tribes : std::false_type {};
template <class Tribe>
struct has_tribes<Tribe, std::void_t<decltype(std::declval<const Tribe &>().get_tribe_count())>>
    : std::true_type {};

template <class Tribe> int length_of(const Tribe &tribe) {
  if constexpr (has_tribes<Tribe>::value) {
    return tribe.get_tribe(0).get_length();
  } else {
    return tribe.get_length();
  }
}

} // namespace detail

/// When run_with_restarts starts again, and how much bigger.
struct RestartPolicy {
  /// Each run's size over the last one's, 1 or more (rounded up).
  double growth = 2.0;
  /// Cycles without a better all-time best that end one run, 1 or more.
  int stall_generations = 100;
  /// Runs after the first, 0 or more.
  int max_restarts = 9;
};

/// What run_with_restarts found.
template <class T> struct RestartOutcome {
  /// The best chromosome of all runs (the first to reach the best score).
  std::vector<T> best;
  /// Its score.
  float best_score = 0.0f;
  /// Why the last run stopped: StopReason::stalled when the restarts ran out.
  StopReason reason = StopReason::stalled;
  /// Runs after the first.
  int restarts = 0;
  /// Fitness evaluations of all runs, construction included.
  long long evaluations = 0;
  /// Cycles of all runs.
  long long generations = 0;
  /// The size the last run was built with.
  int last_size = 0;
};

namespace detail {

/// Refuses what run_with_restarts refuses, in the order its contract lists.
inline void check_restarts(const StopRules &rules, int first_size, const RestartPolicy &policy) {
  check_rules(rules);
  refuse_hypervolume_stall(rules);
  if (rules.stall_generations) {
    throw std::invalid_argument("vorel: restarts take their stall from RestartPolicy; leave "
                                "StopRules::stall_generations empty");
  }
  if (first_size < 1 || policy.stall_generations < 1 || !(policy.growth >= 1.0) ||
      !std::isfinite(policy.growth) || policy.max_restarts < 0) {
    throw std::invalid_argument("vorel: restarts need a first size of 1 or more, a stall of 1 or "
                                "more, a finite growth of 1 or more and 0 or more restarts");
  }
}

/// The rules for the next run: `rules` less the evaluations, generations
/// and time that the runs since `start` have used, with the policy's stall.
inline StopRules rules_left(const StopRules &rules, int stall, long long evaluations,
                            long long generations, std::chrono::steady_clock::time_point start) {
  StopRules these = rules;
  these.stall_generations = stall;
  if (rules.max_evaluations) {
    these.max_evaluations = *rules.max_evaluations - evaluations;
  }
  if (rules.max_generations) {
    these.max_generations =
        static_cast<int>(std::max<long long>(0, *rules.max_generations - generations));
  }
  if (rules.time_limit) {
    const std::chrono::duration<double> left =
        *rules.time_limit - (std::chrono::steady_clock::now() - start);
    these.time_limit = std::max(std::chrono::duration<double>(0.0), left);
  }
  return these;
}

/// Keeps `tribe`'s all-time best in `out` when it beats the best so far.
template <class T, class Tribe> void keep_best(RestartOutcome<T> &out, const Tribe &tribe) {
  const float score = tribe.get_all_time_best_score();
  if (out.best.empty() || beats(tribe.get_settings().objective, score, out.best_score)) {
    const T *genes = tribe.get_all_time_best();
    out.best.assign(genes, genes + length_of(tribe));
    out.best_score = score;
  }
}

} // namespace detail

/// Runs tribes of growing size under `rules`: `make(size)` builds one (a
/// std::unique_ptr to a Population<T> or a PopulationMT<T>, `size` its
/// chromosomes per tribe) and it runs with the rules plus
/// policy.stall_generations; when it stalls, the next is built with
/// ceil(size × policy.growth), up to policy.max_restarts times. The rules
/// hold for all runs together: max_evaluations (construction included; a
/// run is not built when its first generation, as big as the first run's
/// scaled by size, would pass the budget), max_generations and time_limit
/// count from the first run's start, the target and the observer stop them
/// all. The best chromosome is compared under the tribes' objective. Throws
/// std::invalid_argument for rules that check_rules refuses, for rules with
/// hypervolume_stall (one objective has no hypervolume) or
/// stall_generations (restarts take theirs from the policy), for a policy
/// outside its ranges or a first size below 1; what make or a run throws.
template <class T, class Make>
RestartOutcome<T> run_with_restarts(Make make, int first_size, const StopRules &rules,
                                    const RestartPolicy &policy = {}) {
  detail::check_restarts(rules, first_size, policy);
  const auto start = std::chrono::steady_clock::now();
  RestartOutcome<T> out;
  double first_cost = 0.0;
  int size = first_size;
  for (int run = 0;; ++run) {
    if (run > 0 && rules.max_evaluations &&
        static_cast<double>(out.evaluations) + first_cost * size / first_size >
            static_cast<double>(*rules.max_evaluations)) {
      out.reason = StopReason::evaluations;
      return out;
    }
    auto tribe = make(size);
    if (run == 0) {
      first_cost = static_cast<double>(tribe->get_evaluations());
    }
    out.reason = tribe->run(detail::rules_left(rules, policy.stall_generations, out.evaluations,
                                               out.generations, start));
    out.evaluations += tribe->get_evaluations();
    out.generations += tribe->get_generations();
    out.last_size = size;
    detail::keep_best(out, *tribe);
    if (out.reason != StopReason::stalled || run == policy.max_restarts) {
      return out;
    }
    out.restarts = run + 1;
    size = static_cast<int>(std::min(std::ceil(size * policy.growth), 1073741824.0));
  }
}

/// An after_scoring hook (Callbacks::after_scoring) that gives every
/// chromosome equal to one of a lower slot the generation's worst score, so
/// that tournaments and ranking pass over copies and the generation keeps
/// its variety; the first of equal chromosomes keeps its score, so the best
/// and the all-time best are those found. For permutation and bit genes, or
/// any T with == and std::hash. No draw and no fitness call; O(n log n)
/// hashing and comparisons per generation.
template <class T> class DuplicatePenalty {
public:
  /// Marks the duplicates of `view`'s generation.
  void operator()(GenerationView<T> &view) const {
    const int n = view.size();
    const int length = view.length();
    thread_local std::vector<std::uint64_t> hash;
    thread_local std::vector<int> order;
    thread_local std::vector<float> score;
    hash.resize(static_cast<std::size_t>(n));
    order.resize(static_cast<std::size_t>(n));
    score.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      hash[static_cast<std::size_t>(i)] = hash_of(view.chromosome(i), length);
      score[static_cast<std::size_t>(i)] = view.score(i);
    }
    const float worst = detail::worst_of(score.data(), n, view.objective());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) {
      const auto ha = hash[static_cast<std::size_t>(a)];
      const auto hb = hash[static_cast<std::size_t>(b)];
      return ha < hb || (ha == hb && a < b);
    });
    for (std::size_t k = 0; k < order.size();) {
      std::size_t end = k + 1;
      while (end < order.size() && hash[static_cast<std::size_t>(order[end])] ==
                                       hash[static_cast<std::size_t>(order[k])]) {
        ++end;
      }
      mark_copies(view, order.data() + k, order.data() + end, worst);
      k = end;
    }
  }

private:
  static std::uint64_t hash_of(const T *genes, int length) {
    std::uint64_t h = 1469598103934665603ull;
    for (int j = 0; j < length; ++j) {
      h = (h ^ static_cast<std::uint64_t>(std::hash<T>{}(genes[j]))) * 1099511628211ull;
    }
    return h;
  }

  // Within slots of one hash, in slot order: each equal to an earlier one
  // that kept its score takes the worst.
  static void mark_copies(GenerationView<T> &view, const int *first, const int *last, float worst) {
    const int length = view.length();
    for (const int *i = first + 1; i < last; ++i) {
      const T *genes = view.chromosome(*i);
      for (const int *j = first; j < i; ++j) {
        const T *earlier = view.chromosome(*j);
        if (std::equal(genes, genes + length, earlier)) {
          view.set_score(*i, worst);
          break;
        }
      }
    }
  }
};

} // namespace vorel

#endif // VOREL_DIVERSITY_HPP
