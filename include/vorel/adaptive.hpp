// Operators for bounded floating-point genes that adapt to the problem as the
// run goes: self-adaptive Gaussian mutation (each chromosome carries its own
// step sizes), differential variation (DE/rand/1 and current-to-pbest/1,
// from the generation being bred) and a crossover that learns the
// landscape's rotation from the best parents (their covariance's
// eigenvectors).
//
//   const vorel::Bounds<double> box(30, -5.12, 5.12);
//   vorel::Callbacks<double> c;
//   c.fitness = [&](double *x) { return static_cast<float>(f(x)); };
//   c.random_gene_at = vorel::UniformInBounds<double>(box);
//   vorel::DifferentialVariation<double>(box).install(c);
//   vorel::Population<double> tribe(100, 30, c);
//   tribe.set_mutation_rate(1.0f);   // every child a trial
//   tribe.set_crossover_rate(0.0f);  // the trial is the variation
//
// Each keeps its results within the bounds, draws with vorel::rand() only
// (so it follows the seed and each tribe's stream, whatever the threads),
// keeps no state from one cycle to the next outside the chromosomes (so a
// checkpoint resumes a run exactly), and may serve several tribes at once
// (PopulationMT's tribes share it). The two that learn from the generation
// take it through Callbacks::before_breeding, on the thread that breeds
// each cycle; install() sets every member an operator needs and refuses
// callbacks that already hold one, so nothing is silently replaced.
// Islands take them in the Callbacks of their constructor, every island's
// tribe served on its own.
#ifndef VOREL_ADAPTIVE_HPP
#define VOREL_ADAPTIVE_HPP

#include "callback.hpp"
#include "detail/adaptive.hpp"
#include "detail/config.hpp"
#include "detail/draws.hpp"
#include "generation_view.hpp"
#include "real.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vorel {

namespace detail {

/// Refuses callbacks whose `member` is already set: std::invalid_argument
/// naming the operator and the member.
template <class Member> void refuse_taken(const Member &member, const char *message) {
  if (member) {
    throw std::invalid_argument(message);
  }
}

} // namespace detail

