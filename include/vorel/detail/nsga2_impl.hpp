// The member functions of vorel::Nsga2 (vorel/nsga2.hpp).
#ifndef VOREL_DETAIL_NSGA2_IMPL_HPP
#define VOREL_DETAIL_NSGA2_IMPL_HPP

#include "../nsga2.hpp"

namespace vorel {

namespace detail {

// Runs a multi-objective genetic search. Construction refuses bad settings with
// std::invalid_argument, then fills, scores and ranks a first generation; each cycle() breeds one
// child per parent, scores the children, ranks both sets together and keeps half. Parent choice,
// front(), hypervolume() and statistics() read `current` and `ranking`, which share one index per
// member and so must be replaced together. A non-empty `directions` switches parent choice and
// survival from crowding to niching. run() hands the engine to the shared driver through
// FrontSteps, which turns generations and hypervolume into what the stop rules ask for.
inline void refuse(bool wrong, const char *message) {
  if (wrong) {
    throw std::invalid_argument(message);
  }
}

/// Refuses settings out of range.
inline void refuse_nsga2_settings(const Nsga2Settings &s) {
  refuse(s.population < 2, "vorel: Nsga2 needs a population of 2 or more");
  refuse(s.length < 1, "vorel: Nsga2 needs chromosomes of 1 gene or more");
  refuse(s.senses.empty(), "vorel: Nsga2 needs at least one objective (Nsga2Settings::senses)");
  refuse(s.constraints < 0, "vorel: Nsga2Settings::constraints must be 0 or more");
  refuse(s.scoring_threads < 1, "vorel: Nsga2Settings::scoring_threads must be 1 or more");
  // An enum class can hold a value outside its named ones through a cast, so both enums are
  // compared with each value that cycle() and breed() tell apart.
  refuse(s.survival != NsgaSurvival::paper && s.survival != NsgaSurvival::refined,
         "vorel: Nsga2Settings::survival must be NsgaSurvival::paper or refined");
  refuse(s.tournament != NsgaTournament::drawn && s.tournament != NsgaTournament::shuffled,
         "vorel: Nsga2Settings::tournament must be NsgaTournament::drawn or shuffled");
  refuse(!s.reference.empty() && s.reference.size() != s.senses.size(),
         "vorel: Nsga2Settings::reference needs one value per objective");
  for (const double r : s.reference) {
    refuse(!std::isfinite(r), "vorel: Nsga2Settings::reference must be finite");
  }
}

/// Refuses a fitness and operators that an Nsga2 cannot call as `s` says.
template <class T>
void refuse_nsga2_callbacks(const Nsga2Settings &s, const MultiObjective<T> &f,
                            const Callbacks<T> &c) {
  // Each `!` turns a callback into a bool, so the two sides are equal when both are given or both
  // are empty; exactly one passes.
  refuse(!f.fitness == !f.batch, "vorel: Nsga2 needs one of MultiObjective::fitness and batch");
  refuse(f.batch && s.scoring_threads > 1,
         "vorel: MultiObjective::batch scores on the calling thread; it does not take "
         "Nsga2Settings::scoring_threads above 1");
  refuse(static_cast<bool>(c.fitness),
         "vorel: Nsga2 scores with MultiObjective; Callbacks::fitness (one score) must be empty");
  refuse(static_cast<bool>(c.after_scoring),
         "vorel: Callbacks::after_scoring works on a single-objective GenerationView; Nsga2 does "
         "not take it");
  // Counts the callbacks that are set: random with random_gene gives 2 and none gives 0, both
  // refused. fill_random() relies on this, since it calls random_gene_at without testing it.
  const int inits = int{static_cast<bool>(c.random)} + int{static_cast<bool>(c.random_gene)} +
                    int{static_cast<bool>(c.random_gene_at)};
  refuse(inits != 1, "vorel: Nsga2 needs exactly one of Callbacks::random, random_gene and "
                     "random_gene_at");
  const int mutations = int{static_cast<bool>(c.mutate)} + int{static_cast<bool>(c.mutate_gene)} +
                        int{static_cast<bool>(c.mutate_gene_at)};
  refuse(mutations != 1, "vorel: Nsga2 needs exactly one of Callbacks::mutate, mutate_gene and "
                         "mutate_gene_at");
  refuse(s.crossover == Crossover::custom && !c.crossover,
         "vorel: Nsga2Settings::crossover custom needs Callbacks::crossover");
  refuse(s.crossover != Crossover::custom && c.crossover,
         "vorel: Callbacks::crossover is given but Nsga2Settings::crossover names a built-in one");
}

/// The settings, after refusing what an Nsga2 cannot run.
template <class T>
Nsga2Settings checked_nsga2(Nsga2Settings s, const MultiObjective<T> &f, const Callbacks<T> &c) {
  // The settings go first, so the callback checks see values already in range. Returning them lets
  // the constructor initialise `settings` from the result, before any other member is derived from
  // it.
  refuse_nsga2_settings(s);
  refuse_nsga2_callbacks(s, f, c);
  return s;
}

/// Nsga3's reference directions, after refusing those that are none or not
/// of M finite values 0 or more, not all zeros, each.
inline std::vector<double> checked_directions(std::vector<double> d, const Nsga2Settings &s) {
  const std::size_t m = s.senses.size();
  // `m == 0` must stay first, as it keeps the remainder from dividing by zero. With 3 objectives,
  // 7 values leave a remainder of 1 and are refused.
  refuse(m == 0 || d.empty() || d.size() % m != 0,
         "vorel: Nsga3 needs reference directions of one value per objective each");
  for (std::size_t i = 0; i < d.size(); i += m) {
    double sum = 0;
    for (std::size_t j = 0; j < m; ++j) {
      refuse(!std::isfinite(d[i + j]) || d[i + j] < 0,
             "vorel: an Nsga3 reference direction's values must be finite, 0 or more");
      sum += d[i + j];
    }
    // No value is negative by now, so none can cancel another and a sum of 0 means that every
    // value is 0.
    refuse(!(sum > 0), "vorel: an Nsga3 reference direction must not be all zeros");
  }
  return d;
}

/// Objectives `raw` of `count` points, M = senses.size() each, negated
/// where maximised, appended to `out`.
inline void minimised_points(const std::vector<Objective> &senses, const double *raw,
                             std::size_t count, std::vector<double> &out) {
  const std::size_t m = senses.size();
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const double v = raw[i * m + j];
      // With the second objective maximised, the point (3, 5) becomes (3, -5), so ranking,
      // crowding and the archive need only one sense: smaller is better.
      out.push_back(senses[j] == Objective::maximise ? -v : v);
    }
  }
}

