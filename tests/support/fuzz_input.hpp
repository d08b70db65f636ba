// What the fuzz targets share: reading their input, and stopping the run at
// the first broken invariant.
#ifndef VOREL_TESTS_SUPPORT_FUZZ_INPUT_HPP
#define VOREL_TESTS_SUPPORT_FUZZ_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace support {

/// Reads a fuzz input front to back; past its end every read gives zeros.
class FuzzInput {
public:
  FuzzInput(const std::uint8_t *data, std::size_t size) : next(data), end(data + size) {}

  std::uint8_t byte() { return next < end ? *next++ : 0; }

  /// Four bytes, the first the highest.
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
      w = (w << 8) | byte();
    }
    return w;
  }

  bool done() const { return next >= end; }

private:
  const std::uint8_t *next;
  const std::uint8_t *end;
};

/// Aborts with the invariant's text, which libFuzzer reports with the input
/// that broke it, unless `holds`.
inline void check(bool holds, const char *invariant) {
  if (!holds) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", invariant);
    std::abort();
  }
}

} // namespace support

#endif
