// Fuzz target: the fuzzer's bytes choose a tribe or a multi-tribe object (its
// shape, callbacks, operator types, rates and the scores that fitness returns,
// NaN, infinities and denormals included) and a few steps to take; after each
// step the engine's state is checked against a model worked out from what the
// fitness callback saw, by rules stated here on their own rather than taken
// from the engine: the best is the lowest index of the highest number (NaN
// only when nothing else is there), roulette is the literal scan, or uniform
// over a total of 0 or not finite, and a tribe may be wider than one draw
// reaches (up to 100,000 chromosomes or genes). A broken invariant aborts
// with a message.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz, and without it
// as part of vorel_fuzz_regressions, which replays the kept inputs.
#include "support/fuzz_input.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = support::FuzzInput;
using support::check;

bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

/// Index of the best of `score`, worked out the long way: the highest of the
/// scores that are numbers, its lowest index; 0 when no score is a number.
std::size_t index_of_best(const std::vector<float> &score) {
  std::vector<float> numbers;
  std::copy_if(score.begin(), score.end(), std::back_inserter(numbers),
               [](float s) { return !std::isnan(s); });
  if (numbers.empty()) {
    return 0;
  }
  const float highest = *std::max_element(numbers.begin(), numbers.end());
  return static_cast<std::size_t>(std::find(score.begin(), score.end(), highest) - score.begin());
}

/// Whether `s` takes the place of a best of `held`: higher, or a number
/// where `held` is NaN.
bool takes_over(float s, float held) { return s > held || (std::isnan(held) && !std::isnan(s)); }

bool same_genes(const float *a, const float *b, int length) {
  return std::memcmp(a, b, static_cast<std::size_t>(length) * sizeof(float)) == 0;
}

float from_bits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

/// A float of the kind that breaks arithmetic, or any bit pattern at all.
float awkward_float(Bytes &in) {
  const float special[] = {std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           0.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           1.0f,
                           -1.0f,
                           0.5f,
                           1e-30f,
                           1e30f,
                           0.001f};
  constexpr std::size_t specials = sizeof special / sizeof special[0];
  const std::uint8_t pick = in.byte();
  if (pick < 128) {
    return special[pick % specials];
  }
  if (pick < 192) {
    return static_cast<float>(pick - 128) / 16.0f; // ordinary scores, 0 to 3.9
  }
  return from_bits(in.word());
}

/// A size (chromosomes, genes, tribes): often out of range, now and then
/// (with `wide`) beyond what one draw reaches, up to 100,000.
int awkward_size(Bytes &in, int ordinary_below, bool wide) {
  const int special[] = {0, -1, -1000, std::numeric_limits<int>::min(), 1, 2, 3};
  const int large[] = {32767, 32768, 32769, 65536, 65537, 100000};
  const std::uint8_t pick = in.byte();
  if (pick < 32) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  // Rare, since every such step costs as much as thousands of small ones.
  if (wide && pick >= 252) {
    const std::uint8_t which = in.byte();
    return which < 224 ? large[which % (sizeof large / sizeof large[0])]
                       : static_cast<int>(1 + in.word() % 100000u);
  }
  return 1 + pick % ordinary_below;
}

/// Genes per chromosome that keep a generation of `nc` chromosomes within
/// `most_genes` genes, so that wide tribes and wide chromosomes never meet.
int bounded_length(int clength, int nc, int most_genes) {
  if (nc < 1 || clength < 1) {
    return clength;
  }
  return std::min(clength, std::max(1, most_genes / nc));
}

