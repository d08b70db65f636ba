// A local search for tours of a symmetric travelling-salesman problem: 2-opt
// and Or-opt moves over each city's nearest neighbours, until none of them
// shortens the tour. Hand it to a tribe inside the fitness, so that every
// child is improved before it is scored and the tribe keeps the improved
// tour (a memetic search):
//
//   const vorel::TourLocalSearch<int> search(cities, [&](int a, int b) { return d(a, b); });
//   c.fitness = vorel::with_repair(search, [&](int *tour) { return cost(tour); });
//   ...
//   // each move weighed reads up to 6 distances, a scored tour `cities`:
//   const long long spent = tribe.get_evaluations() + 6 * search.delta_evaluations() / cities;
//
// Each candidate move it weighs is one delta evaluation; the count is
// shared by every copy of the object, so the tribe's copies count into the
// caller's. It draws nothing, so it may sit in a fitness on every path:
// scoring threads, skipped unchanged children, islands (on mpi::Islands
// each process counts the moves of its own islands).
#ifndef VOREL_TOUR_HPP
#define VOREL_TOUR_HPP

#include "detail/config.hpp"
#include "detail/message.hpp"
#include "detail/tour_search.hpp"
#include "permutation.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace vorel {

/// 2-opt and Or-opt (segments of 1 to 3 cities, either way round) local
/// search of a closed tour, over each city's `neighbours` nearest cities:
/// the first shortening move found is made, and the cities at its ends are
/// looked at again, until no move shortens the tour (by more than 1e-9 of
/// the longest distance, so that rounding cannot make it cycle). The result
/// is a local optimum of those moves; for neighbours = cities - 1 no 2-opt
/// move shortens it. Thread safety: const calls may run on several threads
/// at once (scratch space is kept per thread; the count is atomic).
template <class T> class TourLocalSearch {
  static_assert(std::is_integral_v<T>, "tour genes are integers");

public:
  /// For tours of `cities` cities, `distance(a, b)` (any callable returning
  /// a number) read once for every pair and kept as a matrix; each city's
  /// `neighbours` nearest cities (at most cities - 1 are used) are the moves'
  /// candidates. Throws std::invalid_argument for cities below 1, neighbours
  /// below 1, or a distance that is negative, not finite or not symmetric
  /// (naming the pair), and std::bad_alloc.
  template <class Distance>
  TourLocalSearch(int cities, Distance distance, int neighbours = 8)
      : data(std::make_shared<const detail::TourData>(
            detail::tour_data(detail::checked_permutation_length(cities), distance, neighbours))),
        count(std::make_shared<std::atomic<long long>>(0)) {}

  /// Improves `tour` in place; draws nothing. Throws std::invalid_argument,
  /// before changing it, when it is not a permutation of 0 to cities - 1,
  /// and std::bad_alloc for the first call on a thread.
  void operator()(T *tour) const {
    const long long weighed = detail::improve_tour(*data, tour);
    count->fetch_add(weighed, std::memory_order_relaxed);
  }

  /// Candidate moves weighed by this object and its copies since it was made.
  long long delta_evaluations() const noexcept { return count->load(std::memory_order_relaxed); }

  /// The tour length it was made for.
  int length() const noexcept { return data->cities; }

  /// The nearest cities each city's moves look at.
  int neighbours() const noexcept { return data->neighbours; }

  /// The distance between cities `a` and `b` as kept (0 to cities - 1).
  double distance(int a, int b) const noexcept { return data->between(a, b); }

private:
  std::shared_ptr<const detail::TourData> data;
  std::shared_ptr<std::atomic<long long>> count;
};

} // namespace vorel

#endif // VOREL_TOUR_HPP
