// One tribe: Population<T>, a generation of chromosomes evolved one cycle at
// a time by selection, crossover, mutation and scoring.
#ifndef VOREL_POPULATION_HPP
#define VOREL_POPULATION_HPP

#include "callback.hpp"
#include "detail/best.hpp"
#include "detail/config.hpp"
#include "detail/cycle_guard.hpp"
#include "detail/draws.hpp"
#include "detail/gate.hpp"
#include "detail/generation.hpp"
#include "detail/genes.hpp"
#include "detail/held_draws.hpp"
#include "detail/message.hpp"
#include "detail/parallel_scoring.hpp"
#include "detail/run_driver.hpp"
#include "detail/selection.hpp"
#include "detail/worker_pool.hpp"
#include "generation_view.hpp"
#include "operators.hpp"
#include "random.hpp"
#include "settings.hpp"
#include "statistics.hpp"
#include "stop_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {
template <class T> class TribeGroup;
struct TribeAccess;
} // namespace detail

/// One tribe: `n` chromosomes of `length` genes of type T, evolved one
/// generation per cycle().
///
/// Operators: the constructor chooses the caller's crossover, mutation and
/// initialisation callbacks where given, built-in ones elsewhere; selection
/// starts as roulette. Every gate (crossover, mutation) takes one fresh draw
/// d = vorel::rand() / 32767.0 and accepts when rate >= d.
///
/// Search settings (settings.hpp) add selection schemes, scaling, minimisation,
/// elitism and skipping unchanged children; left at their defaults, a tribe
/// takes exactly the draws and makes exactly the calls that it would without
/// them.
///
/// Genes: T is any default-constructible, copy-assignable type. When its
/// copy may throw, its swap must not (a noexcept move gives that): a cycle
/// copies such genes aside and commits them by swapping, so that a copy
/// that throws leaves the tribe as it was.
///
/// Thread safety: one thread at a time may use a tribe. Callbacks run on the
/// thread that calls the operation (the worker thread inside PopulationMT).
/// Copying and assignment are deleted: pointers handed out point into the
/// tribe's own storage. A chromosome pointer passed to a callback is valid only
/// during that call; keep a copy of the genes, never the pointer.
template <class T> class Population {
  static_assert(!detail::gene_copy_may_throw<T> || std::is_nothrow_swappable_v<T>,
                "vorel: a gene type whose copy can throw needs a swap that cannot (give it a "
                "noexcept move), so that a cycle can commit its copies without throwing");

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
  /// Scores `count` chromosomes of `length` genes each, stored one after
  /// another from `genes`, into `scores` (`count` of them), in one call.
  using batch_fitness_fn = void (*)(const T *genes, int count, int length, float *scores);
  /// batch_fitness_fn as a Callback: a plain function, a function with a
  /// context, or any callable.
  using BatchFitness = Callback<void(const T *genes, int count, int length, float *scores)>;
  /// Starts a thread, with pthread_create's signature and meaning of the result.
  using thread_start_fn = detail::thread_start_fn;

  /// Builds and scores the first generation: chromosome 0 is filled (by `rcustom`,
  /// or gene by gene with `rgene`) and scored with `f` before chromosome 1 is
  /// begun, and so on. A non-null `ccustom`, `mcustom` or `rcustom` replaces the
  /// built-in crossover, mutation or initialisation.
  /// Throws std::invalid_argument, before allocating anything, when `nc` < 1,
  /// `clength` < 1, `f` is null, `rgene` is null while `rcustom` is, or `mgene`
  /// is null while `mcustom` is; std::length_error, before allocating
  /// anything, when one of a generation's arrays would exceed the largest
  /// object the platform allows (PTRDIFF_MAX bytes); std::bad_alloc; and
  /// whatever a callback throws. Nothing is leaked when it throws.
  Population(int nc, int clength, fitness_fn f, mutate_gene_fn mgene, random_gene_fn rgene,
             crossover_fn ccustom, mutate_fn mcustom, random_fn rcustom);
  /// Builds and scores the first generation, as the constructor above does,
  /// from callbacks that may carry data: an empty member stands for a null
  /// pointer there. With random_gene_at (mutate_gene_at) given, initialisation
  /// (mutation) calls it with each gene's index. after_scoring, when given,
  /// runs once the first generation is scored and after every cycle's scoring;
  /// before_breeding, when given, at the start of every cycle.
  /// Throws what the constructor above throws, and std::invalid_argument when
  /// both random_gene and random_gene_at, or mutate_gene and mutate_gene_at,
  /// are given.
  Population(int nc, int clength, Callbacks<T> callbacks);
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
  /// Chooses the crossover by name; the same as the code it stands for.
  /// Throws std::invalid_argument for Crossover::custom without a crossover
  /// callback; the type is then unchanged.
  void set_crossover_type(Crossover ctype);
  /// Chooses the selection: 1 uniform, any other value roulette.
  void set_select_type(int stype) noexcept;
  /// Chooses the selection by name: roulette and uniform are the same as
  /// their codes; the other schemes are set_selection(stype) with their
  /// default parameters. Throws what set_selection throws.
  void set_select_type(Selection stype);

  /// Declares that the fitness draws nothing and is safe to call from several
  /// threads at once, and from the next cycle() on scores each generation on
  /// up to `threads` threads: the calling thread and workers (no more than
  /// the processors the calling thread may run on), started by `start` at the
  /// first such cycle. Such a cycle first breeds the whole generation, every
  /// draw and every crossover and mutation call in the order cycle() makes
  /// them, then scores it on the threads, then sums the scores and picks the
  /// best in index order: for a fitness as declared, the same generation,
  /// scores, wheel and best as the ordinary cycle, only the fitness calls come
  /// after the breeding instead of between it. A fitness call that throws
  /// leaves the tribe unchanged, as in cycle(), and the exception of the
  /// lowest failing chromosome comes out; the breeding's draws have all been
  /// made by then. `threads` <= 1 goes back to the ordinary cycle and lets
  /// the workers go. Idle workers check for the next generation for 50 us
  /// before they sleep (see PopulationMT::set_spin_time). The workers score
  /// under the calling thread's floating-point environment. With search
  /// settings in force (see set_settings) the threads score the children
  /// that the serial cycle would have scored (not the elites, nor children
  /// that take a parent's score), with the same results and the same
  /// get_evaluations(). Call it between cycles. Throws std::bad_alloc,
  /// leaving the scoring as it was, and std::logic_error, changing nothing,
  /// when a callback of this tribe's running cycle calls it.
  void set_scoring_threads(int threads, thread_start_fn start = &pthread_create);
  /// Scores each generation, from the next cycle() on, with one call of
  /// `batch` on the whole generation's genes instead of one fitness call per
  /// chromosome, after the whole generation is bred (as with
  /// set_scoring_threads), for fitness computed in vectors or elsewhere. A
  /// batch that throws leaves the tribe unchanged. With search settings in
  /// force, the batch holds the children that the serial cycle would have
  /// scored, in index order (copied together first when elites or unchanged
  /// children leave gaps between them). An empty callback goes back to the
  /// fitness. It replaces set_scoring_threads' threads while set; the
  /// constructor's generation and immigrate() are scored by the fitness.
  /// Precondition: for each chromosome the batch gives the score the
  /// fitness would give, as the searching cycle reuses parents' scores.
  void set_batch_fitness(BatchFitness batch) noexcept;

  /// The current generation's best chromosome: the lowest index among the
  /// highest scores (lowest when minimising), where a NaN score counts only
  /// when every score is NaN.
  /// Points into the tribe's storage; valid until the next cycle() or the
  /// tribe's destruction.
  T *get_best() const noexcept;
  /// Score of get_best().
  float get_best_score() const noexcept;
  /// The tribe's own copy of the best chromosome produced since construction
  /// (the first to reach the highest score; a NaN holds it only until the
  /// first number comes). The pointer stays the same for the tribe's whole
  /// life; the genes behind it change when a cycle improves.
  T *get_all_time_best() const noexcept;
  /// Score of get_all_time_best(); it never decreases (increases, when
  /// minimising), and it is NaN only while every score seen was NaN.
  float get_all_time_best_score() const noexcept;
  /// Number of completed cycles; 0 after construction.
  int get_generations() const noexcept;
  /// Runs cycle() until get_best_score() >= target_score (<= when
  /// minimising) or `max_generations` cycles have run, and returns whether the
  /// target was reached. With `max_generations` <= 0 it runs nothing. Throws
  /// what cycle() throws.
  bool run(float target_score, int max_generations);
  /// Runs cycle() until one of `rules` stops it (see StopRules) and returns
  /// which. Throws std::invalid_argument for rules that cannot stop a run,
  /// before any cycle; otherwise what cycle() or the observer throws, the
  /// cycles completed before it standing.
  StopReason run(const StopRules &rules);

  /// Chooses a selection scheme with its parameters (settings.hpp), from the
  /// next selection on. Throws std::invalid_argument for parameters that the
  /// scheme cannot take (a tournament of fewer than 2, a rank pressure
  /// outside 1 to 2, scaling with a scheme that has no weights...) and
  /// std::bad_alloc; the selection is then unchanged.
  void set_selection(const SelectionOptions &options);
  /// set_selection with the scheme's default parameters.
  void set_selection(Selection scheme);
  /// States which way the scores point. Minimising, every selection favours
  /// the lower scores, and the best, the all-time best, statistics and run
  /// targets follow. The current generation's best is worked out anew and
  /// becomes the all-time best, so state it before the first cycle. Throws
  /// std::invalid_argument for a value outside the enumeration and
  /// std::bad_alloc; the tribe is then unchanged.
  void set_objective(Objective objective);
  /// Carries the `k` best chromosomes of each generation (ties to the lower
  /// index), genes and scores unchanged and without a fitness call, into
  /// slots 0 to k - 1 of the next; the other n - k slots are bred as usual,
  /// in pairs from slot k. Throws std::invalid_argument unless 0 <= k <= n,
  /// and std::bad_alloc; the setting is then unchanged.
  void set_elites(int k);
  /// With `rescore` false, a child that no operator changed (the crossover
  /// gate refused or the crossover left it equal to a parent, and no
  /// mutation changed it), takes its parent's score without a fitness call.
  /// That assumes the fitness depends on the genes alone. Genes are compared
  /// with == where T has it; otherwise a child counts as changed once an
  /// operator ran on it. Throws std::bad_alloc; the setting is then unchanged.
  void set_rescore_unchanged(bool rescore);
  /// Installs all search settings at once, as get_settings() returned them
  /// (a stored run, another tribe's setup). Throws what the setters above
  /// throw; the tribe is then unchanged.
  void set_settings(const Settings &settings);
  /// The search settings in force.
  const Settings &get_settings() const noexcept;
  /// Fitness calls the tribe has made: construction's, every cycle's and
  /// immigrate's. A child that takes its parent's score counts none.
  long long get_evaluations() const noexcept;

  /// The current generation's figures, computed on demand by one pass over the
  /// scores: no draw, no callback and no change to the tribe, so reading them
  /// leaves the run exactly as it would have been. A NaN score counts as the
  /// best or the worst only when every score is NaN.
  GenerationStats statistics() const noexcept;

  /// Number of chromosomes in a generation: `nc` of the constructor.
  int get_size() const noexcept;
  /// Genes per chromosome: `clength` of the constructor.
  int get_length() const noexcept;
  /// Chromosome `index` of the current generation. Points into the tribe's
  /// storage; valid until the next cycle() or replace(), or the tribe's
  /// destruction. Throws std::out_of_range unless 0 <= index < get_size().
  const T *get_chromosome(int index) const;
  /// Score of get_chromosome(index). Throws std::out_of_range like it.
  float get_score(int index) const;
  /// Puts a copy of `genes` (get_length() genes) with the score `score` in
  /// slot `index` of the current generation, as seeding, a migrant or a
  /// local search's improvement would. The best, the total score and the
  /// roulette wheel are then worked out anew over the whole generation, in
  /// index order and summed as a cycle sums them, and the all-time best
  /// takes the genes when `score` beats it. No draw and no callback.
  /// Throws std::out_of_range for a bad index, std::bad_alloc, or what
  /// copying a gene throws, and std::logic_error when called from a callback
  /// of this tribe's running cycle; the tribe is then unchanged.
  void replace(int index, const T *genes, float score);
  /// Scores `count` chromosomes of get_length() genes each, stored one after
  /// another from `genes`, and puts them in place of the generation's
  /// `count` worst (ties: the higher index first), as seeding a first
  /// generation or immigrants between cycles would. Then the best, the wheel
  /// and the all-time best are worked out as replace() does. Each fitness
  /// call runs on the calling thread and counts in get_evaluations(). Throws
  /// std::invalid_argument unless 0 <= count <= get_size(), std::bad_alloc,
  /// and what the fitness or copying a gene throws; the generation is then
  /// unchanged.
  void immigrate(const T *genes, int count);
  /// As immigrate above, with the scores known (`scores`, one per
  /// chromosome): no fitness call. Throws std::invalid_argument for a count
  /// outside 0 to get_size(), std::bad_alloc and what copying a gene throws;
  /// the generation is then unchanged.
  void immigrate(const T *genes, const float *scores, int count);

  /// Replaces the whole generation by the next one: for each pair of slots, two
  /// selections, copies of the parents, crossover, mutation of each child and
  /// the scores of both; with an odd `n` the last slot gets one selected,
  /// mutated and scored child. Throws std::bad_alloc (first cycle only),
  /// whatever a callback throws and whatever copying a gene throws; the
  /// current generation, its scores, the best, the generation count and the
  /// all-time best are then unchanged. Throws std::logic_error, changing
  /// nothing, when called from a callback of this tribe's running cycle (the
  /// running cycle goes on unaffected), and std::overflow_error, changing
  /// nothing, when get_generations() is INT_MAX.
  void cycle();
  /// One cycle exactly as cycle(), calling the callables of `calls` (see
  /// inline_callbacks()) where the tribe would call its own fitness,
  /// crossover, mutation or per-gene mutation callback, so that the compiler
  /// may inline them into the breeding loop. Precondition: each callable
  /// given does what the tribe's callback of its kind does (typically it is
  /// the callable the tribe was built with); the tribe still decides which
  /// kinds a cycle calls, so the draws, the calls and the results are those
  /// of cycle(), with search settings too. With scoring threads or a batch
  /// fitness the generation is scored as cycle() scores it, by the tribe's
  /// own fitness or batch; a tribe of more than 32768 chromosomes without
  /// search settings breeds with its own callbacks. Throws what cycle()
  /// throws, with the same guarantee.
  template <class Fitness, class Crossover, class Mutate, class MutateGene>
  void cycle(const InlineCallbacks<Fitness, Crossover, Mutate, MutateGene> &calls);
  /// One parent from the current generation by the selection in force (one
  /// draw; two in a tribe of more than 32768). Never null; the chromosome
  /// itself, valid until the next cycle(). Roulette over a total score of 0,
  /// infinite or NaN picks as uniform selection does with the same draws.
  T *select() noexcept;
  /// Uniform selection: the chromosome at vorel::rand() % n (one draw). In a
  /// tribe of more than 32768, two draws d1, d2 instead give the chromosome
  /// at (d1 * 2^15 + d2) % n.
  T *select_uniform() noexcept;
  /// The crossover gate, then the crossover in force, on `c1` and `c2` in place.
  /// Like the three crossovers below, it needs `c1` and `c2` to point to
  /// `length` genes each, in two arrays that do not overlap. Throws what the
  /// caller's crossover throws.
  void crossover(T *c1, T *c2);
  /// Two-point crossover in place (two draws): exchanges the heads up to the
  /// first cut and the tails from the second cut on. A cut among more than
  /// 32768 places takes two draws, as uniform selection does.
  void crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  /// Uniform crossover in place: one draw per gene, exchanged when it is at
  /// most 16383.
  void crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>);
  /// Mutates `c` (`length` genes) in place: with the caller's mutation, one gate
  /// for the whole chromosome; otherwise one gate per gene, each accepted gene
  /// replaced by mutate_gene. Throws what a callback throws.
  void mutate(T *c);