/// Self-adaptive Gaussian mutation with log-normal step sizes, one per gene,
/// carried with the chromosome. Layout: a chromosome of 2 × n genes for n
/// values; genes 0 to n - 1 are the values (within `bounds`, what the
/// fitness reads), genes n to 2n - 1 their steps, each a fraction of its
/// value's range, within [min_step, max_step]. A mutation first draws one
/// normal deviate g for the chromosome and one z_i per gene, sets
/// step_i ← step_i × exp(g / sqrt(2n) + z_i / sqrt(2 sqrt(n))), then moves
/// value i by step_i × range_i × a fresh normal deviate; a value that leaves
/// its bounds comes back halfway from where it was to the bound it passed.
/// Four draws per deviate, 2n + 1 deviates. Use it as the tribe's mutation
/// under a mutation rate of 1, with random() as its initialisation and
/// recombination() (or any crossover that keeps each step with its layout
/// place) as its crossover.
template <class T> class SelfAdaptiveGaussian {
public:
  /// Values within `bounds`, steps starting at `initial_step` and kept within
  /// [min_step, max_step] (fractions of each value's range). Throws
  /// std::invalid_argument unless 0 < min_step <= initial_step <= max_step,
  /// all finite.
  explicit SelfAdaptiveGaussian(Bounds<T> bounds, double initial_step = 0.1, double min_step = 1e-9,
                                double max_step = 1.0)
      : box(std::move(bounds)), start(checked_steps(initial_step, min_step, max_step)),
        least(min_step), most(max_step), global(1.0 / std::sqrt(2.0 * box.size())),
        local(1.0 / std::sqrt(2.0 * std::sqrt(static_cast<double>(box.size())))) {}

  /// Genes per chromosome: twice the values.
  int length() const noexcept { return 2 * box.size(); }

  /// Mutates chromosome `c` (length() genes) in place.
  void operator()(T *c) const {
    const int n = box.size();
    const double shared = global * detail::draw_normal();
    for (int i = 0; i < n; ++i) {
      const double step =
          static_cast<double>(c[n + i]) * std::exp(shared + local * detail::draw_normal());
      c[n + i] = static_cast<T>(step_within(step));
      const double range = static_cast<double>(box.upper(i)) - box.lower(i);
      const double from = box.clamp(i, c[i]);
      const double to = from + static_cast<double>(c[n + i]) * range * detail::draw_normal();
      c[i] = detail::back_within(box, i, to, from);
    }
  }

  /// The initialisation: values uniform within their bounds (two draws
  /// each), every step initial_step. For Callbacks::random; made for
  /// length() genes, so a tribe of another length refuses it.
  Callback<void(T *)> random() const { return Start{*this}; }

  /// A crossover for this layout: each value goes to either child with even
  /// odds (one draw, exchanged below 16384) and both children take the
  /// geometric mean of the parents' steps for it. For Callbacks::crossover;
  /// made for length() genes, as random() is.
  Callback<void(T *, T *)> recombination() const { return Recombine{*this}; }

  /// Sets `c.random`, `c.crossover` and `c.mutate` to this operator's.
  /// Throws std::invalid_argument, changing nothing, when any is set.
  void install(Callbacks<T> &c) const {
    const char *taken =
        "vorel: self-adaptive Gaussian mutation sets random, crossover and mutate; one is set";
    detail::refuse_taken(c.random, taken);
    detail::refuse_taken(c.crossover, taken);
    detail::refuse_taken(c.mutate, taken);
    c.random = random();
    c.crossover = recombination();
    c.mutate = *this;
  }

private:
  struct Start;
  struct Recombine;

  // The initial step, once the three are known to be in order and finite.
  static double checked_steps(double initial, double least, double most) {
    if (!(std::isfinite(least) && std::isfinite(most) && least > 0.0 && least <= initial &&
          initial <= most)) {
      throw std::invalid_argument(
          "vorel: self-adaptive steps need 0 < min_step <= initial_step <= max_step, finite");
    }
    return initial;
  }

  // A step within [least, most]; a NaN becomes the least.
  double step_within(double step) const noexcept {
    return !(step >= least) ? least : std::min(step, most);
  }

  Bounds<T> box;
  double start;
  double least;
  double most;
  double global;
  double local;
};

template <class T> struct SelfAdaptiveGaussian<T>::Start {
  SelfAdaptiveGaussian self;
  int length() const noexcept { return self.length(); }
  void operator()(T *c) const {
    const int n = self.box.size();
    for (int i = 0; i < n; ++i) {
      const double low = self.box.lower(i);
      const double span = static_cast<double>(self.box.upper(i)) - low;
      c[i] = self.box.clamp(i, static_cast<T>(low + span * detail::draw_unit()));
      c[n + i] = static_cast<T>(self.start);
    }
  }
};

template <class T> struct SelfAdaptiveGaussian<T>::Recombine {
  SelfAdaptiveGaussian self;
  int length() const noexcept { return self.length(); }
  void operator()(T *a, T *b) const {
    const int n = self.box.size();
    for (int i = 0; i < n; ++i) {
      if (vorel::rand() < 16384) {
        std::swap(a[i], b[i]);
      }
      // Root by root, so that neither a product past the largest double
      // nor one below the smallest can take the mean out of range.
      const double mean = self.step_within(std::sqrt(static_cast<double>(a[n + i])) *
                                           std::sqrt(static_cast<double>(b[n + i])));
      a[n + i] = static_cast<T>(mean);
      b[n + i] = static_cast<T>(mean);
    }
  }
};

/// Which differential variation builds a trial.
enum class DifferentialStrategy : int {
  /// v = x_r1 + F (x_r2 - x_r3), three distinct slots other than the target.
  rand_1 = 0,
  /// v = x_t + F (x_pbest - x_t) + F (x_r1 - x_r2): x_pbest one of the
  /// best_share best (uniformly), r1 and r2 distinct slots other than t.
  current_to_pbest_1 = 1,
};

