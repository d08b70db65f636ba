// vorel: a header-only genetic-algorithm engine.
//
// Population<T> evolves one tribe of chromosomes; PopulationMT<T> evolves
// several independent tribes side by side on POSIX threads that it keeps
// asleep between generations. Operators are plain function pointers: the
// caller's own where it supplies them, built-in ones elsewhere.
//
// Every random choice is an integer from 0 to 32767 drawn with vorel::rand().
// Its state is per thread, and each tribe of a PopulationMT carries a stream of
// its own, so a run is a function of the seed alone, whatever the scheduling.
#ifndef VOREL_HPP
#define VOREL_HPP

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {
template <class T> struct Generation;
template <class T> struct TribeTask;
class WorkerPool;
constexpr int gate_threshold(float rate) noexcept;
} // namespace detail

/// Largest value that vorel::rand() returns.
constexpr int rand_max = 32767;

/// Draws a whole number from 0 to 32767 from the calling thread's generator
/// (xoshiro256**, its 15 highest output bits), or the next scripted value
/// while a DrawScript is active on this thread.
/// Thread safety: lock-free; every thread has a state of its own, and inside
/// PopulationMT::cycle each worker draws from its tribe's own stream.
int rand() noexcept;

/// Seeds the calling thread's generator. The same seed gives the same sequence
/// on every platform. A thread that never calls srand starts as if seeded with 1.
/// Called from a callback inside PopulationMT::cycle, it reseeds the stream of
/// the tribe being cycled, not the driving thread's generator.
void srand(std::uint64_t seed) noexcept;

/// Scripts the calling thread's next draws: while the object lives, vorel::rand()
/// on this thread returns the given values in order, then resumes the generator
/// where it left off. Meant for tests that must decide a gate, a cut or a
/// selection. Values are returned as given: keep them within 0 to 32767.
/// Not copyable; use it on the thread that created it. Scripts do not nest: a
/// newer script drops an older one's unread values. Only that thread's draws
/// are scripted: the workers of PopulationMT::cycle draw from their tribes'
/// streams and never see it.
class DrawScript {
public:
  /// Installs `draws` as the calling thread's next results of vorel::rand().
  explicit DrawScript(std::vector<int> draws);
  /// Drops any unread values; later draws come from the generator.
  ~DrawScript();
  DrawScript(const DrawScript &) = delete;
  DrawScript &operator=(const DrawScript &) = delete;

  /// Number of scripted values drawn so far.
  std::size_t consumed() const noexcept;
  /// Number of scripted values not drawn yet.
  std::size_t remaining() const noexcept;

private:
  std::vector<int> draws;
};

/// One tribe's scores in one generation, as Population::statistics() and
/// PopulationMT::tribe_statistics() report them for convergence curves.
struct GenerationStats {
  /// Cycles the tribe had completed; 0 for the generation built by the constructor.
  int generation;
  /// Highest score of the generation: get_best_score().
  float best;
  /// The generation's total score (as roulette selection uses it) divided by
  /// the number of chromosomes.
  float mean;
  /// Lowest score of the generation.
  float worst;
  /// Highest score since construction: get_all_time_best_score().
  float all_time_best;
};

