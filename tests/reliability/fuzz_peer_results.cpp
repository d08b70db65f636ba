// Fuzz target for the quality benchmark's reader of other libraries' runs
// (bench/quality/peer_results.hpp). The bytes are the file, read against two
// problems and one column name of vorel's own. The reader must either return
// rows that keep its contract or throw std::runtime_error with a message that
// starts with the file's name; anything else aborts.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_peer_results,
// and without it as part of vorel_fuzz_peer_results_regressions, which
// replays the kept inputs.
#include "peer_results.hpp"
#include "support/fuzz_input.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using support::check;
  const std::map<std::string, long long> budgets = {{"Rastrigin 10-D", 200000}, {"tour", 50}};
  const std::set<std::string> taken = {"vorel recipe"};
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  try {
    const std::vector<quality::PeerRow> rows =
        quality::read_peer_results(in, "fuzz.csv", budgets, taken);
    check(!rows.empty(), "rows after the header");
    std::set<std::tuple<std::string, std::string, long long>> seen;
    for (const quality::PeerRow &r : rows) {
      const auto budget = budgets.find(r.problem);
      check(budget != budgets.end(), "a known problem");
      check(!r.library.empty() && taken.count(r.library) == 0, "a library of its own");
      check(r.seed >= 0, "a whole seed");
      check(std::isfinite(r.measure), "a finite measure");
      check(r.evaluations >= 1 && r.evaluations <= budget->second, "evaluations within budget");
      check(std::isfinite(r.seconds) && r.seconds >= 0.0, "seconds of 0 or more");
      check(seen.insert({r.problem, r.library, r.seed}).second, "one row per run");
    }
  } catch (const std::runtime_error &e) {
    check(std::string(e.what()).rfind("fuzz.csv:", 0) == 0, "the message names the file");
  }
  return 0;
}
