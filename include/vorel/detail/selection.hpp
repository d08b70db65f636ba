// The selections beside the specified roulette and uniform ones: tournament,
// linear ranking, stochastic universal sampling and roulette over scaled
// scores, and the ranking that elitism takes its elites from. Roulette over
// the raw scores stays in wheel.hpp, untouched by any of this.
#ifndef VOREL_DETAIL_SELECTION_HPP
#define VOREL_DETAIL_SELECTION_HPP

#include "../settings.hpp"
#include "config.hpp"
#include "draws.hpp"
#include "held_draws.hpp"
#include "wheel.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <type_traits>

namespace vorel {
namespace detail {

/// A score as a selection compares it: larger is better whatever the
/// objective, and NaN the worst of all.
inline double goodness(float score, Objective objective) noexcept {
  if (std::isnan(score)) {
    return -std::numeric_limits<double>::infinity();
  }
  const auto g = static_cast<double>(score);
  return objective == Objective::minimise ? -g : g;
}

/// A score as the schemes that read only the order rank it (a tournament,
/// linear ranking, elitism, the slots immigrants take): its goodness, but
/// with NaN below every number, -infinity included (a number of goodness
/// -infinity keys as the lowest finite double, which no float's goodness
/// reaches). Scores that are not NaN keep goodness' order and ties.
inline double order_key(float score, Objective objective) noexcept {
  const double g = goodness(score, objective);
  if (std::isnan(score) || g != -std::numeric_limits<double>::infinity()) {
    return g;
  }
  return std::numeric_limits<double>::lowest();
}

/// order_key(score, objective) for `sign` -1 when minimising, else 1,
/// without a branch. Multiplying by -1 is negation exactly, zeros and
/// infinities included.
VOREL_DETAIL_INLINE double signed_order_key(float score, double sign) noexcept {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const double g = static_cast<double>(score) * sign;
  const double number_key = g == -infinity ? std::numeric_limits<double>::lowest() : g;
  return std::isnan(score) ? -infinity : number_key;
}

/// The sign of signed_order_key() for `objective`.
inline double key_sign(Objective objective) noexcept {
  return objective == Objective::minimise ? -1.0 : 1.0;
}

/// order_key of each of `n` scores, into `key`, by a loop that the compiler
/// may vectorise.
inline void order_keys(const float *score, int n, Objective objective, double *key) noexcept {
  const double sign = key_sign(objective);
  for (int i = 0; i < n; ++i) {
    key[i] = signed_order_key(score[i], sign);
  }
}

/// Whether a tribe with these settings picks through a Selector rather than
/// the raw roulette wheel or uniform selection.
inline bool needs_selector(const Settings &s) noexcept {
  switch (s.selection.scheme) {
  case Selection::uniform:
    return false;
  case Selection::roulette:
    return s.selection.scaling != Scaling::none || s.objective == Objective::minimise;
  default:
    return true;
  }
}

/// Whether a tribe with these settings, and an after-scoring hook or not,
/// cycles by the searching cycle rather than the specified one.
inline bool searches(const Settings &s, bool hook) noexcept {
  return hook || needs_selector(s) || s.elites > 0 || !s.rescore_unchanged ||
         s.objective == Objective::minimise;
}

/// The `n` slots of `score` from the worst under `objective` to the best,
/// NaN first and a tie putting the higher index first, into `out`: the slots
/// that immigrants take, in turn.
inline void worst_slots(const float *score, int n, Objective objective, int *out) {
  for (int i = 0; i < n; ++i) {
    out[i] = i;
  }
  std::sort(out, out + n, [&](int a, int b) {
    const double ga = order_key(score[a], objective);
    const double gb = order_key(score[b], objective);
    return ga < gb || (ga == gb && a > b);
  });
}

/// Summary of the finite goodness values of a generation.
struct Spread {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
  double mean = 0.0;
  int finite = 0;
  bool infinitely_good = false; // some goodness is +infinity
};

inline Spread spread_of(const double *g, int n) noexcept {
  Spread s;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(g[i])) {
      s.lowest = std::min(s.lowest, g[i]);
      s.highest = std::max(s.highest, g[i]);
      sum += g[i];
      ++s.finite;
    } else if (g[i] > 0.0) {
      s.infinitely_good = true;
    }
  }
  if (s.finite > 0) {
    s.mean = sum / s.finite;
  }
  return s;
}

