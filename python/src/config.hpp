// The settings that Python gives as keyword arguments, checked before
// anything changes, so that a refused setting leaves the object as it was.
#ifndef VOREL_PYTHON_CONFIG_HPP
#define VOREL_PYTHON_CONFIG_HPP

#include <pybind11/pybind11.h>

#include <vorel/migration.hpp>
#include <vorel/operators.hpp>
#include <vorel/settings.hpp>

#include <cstdint>
#include <optional>

namespace vorel_python {

namespace py = pybind11;

/// Which engine a keyword argument is for.
enum class Kind { population, population_mt, islands };

/// Settings given by keyword; each one left empty stays as it is.
struct Config {
  std::optional<float> crossover_rate;
  std::optional<float> mutation_rate;
  std::optional<vorel::Crossover> crossover;
  std::optional<vorel::SelectionOptions> selection;
  std::optional<vorel::Objective> objective;
  std::optional<int> elites;
  std::optional<bool> rescore_unchanged;
  std::optional<int> scoring_threads;        // Population
  std::optional<int> threads;                // PopulationMT, Islands (construction)
  std::optional<vorel::Migration> migration; // Islands (construction)
  std::optional<int> migration_interval;     // PopulationMT
  std::optional<int> migrants;               // PopulationMT
  std::optional<double> spin_time;           // PopulationMT, seconds

  /// Puts the search settings given into `s`; returns whether there were any.
  bool apply_to(vorel::Settings &s) const;
};

/// A seed from Python: an int from 0 to 2^64 - 1. Throws TypeError or
/// OverflowError.
std::uint64_t seed_of(const py::handle &seed);

/// Whether a crossover argument is a choice among the built-in crossovers
/// (None or a vorel.Crossover) rather than an operator or a callable.
bool is_crossover_choice(const py::object &crossover);

/// Reads `settings` (keyword arguments of a constructor or configure()),
/// and `crossover` when it is a vorel.Crossover. Throws TypeError for an
/// unknown keyword or a value of the wrong type, ValueError for a value out
/// of range (a rate that is NaN or outside 0 to 1, a negative count).
/// `constructing` admits the keywords that only a constructor takes.
Config parse_config(const py::kwargs &settings, Kind kind, const py::object &crossover,
                    bool constructing);

} // namespace vorel_python

#endif // VOREL_PYTHON_CONFIG_HPP