private:
  // The one door for code that saves, restores or rewinds the whole state
  // (checkpoints, run_chunked's kept generations).
  friend struct detail::TribeAccess;
  // Runs cycle_then() on its workers.
  friend class detail::TribeGroup<T>;

  template <class BeforeCommit, class Calls = detail::OwnCallbacks>
  void cycle_then(BeforeCommit before_commit, const Calls &calls = Calls{});
  template <class Calls> int breed_next(const Calls &calls);
  void commit_all_time_best() noexcept;

  static constexpr bool nothrow_swap = std::is_nothrow_swappable_v<T>;
  // What picking a parent reads of the current generation, as values that a
  // cycle holds through its callbacks instead of fetching them again.
  struct Parents {
    T *genes;
    std::size_t length;
    detail::Wheel::Lookup wheel;
  };
  Parents parents() const noexcept;
  VOREL_DETAIL_INLINE T *parent_for(int d, const Parents &from) const noexcept;
  template <class Draws> T *wide_parent(Draws &draws, const Parents &from) const noexcept;
  template <class Calls>
  VOREL_DETAIL_INLINE bool crossover(T *c1, T *c2, detail::HeldDraws &draws, const Calls &calls);
  VOREL_DETAIL_INLINE void crossover_1point(T *c1, T *c2,
                                            detail::HeldDraws &draws) noexcept(nothrow_swap);
  void crossover_2point(T *c1, T *c2, detail::HeldDraws &draws) noexcept(nothrow_swap);
  void crossover_uniform(T *c1, T *c2, detail::HeldDraws &draws) noexcept(nothrow_swap);
  template <class Calls>
  VOREL_DETAIL_INLINE bool mutate(T *c, detail::HeldDraws &draws, const Calls &calls);
  // The score of `c` by the cycle's callables or the tribe's fitness.
  template <class Calls> VOREL_DETAIL_INLINE float fitness_of(T *c, const Calls &calls);
  void adopt(Callbacks<T> &callbacks) noexcept;
  void score_first_generation();
  void initialise(T *c);
  template <class Calls>
  VOREL_DETAIL_INLINE void breed_pair(T *child0, T *child1, float *scores, const Parents &from,
                                      const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_INLINE void breed_pair_genes(T *child0, T *child1, const Parents &from,
                                            const Calls &calls);
  template <class Calls>
  void breed_single(T *child, float *child_score, const Parents &from, const Calls &calls);
  template <class Calls> void breed_single_genes(T *child, const Parents &from, const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_NOINLINE void breed_scored_apart(detail::Generation<T> &next, const Calls &calls);
  bool scored_apart() const noexcept { return scoring || batch_fitness; }
  void score_awaiting(detail::Generation<T> &g);
  void score_awaiting_batch(detail::Generation<T> &g);
  // A tribe of more chromosomes than one draw reaches, whose selections take
  // two draws each, breeds by a loop of its own, so that the common loop
  // stays exactly as it was.
  bool wide() const noexcept { return n > detail::one_draw_sizes; }
  VOREL_DETAIL_NOINLINE int breed_specified_wide(detail::Generation<T> &next);
  void breed_pair_genes_wide(T *child0, T *child1, const Parents &from);
  void breed_single_genes_wide(T *child, const Parents &from);
  void check_index(int index) const;
  void rescan(detail::Generation<T> &g) noexcept;
  void rescan_current() noexcept;
  void replace_current_by_next(int calls, bool improved) noexcept;

  // The opt-in search (settings.hpp): its cycle, kept apart from the
  // specified one so that a tribe without settings runs that one unchanged.
  template <class Calls>
  VOREL_DETAIL_NOINLINE int breed_searching(detail::Generation<T> &next, const Calls &calls);
  template <class Draws> VOREL_DETAIL_INLINE int select_slot(Draws &draws) noexcept;
  template <class Calls>
  int breed_pair_searching(detail::Generation<T> &next, int i, const Calls &calls);
  template <class Calls>
  int breed_single_searching(detail::Generation<T> &next, int i, const Calls &calls);
  template <class Calls>
  VOREL_DETAIL_INLINE int score_child(detail::Generation<T> &next, int i, bool touched, int parent,
                                      int other, const Calls &calls);
  void carry_elites(detail::Generation<T> &next);
  void after_scoring_hook(detail::Generation<T> &g);
  void keep_if_better() noexcept;
  void settle_arrivals(T *arrivals, const float *scores, int count);
  void stage_best_arrival(const T *arrivals, const float *scores, int count, const int *slots);

  int n;
  int length;
  std::unique_ptr<detail::Generation<T>> current;
  std::unique_ptr<detail::Generation<T>> next;
  std::unique_ptr<T[]> all_time_best;
  std::unique_ptr<T[]>
      staged_best; // the all-time best's next genes, for genes whose copy may throw
  float all_time_best_score;
  int generations = 0;
  float crossover_rate = 0.7f;
  float mutation_rate = 0.001f;
  bool cycling = false;
  int crossover_threshold = detail::gate_threshold(0.7f);
  int mutation_threshold = detail::gate_threshold(0.001f);
  int crossover_type = 0;
  int select_type = 0;
  int mutate_type = 0; // 0 per gene, 1 the caller's, 2 per gene told its index
  int random_type = 0; // 0 per gene, 1 the caller's, 2 per gene told its index
  Callback<float(T *)> fitness;
  Callback<T(T)> mutate_gene;
  Callback<T()> random_gene;
  Callback<void(T *, T *)> crossover_custom;
  Callback<void(T *)> mutate_custom;
  Callback<void(T *)> random_custom;
  // Set by set_scoring_threads and set_batch_fitness.
  std::unique_ptr<detail::ParallelScoring<T>> scoring;
  BatchFitness batch_fitness;
  // The searching cycle's children that wait for their fitness call when the
  // generation is scored apart, in ascending order; and, for a batch, their
  // genes and scores gathered where gaps lie between them.
  std::vector<int> awaiting;
  std::unique_ptr<T[]> gathered_genes;
  std::unique_ptr<float[]> gathered_scores;

  // The opt-in search. `settings` holds every setting; the rest is derived
  // from it or is working state.
  Settings settings;
  Callback<T(T, int)> mutate_gene_at;
  Callback<T(int)> random_gene_at;
  Callback<void(GenerationView<T> &)> after_scoring;
  Callback<void(const ParentsView<T> &)> before_breeding;
  detail::Selector selector;
  long long evaluations = 0;
  bool searching = false;      // cycle() breeds by breed_searching()
  bool selector_picks = false; // select() picks through `selector`
};

namespace detail {

/// A tribe as the run driver sees it: the target is met by the current best.
template <class T> struct RunFace<Population<T>> {
  static Objective objective(const Population<T> &p) noexcept { return p.get_settings().objective; }
  static float score_to_meet(const Population<T> &p) noexcept { return p.get_best_score(); }
  static long long evaluations(const Population<T> &p) noexcept { return p.get_evaluations(); }
  static long long most_per_cycle(const Population<T> &p) noexcept {
    return p.get_size() - p.get_settings().elites;
  }
  static void cycle(Population<T> &p) { p.cycle(); }
  static NoHold hold(Population<T> &) noexcept { return {}; }
};

/// Which of a tribe's constructor's callbacks were given.
struct GivenCallbacks {
  bool fitness;
  bool mutate_gene;
  bool random_gene;
  bool mutate_custom;
  bool random_custom;
};

/// Refuses what a tribe cannot be built from, before anything is allocated:
/// std::invalid_argument naming the argument, or std::length_error when one
/// of a generation's arrays (the genes, the scores, the roulette table)
/// would exceed the largest object the platform allows.
inline void validate(int nc, int clength, std::size_t gene_size, GivenCallbacks given) {
  if (nc < 1) {
    refuse<std::invalid_argument>("vorel: nc (chromosomes per tribe) must be at least 1, not ", nc);
  }
  if (clength < 1) {
    refuse<std::invalid_argument>("vorel: clength (genes per chromosome) must be at least 1, not ",
                                  clength);
  }
  if (!given.fitness) {
    throw std::invalid_argument(
        "vorel: the fitness callback (the constructor's f, or Callbacks::fitness) "
        "must be given");
  }
  if (!given.random_gene && !given.random_custom) {
    throw std::invalid_argument(
        "vorel: a chromosome needs an initialisation: give the per-gene one (the constructor's "
        "rgene, or Callbacks::random_gene or random_gene_at) or the whole-chromosome one (rcustom, "
        "or Callbacks::random)");
  }
  if (!given.mutate_gene && !given.mutate_custom) {
    throw std::invalid_argument(
        "vorel: a chromosome needs a mutation: give the per-gene one (the constructor's mgene, or "
        "Callbacks::mutate_gene or mutate_gene_at) or the whole-chromosome one (mcustom, or "
        "Callbacks::mutate)");
  }
  // No array may exceed the largest object, PTRDIFF_MAX bytes; the divisions
  // keep every product in range.
  const auto largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  const auto chromosomes = static_cast<std::size_t>(nc);
  if (chromosomes > largest / gene_size / static_cast<std::size_t>(clength)) {
    refuse<std::length_error>("vorel: nc * clength genes (", nc, " x ", clength,
                              ") do not fit in memory");
  }
  if (chromosomes > largest / sizeof(double) - static_cast<std::size_t>(reach_window)) {
    refuse<std::length_error>("vorel: the scores of nc (", nc,
                              ") chromosomes do not fit in memory");
  }
}

/// The given callbacks of a Callbacks struct, refused as validate() refuses
/// them, and where both forms of a gene callback are given.
template <class T> GivenCallbacks given_in(const Callbacks<T> &c) {
  if (c.mutate_gene && c.mutate_gene_at) {
    throw std::invalid_argument(
        "vorel: Callbacks::mutate_gene and Callbacks::mutate_gene_at are both given; give one");
  }
  if (c.random_gene && c.random_gene_at) {
    throw std::invalid_argument(
        "vorel: Callbacks::random_gene and Callbacks::random_gene_at are both given; give one");
  }
  return {static_cast<bool>(c.fitness), c.mutate_gene || c.mutate_gene_at,
          c.random_gene || c.random_gene_at, static_cast<bool>(c.mutate),
          static_cast<bool>(c.random)};
}

/// Refuses an operator made for another chromosome length than the tribe's,
/// which would read or write past a chromosome or leave its tail untouched.
template <class T> void check_made_for(const Callbacks<T> &c, int clength) {
  const auto check = [clength](int made_for, const char *name) {
    if (made_for != 0 && made_for != clength) {
      throw std::invalid_argument(
          std::string("vorel: Callbacks::") + name + " is an operator made for " + shown(made_for) +
          " genes, but the tribe's chromosomes have " + shown(clength) + " (clength)");
    }
  };
  check(c.random.gene_count(), "random");
  check(c.crossover.gene_count(), "crossover");
  check(c.mutate.gene_count(), "mutate");
  check(c.random_gene_at.gene_count(), "random_gene_at");
  check(c.mutate_gene_at.gene_count(), "mutate_gene_at");
}

template <class T>
Callbacks<T> plain_callbacks(typename Population<T>::fitness_fn f,
                             typename Population<T>::mutate_gene_fn mgene,
                             typename Population<T>::random_gene_fn rgene,
                             typename Population<T>::crossover_fn ccustom,
                             typename Population<T>::mutate_fn mcustom,
                             typename Population<T>::random_fn rcustom) noexcept {
  Callbacks<T> c;
  c.fitness = f;
  c.mutate_gene = mgene;
  c.random_gene = rgene;
  c.crossover = ccustom;
  c.mutate = mcustom;
  c.random = rcustom;
  return c;
}

} // namespace detail

template <class T>
Population<T>::Population(int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
                          random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom,
                          random_fn rcustom)
    : Population(nc, clength,
                 detail::plain_callbacks<T>(f, mgene, rgene, ccustom, mcustom, rcustom)) {}

template <class T>
Population<T>::Population(int nc, int clength, Callbacks<T> callbacks) : n(nc), length(clength) {
  detail::validate(nc, clength, sizeof(T), detail::given_in(callbacks));
  detail::check_made_for(callbacks, clength);
  adopt(callbacks);
  current = std::make_unique<detail::Generation<T>>(n, length);
  all_time_best.reset(new T[static_cast<std::size_t>(length)]);
  if constexpr (detail::gene_copy_may_throw<T>) {
    staged_best.reset(new T[static_cast<std::size_t>(length)]);
  }
  score_first_generation();
}

// Takes the constructor's callbacks, and the operator codes that they decide.
template <class T> void Population<T>::adopt(Callbacks<T> &callbacks) noexcept {
  fitness = std::move(callbacks.fitness);
  mutate_gene = std::move(callbacks.mutate_gene);
  random_gene = std::move(callbacks.random_gene);
  crossover_custom = std::move(callbacks.crossover);
  mutate_custom = std::move(callbacks.mutate);
  random_custom = std::move(callbacks.random);
  mutate_gene_at = std::move(callbacks.mutate_gene_at);
  random_gene_at = std::move(callbacks.random_gene_at);
  after_scoring = std::move(callbacks.after_scoring);
  before_breeding = std::move(callbacks.before_breeding);
  if (crossover_custom) {
    crossover_type = 3;
  }
  if (mutate_custom) {
    mutate_type = 1;
  } else if (mutate_gene_at) {
    mutate_type = 2;
  }
  if (random_custom) {
    random_type = 1;
  } else if (random_gene_at) {
    random_type = 2;
  }
  searching = static_cast<bool>(after_scoring);
}

// Chromosome 0 is filled and scored before chromosome 1 is begun, and so on.
template <class T> void Population<T>::score_first_generation() {
  detail::Generation<T> &g = *current;
  detail::Wheel::Filling filling = g.wheel.fill();
  for (int i = 0; i < n; ++i) {
    T *c = g.chromosome(i);
    initialise(c);
    g.score_of(i) = fitness(c);
    filling.add(g.score_of(i));
    if (detail::beats(g.score_of(i), g.score_of(g.best))) {
      g.best = i;
    }
  }
  g.wheel.finish(filling);
  evaluations = n;
  if (after_scoring) {
    after_scoring_hook(g);
    rescan(g);
  }
  detail::copy_genes(g.chromosome(g.best), all_time_best.get(), length);
  all_time_best_score = g.score_of(g.best);
}

template <class T> void Population<T>::initialise(T *c) {
  if (random_type == 1) {
    random_custom(c);
    return;
  }
  if (random_type == 2) {
    for (int j = 0; j < length; ++j) {
      c[j] = random_gene_at(j);
    }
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
  if (ctype == 3 && !crossover_custom) {
    throw std::invalid_argument(
        "vorel: set_crossover_type(3) (Crossover::custom) needs a crossover "
        "callback: the constructor's ccustom, or Callbacks::crossover");
  }
  crossover_type = ctype;
}

template <class T> void Population<T>::set_crossover_type(Crossover ctype) {
  set_crossover_type(static_cast<int>(ctype));
}

template <class T> void Population<T>::set_select_type(int stype) noexcept {
  select_type = stype;
  // The settings say what the code means, so that a later set_settings keeps it.
  settings.selection = SelectionOptions{};
  settings.selection.scheme = stype == 1 ? Selection::uniform : Selection::roulette;
  selector_picks = detail::needs_selector(settings);
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  } else {
    current->wheel.table();
  }
  searching = detail::searches(settings, static_cast<bool>(after_scoring));
}

template <class T> void Population<T>::set_select_type(Selection stype) {
  if (stype == Selection::roulette || stype == Selection::uniform) {
    set_select_type(static_cast<int>(stype));
    return;
  }
  set_selection(stype);
}

template <class T> void Population<T>::set_selection(const SelectionOptions &options) {
  Settings s = settings;
  s.selection = options;
  set_settings(s);
}

template <class T> void Population<T>::set_selection(Selection scheme) {
  SelectionOptions o;
  o.scheme = scheme;
  set_selection(o);
}

template <class T> void Population<T>::set_objective(Objective objective) {
  Settings s = settings;
  s.objective = objective;
  set_settings(s);
}

template <class T> void Population<T>::set_elites(int k) {
  Settings s = settings;
  s.elites = k;
  set_settings(s);
}

template <class T> void Population<T>::set_rescore_unchanged(bool rescore) {
  Settings s = settings;
  s.rescore_unchanged = rescore;
  set_settings(s);
}

template <class T> void Population<T>::set_settings(const Settings &s) {
  detail::TribeCycleGuard::refuse_if(cycling);
  detail::check_settings(s, n);
  const bool picks = detail::needs_selector(s);
  if (picks || s.elites > 0 || s.objective != settings.objective) {
    selector.reserve(n);
  }
  const bool direction_changed = s.objective != settings.objective;
  if constexpr (detail::gene_copy_may_throw<T>) {
    // The best in the new direction becomes the all-time best: copied aside
    // while nothing has changed yet.
    if (direction_changed) {
      const int best = detail::best_of(current->score.get(), n, s.objective);
      detail::copy_genes(current->chromosome(best), staged_best.get(), length);
    }
  }
  settings = s;
  if (s.selection.scheme == Selection::uniform) {
    select_type = 1;
  } else if (select_type == 1) {
    select_type = 0;
  }
  selector_picks = picks;
  searching = detail::searches(settings, static_cast<bool>(after_scoring));
  // The wheel is left alone unless the direction changed: rebuilt, its total
  // would be summed as a cycle sums it, which can differ in the last bit from
  // the constructor's sum that roulette reads.
  if (direction_changed) {
    rescan(*current);
    commit_all_time_best();
  }
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  } else {
    current->wheel.table();
  }
}