/// One tribe: `n` chromosomes of `length` genes of type T, evolved one
/// generation per cycle().
///
/// Operators: the constructor chooses the caller's crossover, mutation and
/// initialisation callbacks where given, built-in ones elsewhere; selection
/// starts as roulette. Every gate (crossover, mutation) takes one fresh draw
/// d = vorel::rand() / 32767.0 and accepts when rate >= d.
///
/// Thread safety: one thread at a time may use a tribe. Callbacks run on the
/// thread that calls the operation (the worker thread inside PopulationMT).
/// Copying and assignment are deleted: pointers handed out point into the
/// tribe's own storage. A chromosome pointer passed to a callback is valid only
/// during that call; keep a copy of the genes, never the pointer.
template <class T> class Population {
public:
  /// Scores a chromosome of `length` genes; higher is better.
  using fitness_fn = float (*)(T *);
  /// New value of one gene (per-gene mutation).
  using mutate_gene_fn = T (*)(T);
  /// Random value of one gene (per-gene initialisation).
  using random_gene_fn = T (*)();
  /// Recombines two children in place.
  using crossover_fn = void (*)(T *, T *);
  /// Mutates one chromosome in place.
  using mutate_fn = void (*)(T *);
  /// Fills a chromosome whose genes hold no defined values.
  using random_fn = void (*)(T *);

  /// Builds and scores the first generation: chromosome 0 is filled (by `rcustom`,
  /// or gene by gene with `rgene`) and scored with `f` before chromosome 1 is
  /// begun, and so on. A non-null `ccustom`, `mcustom` or `rcustom` replaces the
  /// built-in crossover, mutation or initialisation.
  /// Throws std::invalid_argument, before allocating anything, when `nc` < 1,
  /// `clength` < 1, `f` is null, `rgene` is null while `rcustom` is, or `mgene`
  /// is null while `mcustom` is; std::length_error when the generation would not
  /// fit in memory; std::bad_alloc; and whatever a callback throws. Nothing is
  /// leaked when it throws.
  Population(int nc, int clength, fitness_fn f, mutate_gene_fn mgene, random_gene_fn rgene,
             crossover_fn ccustom, mutate_fn mcustom, random_fn rcustom);
  ~Population() = default;
  Population(const Population &) = delete;
  Population &operator=(const Population &) = delete;

  /// Sets the crossover gate's rate, stored exactly as passed (0.7 by default).
  /// A negative or NaN rate accepts no draw; 1 or more accepts every draw.
  void set_crossover_rate(float crate) noexcept;
  /// Sets the mutation gate's rate, stored exactly as passed (0.001 by default);
  /// it governs every mutation from the next cycle() on.
  void set_mutation_rate(float mrate) noexcept;
  /// Chooses the crossover: 1 two-point, 2 uniform, 3 the caller's, any other
  /// value one-point. Throws std::invalid_argument for 3 when the tribe was
  /// built without a crossover callback; the type is then unchanged.
  void set_crossover_type(int ctype);
  /// Chooses the selection: 1 uniform, any other value roulette.
  void set_select_type(int stype) noexcept;

  /// The current generation's best chromosome: the lowest index among the
  /// highest scores. Points into the tribe's storage; valid until the next
  /// cycle() or the tribe's destruction.
  T *get_best() const noexcept;
  /// Score of get_best().
  float get_best_score() const noexcept;
  /// The tribe's own copy of the best chromosome produced since construction
  /// (the first to reach the highest score). The pointer stays the same for
  /// the tribe's whole life; the genes behind it change when a cycle improves.
  T *get_all_time_best() const noexcept;
  /// Score of get_all_time_best(); it never decreases.
  float get_all_time_best_score() const noexcept;
  /// Number of completed cycles; 0 after construction.
  int get_generations() const noexcept;
  /// Runs cycle() until get_best_score() >= target_score or `max_generations`
  /// cycles have run, and returns whether the target was reached. With
  /// `max_generations` <= 0 it runs nothing. Throws what cycle() throws.
  bool run(float target_score, int max_generations);

  /// The current generation's figures, computed on demand by one pass over the
  /// scores: no draw, no callback and no change to the tribe, so reading them
  /// leaves the run exactly as it would have been. A NaN score counts as the
  /// best and the worst when it is chromosome 0's, and never otherwise.
  GenerationStats statistics() const noexcept;

  /// Replaces the whole generation by the next one: for each pair of slots, two
  /// selections, copies of the parents, crossover, mutation of each child and
  /// the scores of both; with an odd `n` the last slot gets one selected,
  /// mutated and scored child. Throws std::bad_alloc (first cycle only) and
  /// whatever a callback throws; the current generation, its scores, the best,
  /// the generation count and the all-time best are then unchanged.
  void cycle();
  /// One parent from the current generation by the selection in force (one
  /// draw). Never null; the chromosome itself, valid until the next cycle().
  T *select() noexcept;
  /// Uniform selection: the chromosome at vorel::rand() % n (one draw).
  T *select_uniform() noexcept;
  /// The crossover gate, then the crossover in force, on `c1` and `c2` in place.
  /// Like the three crossovers below, it needs `c1` and `c2` to point to
  /// `length` genes each, in two arrays that do not overlap. Throws what the
  /// caller's crossover throws.
  void crossover(T *c1, T *c2);
  /// Two-point crossover in place (two draws): exchanges the heads up to the
  /// first cut and the tails from the second cut on.
  void crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  /// Uniform crossover in place: one draw per gene, exchanged when it is at
  /// most 16383.
  void crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  /// Mutates `c` (`length` genes) in place: with the caller's mutation, one gate
  /// for the whole chromosome; otherwise one gate per gene, each accepted gene
  /// replaced by mutate_gene. Throws what a callback throws.
  void mutate(T *c);

private:
  void crossover_1point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  void initialise(T *c);
  void breed_pair(detail::Generation<T> &next, int i);
  void breed_single(detail::Generation<T> &next, int i);

  int n;
  int length;
  std::unique_ptr<detail::Generation<T>> current;
  std::unique_ptr<detail::Generation<T>> next;
  std::unique_ptr<T[]> all_time_best;
  float all_time_best_score;
  int generations = 0;
  float crossover_rate = 0.7f;
  float mutation_rate = 0.001f;
  int crossover_threshold = detail::gate_threshold(0.7f);
  int mutation_threshold = detail::gate_threshold(0.001f);
  int crossover_type = 0;
  int select_type = 0;
  int mutate_type = 0;
  int random_type = 0;
  fitness_fn fitness;
  mutate_gene_fn mutate_gene;
  random_gene_fn random_gene;
  crossover_fn crossover_custom;
  mutate_fn mutate_custom;
  random_fn random_custom;
};