/// How DifferentialVariation chooses F and CR for a trial.
enum class DifferentialAdaptation : int {
  /// The options' weight and crossover for every trial.
  none = 0,
  /// Self-adaptation as in jDE: every chromosome carries its own F and CR
  /// as two genes after its values (F at length n, CR at n + 1, for n
  /// bounds), starting at the options' weight and crossover. A trial
  /// takes its target's, each drawn anew with the odds `renewal` (F
  /// uniform in [0.1, 1), CR in [0, 1)), and carries what it used: a trial
  /// that survives keeps them, a target that wins keeps its own. Fixed F and
  /// CR suit some landscapes and stall on others; carried ones follow the
  /// trials that succeed.
  jde = 1,
};

/// The parameters of DifferentialVariation.
struct DifferentialOptions {
  DifferentialStrategy strategy = DifferentialStrategy::rand_1;
  /// F, the weight of a difference: above 0, at most 2 (jde: the first F).
  double weight = 0.5;
  /// CR, each gene's odds of coming from v rather than the target: 0 to 1
  /// (jde: the first CR).
  double crossover = 0.9;
  /// For current_to_pbest_1: the share of the generation x_pbest comes
  /// from, above 0, at most 1 (at least one chromosome).
  double best_share = 0.1;
  DifferentialAdaptation adaptation = DifferentialAdaptation::none;
  /// For jde: a trial's odds of drawing a new F, and of drawing a new CR
  /// (τ1 = τ2), 0 to 1; a float, as the tribes' rates are.
  float renewal = 0.1f;
};