template <class T> const Settings &Population<T>::get_settings() const noexcept { return settings; }

template <class T> long long Population<T>::get_evaluations() const noexcept { return evaluations; }

template <class T> void Population<T>::set_scoring_threads(int threads, thread_start_fn start) {
  detail::TribeCycleGuard::refuse_if(cycling);
  scoring = threads > 1 ? std::make_unique<detail::ParallelScoring<T>>(threads, start) : nullptr;
}

template <class T> void Population<T>::set_batch_fitness(BatchFitness batch) noexcept {
  batch_fitness = std::move(batch);
}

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
  return detail::run_to_target(target_score, max_generations,
                               detail::CycleSteps<Population>(*this));
}

template <class T> StopReason Population<T>::run(const StopRules &rules) {
  return detail::drive(rules, detail::CycleSteps<Population>(*this));
}

template <class T> void Population<T>::cycle() {
  cycle_then([](const detail::Generation<T> &) {});
}

template <class T>
template <class Fitness, class Crossover, class Mutate, class MutateGene>
void Population<T>::cycle(const InlineCallbacks<Fitness, Crossover, Mutate, MutateGene> &calls) {
  cycle_then([](const detail::Generation<T> &) {}, calls);
}

// The cycle in two parts: everything that may throw works on the spare
// generation and on copies aside, then `before_commit` (PopulationMT's own
// copy aside), then steps that cannot throw install it all.
template <class T>
template <class BeforeCommit, class Calls>
void Population<T>::cycle_then(BeforeCommit before_commit, const Calls &calls) {
  const detail::TribeCycleGuard guard(cycling);
  detail::refuse_counting_past(generations);
  if (before_breeding) {
    before_breeding(ParentsView<T>(*current, n, n - settings.elites, settings.objective));
  }
  const int fitness_calls = breed_next(calls);
  const detail::Generation<T> &g = *next;
  const bool improved = detail::beats(settings.objective, g.score_of(g.best), all_time_best_score);
  if constexpr (detail::gene_copy_may_throw<T>) {
    if (improved) {
      detail::copy_genes(g.chromosome(g.best), staged_best.get(), length);
    }
  }
  before_commit(g);
  replace_current_by_next(fitness_calls, improved);
}