/// The hypervolume of minimised `points` (M values each) against
/// `reference` in the objectives' own senses; a point that is not finite
/// adds no volume (the measure refuses such points).
inline double front_hypervolume(const std::vector<double> &points,
                                const std::vector<Objective> &senses,
                                const std::vector<double> &reference) {
  const std::size_t m = senses.size();
  std::vector<double> ref;
  // The reference goes through the same negation as the points. Left in its own sense, a maximised
  // objective's reference would lie on the wrong side of them.
  minimised_points(senses, reference.data(), 1, ref);
  std::vector<double> finite;
  for (std::size_t i = 0; i < points.size() / m; ++i) {
    const auto first = points.begin() + std::ptrdiff_t(i * m);
    // One infinite or NaN objective drops the whole point, as a partial copy would shift the
    // values of all points after it.
    if (std::all_of(first, first + std::ptrdiff_t(m), [](double v) { return std::isfinite(v); })) {
      finite.insert(finite.end(), first, first + std::ptrdiff_t(m));
    }
  }
  return vorel::hypervolume(finite, m, ref);
}

/// The mutation gate's rate: the one given, or 1 / length per gene and 1
/// per child.
template <class T>
float mutation_rate_in_force(const Nsga2Settings &s, const Callbacks<T> &c) noexcept {
  // `mutate` works on a whole child and is gated once, hence 1; the gene callbacks are gated per
  // gene, so a length of 50 gives 0.02, about one changed gene per child. A rate given as 0 stays
  // 0.
  return s.mutation_rate.value_or(c.mutate ? 1.0f : 1.0f / static_cast<float>(s.length));
}