/// A type code, valid or not.
int awkward_code(Bytes &in) {
  const int special[] = {
      -1, 4, 5, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  const std::uint8_t pick = in.byte();
  if (pick < 64) {
    return special[pick % (sizeof special / sizeof special[0])];
  }
  return pick % 4;
}

// --- Callbacks: pure functions of their input and the calling thread's draws,
// so that they are safe on the engine's workers. Their tables are written
// before an engine is built and only read while it lives.

std::vector<float> score_table;
std::vector<float> gene_table;
int genes_per_chromosome = 1;

std::uint32_t hash_genes(const float *c) {
  std::uint32_t h = 2166136261u;
  const auto *bytes = reinterpret_cast<const unsigned char *>(c);
  for (std::size_t i = 0; i < static_cast<std::size_t>(genes_per_chromosome) * sizeof(float); ++i) {
    h = (h ^ bytes[i]) * 16777619u;
  }
  return h;
}

float gene_from_table() {
  return gene_table[static_cast<std::size_t>(vorel::rand()) % gene_table.size()];
}

/// What one thread's fitness calls saw in the current step, call by call:
/// the chromosome, its genes (all calls' genes in one array, so that a wide
/// tribe costs no allocation per call) and the score.
struct Log {
  std::vector<const float *> chromosome;
  std::vector<float> genes;
  std::vector<float> score;

  std::size_t size() const { return score.size(); }
};

std::mutex logs_mutex;
std::vector<std::unique_ptr<Log>> logs; // one per thread that scored in this step
int step_number = 0;

Log &this_threads_log() {
  thread_local int step_seen = -1;
  thread_local Log *log = nullptr;
  if (log == nullptr || step_seen != step_number) {
    std::lock_guard<std::mutex> lock(logs_mutex);
    logs.push_back(std::make_unique<Log>());
    log = logs.back().get();
    step_seen = step_number;
  }
  return *log;
}

float fitness(float *c) {
  const float score = score_table[hash_genes(c) % score_table.size()];
  Log &log = this_threads_log();
  log.chromosome.push_back(c);
  log.genes.insert(log.genes.end(), c, c + genes_per_chromosome);
  log.score.push_back(score);
  return score;
}

float mutate_gene(float g) {
  std::uint32_t bits;
  std::memcpy(&bits, &g, sizeof bits);
  return gene_table[(bits ^ static_cast<std::uint32_t>(vorel::rand())) % gene_table.size()];
}

float random_gene() { return gene_from_table(); }

void crossover_custom(float *c1, float *c2) {
  const int cut = vorel::rand() % genes_per_chromosome;
  std::swap(c1[cut], c2[cut]);
}

void mutate_custom(float *c) { c[vorel::rand() % genes_per_chromosome] = gene_from_table(); }

void random_custom(float *c) {
  for (int i = 0; i < genes_per_chromosome; ++i) {
    c[i] = gene_from_table();
  }
}

struct Callbacks {
  float (*f)(float *) = nullptr;
  float (*mgene)(float) = nullptr;
  float (*rgene)() = nullptr;
  void (*ccustom)(float *, float *) = nullptr;
  void (*mcustom)(float *) = nullptr;
  void (*rcustom)(float *) = nullptr;

  /// What the constructors refuse.
  bool refused(int nc, int clength) const {
    return nc < 1 || clength < 1 || f == nullptr || (rgene == nullptr && rcustom == nullptr) ||
           (mgene == nullptr && mcustom == nullptr);
  }
};

Callbacks choose_callbacks(Bytes &in) {
  const std::uint8_t present = in.byte();
  Callbacks cb;
  // The fitness callback is left out rarely, the others half of the time.
  cb.f = (present & 0xE0) == 0xE0 ? nullptr : fitness;
  cb.mgene = (present & 1) ? mutate_gene : nullptr;
  cb.rgene = (present & 2) ? random_gene : nullptr;
  cb.ccustom = (present & 4) ? crossover_custom : nullptr;
  cb.mcustom = (present & 8) ? mutate_custom : nullptr;
  cb.rcustom = (present & 16) ? random_custom : nullptr;
  return cb;
}

void begin_step() {
  ++step_number;
  logs.clear();
}

// --- The model ------------------------------------------------------------

/// One generation as fitness saw it, slot by slot.
struct Generation {
  std::vector<const float *> slot;
  std::vector<float> genes; // slot i's from i * genes_per_chromosome on
  std::vector<float> score;

  const float *genes_of(std::size_t i) const {
    return genes.data() + i * static_cast<std::size_t>(genes_per_chromosome);
  }
  int best() const { return static_cast<int>(index_of_best(score)); }
  const float *best_genes() const { return genes_of(static_cast<std::size_t>(best())); }
  float best_score() const { return score[static_cast<std::size_t>(best())]; }
};

Generation generation_from(const Log &log, std::size_t first, std::size_t count) {
  const auto length = static_cast<std::size_t>(genes_per_chromosome);
  const auto from = static_cast<std::ptrdiff_t>(first);
  const auto to = static_cast<std::ptrdiff_t>(first + count);
  Generation g;
  g.slot.assign(log.chromosome.begin() + from, log.chromosome.begin() + to);
  g.genes.assign(log.genes.begin() + from * static_cast<std::ptrdiff_t>(length),
                 log.genes.begin() + to * static_cast<std::ptrdiff_t>(length));
  g.score.assign(log.score.begin() + from, log.score.begin() + to);
  return g;
}

/// The single-precision total: summed one score at a time after construction,
/// one pair at a time (the pair's sum in double) after a cycle.
float total_after_construction(const Generation &g) {
  float total = 0.0f;
  for (float s : g.score) {
    total += s;
  }
  return total;
}

float total_after_cycle(const Generation &g) {
  float total = 0.0f;
  const std::size_t n = g.score.size();
  const std::size_t paired = n / 2 * 2;
  for (std::size_t i = 0; i < paired; i += 2) {
    total = static_cast<float>(static_cast<double>(total) + (static_cast<double>(g.score[i]) +
                                                             static_cast<double>(g.score[i + 1])));
  }
  if (paired < n) {
    total += g.score[paired];
  }
  return total;
}

/// Roulette selection as the literal scan: a single-precision running sum,
/// each comparison in double, the last slot when the scan runs out. The
/// choice is a float's value, a double's on a tribe wider than one draw.
std::size_t scan_roulette(const std::vector<float> &score, double choice) {
  float position = 0.0f;
  for (std::size_t i = 0; i < score.size(); ++i) {
    const double reached = static_cast<double>(position) + static_cast<double>(score[i]);
    if (reached >= choice) {
      return i;
    }
    position = static_cast<float>(reached);
  }
  return score.size() - 1;
}

/// A tribe of more slots than one draw's 32768 values takes two draws per
/// selection, read as one 30-bit number.
constexpr std::size_t one_draw_slots = 32768;
constexpr std::uint64_t wide_max = (std::uint64_t{1} << 30) - 1;

/// Appends the draws that give the selection number `w`: w itself for a
/// tribe of at most 32768, else its two 15-bit halves, the high one first.
void append_draws(std::uint64_t w, std::size_t n, std::vector<int> &draws) {
  if (n <= one_draw_slots) {
    draws.push_back(static_cast<int>(w));
    return;
  }
  draws.push_back(static_cast<int>(w >> 15));
  draws.push_back(static_cast<int>(w & 32767u));
}

/// The slot that roulette must pick for the selection number `w` (a draw,
/// or a wide draw on a wide tribe): w % n when the total weighs no slot (0,
/// infinite or NaN), else the literal scan of the draw's share of the total.
std::size_t roulette_model(const std::vector<float> &score, float total, std::uint64_t w) {
  const std::size_t n = score.size();
  if (total == 0.0f || !std::isfinite(total)) {
    return static_cast<std::size_t>(w % n);
  }
  if (n <= one_draw_slots) {
    return scan_roulette(
        score, static_cast<float>(static_cast<double>(w) / 32767.0 * static_cast<double>(total)));
  }
  return scan_roulette(score, static_cast<double>(w) / static_cast<double>(wide_max) *
                                  static_cast<double>(total));
}

/// The all-time best as the engine must keep it.
struct AllTimeBest {
  std::vector<float> genes;
  float score = 0.0f;

  void start(const float *g, float s) {
    genes.assign(g, g + genes_per_chromosome);
    score = s;
  }
  void offer(const float *g, float s) {
    if (takes_over(s, score)) {
      start(g, s);
    }
  }
  void expect_in(const float *engine_genes, float engine_score, int length) const {
    check(same_float(engine_score, score), "all-time best score is the highest seen");
    check(same_genes(engine_genes, genes.data(), length),
          "all-time best holds the genes that first reached its score");
  }
};

float choose_rate(Bytes &in) { return awkward_float(in); }

/// Rates, types and selection changed between steps as the input says.
/// `Engine` is Population<float> or PopulationMT<float>.
template <class Engine> void adjust(Engine &engine, Bytes &in, bool has_crossover) {
  const std::uint8_t what = in.byte();
  if (what & 1) {
    engine.set_mutation_rate(choose_rate(in));
  }
  if (what & 2) {
    engine.set_crossover_rate(choose_rate(in));
  }
  if (what & 4) {
    const int type = awkward_code(in);
    try {
      engine.set_crossover_type(type);
      check(type != 3 || has_crossover, "crossover type 3 refused without a crossover callback");
    } catch (const std::invalid_argument &) {
      check(type == 3 && !has_crossover, "only crossover type 3 without a callback is refused");
    }
  }
  if (what & 8) {
    engine.set_select_type(awkward_code(in));
  }
}

// --- One tribe --------------------------------------------------------------

/// The tribe's slots, walked with uniform selection and scripted draws
/// (slot i is the selection number i).
std::vector<const float *> slots_of(vorel::Population<float> &tribe, int n) {
  const auto slots_count = static_cast<std::size_t>(n);
  std::vector<int> every;
  for (std::size_t i = 0; i < slots_count; ++i) {
    append_draws(i, slots_count, every);
  }
  vorel::DrawScript draws(every);
  std::vector<const float *> slots;
  slots.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    slots.push_back(tribe.select_uniform());
  }
  return slots;
}

