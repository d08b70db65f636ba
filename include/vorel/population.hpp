// One tribe: Population<T>, a generation of chromosomes evolved one cycle at
// a time by selection, crossover, mutation and scoring. This is its public
// face; the state and the cycle are detail::TribeCore (detail/tribe_core.hpp).
#ifndef VOREL_POPULATION_HPP
#define VOREL_POPULATION_HPP

#include "callback.hpp"
#include "detail/run_driver.hpp"
#include "detail/tribe_core.hpp"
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
template <class T, class Tribe> class TribeGroup;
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
/// Threads: one thread at a time may use a tribe. Callbacks run on the
/// thread that calls the operation (the worker thread inside PopulationMT),
/// except the fitness under set_scoring_threads, which the tribe's own
/// workers call too: they score under the calling thread's floating-point
/// environment, and idle ones check for the next generation for 50 us before
/// they sleep (see PopulationMT::set_spin_time). Copying and assignment are
/// deleted: pointers handed out point into the tribe's own storage. A
/// chromosome pointer passed to a callback is valid only during that call;
/// keep a copy of the genes, never the pointer.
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
  /// the workers go. With search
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
  friend class detail::TribeGroup<T, Population<T>>;

  template <class BeforeCommit> void cycle_then(BeforeCommit before_commit) {
    core.cycle_then(before_commit);
  }

  // The state and the mechanism (detail/tribe_core.hpp).
  detail::TribeCore<T> core;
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

} // namespace detail

template <class T>
Population<T>::Population(int nc, int clength, fitness_fn f, mutate_gene_fn mgene,
                          random_gene_fn rgene, crossover_fn ccustom, mutate_fn mcustom,
                          random_fn rcustom)
    : Population(nc, clength,
                 detail::plain_callbacks<T>(f, mgene, rgene, ccustom, mcustom, rcustom)) {}

template <class T>
Population<T>::Population(int nc, int clength, Callbacks<T> callbacks)
    : core(nc, clength, std::move(callbacks)) {}

template <class T> void Population<T>::set_crossover_rate(float crate) noexcept {
  core.set_crossover_rate(crate);
}

template <class T> void Population<T>::set_mutation_rate(float mrate) noexcept {
  core.set_mutation_rate(mrate);
}

template <class T> void Population<T>::set_crossover_type(int ctype) {
  core.set_crossover_type(ctype);
}

template <class T> void Population<T>::set_crossover_type(Crossover ctype) {
  set_crossover_type(static_cast<int>(ctype));
}

template <class T> void Population<T>::set_select_type(int stype) noexcept {
  core.set_select_type(stype);
}

template <class T> void Population<T>::set_select_type(Selection stype) {
  if (stype == Selection::roulette || stype == Selection::uniform) {
    set_select_type(static_cast<int>(stype));
    return;
  }
  set_selection(stype);
}

template <class T> void Population<T>::set_scoring_threads(int threads, thread_start_fn start) {
  core.set_scoring_threads(threads, start);
}

template <class T> void Population<T>::set_batch_fitness(BatchFitness batch) noexcept {
  core.set_batch_fitness(std::move(batch));
}

template <class T> T *Population<T>::get_best() const noexcept { return core.get_best(); }

template <class T> float Population<T>::get_best_score() const noexcept {
  return core.get_best_score();
}

template <class T> T *Population<T>::get_all_time_best() const noexcept {
  return core.all_time_best.get();
}

template <class T> float Population<T>::get_all_time_best_score() const noexcept {
  return core.all_time_best_score;
}

template <class T> int Population<T>::get_generations() const noexcept { return core.generations; }

template <class T> bool Population<T>::run(float target_score, int max_generations) {
  return detail::run_to_target(target_score, max_generations,
                               detail::CycleSteps<Population>(*this));
}

template <class T> StopReason Population<T>::run(const StopRules &rules) {
  return detail::drive(rules, detail::CycleSteps<Population>(*this));
}

template <class T> void Population<T>::set_selection(const SelectionOptions &options) {
  Settings s = core.settings;
  s.selection = options;
  set_settings(s);
}

template <class T> void Population<T>::set_selection(Selection scheme) {
  SelectionOptions o;
  o.scheme = scheme;
  set_selection(o);
}

template <class T> void Population<T>::set_objective(Objective objective) {
  Settings s = core.settings;
  s.objective = objective;
  set_settings(s);
}

template <class T> void Population<T>::set_elites(int k) {
  Settings s = core.settings;
  s.elites = k;
  set_settings(s);
}

template <class T> void Population<T>::set_rescore_unchanged(bool rescore) {
  Settings s = core.settings;
  s.rescore_unchanged = rescore;
  set_settings(s);
}

template <class T> void Population<T>::set_settings(const Settings &settings) {
  core.set_settings(settings);
}

template <class T> const Settings &Population<T>::get_settings() const noexcept {
  return core.settings;
}

template <class T> long long Population<T>::get_evaluations() const noexcept {
  return core.evaluations;
}

template <class T> GenerationStats Population<T>::statistics() const noexcept {
  return core.statistics();
}

template <class T> int Population<T>::get_size() const noexcept { return core.n; }

template <class T> int Population<T>::get_length() const noexcept { return core.length; }

template <class T> const T *Population<T>::get_chromosome(int index) const {
  core.check_index(index);
  return core.current->chromosome(index);
}

template <class T> float Population<T>::get_score(int index) const {
  core.check_index(index);
  return core.current->score_of(index);
}

template <class T> void Population<T>::replace(int index, const T *genes, float score) {
  core.replace(index, genes, score);
}

template <class T> void Population<T>::immigrate(const T *genes, int count) {
  core.immigrate(genes, count);
}

template <class T> void Population<T>::immigrate(const T *genes, const float *scores, int count) {
  core.immigrate(genes, scores, count);
}

template <class T> void Population<T>::cycle() {
  core.cycle_then([](const detail::Generation<T> &) {});
}

template <class T>
template <class Fitness, class Crossover, class Mutate, class MutateGene>
void Population<T>::cycle(const InlineCallbacks<Fitness, Crossover, Mutate, MutateGene> &calls) {
  core.cycle_then([](const detail::Generation<T> &) {}, calls);
}

template <class T> T *Population<T>::select() noexcept { return core.select(); }

template <class T> T *Population<T>::select_uniform() noexcept { return core.select_uniform(); }

template <class T> void Population<T>::crossover(T *c1, T *c2) { core.crossover(c1, c2); }

template <class T>
void Population<T>::crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  core.crossover_2point(c1, c2);
}

template <class T>
void Population<T>::crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  core.crossover_uniform(c1, c2);
}

template <class T> void Population<T>::mutate(T *c) { core.mutate(c); }

} // namespace vorel

#endif // VOREL_POPULATION_HPP