/// Rank scaling's weights: ranks 1 (worst) to m (best) among the m slots
/// whose score is a number, a tie sharing the mean of its ranks, and 0 for a
/// slot whose score is NaN. NaN shares its goodness, -infinity, with the
/// worst numbers, so it is told apart by its score within a tie.
inline void rank_scaled_weights(const double *g, int n, const int *worst_first, const float *score,
                                double *w) noexcept {
  int ranked = 0; // numbers ranked so far
  for (int r = 0; r < n;) {
    int end = r + 1;
    while (end < n && g[worst_first[end]] == g[worst_first[r]]) {
      ++end;
    }
    int numbers = 0;
    for (int j = r; j < end; ++j) {
      numbers += static_cast<int>(!std::isnan(score[worst_first[j]]));
    }
    const double shared = ranked + (numbers + 1) / 2.0;
    for (int j = r; j < end; ++j) {
      w[worst_first[j]] = std::isnan(score[worst_first[j]]) ? 0.0 : shared;
    }
    ranked += numbers;
    r = end;
  }
}

/// Weights that roulette or stochastic universal sampling gives goodness
/// values `g` of the scores `score` under `o`'s scaling, written to `w`.
/// Slots of a NaN score get 0 (rank scaling ranks the other slots among
/// themselves); where some goodness is +infinity those slots share all the
/// weight. A result with no positive finite total is the caller's to even out.
inline void scaled_weights(const double *g, int n, const SelectionOptions &o, Objective objective,
                           const int *worst_first, const float *score, double *w) noexcept {
  const Spread s = spread_of(g, n);
  if (s.infinitely_good) {
    for (int i = 0; i < n; ++i) {
      w[i] = g[i] > 0.0 && !std::isfinite(g[i]) ? 1.0 : 0.0;
    }
    return;
  }
  const double k = o.scaling_factor;
  const bool above_mean_shape =
      o.scaling == Scaling::linear &&
      s.lowest >= s.mean - (s.highest - s.mean) / (k - 1.0); // the worst stays at 0 or more
  for (int i = 0; i < n; ++i) {
    const double x = g[i];
    if (!std::isfinite(x)) {
      w[i] = 0.0;
      continue;
    }
    switch (o.scaling) {
    case Scaling::none:
      w[i] = objective == Objective::minimise ? x - s.lowest : std::max(x, 0.0);
      break;
    case Scaling::linear:
      if (!(s.highest > s.mean)) {
        w[i] = 1.0;
      } else if (above_mean_shape) {
        w[i] = 1.0 + (k - 1.0) * (x - s.mean) / (s.highest - s.mean);
      } else {
        w[i] = (x - s.lowest) / (s.mean - s.lowest);
      }
      break;
    case Scaling::power:
      if (s.lowest >= 0.0 && s.highest > 0.0) {
        w[i] = std::pow(x / s.highest, k);
      } else if (s.highest > s.lowest) {
        w[i] = std::pow((x - s.lowest) / (s.highest - s.lowest), k);
      } else {
        w[i] = 1.0;
      }
      break;
    case Scaling::rank:
      break;
    }
  }
  if (o.scaling == Scaling::rank) {
    rank_scaled_weights(g, n, worst_first, score, w);
  }
}

/// The lowest finite goodness of a generation's scores (+infinity when none
/// is finite), and whether some goodness is +infinity: all that roulette
/// without scaling asks of the scores before it weighs them.
struct GoodnessFloor {
  double lowest;
  bool infinitely_good;
};

/// goodness_floor() one score at a time, as the definition reads. A score
/// times `sign` (-1 when minimising, else 1) is its goodness but for NaN,
/// which stays NaN where goodness makes it -infinity: neither is finite nor
/// +infinity, and nothing else is asked of it.
inline GoodnessFloor goodness_floor_scalar(const float *score, int n, double sign) noexcept {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  GoodnessFloor f{infinity, false};
  for (int i = 0; i < n; ++i) {
    const double x = sign * static_cast<double>(score[i]);
    f.lowest = std::isfinite(x) && x < f.lowest ? x : f.lowest;
    f.infinitely_good |= x == infinity;
  }
  return f;
}