/// Differential evolution as the tribe's mutation and survival. At the start
/// of a cycle (before_breeding) it copies the generation; the m-th child
/// the cycle mutates becomes the trial of target m (slot m of that
/// generation): v built by the strategy, then binomial crossover with the
/// target (one draw for the gene that always comes from v, one per gene
/// against CR), each gene that leaves its bounds brought back halfway from
/// the target's value to the bound. The difference slots are drawn
/// uniformly (one draw each, drawn again when they coincide). Under jde a
/// trial first draws its F and CR: one draw for F's renewal and, when
/// renewed, two for its value; then the same for CR; then the rest as
/// above. After scoring (after_scoring), a target that scores strictly
/// better than its trial (or a number against a NaN) takes the trial's
/// slot back with its score (and, under jde, its F and CR): the one-to-one
/// survival of differential evolution, no fitness call. The selected
/// parents and crossover of the cycle are overwritten, so set the
/// crossover rate to 0 and leave elitism off (survival keeps the best);
/// each child must be a trial: a mutation rate of 1. Needs a tribe of at
/// least 4 (rand_1) or 3 (current_to_pbest_1). All it learns is in the
/// chromosomes, so checkpoints and migration carry it.
template <class T> class DifferentialVariation {
public:
  /// Over `bounds`, one value per bound. Throws std::invalid_argument for
  /// options outside their ranges.
  explicit DifferentialVariation(Bounds<T> bounds, DifferentialOptions options = {})
      : shared(std::make_shared<const Shared>(Shared{std::move(bounds), checked(options)})) {}

  /// Genes per chromosome: the bounds' size, and two more under jde.
  int length() const noexcept { return shared->length(); }

  /// The initialisation: values uniform within their bounds (drawn as
  /// UniformInBounds draws them), then under jde F = weight and
  /// CR = crossover. For Callbacks::random; made for length() genes, so a
  /// tribe of another length refuses it.
  Callback<void(T *)> random() const { return Start{shared, UniformInBounds<T>(shared->box)}; }

  /// Sets `c.before_breeding`, `c.mutate` and `c.after_scoring`, and under
  /// jde `c.random` too (the values alone have no room for F and CR).
  /// Throws std::invalid_argument, changing nothing, when any is set, or
  /// under jde when random_gene or random_gene_at is.
  void install(Callbacks<T> &c) const {
    const char *taken = "vorel: differential variation sets before_breeding, mutate and "
                        "after_scoring; one is set";
    detail::refuse_taken(c.before_breeding, taken);
    detail::refuse_taken(c.mutate, taken);
    detail::refuse_taken(c.after_scoring, taken);
    const std::shared_ptr<const Shared> s = shared;
    if (s->adapts()) {
      const char *starts = "vorel: differential variation under jde sets random (values, F and "
                           "CR); random, random_gene or random_gene_at is set";
      detail::refuse_taken(c.random, starts);
      detail::refuse_taken(c.random_gene, starts);
      detail::refuse_taken(c.random_gene_at, starts);
      c.random = random();
    }
    c.before_breeding = [s](const ParentsView<T> &view) { s->take(view); };
    c.mutate = [s](T *child) { s->trial(child); };
    c.after_scoring = [s](GenerationView<T> &view) { s->survive(view); };
  }

private:
  struct Copy : detail::ParentsCopy<T> {
    std::vector<T> trials;
    std::vector<double> v; // the mutant vector of the trial being built
    int made = 0;
    int children = 0; // trials the cycle must make
  };

  struct Shared;

  // The initialisation, which tells the length it writes.
  struct Start {
    std::shared_ptr<const Shared> s;
    UniformInBounds<T> uniform;
    void operator()(T *c) const { s->initialise(uniform, c); }
    int length() const noexcept { return s->length(); }
  };

  // What a trial uses: F and CR.
  struct Control {
    double weight;
    double crossover;
  };

  struct Shared {
    Bounds<T> box;
    DifferentialOptions options;

    bool adapts() const noexcept { return options.adaptation == DifferentialAdaptation::jde; }
    int length() const noexcept { return box.size() + (adapts() ? 2 : 0); }
    void initialise(const UniformInBounds<T> &uniform, T *c) const;
    void take(const ParentsView<T> &view) const;
    void check_controls(Copy &p) const;
    void trial(T *child) const;
    void survive(GenerationView<T> &view) const;
    /// The F and CR of target's trial, written into `out` under jde.
    Control control(const Copy &p, int target, T *out) const;
    void build(Copy &p, int target, T *out) const;
    /// Draws the strategy's partners of `target` and puts its mutant vector in p.v.
    void mutant(Copy &p, int target, double f) const;
  };

  static DifferentialOptions checked(const DifferentialOptions &o) {
    if (o.strategy != DifferentialStrategy::rand_1 &&
        o.strategy != DifferentialStrategy::current_to_pbest_1) {
      throw std::invalid_argument("vorel: differential variation: no such strategy");
    }
    if (!(o.weight > 0.0 && o.weight <= 2.0)) {
      throw std::invalid_argument(
          "vorel: differential variation needs a weight above 0, at most 2");
    }
    detail::checked_probability(o.crossover,
                                "vorel: differential variation's crossover must be from 0 to 1");
    if (!(o.best_share > 0.0 && o.best_share <= 1.0)) {
      throw std::invalid_argument(
          "vorel: differential variation's best_share must be above 0, at most 1");
    }
    if (o.adaptation != DifferentialAdaptation::none &&
        o.adaptation != DifferentialAdaptation::jde) {
      throw std::invalid_argument("vorel: differential variation: no such adaptation");
    }
    detail::checked_probability(o.renewal,
                                "vorel: differential variation's renewal must be from 0 to 1");
    return o;
  }

  std::shared_ptr<const Shared> shared;
};

namespace detail {

/// Whether F and CR are ones differential variation takes: F above 0, at
/// most 2, CR from 0 to 1.
inline bool differential_controls(double f, double cr) noexcept {
  return f > 0.0 && f <= 2.0 && cr >= 0.0 && cr <= 1.0;
}

/// Two distinct slots below `size`, neither `target`, drawn uniformly (one
/// draw each, drawn again when they coincide), then a third when `three`.
inline void distinct_partners(int size, int target, bool three, int (&r)[3]) {
  const auto other = [size](std::initializer_list<int> taken) {
    for (;;) {
      const int k = draw_below(size);
      if (std::find(taken.begin(), taken.end(), k) == taken.end()) {
        return k;
      }
    }
  };
  r[0] = other({target});
  r[1] = other({target, r[0]});
  r[2] = three ? other({target, r[0], r[1]}) : -1;
}

} // namespace detail

