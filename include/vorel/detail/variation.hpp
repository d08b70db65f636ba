// A tribe's selection, crossover and mutation: the gates, the operators and
// the parent lookups that the breeding loops (breeding.hpp) call, members of
// the tribe core (tribe_core.hpp).
#ifndef VOREL_DETAIL_VARIATION_HPP
#define VOREL_DETAIL_VARIATION_HPP

#include "tribe_core.hpp"

namespace vorel {
namespace detail {

// Picks parents from the current generation, then crosses and mutates chromosomes in place behind
// random gates. Parents come uniformly, from the selector, or from the generation's roulette
// wheel, which takes a 30-bit draw when it has too many slots for one draw. The gated operators
// share a HeldDraws stream, handed back to the thread's source around callbacks and taken again
// afterwards, so that both sides continue one sequence. Their result tells whether an operator
// ran, not whether a gene's value changed.
template <class T> typename TribeCore<T>::Parents TribeCore<T>::parents() const noexcept {
  return {current->chromosome(0), current->length, current->wheel.lookup()};
}

template <class T> T *TribeCore<T>::parent_for(int d, const Parents &from) const noexcept {
  // Type 1 ignores the scores: with n = 10, draw 27 gives slot 7.
  const int chosen = select_type == 1 ? d % n : from.wheel.pick(d);
  // The slot is widened before multiplying, so the gene offset is not computed in int.
  return from.genes + static_cast<std::size_t>(chosen) * from.length;
}

template <class T>
template <class Draws>
T *TribeCore<T>::wide_parent(Draws &draws, const Parents &from) const noexcept {
  const long w = detail::draw_30_bits(draws);
  const int chosen = select_type == 1 ? static_cast<int>(w % n) : from.wheel.pick_wide(w);
  return from.genes + static_cast<std::size_t>(chosen) * from.length;
}

template <class T> T *TribeCore<T>::select() noexcept {
  // Tested before the wheel is looked up: a generation that selects through other tables may have
  // left the wheel's draw table unbuilt.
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
VOREL_DETAIL_INLINE int TribeCore<T>::select_slot(Draws &draws) noexcept {
  if (select_type == 1) {
    return detail::draw_below(n, draws);
  }
  if (selector_picks) {
    return selector.pick(draws);
  }
  // One draw has 32768 values and could not reach every slot of a longer wheel, so two draws are
  // joined into 30 bits.
  if (n > detail::one_draw_sizes) {
    return current->wheel.pick_wide(detail::draw_30_bits(draws));
  }
  return current->wheel.pick(draws.draw());
}

template <class T> T *TribeCore<T>::select_uniform() noexcept {
  detail::ThreadDraws draws;
  return current->chromosome(detail::draw_below(n, draws));
}

template <class T> void TribeCore<T>::crossover(T *c1, T *c2) {
  detail::HeldDraws draws;
  crossover(c1, c2, draws, detail::OwnCallbacks{});
}

// The crossover gate and operator; whether the operator ran.
template <class T>
template <class Calls>
bool TribeCore<T>::crossover(T *c1, T *c2, detail::HeldDraws &draws, const Calls &calls) {
  // A closed gate leaves both chromosomes as they were and spends no draws on cut points.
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
void TribeCore<T>::crossover_1point(T *c1, T *c2, detail::HeldDraws &draws) noexcept(nothrow_swap) {
  // The cut is at most length - 1, so at least the last gene is exchanged; a cut of 0 exchanges
  // them all.
  const int cut = detail::draw_below(length, draws);
  detail::exchange_genes(c1, c2, cut, length);
}

template <class T>
void TribeCore<T>::crossover_2point(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  detail::HeldDraws draws;
  crossover_2point(c1, c2, draws);
}

template <class T>
void TribeCore<T>::crossover_2point(T *c1, T *c2, detail::HeldDraws &draws) noexcept(nothrow_swap) {
  const int first_cut = detail::draw_below(length, draws);
  detail::exchange_genes(c1, c2, 0, first_cut);
  // Drawn from the genes left after the first cut, at least one, so the exchanged ranges never
  // overlap. With length 10, a first cut of 4 and a second draw of 3, genes 0 to 3 and 7 to 9 are
  // exchanged and 4 to 6 stay.
  const int second_cut = first_cut + detail::draw_below(length - first_cut, draws);
  detail::exchange_genes(c1, c2, second_cut, length);
}

template <class T>
void TribeCore<T>::crossover_uniform(T *c1, T *c2) noexcept(std::is_nothrow_swappable_v<T>) {
  detail::HeldDraws draws;
  crossover_uniform(c1, c2, draws);
}

template <class T>
void TribeCore<T>::crossover_uniform(T *c1, T *c2,
                                     detail::HeldDraws &draws) noexcept(nothrow_swap) {
  for (int i = 0; i < length; ++i) {
    // Half of the 32768 possible draws, 0 to 16383, exchange the gene.
    if (draws.draw() <= 16383) {
      detail::exchange_genes(c1, c2, i, i + 1);
    }
  }
}

template <class T> void TribeCore<T>::mutate(T *c) {
  detail::HeldDraws draws;
  mutate(c, draws, detail::OwnCallbacks{});
}

// The mutation gates and operators; whether any operator ran.
template <class T>
template <class Calls>
bool TribeCore<T>::mutate(T *c, detail::HeldDraws &draws, const Calls &calls) {
  // Type 1 passes one gate for the whole chromosome; the other types draw a gate for each gene.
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
        // This form also receives the gene's index, so a mutation can depend on the position.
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
      // Set once a gate opens, even if the callback returns the gene unchanged.
      mutated = true;
    }
  }
  return mutated;
}

template <class T> template <class Calls> float TribeCore<T>::fitness_of(T *c, const Calls &calls) {
  return static_cast<float>(detail::call_given_or_own(calls.fitness, fitness, c));
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_VARIATION_HPP
