// Checkpoints: the time to encode, decode, save and load the checkpoint of 10
// tribes x 400 x 4 floats (the solver's setting) and of one tribe of
// 100,000 x 30 doubles, to a RAM disk (/dev/shm) and to the temporary
// folder's disk; and W1 at n = 400 with a checkpoint saved after every cycle,
// against W1/vorel/n:400 in the same run.
#include "figures.hpp"
#include "w1.hpp"

#include <vorel.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Scores fall in (0, 1], highest when all genes are zero: genes all at 5 give a sum of 750 and a
// score of 1/751, about 0.0013. The 30 is written out here because the function gets no length, so
// it must equal the gene count that large_tribe passes.
float sum_of_squares(double *c) {
  double sum = 0.0;
  for (int i = 0; i < 30; ++i) {
    sum += c[i] * c[i];
  }
  return static_cast<float>(1.0 / (1.0 + sum));
}
// A draw of 0 gives -5 and a draw of 32767 gives 5.
double any_gene() { return vorel::rand() / 3276.7 - 5.0; }
// The same two draws move the gene by -0.05 and +0.05.
double step_gene(double g) { return g + (vorel::rand() - 16383.5) / 327670.0; }

/// The two shapes, built once.
vorel::PopulationMT<float> &solver_tribes() {
  // Built on the first call and kept until the program ends, so a run that filters these
  // benchmarks out never pays for it. The one cycle means the checkpoint is taken from a
  // population that has already bred.
  static const auto tribes = [] {
    auto t = w1::tribes(10, 400);
    t->cycle();
    return t;
  }();
  return *tribes;
}

vorel::Population<double> &large_tribe() {
  // The gene values alone come to 100,000 x 30 x 8 = 24,000,000 bytes. The fixed seed is set
  // before construction, so the draws start from the same state in each run.
  static const auto tribe = [] {
    vorel::srand(3);
    return std::make_unique<vorel::Population<double>>(100000, 30, sum_of_squares, step_gene,
                                                       any_gene, nullptr, nullptr, nullptr);
  }();
  return *tribe;
}

/// A folder for the benchmark's files: on the RAM disk or in the
/// temporary folder; empty when there is no RAM disk.
std::string folder(bool ram_disk) {
  std::error_code error;
  // The error_code overloads report failure by their return value instead of throwing: false here,
  // an empty path below.
  if (ram_disk) {
    return fs::is_directory("/dev/shm", error) ? "/dev/shm" : "";
  }
  return fs::temp_directory_path(error).string();
}

std::string file_in(bool ram_disk) {
  const std::string where = folder(ram_disk);
  // An empty result tells the caller to skip. The process id keeps two benchmark programs running
  // at once from writing the same file.
  return where.empty()
             ? where
             : where + "/vorel-bench-" + std::to_string(vorel::detail::process_id()) + ".ckpt";
}

// Encodes once more after the timed loop, so the counter adds nothing to the measured time.
template <class Engine> void report_size(benchmark::State &state, const Engine &engine) {
  state.counters["bytes"] = static_cast<double>(vorel::encode_checkpoint(engine).size());
}

template <class Engine> void encode(benchmark::State &state, Engine &engine) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorel::encode_checkpoint(engine));
  }
  report_size(state, engine);
}

template <class Engine> void decode(benchmark::State &state, Engine &engine) {
  // The bytes come from the same engine they are decoded into, so the shapes agree.
  const std::vector<unsigned char> bytes = vorel::encode_checkpoint(engine);
  for (auto _ : state) {
    vorel::decode_checkpoint(engine, bytes.data(), bytes.size());
  }
  report_size(state, engine);
}

template <class Engine> void save(benchmark::State &state, Engine &engine, bool ram_disk) {
  const std::string path = file_in(ram_disk);
  if (path.empty()) {
    state.SkipWithError("no RAM disk at /dev/shm");
    return;
  }
  for (auto _ : state) {
    // Every iteration saves to the same path, so after the first one the file already exists. It
    // is removed once the loop ends.
    vorel::save_checkpoint(engine, path);
  }
  report_size(state, engine);
  fs::remove(path);
}

template <class Engine> void load(benchmark::State &state, Engine &engine, bool ram_disk) {
  const std::string path = file_in(ram_disk);
  if (path.empty()) {
    state.SkipWithError("no RAM disk at /dev/shm");
    return;
  }
  // The file has to exist before the first timed load; writing it here keeps the save out of the
  // measurement.
  vorel::save_checkpoint(engine, path);
  for (auto _ : state) {
    vorel::load_checkpoint(engine, path);
  }
  report_size(state, engine);
  fs::remove(path);
}

// Takes a function that returns the engine, not the engine itself: engine() is called when the
// benchmark runs, ahead of the timed loop, so building the shape is not measured. The lambdas
// capture by value because they outlive this call.
template <class Engine> void register_all(const std::string &shape, Engine &(*engine)()) {
  const auto add = [&](const std::string &what, void (*run)(benchmark::State &, Engine &, bool),
                       bool ram_disk) {
    benchmark::RegisterBenchmark(("Checkpoint/" + what + "/" + shape).c_str(),
                                 [=](benchmark::State &state) { run(state, engine(), ram_disk); })
        ->UseRealTime();
  };
  benchmark::RegisterBenchmark(("Checkpoint/encode/" + shape).c_str(),
                               [=](benchmark::State &state) { encode(state, engine()); })
      ->UseRealTime();
  benchmark::RegisterBenchmark(("Checkpoint/decode/" + shape).c_str(),
                               [=](benchmark::State &state) { decode(state, engine()); })
      ->UseRealTime();
  add("save/shm", save<Engine>, true);
  add("load/shm", load<Engine>, true);
  add("save/disk", save<Engine>, false);
  add("load/disk", load<Engine>, false);
}

/// W1 at n as W1/vorel runs it, with a checkpoint saved after each cycle.
void w1_saving_every_cycle(benchmark::State &state, bool ram_disk) {
  const std::string path = file_in(ram_disk);
  if (path.empty()) {
    state.SkipWithError("no RAM disk at /dev/shm");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  auto tribe = w1::tribe(n);
  // One untimed cycle first, so the loop measures a tribe that is already under way.
  tribe->cycle();
  for (auto _ : state) {
    tribe->cycle();
    vorel::save_checkpoint(*tribe, path);
  }
  figures::count_children(state, n);
  fs::remove(path);
}

// Initialising this constant registers everything before main runs. The names must stay equal to
// the strings print_checkpoints looks up in figures.cpp, or its rows silently disappear.
const bool registered = [] {
  register_all<vorel::PopulationMT<float>>("10x400x4f", solver_tribes);
  register_all<vorel::Population<double>>("1x100000x30d", large_tribe);
  benchmark::RegisterBenchmark("Checkpoint/W1/every_cycle/shm",
                               [](benchmark::State &state) { w1_saving_every_cycle(state, true); })
      ->ArgName("n")
      ->Arg(400)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Checkpoint/W1/every_cycle/disk",
                               [](benchmark::State &state) { w1_saving_every_cycle(state, false); })
      ->ArgName("n")
      ->Arg(400)
      ->UseRealTime();
  return true;
}();

} // namespace