void expect_tribe_matches(vorel::Population<float> &tribe, const Generation &g, float total,
                          Bytes &in) {
  const int n = static_cast<int>(g.slot.size());
  check(slots_of(tribe, n) == g.slot, "every slot holds the chromosome that fitness scored");
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    check(same_genes(g.slot[k], g.genes_of(k), genes_per_chromosome),
          "a chromosome changed after it was scored");
  }
  check(tribe.get_best() == g.slot[static_cast<std::size_t>(g.best())],
        "best is the lowest index of the highest number");
  check(same_float(tribe.get_best_score(), g.best_score()), "best score is the best's score");

  // Roulette: the ends of the wheel, then selection numbers that the input
  // picks.
  const std::size_t slots_count = g.slot.size();
  const std::uint64_t most = slots_count <= one_draw_slots ? 32767u : wide_max;
  std::vector<std::uint64_t> numbers{0, 1, most};
  const int extra = in.byte() % 8;
  for (int k = 0; k < extra; ++k) {
    const std::uint64_t high = in.word();
    numbers.push_back((high << 32 | in.word()) % (most + 1));
  }
  // select() follows the selection type in force; reset it to roulette here
  // and let the next adjustment choose again.
  tribe.set_select_type(0);
  for (std::uint64_t w : numbers) {
    std::vector<int> draws;
    append_draws(w, slots_count, draws);
    vorel::DrawScript script(std::move(draws));
    const float *picked = tribe.select();
    check(script.remaining() == 0, "a selection takes one draw, two on a wide tribe");
    check(std::find(g.slot.begin(), g.slot.end(), picked) != g.slot.end(),
          "select returns one of the tribe's chromosomes");
    check(picked == g.slot[roulette_model(g.score, total, w)],
          "roulette picks the literal scan's slot, or uniformly over a total of 0 or not finite");
  }
}

