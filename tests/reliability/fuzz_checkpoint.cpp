// Fuzz target over the checkpoint loader. The first byte chooses what to load
// into (a tribe of float or bool genes, or two tribes of float; with or
// without the caller's crossover and mutation, or with a per-gene mutation
// told the index) and whether to repair the frame (content length and
// checksum) of the bytes that follow, so that the fuzzer also reaches the
// checks behind the checksum. Every load must either throw CheckpointError
// and leave the object exactly as it was, or load a state that saves back to
// a checkpoint which loads into a fresh object identically, and from which
// both continue alike. A loaded state must also be one that a run can reach,
// by rules stated here apart from the engine: a tournament no larger than
// the tribe, an all-time best that the tribe (and the object) could have
// held, the tribes of one object alike in their settings and none at INT_MAX
// beside one behind it, and every settings record of the file within the
// values the format gives. A state at INT_MAX generations refuses to cycle
// with std::overflow_error and stays as it was.
//
// A file whose kind field says an NSGA run (4) loads into a small Nsga2 or
// Nsga3 instead, the first byte choosing which, with or without an archive,
// a constraint, a maximised objective and the refined survival; the same
// rules hold, and a loaded
// run must be one a run can reach: crowding distances of 0 or more, an
// archive free of NaN whose points neither dominate nor equal one another,
// and feasible members ranked before infeasible ones.
//
// Built with libFuzzer (clang -fsanitize=fuzzer) as vorel_fuzz_checkpoint,
// and without it as part of vorel_checkpoint_fuzz_regressions, which replays
// the kept inputs.
#include "support/checkpoint_file.hpp"
#include "support/checkpoint_run.hpp"
#include "support/thread_start.hpp"

#include <vorel.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool holds, const char *invariant) {
  if (!holds) {
    std::fprintf(stderr, "checkpoint fuzz invariant broken: %s\n", invariant);
    std::abort();
  }
}

/// The content length and CRC-32 that make `file` a well-framed checkpoint,
/// where it is long enough to hold a frame.
void repair_frame(Bytes &file) {
  if (file.size() >= 28) {
    support::reseal(file);
  }
}

/// An object to load into; several tribes run on the calling thread, since
/// starting workers for every input would only slow the fuzzer down.
template <class T> std::unique_ptr<ckrun::Run<T>> build(const ckrun::Settings &settings) {
  auto run = std::make_unique<ckrun::Run<T>>(settings, 1);
  if (run->population_mt() != nullptr) {
    run->population_mt()->set_thread_start(support::refuse_all);
  }
  return run;
}

bool same_settings(const vorel::Settings &a, const vorel::Settings &b) {
  return a.selection.scheme == b.selection.scheme &&
         a.selection.tournament_size == b.selection.tournament_size &&
         a.selection.rank_pressure == b.selection.rank_pressure &&
         a.selection.scaling == b.selection.scaling &&
         a.selection.scaling_factor == b.selection.scaling_factor && a.objective == b.objective &&
         a.elites == b.elites && a.rescore_unchanged == b.rescore_unchanged &&
         a.migration_interval == b.migration_interval && a.migrants == b.migrants;
}

/// Whether an all-time best of `all_time` can stand beside `scores`: NaN
/// only while every score is NaN, and otherwise a number no worse than the
/// best number in the direction of `objective`.
bool can_hold(float all_time, const std::vector<float> &scores, vorel::Objective objective) {
  const bool lower = objective == vorel::Objective::minimise;
  bool any = false;
  float best = 0.0f;
  for (float x : scores) {
    if (!std::isnan(x) && (!any || (lower ? x < best : x > best))) {
      best = x;
      any = true;
    }
  }
  return !any || (!std::isnan(all_time) && (lower ? all_time <= best : all_time >= best));
}

template <class T> void add_scores(const vorel::Population<T> &t, std::vector<float> &scores) {
  for (int i = 0; i < t.get_size(); ++i) {
    scores.push_back(t.get_score(i));
  }
}

template <class T> void check_tribe(const vorel::Population<T> &t) {
  const vorel::SelectionOptions &o = t.get_settings().selection;
  check(o.scheme != vorel::Selection::tournament || o.tournament_size <= std::max(t.get_size(), 2),
        "a loaded tournament has no more entrants than the tribe has chromosomes");
  std::vector<float> scores;
  add_scores(t, scores);
  check(can_hold(t.get_all_time_best_score(), scores, t.get_settings().objective),
        "a loaded tribe's all-time best is one it could have held");
}