/// Several independent tribes of the same shape and callbacks, evolved side by
/// side: each cycle() runs every tribe's cycle, the tribes shared out between
/// the calling thread and worker threads, then picks the tribe with the highest
/// current best score and keeps a copy of the best chromosome seen since
/// construction.
///
/// Each tribe owns a random stream, derived at construction from the
/// constructing thread's generator and continued from one cycle to the next,
/// so results for a seed do not depend on the number of cores, on which
/// thread runs which tribe, or on scheduling.
///
/// Workers: starting a thread per tribe per cycle costs more than a cycle of
/// the solver's tribes, so the object keeps up to min(tribes, cores) - 1
/// workers (cores: those the constructing thread may run on) for its whole
/// life, started through detail::start_thread at the
/// first cycle (and retried at later cycles when a start fails). Between
/// cycles every worker sleeps on a condition variable and touches nothing;
/// the destructor wakes and joins them all. In a cycle the calling thread and
/// the woken workers take tribes by index from a shared counter until none is
/// left, so a tribe that no worker takes, for want of workers or because a
/// start failed, runs on the calling thread. cycle() returns only when every
/// tribe has finished and every worker has gone back to sleep.
///
/// Thread safety: one thread drives the object. Callbacks run on several
/// threads at once, at most one call per tribe at a time, and must be safe for
/// that. Copying is deleted.
template <class T> class PopulationMT {
public:
  using fitness_fn = typename Population<T>::fitness_fn;
  using mutate_gene_fn = typename Population<T>::mutate_gene_fn;
  using random_gene_fn = typename Population<T>::random_gene_fn;
  using crossover_fn = typename Population<T>::crossover_fn;
  using mutate_fn = typename Population<T>::mutate_fn;
  using random_fn = typename Population<T>::random_fn;

  /// Builds `nt` tribes of `nc` chromosomes of `clength` genes, one after
  /// another on the calling thread (tribe 0 is filled and scored first), then
  /// derives each tribe's stream from the calling thread's generator. The
  /// callbacks of construction run on the calling thread.
  /// Throws std::invalid_argument, before allocating anything, for `nt` < 1 or
  /// any argument that Population refuses; otherwise what a tribe's constructor
  /// throws. Nothing is leaked when it throws.
  PopulationMT(int nt, int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
               random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom, random_fn rcustom);
  /// Wakes and joins the workers, then releases the tribes.
  ~PopulationMT();
  PopulationMT(const PopulationMT &) = delete;
  PopulationMT &operator=(const PopulationMT &) = delete;

  /// Sets every tribe's crossover rate, tribe 0 first.
  void set_crossover_rate(float crate) noexcept;
  /// Sets every tribe's mutation rate, tribe 0 first; it governs the next cycle.
  void set_mutation_rate(float mrate) noexcept;
  /// Sets every tribe's crossover type (see Population::set_crossover_type).
  /// Throws std::invalid_argument for 3 without a crossover callback, before
  /// any tribe changes.
  void set_crossover_type(int ctype);
  /// Sets every tribe's selection type (see Population::set_select_type).
  void set_select_type(int stype) noexcept;

  /// The best tribe's current best chromosome. Points into that tribe's
  /// storage; valid until the next cycle() or the object's destruction.
  T *get_best() const noexcept;
  /// The highest best score among the tribes' current generations.
  float get_best_score() const noexcept;
  /// The object's copy of the best chromosome seen since construction: the
  /// same pointer for the object's whole life, overwritten in place when a
  /// cycle finds a strictly better score.
  T *get_all_time_best() const noexcept;
  /// Score of get_all_time_best(); it never decreases.
  float get_all_time_best_score() const noexcept;
  /// Number of cycles that every tribe has completed.
  int get_generations() const noexcept;
  /// Runs cycle() until get_all_time_best_score() >= target_score or
  /// `max_generations` cycles have run; returns whether the target was reached.
  /// Throws what cycle() throws; the cycles completed before it stand.
  bool run(float target_score, int max_generations);

  /// Number of tribes, `nt` of the constructor.
  int get_tribe_count() const noexcept;
  /// Population::statistics() of tribe `index` (0 to get_tribe_count() - 1).
  /// Throws std::out_of_range for any other index. Call it between cycles,
  /// from the thread that drives the object.
  GenerationStats tribe_statistics(int index) const;

  /// Advances every tribe by one generation, the tribes run in parallel on the
  /// calling thread and the workers, and returns when all have finished and
  /// every worker sleeps again. A tribe that no worker takes runs on the
  /// calling thread. When a tribe's cycle throws, every other tribe still
  /// completes its cycle, the failed tribe keeps its generation, the best tribe
  /// and all-time best are brought up to date from what the tribes hold, and
  /// the first failing tribe's exception (by index) is rethrown.
  void cycle();
  /// Runs the cycle of the tribe that the task `t` names on the calling thread,
  /// drawing from that tribe's stream, and keeps what it throws for cycle().
  /// Returns null. Public only to be a thread entry: `t` must be one of this
  /// object's tasks, which only cycle() hands out.
  static void *thread_wrapper(void *t);

private:
  void select_best_tribe() noexcept;
  void keep_if_better() noexcept;

  static void run_task(void *tasks, int index) noexcept;

  int nthreads;
  int length;
  std::vector<std::unique_ptr<Population<T>>> tribe;
  std::vector<detail::TribeTask<T>> task;
  T *best = nullptr;
  std::unique_ptr<T[]> all_time_best;
  float all_time_best_score = 0.0f;
  int best_tribe = 0;
  std::unique_ptr<detail::WorkerPool> pool; // last: its workers stop first
};

// ---------------------------------------------------------------------------
// Implementation
// ---------------------------------------------------------------------------

namespace detail {

/// xoshiro256** (Blackman and Vigna, 2018), seeded through splitmix64.
class Xoshiro256 {
public:
  constexpr explicit Xoshiro256(std::uint64_t seed) noexcept : s{} {
    for (auto &word : s) {
      seed += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
  }

  constexpr std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }

  /// Advances the state by 2^128 draws: streams taken one jump apart never overlap.
  constexpr void jump() noexcept {
    constexpr std::uint64_t polynomial[] = {0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL,
                                            0xa9582618e03fc9aaULL, 0x39abdc4529b1661cULL};
    std::uint64_t jumped[4] = {0, 0, 0, 0};
    for (std::uint64_t word : polynomial) {
      for (int bit = 0; bit < 64; ++bit) {
        if (word & (std::uint64_t{1} << bit)) {
          for (int k = 0; k < 4; ++k) {
            jumped[k] ^= s[k];
          }
        }
        next();
      }
    }
    for (int k = 0; k < 4; ++k) {
      s[k] = jumped[k];
    }
  }

private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept {
    return (x << k) | (x >> (64 - k));
  }

  std::uint64_t s[4];
};

/// What vorel::rand() draws from on one thread: the generator, and the unread
/// part of a DrawScript if one is active. Constant-initialised, so a
/// thread_local of this type costs no guard on access.
struct DrawSource {
  Xoshiro256 generator{1};
  const int *script_next = nullptr;
  const int *script_end = nullptr;

  int draw() noexcept {
    if (script_next != script_end) {
      return *script_next++;
    }
    return static_cast<int>(generator.next() >> 49);
  }
};

inline thread_local DrawSource current_source{};

/// Starts a worker thread; pthread_create unless a test replaces it to make
/// thread start fail.
using thread_start_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
inline thread_start_fn start_thread = &pthread_create;

/// The running state behind `reach` (see build_reach), fed one score at a time
/// in index order, so that a cycle builds the table as it scores its children
/// and keeps the state in registers meanwhile.
struct RunningReach {
  float position = 0.0f;
  double highest = -std::numeric_limits<double>::infinity();

