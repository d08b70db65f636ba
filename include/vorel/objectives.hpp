// Several objectives and constraints: what a multi-objective fitness fills
// for a chromosome. Which way each objective counts is a vorel::Objective
// (settings.hpp) per objective. Nsga2 (nsga2.hpp) takes them.
#ifndef VOREL_OBJECTIVES_HPP
#define VOREL_OBJECTIVES_HPP

#include "callback.hpp"
#include "detail/config.hpp"
#include "settings.hpp"

namespace vorel {

/// A fitness of M objectives and K constraints (the counts are the
/// driver's settings). Give exactly one of `fitness` and `batch`.
///
/// Constraints: each value g counts as satisfied when g <= 0; a chromosome's
/// violation is the sum of the positive values (a NaN counts as an infinite
/// one), and it is feasible when that is 0. An equality h(x) = 0 is written
/// as |h(x)| - tolerance. Deb's feasibility rules then order the
/// chromosomes: feasible before infeasible, less violation before more.
/// A penalty is the fitness's own business: add it to the objectives.
///
/// An objective that comes out NaN ranks the chromosome after every one
/// without a NaN (see vorel/pareto.hpp).
template <class T> struct MultiObjective {
  /// Scores one chromosome: fills `objectives` (M values) and `constraints`
  /// (K values; with K = 0 it must write none).
  Callback<void(const T *genes, double *objectives, double *constraints)> fitness;
  /// Scores `count` chromosomes of the driver's length each, stored one after
  /// another from `genes`, in one call: fills count * M objectives and count
  /// * K constraints, chromosome after chromosome.
  Callback<void(const T *genes, int count, double *objectives, double *constraints)> batch;
  /// Optional: brings a chromosome back into the feasible region (or any
  /// shape the caller wants) after initialisation and after each child's
  /// crossover and mutation, before it is scored.
  Callback<void(T *genes)> repair;
};

} // namespace vorel

#endif // VOREL_OBJECTIVES_HPP
