// Roulette selection over one generation's scores.
//
// The rule that selection follows is a literal scan: draw d, choice =
// d / 32767 * total (in double, rounded to float), then walk a float running
// sum `position` and stop at the first i where position + score[i] (in
// double) >= choice, or at the last chromosome when none does. A Wheel gives
// exactly that index without the walk: a table `reach` built as the scores
// come in, and a per-draw table of buckets that narrows the search.
//
// Two kinds of wheel depart from that rule. A total of 0, infinite or NaN
// leaves no share to weigh the slots by (every choice would be 0 or NaN, and
// one slot would take every selection): such a wheel picks uniformly,
// exactly as uniform selection does with the same draws. A wheel of more
// than 32768 slots, which one draw's 32768 choices cannot all reach, takes
// two draws' 30 bits W (draws.hpp) and the choice W / (2^30 - 1) * total,
// kept in double, then scans as above.
#ifndef VOREL_DETAIL_WHEEL_HPP
#define VOREL_DETAIL_WHEEL_HPP

#include "../random.hpp"
#include "config.hpp"
#include "draws.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VOREL_DETAIL_SSE2 1
#else
#define VOREL_DETAIL_SSE2 0
#endif

namespace vorel {
namespace detail {

/// The running state behind a wheel's `reach` table, fed one score at a time
/// in index order. reach[i] is the largest value that the literal scan
/// compares with the choice at any index up to i. Those values need not grow
/// with i (rounding, negative scores), and NaN meets no choice, so reach keeps
/// their running maximum with NaN counted as -infinity: the first i whose
/// reach meets the choice is then exactly the first i the scan stops at.
struct RunningReach {
  float position = 0.0f;
  double highest = -std::numeric_limits<double>::infinity();

