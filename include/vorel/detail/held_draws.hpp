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

private:
  DrawSource &source;
  bool held = false; // false while scripted, and between hand_back() and take()
  std::uint64_t words[4] = {};
};

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_HELD_DRAWS_HPP