/// Refuses the stop rules that an Nsga2 cannot follow; `reference` tells
/// whether it has a hypervolume reference point.
inline void refuse_nsga2_rules(const StopRules &rules, bool reference) {
  // FrontSteps::met() answers false whatever the score, so a target let through here could not end
  // the run.
  refuse(rules.target.has_value(),
         "vorel: StopRules::target is a single best score, which Nsga2 has not");
  refuse(static_cast<bool>(rules.observer),
         "vorel: StopRules::observer takes single-objective GenerationStats; give Nsga2::run "
         "its FrontStats observer instead");
  refuse(rules.stall_generations.has_value() && !reference,
         "vorel: StopRules::stall_generations on Nsga2 watches the hypervolume and needs "
         "Nsga2Settings::reference");
  refuse(rules.hypervolume_stall.has_value() && !reference,
         "vorel: StopRules::hypervolume_stall on Nsga2 needs Nsga2Settings::reference");
}

/// The steps the run driver takes for a run of several objectives (an
/// Nsga2, or islands of them): `Engine` has cycle(), hypervolume(),
/// evaluations() and generations(); one cycle makes at most `per_cycle`
/// fitness calls. stall_generations counts cycles in which the hypervolume
/// did not rise above its best of this run.
template <class Engine> struct FrontSteps {
  Engine &run;
  long long per_cycle;
  bool watched;
  double best;

  bool met(float) const noexcept { return false; }
  long long evaluations() const { return run.evaluations(); }
  long long most_per_cycle() const noexcept { return per_cycle; }
  int advance(int) {
    run.cycle();
    return 1;
  }
  bool improved() {
    // Leaves before asking for the hypervolume, which costs time and which Nsga2 throws on when it
    // has no reference point.
    if (!watched) {
      return false;
    }
    const double volume = run.hypervolume();
    // An equal volume is no rise. As `best` never falls, a drop from 2.0 to 1.9 followed by 1.95
    // does not count as progress either.
    const bool rose = volume > best;
    best = std::max(best, volume);
    return rose;
  }
  double hypervolume() const { return run.hypervolume(); }
  // Left empty because the observer that run_fronts() installs ignores this argument and reads the
  // engine's FrontStats instead.
  GenerationStats statistics() const noexcept { return {}; }
  int generations() const { return run.generations(); }
};

/// Runs `engine` through the run driver by the steps that `make` gives for
/// its FrontSteps (those, or steps built on them that add what the driver
/// asks of a run over processes), after refusing the rules it cannot
/// follow (`reference`: whether it has a hypervolume reference point), with
/// `observer` seeing engine.statistics() after each cycle.
template <class Engine, class Make>
StopReason run_fronts(Engine &engine, long long per_cycle, bool reference, const StopRules &rules,
                      const Callback<bool(const FrontStats &)> &observer, Make &&make) {
  // Checks the caller's `rules`, not `checked`: the adapter set below fills the observer slot,
  // which this call refuses when it is in use.
  refuse_nsga2_rules(rules, reference);
  StopRules checked = rules;
  if (observer) {
    checked.observer = [&engine, &observer](const GenerationStats &) {
      return observer(engine.statistics());
    };
  }
  const bool watched = rules.stall_generations.has_value();
  // `best` starts from the generation the engine holds now, so a later run() on the same engine
  // has to improve on where it begins rather than on 0. Unwatched runs skip that computation.
  return drive(checked, make(FrontSteps<Engine>{engine, per_cycle, watched,
                                                watched ? engine.hypervolume() : 0.0}));
}

