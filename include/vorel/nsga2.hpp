// NSGA-II (Deb, Pratap, Agarwal and Meyarivan 2002): a population of
// chromosomes scored on several objectives and constraints, bred by crowded
// binary tournaments and the tribe operators of vorel::Callbacks<T>, and
// kept by (mu + lambda) survival over fronts and crowding distance.
//
//   vorel::Nsga2Settings s;
//   s.population = 100;
//   s.length = 30;
//   s.senses = {vorel::Objective::minimise, vorel::Objective::minimise};
//   vorel::MultiObjective<double> f;
//   f.fitness = [](const double *x, double *obj, double *) { ... };
//   vorel::Callbacks<double> ops;
//   ops.random_gene_at = vorel::UniformInBounds<double>(box);
//   ops.crossover = vorel::SimulatedBinaryCrossover<double>(box);
//   ops.mutate_gene_at = vorel::PolynomialMutation<double>(box);
//   vorel::Nsga2<double> run(s, f, ops);
//   run.run(rules);
//
// Draws: every random choice, the operators' included, is a vorel::rand()
// draw on the thread that builds the object or calls cycle(), so a run is a
// function of that thread's seed (vorel::srand) and the settings. Scoring on
// several threads (Nsga2Settings::scoring_threads) changes nothing but the
// time, provided the fitness draws nothing.
//
// Checkpoints: save_checkpoint, load_checkpoint, encode_checkpoint and
// decode_checkpoint of vorel/checkpoint.hpp take an Nsga2 or an Nsga3.
//
// Islands: NsgaIslands (vorel/nsga_islands.hpp) and mpi::NsgaIslands
// (vorel/mpi.hpp) run Nsga2 or Nsga3 tribes as islands. PopulationMT does
// not take one, and the single-objective search Settings do not apply.
#ifndef VOREL_NSGA2_HPP
#define VOREL_NSGA2_HPP

#include "callback.hpp"
#include "detail/config.hpp"
#include "detail/cycle_guard.hpp"
#include "detail/gate.hpp"
#include "detail/nsga2_steps.hpp"
#include "detail/nsga3_niching.hpp"
#include "detail/run_driver.hpp"
#include "objectives.hpp"
#include "operators.hpp"
#include "pareto.hpp"
#include "random.hpp"
#include "stop_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vorel {

namespace detail {
template <class T> struct Nsga2CheckpointAccess;
template <class T> struct NsgaTribeAccess;
} // namespace detail

/// How survival picks from the front that does not fit whole.
enum class NsgaSurvival : int {
  /// As the papers define it: an Nsga2 keeps the members of largest
  /// crowding computed once over the front; an Nsga3 normalises by the
  /// hyperplane through the extreme points (see detail/nsga3_niching.hpp).
  paper = 0,
  /// With later corrections: an Nsga2 removes the member that adds least
  /// one at a time and works out its neighbours' shares again: on a
  /// feasible front of two objectives the hypervolume it alone dominates
  /// (as SMS-EMOA removes), otherwise its crowding (Kukkonen and Deb 2006);
  /// members equal in every objective to an earlier one go first. An Nsga3
  /// cuts each intercept down to the worst value of the fronts it niches
  /// over, falls back to that worst point (Blank, Deb and Roy 2019), and
  /// picks such copies last.
  refined = 1,
};

/// How an Nsga2 draws the two entrants of each crowded tournament.
enum class NsgaTournament : int {
  /// Each uniformly, with replacement.
  drawn = 0,
  /// From permutations of the population drawn at the start of each
  /// generation, two entrants after another, so that every member enters
  /// twice as Deb's own code runs the tournaments: less noise in who breeds.
  shuffled = 1,
};

/// What an Nsga2 is built with.
struct Nsga2Settings {
  /// Chromosomes kept per generation (mu), and children bred per
  /// generation (lambda = mu); 2 or more.
  int population = 100;
  /// Genes per chromosome, 1 or more.
  int length = 0;
  /// Which way each objective counts, one per objective, at least one:
  /// M = senses.size().
  std::vector<Objective> senses;
  /// Constraint values the fitness fills per chromosome (K), 0 or more.
  int constraints = 0;
  /// The crossover gate's rate per pair of children: one draw, accepted
  /// when rate >= draw / 32767 (as a tribe's gate).
  float crossover_rate = 0.9f;
  /// The crossover: Crossover::custom takes Callbacks::crossover, which
  /// must then be given; the others are the built-in ones and need it empty.
  Crossover crossover = Crossover::custom;
  /// The mutation gate's rate: per gene with mutate_gene or mutate_gene_at,
  /// per child with mutate. Left empty: 1 / length per gene, 1 per child.
  std::optional<float> mutation_rate;
  /// Threads that score each generation (the calling thread among them),
  /// for a fitness that draws nothing and may run concurrently; 1 or more.
  int scoring_threads = 1;
  /// The hypervolume's reference point, in the objectives' own senses (one
  /// value per objective, each worse than every point that should count).
  /// Needed for hypervolume() and for StopRules::stall_generations and
  /// hypervolume_stall.
  std::vector<double> reference;
  /// Keeps an archive of every feasible non-dominated point scored.
  bool archive = false;
  /// How survival picks from the front that does not fit whole.
  NsgaSurvival survival = NsgaSurvival::paper;
  /// How parents are drawn; an Nsga3 draws its own and takes only drawn.
  NsgaTournament tournament = NsgaTournament::drawn;
};