  /// Reach of the chromosome whose score comes next.
  double next(float score) noexcept {
    const double candidate = static_cast<double>(position) + static_cast<double>(score);
    // Written as x86's maxsd reads, one instruction: a NaN candidate keeps
    // the highest, and an equal one leaves it, which only the sign of a zero
    // could tell apart, and no comparison with reach does.
    highest = candidate > highest ? candidate : highest;
    position = static_cast<float>(candidate);
    return highest;
  }
};

/// Fills `reach` from `n` scores, as a Wheel does while they come in.
inline void build_reach(const float *score, double *reach, int n) noexcept {
  RunningReach running;
  for (int i = 0; i < n; ++i) {
    reach[i] = running.next(score[i]);
  }
}

/// log2 of the draws per bucket of a wheel's draw table: a bucket per four
/// chromosomes, rounded up to a power of two, and at most one per draw. More
/// buckets shorten the search within one but cost more to fill.
inline int draw_bucket_shift(int chromosomes) noexcept {
  int shift = 15;
  while (shift > 0 && (32768 >> shift) * 4 < chromosomes) {
    --shift;
  }
  return shift;
}

/// Reach entries that a selection compares at once when its bucket spans at
/// most this many indices; reach carries this many less one entries of
/// +infinity past its end, so that such a comparison may run over it.
constexpr int reach_window = 4;

/// The indices that the draws of one bucket can choose, first to last.
struct DrawBucket {
  int first;
  int last;
};

/// Index that roulette selection returns for `wanted`, a choice that is a
/// number: the first index whose reach meets it, or the last index when none
/// does (the scan ran out).
///
/// The search halves the range without branching on the comparison: the
/// draws make its outcome a coin toss at every level, which a branch predictor
/// would get wrong half the time. The last index is never tested, since it is
/// the answer whether or not its reach meets the choice. The range kept after
/// a step may hold one index more than needed; it still holds the answer.
inline int roulette_index(const double *reach, int n, double wanted) noexcept {
  const double *base = reach;
  int remaining = n - 1;
  while (remaining > 0) {
    const int half = (remaining + 1) / 2;
    // Arithmetic rather than a conditional, which compilers may turn into a branch.
    base += static_cast<std::ptrdiff_t>(base[half - 1] < wanted) * half;
    remaining -= half;
  }
  return static_cast<int>(base - reach);
}

/// The choice that roulette selection looks up for the draw `d`: the draw as a
/// fraction of 32767, in double, times the total score, rounded to float.
VOREL_DETAIL_INLINE float roulette_choice(int d, float total) noexcept {
  return static_cast<float>(static_cast<double>(d) / 32767.0 * static_cast<double>(total));
}

/// The choice that a wheel of more than 32768 slots looks up for the 30-bit
/// draw `w`: w as a fraction of 2^30 - 1 times the total score, in double,
/// where a float would blur neighbouring slots of a wheel that long.
inline double wide_roulette_choice(long w, float total) noexcept {
  return static_cast<double>(w) / static_cast<double>(wide_draw_max) * static_cast<double>(total);
}

/// The choice for the first draw of bucket `end` of a table whose buckets
/// hold 2^shift first draws each; the end past the last bucket stands for the
/// largest draw.
template <bool Wide> double bucket_end_choice(int end, int shift, float total) noexcept {
  if constexpr (Wide) {
    // Wider than long on 32-bit systems: the end past the last bucket is 2^30.
    const long long w = static_cast<long long>(end) << shift << 15;
    return wide_roulette_choice(static_cast<long>(std::min<long long>(w, wide_draw_max)), total);
  }
  return static_cast<double>(roulette_choice(std::min(end << shift, rand_max), total));
}

/// Fills the draw table of a wheel whose total is finite and not 0, so that
/// a selection searches a few indices instead of all n. Bucket b holds the
/// selections whose first draw is from b << shift on. The choice moves one
/// way with the draw (up for a positive total, down for a negative one) and
/// the chosen index moves with the choice, so the indices chosen for the two
/// draws at a bucket's ends (the next bucket's first draw standing for its
/// last) enclose all that its draws choose.
template <bool Wide>
void build_draw_buckets(const double *reach, int n, float total, DrawBucket *bucket,
                        int shift) noexcept {
  const int buckets = 32768 >> shift;
  const bool rising = total > 0.0f;
  int chosen = 0;
  // Ends in the order of their choices, so that one pass over reach serves all.
  for (int k = 0; k <= buckets; ++k) {
    const int end = rising ? k : buckets - k;
    const double choice = bucket_end_choice<Wide>(end, shift, total);
    while (chosen < n - 1 && reach[chosen] < choice) {
      ++chosen;
    }
    if (end < buckets) {
      (rising ? bucket[end].first : bucket[end].last) = chosen;
    }
    if (end > 0) {
      (rising ? bucket[end - 1].last : bucket[end - 1].first) = chosen;
    }
  }
}

/// How many of the reach_window entries from `reach` fall short of `wanted`,
/// one comparison at a time. Reach grows with the index, so they are the
/// first ones; counting them all needs no branch and no comparison waits for
/// another.
inline int count_short_scalar(const double *reach, double wanted) noexcept {
  int short_of = 0;
  for (int j = 0; j < reach_window; ++j) {
    short_of += static_cast<int>(reach[j] < wanted);
  }
  return short_of;
}

/// count_short_scalar(reach, wanted), two entries per comparison where SSE2
/// is there to do it: a selection's few instructions more or less are a good
/// part of its cost.
VOREL_DETAIL_INLINE int count_short(const double *reach, double wanted) noexcept {
  static_assert(reach_window == 4, "the comparisons below cover four entries");
#if VOREL_DETAIL_SSE2
  const __m128d choice = _mm_set1_pd(wanted);
  const int low = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(reach), choice));
  const int high = _mm_movemask_pd(_mm_cmplt_pd(_mm_loadu_pd(reach + 2), choice));
  // Two bits per mask, one per entry short of the choice.
  return (low & 1) + (low >> 1) + (high & 1) + (high >> 1);
#else
  return count_short_scalar(reach, wanted);
#endif
}

/// How many of the reach_window entries from `sums`, which grow with the
/// index, do not exceed `position`: the count_short of the selector's running
/// weights, whose search looks for the first entry above the position.
VOREL_DETAIL_INLINE int count_at_most(const double *sums, double position) noexcept {
#if VOREL_DETAIL_SSE2
  const __m128d at = _mm_set1_pd(position);
  const int low = _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(sums), at));
  const int high = _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(sums + 2), at));
  return (low & 1) + (low >> 1) + (high & 1) + (high >> 1);