template <class T>
void DifferentialVariation<T>::Shared::initialise(const UniformInBounds<T> &uniform, T *c) const {
  const int n = box.size();
  for (int i = 0; i < n; ++i) {
    c[i] = uniform(i);
  }
  if (adapts()) {
    c[n] = static_cast<T>(options.weight);
    c[n + 1] = static_cast<T>(options.crossover);
  }
}

template <class T> void DifferentialVariation<T>::Shared::take(const ParentsView<T> &view) const {
  const int least = options.strategy == DifferentialStrategy::rand_1 ? 4 : 3;
  if (view.size() < least) {
    throw std::invalid_argument("vorel: differential variation needs a bigger tribe (4 for "
                                "rand_1, 3 for current_to_pbest_1)");
  }
  if (view.length() != length()) {
    throw std::invalid_argument(
        adapts() ? "vorel: differential variation under jde needs a tribe of the bounds' length "
                   "+ 2 (F and CR)"
                 : "vorel: differential variation's bounds and the tribe's length differ");
  }
  Copy &p = detail::thread_copy<Copy>();
  p.take(view, this);
  check_controls(p);
  p.trials.resize(p.genes.size());
  p.v.resize(static_cast<std::size_t>(box.size()));
  p.made = 0;
  p.children = view.children();
}

template <class T> void DifferentialVariation<T>::Shared::check_controls(Copy &p) const {
  if (!adapts()) {
    return;
  }
  const int n = box.size();
  for (int i = 0; i < p.size; ++i) {
    const T *x = p.chromosome(i);
    if (!detail::differential_controls(x[n], x[n + 1])) {
      p.owner = nullptr;
      throw std::invalid_argument(
          "vorel: differential variation under jde found a chromosome whose F (above 0, at "
          "most 2) or CR (0 to 1), its last two genes, is out of range");
    }
  }
}

template <class T> void DifferentialVariation<T>::Shared::trial(T *child) const {
  Copy &p = detail::thread_copy<Copy>();
  detail::check_hooked(p.owner, this,
                       "vorel: differential variation's mutation runs only in a cycle of a "
                       "tribe it was installed in (before_breeding not called)");
  if (p.made >= p.size) {
    throw std::logic_error("vorel: differential variation: more trials than targets in a cycle");
  }
  T *out = p.trials.data() + static_cast<std::size_t>(p.made) * static_cast<std::size_t>(p.length);
  build(p, p.made, out);
  std::copy_n(out, p.length, child);
  ++p.made;
}

template <class T>
typename DifferentialVariation<T>::Control
DifferentialVariation<T>::Shared::control(const Copy &p, int target, T *out) const {
  if (!adapts()) {
    return {options.weight, options.crossover};
  }
  const int n = box.size();
  const T *x = p.chromosome(target);
  const int renew = detail::draw_threshold(options.renewal);
  // Stored as T and read back, so that a trial uses exactly what it carries.
  out[n] = vorel::rand() < renew ? static_cast<T>(0.1 + 0.9 * detail::draw_unit()) : x[n];
  out[n + 1] = vorel::rand() < renew ? static_cast<T>(detail::draw_unit()) : x[n + 1];
  return {static_cast<double>(out[n]), static_cast<double>(out[n + 1])};
}