/// goodness_floor_scalar(), four scores per step where SSE2 is there to do
/// it. A float's negation and its widening to double are exact, so the
/// lowest float is the lowest double. Of a +0 and a -0 it may keep either,
/// where the scalar loop keeps the first: the lowest enters only weights
/// x - lowest, which the two zeros change in nothing but a zero weight's
/// sign, and a running sum from +0 adds either zero alike.
inline GoodnessFloor goodness_floor(const float *score, int n, double sign) noexcept {
#if VOREL_DETAIL_SSE2
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const __m128 flip = _mm_set1_ps(sign < 0.0 ? -0.0f : 0.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 beyond = _mm_set1_ps(infinity);
  __m128 low = beyond;
  __m128 top = _mm_setzero_ps();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_xor_ps(_mm_loadu_ps(score + i), flip);
    const __m128 finite = _mm_cmplt_ps(_mm_and_ps(x, magnitude), beyond); // false for NaN
    low = _mm_min_ps(low, _mm_or_ps(_mm_and_ps(finite, x), _mm_andnot_ps(finite, beyond)));
    top = _mm_or_ps(top, _mm_cmpeq_ps(x, beyond));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, low);
  GoodnessFloor rest = goodness_floor_scalar(score + i, n - i, sign);
  for (const float lane : lanes) {
    rest.lowest = std::min(rest.lowest, static_cast<double>(lane));
  }
  rest.infinitely_good |= _mm_movemask_ps(top) != 0;
  return rest;
#else
  return goodness_floor_scalar(score, n, sign);
#endif
}

/// Roulette's weight without scaling for goodness `x` (a score times `sign`)
/// over a generation whose lowest finite goodness is `lowest`: x - lowest
/// when minimising, max(x, 0) when maximising, 0 for a goodness that is not
/// finite.
inline double unscaled_weight(double x, double sign, double lowest) noexcept {
  if (!std::isfinite(x)) {
    return 0.0;
  }
  return sign < 0.0 ? x - lowest : std::max(x, 0.0);
}

/// The running sums of unscaled_weight() over `n` scores into `c`, and their
/// total, one score at a time.
inline double unscaled_running_sums_scalar(const float *score, int n, double sign, double lowest,
                                           double *c) noexcept {
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    total += unscaled_weight(sign * static_cast<double>(score[i]), sign, lowest);
    c[i] = total;
  }
  return total;
}

/// unscaled_running_sums_scalar(), the weights of two scores at once where
/// SSE2 is there to do it; the sums, one after the other in slot order, are
/// the same additions. max(0, x) takes x when both are zeros, as
/// std::max(x, 0.0) does, and a NaN or infinite goodness is masked to +0.
inline double unscaled_running_sums(const float *score, int n, double sign, double lowest,
                                    double *c) noexcept {
#if VOREL_DETAIL_SSE2
  const bool minimise = sign < 0.0;
  const __m128d flip = _mm_set1_pd(minimise ? -0.0 : 0.0);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d beyond = _mm_set1_pd(std::numeric_limits<double>::infinity());
  const __m128d floor = _mm_set1_pd(lowest);
  double total = 0.0;
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128 pair =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(score + i)));
    const __m128d x = _mm_xor_pd(_mm_cvtps_pd(pair), flip);
    const __m128d finite = _mm_cmplt_pd(_mm_and_pd(x, magnitude), beyond);
    const __m128d raw = minimise ? _mm_sub_pd(x, floor) : _mm_max_pd(_mm_setzero_pd(), x);
    const __m128d w = _mm_and_pd(raw, finite);
    total += _mm_cvtsd_f64(w);
    c[i] = total;
    total += _mm_cvtsd_f64(_mm_unpackhi_pd(w, w));
    c[i + 1] = total;
  }
  if (i < n) {
    total += unscaled_weight(sign * static_cast<double>(score[i]), sign, lowest);
    c[i] = total;
  }
  return total;
#else
  return unscaled_running_sums_scalar(score, n, sign, lowest, c);
#endif
}

/// The running sums of the weights that roulette or stochastic universal
/// sampling gives `n` scores without scaling under `objective`, into `c`, and
/// their total: scaled_weights() and the running sum over its weights, the
/// same values from the same operations, in two passes over the scores
/// instead of five.
inline double unscaled_running_weights(const float *score, int n, Objective objective,
                                       double *c) noexcept {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  const double sign = objective == Objective::minimise ? -1.0 : 1.0;
  const GoodnessFloor floor = goodness_floor(score, n, sign);
  if (!floor.infinitely_good) {
    return unscaled_running_sums(score, n, sign, floor.lowest, c);
  }
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    total += sign * static_cast<double>(score[i]) == infinity ? 1.0 : 0.0;
    c[i] = total;
  }
  return total;
}

