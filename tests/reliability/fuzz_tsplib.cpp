// Fuzz target for the TSPLIB readers of <vorel/tsplib.hpp>. The first byte
// chooses the reader: even, the .tsp reader; odd, the .tour reader for a
// problem of 1 + byte / 2 cities. The other bytes are the file. A reader must
// either return what its contract promises or throw std::runtime_error with a
// message that starts with the file's name; anything else aborts.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_tsplib, and
// without it as part of vorel_fuzz_tsplib_regressions, which replays the kept
// inputs.
#include "support/fuzz_input.hpp"

#include <vorel/tsplib.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using support::check;

void check_tsp(const vorel::tsplib::TspFile &f) {
  check(f.cities.size() >= 3 && f.cities.size() <= vorel::tsplib::max_cities,
        "city count in range");
  check(f.optimum >= -1, "optimum -1 or given");
  for (const vorel::tsplib::City &c : f.cities) {
    check(std::isfinite(c.x) && std::isfinite(c.y), "finite coordinates");
    check(std::fabs(c.x) <= vorel::tsplib::max_coordinate &&
              std::fabs(c.y) <= vorel::tsplib::max_coordinate,
          "coordinates within bounds");
  }
  check(vorel::tsplib::euc_2d(f.cities.front(), f.cities.back()) >= 0, "distance not negative");
}

void check_tour(const std::vector<int> &tour, int cities) {
  check(tour.size() == static_cast<std::size_t>(cities), "every city in the tour");
  std::vector<bool> seen(static_cast<std::size_t>(cities), false);
  for (int c : tour) {
    check(c >= 0 && c < cities, "tour entry in range");
    check(!seen[static_cast<std::size_t>(c)], "tour entry once");
    seen[static_cast<std::size_t>(c)] = true;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool tour = data[0] % 2 == 1;
  const int cities = 1 + data[0] / 2;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
  const std::string name = tour ? "fuzz.tour" : "fuzz.tsp";
  try {
    if (tour) {
      check_tour(vorel::tsplib::read_tour(in, cities, name), cities);
    } else {
      check_tsp(vorel::tsplib::read_tsp(in, name));
    }
  } catch (const std::runtime_error &e) {
    check(std::string(e.what()).rfind(name + ":", 0) == 0, "the message names the file");
  }
  return 0;
}