// Installs the spare generation, bred with `calls` fitness calls; `improved`
// says whether its best beats the all-time best.
template <class T> void Population<T>::replace_current_by_next(int calls, bool improved) noexcept {
  std::swap(current, next);
  ++generations;
  evaluations += calls;
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  }
  if (improved) {
    commit_all_time_best();
  }
}

// Makes the current generation's best the all-time best: a copy for genes
// whose copy cannot throw, else a swap with the genes staged from it.
template <class T> void Population<T>::commit_all_time_best() noexcept {
  if constexpr (detail::gene_copy_may_throw<T>) {
    std::swap_ranges(staged_best.get(), staged_best.get() + length, all_time_best.get());
  } else {
    detail::copy_genes(get_best(), all_time_best.get(), length);
  }
  all_time_best_score = get_best_score();
}

// The next generation, bred, scored and summed into the spare one: by the
// searching cycle, scored apart, or by the specified cycle. Returns the
// fitness calls made. `calls` stand in for the tribe's callbacks in the
// specified cycle's loop.
template <class T> template <class Calls> int Population<T>::breed_next(const Calls &calls) {
  if (!next) {
    next = std::make_unique<detail::Generation<T>>(n, length);
  }
  detail::Generation<T> &g = *next;
  if (searching) {
    return breed_searching(g, calls);
  }
  if (scored_apart()) {
    breed_scored_apart(g, calls);
    return n;
  }
  if (wide()) {
    return breed_specified_wide(g);
  }
  detail::Wheel::Filling filling = g.wheel.fill();
  const Parents from = parents();
  T *const children = g.chromosome(0);
  float *const scores = &g.score_of(0);
  int best = 0;
  const int paired = n / 2 * 2;
  for (int i = 0; i < paired; i += 2) {
    T *child = children + static_cast<std::size_t>(i) * from.length;
    breed_pair(child, child + from.length, scores + i, from, calls);
    const float score0 = scores[i];
    const float score1 = scores[i + 1];
    filling.add_pair(score0, score1);
    if (score0 > g.score_of(best)) {
      best = i;
    }
    if (score1 > g.score_of(best)) {
      best = i + 1;
    }
  }
  if (paired < n) {
    breed_single(g.chromosome(paired), &g.score_of(paired), from, calls);
    const float score = g.score_of(paired);
    filling.add(score);
    if (score > g.score_of(best)) {
      best = paired;
    }
  }
  // Only a NaN in slot 0 can hold the best against every number, since
  // nothing compares greater than NaN; finding it here keeps the NaN test
  // out of the loop.
  if (std::isnan(g.score_of(best))) {
    best = detail::best_of(g.score.get(), n);
  }
  g.best = best;
  g.wheel.finish(filling);
  return n;
}