#else
  int within = 0;
  for (int j = 0; j < reach_window; ++j) {
    within += static_cast<int>(sums[j] <= position);
  }
  return within;
#endif
}

/// One generation's roulette wheel: the reach table, the draw buckets, the
/// total score and the number of slots. A generation fills it as it scores
/// its chromosomes (fill(), then the Filling's add or add_pair per score in
/// index order, then finish()) and selection picks from it with one draw,
/// or two on a wheel of more than 32768 slots.
///
/// The total is summed as the specified cycle sums it, and that differs by
/// where the scores come from. Construction scores one chromosome at a time
/// and adds each score to a float total. A cycle scores two children at a
/// time and adds the pair's sum, formed in double, to the total: one
/// rounding per pair instead of two, which is also what lets the cycle keep
/// the sum in a register across both children's callbacks. The two totals
/// can differ in the last bit, and roulette depends on that bit, so each
/// path keeps its own way of adding.
class Wheel {
public:
  /// Running sums of a generation's scores, added in index order. A local
  /// of the filling loop, so that its sums stay in registers: kept in the
  /// wheel, each update would be a store that the next child's update waits
  /// for across the callbacks in between.
  struct Filling {
    double *reach;
    RunningReach running{};
    /// The total so far; finish() installs it as the wheel's total.
    float total = 0.0f;

    /// One score, added to the total in float.
    void add(float score) noexcept {
      *reach++ = running.next(score);
      total += score;
    }
    /// Two scores of neighbouring slots, added to the total as one sum in double.
    void add_pair(float score0, float score1) noexcept {
      reach[0] = running.next(score0);
      reach[1] = running.next(score1);
      reach += 2;
      total = plus_pair(total, score0, score1);
    }
  };

  /// `total` plus the sum of two scores formed in double: add_pair's sum.
  static float plus_pair(float total, float score0, float score1) noexcept {
    return static_cast<float>(static_cast<double>(total) +
                              (static_cast<double>(score0) + static_cast<double>(score1)));
  }

  /// A wheel of `size` slots (at least 1), unfilled.
  explicit Wheel(int size)
      : slots(size), wide(size > one_draw_sizes), bucket_shift(draw_bucket_shift(size)),
        reach(new double[static_cast<std::size_t>(size) + (reach_window - 1)]),
        bucket(new DrawBucket[static_cast<std::size_t>(32768 >> bucket_shift)]) {
    std::fill_n(reach.get() + size, reach_window - 1, std::numeric_limits<double>::infinity());
  }
  Wheel(const Wheel &) = delete;
  Wheel &operator=(const Wheel &) = delete;

  /// Starts filling the wheel anew: add every slot's score, in index order,
  /// to the Filling returned, then pass it to finish().
  Filling fill() noexcept { return Filling{reach.get()}; }

  /// Installs the filled scores' total and, unless the wheel picks
  /// uniformly, builds the draw table.
  void finish(const Filling &filled) noexcept {
    install_total(filled.total);
    build_table();
  }

  /// The wheel of the `size()` scores at `score`, which must keep their
  /// values until the wheel is filled again: their total, summed as a cycle
  /// sums them (a pair at a time as add_pair() does, an odd last one as
  /// add() does), and nothing more until table(). For a generation that
  /// selects through other tables, and may never pick here: its reach and
  /// draw table would cost a pass over the scores each.
  void finish_unfilled(const float *score) noexcept {
    const int paired = slots / 2 * 2;
    float total = 0.0f;
    for (int i = 0; i < paired; i += 2) {
      total = plus_pair(total, score[i], score[i + 1]);
    }
    if (paired < slots) {
      total += score[paired];
    }
    install_total(total);
    unreached = score;
  }

  /// Builds the reach and the draw table that finish_unfilled() left out, if
  /// it did: needed before the wheel picks.
  void table() noexcept {
    if (tabled) {
      return;
    }
    build_reach(unreached, reach.get(), slots);
    build_table();
  }

