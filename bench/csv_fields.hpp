// The pieces of the benchmarks' CSV readers (quality/peer_results.hpp,
// pareto/merged_runs.hpp): lines counted with a trailing carriage return
// dropped, fields split at commas (no quotes), and the numbers a field may
// hold, each parsed whole or refused.
#ifndef VOREL_BENCH_CSV_FIELDS_HPP
#define VOREL_BENCH_CSV_FIELDS_HPP

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace bench_csv {

inline const char *const blanks = " \t\n\v\f\r";

/// A stream's lines one at a time, numbered from 1, each without the
/// carriage return a file written on Windows ends it with.
class Lines {
public:
  explicit Lines(std::istream &from) : in(from) {}

  /// Reads the next line; false at the end or on a read error.
  bool next() {
    if (!std::getline(in, text)) {
      return false;
    }
    ++count;
    if (!text.empty() && text.back() == '\r') {
      text.pop_back();
    }
    return true;
  }

  const std::string &line() const noexcept { return text; }
  /// The last line's number; 0 before the first.
  long long number() const noexcept { return count; }

private:
  std::istream &in;
  std::string text;
  long long count = 0;
};

/// The fields of `line` between its commas, empty ones included.
inline std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type comma = line.find(',', from);
    fields.push_back(line.substr(from, comma - from));
    if (comma == std::string::npos) {
      return fields;
    }
    from = comma + 1;
  }
}

/// Whether `text` is all decimal digits, at least one, for a value up to
/// `most`; then `out` holds it.
inline bool whole_number(const std::string &text, long long &out, long long most = LLONG_MAX) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  out = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && out <= most;
}

/// Whether the whole of `text`, without blanks, is a finite number; then
/// `out` holds it.
inline bool finite_number(const std::string &text, double &out) {
  if (text.empty() || text.find_first_of(blanks) != std::string::npos) {
    return false;
  }
  char *end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(out);
}

/// The whitespace-separated words of `text`, as (first, length) pairs.
inline std::vector<std::pair<std::size_t, std::size_t>> words(const std::string &text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = text.find_first_not_of(blanks); at != std::string::npos;) {
    const std::size_t end = std::min(text.find_first_of(blanks, at), text.size());
    out.emplace_back(at, end - at);
    at = text.find_first_not_of(blanks, end);
  }
  return out;
}

} // namespace bench_csv

#endif