void fuzz_tribe(Bytes &in, const Callbacks &cb) {
  const int nc = awkward_size(in, 24, true);
  const int clength = bounded_length(awkward_size(in, 6, true), nc, 200000);
  const bool refused = cb.refused(nc, clength);
  genes_per_chromosome = std::max(clength, 1);
  begin_step();
  std::unique_ptr<vorel::Population<float>> tribe;
  try {
    tribe = std::make_unique<vorel::Population<float>>(nc, clength, cb.f, cb.mgene, cb.rgene,
                                                       cb.ccustom, cb.mcustom, cb.rcustom);
  } catch (const std::invalid_argument &) {
    check(refused, "only arguments out of range are refused");
    check(logs.empty(), "a refused tribe called no callback");
    return;
  }
  check(!refused, "arguments out of range are refused");
  check(logs.size() == 1 && static_cast<int>(logs[0]->size()) == nc,
        "construction scores every slot once");

  Generation g = generation_from(*logs[0], 0, logs[0]->size());
  AllTimeBest all_time;
  all_time.start(g.best_genes(), g.best_score());
  expect_tribe_matches(*tribe, g, total_after_construction(g), in);
  all_time.expect_in(tribe->get_all_time_best(), tribe->get_all_time_best_score(), clength);

  // A wide tribe's steps cost thousands of ordinary ones: one at most.
  const int steps = in.byte() % (nc > 1000 ? 2 : 6);
  for (int s = 1; s <= steps; ++s) {
    adjust(*tribe, in, cb.ccustom != nullptr);
    begin_step();
    tribe->cycle();
    check(logs.size() == 1 && static_cast<int>(logs[0]->size()) == nc,
          "a cycle scores every slot once");
    g = generation_from(*logs[0], 0, logs[0]->size());
    all_time.offer(g.best_genes(), g.best_score());
    expect_tribe_matches(*tribe, g, total_after_cycle(g), in);
    all_time.expect_in(tribe->get_all_time_best(), tribe->get_all_time_best_score(), clength);
    check(tribe->get_generations() == s, "generations counts the cycles");
  }
}

// --- Several tribes ---------------------------------------------------------