  /// Reach of the chromosome whose score comes next.
  double next(float score) noexcept {
    const double candidate = static_cast<double>(position) + static_cast<double>(score);
    if (candidate >= highest) {
      highest = candidate;
    }
    position = static_cast<float>(candidate);
    return highest;
  }
};

/// log2 of the draws per bucket of a generation's draw table: a bucket per
/// four chromosomes, rounded up to a power of two, and at most one per draw.
/// More buckets shorten the search within one but cost more to fill.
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

/// One generation stored contiguously: chromosome i is genes[i*length ...].
/// `reach` serves roulette selection: reach[i] is the largest value that the
/// selection scan compares with the choice at any index up to i. `bucket`
/// narrows that search by draw: see build_draw_buckets.
template <class T> struct Generation {
  Generation(int chromosomes, int genes_each)
      : length(static_cast<std::size_t>(genes_each)), bucket_shift(draw_bucket_shift(chromosomes)),
        genes(new T[static_cast<std::size_t>(chromosomes) * length]),
        score(new float[static_cast<std::size_t>(chromosomes)]),
        reach(new double[static_cast<std::size_t>(chromosomes + reach_window - 1)]),
        bucket(new DrawBucket[static_cast<std::size_t>(buckets())]) {
    std::fill_n(reach.get() + chromosomes, reach_window - 1,
                std::numeric_limits<double>::infinity());
  }

  T *chromosome(int i) const noexcept { return genes.get() + static_cast<std::size_t>(i) * length; }
  float &score_of(int i) const noexcept { return score[static_cast<std::size_t>(i)]; }
  double &reach_of(int i) const noexcept { return reach[static_cast<std::size_t>(i)]; }
  int buckets() const noexcept { return 32768 >> bucket_shift; }

  std::size_t length;
  int bucket_shift;
  std::unique_ptr<T[]> genes;
  std::unique_ptr<float[]> score;
  std::unique_ptr<double[]> reach;
  std::unique_ptr<DrawBucket[]> bucket;
  int bucketed_draws = 0; // 32768 when the buckets serve every draw, else 0
  float total_score = 0.0f;
  int best = 0;
};

/// Fills `reach` from the scores. The scan that selection mirrors walks a
/// single-precision running sum `position` and stops at the first i where
/// position + score[i] (in double) >= choice. That value need not grow with i
/// (rounding, negative scores), and NaN meets no choice, so reach keeps its
/// running maximum with NaN counted as -infinity: the first i whose reach meets
/// the choice is then exactly the first i the scan stops at.
inline void build_reach(const float *score, double *reach, int n) noexcept {
  RunningReach running;
  for (int i = 0; i < n; ++i) {
    reach[i] = running.next(score[i]);
  }
}

/// Index that roulette selection returns for `choice`: the first index whose
/// reach meets it, or the last index when none does (the scan ran out).
///
/// The search halves the range without branching on the comparison: the
/// draws make its outcome a coin toss at every level, which a branch predictor
/// would get wrong half the time. The last index is never tested, since it is
/// the answer whether or not its reach meets the choice. The range kept after
/// a step may hold one index more than needed; it still holds the answer.
inline int roulette_index(const double *reach, int n, float choice) noexcept {
  const double wanted = static_cast<double>(choice);
  if (std::isnan(wanted)) {
    return n - 1;
  }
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
inline float roulette_choice(int d, float total) noexcept {
  return static_cast<float>(static_cast<double>(d) / 32767.0 * static_cast<double>(total));
}

/// Fills the draw table of a wheel, so that a selection searches a few
/// indices instead of all n. Bucket b holds the draws from b << shift on. With
/// a finite total the choice moves one way with the draw (up for a total of 0
/// or more, down otherwise) and the chosen index moves with the choice, so the
/// indices chosen for the two draws at a bucket's ends (the next bucket's
/// first draw standing for its last) enclose all that its draws choose.
/// With an infinite or NaN total, draw 0 gives a NaN choice and breaks that
/// order: the table is then left unused and selection searches the whole wheel.
/// Returns the number of draws that the buckets serve: 32768 or 0.
inline int build_draw_buckets(const double *reach, int n, float total, DrawBucket *bucket,
                              int shift) noexcept {
  if (!std::isfinite(total)) {
    return 0;
  }
  const int buckets = 32768 >> shift;
  const bool rising = total >= 0.0f;
  int chosen = 0;
  // Ends in the order of their choices, so that one pass over reach serves all.
  for (int k = 0; k <= buckets; ++k) {
    const int end = rising ? k : buckets - k;
    const double choice =
        static_cast<double>(roulette_choice(std::min(end << shift, rand_max), total));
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
  return rand_max + 1;
}

/// How many of the reach_window entries from `reach` fall short of `wanted`.
/// Reach grows with the index, so they are the first ones; counting them all
/// needs no branch and no comparison waits for another.
inline int count_short(const double *reach, double wanted) noexcept {
  int short_of = 0;
  for (int j = 0; j < reach_window; ++j) {
    short_of += static_cast<int>(reach[j] < wanted);
  }
  return short_of;
}

/// Index that roulette selection returns for the draw `d`: the draw table's
/// bucket gives the range to search, the whole wheel when the table is unused
/// or the draw (a scripted one) lies outside 0 to 32767. A range of at most
/// reach_window indices is searched by counting the window's entries short of
/// the choice: none past the answer is short, the padding included, and a
/// count that runs past the wheel (the scan running out) ends at its last index.
template <class T> int roulette_pick(const Generation<T> &g, int n, int d) noexcept {
  const float choice = roulette_choice(d, g.total_score);
  // One unsigned comparison rules out negative draws too.
  if (static_cast<unsigned>(d) >= static_cast<unsigned>(g.bucketed_draws)) {
    return roulette_index(g.reach.get(), n, choice);
  }
  const DrawBucket range = g.bucket.get()[d >> g.bucket_shift];
  const double *from = g.reach.get() + range.first;
  if (range.last - range.first < reach_window) {
    return std::min(range.first + count_short(from, static_cast<double>(choice)), n - 1);
  }
  return range.first + roulette_index(from, range.last - range.first + 1, choice);
}

/// Builds the draw table of a generation whose scores, reach and total are set.
template <class T> void build_draw_table(Generation<T> &g, int n) noexcept {
  g.bucketed_draws =
      build_draw_buckets(g.reach.get(), n, g.total_score, g.bucket.get(), g.bucket_shift);
}

/// Builds both selection tables of a generation whose scores and total are set.
template <class T> void index_wheel(Generation<T> &g, int n) noexcept {
  build_reach(g.score.get(), g.reach.get(), n);
  build_draw_table(g, n);
}

/// Whether a gate of `rate` accepts the draw `d`: the rate is at least the
/// draw as a fraction of 32767, compared in double precision.
constexpr bool rate_meets(float rate, int d) noexcept {
  return static_cast<double>(rate) >= static_cast<double>(d) / 32767.0;
}

/// The largest draw that a gate of `rate` accepts, -1 when it accepts none.
/// The fraction grows with the draw, so the draws accepted are exactly those
/// from 0 to this one, and a gate compares integers instead of dividing.
constexpr int gate_threshold(float rate) noexcept {
  if (!rate_meets(rate, 0)) {
    return -1;
  }
  int accepted = 0; // rate_meets(rate, accepted) holds, and fails from `refused` on
  int refused = rand_max + 1;
  while (refused - accepted > 1) {
    const int middle = accepted + (refused - accepted) / 2;
    if (rate_meets(rate, middle)) {
      accepted = middle;
    } else {
      refused = middle;
    }
  }
  return accepted;
}

/// A rate gate: one fresh draw, accepted when the rate is at least the draw.
/// `threshold` is gate_threshold(rate); a scripted draw outside 0 to 32767 is
/// compared with the rate itself.
inline bool gate_accepts(float rate, int threshold) noexcept {
  const int d = vorel::rand();
  if (d < 0 || d > rand_max) {
    return rate_meets(rate, d);
  }
  return d <= threshold;
}

template <class T>
void exchange_genes(T *c1, T *c2, int from, int to) noexcept(std::is_nothrow_swappable_v<T>) {
  for (int i = from; i < to; ++i) {
    using std::swap;
    swap(c1[i], c2[i]);
  }
}

template <class T> void copy_genes(const T *from, T *to, int length) {
  std::copy_n(from, static_cast<std::size_t>(length), to);
}

template <class T>
void validate(int nc, int clength, typename Population<T>::fitness_fn f,
              typename Population<T>::mutate_gene_fn mgene,
              typename Population<T>::random_gene_fn rgene,
              typename Population<T>::mutate_fn mcustom,
              typename Population<T>::random_fn rcustom) {
  if (nc < 1) {
    throw std::invalid_argument("vorel: nc (chromosomes per tribe) must be at least 1");
  }
  if (clength < 1) {
    throw std::invalid_argument("vorel: clength (genes per chromosome) must be at least 1");
  }
  if (f == nullptr) {
    throw std::invalid_argument("vorel: f (fitness) must not be null");
  }
  if (rgene == nullptr && rcustom == nullptr) {
    throw std::invalid_argument("vorel: rgene must not be null when rcustom is null");
  }
  if (mgene == nullptr && mcustom == nullptr) {
    throw std::invalid_argument("vorel: mgene must not be null when mcustom is null");
  }
  const auto genes = static_cast<std::size_t>(nc);
  if (genes >
      std::numeric_limits<std::size_t>::max() / sizeof(T) / static_cast<std::size_t>(clength)) {
    throw std::length_error("vorel: nc * clength genes do not fit in memory");
  }
}

/// One tribe's share of a PopulationMT cycle: the tribe, its random stream,
/// and the exception that its cycle threw, if any.
template <class T> struct TribeTask {
  Population<T> *tribe = nullptr;
  DrawSource source{};
  std::exception_ptr failure;
};

/// Threads that run numbered jobs together with the calling thread, kept
/// asleep between runs. Workers are started through start_thread, never more
/// than the capacity; a start that fails leaves the pool smaller, and the next
/// run tries again.
///
/// Waking a sleeping thread costs its waker a system call, and on some
/// machines tens of microseconds before the thread runs, so each worker sleeps
/// on a condition variable of its own and the wake-ups spread as a binary
/// tree: the caller wakes workers 0 and 1, worker w wakes 2w + 2 and 2w + 3
/// before it takes a job, and no lock is shared by all. A worker that wakes
/// to find every job taken leaves its subtree asleep, since the caller would
/// only wait for those workers to wake and find nothing. Every worker counts
/// itself out on `awake` once no job is left, and for its subtree when it
/// leaves that asleep; the caller waits for the count to reach zero, yielding
/// for a while before it sleeps.
class WorkerPool {
public:
  using job_fn = void (*)(void *context, int index);

  explicit WorkerPool(int most_workers)
      : slot(new Slot[static_cast<std::size_t>(std::max(most_workers, 0))]),
        capacity(std::max(most_workers, 0)) {}
  /// Wakes every worker to stop and joins it.
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  /// Runs job(context, i) for every i from 0 to count - 1, each exactly once,
  /// on the calling thread and the workers; returns when every job has
  /// finished and every worker sleeps again. Jobs must not throw. A failure of
  /// a lock, which would leave workers running, terminates.
  void run(int count, job_fn job, void *context) noexcept;

private:
  struct Slot {
    WorkerPool *pool = nullptr;
    int index = 0;
    pthread_t thread{};
    std::mutex lock;
    std::condition_variable wake;
    bool go = false; // set by the worker's waker, cleared by the worker
    bool stop = false;
  };

  Slot &worker(int i) noexcept { return slot.get()[i]; }
  static void *worker_main(void *slot);
  void start_missing_workers() noexcept;
  void wake_worker(int i) noexcept;
  int subtree(int i) const noexcept;
  bool jobs_left() const noexcept;
  void take_jobs() noexcept;
  void count_out(int workers) noexcept;
  void wait_until_all_out() noexcept;

  std::unique_ptr<Slot[]> slot;
  int capacity;
  int started = 0;
  std::atomic<int> awake{0}; // workers not yet back from the current run
  std::mutex settle_lock;
  std::condition_variable settled; // the caller sleeps here when yielding was not enough
  std::atomic<int> next_job{0};
  int job_count = 0;
  job_fn job = nullptr;
  void *context = nullptr;
};

inline WorkerPool::~WorkerPool() {
  for (int i = 0; i < started; ++i) {
    Slot &s = worker(i);
    {
      const std::lock_guard<std::mutex> hold(s.lock);
      s.stop = true;
    }
    s.wake.notify_one();
    // A worker that cannot be joined may outlive the pool it sleeps in.
    if (pthread_join(s.thread, nullptr) != 0) {
      std::terminate();
    }
  }
}

inline void WorkerPool::run(int count, job_fn f, void *c) noexcept {
  start_missing_workers();
  // Published to the workers by the lock of each one's slot, taken in wake_worker.
  job_count = count;
  job = f;
  context = c;
  next_job.store(0, std::memory_order_relaxed);
  awake.store(started, std::memory_order_relaxed);
  wake_worker(0);
  wake_worker(1);
  take_jobs();
  wait_until_all_out();
}

inline void WorkerPool::start_missing_workers() noexcept {
  while (started < capacity) {
    Slot &s = worker(started);
    s.pool = this;
    s.index = started;
    if (start_thread(&s.thread, nullptr, &worker_main, &s) != 0) {
      return;
    }
    ++started;
  }
}

inline void WorkerPool::wake_worker(int i) noexcept {
  if (i >= started) {
    return;
  }
  Slot &s = worker(i);
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    s.go = true;
  }
  s.wake.notify_one();
}

inline int WorkerPool::subtree(int i) const noexcept {
  return i < started ? 1 + subtree(2 * i + 2) + subtree(2 * i + 3) : 0;
}

inline bool WorkerPool::jobs_left() const noexcept {
  return next_job.load(std::memory_order_relaxed) < job_count;
}

// Jobs are claimed one at a time, so whichever thread is free takes the next.
inline void WorkerPool::take_jobs() noexcept {
  for (int i = next_job.fetch_add(1, std::memory_order_relaxed); i < job_count;
       i = next_job.fetch_add(1, std::memory_order_relaxed)) {
    job(context, i);
  }
}

// The release publishes the worker's jobs to the caller, which acquires the count.
inline void WorkerPool::count_out(int workers) noexcept {
  if (awake.fetch_sub(workers, std::memory_order_acq_rel) == workers) {
    const std::lock_guard<std::mutex> hold(settle_lock);
    settled.notify_one();
  }
}

inline void WorkerPool::wait_until_all_out() noexcept {
  // Yielding first spares the last worker a wake-up call and the caller a
  // sleep when the workers are about to finish, as they usually are.
  for (int spin = 0; spin < 256; ++spin) {
    if (awake.load(std::memory_order_acquire) == 0) {
      return;
    }
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> hold(settle_lock);
  settled.wait(hold, [this] { return awake.load(std::memory_order_acquire) == 0; });
}

inline void *WorkerPool::worker_main(void *s) {
  Slot &me = *static_cast<Slot *>(s);
  WorkerPool &pool = *me.pool;
  std::unique_lock<std::mutex> hold(me.lock);
  for (;;) {
    me.wake.wait(hold, [&] { return me.go || me.stop; });
    if (!me.go) {
      return nullptr;
    }
    me.go = false;
    hold.unlock();
    int asleep = 0;
    if (pool.jobs_left()) {
      pool.wake_worker(2 * me.index + 2);
      pool.wake_worker(2 * me.index + 3);
      pool.take_jobs();
    } else {
      asleep = pool.subtree(2 * me.index + 2) + pool.subtree(2 * me.index + 3);
    }
    // Back under the slot's lock before counting out: once the count reaches
    // zero the caller may return, and this worker must be asleep by then or
    // about to be, touching nothing but its own slot.
    hold.lock();
    pool.count_out(1 + asleep);
  }
}

/// Processors the calling thread may run on, 0 when unknown. On Linux the
/// thread's affinity counts, which hardware_concurrency ignores: workers
/// beyond it would only take turns.
inline int usable_cores() noexcept {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return CPU_COUNT(&allowed);
  }
#endif
  return static_cast<int>(std::thread::hardware_concurrency());
}

/// Workers worth keeping for `tribes` tribes: one per further core the tribes
/// can use, since the calling thread runs tribes too.
inline int workers_for(int tribes) noexcept {
  const int cores = usable_cores();
  return (cores == 0 ? tribes : std::min(tribes, cores)) - 1;
}

} // namespace detail

inline int rand() noexcept { return detail::current_source.draw(); }

inline void srand(std::uint64_t seed) noexcept {
  detail::current_source.generator = detail::Xoshiro256(seed);
}

inline DrawScript::DrawScript(std::vector<int> values) : draws(std::move(values)) {
  detail::current_source.script_next = draws.data();
  detail::current_source.script_end = draws.data() + draws.size();
}

inline DrawScript::~DrawScript() {
  detail::current_source.script_next = nullptr;
  detail::current_source.script_end = nullptr;
}

inline std::size_t DrawScript::remaining() const noexcept {
  const auto &source = detail::current_source;
  if (source.script_end != draws.data() + draws.size()) {
    return 0;
  }
  return static_cast<std::size_t>(source.script_end - source.script_next);
}

inline std::size_t DrawScript::consumed() const noexcept { return draws.size() - remaining(); }

// --- Population -------------------------------------------------------------

template <class T>
Population<T>::Population(int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
                          random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom,
                          random_fn rcustom)
    : n(nc), length(clength), fitness(f), mutate_gene(mgene), random_gene(rgene),
      crossover_custom(ccustom), mutate_custom(mcustom), random_custom(rcustom) {
  detail::validate<T>(nc, clength, f, mgene, rgene, mcustom, rcustom);
  if (crossover_custom != nullptr) {
    crossover_type = 3;
  }
  if (mutate_custom != nullptr) {
    mutate_type = 1;
  }
  if (random_custom != nullptr) {
    random_type = 1;
  }
  current = std::make_unique<detail::Generation<T>>(n, length);
  all_time_best.reset(new T[static_cast<std::size_t>(length)]);

  detail::Generation<T> &g = *current;
  for (int i = 0; i < n; ++i) {
    T *c = g.chromosome(i);
    initialise(c);
    g.score_of(i) = fitness(c);
    if (g.score_of(i) > g.score_of(g.best)) {
      g.best = i;
    }
  }
  for (int i = 0; i < n; ++i) {
    g.total_score += g.score_of(i);
  }
  detail::index_wheel(g, n);
  detail::copy_genes(g.chromosome(g.best), all_time_best.get(), length);
  all_time_best_score = g.score_of(g.best);
}

template <class T> void Population<T>::initialise(T *c) {
  if (random_type == 1) {
    random_custom(c);
    return;
  }
  for (int j = 0; j < length; ++j) {
    c[j] = random_gene();
  }
}

template <class T> void Population<T>::set_crossover_rate(float crate) noexcept {
  crossover_rate = crate;
  crossover_threshold = detail::gate_threshold(crate);
}

template <class T> void Population<T>::set_mutation_rate(float mrate) noexcept {
  mutation_rate = mrate;
  mutation_threshold = detail::gate_threshold(mrate);
}

template <class T> void Population<T>::set_crossover_type(int ctype) {
  if (ctype == 3 && crossover_custom == nullptr) {
    throw std::invalid_argument("vorel: crossover type 3 needs a crossover callback (ccustom)");
  }
  crossover_type = ctype;
}

template <class T> void Population<T>::set_select_type(int stype) noexcept { select_type = stype; }

template <class T> T *Population<T>::get_best() const noexcept {
  return current->chromosome(current->best);
}

template <class T> float Population<T>::get_best_score() const noexcept {
  return current->score_of(current->best);
}

template <class T> T *Population<T>::get_all_time_best() const noexcept {
  return all_time_best.get();
}

template <class T> float Population<T>::get_all_time_best_score() const noexcept {
  return all_time_best_score;
}

template <class T> int Population<T>::get_generations() const noexcept { return generations; }

template <class T> bool Population<T>::run(float target_score, int max_generations) {
  for (int g = 0; g < max_generations && !(get_best_score() >= target_score); ++g) {
    cycle();
  }
  return get_best_score() >= target_score;
}

template <class T> void Population<T>::cycle() {
  if (!next) {
    next = std::make_unique<detail::Generation<T>>(n, length);
  }
  detail::Generation<T> &g = *next;
  // The running sums stay in locals: kept in the generation, each update
  // would be a store that the next child's update waits for.
  detail::RunningReach running;
  float total = 0.0f;
  int best = 0;
  const int paired = n / 2 * 2;
  for (int i = 0; i < paired; i += 2) {
    breed_pair(g, i);
    const float score0 = g.score_of(i);
    const float score1 = g.score_of(i + 1);
    g.reach_of(i) = running.next(score0);
    g.reach_of(i + 1) = running.next(score1);
    total = static_cast<float>(static_cast<double>(total) +
                               (static_cast<double>(score0) + static_cast<double>(score1)));
    if (score0 > g.score_of(best)) {
      best = i;
    }
    if (score1 > g.score_of(best)) {
      best = i + 1;
    }
  }
  if (paired < n) {
    breed_single(g, paired);
    const float score = g.score_of(paired);
    g.reach_of(paired) = running.next(score);
    total += score;
    if (score > g.score_of(best)) {
      best = paired;
    }
  }
  g.total_score = total;
  g.best = best;
  detail::build_draw_table(g, n);

  std::swap(current, next);
  ++generations;
  if (get_best_score() > all_time_best_score) {
    detail::copy_genes(get_best(), all_time_best.get(), length);
    all_time_best_score = get_best_score();
  }
}

// Two children from two selected parents, recombined, mutated and scored, in
// slots i and i + 1; the caller does the sums.
template <class T> void Population<T>::breed_pair(detail::Generation<T> &g, int i) {
  const T *parent0 = select();
  const T *parent1 = select();
  T *child0 = g.chromosome(i);
  T *child1 = g.chromosome(i + 1);
  detail::copy_genes(parent0, child0, length);
  detail::copy_genes(parent1, child1, length);
  crossover(child0, child1);
  mutate(child0);
  mutate(child1);
  g.score_of(i) = fitness(child0);
  g.score_of(i + 1) = fitness(child1);
}

// The last slot of an odd-sized generation: a child without a partner, so no
// crossover, but selected, mutated and scored like every other.
template <class T> void Population<T>::breed_single(detail::Generation<T> &g, int i) {
  const T *parent = select();
  T *child = g.chromosome(i);
  detail::copy_genes(parent, child, length);
  mutate(child);
  g.score_of(i) = fitness(child);
}

template <class T> T *Population<T>::select() noexcept {
  if (select_type == 1) {
    return select_uniform();
  }
  return current->chromosome(detail::roulette_pick(*current, n, vorel::rand()));
}

template <class T> T *Population<T>::select_uniform() noexcept {
  return current->chromosome(vorel::rand() % n);
}

template <class T> void Population<T>::crossover(T *c1, T *c2) {
  if (!detail::gate_accepts(crossover_rate, crossover_threshold)) {
    return;
  }
  switch (crossover_type) {
  case 1:
    crossover_2point(c1, c2);
    break;
  case 2:
    crossover_uniform(c1, c2);
    break;
  case 3:
    crossover_custom(c1, c2);
    break;
  default:
    crossover_1point(c1, c2);
    break;
  }
}

template <class T>
void Population<T>::crossover_1point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  const int cut = vorel::rand() % length;
  detail::exchange_genes(c1, c2, cut, length);
}

