// The one way to set a tribe's generation count, for tests of the limit at
// INT_MAX, which 2^31 cycles would take to reach. The engine only declares
// this friend; every test program that includes this header defines it the
// same way.
#ifndef VOREL_TESTS_SUPPORT_GENERATION_COUNT_HPP
#define VOREL_TESTS_SUPPORT_GENERATION_COUNT_HPP

#include <vorel.hpp>

#include <cstddef>

namespace vorel {
namespace detail {

struct GenerationCountAccess {
  template <class T> static void set(Population<T> &tribe, int generations) {
    tribe.generations = generations;
  }
  template <class T> static void set(PopulationMT<T> &tribes, int index, int generations) {
    set(tribes.group.tribe(index), generations);
  }
};

} // namespace detail
} // namespace vorel

#endif
