// Fuzz target: the fuzzer's bytes choose an island run (the number of
// islands, their size, a migration policy whose every field may be out of
// range, graph links that may leave the islands, repeat or loop, the scores
// of every slot, NaN and infinities included, the objective of every island,
// now and then not the same for all) and a few steps to take. The
// constructor must refuse exactly the policies and objectives that a model
// of the rules refuses; after each migration every slot must hold what it
// held or a chromosome of one of its island's sources, no more slots may
// change than the policy lets arrive, scores must travel with their genes,
// if_better must only put in better scores (a number before a NaN), the best
// emigrant a NaN only when its island has no number, and no all-time best
// may worsen, all in the objective's direction. A broken invariant aborts
// with a message.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_islands, and
// without it as part of vorel_fuzz_islands_regressions, which replays the
// kept inputs.
#include "support/fuzz_input.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = support::FuzzInput;
using support::check;

/// A score of the kind that breaks comparisons, or an ordinary one.
float awkward_score(Bytes &in) {
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           0.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           -1.0f,
                           std::numeric_limits<float>::max()};
  const std::uint8_t pick = in.byte();
  if (pick < 48) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  return static_cast<float>(pick % 16); // ordinary scores, with ties
}

/// A code or count from -1 to `ordinary`, now and then far out of range.
int awkward_int(Bytes &in, int ordinary) {
  const std::uint8_t pick = in.byte();
  if (pick >= 250) {
    return pick % 2 == 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  }
  return pick % (ordinary + 2) - 1;
}

// Gene 0 is the score; gene 1 names the slot the chromosome started in
// (100 x island + slot). configure writes both from this table, which is
// filled before an island run is built and only read while it lives.
constexpr int length = 2;
std::vector<float> initial_scores;
int island_size = 1;
int island_count = 1;
// The objective of every island; the last one's may differ from the others'.
vorel::Objective objective = vorel::Objective::maximise;
bool last_differs = false;

float score_gene0(float *c) { return c[0]; }
float keep(float g) { return g; }
void blank(float *c) {
  c[0] = 0.0f;
  c[1] = -1.0f;
}
void set_slots(int island, vorel::Population<float> &t) {
  for (int j = 0; j < t.get_size(); ++j) {
    const float s =
        initial_scores[static_cast<std::size_t>(island) * static_cast<std::size_t>(island_size) +
                       static_cast<std::size_t>(j)];
    const float genes[length] = {s, static_cast<float>(100 * island + j)};
    t.replace(j, genes, s);
  }
  const bool other = last_differs && island == island_count - 1;
  const bool minimise = (objective == vorel::Objective::minimise) != other;
  t.set_objective(minimise ? vorel::Objective::minimise : vorel::Objective::maximise);
}

// Better in the objective's direction, a number better than a NaN.
bool better(float a, float b) {
  if (std::isnan(b)) {
    return !std::isnan(a);
  }
  return objective == vorel::Objective::minimise ? a < b : a > b;
}

/// The islands that island `to` takes from, by the rules of Migration,
/// worked out apart from the engine; empty with `valid` false when the
/// policy breaks a rule.
struct Model {
  bool valid = true;
  std::vector<std::vector<int>> sources;
};

Model model_of(const vorel::Migration &m, int islands, int size) {
  Model model;
  model.sources.resize(static_cast<std::size_t>(islands));
  const int topology = static_cast<int>(m.topology);
  const int emigrants = static_cast<int>(m.emigrants);
  const int replacement = static_cast<int>(m.replacement);
  if (m.interval < 0 || topology < 0 || topology > 2 || emigrants < 0 || emigrants > 2 ||
      replacement < 0 || replacement > 2 || m.migrants < 1 || m.migrants > size ||
      (emigrants == 2 && (m.tournament_size < 1 || m.tournament_size > size))) {
    model.valid = false;
    return model;
  }
  for (int to = 0; to < islands; ++to) {
    for (int from = 0; from < islands; ++from) {
      const bool linked = topology == 0   ? islands > 1 && from == (to + islands - 1) % islands
                          : topology == 1 ? from != to
                                          : false;
      if (linked) {
        model.sources[static_cast<std::size_t>(to)].push_back(from);
      }
    }
  }
  if (topology == 2) {
    for (std::size_t k = 0; k < m.links.size(); ++k) {
      const vorel::Link l = m.links[k];
      bool repeated = false;
      for (std::size_t e = 0; e < k; ++e) {
        repeated = repeated || (m.links[e].from == l.from && m.links[e].to == l.to);
      }
      if (l.from < 0 || l.to < 0 || l.from >= islands || l.to >= islands || l.from == l.to ||
          repeated) {
        model.valid = false;
        return model;
      }
      model.sources[static_cast<std::size_t>(l.to)].push_back(l.from);
    }
  }
  for (const auto &s : model.sources) {
    if (static_cast<long long>(s.size()) * m.migrants > size) {
      model.valid = false;
    }
  }
  return model;
}

struct Slot {
  float score;
  float genes[length];
};