template <class T> void check_tribes(const vorel::PopulationMT<T> &mt) {
  const vorel::Population<T> &first = mt.get_tribe(0);
  std::vector<float> scores;
  bool at_limit = false;
  bool behind_limit = false;
  for (int i = 0; i < mt.get_tribe_count(); ++i) {
    const vorel::Population<T> &t = mt.get_tribe(i);
    check_tribe(t);
    check(same_settings(t.get_settings(), first.get_settings()),
          "the loaded tribes of one object share their settings");
    add_scores(t, scores);
    (t.get_generations() == INT_MAX ? at_limit : behind_limit) = true;
  }
  check(can_hold(mt.get_all_time_best_score(), scores, first.get_settings().objective),
        "a loaded object's all-time best is one it could have held");
  check(!(at_limit && behind_limit), "no loaded tribe is at INT_MAX beside one behind it");
}

/// Reads a little-endian u32 at `at`, or 0 past the end.
std::uint32_t u32_at(const Bytes &b, std::size_t at) {
  if (at + 4 > b.size()) {
    return 0;
  }
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

/// Checks the records of the settings section at `at` against the values
/// the format gives: re-scoring 0 or 1, a mutation form of 0 to 2. Returns
/// where the section ends.
std::size_t check_records(const Bytes &file, std::size_t at) {
  const std::size_t end = at + 4 + u32_at(file, at);
  for (std::size_t r = at + 4; r + 8 <= end;) {
    const std::uint32_t tag = u32_at(file, r);
    const std::uint32_t size = u32_at(file, r + 4);
    const std::uint32_t value = u32_at(file, r + 8);
    check(tag != 13 || value <= 1, "a loaded file's re-scoring flag is 0 or 1");
    check(tag != 5 || value <= 2, "a loaded file's mutation form is 0, 1 or 2");
    r += 8 + size;
  }
  return end;
}

/// Every tribe's settings section in a file that loaded, found by the
/// layout table of docs/checkpoint.md: tribes of `n` chromosomes of
/// ckrun::genes genes of `gene_size` bytes.
void check_settings_records(const Bytes &file, std::size_t n, std::size_t gene_size) {
  const std::size_t chromosome = ckrun::genes * gene_size;
  const std::size_t after_settings = 4 + 4 + 4 * n + n * chromosome + 4 + chromosome;
  if (u32_at(file, 12) == 1) {
    check_records(file, 24 + 8 + 32 + 8);
    return;
  }
  const std::uint32_t tribes = u32_at(file, 32);
  std::size_t at = 24 + 8 + 12;
  at += 4 + u32_at(file, at) + 32 + 4 + chromosome;
  for (std::uint32_t t = 0; t < tribes; ++t) {
    at = check_records(file, at + 32 + 8) + after_settings;
  }
}

template <class T> int most_generations(const ckrun::Run<T> &run) {
  if (run.population() != nullptr) {
    return run.population()->get_generations();
  }
  int most = 0;
  for (int i = 0; i < run.population_mt()->get_tribe_count(); ++i) {
    most = std::max(most, run.population_mt()->get_tribe(i).get_generations());
  }
  return most;
}

template <class T>
void load(const ckrun::Settings &settings, std::uint8_t mode, const Bytes &file) {
  const auto target_run = build<T>(settings);
  ckrun::Run<T> &target = *target_run;
  const Bytes before = target.encode();
  // The object's own checkpoint loads into its twin: once per kind of object.
  static bool twin_loaded[32] = {};
  if (!twin_loaded[mode & 31]) {
    build<T>(settings)->decode(before);
    twin_loaded[mode & 31] = true;
  }
  try {
    target.decode(file);
  } catch (const vorel::CheckpointError &e) {
    check(target.encode() == before, "a refused load changed nothing");
    check(e.what()[0] != '\0', "a refusal says what is wrong");
    return;
  }
  if (target.population() != nullptr) {
    check_tribe(*target.population());
  } else {
    check_tribes(*target.population_mt());
  }
  check_settings_records(file, static_cast<std::size_t>(settings.chromosomes),
                         vorel::GeneCodec<T>::size);
  const Bytes loaded = target.encode();
  if (most_generations(target) == INT_MAX) {
    bool refused = false;
    try {
      target.cycles(1);
    } catch (const std::overflow_error &) {
      refused = true;
    }
    check(refused && target.encode() == loaded,
          "a state at INT_MAX generations refuses to cycle and stays as it was");
    return;
  }
  target.cycles(1);
  const Bytes next = target.encode();
  const auto twin = build<T>(settings);
  twin->decode(loaded);
  check(twin->encode() == loaded, "a loaded state saves and loads back the same");
  twin->cycles(1);
  check(twin->encode() == next, "two objects loaded alike continue alike");
}

using Nsga = vorel::Nsga2<double>;

/// Mode bits 1 to 5: an Nsga3, an archive, a constraint, objective 1
/// maximised, the refined survival (with shuffled tournaments on an
/// Nsga2). Operators that cope with any genes a file holds.
std::unique_ptr<Nsga> build_nsga(std::uint8_t mode) {
  vorel::Nsga2Settings s;
  s.population = 4;
  s.length = 2;
  s.senses = {vorel::Objective::minimise,
              (mode & 16) != 0 ? vorel::Objective::maximise : vorel::Objective::minimise};
  s.archive = (mode & 4) != 0;
  s.constraints = (mode & 8) != 0 ? 1 : 0;
  if ((mode & 32) != 0) {
    s.survival = vorel::NsgaSurvival::refined;
    s.tournament = (mode & 2) != 0 ? vorel::NsgaTournament::drawn : vorel::NsgaTournament::shuffled;
  }
  vorel::MultiObjective<double> f;
  f.fitness = [constrained = s.constraints == 1](const double *x, double *obj, double *g) {
    obj[0] = x[0] * x[0] + x[1];
    obj[1] = (x[0] - 2) * (x[0] - 2) - x[1];
    if (constrained) {
      g[0] = x[0] - 1;
    }
  };
  vorel::Callbacks<double> ops;
  ops.random_gene = [] { return (vorel::rand() % 8) / 2.0; };
  ops.crossover = [](double *a, double *b) {
    if (vorel::rand() % 2 != 0) {
      std::swap(a[0], b[0]);
    }
  };
  ops.mutate_gene = [](double g) { return g + (vorel::rand() % 3 - 1) * 0.25; };
  if ((mode & 2) != 0) {
    return std::make_unique<vorel::Nsga3<double>>(s, vorel::das_dennis_directions(2, 3), f, ops);
  }
  return std::make_unique<Nsga>(s, f, ops);
}

Bytes nsga_bytes(const Nsga &run) { return vorel::encode_checkpoint(run); }

void check_nsga(const Nsga &run) {
  for (int i = 0; i < run.size(); ++i) {
    check(run.crowding(i) >= 0, "a loaded crowding distance is 0 or more");
    for (int j = 0; j < run.size(); ++j) {
      check(!(run.violation(i) == 0 && run.violation(j) > 0) || run.rank(i) < run.rank(j),
            "a loaded run ranks its feasible members before its infeasible ones");
    }
  }
  if (run.generations() == INT_MAX) {
    return;
  }
  try {
    const auto &archive = run.archive();
    const std::size_t m = archive.objectives();
    for (std::size_t a = 0; a < archive.size(); ++a) {
      for (std::size_t j = 0; j < m; ++j) {
        check(!std::isnan(archive.point(a)[j]), "a loaded archive holds no NaN");
      }
      for (std::size_t b = 0; b < archive.size(); ++b) {
        check(a == b || (!vorel::pareto_dominates(archive.point(a), archive.point(b), m) &&
                         !std::equal(archive.point(a), archive.point(a) + m, archive.point(b))),
              "a loaded archive holds no point that another dominates or equals");
      }
    }
  } catch (const std::logic_error &) {
    // A run without an archive.
  }
}

void load_nsga(std::uint8_t mode, const Bytes &file) {
  const std::unique_ptr<Nsga> target = build_nsga(mode);
  const Bytes before = nsga_bytes(*target);
  static bool twin_loaded[64] = {};
  if (!twin_loaded[mode & 63]) {
    vorel::decode_checkpoint(*build_nsga(mode), before.data(), before.size());
    twin_loaded[mode & 63] = true;
  }
  try {
    vorel::decode_checkpoint(*target, file.data(), file.size());
  } catch (const vorel::CheckpointError &e) {
    check(nsga_bytes(*target) == before, "a refused load changed nothing");
    check(e.what()[0] != '\0', "a refusal says what is wrong");
    return;
  }
  check_nsga(*target);
  const Bytes loaded = nsga_bytes(*target);
  if (target->generations() == INT_MAX) {
    bool refused = false;
    try {
      target->cycle();
    } catch (const std::overflow_error &) {
      refused = true;
    }
    check(refused && nsga_bytes(*target) == loaded,
          "a state at INT_MAX generations refuses to cycle and stays as it was");
    return;
  }
  target->cycle();
  const Bytes next = nsga_bytes(*target);
  const std::unique_ptr<Nsga> twin = build_nsga(mode);
  vorel::decode_checkpoint(*twin, loaded.data(), loaded.size());
  check(nsga_bytes(*twin) == loaded, "a loaded state saves and loads back the same");
  twin->cycle();
  check(nsga_bytes(*twin) == next, "two objects loaded alike continue alike");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  Bytes file(data + 1, data + size);
  if ((mode & 1) != 0) {
    repair_frame(file);
  }
  if (u32_at(file, 12) == 4) {
    load_nsga(mode, file);
    return 0;
  }
  ckrun::Settings settings;
  settings.chromosomes = 3;
  settings.tribes = (mode & 2) != 0 ? 2 : 0;
  settings.custom_crossover = settings.custom_mutation = (mode & 4) != 0;
  settings.crossover_type = (mode & 4) != 0 ? 3 : 1;
  settings.indexed_mutation = (mode & 16) != 0;
  if ((mode & 8) != 0 && settings.tribes == 0) {
    load<bool>(settings, mode, file);
  } else {
    load<float>(settings, mode, file);
  }
  return 0;
}
