// The random source: every random choice of the engine, and of callbacks that
// want theirs to follow the same seed, is a whole number from 0 to 32767 drawn
// with vorel::rand(). Its state is per thread; PopulationMT swaps each tribe's
// own stream in while that tribe's cycle runs.
#ifndef VOREL_RANDOM_HPP
#define VOREL_RANDOM_HPP

#include "detail/config.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel {

/// Largest value that vorel::rand() returns.
constexpr int rand_max = 32767;

/// Draws a whole number from 0 to 32767 from the calling thread's generator
/// (xoshiro256**, its 15 highest output bits), or the next scripted value
/// while a DrawScript is active on this thread.
/// Thread safety: lock-free; every thread has a state of its own, and inside
/// PopulationMT::cycle each worker draws from its tribe's own stream.
int rand() noexcept;

/// Seeds the calling thread's generator. The same seed gives the same sequence
/// on every platform. A thread that never calls srand starts as if seeded with 1.
/// Called from a callback inside PopulationMT::cycle, it reseeds the stream of
/// the tribe being cycled, not the driving thread's generator.
void srand(std::uint64_t seed) noexcept;

/// Scripts the calling thread's next draws: while the object lives, vorel::rand()
/// on this thread returns the given values in order, then resumes the generator
/// where it left off. Meant for tests that must decide a gate, a cut or a
/// selection. Every value must be a draw the generator could give, 0 to 32767.
/// Not copyable; use it on the thread that created it. Scripts do not nest: a
/// newer script drops an older one's unread values. Only that thread's draws
/// are scripted: the workers of PopulationMT::cycle draw from their tribes'
/// streams and never see it.
class DrawScript {
public:
  /// Installs `draws` as the calling thread's next results of vorel::rand().
  /// Throws std::invalid_argument when a value lies outside 0 to 32767; the
  /// thread's draws (an older script's unread values included) are then
  /// unchanged.
  explicit DrawScript(std::vector<int> draws);
  /// Drops any unread values; later draws come from the generator.
  ~DrawScript();
  DrawScript(const DrawScript &) = delete;
  DrawScript &operator=(const DrawScript &) = delete;

  /// Number of scripted values drawn so far.
  std::size_t consumed() const noexcept;
  /// Number of scripted values not drawn yet.
  std::size_t remaining() const noexcept;

private:
  std::vector<int> draws;
};

namespace detail {

/// xoshiro256** (Blackman and Vigna, 2018), seeded through splitmix64.
class Xoshiro256 {
public:
  constexpr explicit Xoshiro256(std::uint64_t seed) noexcept : s{} {
    for (auto &word : s) {
      seed += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word.value = z ^ (z >> 31);
    }
  }

  constexpr std::uint64_t next() noexcept {
    std::uint64_t w[4] = {s[0].value, s[1].value, s[2].value, s[3].value};
    const std::uint64_t result = advance(w);
    set(w);
    return result;
  }

  /// The draw that vorel::rand() makes of it: the 15 highest bits of next().
  constexpr int next15() noexcept { return static_cast<int>(next() >> 49); }

  /// The four state words, for code that keeps the generator in registers
  /// for a while (HeldDraws): get() them, advance() the copy, set() it back.
  void get(std::uint64_t (&w)[4]) const noexcept {
    w[0] = word_by_itself(s[0].value);
    w[1] = word_by_itself(s[1].value);
    w[2] = word_by_itself(s[2].value);
    w[3] = word_by_itself(s[3].value);
  }
  /// Installs four state words taken by get() and advanced.
  constexpr void set(const std::uint64_t (&w)[4]) noexcept {
    for (int k = 0; k < 4; ++k) {
      s[k].value = w[k];
    }
  }
  /// One step of the generator on state words `w`; returns its output.
  /// Always inlined, so that loops holding the state in registers keep it there.
  VOREL_DETAIL_INLINE static constexpr std::uint64_t advance(std::uint64_t (&w)[4]) noexcept {
    const std::uint64_t result = rotl(w[1] * 5, 7) * 9;
    const std::uint64_t t = w[1] << 17;
    w[2] ^= w[0];
    w[3] ^= w[1];
    w[1] ^= w[2];
    w[0] ^= w[3];
    w[2] ^= t;
    w[3] = rotl(w[3], 45);
    return result;
  }