template <class T>
void DifferentialVariation<T>::Shared::mutant(Copy &p, int target, double f) const {
  const bool rand_1 = options.strategy == DifferentialStrategy::rand_1;
  const int n = box.size();
  std::vector<double> &v = p.v;
  if (rand_1) {
    int r[3];
    detail::distinct_partners(p.size, target, true, r);
    const T *a = p.chromosome(r[0]);
    const T *b = p.chromosome(r[1]);
    const T *c = p.chromosome(r[2]);
    for (int j = 0; j < n; ++j) {
      v[static_cast<std::size_t>(j)] = a[j] + f * (static_cast<double>(b[j]) - c[j]);
    }
    return;
  }
  const int top = std::max(1, static_cast<int>(std::lround(options.best_share * p.size)));
  const T *best = p.chromosome(p.ranked[static_cast<std::size_t>(detail::draw_below(top))]);
  int r[3];
  detail::distinct_partners(p.size, target, false, r);
  const T *x = p.chromosome(target);
  const T *a = p.chromosome(r[0]);
  const T *b = p.chromosome(r[1]);
  for (int j = 0; j < n; ++j) {
    v[static_cast<std::size_t>(j)] =
        x[j] + f * (static_cast<double>(best[j]) - x[j]) + f * (static_cast<double>(a[j]) - b[j]);
  }
}

template <class T> void DifferentialVariation<T>::Shared::build(Copy &p, int target, T *out) const {
  const Control use = control(p, target, out);
  mutant(p, target, use.weight);
  const int n = box.size();
  const T *x = p.chromosome(target);
  const std::vector<double> &v = p.v;
  const int always = detail::draw_below(n);
  const int gate = detail::draw_threshold(use.crossover);
  for (int j = 0; j < n; ++j) {
    const bool from_v = vorel::rand() < gate || j == always;
    out[j] = from_v ? detail::back_within(box, j, v[static_cast<std::size_t>(j)], x[j]) : x[j];
  }
}

template <class T> void DifferentialVariation<T>::Shared::survive(GenerationView<T> &view) const {
  Copy &p = detail::thread_copy<Copy>();
  if (p.owner != this) {
    return; // the first generation, scored at construction: no trials yet
  }
  const int made = p.made;
  p.owner = nullptr;
  const int first = view.size() - made;
  bool trials = made == p.children;
  for (int m = 0; m < made && trials; ++m) {
    const T *trial =
        p.trials.data() + static_cast<std::size_t>(m) * static_cast<std::size_t>(p.length);
    trials = std::equal(trial, trial + p.length, view.chromosome(first + m));
  }
  if (!trials) {
    throw std::logic_error("vorel: differential variation needs every child to be its trial: "
                           "a mutation rate of 1 and no other mutation");
  }
  for (int m = 0; m < made; ++m) {
    const float held = p.score[static_cast<std::size_t>(m)];
    if (detail::beats(p.objective, held, view.score(first + m))) {
      std::copy_n(p.chromosome(m), p.length, view.chromosome(first + m));
      view.set_score(first + m, held);
    }
  }
}

/// Simulated binary crossover in the generation's own coordinates: at the
/// start of each cycle (before_breeding) it takes the best half of the
/// generation (at least 2; NaN scores last), weighs them by rank as
/// evolution strategies do, and finds the eigenvectors of their weighted
/// covariance around their weighted mean m (cyclic Jacobi rotations). Each
/// crossover writes both parents in that basis, y = B^T (x - m), recombines
/// each coordinate as unbounded SBX does (one draw for the gate against
/// gene_rate, one for the spread, one for the exchange, as
/// SimulatedBinaryCrossover draws them), and writes the children back,
/// x = m + B y; a gene that leaves its bounds comes back halfway from its
/// parent's value to the bound it passed. On a rotated, ill-conditioned
/// landscape the best parents spread along its valleys, so the children do
/// too, where a crossover gene by gene breaks every such step. The basis
/// costs O(n² × size + n³) per cycle, a crossover O(n²).
template <class T> class EigenCrossover {
public:
  /// Over `bounds`, one gene per bound. Throws std::invalid_argument for an
  /// eta that is negative or not finite, or a gene_rate outside 0 to 1.
  explicit EigenCrossover(Bounds<T> bounds, double eta = 5.0, double gene_rate = 0.5)
      : shared(std::make_shared<const Shared>(
            Shared{std::move(bounds),
                   detail::checked_index(eta, "vorel: eigen crossover needs an eta of 0 or more"),
                   detail::draw_threshold(detail::checked_probability(
                       gene_rate, "vorel: eigen crossover's gene_rate must be from 0 to 1"))})) {}

  /// Sets `c.before_breeding` and `c.crossover`. Throws
  /// std::invalid_argument, changing nothing, when either is set.
  void install(Callbacks<T> &c) const {
    const char *taken = "vorel: eigen crossover sets before_breeding and crossover; one is set";
    detail::refuse_taken(c.before_breeding, taken);
    detail::refuse_taken(c.crossover, taken);
    const std::shared_ptr<const Shared> s = shared;
    c.before_breeding = [s](const ParentsView<T> &view) { s->learn(view); };
    c.crossover = [s](T *a, T *b) { s->cross(a, b); };
  }

private:
  struct Basis {
    const void *owner = nullptr;
    int n = 0;
    std::vector<double> mean;
    std::vector<double> vectors; // row-major; column k the k-th eigenvector
    std::vector<double> ya, yb, xa, xb;
  };

  struct Shared {
    Bounds<T> box;
    double eta;
    int gate;

    void learn(const ParentsView<T> &view) const;
    void cross(T *a, T *b) const;
  };

  std::shared_ptr<const Shared> shared;
};

