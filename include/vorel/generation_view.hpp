// GenerationView<T>: a generation just scored, open to a local search that
// the tribe calls after scoring (Callbacks::after_scoring). ParentsView<T>:
// the generation a cycle is about to breed from, read-only, for operators
// that learn from it (Callbacks::before_breeding).
#ifndef VOREL_GENERATION_VIEW_HPP
#define VOREL_GENERATION_VIEW_HPP

#include "detail/config.hpp"
#include "detail/generation.hpp"
#include "detail/learned_state.hpp"
#include "settings.hpp"

#include <stdexcept>
#include <string>

namespace vorel {

/// The generation that a cycle (or construction) has just scored, before the
/// tribe works out its best, its selection tables and the all-time best. A
/// hook may change any chromosome's genes in place and must then give it its
/// new score with set_score; whatever it leaves is the generation. Valid only
/// during the hook's call. Thread safety: the view belongs to the thread the
/// hook runs on.
template <class T> class GenerationView {
public:
  /// Number of chromosomes.
  int size() const noexcept { return slots; }
  /// Genes per chromosome.
  int length() const noexcept { return static_cast<int>(generation.length); }
  /// The tribe's objective, so a local search knows which way is better.
  Objective objective() const noexcept { return direction; }
  /// Chromosome `index`, to read or change in place. Throws
  /// std::out_of_range unless 0 <= index < size().
  T *chromosome(int index) const {
    check(index);
    return generation.chromosome(index);
  }
  /// Score of chromosome `index`. Throws std::out_of_range like chromosome().
  float score(int index) const {
    check(index);
    return generation.score_of(index);
  }
  /// Sets the score of chromosome `index`. Throws std::out_of_range like
  /// chromosome().
  void set_score(int index, float new_score) const {
    check(index);
    generation.score_of(index) = new_score;
  }

  /// A view of `g`'s `n` chromosomes; built by the tribe.
  GenerationView(detail::Generation<T> &g, int n, Objective o) noexcept
      : generation(g), slots(n), direction(o) {}

private:
  void check(int index) const {
    if (index < 0 || index >= slots) {
      throw std::out_of_range("vorel: GenerationView: chromosome index " + std::to_string(index) +
                              " is outside 0 to " + std::to_string(slots - 1));
    }
  }

  detail::Generation<T> &generation;
  int slots;
  Objective direction;
};

/// The current generation as a cycle starts, before its first draw: the
/// parents of the children it is about to breed. Read-only; the pointers it
/// gives stay valid until that cycle ends (or throws), so an operator that
/// the cycle calls may keep them for the cycle. Thread safety: the view
/// belongs to the thread that breeds the cycle, the one that then calls
/// the cycle's crossover and mutation callbacks.
template <class T> class ParentsView {
public:
  /// Number of chromosomes.
  int size() const noexcept { return slots; }
  /// Genes per chromosome.
  int length() const noexcept { return static_cast<int>(generation.length); }
  /// The tribe's objective, so an operator knows which way is better.
  Objective objective() const noexcept { return direction; }
  /// Children the cycle breeds: size() less the elites it carries over.
  int children() const noexcept { return bred; }
  /// Chromosome `index`. Throws std::out_of_range unless 0 <= index < size().
  const T *chromosome(int index) const {
    check(index);
    return generation.chromosome(index);
  }
  /// Score of chromosome `index`. Throws std::out_of_range like chromosome().
  float score(int index) const {
    check(index);
    return generation.score_of(index);
  }

  /// The tribe's own slot for what an operator learns of it from one cycle
  /// to the next (vorel/covariance.hpp), for vorel's operators. Throws
  /// std::logic_error for a view that no tribe built.
  detail::LearnedState &learned() const {
    if (slot == nullptr) {
      throw std::logic_error("vorel: this ParentsView belongs to no tribe: nothing can be "
                             "learned of it from one cycle to the next");
    }
    return *slot;
  }

  /// A view of `g`'s `n` chromosomes, of which the cycle breeds `children`
  /// anew, with the tribe's slot for learned state; built by the tribe.
  ParentsView(const detail::Generation<T> &g, int n, int children, Objective o,
              detail::LearnedState *learned_slot = nullptr) noexcept
      : generation(g), slots(n), bred(children), direction(o), slot(learned_slot) {}

private:
  void check(int index) const {
    if (index < 0 || index >= slots) {
      throw std::out_of_range("vorel: chromosome index out of range");
    }
  }

  const detail::Generation<T> &generation;
  int slots;
  int bred;
  Objective direction;
  detail::LearnedState *slot;
};

} // namespace vorel

#endif // VOREL_GENERATION_VIEW_HPP