template <class T>
void Population<T>::crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  const int first_cut = vorel::rand() % length;
  detail::exchange_genes(c1, c2, 0, first_cut);
  const int second_cut = first_cut + vorel::rand() % (length - first_cut);
  detail::exchange_genes(c1, c2, second_cut, length);
}

template <class T>
void Population<T>::crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  for (int i = 0; i < length; ++i) {
    if (vorel::rand() <= 16383) {
      detail::exchange_genes(c1, c2, i, i + 1);
    }
  }
}

template <class T> void Population<T>::mutate(T *c) {
  if (mutate_type == 1) {
    if (detail::gate_accepts(mutation_rate, mutation_threshold)) {
      mutate_custom(c);
    }
    return;
  }
  for (int i = 0; i < length; ++i) {
    if (detail::gate_accepts(mutation_rate, mutation_threshold)) {
      c[i] = mutate_gene(c[i]);
    }
  }
}

// --- PopulationMT -----------------------------------------------------------

template <class T>
PopulationMT<T>::PopulationMT(int nt, int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
                              random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom,
                              random_fn rcustom)
    : nthreads(nt), length(clength) {
  if (nt < 1) {
    throw std::invalid_argument("vorel: nt (number of tribes) must be at least 1");
  }
  detail::validate<T>(nc, clength, f, mgene, rgene, mcustom, rcustom);
  tribe.reserve(static_cast<std::size_t>(nthreads));
  task.resize(static_cast<std::size_t>(nthreads));
  pool = std::make_unique<detail::WorkerPool>(detail::workers_for(nthreads));
  all_time_best.reset(new T[static_cast<std::size_t>(length)]);
  for (int i = 0; i < nthreads; ++i) {
    tribe.push_back(
        std::make_unique<Population<T>>(nc, clength, f, mgene, rgene, ccustom, mcustom, rcustom));
  }
  // Tribe i's stream starts where the constructing thread's sequence stood
  // after i jumps, so the streams never overlap and a second object built
  // later gets streams of its own.
  for (int i = 0; i < nthreads; ++i) {
    task[static_cast<std::size_t>(i)].tribe = tribe[static_cast<std::size_t>(i)].get();
    task[static_cast<std::size_t>(i)].source.generator = detail::current_source.generator;
    detail::current_source.generator.jump();
  }
  select_best_tribe();
  detail::copy_genes(best, all_time_best.get(), length);
  all_time_best_score = get_best_score();
}