// The loop above for a wide tribe: the same order of calls and sums.
template <class T> int Population<T>::breed_specified_wide(detail::Generation<T> &g) {
  detail::Wheel::Filling filling = g.wheel.fill();
  const Parents from = parents();
  const int paired = n / 2 * 2;
  for (int i = 0; i < paired; i += 2) {
    breed_pair_genes_wide(g.chromosome(i), g.chromosome(i + 1), from);
    g.score_of(i) = fitness(g.chromosome(i));
    g.score_of(i + 1) = fitness(g.chromosome(i + 1));
    filling.add_pair(g.score_of(i), g.score_of(i + 1));
  }
  if (paired < n) {
    breed_single_genes_wide(g.chromosome(paired), from);
    g.score_of(paired) = fitness(g.chromosome(paired));
    filling.add(g.score_of(paired));
  }
  g.best = detail::best_of(g.score.get(), n);
  g.wheel.finish(filling);
  return n;
}

// The whole generation bred first, then scored at once, then summed as the
// ordinary cycle sums it.
template <class T>
template <class Calls>
void Population<T>::breed_scored_apart(detail::Generation<T> &g, const Calls &calls) {
  const Parents from = parents();
  const int paired = n / 2 * 2;
  const bool two_draws = wide();
  for (int i = 0; i < paired; i += 2) {
    if (two_draws) {
      breed_pair_genes_wide(g.chromosome(i), g.chromosome(i + 1), from);
    } else {
      breed_pair_genes(g.chromosome(i), g.chromosome(i + 1), from, calls);
    }
  }
  if (paired < n) {
    if (two_draws) {
      breed_single_genes_wide(g.chromosome(paired), from);
    } else {
      breed_single_genes(g.chromosome(paired), from, calls);
    }
  }
  if (batch_fitness) {
    batch_fitness(g.chromosome(0), n, length, &g.score_of(0));
  } else {
    scoring->score(g, n, fitness);
  }
  rescan(g);
}