/// Sets a flag for its own lifetime and puts back what it held.
class Raised {
public:
  // `was` is read before the body raises the flag. Nested use therefore puts back true, and the
  // destructor restores the old value when an exception leaves the scope too.
  explicit Raised(bool &flag) noexcept : raised(flag), was(flag) { raised = true; }
  ~Raised() { raised = was; }
  Raised(const Raised &) = delete;
  Raised &operator=(const Raised &) = delete;

private:
  bool &raised;
  bool was;
};

} // namespace detail

// Passes no directions, and an empty `directions` is what parent() and cycle() test to choose
// crowding.
template <class T>
Nsga2<T>::Nsga2(Nsga2Settings s, MultiObjective<T> objectives, Callbacks<T> operators)
    : Nsga2(std::move(s), {}, std::move(objectives), std::move(operators)) {}

// Members are initialised in the order the class declares them, so `settings` must stay ahead of
// the rest: it checks `objectives` and `operators` before they are moved from, and the sizes and
// thresholds are read from it. `mutation_threshold` also needs `ops` in place.
template <class T>
Nsga2<T>::Nsga2(Nsga2Settings s, std::vector<double> dirs, MultiObjective<T> objectives,
                Callbacks<T> operators)
    : settings(detail::checked_nsga2(std::move(s), objectives, operators)),
      directions(std::move(dirs)), f(std::move(objectives)), ops(std::move(operators)),
      mu(settings.population), genes_per(settings.length), m(settings.senses.size()),
      k(static_cast<std::size_t>(settings.constraints)),
      crossover_threshold(detail::gate_threshold(settings.crossover_rate)),
      mutation_threshold(detail::gate_threshold(detail::mutation_rate_in_force(settings, ops))),
      scoring(settings.scoring_threads, length_z(), m, k),
      current(static_cast<std::size_t>(mu), length_z(), m, k) {
  detail::refuse(!directions.empty() && settings.tournament != NsgaTournament::drawn,
                 "vorel: Nsga3 draws its parents uniformly; Nsga2Settings::tournament shuffled "
                 "is for Nsga2's crowded tournaments");
  // Each step needs the one before: scoring reads the genes, ranking reads scores and violations,
  // and the archive takes only members whose violation is known.
  fill_first_generation();
  score(current);
  evaluated = mu;
  rank_current();
  start_archive();
}

// Chromosome i filled and repaired, in order.
template <class T> void Nsga2<T>::fill_first_generation() {
  for (std::size_t i = 0; i < static_cast<std::size_t>(mu); ++i) {
    fill_random(current.genes_of(i));
    // Repair comes before scoring, so that the scores belong to the genes that are kept.
    if (f.repair) {
      f.repair(current.genes_of(i));
    }
  }
}

// Every front of the current generation ranked, with crowding over each.
template <class T> void Nsga2<T>::rank_current() {
  std::vector<double> points;
  minimised(current.scores.data(), static_cast<std::size_t>(mu), points);
  ranking = detail::rank_and_crowd(points, m, current.violation);
}

template <class T> void Nsga2<T>::start_archive() {
  if (settings.archive) {
    // remember() dereferences `archived`, so it has to be constructed first.
    archived.emplace(m);
    remember(current);
  }
}

template <class T> void Nsga2<T>::score(detail::Members<T> &members) {
  // `violation` has one entry per member even without constraints, so its size is the member
  // count.
  const auto count = static_cast<int>(members.violation.size());
  scoring.score(f, members.genes.data(), count, members.scores.data(), members.constraints.data());
  // Has to follow scoring, which writes the constraint values summed here.
  members.find_violations();
}

template <class T> void Nsga2<T>::fill_random(T *c) {
  if (ops.random) {
    ops.random(c);
    return;
  }
  for (int j = 0; j < genes_per; ++j) {
    c[j] = ops.random_gene ? ops.random_gene() : ops.random_gene_at(j);
  }
}

