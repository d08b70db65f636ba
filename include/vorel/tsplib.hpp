// Reading TSPLIB files: a symmetric travelling salesman with EUC_2D
// coordinates (.tsp) and a tour of it (.tour), such as the instances of
// data/ (berlin52.tsp and its optimal tour). Not part of <vorel.hpp>: a
// program that reads such files includes <vorel/tsplib.hpp>.
//
// Anything outside the subset below is refused with std::runtime_error whose
// message starts with the source's name and the line ("berlin52.tsp:7: ...");
// a reader that throws returns nothing, so no half-read instance is ever used.
// Thread safety: the readers share no state; each call reads its own stream.
#ifndef VOREL_TSPLIB_HPP
#define VOREL_TSPLIB_HPP

#include "detail/config.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorel {
namespace tsplib {

/// A city's coordinates.
struct City {
  double x;
  double y;
};

/// A symmetric TSP as a .tsp file gives it.
struct TspFile {
  /// NAME, empty when the file has none.
  std::string name;
  /// The cities, city i being the file's node i + 1.
  std::vector<City> cities;
  /// OPTIMUM (a key some files carry), -1 when the file has none.
  long long optimum = -1;
};

/// Most cities read: a solver keeps an n × n matrix of distances, 16 MB here.
constexpr int max_cities = 2000;
/// Largest |coordinate| read: keeps every EUC_2D distance within an int.
constexpr double max_coordinate = 1e8;

/// TSPLIB's EUC_2D distance: the Euclidean distance rounded to the nearest
/// integer, halves up. Needs coordinates within max_coordinate.
inline int euc_2d(const City &a, const City &b) noexcept {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
}

/// Reads a .tsp file: header lines `KEY : value` (TYPE must be TSP,
/// EDGE_WEIGHT_TYPE EUC_2D, DIMENSION from 3 to max_cities), then
/// NODE_COORD_SECTION with one `id x y` line per city, each id from 1 to
/// DIMENSION once, and an optional EOF. `source` names the file in messages.
/// Throws std::runtime_error ("source:line: what") on anything else.
TspFile read_tsp(std::istream &in, const std::string &source);

/// Reads a .tour file of a TSP of `cities` cities: optional header (TYPE must
/// be TOUR, DIMENSION if given must be `cities`), TOUR_SECTION, the node ids
/// separated by white space, -1, and an optional EOF. Returns the tour as
/// 0-based city indices; each city appears once. Throws std::runtime_error
/// ("source:line: what") otherwise, std::invalid_argument for `cities` < 1.
std::vector<int> read_tour(std::istream &in, int cities, const std::string &source);

/// read_tsp of the file at `path`, named by its path in messages. Throws
/// std::runtime_error ("path: cannot be opened") when it cannot be read.
TspFile read_tsp_file(const std::string &path);

/// read_tour of the file at `path`, named by its path in messages. Throws
/// std::runtime_error ("path: cannot be opened") when it cannot be read.
std::vector<int> read_tour_file(const std::string &path, int cities);

namespace detail {

/// Lines of one file, numbered from 1, with CR of CRLF endings dropped.
class Lines {
public:
  Lines(std::istream &in, std::string source) : input(in), name(std::move(source)) {}

  /// The next line, or false at the end of the file.
  bool next(std::string &line) {
    if (!std::getline(input, line)) {
      return false;
    }
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return true;
  }

  /// A std::runtime_error for the line read last.
  std::runtime_error error(const std::string &what) const {
    return std::runtime_error(name + ":" + std::to_string(number) + ": " + what);
  }

  /// A std::runtime_error at the end of the file.
  std::runtime_error error_at_end(const std::string &what) const {
    return std::runtime_error(name + ": " + what);
  }

private:
  std::istream &input;
  std::string name;
  int number = 0;
};

inline bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string trimmed(const std::string &s) {
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last && is_blank(s[first])) {
    ++first;
  }
  while (last > first && is_blank(s[last - 1])) {
    --last;
  }
  return s.substr(first, last - first);
}

inline std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && !is_blank(s[i])) {
      ++i;
    }
    if (i > start) {
      found.push_back(s.substr(start, i - start));
    }
  }
  return found;
}

