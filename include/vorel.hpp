// vorel: a header-only genetic-algorithm engine. This is the one header a
// program includes; each part lives in a header of its own:
//
//   vorel/version.hpp        VOREL_VERSION_MAJOR, _MINOR, _PATCH
//   vorel/random.hpp         vorel::rand(), srand() and DrawScript: the draws
//                            behind every random choice, per thread
//   vorel/operators.hpp      Crossover and Selection: the built-in operators
//                            by name
//   vorel/callback.hpp       Callback<R(Args...)>: callbacks that carry data,
//                            and Callbacks<T>, a tribe's set of them
//   vorel/settings.hpp       Settings: selection schemes and scaling,
//                            minimisation, elitism, skipping unchanged children
//   vorel/stop_rules.hpp     StopRules and StopReason: when run() stops
//   vorel/progress.hpp       ProgressReport: a run's progress, one line
//   vorel/statistics.hpp     GenerationStats: a generation's figures
//   vorel/generation_view.hpp GenerationView<T>: a scored generation open to a
//                            local search
//   vorel/population.hpp     Population<T>: one tribe and its cycle
//   vorel/population_mt.hpp  PopulationMT<T>: tribes side by side on workers
//   vorel/migration.hpp      Migration: when and how islands exchange
//                            chromosomes
//   vorel/islands.hpp        Islands<T>: the island model, its results a
//                            function of the seed and settings alone
//   vorel/schedule.hpp       RateSchedule: rates per generation, given up front
//   vorel/checkpoint.hpp     save_checkpoint, load_checkpoint and
//                            run_with_checkpoints: stop a run and resume it
//                            exactly; CheckpointError (checkpoint_error.hpp)
//                            and GeneCodec (gene_codec.hpp) beside it
//   vorel/permutation.hpp    operators for permutations of integer genes
//   vorel/tour.hpp           a 2-opt and Or-opt local search for tours
//   vorel/real.hpp           operators for bounded floating-point genes
//   vorel/adaptive.hpp       adaptive operators for them: self-adaptive steps,
//                            differential variation, an eigen-coordinate
//                            crossover
//   vorel/covariance.hpp     a covariance-adapting mutation for them (CMA-ES's
//                            distribution, learned per tribe)
//   vorel/binary.hpp         operators for 0/1 genes and a knapsack repair
//   vorel/diversity.hpp      restarts with a growing tribe, duplicates scored
//                            as the worst
//   vorel/pareto.hpp         fronts of several objectives: non-dominated
//                            sorting, crowding, hypervolume, IGD, archives
//   vorel/objectives.hpp     MultiObjective: a fitness of several
//                            objectives and constraints
//   vorel/nsga2.hpp          Nsga2<T>: NSGA-II over a tribe's operators
//   vorel/nsga_islands.hpp   NsgaIslands<T>: islands of Nsga2 or Nsga3
//
// vorel/mpi.hpp (mpi::Islands<T> and mpi::NsgaIslands<T>, the same island
// runs spread over MPI processes) is not included here: it needs MPI, through the CMake target
// vorel::mpi.
//
// Internals are in vorel/detail/: the roulette wheel (wheel.hpp), the other
// selections and elitism's ranking (selection.hpp), draws for sizes beyond 32768
// and the other wide draws (draws.hpp),
// rate gates (gate.hpp), which score counts as the best (best.hpp), guards
// against re-entered cycles (cycle_guard.hpp), a
// generation's storage (generation.hpp), gene copies
// (genes.hpp), the engine's own draws (held_draws.hpp), the worker pool
// (worker_pool.hpp), the floating-point environment its jobs run under
// (float_environment.hpp) and its workers' wake-up (doorbell.hpp),
// multi-generation runs (tribe_history.hpp, chunked_run.hpp), the tribes,
// streams, pool, standings and migrator that every driver of several tribes
// shares (tribe_group.hpp) and the checkpoint format
// (checkpoint_bytes.hpp, checkpoint_access.hpp, checkpoint_file.hpp).
//
// Every random choice is an integer from 0 to 32767 drawn with vorel::rand(),
// or three of them where a size beyond 32768 needs a wider one.
// Its state is per thread, and each tribe of a PopulationMT carries a stream of
// its own, so a run is a function of the seed alone, whatever the scheduling.
#ifndef VOREL_HPP
#define VOREL_HPP

#include "vorel/detail/config.hpp"

#include "vorel/adaptive.hpp"
#include "vorel/binary.hpp"
#include "vorel/callback.hpp"
#include "vorel/checkpoint.hpp"
#include "vorel/checkpoint_error.hpp"
#include "vorel/covariance.hpp"
#include "vorel/diversity.hpp"
#include "vorel/gene_codec.hpp"
#include "vorel/generation_view.hpp"
#include "vorel/islands.hpp"
#include "vorel/migration.hpp"
#include "vorel/nsga2.hpp"
#include "vorel/nsga_islands.hpp"
#include "vorel/objectives.hpp"
#include "vorel/operators.hpp"
#include "vorel/pareto.hpp"
#include "vorel/permutation.hpp"
#include "vorel/population.hpp"
#include "vorel/population_mt.hpp"
#include "vorel/progress.hpp"
#include "vorel/random.hpp"
#include "vorel/real.hpp"
#include "vorel/schedule.hpp"
#include "vorel/settings.hpp"
#include "vorel/statistics.hpp"
#include "vorel/stop_rules.hpp"
#include "vorel/tour.hpp"
#include "vorel/version.hpp"

#endif // VOREL_HPP
