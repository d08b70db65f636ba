// The engine's own draws between two callbacks, with the generator held in
// registers.
#ifndef VOREL_DETAIL_HELD_DRAWS_HPP
#define VOREL_DETAIL_HELD_DRAWS_HPP

#include "../random.hpp"
#include "config.hpp"
#include "gate.hpp"

#include <cstdint>

namespace vorel {
namespace detail {

/// The calling thread's draws for a stretch of engine code that calls no
/// callback. Every draw of vorel::rand() loads the generator's state from the
/// thread's source and stores it back, and the next draw waits for that
/// store; a HeldDraws copies the state once, draws from the copy, and hands
/// it back before anything else can draw: before each callback (hand_back(),
/// then take() after it) and when it goes. While a DrawScript is active it
/// draws through the thread's source, script and all, so the values and their
/// order are exactly those of vorel::rand(); so are they between hand_back()
/// and take().
///
/// Not copyable; lives on one thread, within one engine operation.
class HeldDraws {
public:
  VOREL_DETAIL_INLINE HeldDraws() noexcept : source(current_source) { take(); }
  VOREL_DETAIL_INLINE ~HeldDraws() { hand_back(); }
  HeldDraws(const HeldDraws &) = delete;
  HeldDraws &operator=(const HeldDraws &) = delete;

  /// What vorel::rand() would return.
  VOREL_DETAIL_INLINE int draw() noexcept {
    if (!held) {
      return source.draw();
    }
    return static_cast<int>(Xoshiro256::advance(words) >> 49);
  }
  /// A rate gate on the next draw: gate_accepts.
  VOREL_DETAIL_INLINE bool gate(int threshold) noexcept {
    if (!held) {
      return gate_accepts_draw(threshold, source.draw());
    }
    return static_cast<int>(Xoshiro256::advance(words) >> 49) <= threshold;
  }
  /// Gives the state back to the thread's source, before a callback that may draw.
  VOREL_DETAIL_INLINE void hand_back() noexcept {
    if (held) {
      source.generator.set(words);
      held = false;
    }
  }
  /// Takes the state from the thread's source again, after such a callback.
  VOREL_DETAIL_INLINE void take() noexcept {
    held = !source.scripted();
    if (held) {
      source.generator.get(words);
    }
  }

  /// Whether draw() takes its values from the state held here (no script is
  /// active and the state is not handed back): what a Run needs.
  bool holds() const noexcept { return held; }

  /// The held draws for a short loop that draws several times and calls
  /// nothing: a copy of the state in locals, which the compiler keeps in
  /// registers where the HeldDraws' own words go through memory on every
  /// draw, and no test of holds() per draw. The same values in the same
  /// order; the state goes back to the HeldDraws when the Run ends. Needs
  /// holds() while it lasts, and no other use of the HeldDraws meanwhile.
  class Run {
  public:
    VOREL_DETAIL_INLINE explicit Run(HeldDraws &from) noexcept : owner(from) {
      for (int k = 0; k < 4; ++k) {
        words[k] = from.words[k];
      }
    }
    VOREL_DETAIL_INLINE ~Run() {
      for (int k = 0; k < 4; ++k) {
        owner.words[k] = words[k];
      }
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    /// What vorel::rand() would return.
    VOREL_DETAIL_INLINE int draw() noexcept {
      return static_cast<int>(Xoshiro256::advance(words) >> 49);
    }

  private:
    HeldDraws &owner;
    std::uint64_t words[4];
  };

private:
  DrawSource &source;
  bool held = false; // false while scripted, and between hand_back() and take()
  std::uint64_t words[4] = {};
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_HELD_DRAWS_HPP