template <class T> void PopulationMT<T>::set_crossover_rate(float crate) noexcept {
  for (auto &t : tribe) {
    t->set_crossover_rate(crate);
  }
}

template <class T> void PopulationMT<T>::set_mutation_rate(float mrate) noexcept {
  for (auto &t : tribe) {
    t->set_mutation_rate(mrate);
  }
}

template <class T> void PopulationMT<T>::set_crossover_type(int ctype) {
  for (auto &t : tribe) {
    t->set_crossover_type(ctype);
  }
}

template <class T> void PopulationMT<T>::set_select_type(int stype) noexcept {
  for (auto &t : tribe) {
    t->set_select_type(stype);
  }
}

template <class T> T *PopulationMT<T>::get_best() const noexcept { return best; }

template <class T> float PopulationMT<T>::get_best_score() const noexcept {
  return tribe[static_cast<std::size_t>(best_tribe)]->get_best_score();
}

template <class T> T *PopulationMT<T>::get_all_time_best() const noexcept {
  return all_time_best.get();
}

template <class T> float PopulationMT<T>::get_all_time_best_score() const noexcept {
  return all_time_best_score;
}

template <class T> int PopulationMT<T>::get_generations() const noexcept {
  int completed = tribe.front()->get_generations();
  for (const auto &t : tribe) {
    completed = std::min(completed, t->get_generations());
  }
  return completed;
}