std::uint32_t bits_of(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
// The same bits (so 0 and -0 differ), or both NaN.
bool same_float(float a, float b) {
  return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}
bool same_slot(const Slot &a, const Slot &b) {
  return same_float(a.score, b.score) && same_float(a.genes[0], b.genes[0]) &&
         same_float(a.genes[1], b.genes[1]);
}

std::vector<std::vector<Slot>> contents(const vorel::Islands<float> &isles) {
  std::vector<std::vector<Slot>> all;
  for (int i = 0; i < isles.get_island_count(); ++i) {
    const auto &t = isles.island(i);
    all.emplace_back();
    for (int j = 0; j < t.get_size(); ++j) {
      const float *c = t.get_chromosome(j);
      all.back().push_back({t.get_score(j), {c[0], c[1]}});
    }
  }
  return all;
}

// Whether a source that held `arrived` had fewer numbers than it sends, so
// that its best emigrants included a NaN.
bool may_send_nan(const Slot &arrived, const std::vector<int> &from,
                  const std::vector<std::vector<Slot>> &before, int migrants) {
  for (int s : from) {
    const auto &there = before[static_cast<std::size_t>(s)];
    int numbers = 0;
    bool held = false;
    for (const Slot &slot : there) {
      numbers += std::isnan(slot.score) ? 0 : 1;
      held = held || same_slot(slot, arrived);
    }
    if (held && numbers < migrants) {
      return true;
    }
  }
  return false;
}

void expect_migration(const vorel::Islands<float> &isles, const Model &model,
                      const std::vector<std::vector<Slot>> &before,
                      const std::vector<float> &all_time_before) {
  const vorel::Migration &m = isles.get_migration();
  const auto after = contents(isles);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto &from = model.sources[i];
    int changed = 0;
    for (std::size_t j = 0; j < after[i].size(); ++j) {
      const Slot &now = after[i][j];
      check(same_float(now.score, now.genes[0]), "a migrant's score travels with its genes");
      if (same_slot(now, before[i][j])) {
        continue;
      }
      ++changed;
      bool arrived = false;
      for (int s : from) {
        for (const Slot &there : before[static_cast<std::size_t>(s)]) {
          arrived = arrived || same_slot(now, there);
        }
      }
      check(arrived, "a changed slot holds a chromosome of one of its island's sources");
      if (m.replacement == vorel::Replacement::if_better) {
        check(better(now.score, before[i][j].score), "if_better replaced a slot it did not beat");
      }
      if (m.emigrants == vorel::Emigrants::best && std::isnan(now.score)) {
        check(may_send_nan(now, from, before, m.migrants),
              "a NaN emigrated as best while its island had a number to send");
      }
    }
    check(changed <= static_cast<int>(from.size()) * m.migrants,
          "no more slots change than migrants arrive");
    const float all_time = isles.island(static_cast<int>(i)).get_all_time_best_score();
    check(!better(all_time_before[i], all_time), "an island's all-time best worsened");
  }
}

std::vector<float> all_time_bests(const vorel::Islands<float> &isles) {
  std::vector<float> bests;
  bests.reserve(static_cast<std::size_t>(isles.get_island_count()));
  for (int i = 0; i < isles.get_island_count(); ++i) {
    bests.push_back(isles.island(i).get_all_time_best_score());
  }
  return bests;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  const int islands = 1 + in.byte() % 6;
  island_count = islands;
  island_size = 1 + in.byte() % 8;
  vorel::Migration m;
  m.topology = static_cast<vorel::Topology>(awkward_int(in, 3));
  m.interval = awkward_int(in, 3);
  m.migrants = awkward_int(in, 9);
  m.emigrants = static_cast<vorel::Emigrants>(awkward_int(in, 3));
  m.tournament_size = awkward_int(in, 4);
  m.replacement = static_cast<vorel::Replacement>(awkward_int(in, 3));
  const int links = in.byte() % 9;
  for (int k = 0; k < links; ++k) {
    const int from = awkward_int(in, islands);
    m.links.push_back({from, awkward_int(in, islands)});
  }
  const int choice = in.byte();
  const int threads = 1 + choice % 3;
  objective = (choice / 3) % 2 == 0 ? vorel::Objective::maximise : vorel::Objective::minimise;
  last_differs = (choice / 6) % 4 == 3;
  const std::uint64_t seed = in.byte();
  initial_scores.clear();
  for (int k = 0; k < islands * island_size; ++k) {
    initial_scores.push_back(awkward_score(in));
  }

  const Model model = model_of(m, islands, island_size);
  const bool mixed = last_differs && islands > 1;
  bool refused = false;
  try {
    vorel::Islands<float> isles(seed, islands, island_size, length, score_gene0, keep, nullptr,
                                nullptr, nullptr, blank, m, set_slots, threads);
    const int steps = 1 + in.byte() % 4;
    for (int s = 0; s < steps; ++s) {
      const auto before = contents(isles);
      const auto all_time_before = all_time_bests(isles);
      if (in.byte() % 2 == 0) {
        isles.migrate();
        expect_migration(isles, model, before, all_time_before);
      } else {
        const int generations = isles.get_generations();
        isles.cycle();
        check(isles.get_generations() == generations + 1, "a cycle adds one generation");
        const auto bests = all_time_bests(isles);
        for (std::size_t i = 0; i < bests.size(); ++i) {
          check(!better(all_time_before[i], bests[i]), "an island's all-time best worsened");
        }
      }
      for (int i = 0; i < islands; ++i) {
        check(!better(isles.island(i).get_all_time_best_score(), isles.get_all_time_best_score()),
              "no island's all-time best beats the run's");
      }
    }
  } catch (const std::invalid_argument &) {
    refused = true;
  }
  check(refused == (!model.valid || mixed),
        "the constructor refuses exactly the policies and objectives the rules refuse");
  return 0;
}