namespace detail {
/// Nsga3's directions, checked (detail/nsga2_impl.hpp).
inline std::vector<double> checked_directions(std::vector<double> d, const Nsga2Settings &s);
} // namespace detail

/// One generation's figures, for Nsga2::run's observer.
struct FrontStats {
  /// Cycles completed; 0 for the generation built by the constructor.
  int generation;
  /// Members of the current non-dominated front (see Nsga2::front()).
  std::size_t front_size;
  /// Feasible members of the population.
  std::size_t feasible;
  /// Hypervolume of the front's feasible members; NaN without a reference.
  double hypervolume;
  /// Fitness evaluations since construction.
  long long evaluations;
};

/// A chromosome kept in the archive, with its objectives as the fitness
/// gave them.
template <class T> struct ArchivedPoint {
  std::vector<T> genes;
  std::vector<double> objectives;
};

/// NSGA-II over chromosomes of genes of type T (default-constructible and
/// copy-assignable). Thread safety: one thread at a time; the fitness runs
/// on the scoring threads, every other callback on the calling thread.
template <class T> class Nsga2 {
public:
  /// Builds and scores the first generation: chromosome i filled by
  /// Callbacks::random (or gene by gene by random_gene or random_gene_at)
  /// and repaired, in order, then all of them scored.
  /// Operators: Callbacks::crossover when settings.crossover is custom;
  /// mutate (one gate per child), or mutate_gene or mutate_gene_at (one gate
  /// per gene).
  /// Throws std::invalid_argument, before drawing, for settings out of
  /// range, for no fitness or both fitness and batch, batch with
  /// scoring_threads above 1, a reference of the wrong size, no
  /// initialisation or more than one, no mutation or more than one, a
  /// crossover that contradicts settings.crossover, and for
  /// Callbacks::fitness or after_scoring given (single-objective callbacks
  /// that an Nsga2 cannot call); std::bad_alloc; what a callback throws.
  Nsga2(Nsga2Settings settings, MultiObjective<T> objectives, Callbacks<T> operators);

  /// One generation: mu children bred by crowded tournaments, crossover,
  /// mutation and repair, scored, then the best mu of parents and children
  /// kept. When a callback throws, the population is as it was (the draws
  /// made stay made), and the exception comes out. Throws
  /// std::overflow_error, before drawing, after INT_MAX cycles.
  void cycle();

  /// Runs cycle() until one of `rules` stops it, calling `observer` (when
  /// given) after each cycle; returns which. The loop is the tribes' (see
  /// StopRules). stall_generations counts cycles in which the hypervolume
  /// did not rise above its best of this run; hypervolume_stall, cycles in
  /// which it did not rise more than its tolerance above its mark. Throws
  /// std::invalid_argument, before any cycle, for rules that cannot stop a
  /// run, for StopRules::target and StopRules::observer (single-objective
  /// figures an Nsga2 has not; give `observer` instead), and for
  /// stall_generations or hypervolume_stall without
  /// Nsga2Settings::reference; otherwise what cycle() or the observer
  /// throws.
  StopReason run(const StopRules &rules, const Callback<bool(const FrontStats &)> &observer = {});

  /// Chromosomes kept (mu).
  int size() const noexcept { return mu; }
  /// Genes per chromosome.
  int length() const noexcept { return genes_per; }
  /// Objectives (M).
  int objectives() const noexcept { return static_cast<int>(m); }
  /// Cycles completed.
  int generations() const noexcept { return cycles; }
  /// Fitness evaluations since construction.
  long long evaluations() const noexcept { return evaluated; }

  /// Chromosome `i`'s genes. Precondition: 0 <= i < size(). Valid until the
  /// next cycle().
  const T *genes(int i) const noexcept { return current.genes_of(at(i)); }
  /// Chromosome `i`'s objectives as the fitness gave them (M values); this
  /// and the accessors below take the same precondition and stay valid as
  /// long.
  const double *scores(int i) const noexcept { return current.scores_of(at(i)); }
  /// Chromosome `i`'s constraint values (K values).
  const double *constraint_values(int i) const noexcept { return current.constraints_of(at(i)); }
  /// Chromosome `i`'s total violation; 0 when feasible.
  double violation(int i) const noexcept { return current.violation[at(i)]; }
  /// Chromosome `i`'s front (0 for the best) under constrained domination.
  int rank(int i) const noexcept { return ranking.rank[at(i)]; }
  /// Chromosome `i`'s crowding distance within its front, as survival
  /// computed it over parents and children.
  double crowding(int i) const noexcept { return ranking.crowding[at(i)]; }
  /// Indices of rank 0: the non-dominated feasible chromosomes, or when
  /// none is feasible, those of least violation.
  std::vector<int> front() const;
  /// Hypervolume of the front's feasible members against
  /// Nsga2Settings::reference. Throws std::logic_error without a reference.
  double hypervolume() const;
  /// The current generation's figures.
  FrontStats statistics() const;
  /// Every feasible non-dominated point scored since construction, with
  /// objectives negated where maximised (the archive minimises). Throws
  /// std::logic_error unless Nsga2Settings::archive is set.
  const ParetoArchive<ArchivedPoint<T>> &archive() const;

protected:
  /// Survival by niching around `directions` (M values each) when there
  /// are any, as Nsga3 builds it; by crowding otherwise.
  Nsga2(Nsga2Settings settings, std::vector<double> directions, MultiObjective<T> objectives,
        Callbacks<T> operators);

private:
  friend struct detail::Nsga2CheckpointAccess<T>;
  // Builds island tribes, and moves migrants in and out.
  friend struct detail::NsgaTribeAccess<T>;

  std::size_t at(int i) const noexcept { return static_cast<std::size_t>(i); }
  std::size_t length_z() const noexcept { return static_cast<std::size_t>(genes_per); }
  void fill_first_generation();
  void rank_current();
  void start_archive();
  void fill_random(T *c);
  void mutate(T *c);
  std::size_t parent() const;
  void breed(detail::Members<T> &children);
  void score(detail::Members<T> &members);
  void minimised(const double *raw, std::size_t count, std::vector<double> &out) const;
  void remember(const detail::Members<T> &members);

  Nsga2Settings settings;
  std::vector<double> directions;
  MultiObjective<T> f;
  Callbacks<T> ops;
  int mu;
  int genes_per;
  std::size_t m;
  std::size_t k;
  int crossover_threshold;
  int mutation_threshold;
  detail::MultiScoring<T> scoring;
  detail::Members<T> current;
  detail::Ranking ranking;
  // Each member's standing within its front for migration (higher is
  // better), as the last migration step worked it out.
  std::vector<double> standing;
  std::optional<ParetoArchive<ArchivedPoint<T>>> archived;
  int cycles = 0;
  long long evaluated = 0;
  // Set while cycle() runs, so that a checkpoint load from a callback is refused.
  bool cycling = false;
};