  /// Advances the state by 2^128 draws: streams taken one jump apart never overlap.
  constexpr void jump() noexcept {
    constexpr std::uint64_t polynomial[] = {0x180ec6d33cfd0abaULL, 0xd5a61266f0c9392cULL,
                                            0xa9582618e03fc9aaULL, 0x39abdc4529b1661cULL};
    std::uint64_t jumped[4] = {0, 0, 0, 0};
    for (std::uint64_t word : polynomial) {
      for (int bit = 0; bit < 64; ++bit) {
        if (word & (std::uint64_t{1} << bit)) {
          for (int k = 0; k < 4; ++k) {
            jumped[k] ^= s[k].value;
          }
        }
        next();
      }
    }
    for (int k = 0; k < 4; ++k) {
      s[k].value = jumped[k];
    }
  }

private:
  // A word loaded on its own, into a general register: a callback's draw
  // stores the words one by one, and a vector load of two of them (which GCC
  // makes in some builds) would wait for both stores to retire instead of
  // taking the values from them.
  static std::uint64_t word_by_itself(std::uint64_t word) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(word));
#endif
    return word;
  }

  static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept {
    return (x << k) | (x >> (64 - k));
  }

  // Every word apart from the next: four adjacent words are what lets a
  // compiler pack a draw's four stores into one vector store (GCC does with
  // -O3 -march=native), and the next draw's loads of single words then wait
  // for that store to retire instead of taking their values from it.
  struct Word {
    std::uint64_t value;
    std::uint64_t spacing;
  };
  Word s[4];
};

/// What vorel::rand() draws from on one thread: the generator, and the unread
/// part of a DrawScript if one is active. Constant-initialised, so a
/// thread_local of this type costs no guard on access.
struct DrawSource {
  Xoshiro256 generator{1};
  const int *script_next = nullptr;
  const int *script_end = nullptr;

  /// Whether a DrawScript's values are being drawn.
  bool scripted() const noexcept { return script_next != script_end; }

  int draw() noexcept {
    if (scripted()) {
      return *script_next++;
    }
    return generator.next15();
  }
};

inline thread_local DrawSource current_source{};

} // namespace detail

inline int rand() noexcept { return detail::current_source.draw(); }

inline void srand(std::uint64_t seed) noexcept {
  detail::current_source.generator = detail::Xoshiro256(seed);
}

inline DrawScript::DrawScript(std::vector<int> values) : draws(std::move(values)) {
  // The engine indexes with draws (a remainder, a bucket of the roulette
  // table), so a value the generator cannot give would reach out of bounds.
  for (const int d : draws) {
    if (d < 0 || d > rand_max) {
      throw std::invalid_argument("vorel: DrawScript values must lie from 0 to 32767, not " +
                                  std::to_string(d));
    }
  }
  detail::current_source.script_next = draws.data();
  detail::current_source.script_end = draws.data() + draws.size();
}

inline DrawScript::~DrawScript() {
  detail::current_source.script_next = nullptr;
  detail::current_source.script_end = nullptr;
}

inline std::size_t DrawScript::remaining() const noexcept {
  const auto &source = detail::current_source;
  if (source.script_end != draws.data() + draws.size()) {
    return 0;
  }
  return static_cast<std::size_t>(source.script_end - source.script_next);
}

inline std::size_t DrawScript::consumed() const noexcept { return draws.size() - remaining(); }

} // namespace vorel

#endif // VOREL_RANDOM_HPP