/// `KEY : value`, `KEY: value` or `KEY` alone, split at the first colon.
inline std::pair<std::string, std::string> key_and_value(const std::string &line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) {
    return {trimmed(line), ""};
  }
  return {trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
}

/// A whole word as a decimal integer, false when it is not one or does not fit.
inline bool parse_integer(const std::string &word, long long &value) {
  if (word.empty()) {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  value = std::strtoll(word.c_str(), &end, 10);
  return errno == 0 && end == word.c_str() + word.size();
}

/// A whole word as a finite number, false otherwise.
inline bool parse_number(const std::string &word, double &value) {
  if (word.empty()) {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  return errno == 0 && end == word.c_str() + word.size() && std::isfinite(value);
}

inline int parse_dimension(const Lines &lines, const std::string &value) {
  long long d = 0;
  if (!parse_integer(value, d)) {
    throw lines.error("DIMENSION '" + value + "' is not a whole number");
  }
  if (d < 3 || d > max_cities) {
    throw lines.error("DIMENSION " + value + " is outside 3 to " + std::to_string(max_cities));
  }
  return static_cast<int>(d);
}

/// Reads `dimension` lines `id x y` into `cities`, every id once.
inline void read_coordinates(Lines &lines, int dimension, std::vector<City> &cities) {
  std::vector<bool> seen(static_cast<std::size_t>(dimension), false);
  cities.assign(static_cast<std::size_t>(dimension), City{0.0, 0.0});
  std::string line;
  for (int read = 0; read < dimension;) {
    if (!lines.next(line)) {
      throw lines.error_at_end("NODE_COORD_SECTION ends after " + std::to_string(read) + " of " +
                               std::to_string(dimension) + " cities");
    }
    const std::vector<std::string> w = words(line);
    if (w.empty()) {
      continue;
    }
    long long id = 0;
    City c{0.0, 0.0};
    if (w.size() != 3 || !parse_integer(w[0], id) || !parse_number(w[1], c.x) ||
        !parse_number(w[2], c.y)) {
      throw lines.error("expected 'id x y' with a whole id and two finite numbers");
    }
    if (id < 1 || id > dimension) {
      throw lines.error("city id " + w[0] + " is outside 1 to " + std::to_string(dimension));
    }
    if (std::fabs(c.x) > max_coordinate || std::fabs(c.y) > max_coordinate) {
      throw lines.error("a coordinate is beyond ±1e8");
    }
    const auto index = static_cast<std::size_t>(id - 1);
    if (seen[index]) {
      throw lines.error("city id " + w[0] + " appears twice");
    }
    seen[index] = true;
    cities[index] = c;
    ++read;
  }
}

/// After the data: blank lines and one optional EOF, nothing else.
inline void read_trailer(Lines &lines) {
  std::string line;
  bool ended = false;
  while (lines.next(line)) {
    const std::string t = trimmed(line);
    if (t.empty()) {
      continue;
    }
    if (t != "EOF" || ended) {
      throw lines.error("unexpected '" + t + "' after the data");
    }
    ended = true;
  }
}

/// Reads tour ids from the words of `line` into `tour`; true once -1, the
/// section's end, is read, which must be the line's last word.
inline bool read_tour_ids(const Lines &lines, const std::string &line, int cities,
                          std::vector<bool> &seen, std::vector<int> &tour) {
  const std::vector<std::string> entries = words(line);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string &entry = entries[i];
    long long id = 0;
    if (!parse_integer(entry, id)) {
      throw lines.error("tour entry '" + entry + "' is not a whole number");
    }
    if (id == -1) {
      if (i + 1 != entries.size()) {
        throw lines.error("entries after the -1 that ends the tour");
      }
      return true;
    }
    if (id < 1 || id > cities) {
      throw lines.error("tour entry " + entry + " is outside 1 to " + std::to_string(cities));
    }
    const auto index = static_cast<std::size_t>(id - 1);
    if (seen[index]) {
      throw lines.error("city " + entry + " appears twice in the tour");
    }
    seen[index] = true;
    tour.push_back(static_cast<int>(id - 1));
  }
  return false;
}

/// Takes in a header line of a TSP file, `key: value`, other than the
/// coordinates' section; false for a key that such a file has not.
inline bool read_tsp_keyword(const Lines &lines, const std::string &key, const std::string &value,
                             TspFile &file, int &dimension, bool &euc_2d_given) {
  if (key == "NAME") {
    file.name = value;
  } else if (key == "TYPE") {
    if (value != "TSP") {
      throw lines.error("TYPE '" + value + "' is not TSP (a symmetric travelling salesman)");
    }
  } else if (key == "DIMENSION") {
    dimension = parse_dimension(lines, value);
  } else if (key == "EDGE_WEIGHT_TYPE") {
    if (value != "EUC_2D") {
      throw lines.error("EDGE_WEIGHT_TYPE '" + value + "' is not EUC_2D");
    }
    euc_2d_given = true;
  } else if (key == "OPTIMUM") {
    if (!parse_integer(value, file.optimum) || file.optimum < 0) {
      throw lines.error("OPTIMUM '" + value + "' is not a whole number of 0 or more");
    }
  } else if (key != "COMMENT") {
    return false;
  }
  return true;
}

/// Reads a tour's section, after its TOUR_SECTION line, and what follows it:
/// each of the `cities` once, ended by -1 or the end of the file.
inline std::vector<int> read_tour_section(Lines &lines, int cities) {
  std::vector<bool> seen(static_cast<std::size_t>(cities), false);
  std::vector<int> tour;
  std::string line;
  bool closed = false;
  while (!closed && lines.next(line)) {
    closed = read_tour_ids(lines, line, cities, seen, tour);
  }
  if (tour.size() != static_cast<std::size_t>(cities)) {
    throw lines.error_at_end("the tour visits " + std::to_string(tour.size()) + " of " +
                             std::to_string(cities) + " cities");
  }
  read_trailer(lines);
  return tour;
}

} // namespace detail

