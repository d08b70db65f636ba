// The engine's version, the same as the CMake project's.
#ifndef VOREL_VERSION_HPP
#define VOREL_VERSION_HPP

#include "detail/config.hpp"

#define VOREL_VERSION_MAJOR 0
#define VOREL_VERSION_MINOR 2
#define VOREL_VERSION_PATCH 0

namespace vorel {

/// The version as one number, major * 10000 + minor * 100 + patch, for
/// comparisons in preprocessor-free code.
constexpr int version =
    VOREL_VERSION_MAJOR * 10000 + VOREL_VERSION_MINOR * 100 + VOREL_VERSION_PATCH;

} // namespace vorel

#endif // VOREL_VERSION_HPP