// The generation with search settings: elites first, then pairs bred as the
// specified cycle breeds them, with every child's changes tracked; the sums,
// the best and the selection tables are worked out once all are scored.
// Scored apart, the children that need a fitness call are scored together
// once all are bred. Returns the fitness calls made.
template <class T>
template <class Calls>
int Population<T>::breed_searching(detail::Generation<T> &g, const Calls &calls) {
  carry_elites(g);
  if (selector_picks) {
    selector.start_batch(n - settings.elites);
  }
  if (scored_apart()) {
    awaiting.clear();
    awaiting.reserve(static_cast<std::size_t>(n));
  }
  int scored = 0;
  int i = settings.elites;
  for (; i + 1 < n; i += 2) {
    scored += breed_pair_searching(g, i, calls);
  }
  if (i < n) {
    scored += breed_single_searching(g, i, calls);
  }
  if (scored_apart()) {
    score_awaiting(g);
  }
  after_scoring_hook(g);
  rescan(g);
  return scored;
}

template <class T> void Population<T>::carry_elites(detail::Generation<T> &g) {
  const int k = settings.elites;
  if (k == 0) {
    return;
  }
  const int *best_first = selector.best_slots(current->score.get(), n, settings.objective, k);
  for (int j = 0; j < k; ++j) {
    detail::copy_genes(current->chromosome(best_first[j]), g.chromosome(j), length);
    g.score_of(j) = current->score_of(best_first[j]);
  }
}

// Draws between two callbacks come from the generator held in registers,
// handed back before the fitness calls, as in the specified cycle.
template <class T>
template <class Calls>
int Population<T>::breed_pair_searching(detail::Generation<T> &g, int i, const Calls &calls) {
  T *child0 = g.chromosome(i);
  T *child1 = g.chromosome(i + 1);
  int from0 = 0;
  int from1 = 0;
  bool crossed = false;
  bool mutated0 = false;
  bool mutated1 = false;
  {
    detail::HeldDraws draws;
    from0 = select_slot(draws);
    from1 = select_slot(draws);
    detail::copy_chromosome(current->chromosome(from0), child0, length);
    detail::copy_chromosome(current->chromosome(from1), child1, length);
    crossed = crossover(child0, child1, draws, calls);
    mutated0 = mutate(child0, draws, calls);
    mutated1 = mutate(child1, draws, calls);
  }
  const int scored = score_child(g, i, crossed || mutated0, from0, crossed ? from1 : -1, calls);
  return scored + score_child(g, i + 1, crossed || mutated1, from1, crossed ? from0 : -1, calls);
}

template <class T>
template <class Calls>
int Population<T>::breed_single_searching(detail::Generation<T> &g, int i, const Calls &calls) {
  T *child = g.chromosome(i);
  int from = 0;
  bool mutated = false;
  {
    detail::HeldDraws draws;
    from = select_slot(draws);
    detail::copy_chromosome(current->chromosome(from), child, length);
    mutated = mutate(child, draws, calls);
  }
  return score_child(g, i, mutated, from, -1, calls);
}

namespace detail {

template <class T, class = void> struct has_equality : std::false_type {};
template <class T>
struct has_equality<T,
                    std::void_t<decltype(std::declval<const T &>() == std::declval<const T &>())>>
    : std::true_type {};

} // namespace detail

// Scores child i (or, scored apart, marks it for scoring), or gives it the
// score of the parent it equals when the tribe skips unchanged children;
// returns the fitness calls made (0 or 1).
template <class T>
template <class Calls>
int Population<T>::score_child(detail::Generation<T> &g, int i, bool touched, int parent, int other,
                               const Calls &calls) {
  T *child = g.chromosome(i);
  if (!settings.rescore_unchanged) {
    if (!touched) {
      g.score_of(i) = current->score_of(parent);
      return 0;
    }
    if constexpr (detail::has_equality<T>::value) {
      for (const int p : {parent, other}) {
        const T *genes = p < 0 ? nullptr : current->chromosome(p);
        if (genes != nullptr && detail::same_genes(child, genes, length)) {
          g.score_of(i) = current->score_of(p);
          return 0;
        }
      }
    }
  }
  if (scored_apart()) {
    awaiting.push_back(i);
  } else {
    g.score_of(i) = fitness_of(child, calls);
  }
  return 1;
}

// The children that wait for a fitness call, on the scoring threads or by
// the batch.
template <class T> void Population<T>::score_awaiting(detail::Generation<T> &g) {
  if (awaiting.empty()) {
    return;
  }
  if (batch_fitness) {
    score_awaiting_batch(g);
  } else {
    scoring->score(g, awaiting.data(), static_cast<int>(awaiting.size()), fitness);
  }
}

// One batch call: on the generation itself when the children that wait are
// neighbours, else on copies gathered side by side.
template <class T> void Population<T>::score_awaiting_batch(detail::Generation<T> &g) {
  const int count = static_cast<int>(awaiting.size());
  const int first = awaiting.front();
  if (awaiting.back() - first + 1 == count) {
    batch_fitness(g.chromosome(first), count, length, &g.score_of(first));
    return;
  }
  const auto genes_each = static_cast<std::size_t>(length);
  if (!gathered_genes) {
    gathered_genes.reset(new T[static_cast<std::size_t>(n) * genes_each]);
    gathered_scores.reset(new float[static_cast<std::size_t>(n)]);
  }
  for (int k = 0; k < count; ++k) {
    detail::copy_genes(g.chromosome(awaiting[static_cast<std::size_t>(k)]),
                       gathered_genes.get() + static_cast<std::size_t>(k) * genes_each, length);
  }
  batch_fitness(gathered_genes.get(), count, length, gathered_scores.get());
  for (int k = 0; k < count; ++k) {
    g.score_of(awaiting[static_cast<std::size_t>(k)]) =
        gathered_scores[static_cast<std::size_t>(k)];
  }
}

