// The loops that breed a tribe's next generation, members of the tribe core
// (tribe_core.hpp): the specified cycle, its wide variant, the generation
// scored apart and the searching cycle, each with its pair and single steps.
// breed_next() switches once per cycle on the breeding chosen by the setters.
#ifndef VOREL_DETAIL_BREEDING_HPP
#define VOREL_DETAIL_BREEDING_HPP

#include "tribe_core.hpp"

namespace vorel {
namespace detail {

// The next generation, bred, scored and summed into the spare one: by the
// searching cycle, scored apart, or by the specified cycle. Returns the
// fitness calls made. `calls` stand in for the tribe's callbacks in the
// specified cycle's loop.
template <class T> template <class Calls> int TribeCore<T>::breed_next(const Calls &calls) {
  if (!next) {
    next = std::make_unique<detail::Generation<T>>(n, length);
  }
  detail::Generation<T> &g = *next;
  switch (breeding) {
  case Breeding::searching:
    return breed_searching(g, calls);
  case Breeding::scored_apart:
    breed_scored_apart(g, calls);
    return n;
  case Breeding::wide:
    return breed_specified_wide(g);
  case Breeding::specified:
    break;
  }
  return breed_specified(g, calls);
}

// The specified cycle: each pair bred, scored and summed before the next is
// begun. Always inlined, so that the loop is laid out in breed_next() as it
// was measured.
template <class T>
template <class Calls>
int TribeCore<T>::breed_specified(detail::Generation<T> &g, const Calls &calls) {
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
template <class T> int TribeCore<T>::breed_specified_wide(detail::Generation<T> &g) {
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
void TribeCore<T>::breed_scored_apart(detail::Generation<T> &g, const Calls &calls) {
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
  scoring.score_all(g, n, fitness);
  rescan(g);
}

// The generation with search settings: elites first, then pairs bred as the
// specified cycle breeds them, with every child's changes tracked; the sums,
// the best and the selection tables are worked out once all are scored.
// Scored apart, the children that need a fitness call are scored together
// once all are bred. Returns the fitness calls made.
template <class T>
template <class Calls>
int TribeCore<T>::breed_searching(detail::Generation<T> &g, const Calls &calls) {
  carry_elites(g);
  if (selector_picks) {
    selector.start_batch(n - settings.elites);
  }
  if (scored_apart()) {
    scoring.start_waiting(n);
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
    scoring.score_waiting(g, n, fitness);
  }
  after_scoring_hook(g);
  rescan(g);
  return scored;
}

template <class T> void TribeCore<T>::carry_elites(detail::Generation<T> &g) {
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
int TribeCore<T>::breed_pair_searching(detail::Generation<T> &g, int i, const Calls &calls) {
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
int TribeCore<T>::breed_single_searching(detail::Generation<T> &g, int i, const Calls &calls) {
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

template <class T, class = void> struct has_equality : std::false_type {};
template <class T>
struct has_equality<T,
                    std::void_t<decltype(std::declval<const T &>() == std::declval<const T &>())>>
    : std::true_type {};

// Scores child i (or, scored apart, marks it for scoring), or gives it the
// score of the parent it equals when the tribe skips unchanged children;
// returns the fitness calls made (0 or 1).
template <class T>
template <class Calls>
int TribeCore<T>::score_child(detail::Generation<T> &g, int i, bool touched, int parent, int other,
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
    scoring.wait(i);
  } else {
    g.score_of(i) = fitness_of(child, calls);
  }
  return 1;
}

template <class T> void TribeCore<T>::after_scoring_hook(detail::Generation<T> &g) {
  if (after_scoring) {
    GenerationView<T> view(g, n, settings.objective);
    after_scoring(view);
  }
}

// Two children from two selected parents, recombined, mutated and scored;
// the caller does the sums.
template <class T>
template <class Calls>
void TribeCore<T>::breed_pair(T *child0, T *child1, float *scores, const Parents &from,
                              const Calls &calls) {
  breed_pair_genes(child0, child1, from, calls);
  scores[0] = fitness_of(child0, calls);
  scores[1] = fitness_of(child1, calls);
}

// The genes of two children. The engine's own draws between two callbacks
// come from the generator held in registers.
template <class T>
template <class Calls>
void TribeCore<T>::breed_pair_genes(T *child0, T *child1, const Parents &from, const Calls &calls) {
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
void TribeCore<T>::breed_pair_genes_wide(T *child0, T *child1, const Parents &from) {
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
void TribeCore<T>::breed_single(T *child, float *child_score, const Parents &from,
                                const Calls &calls) {
  breed_single_genes(child, from, calls);
  *child_score = fitness_of(child, calls);
}

template <class T>
template <class Calls>
void TribeCore<T>::breed_single_genes(T *child, const Parents &from, const Calls &calls) {
  detail::HeldDraws draws;
  detail::copy_chromosome(parent_for(draws.draw(), from), child, length);
  mutate(child, draws, calls);
}

template <class T> void TribeCore<T>::breed_single_genes_wide(T *child, const Parents &from) {
  detail::HeldDraws draws;
  detail::copy_chromosome(wide_parent(draws, from), child, length);
  mutate(child, draws, detail::OwnCallbacks{});
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_BREEDING_HPP