  /// A filled wheel's tables as values. A loop that picks many times between
  /// calls the compiler cannot see into (callbacks) holds its copy in
  /// registers or on its stack, where the wheel's own members would have to
  /// be fetched again through the generation after each call.
  struct Lookup {
    const double *reach;
    const DrawBucket *bucket;
    int slots;
    int bucket_shift;
    int bucketed_draws; // 32768 when one draw picks through the buckets, else 0
    float total_score;
    bool uniform; // the total is 0 or not finite

    /// The slot that roulette selection takes for the draw `d` (0 to 32767)
    /// on a wheel of at most 32768 slots: the draw table's bucket gives the
    /// range to search. A range of at most reach_window slots is searched by
    /// counting the window's entries short of the choice: none past the
    /// answer is short, the padding included, and a count that runs past the
    /// wheel (the scan running out) ends at its last slot.
    VOREL_DETAIL_INLINE int pick(int d) const noexcept {
      if (d >= bucketed_draws) {
        return pick_uniformly(d);
      }
      return search_bucket(d, static_cast<double>(roulette_choice(d, total_score)));
    }

    /// The slot for the 30-bit draw `w` (0 to 2^30 - 1) on a wheel of more
    /// than 32768 slots: w % n when the wheel picks uniformly, else the
    /// search for the choice w / (2^30 - 1) * total in the bucket of the
    /// wide draw's first draw.
    VOREL_DETAIL_NOINLINE int pick_wide(long w) const noexcept {
      if (uniform) {
        return static_cast<int>(w % slots);
      }
      return search_bucket(static_cast<int>(w >> 15), wide_roulette_choice(w, total_score));
    }

  private:
    // Off the common path, so that pick()'s body stays small.
    VOREL_DETAIL_NOINLINE int pick_uniformly(int d) const noexcept { return d % slots; }

    VOREL_DETAIL_INLINE int search_bucket(int first_draw, double choice) const noexcept {
      const DrawBucket range = bucket[static_cast<std::size_t>(first_draw >> bucket_shift)];
      const double *from = reach + range.first;
      if (range.last - range.first < reach_window) {
        return std::min(range.first + count_short(from, choice), slots - 1);
      }
      return range.first + roulette_index(from, range.last - range.first + 1, choice);
    }
  };

  /// The wheel as a Lookup, valid until it is filled again.
  Lookup lookup() const noexcept {
    return {reach.get(), bucket.get(), slots, bucket_shift, bucketed_draws, total_score, uniform};
  }
  /// lookup().pick(d), on a wheel of at most 32768 slots.
  VOREL_DETAIL_INLINE int pick(int d) const noexcept { return lookup().pick(d); }
  /// lookup().pick_wide(w), on a wheel of more than 32768 slots.
  int pick_wide(long w) const noexcept { return lookup().pick_wide(w); }

  /// The total score of the filled generation.
  float total() const noexcept { return total_score; }
  /// Number of slots.
  int size() const noexcept { return slots; }

private:
  // The draw table over the reach, unless the wheel picks uniformly.
  void build_table() noexcept {
    if (tabled) {
      return;
    }
    if (wide) {
      build_draw_buckets<true>(reach.get(), slots, total_score, bucket.get(), bucket_shift);
    } else {
      build_draw_buckets<false>(reach.get(), slots, total_score, bucket.get(), bucket_shift);
    }
    tabled = true;
  }

  void install_total(float total) noexcept {
    total_score = total;
    uniform = total_score == 0.0f || !std::isfinite(total_score);
    bucketed_draws = uniform || wide ? 0 : one_draw_sizes;
    tabled = uniform;
  }

  int slots;
  bool wide; // more slots than one draw reaches
  int bucket_shift;
  std::unique_ptr<double[]> reach;
  std::unique_ptr<DrawBucket[]> bucket;
  bool uniform = true; // the total is 0 or not finite
  bool tabled = true;  // the draw table is built, or not needed (uniform)
  // While the table waits (finish_unfilled), the scores whose reach table() builds.
  const float *unreached = nullptr;
  int bucketed_draws = 0; // 32768 when one draw picks through the buckets, else 0
  float total_score = 0.0f;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_WHEEL_HPP