template <class T> void Population<T>::after_scoring_hook(detail::Generation<T> &g) {
  if (after_scoring) {
    GenerationView<T> view(g, n, settings.objective);
    after_scoring(view);
  }
}

// After the current generation changed outside a cycle. Every other score
// of it is one the all-time best has been offered, so only a chromosome that
// came in can beat it; for genes whose copy may throw, the caller staged
// that chromosome's genes before the change.
template <class T> void Population<T>::keep_if_better() noexcept {
  if (detail::beats(settings.objective, get_best_score(), all_time_best_score)) {
    commit_all_time_best();
  }
}

// Two children from two selected parents, recombined, mutated and scored;
// the caller does the sums.
template <class T>
template <class Calls>
void Population<T>::breed_pair(T *child0, T *child1, float *scores, const Parents &from,
                               const Calls &calls) {
  breed_pair_genes(child0, child1, from, calls);
  scores[0] = fitness_of(child0, calls);
  scores[1] = fitness_of(child1, calls);
}

// The genes of two children. The engine's own draws between two callbacks
// come from the generator held in registers.
template <class T>
template <class Calls>
void Population<T>::breed_pair_genes(T *child0, T *child1, const Parents &from,
                                     const Calls &calls) {
  detail::HeldDraws draws;
  // Both selections draw before either looks its parent up: the draws come
  // in the same order, and neither lookup waits for the other.
  const int d0 = draws.draw();
  const int d1 = draws.draw();
  detail::copy_chromosome(parent_for(d0, from), child0, length);
  detail::copy_chromosome(parent_for(d1, from), child1, length);
  crossover(child0, child1, draws, calls);
  mutate(child0, draws, calls);
  mutate(child1, draws, calls);
}

// breed_pair_genes() for a wide tribe: each selection takes two draws.
template <class T>
void Population<T>::breed_pair_genes_wide(T *child0, T *child1, const Parents &from) {
  detail::HeldDraws draws;
  detail::copy_chromosome(wide_parent(draws, from), child0, length);
  detail::copy_chromosome(wide_parent(draws, from), child1, length);
  const detail::OwnCallbacks own{};
  crossover(child0, child1, draws, own);
  mutate(child0, draws, own);
  mutate(child1, draws, own);
}

// The last slot of an odd-sized generation: a child without a partner, so no
// crossover, but selected, mutated and scored like every other.
template <class T>
template <class Calls>
void Population<T>::breed_single(T *child, float *child_score, const Parents &from,
                                 const Calls &calls) {
  breed_single_genes(child, from, calls);
  *child_score = fitness_of(child, calls);
}

template <class T>
template <class Calls>
void Population<T>::breed_single_genes(T *child, const Parents &from, const Calls &calls) {
  detail::HeldDraws draws;
  detail::copy_chromosome(parent_for(draws.draw(), from), child, length);
  mutate(child, draws, calls);
}

template <class T> void Population<T>::breed_single_genes_wide(T *child, const Parents &from) {
  detail::HeldDraws draws;
  detail::copy_chromosome(wide_parent(draws, from), child, length);
  mutate(child, draws, detail::OwnCallbacks{});
}

template <class T> typename Population<T>::Parents Population<T>::parents() const noexcept {
  return {current->chromosome(0), current->length, current->wheel.lookup()};
}

template <class T> T *Population<T>::parent_for(int d, const Parents &from) const noexcept {
  const int chosen = select_type == 1 ? d % n : from.wheel.pick(d);
  return from.genes + static_cast<std::size_t>(chosen) * from.length;
}

template <class T>
template <class Draws>
T *Population<T>::wide_parent(Draws &draws, const Parents &from) const noexcept {
  const long w = detail::draw_30_bits(draws);
  const int chosen = select_type == 1 ? static_cast<int>(w % n) : from.wheel.pick_wide(w);
  return from.genes + static_cast<std::size_t>(chosen) * from.length;
}

template <class T> T *Population<T>::select() noexcept {
  if (selector_picks) {
    return current->chromosome(selector.pick());
  }
  const Parents from = parents();
  if (wide()) {
    detail::ThreadDraws draws;
    return wide_parent(draws, from);
  }
  return parent_for(vorel::rand(), from);
}

// The slot of one parent, for the searching cycle: the selection in force
// with `draws`.
template <class T>
template <class Draws>
VOREL_DETAIL_INLINE int Population<T>::select_slot(Draws &draws) noexcept {
  if (select_type == 1) {
    return detail::draw_below(n, draws);
  }
  if (selector_picks) {
    return selector.pick(draws);
  }
  if (n > detail::one_draw_sizes) {
    return current->wheel.pick_wide(detail::draw_30_bits(draws));
  }
  return current->wheel.pick(draws.draw());
}

template <class T> T *Population<T>::select_uniform() noexcept {
  detail::ThreadDraws draws;
  return current->chromosome(detail::draw_below(n, draws));
}

template <class T> void Population<T>::crossover(T *c1, T *c2) {
  detail::HeldDraws draws;
  crossover(c1, c2, draws, detail::OwnCallbacks{});
}

// The crossover gate and operator; whether the operator ran.
template <class T>
template <class Calls>
bool Population<T>::crossover(T *c1, T *c2, detail::HeldDraws &draws, const Calls &calls) {
  if (!draws.gate(crossover_threshold)) {
    return false;
  }
  // The two- and uniform crossovers run on the thread's source rather than on
  // `draws`, which would otherwise have to leave the registers for them.
  switch (crossover_type) {
  case 1:
    draws.hand_back();
    crossover_2point(c1, c2);
    draws.take();
    break;
  case 2:
    draws.hand_back();
    crossover_uniform(c1, c2);
    draws.take();
    break;
  case 3:
    draws.hand_back();
    detail::call_given_or_own(calls.crossover, crossover_custom, c1, c2);
    draws.take();
    break;
  default:
    crossover_1point(c1, c2, draws);
    break;
  }
  return true;
}

template <class T>
void Population<T>::crossover_1point(T *c1, T *c2,
                                     detail::HeldDraws &draws) noexcept(nothrow_swap) {
  const int cut = detail::draw_below(length, draws);
  detail::exchange_genes(c1, c2, cut, length);
}

template <class T>
void Population<T>::crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  detail::HeldDraws draws;
  crossover_2point(c1, c2, draws);
}

template <class T>
void Population<T>::crossover_2point(T *c1, T *c2,
                                     detail::HeldDraws &draws) noexcept(nothrow_swap) {
  const int first_cut = detail::draw_below(length, draws);
  detail::exchange_genes(c1, c2, 0, first_cut);
  const int second_cut = first_cut + detail::draw_below(length - first_cut, draws);
  detail::exchange_genes(c1, c2, second_cut, length);
}

template <class T>
void Population<T>::crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  detail::HeldDraws draws;
  crossover_uniform(c1, c2, draws);
}

template <class T>
void Population<T>::crossover_uniform(T *c1, T *c2,
                                      detail::HeldDraws &draws) noexcept(nothrow_swap) {
  for (int i = 0; i < length; ++i) {
    if (draws.draw() <= 16383) {
      detail::exchange_genes(c1, c2, i, i + 1);
    }
  }
}