template <class T> void Nsga2<T>::mutate(T *c) {
  if (ops.mutate) {
    if (detail::gate_accepts(mutation_threshold)) {
      ops.mutate(c);
    }
    return;
  }
  for (int j = 0; j < genes_per; ++j) {
    if (detail::gate_accepts(mutation_threshold)) {
      c[j] = ops.mutate_gene ? ops.mutate_gene(c[j]) : ops.mutate_gene_at(c[j], j);
    }
  }
}

// With directions, the parent is a uniform draw. Constraints add a second draw that wins only with
// a strictly smaller violation: 0.5 against 0 gives `b`, while a tie gives `a`. Without
// constraints the second draw is not made, so the count of random draws depends on `k`.
template <class T> std::size_t Nsga2<T>::parent() const {
  if (directions.empty()) {
    return detail::crowded_tournament(ranking, mu);
  }
  const auto a = static_cast<std::size_t>(detail::draw_below(mu));
  if (k == 0) {
    return a;
  }
  const auto b = static_cast<std::size_t>(detail::draw_below(mu));
  return current.violation[b] < current.violation[a] ? b : a;
}

template <class T> void Nsga2<T>::breed(detail::Members<T> &children) {
  const std::size_t len = length_z();
  std::vector<T> spare(len);
  // Rounds up for an odd mu, and each pair takes 4 entrants. With mu = 5 there are 3 pairs and 12
  // entrants; `i` runs over 0, 2, 4, so `2 * i` starts at 0, 4, 8 and the last read is entrant 11.
  const std::size_t pairs = (static_cast<std::size_t>(mu) + 1) / 2;
  const std::vector<std::size_t> entrants = settings.tournament == NsgaTournament::shuffled
                                                ? detail::shuffled_entrants(mu, 4 * pairs)
                                                : std::vector<std::size_t>();
  for (std::size_t i = 0; i < static_cast<std::size_t>(mu); i += 2) {
    const std::size_t *e = entrants.empty() ? nullptr : &entrants[2 * i];
    const std::size_t a = e ? detail::crowded_winner(ranking, e[0], e[1]) : parent();
    const std::size_t b = e ? detail::crowded_winner(ranking, e[2], e[3]) : parent();
    T *first = children.genes_of(i);
    // With mu odd the last pair's second child is bred and dropped.
    T *second = i + 1 < static_cast<std::size_t>(mu) ? children.genes_of(i + 1) : spare.data();
    // Children are changed in place, so they start as copies; the parents must stay intact to
    // compete in survival.
    std::copy_n(current.genes_of(a), len, first);
    std::copy_n(current.genes_of(b), len, second);
    if (detail::gate_accepts(crossover_threshold)) {
      if (settings.crossover == Crossover::custom) {
        ops.crossover(first, second);
      } else {
        detail::builtin_crossover(settings.crossover, first, second, genes_per);
      }
    }
    for (T *child : {first, second}) {
      mutate(child);
      if (f.repair) {
        f.repair(child);
      }
    }
  }
}

template <class T>
void Nsga2<T>::minimised(const double *raw, std::size_t count, std::vector<double> &out) const {
  detail::minimised_points(settings.senses, raw, count, out);
}

template <class T> void Nsga2<T>::remember(const detail::Members<T> &members) {
  std::vector<double> point;
  for (std::size_t i = 0; i < members.violation.size(); ++i) {
    // Only feasible members are archived. A NaN constraint counts as an infinite violation, so it
    // is skipped here too.
    if (members.violation[i] > 0) {
      continue;
    }
    point.clear();
    minimised(members.scores_of(i), 1, point);
    const T *g = members.genes_of(i);
    const double *s = members.scores_of(i);
    // The minimised point serves for comparison, while the stored scores keep the objectives' own
    // senses.
    archived->insert(point.data(), ArchivedPoint<T>{std::vector<T>(g, g + length_z()),
                                                    std::vector<double>(s, s + m)});
  }
}

