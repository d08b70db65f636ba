// The failure that test callbacks throw on purpose.
#ifndef VOREL_TESTS_SUPPORT_INJECTED_HPP
#define VOREL_TESTS_SUPPORT_INJECTED_HPP

#include <stdexcept>
#include <string>

namespace support {

/// Thrown by a callback told to fail; naming the tribe lets a test check
/// whose failure reached the caller.
struct Injected : std::runtime_error {
  Injected() : std::runtime_error("injected failure") {}
  explicit Injected(int tribe) : std::runtime_error("injected in tribe " + std::to_string(tribe)) {}
};

} // namespace support

#endif