template <class T> bool PopulationMT<T>::run(float target_score, int max_generations) {
  for (int g = 0; g < max_generations && !(all_time_best_score >= target_score); ++g) {
    cycle();
  }
  return all_time_best_score >= target_score;
}

template <class T> PopulationMT<T>::~PopulationMT() { pool.reset(); }

template <class T> void PopulationMT<T>::cycle() {
  for (auto &t : task) {
    t.failure = nullptr;
  }
  pool->run(nthreads, &run_task, task.data());
  select_best_tribe();
  keep_if_better();
  for (const auto &t : task) {
    if (t.failure) {
      std::rethrow_exception(t.failure);
    }
  }
}

template <class T> void PopulationMT<T>::run_task(void *tasks, int index) noexcept {
  thread_wrapper(static_cast<detail::TribeTask<T> *>(tasks) + index);
}

template <class T> void *PopulationMT<T>::thread_wrapper(void *t) {
  auto &job = *static_cast<detail::TribeTask<T> *>(t);
  // Swapping rather than assigning restores the running thread's own source,
  // which matters when that thread is the caller of cycle().
  std::swap(detail::current_source, job.source);
  try {
    job.tribe->cycle();
  } catch (...) {
    job.failure = std::current_exception();
  }
  std::swap(detail::current_source, job.source);
  return nullptr;
}