template <class T> void Nsga2<T>::cycle() {
  detail::refuse_counting_past(cycles);
  // Stays raised while the user's callbacks run, and is restored if one of them throws. A throw
  // from breeding or scoring leaves `current`, `ranking` and both counters unchanged.
  const detail::Raised running(cycling);
  const auto n = static_cast<std::size_t>(mu);
  detail::Members<T> children(n, length_z(), m, k);
  breed(children);
  score(children);
  // Parents then children: survival's ties go to the lower index, a parent.
  std::vector<double> points;
  minimised(current.scores.data(), n, points);
  minimised(children.scores.data(), n, points);
  std::vector<double> viol(current.violation);
  viol.insert(viol.end(), children.violation.begin(), children.violation.end());
  // Not const, because thinned_survivors() rewrites the crowding of the members it keeps from the
  // cut front; `next_ranking` must be filled after that call.
  detail::Ranking both = detail::rank_and_crowd(points, m, viol, n);
  const bool refined = settings.survival == NsgaSurvival::refined;
  std::vector<std::size_t> kept;
  if (!directions.empty()) {
    kept = detail::niching_survivors(points, m, both, directions, n, refined);
  } else {
    kept = refined ? detail::thinned_survivors(points, m, both, n) : detail::survivors(both, n);
  }
  detail::Members<T> next(n, length_z(), m, k);
  detail::Ranking next_ranking{std::vector<int>(n), std::vector<double>(n)};
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t i = kept[s];
    // Indices below `n` are parents and the rest are children: with n = 4, index 6 is child 2.
    next.take(s, i < n ? current : children, i < n ? i : i - n);
    next_ranking.rank[s] = both.rank[i];
    next_ranking.crowding[s] = both.crowding[i];
  }
  if (archived) {
    // Only the children are offered, as the parents were offered when they were new.
    remember(children);
  }
  current = std::move(next);
  ranking = std::move(next_ranking);
  ++cycles;
  evaluated += mu;
}

template <class T> std::vector<int> Nsga2<T>::front() const {
  std::vector<int> members;
  for (int i = 0; i < mu; ++i) {
    // Rank 0 can hold infeasible members when the generation has no feasible one.
    if (ranking.rank[at(i)] == 0) {
      members.push_back(i);
    }
  }
  return members;
}

template <class T> double Nsga2<T>::hypervolume() const {
  if (settings.reference.empty()) {
    throw std::logic_error("vorel: Nsga2::hypervolume needs Nsga2Settings::reference");
  }
  std::vector<double> points;
  for (const int i : front()) {
    // Leaves out infeasible members of the front, so a generation without a feasible member
    // contributes no points.
    if (current.violation[at(i)] == 0) {
      minimised(scores(i), 1, points);
    }
  }
  return detail::front_hypervolume(points, settings.senses, settings.reference);
}

template <class T> FrontStats Nsga2<T>::statistics() const {
  std::size_t feasible = 0;
  for (const double v : current.violation) {
    feasible += v == 0 ? 1 : 0;
  }
  // hypervolume() throws without a reference, so NaN marks the value as not available.
  const double hv =
      settings.reference.empty() ? std::numeric_limits<double>::quiet_NaN() : hypervolume();
  return {cycles, front().size(), feasible, hv, evaluated};
}

template <class T> const ParetoArchive<ArchivedPoint<T>> &Nsga2<T>::archive() const {
  if (!archived) {
    throw std::logic_error("vorel: Nsga2::archive needs Nsga2Settings::archive");
  }
  return *archived;
}

template <class T>
StopReason Nsga2<T>::run(const StopRules &rules,
                         const Callback<bool(const FrontStats &)> &observer) {
  // The steps are passed on unchanged, with `mu` as the most fitness calls that one cycle makes.
  return detail::run_fronts(*this, mu, !settings.reference.empty(), rules, observer,
                            [](detail::FrontSteps<Nsga2> steps) { return steps; });
}

} // namespace vorel

#endif // VOREL_DETAIL_NSGA2_IMPL_HPP
