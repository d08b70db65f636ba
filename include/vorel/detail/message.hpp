// Values as the messages of the engine's exceptions show them, so that a
// refusal says what it was given and not only what it wanted.
#ifndef VOREL_DETAIL_MESSAGE_HPP
#define VOREL_DETAIL_MESSAGE_HPP

#include <cstdio>
#include <string>
#include <type_traits>

namespace vorel {
namespace detail {

/// A whole number in decimal; a floating-point one with the digits that tell
/// it apart (0.7, 1e-30, nan).
template <class V> std::string shown(V value) {
  static_assert(std::is_arithmetic_v<V>, "shown() takes numbers");
  if constexpr (std::is_integral_v<V>) {
    return std::to_string(value);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
  }
}

/// Throws E with `before`, `value` and `after`. The message is put together
/// in place, so the refusal allocates nothing but the exception's own copy:
/// a tribe refused before its arrays exist takes no memory beyond that.
template <class E>
[[noreturn]] void refuse(const char *before, long long value, const char *after = "") {
  char message[256];
  std::snprintf(message, sizeof message, "%s%lld%s", before, value, after);
  throw E(message);
}

/// Throws E with `before`, `first`, `between`, `second` and `after`, put
/// together in place as refuse() does.
template <class E>
[[noreturn]] void refuse(const char *before, long long first, const char *between, long long second,
                         const char *after) {
  char message[256];
  std::snprintf(message, sizeof message, "%s%lld%s%lld%s", before, first, between, second, after);
  throw E(message);
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_MESSAGE_HPP