template <class T> void PopulationMT<T>::select_best_tribe() noexcept {
  best_tribe = 0;
  for (int i = 0; i < nthreads; ++i) {
    if (tribe[static_cast<std::size_t>(i)]->get_best_score() > get_best_score()) {
      best_tribe = i;
    }
  }
  best = tribe[static_cast<std::size_t>(best_tribe)]->get_best();
}

template <class T> void PopulationMT<T>::keep_if_better() noexcept {
  if (get_best_score() > all_time_best_score) {
    detail::copy_genes(best, all_time_best.get(), length);
    all_time_best_score = get_best_score();
  }
}

// --- Statistics -------------------------------------------------------------

template <class T> GenerationStats Population<T>::statistics() const noexcept {
  const detail::Generation<T> &g = *current;
  float worst = g.score_of(0);
  for (int i = 1; i < n; ++i) {
    if (g.score_of(i) < worst) {
      worst = g.score_of(i);
    }
  }
  const auto mean = static_cast<float>(static_cast<double>(g.total_score) / n);
  return {generations, get_best_score(), mean, worst, all_time_best_score};
}

template <class T> int PopulationMT<T>::get_tribe_count() const noexcept { return nthreads; }

template <class T> GenerationStats PopulationMT<T>::tribe_statistics(int index) const {
  if (index < 0 || index >= nthreads) {
    throw std::out_of_range("vorel: tribe index out of range");
  }
  return tribe[static_cast<std::size_t>(index)]->statistics();
}

} // namespace vorel

#endif // VOREL_HPP