/// NSGA-III (Deb and Jain 2014): an Nsga2 whose survival fills the front
/// that does not fit whole by niching around reference directions in the
/// normalised objective space instead of by crowding, and whose parents are
/// drawn uniformly (with constraints, the less violating of two drawn, as
/// Jain and Deb 2014 choose them). Meant for three objectives or more,
/// with about as many chromosomes as directions (das_dennis_directions or
/// two_layer_directions of vorel/pareto.hpp). What it does beyond the
/// paper: see detail/nsga3_niching.hpp. crowding() is computed all the same
/// but takes no part. It holds nothing beyond its Nsga2.
template <class T> class Nsga3 final : public Nsga2<T> {
public:
  /// As Nsga2's constructor, with `directions`: M values each, every value
  /// finite and 0 or more, each direction's sum above 0. Throws
  /// std::invalid_argument for directions that are none or not of that
  /// shape, and what Nsga2's constructor throws.
  Nsga3(Nsga2Settings s, std::vector<double> dirs, MultiObjective<T> objectives,
        Callbacks<T> operators)
      : Nsga2<T>(s, detail::checked_directions(std::move(dirs), s), std::move(objectives),
                 std::move(operators)) {}
};

} // namespace vorel

#include "detail/nsga2_impl.hpp"

#endif // VOREL_NSGA2_HPP
