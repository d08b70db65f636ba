// vorel's benchmarks: W1 on one tribe and on several, the cost of threads at
// the solver's setting, and the solver's whole run.
#include "figures.hpp"
#include "w1.hpp"

#include <solver.hpp>
#include <vorel.hpp>

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// Builds a fresh tribe, which reseeds the generator, and advances it checked_cycles times. The
// best genes are copied out because the tribe is destroyed on return, so the caller's array must
// hold w1::genes (four) floats.
float figures::w1_reference(int n, float *genes) {
  auto tribe = w1::tribe(n);
  for (int g = 0; g < checked_cycles; ++g) {
    tribe->cycle();
  }
  std::memcpy(genes, tribe->get_best(), w1::genes * sizeof(float));
  return tribe->get_best_score();
}

namespace {

constexpr int solver_tribes = 10;
constexpr int solver_chromosomes = 400;

void population_w1(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  auto tribe = w1::tribe(n);
  tribe->cycle(); // the spare generation is allocated here, not in the timing
  for (auto _ : state) {
    tribe->cycle();
  }
  figures::count_children(state, n);
}
BENCHMARK(population_w1)->Name("W1/vorel")->ArgName("n")->Apply(figures::w1_sizes)->UseRealTime();

// The same cycles with the callbacks as lambdas: what a Callback costs over a
// plain pointer.
void population_w1_lambdas(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  auto by_pointer = w1::tribe(n);
  auto tribe = w1::tribe_of_lambdas(n);
  // Both tribes were built right after seeding with the same seed, so three cycles must leave
  // exactly equal best scores; a difference means the two sets of callbacks do different work and
  // their times cannot be compared. These cycles also warm up the lambda tribe before timing.
  for (int c = 0; c < 3; ++c) {
    by_pointer->cycle();
    tribe->cycle();
  }
  if (tribe->get_best_score() != by_pointer->get_best_score()) {
    state.SkipWithError("the lambdas do not reproduce the solver's callbacks");
    return;
  }
  for (auto _ : state) {
    tribe->cycle();
  }
  figures::count_children(state, n);
}
BENCHMARK(population_w1_lambdas)
    ->Name("W1/lambda")
    ->ArgName("n")
    ->Arg(100)
    ->Arg(400)
    ->UseRealTime();

// One cycle advances all nt tribes, so an iteration counts nt * n children: 4 tribes of 400 make
// 1,600. The cast widens nt before the multiplication, not after it.
void population_mt_w1(benchmark::State &state) {
  const int nt = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  auto tribes = w1::tribes(nt, n);
  tribes->cycle();
  for (auto _ : state) {
    tribes->cycle();
  }
  figures::count_children(state, static_cast<long long>(nt) * n);
}

// The last tribe count is the machine's own number of cores, so the set of registered benchmarks
// differs from one machine to another.
void tribe_counts_and_sizes(benchmark::internal::Benchmark *b) {
  for (int nt : {1, 2, 4, figures::machine_cores()}) {
    for (int n : figures::w1_sizes_list) {
      b->Args({nt, n});
    }
  }
}
BENCHMARK(population_mt_w1)
    ->Name("W1/vorelMT")
    ->ArgNames({"tribes", "n"})
    ->Apply(tribe_counts_and_sizes)
    ->UseRealTime();

// --- Threads at the solver's setting ----------------------------------------

void *do_nothing(void *) { return nullptr; }

// Times creating and joining threads that do no work, the bare price contained in each iteration
// of thread_per_tribe.
void thread_start_join(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<pthread_t> thread(count);
  for (auto _ : state) {
    for (auto &t : thread) {
      if (pthread_create(&t, nullptr, do_nothing, nullptr) != 0) {
        state.SkipWithError("pthread_create failed");
        return;
      }
    }
    for (auto &t : thread) {
      pthread_join(t, nullptr);
    }
  }
}
BENCHMARK(thread_start_join)
    ->Name("Threads/start_join")
    ->ArgName("threads")
    ->Arg(solver_tribes)
    ->UseRealTime();

// Each call to w1::tribe reseeds, so all the tribes are built from the same seed. The cycle here
// keeps first-cycle allocation out of the callers' timing.
std::vector<std::unique_ptr<vorel::Population<float>>> solver_sized_tribes() {
  std::vector<std::unique_ptr<vorel::Population<float>>> tribes;
  for (int i = 0; i < solver_tribes; ++i) {
    tribes.push_back(w1::tribe(solver_chromosomes));
    tribes.back()->cycle();
  }
  return tribes;
}

// Thread entry point: the argument must be a Population<float> pointer that stays alive until the
// thread is joined.
void *cycle_tribe(void *tribe) {
  static_cast<vorel::Population<float> *>(tribe)->cycle();
  return nullptr;
}

// The work of one PopulationMT cycle without any thread: what the threads
// have to divide.
void tribes_on_one_thread(benchmark::State &state) {
  auto tribes = solver_sized_tribes();
  for (auto _ : state) {
    for (auto &t : tribes) {
      t->cycle();
    }
  }
  figures::count_children(state, solver_tribes * solver_chromosomes);
}
BENCHMARK(tribes_on_one_thread)->Name("Threads/10x400/one_thread")->UseRealTime();

// A thread started and joined per tribe per cycle: the scheme that a pool of
// workers replaces, kept as the reference for what the threads cost.
void thread_per_tribe(benchmark::State &state) {
  auto tribes = solver_sized_tribes();
  std::vector<pthread_t> thread(tribes.size());
  for (auto _ : state) {
    // Each thread gets a tribe of its own, and all are joined before the next iteration, so no
    // tribe is ever cycled by two threads at once.
    for (std::size_t i = 0; i < tribes.size(); ++i) {
      if (pthread_create(&thread[i], nullptr, cycle_tribe, tribes[i].get()) != 0) {
        state.SkipWithError("pthread_create failed");
        return;
      }
    }
    for (auto &t : thread) {
      pthread_join(t, nullptr);
    }
  }
  figures::count_children(state, solver_tribes * solver_chromosomes);
}
BENCHMARK(thread_per_tribe)->Name("Threads/10x400/thread_per_tribe")->UseRealTime();

// The same 10 x 400 load through PopulationMT, 4,000 children per iteration, to set against
// one_thread as the undivided work and thread_per_tribe as the costlier scheme.
void engine_at_solver_setting(benchmark::State &state) {
  auto tribes = w1::tribes(solver_tribes, solver_chromosomes);
  tribes->cycle();
  for (auto _ : state) {
    tribes->cycle();
  }
  figures::count_children(state, solver_tribes * solver_chromosomes);
}
BENCHMARK(engine_at_solver_setting)->Name("Threads/10x400/engine")->UseRealTime();

// --- The solver ---------------------------------------------------------------

void solver_run(benchmark::State &state) {
  for (auto _ : state) {
    // New files for each run: the input is empty, so any read meets end of file at once, and no
    // output piles up from one run to the next. Opening and closing them is part of the measured
    // time.
    std::FILE *out = std::tmpfile();
    std::FILE *in = std::tmpfile();
    if (out == nullptr || in == nullptr) {
      state.SkipWithError("no temporary file");
      return;
    }
    solver::run(w1::seed, out, in);
    std::fclose(out);
    std::fclose(in);
  }
}
BENCHMARK(solver_run)->Name("Solver/run/seed:16")->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Memory -------------------------------------------------------------------

figures::Footprint vorel_footprint(int n) {
  // Opened before the tribe exists, so that construction and the first cycle, which allocates the
  // spare generation, both fall within it. The bytes are read before the steady cycles start.
  figures::AllocationCount built;
  auto tribe = w1::tribe(n);
  tribe->cycle();
  const long long held = built.bytes();
  // Starts after the warm-up cycle, which keeps one-time allocations out of the steady count.
  figures::AllocationCount steady;
  for (int g = 0; g < figures::steady_cycles; ++g) {
    tribe->cycle();
  }
  return {held, steady.calls()};
}

// Initialised for its side effect: registration happens during static initialisation, with no call
// needed from main.
const bool registered = figures::register_peer_footprint("vorel", vorel_footprint);

} // namespace
