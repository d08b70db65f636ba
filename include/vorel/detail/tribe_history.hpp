// What a tribe carried several generations ahead keeps of each generation,
// so that it can be brought back to any of them.
#ifndef VOREL_DETAIL_TRIBE_HISTORY_HPP
#define VOREL_DETAIL_TRIBE_HISTORY_HPP

#include "../population.hpp"
#include "../random.hpp"
#include "best.hpp"
#include "config.hpp"
#include "generation.hpp"
#include "genes.hpp"
#include "tribe_access.hpp"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// The generations that one tribe runs in one window of a multi-generation
/// run, kept so that the tribe can be brought back to the state after any of
/// them: where the run turns out to stop (or fail) at a generation that this
/// tribe has already passed. Keeping costs no copy of a generation: the
/// buffer that a cycle would overwrite next is taken out and a spare put in
/// its place. Notes per generation: the tribe's random stream, its all-time
/// best score and whether that cycle raised it.
///
/// Used by one thread at a time: the thread running the tribe during a
/// window, the driving thread between windows.
template <class T> class TribeHistory {
public:
  /// Room for `window` generations of `tribe`. Throws std::bad_alloc.
  TribeHistory(Population<T> &of, int window)
      : tribe(of), notes(static_cast<std::size_t>(window) + 1),
        all_time_at_start(new T[static_cast<std::size_t>(of.get_length())]) {
    kept.reserve(static_cast<std::size_t>(window));
    spare.reserve(static_cast<std::size_t>(window) + 1);
    for (int i = 0; i <= window; ++i) {
      spare.push_back(std::make_unique<Generation<T>>(tribe.get_size(), tribe.get_length()));
    }
    if (!Access::next(tribe)) {
      Access::next(tribe) = take_spare();
    }
  }

  /// Starts a window from the tribe's present state, whose stream is `stream`.
  void begin(const DrawSource &stream) {
    for (auto &g : kept) {
      spare.push_back(std::move(g));
    }
    kept.clear();
    notes[0] = {stream, Access::all_time_best_score(tribe), Access::evaluations(tribe), false};
    copy_genes(Access::all_time_best(tribe).get(), all_time_at_start.get(), tribe.get_length());
    generations_at_start = Access::generations(tribe);
  }

  /// Notes the cycle that the tribe has just completed, drawing from `stream`.
  void keep(const DrawSource &stream) noexcept {
    const Note &before = notes[kept.size()];
    kept.push_back(std::move(Access::next(tribe)));
    Access::next(tribe) = take_spare();
    // The all-time best changes only when a score beats it.
    notes[kept.size()] = {stream, Access::all_time_best_score(tribe), Access::evaluations(tribe),
                          beats(Access::all_time_best_score(tribe), before.all_time_best_score)};
  }

  /// Generations completed in the window so far.
  int completed() const noexcept { return static_cast<int>(kept.size()); }

  /// The tribe's best score after `r` generations of the window (0 to completed()).
  float best_score_after(int r) const noexcept {
    const Generation<T> &g = after(r);
    return g.score_of(g.best);
  }
  /// The tribe's best chromosome after `r` generations of the window.
  const T *best_after(int r) const noexcept {
    const Generation<T> &g = after(r);
    return g.chromosome(g.best);
  }

  /// Brings the tribe back to its state after `r` generations of the window
  /// (0 to completed()), and `stream` to that state's stream: after a failed
  /// cycle past them the stream stands where that cycle left it. The
  /// window's generations are then given up.
  void rewind(int r, DrawSource &stream) {
    if (r == completed()) {
      stream = notes[static_cast<std::size_t>(r)].stream;
      return;
    }
    std::swap(Access::current(tribe), kept[static_cast<std::size_t>(r)]);
    Access::generations(tribe) = generations_at_start + r;
    const Note &at = notes[static_cast<std::size_t>(r)];
    Access::all_time_best_score(tribe) = at.all_time_best_score;
    Access::evaluations(tribe) = at.evaluations;
    copy_genes(all_time_genes_after(r), Access::all_time_best(tribe).get(), tribe.get_length());
    // The selection tables of a search setting follow the generation.
    Access::follow_generation(tribe);
    stream = at.stream;
  }

private:
  using Access = TribeAccess;

  struct Note {
    DrawSource stream;
    float all_time_best_score;
    long long evaluations;
    bool raised; // by this generation's cycle
  };

  const Generation<T> &after(int r) const noexcept {
    return r == completed() ? *Access::current(tribe) : *kept[static_cast<std::size_t>(r)];
  }

  // The genes of the all-time best after r generations: the best chromosome
  // of the last generation up to r that raised it, or those it had at the
  // start. Called while the tribe's current generation is the one after r.
  const T *all_time_genes_after(int r) const noexcept {
    for (int j = r; j > 0; --j) {
      if (notes[static_cast<std::size_t>(j)].raised) {
        const Generation<T> &g =
            j == r ? *Access::current(tribe) : *kept[static_cast<std::size_t>(j)];
        return g.chromosome(g.best);
      }
    }
    return all_time_at_start.get();
  }

  std::unique_ptr<Generation<T>> take_spare() noexcept {
    std::unique_ptr<Generation<T>> g = std::move(spare.back());
    spare.pop_back();
    return g;
  }

  Population<T> &tribe;
  std::vector<std::unique_ptr<Generation<T>>> kept; // kept[r]: the generation after r of the window
  std::vector<std::unique_ptr<Generation<T>>> spare;
  std::vector<Note> notes; // notes[r]: after r generations
  std::unique_ptr<T[]> all_time_at_start;
  int generations_at_start = 0;
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_TRIBE_HISTORY_HPP
