// The one way to set a tribe's generation count, for tests of the limit at
// INT_MAX, which 2^31 cycles would take to reach: through the tribe's one
// door, TribeAccess.
#ifndef VOREL_TESTS_SUPPORT_GENERATION_COUNT_HPP
#define VOREL_TESTS_SUPPORT_GENERATION_COUNT_HPP

#include <vorel.hpp>
#include <vorel/detail/tribe_access.hpp>

namespace vorel {
namespace detail {

struct GenerationCountAccess {
  template <class T> static void set(Population<T> &tribe, int generations) {
    TribeAccess::generations(tribe) = generations;
  }
  // The object's tribes are its own, not const: get_tribe only hands them out read-only.
  template <class T> static void set(PopulationMT<T> &tribes, int index, int generations) {
    set(const_cast<Population<T> &>(tribes.get_tribe(index)), generations);
  }
};

} // namespace detail
} // namespace vorel

#endif
