// A thread's floating-point environment, taken on one thread and set on
// another: a worker pool runs its jobs under the environment of the thread
// that called run(), whichever thread runs them.
#ifndef VOREL_DETAIL_FLOAT_ENVIRONMENT_HPP
#define VOREL_DETAIL_FLOAT_ENVIRONMENT_HPP

#include "config.hpp"

#include <cfenv>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#define VOREL_DETAIL_SSE 1
#include <xmmintrin.h>
#endif

namespace vorel {
namespace detail {

/// The C library's floating-point environment and, where the code computes
/// with SSE, the SSE control and status register (its rounding mode,
/// flush-to-zero and denormals-are-zero bits), which not every C library's
/// fesetenv sets: MinGW's leaves it alone.
class FloatEnvironment {
public:
  /// Takes the calling thread's environment.
  void take() noexcept {
    std::fegetenv(&environment);
#if defined(VOREL_DETAIL_SSE)
    sse = _mm_getcsr();
#endif
  }
  /// Sets the environment taken last on the calling thread.
  void set() const noexcept {
    std::fesetenv(&environment);
#if defined(VOREL_DETAIL_SSE)
    _mm_setcsr(sse);
#endif
  }

private:
  std::fenv_t environment{};
#if defined(VOREL_DETAIL_SSE)
  unsigned int sse = 0;
#endif
};

} // namespace detail
} // namespace vorel

#undef VOREL_DETAIL_SSE

#endif // VOREL_DETAIL_FLOAT_ENVIRONMENT_HPP