/// Linear-ranking weights: (2 - s) for the worst rank up to s for the best,
/// linear in between, a tie sharing the mean of its ranks' weights.
inline void rank_weights(const double *g, int n, double pressure, const int *worst_first,
                         double *w) noexcept {
  if (n == 1) {
    w[0] = 1.0;
    return;
  }
  for (int r = 0; r < n;) {
    int end = r + 1;
    while (end < n && g[worst_first[end]] == g[worst_first[r]]) {
      ++end;
    }
    const double mean_rank = (r + end - 1) / 2.0;
    const double shared = (2.0 - pressure) + 2.0 * (pressure - 1.0) * mean_rank / (n - 1);
    for (int j = r; j < end; ++j) {
      w[worst_first[j]] = shared;
    }
    r = end;
  }
}

/// The working state of the selections beside roulette and uniform: the
/// goodness of every slot (its order key for a tournament or linear ranking),
/// their ranking, cumulative weights and the sample of stochastic universal
/// sampling. Sized once for a tribe (reserve), so that preparing and picking
/// never allocate.
class Selector {
public:
  /// Makes room for a generation of `n` slots. Throws std::bad_alloc, leaving
  /// the selector as it was.
  void reserve(int n) {
    if (n <= capacity) {
      return;
    }
    const auto size = static_cast<std::size_t>(n);
    std::unique_ptr<double[]> new_goodness(new double[size]);
    std::unique_ptr<double[]> new_cumulative(new double[size + (window - 1)]);
    std::unique_ptr<int[]> new_order(new int[size]);
    std::unique_ptr<int[]> new_sample(new int[size]);
    std::unique_ptr<int[]> new_bucket_start(new int[size + 1]);
    good = std::move(new_goodness);
    cumulative = std::move(new_cumulative);
    order = std::move(new_order);
    sample = std::move(new_sample);
    bucket_start = std::move(new_bucket_start);
    capacity = n;
  }

  /// Works out what picks from the generation of `n` scores need under `s`;
  /// any sample of stochastic universal sampling is dropped. Needs reserve(n).
  void prepare(const float *score, int n, const Settings &s) noexcept {
    slots = n;
    slots_divisor = DrawDivisor(n);
    settings = s;
    sample_next = sample_size = 0;
    const Selection scheme = s.selection.scheme;
    if (scheme == Selection::tournament || scheme == Selection::uniform) {
      // A tournament reads only the order, in which NaN ranks below every number.
      order_keys(score, n, s.objective, good.get());
      return;
    }
    double *w = cumulative.get();
    const double total = scheme != Selection::linear_rank && s.selection.scaling == Scaling::none
                             ? unscaled_running_weights(score, n, s.objective, w)
                             : running_weights(score, n, s);
    if (!(total > 0.0) || !std::isfinite(total)) {
      for (int i = 0; i < n; ++i) {
        w[i] = i + 1.0;
      }
    }
    // Past the last slot, for slot_at()'s window.
    std::fill_n(w + n, window - 1, std::numeric_limits<double>::infinity());
    index_buckets();
  }

  /// The slot that the next selection takes, drawing from `draws` (a
  /// HeldDraws, or the thread's own source). Needs prepare().
  template <class Draws> VOREL_DETAIL_INLINE int pick(Draws &draws) noexcept {
    if constexpr (std::is_same<Draws, HeldDraws>::value) {
      return pick_held(draws);
    } else {
      return pick_by_scheme(draws);
    }
  }
  int pick() noexcept {
    ThreadDraws draws;
    return pick(draws);
  }

  /// Stochastic universal sampling: draws the next `count` picks at once
  /// (1 to n); other schemes draw nothing here.
  void start_batch(int count) noexcept {
    if (settings.selection.scheme == Selection::stochastic_universal) {
      ThreadDraws draws;
      draw_sample(count, draws);
    }
  }

  /// The `k` best of the `n` slots of `score` under `objective`, best first,
  /// a tie going to the lower index and NaN below every number; valid until
  /// the next call of prepare or best_slots. Needs reserve(n). Picks are
  /// unaffected: a tournament reads the same keys that prepare() found for
  /// the same scores, and the other schemes read their weights.
  const int *best_slots(const float *score, int n, Objective objective, int k) noexcept {
    if (k == 1) {
      order.get()[0] = best_slot(score, n, objective);
      return order.get();
    }
    double *key = good.get();
    order_keys(score, n, objective, key);
    for (int i = 0; i < n; ++i) {
      order.get()[i] = i;
    }
    std::partial_sort(order.get(), order.get() + k, order.get() + n, [key](int a, int b) {
      return key[a] > key[b] || (key[a] == key[b] && a < b);
    });
    return order.get();
  }

private:
  // The first slot of the highest order key, where a sort puts it; no key is
  // NaN, and none is stored.
  static int best_slot(const float *score, int n, Objective objective) noexcept {
    const double sign = key_sign(objective);
    int best = 0;
    double top = signed_order_key(score[0], sign);
    for (int i = 1; i < n; ++i) {
      const double key = signed_order_key(score[i], sign);
      const bool higher = key > top;
      best = higher ? i : best;
      top = higher ? key : top;
    }
    return best;
  }