template <class T> void EigenCrossover<T>::Shared::learn(const ParentsView<T> &view) const {
  const int n = box.size();
  if (view.length() != n) {
    throw std::invalid_argument("vorel: eigen crossover's bounds and the tribe's length differ");
  }
  detail::ParentsCopy<T> &p = detail::thread_copy<detail::ParentsCopy<T>>();
  p.take(view, this);
  Basis &b = detail::thread_copy<Basis>();
  b.owner = nullptr;
  b.n = n;
  std::vector<double> covariance;
  detail::weighted_covariance(p, std::min(view.size(), std::max(2, view.size() / 2)), b.mean,
                              covariance);
  if (!detail::symmetric_eigenvectors(covariance, n, b.vectors)) {
    throw std::domain_error("vorel: eigen crossover: the parents' covariance is not finite");
  }
  for (auto *v : {&b.ya, &b.yb, &b.xa, &b.xb}) {
    v->resize(static_cast<std::size_t>(n));
  }
  b.owner = this;
}

template <class T> void EigenCrossover<T>::Shared::cross(T *a, T *b) const {
  Basis &e = detail::thread_copy<Basis>();
  detail::check_hooked(e.owner, this,
                       "vorel: eigen crossover runs only in a tribe it was installed in "
                       "(before_breeding never called on this thread)");
  const int n = e.n;
  for (int i = 0; i < n; ++i) {
    e.xa[static_cast<std::size_t>(i)] = box.clamp(i, a[i]);
    e.xb[static_cast<std::size_t>(i)] = box.clamp(i, b[i]);
  }
  detail::into_basis(e.vectors, e.mean, e.xa, e.ya);
  detail::into_basis(e.vectors, e.mean, e.xb, e.yb);
  for (int k = 0; k < n; ++k) {
    if (vorel::rand() >= gate) {
      continue;
    }
    double &y1 = e.ya[static_cast<std::size_t>(k)];
    double &y2 = e.yb[static_cast<std::size_t>(k)];
    const double beta = detail::sbx_spread(detail::draw_unit(), eta);
    const double c1 = 0.5 * ((1.0 + beta) * y1 + (1.0 - beta) * y2);
    const double c2 = 0.5 * ((1.0 - beta) * y1 + (1.0 + beta) * y2);
    const bool swapped = vorel::rand() < 16384;
    y1 = swapped ? c2 : c1;
    y2 = swapped ? c1 : c2;
  }
  for (int i = 0; i < n; ++i) {
    a[i] = detail::back_within(box, i, detail::out_of_basis(e.vectors, e.mean, e.ya, i),
                               e.xa[static_cast<std::size_t>(i)]);
    b[i] = detail::back_within(box, i, detail::out_of_basis(e.vectors, e.mean, e.yb, i),
                               e.xb[static_cast<std::size_t>(i)]);
  }
}

} // namespace vorel

#endif // VOREL_ADAPTIVE_HPP