template <class T> void Population<T>::mutate(T *c) {
  detail::HeldDraws draws;
  mutate(c, draws, detail::OwnCallbacks{});
}

// The mutation gates and operators; whether any operator ran.
template <class T>
template <class Calls>
bool Population<T>::mutate(T *c, detail::HeldDraws &draws, const Calls &calls) {
  if (mutate_type == 1) {
    if (draws.gate(mutation_threshold)) {
      draws.hand_back();
      detail::call_given_or_own(calls.mutate, mutate_custom, c);
      draws.take();
      return true;
    }
    return false;
  }
  bool mutated = false;
  if (mutate_type == 2) {
    for (int i = 0; i < length; ++i) {
      if (draws.gate(mutation_threshold)) {
        draws.hand_back();
        c[i] = mutate_gene_at(c[i], i);
        draws.take();
        mutated = true;
      }
    }
    return mutated;
  }
  for (int i = 0; i < length; ++i) {
    if (draws.gate(mutation_threshold)) {
      draws.hand_back();
      c[i] = detail::call_given_or_own(calls.mutate_gene, mutate_gene, c[i]);
      draws.take();
      mutated = true;
    }
  }
  return mutated;
}

template <class T>
template <class Calls>
float Population<T>::fitness_of(T *c, const Calls &calls) {
  return static_cast<float>(detail::call_given_or_own(calls.fitness, fitness, c));
}

template <class T> GenerationStats Population<T>::statistics() const noexcept {
  const detail::Generation<T> &g = *current;
  const float worst = detail::worst_of(g.score.get(), n, settings.objective);
  const auto mean = static_cast<float>(static_cast<double>(g.wheel.total()) / n);
  return {generations, get_best_score(), mean, worst, all_time_best_score};
}

template <class T> int Population<T>::get_size() const noexcept { return n; }

template <class T> int Population<T>::get_length() const noexcept { return length; }

template <class T> void Population<T>::check_index(int index) const {
  if (index < 0 || index >= n) {
    throw std::out_of_range("vorel: chromosome index " + detail::shown(index) +
                            " is outside 0 to " + detail::shown(n - 1));
  }
}

template <class T> const T *Population<T>::get_chromosome(int index) const {
  check_index(index);
  return current->chromosome(index);
}

template <class T> float Population<T>::get_score(int index) const {
  check_index(index);
  return current->score_of(index);
}

// Every other score of the generation is one the all-time best has been
// offered, so the new score beats the all-time best exactly when the slot
// becomes the best and the all-time best takes its genes.
template <class T> void Population<T>::replace(int index, const T *genes, float new_score) {
  detail::TribeCycleGuard::refuse_if(cycling);
  check_index(index);
  T *slot = current->chromosome(index);
  if constexpr (detail::gene_copy_may_throw<T>) {
    // Copied aside first, so that a copy that throws leaves the tribe whole.
    std::unique_ptr<T[]> copy(new T[static_cast<std::size_t>(length)]);
    detail::copy_genes(genes, copy.get(), length);
    if (detail::beats(settings.objective, new_score, all_time_best_score)) {
      detail::copy_genes(genes, staged_best.get(), length);
    }
    std::swap_ranges(copy.get(), copy.get() + length, slot);
  } else {
    detail::copy_genes(genes, slot, length);
  }
  current->score_of(index) = new_score;
  rescan_current();
  keep_if_better();
}

namespace detail {

inline void check_immigrants(int count, int n) {
  if (count < 0 || count > n) {
    throw std::invalid_argument("vorel: immigrate's count must be from 0 to the tribe's " +
                                shown(n) + " chromosomes, not " + shown(count));
  }
}

} // namespace detail

template <class T> void Population<T>::immigrate(const T *genes, int count) {
  detail::TribeCycleGuard::refuse_if(cycling);
  detail::check_immigrants(count, n);
  // Copied and scored aside first, so that nothing changes when a fitness
  // call or a copy throws.
  const auto total = static_cast<std::size_t>(count) * static_cast<std::size_t>(length);
  std::unique_ptr<T[]> arrivals(new T[total]);
  std::copy_n(genes, total, arrivals.get());
  std::vector<float> scores(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    scores[static_cast<std::size_t>(k)] =
        fitness(arrivals.get() + static_cast<std::size_t>(k) * static_cast<std::size_t>(length));
    ++evaluations;
  }
  settle_arrivals(arrivals.get(), scores.data(), count);
}

template <class T> void Population<T>::immigrate(const T *genes, const float *scores, int count) {
  detail::TribeCycleGuard::refuse_if(cycling);
  detail::check_immigrants(count, n);
  const auto total = static_cast<std::size_t>(count) * static_cast<std::size_t>(length);
  std::unique_ptr<T[]> arrivals(new T[total]);
  std::copy_n(genes, total, arrivals.get());
  settle_arrivals(arrivals.get(), scores, count);
}

// Puts `count` chromosomes, copied aside into `arrivals`, with their scores in
// place of the generation's worst.
template <class T>
void Population<T>::settle_arrivals(T *arrivals, const float *scores, int count) {
  if (count == 0) {
    return;
  }
  std::vector<int> worst_first(static_cast<std::size_t>(n));
  detail::worst_slots(current->score.get(), n, settings.objective, worst_first.data());
  if constexpr (detail::gene_copy_may_throw<T>) {
    stage_best_arrival(arrivals, scores, count, worst_first.data());
  }
  for (int k = 0; k < count; ++k) {
    const int slot = worst_first[static_cast<std::size_t>(k)];
    T *from = arrivals + static_cast<std::size_t>(k) * static_cast<std::size_t>(length);
    std::swap_ranges(from, from + length, current->chromosome(slot));
    current->score_of(slot) = scores[k];
  }
  rescan_current();
  keep_if_better();
}

// The arrival that will be the generation's best, where it beats the
// all-time best: the best score, the lowest slot among equals. Its genes go
// to staged_best before anything changes.
template <class T>
void Population<T>::stage_best_arrival(const T *arrivals, const float *scores, int count,
                                       const int *slots) {
  int chosen = 0;
  for (int k = 1; k < count; ++k) {
    if (detail::beats(settings.objective, scores[k], scores[chosen]) ||
        (scores[k] == scores[chosen] && slots[k] < slots[chosen])) {
      chosen = k;
    }
  }
  if (detail::beats(settings.objective, scores[chosen], all_time_best_score)) {
    detail::copy_genes(arrivals +
                           static_cast<std::size_t>(chosen) * static_cast<std::size_t>(length),
                       staged_best.get(), length);
  }
}

// The best, the wheel and the selection tables of the current generation,
// from its scores, as a cycle would have found them.
template <class T> void Population<T>::rescan_current() noexcept {
  rescan(*current);
  if (selector_picks) {
    selector.prepare(current->score.get(), n, settings);
  }
}

// The best and the wheel of a generation, from its scores, as a cycle finds
// them while it scores; the best in the direction of the objective.
template <class T> void Population<T>::rescan(detail::Generation<T> &g) noexcept {
  g.best = detail::best_of(g.score.get(), n, settings.objective);
  // A tribe that selects through the selector needs only the wheel's total
  // until a setter makes it pick from the wheel.
  if (selector_picks) {
    g.wheel.finish_unfilled(g.score.get());
    return;
  }
  detail::Wheel::Filling filling = g.wheel.fill();
  const int paired = n / 2 * 2;
  for (int i = 0; i < paired; i += 2) {
    filling.add_pair(g.score_of(i), g.score_of(i + 1));
  }
  if (paired < n) {
    filling.add(g.score_of(paired));
  }
  g.wheel.finish(filling);
}

} // namespace vorel

#endif // VOREL_POPULATION_HPP
