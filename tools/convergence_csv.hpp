// Per-generation statistics as CSV, one row per tribe and generation, the
// input of plot_convergence.sh. Header-only so that any program that drives a
// Population or a PopulationMT can write its run with two calls. A run of
// several objectives (Nsga2, Nsga3) writes a front file instead, one row per
// generation of its FrontStats, which the same script plots.
#ifndef VOREL_TOOLS_CONVERGENCE_CSV_HPP
#define VOREL_TOOLS_CONVERGENCE_CSV_HPP

#include <vorel.hpp>

#include <cmath>
#include <ios>
#include <ostream>

namespace vorel_tools {

/// The first line of the file: column names, in the order the rows use.
inline void write_csv_header(std::ostream &out) {
  out << "generation,tribe,best,mean,worst,tribe_all_time_best,all_time_best\n";
}

/// One row for tribe `tribe`; `all_time_best` is the whole run's, which for
/// several tribes is the highest of the tribes' own. Nine significant digits,
/// so that every score reads back as the float it was.
inline void write_csv_row(std::ostream &out, int tribe, const vorel::GenerationStats &stats,
                          float all_time_best) {
  const std::streamsize kept = out.precision(9);
  out << stats.generation << ',' << tribe << ',' << stats.best << ',' << stats.mean << ','
      << stats.worst << ',' << stats.all_time_best << ',' << all_time_best << '\n';
  out.precision(kept);
}

/// The current generation's rows, tribe 0 first.
template <class T>
void write_csv_generation(std::ostream &out, const vorel::PopulationMT<T> &tribes) {
  for (int t = 0; t < tribes.get_tribe_count(); ++t) {
    write_csv_row(out, t, tribes.tribe_statistics(t), tribes.get_all_time_best_score());
  }
}

/// The current generation's row for a single tribe, numbered 0.
template <class T> void write_csv_generation(std::ostream &out, const vorel::Population<T> &tribe) {
  write_csv_row(out, 0, tribe.statistics(), tribe.get_all_time_best_score());
}

/// The first line of a front file: column names, in the order the rows use.
inline void write_front_csv_header(std::ostream &out) {
  out << "generation,front_size,feasible,hypervolume,evaluations\n";
}

/// One row of an NSGA run's figures. Seventeen significant digits, so that
/// the hypervolume reads back as the double it was; an empty field where it
/// is NaN (no reference point), which plotting tools take as missing.
inline void write_front_csv_row(std::ostream &out, const vorel::FrontStats &stats) {
  const std::streamsize kept = out.precision(17);
  out << stats.generation << ',' << stats.front_size << ',' << stats.feasible << ',';
  if (!std::isnan(stats.hypervolume)) {
    out << stats.hypervolume;
  }
  out << ',' << stats.evaluations << '\n';
  out.precision(kept);
}

/// The current generation's row of an Nsga2 or Nsga3.
template <class T> void write_front_csv_generation(std::ostream &out, const vorel::Nsga2<T> &run) {
  write_front_csv_row(out, run.statistics());
}

} // namespace vorel_tools

#endif
