// Command line of vorel_quality.
#ifndef VOREL_BENCH_QUALITY_OPTIONS_HPP
#define VOREL_BENCH_QUALITY_OPTIONS_HPP

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace quality {

/// Most seeds a run takes: each seed is a whole run of every problem.
constexpr int max_seeds = 1000;

/// What the command line asks for.
struct Options {
  /// Seeds `first_seed` to `first_seed` + `seeds` - 1 are run for every
  /// problem and library.
  int seeds = 5;
  /// Budgets divided by quick_divisor, and one seed unless --seeds is given:
  /// a smoke run, whose figures are not meant to be read.
  bool quick = false;
  /// The TSPLIB .tsp file; its optimal tour is read from the .opt.tour beside it.
  std::string tsp;
  /// Only problems whose name contains this run; empty: all.
  std::string only;
  /// --help: print the usage and run nothing.
  bool help = false;
  /// --list-problems: print name,family,dimension_or_size,budget per problem
  /// and run nothing.
  bool list = false;
  /// --write-instances: the folder each problem's data is written to (and
  /// nothing run); empty: none.
  std::string instances{};
  /// --peer-results: CSV files of other libraries' runs, merged into the
  /// tables as columns of their own.
  std::vector<std::string> peers{};
  /// --first-seed: the first seed; runs split over processes by seeds give
  /// the same runs as one.
  int first_seed = 1;
};

/// Budget divisor of --quick.
constexpr int quick_divisor = 20;

/// The usage text, `program` standing for the program's name.
inline std::string usage(const std::string &program) {
  return "usage: " + program +
         " [--seeds N] [--first-seed K] [--quick] [--only TEXT] [--peer-results FILE]...\n"
         "       [FILE.tsp]\n"
         "       " +
         program +
         " [--quick] [--only TEXT] (--list-problems | --write-instances DIR) [FILE.tsp]\n"
         "  --seeds N    seeds 1 to N for every problem and library (default 5, at most " +
         std::to_string(max_seeds) +
         ")\n"
         "  --first-seed K  seeds K to K + N - 1 instead (default 1, at most " +
         std::to_string(max_seeds) +
         ")\n"
         "  --quick      budgets / " +
         std::to_string(quick_divisor) +
         " and 1 seed unless --seeds is given (a smoke run)\n"
         "  --only TEXT  only the problems whose name contains TEXT\n"
         "  --peer-results FILE  rows problem,library,seed,measure,evaluations,seconds of\n"
         "               other libraries' runs, shown as columns of their own\n"
         "  --list-problems      print name,family,dimension_or_size,budget per problem\n"
         "  --write-instances DIR  write each problem's data to DIR (see bench/README.md)\n"
         "  FILE.tsp     the TSPLIB instance (EUC_2D); FILE.opt.tour beside it gives the optimum\n";
}

namespace detail {

inline int parse_seeds(const std::string &text, const std::string &option = "--seeds") {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || value < 1 ||
      value > max_seeds) {
    throw std::invalid_argument(option + " needs a whole number from 1 to " +
                                std::to_string(max_seeds) + ", not '" + text + "'");
  }
  return static_cast<int>(value);
}

} // namespace detail

/// Reads the arguments after the program's name (argv[1] to argv[argc - 1]);
/// `default_tsp` is the .tsp file used when none is named. Throws
/// std::invalid_argument, naming the argument, for an unknown option, a
/// missing or bad value or a second file; nothing is returned then.
inline Options parse_options(int argc, const char *const *argv, const std::string &default_tsp) {
  Options o;
  bool seeds_given = false;
  bool tsp_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seeds" || arg == "--only" || arg == "--peer-results" ||
        arg == "--write-instances" || arg == "--first-seed") {
      if (!has_value) {
        throw std::invalid_argument(arg + " needs a value");
      }
      const std::string value = argv[++i];
      if (arg == "--seeds") {
        o.seeds = detail::parse_seeds(value);
        seeds_given = true;
      } else if (arg == "--first-seed") {
        o.first_seed = detail::parse_seeds(value, "--first-seed");
      } else if (arg == "--only") {
        o.only = value;
      } else if (value.empty()) {
        throw std::invalid_argument(arg + " needs a non-empty value");
      } else if (arg == "--peer-results") {
        o.peers.push_back(value);
      } else {
        o.instances = value;
      }
    } else if (arg == "--quick") {
      o.quick = true;
    } else if (arg == "--list-problems") {
      o.list = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (!arg.empty() && arg[0] == '-') {
      throw std::invalid_argument("unknown option '" + arg + "'");
    } else if (tsp_given) {
      throw std::invalid_argument("a second file '" + arg + "': give one .tsp file");
    } else {
      o.tsp = arg;
      tsp_given = true;
    }
  }
  if (!tsp_given) {
    o.tsp = default_tsp;
  }
  if (o.list && !o.instances.empty()) {
    throw std::invalid_argument("--list-problems and --write-instances: give one of them");
  }
  if ((o.list || !o.instances.empty()) && !o.peers.empty()) {
    throw std::invalid_argument("--peer-results with " +
                                std::string(o.list ? "--list-problems" : "--write-instances") +
                                ": those run nothing to merge with");
  }
  if (o.quick && !seeds_given) {
    o.seeds = 1;
  }
  return o;
}

} // namespace quality

#endif