  // The running sums of the weights of a ranking or a scaling into
  // `cumulative`, and their total.
  double running_weights(const float *score, int n, const Settings &s) noexcept {
    const Selection scheme = s.selection.scheme;
    // Linear ranking reads only the order, in which NaN ranks below every
    // number; the scalings read the goodness.
    if (scheme == Selection::linear_rank) {
      order_keys(score, n, s.objective, good.get());
    } else {
      for (int i = 0; i < n; ++i) {
        good.get()[i] = goodness(score[i], s.objective);
      }
    }
    if (scheme == Selection::linear_rank || s.selection.scaling == Scaling::rank) {
      rank_worst_first();
    }
    double *w = cumulative.get();
    if (scheme == Selection::linear_rank) {
      rank_weights(good.get(), n, s.selection.rank_pressure, order.get(), w);
    } else {
      scaled_weights(good.get(), n, s.selection, s.objective, order.get(), score, w);
    }
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      total += w[i];
      w[i] = total;
    }
    return total;
  }

  // A pick from held draws. No function that stays out of line gets the
  // HeldDraws, so that the compiler can keep its state in registers across
  // the whole breeding of a pair: a new sample draws on the thread's source
  // with the state handed back, and while a script is active, the HeldDraws
  // would draw through the thread's source anyway.
  VOREL_DETAIL_INLINE int pick_held(HeldDraws &draws) noexcept {
    if (settings.selection.scheme == Selection::stochastic_universal) {
      if (sample_next == sample_size) {
        draws.hand_back();
        ThreadDraws own;
        draw_sample(slots, own);
        draws.take();
      }
      return sample.get()[sample_next++];
    }
    if (draws.holds()) {
      HeldDraws::Run run(draws);
      return pick_drawn(run);
    }
    ThreadDraws own;
    return pick_drawn(own);
  }
  // A tournament's or a roulette's pick: the schemes that draw per pick.
  template <class Draws> VOREL_DETAIL_INLINE int pick_drawn(Draws &draws) noexcept {
    if (settings.selection.scheme == Selection::tournament) {
      return pick_tournament(draws);
    }
    return pick_weighted(draws);
  }

  template <class Draws> VOREL_DETAIL_INLINE int pick_by_scheme(Draws &draws) noexcept {
    if (settings.selection.scheme == Selection::stochastic_universal) {
      if (sample_next == sample_size) {
        draw_sample(slots, draws);
      }
      return sample.get()[sample_next++];
    }
    return pick_drawn(draws);
  }

  void rank_worst_first() noexcept {
    const double *g = good.get();
    for (int i = 0; i < slots; ++i) {
      order.get()[i] = i;
    }
    std::sort(order.get(), order.get() + slots,
              [g](int a, int b) { return g[a] < g[b] || (g[a] == g[b] && a < b); });
  }

  // The entrant with the highest key of a tournament drawn by draw_below(slots,
  // draws) each, the first drawn taking a tie; for the common sizes a draw
  // becomes a slot by a multiplication rather than a division.
  template <class Draws> VOREL_DETAIL_INLINE int pick_tournament(Draws &draws) const noexcept {
    if (slots > one_draw_sizes) {
      return best_entrant(draws, WideEntrant{slots});
    }
    return best_entrant(draws, OneDrawEntrant{slots_divisor});
  }

  // A tournament's entrants, as functions that are always inlined, so that
  // the draws they take stay in registers.
  struct WideEntrant {
    int slots;
    template <class Draws> VOREL_DETAIL_INLINE int operator()(Draws &d) const noexcept {
      return draw_below(slots, d);
    }
  };
  struct OneDrawEntrant {
    DrawDivisor divisor;
    template <class Draws> VOREL_DETAIL_INLINE int operator()(Draws &d) const noexcept {
      return divisor.remainder(d.draw());
    }
  };

  // The comparisons' outcomes are coin tosses, so they select by mask and
  // maximum rather than by branch; a key is never NaN.
  template <class Draws, class Entrant>
  VOREL_DETAIL_INLINE int best_entrant(Draws &draws, Entrant entrant) const noexcept {
    const double *key = good.get();
    const int size = settings.selection.tournament_size;
    int winner = entrant(draws);
    double top = key[winner];
    for (int e = 1; e < size; ++e) {
      const int challenger = entrant(draws);
      const double challenge = key[challenger];
      const int takes = -static_cast<int>(challenge > top);
      winner ^= (winner ^ challenger) & takes;
      top = challenge > top ? challenge : top;
    }
    return winner;
  }

  // The part of the wheel that `position` (0 to the total weight) falls in:
  // the wheel's `slots` equal parts, the last taking whatever rounding puts
  // past it. It never falls as the weight grows, which is all that the
  // parts' bounds below ask of it; a NaN product (an infinite
  // buckets_per_weight at position 0) goes to the last part with the rest.
  VOREL_DETAIL_INLINE int part_of(double position) const noexcept {
    return static_cast<int>(std::min(last_part, position * buckets_per_weight));
  }

  // bucket_start[b] is the number of slots whose cumulative weight falls in
  // a part before b. A position in part b then picks a slot from
  // bucket_start[b] to bucket_start[b + 1]: every slot before the first
  // weighs up to a part before b, so no more than the position, and every
  // slot past the last up to a part after b, so more. Counted per part and
  // summed, with no branch on the weights, where a search for each part's
  // first slot costs a mispredicted branch per part.
  void index_buckets() noexcept {
    const double *c = cumulative.get();
    int *start = bucket_start.get();
    buckets_per_weight = slots / c[slots - 1];
    last_part = slots - 1.0;
    std::fill_n(start, slots + 1, 0);
    for (int i = 0; i < slots; ++i) {
      ++start[part_of(c[i]) + 1];
    }
    for (int b = 1; b <= slots; ++b) {
      start[b] += start[b - 1];
    }
  }

  // The first slot whose cumulative weight exceeds `position` (0 to the
  // total weight), or the last slot for a position at the very end: the
  // search of the whole wheel, within the slots that the position's part
  // bounds. A part of fewer than `window` slots is searched by counting the
  // window's entries that do not exceed the position: they are the part's
  // first ones, since the sums grow with the slot and none past the answer
  // is at most the position (nor the padding past the last slot), and
  // counting all of them takes no branch on a comparison.
  VOREL_DETAIL_INLINE int slot_at(double position) const noexcept {
    const double *c = cumulative.get();
    const int b = part_of(position);
    const int first = bucket_start.get()[b];
    const int last = bucket_start.get()[b + 1];
    if (last - first < window) {
      return std::min(first + count_at_most(c + first, position), slots - 1);
    }
    const auto found = std::upper_bound(c + first, c + last, position) - c;
    return std::min(static_cast<int>(found), slots - 1);
  }

  template <class Draws> VOREL_DETAIL_INLINE int pick_weighted(Draws &draws) noexcept {
    return slot_at(draw_unit(draws) * cumulative.get()[slots - 1]);
  }

  template <class Draws> void draw_sample(int count, Draws &draws) noexcept {
    const double step = cumulative.get()[slots - 1] / count;
    const double start = draw_unit(draws) * step;
    int slot = 0;
    for (int j = 0; j < count; ++j) {
      const double pointer = start + j * step;
      while (slot < slots - 1 && cumulative.get()[slot] <= pointer) {
        ++slot;
      }
      sample.get()[j] = slot;
    }
    // Shuffled, so that the pairs of a cycle are not neighbours on the wheel.
    for (int j = count - 1; j > 0; --j) {
      std::swap(sample.get()[j], sample.get()[draw_below(j + 1, draws)]);
    }
    sample_size = count;
    sample_next = 0;
  }

  std::unique_ptr<double[]> good;
  std::unique_ptr<double[]> cumulative;
  std::unique_ptr<int[]> order;
  std::unique_ptr<int[]> sample;
  std::unique_ptr<int[]> bucket_start; // slots + 1 entries; see index_buckets()
  double buckets_per_weight = 0.0;
  double last_part = 0.0; // slots - 1, the last part of the wheel
  int capacity = 0;
  int slots = 0;
  DrawDivisor slots_divisor;
  int sample_size = 0;
  int sample_next = 0;
  Settings settings;
  // Slots that a pick within one part compares at once (count_at_most);
  // `cumulative` carries this many less one entries of +infinity past its
  // last slot.
  static constexpr int window = reach_window;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_SELECTION_HPP