/// The tribes' generations of one step: each thread's log holds whole
/// generations, one tribe after another, so it splits into runs of `nc`.
std::vector<Generation> generations_of_step(int nc) {
  std::vector<Generation> all;
  for (const auto &log : logs) {
    check(log->size() % static_cast<std::size_t>(nc) == 0,
          "a thread scored whole generations only");
    for (std::size_t first = 0; first < log->size(); first += static_cast<std::size_t>(nc)) {
      all.push_back(generation_from(*log, first, static_cast<std::size_t>(nc)));
    }
  }
  return all;
}

void expect_tribes_match(const vorel::PopulationMT<float> &tribes,
                         const std::vector<Generation> &gens, int nt) {
  check(static_cast<int>(gens.size()) == nt, "every tribe made one generation");
  const Generation *holder = nullptr;
  for (const Generation &g : gens) {
    if (tribes.get_best() == g.slot[static_cast<std::size_t>(g.best())]) {
      holder = &g;
    }
  }
  check(holder != nullptr, "best is some tribe's best chromosome");
  check(same_float(tribes.get_best_score(), holder->best_score()),
        "best score is the best tribe's best score");
  for (const Generation &g : gens) {
    check(!takes_over(g.best_score(), tribes.get_best_score()), "no tribe beats the best tribe");
  }
}

void fuzz_tribes(Bytes &in, const Callbacks &cb) {
  // Several tribes share the single tribe's wheel and operators: wide sizes
  // are left to fuzz_tribe, where they cost less.
  const int nt = awkward_size(in, 4, false);
  const int nc = awkward_size(in, 12, false);
  const int clength = awkward_size(in, 5, false);
  const bool refused = nt < 1 || cb.refused(nc, clength);
  genes_per_chromosome = std::max(clength, 1);
  begin_step();
  std::unique_ptr<vorel::PopulationMT<float>> tribes;
  try {
    tribes = std::make_unique<vorel::PopulationMT<float>>(nt, nc, clength, cb.f, cb.mgene, cb.rgene,
                                                          cb.ccustom, cb.mcustom, cb.rcustom);
  } catch (const std::invalid_argument &) {
    check(refused, "only arguments out of range are refused");
    check(logs.empty(), "refused tribes called no callback");
    return;
  }
  check(!refused, "arguments out of range are refused");
  // Construction runs on the calling thread, tribe 0 first.
  check(logs.size() == 1, "tribes are built on the calling thread");
  std::vector<Generation> gens = generations_of_step(nc);
  expect_tribes_match(*tribes, gens, nt);
  std::size_t best_tribe = 0;
  for (std::size_t t = 0; t < gens.size(); ++t) {
    if (takes_over(gens[t].best_score(), gens[best_tribe].best_score())) {
      best_tribe = t;
    }
  }
  check(tribes->get_best() ==
            gens[best_tribe].slot[static_cast<std::size_t>(gens[best_tribe].best())],
        "after construction the best tribe is the lowest index of the highest best");
  AllTimeBest all_time;
  all_time.start(gens[best_tribe].best_genes(), gens[best_tribe].best_score());
  all_time.expect_in(tribes->get_all_time_best(), tribes->get_all_time_best_score(), clength);

  const float *kept = tribes->get_all_time_best();
  const int steps = in.byte() % 4;
  for (int s = 1; s <= steps; ++s) {
    adjust(*tribes, in, cb.ccustom != nullptr);
    begin_step();
    tribes->cycle();
    gens = generations_of_step(nc);
    expect_tribes_match(*tribes, gens, nt);
    // expect_tribes_match has shown that get_best() is the best tribe's best.
    all_time.offer(tribes->get_best(), tribes->get_best_score());
    all_time.expect_in(tribes->get_all_time_best(), tribes->get_all_time_best_score(), clength);
    check(tribes->get_all_time_best() == kept, "the all-time best pointer never changes");
    check(tribes->get_generations() == s, "generations counts the cycles");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  vorel::srand(in.word());
  score_table.clear();
  gene_table.clear();
  const int scores = 1 + in.byte() % 12;
  for (int i = 0; i < scores; ++i) {
    score_table.push_back(awkward_float(in));
  }
  const int genes = 1 + in.byte() % 12;
  for (int i = 0; i < genes; ++i) {
    gene_table.push_back(awkward_float(in));
  }
  const Callbacks cb = choose_callbacks(in);
  if (mode & 1) {
    fuzz_tribes(in, cb);
  } else {
    fuzz_tribe(in, cb);
  }
  // Everything this input allocated is given back, so that libFuzzer's count
  // of allocations and frees agrees and it need not run the input again to
  // look for a leak.
  logs.clear();
  logs.shrink_to_fit();
  score_table = std::vector<float>();
  gene_table = std::vector<float>();
  return 0;
}