inline TspFile read_tsp(std::istream &in, const std::string &source) {
  detail::Lines lines(in, source);
  TspFile file;
  int dimension = 0;
  bool euc_2d_given = false;
  std::string line;
  while (lines.next(line)) {
    const auto [key, value] = detail::key_and_value(line);
    if (key.empty() && value.empty()) {
      continue;
    }
    if (key == "NODE_COORD_SECTION") {
      if (dimension == 0 || !euc_2d_given) {
        throw lines.error("NODE_COORD_SECTION before DIMENSION and EDGE_WEIGHT_TYPE");
      }
      detail::read_coordinates(lines, dimension, file.cities);
      detail::read_trailer(lines);
      return file;
    }
    if (!detail::read_tsp_keyword(lines, key, value, file, dimension, euc_2d_given)) {
      throw lines.error("unsupported line '" + detail::trimmed(line) + "'");
    }
  }
  throw lines.error_at_end("no NODE_COORD_SECTION");
}

inline std::vector<int> read_tour(std::istream &in, int cities, const std::string &source) {
  if (cities < 1) {
    throw std::invalid_argument("read_tour: cities must be at least 1, not " +
                                std::to_string(cities));
  }
  detail::Lines lines(in, source);
  std::string line;
  while (lines.next(line)) {
    const auto [key, value] = detail::key_and_value(line);
    if (key.empty() || key == "NAME" || key == "COMMENT") {
      continue;
    }
    if (key == "TYPE") {
      if (value != "TOUR") {
        throw lines.error("TYPE '" + value + "' is not TOUR");
      }
    } else if (key == "DIMENSION") {
      long long d = 0;
      if (!detail::parse_integer(value, d) || d != cities) {
        throw lines.error("DIMENSION '" + value + "' is not the " + std::to_string(cities) +
                          " cities of the problem");
      }
    } else if (key == "TOUR_SECTION") {
      return detail::read_tour_section(lines, cities);
    } else {
      throw lines.error("unsupported line '" + detail::trimmed(line) + "'");
    }
  }
  throw lines.error_at_end("no TOUR_SECTION");
}

namespace detail {

inline std::ifstream open(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error(path + ": cannot be opened");
  }
  return in;
}

} // namespace detail

inline TspFile read_tsp_file(const std::string &path) {
  std::ifstream in = detail::open(path);
  return read_tsp(in, path);
}

inline std::vector<int> read_tour_file(const std::string &path, int cities) {
  std::ifstream in = detail::open(path);
  return read_tour(in, cities, path);
}

} // namespace tsplib
} // namespace vorel

#endif
