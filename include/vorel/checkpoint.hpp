// Checkpoints: a tribe's, a multi-tribe object's or an NSGA run's whole state
// saved to a file (or to bytes in memory) and loaded back, so that a run
// stopped after generation g and resumed, in another process, on another
// number of cores or on the other platform, continues with exactly the
// draws, calls and results of a run that never stopped. docs/checkpoint.md
// gives the format.
//
// Saved: every tribe's current generation (genes, scores and the total that
// roulette selection uses), its all-time best, rates, crossover and selection
// types, how it mutates, its generation count and its random stream; the
// calling thread's generator; and for PopulationMT the all-time best. An
// NSGA run: see encode_checkpoint(const Nsga2<T> &). Not
// saved: callbacks, which the caller passes again when building the object to
// load into, the spare generation (its contents never matter), the thread
// start function and an active DrawScript.
#ifndef VOREL_CHECKPOINT_HPP
#define VOREL_CHECKPOINT_HPP

#include "checkpoint_error.hpp"
#include "detail/checkpoint_access.hpp"
#include "detail/checkpoint_bytes.hpp"
#include "detail/checkpoint_file.hpp"
#include "detail/config.hpp"
#include "detail/island_checkpoint.hpp"
#include "detail/nsga2_checkpoint.hpp"
#include "detail/run_driver.hpp"
#include "gene_codec.hpp"
#include "islands.hpp"
#include "nsga2.hpp"
#include "population.hpp"
#include "population_mt.hpp"

#include <atomic>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace vorel {

/// The checkpoint of `tribe` and the calling thread's generator, as bytes
/// (the content of a checkpoint file). Draws nothing and changes nothing.
/// Call it between cycles, on the thread that drives the tribe. Throws
/// std::bad_alloc. The gene type needs a GeneCodec (compile-time check).
template <class T> std::vector<unsigned char> encode_checkpoint(const Population<T> &tribe);

/// The checkpoint of `tribes`, every tribe's stream and the calling
/// thread's generator, as bytes. Draws nothing and changes nothing. Call it
/// between cycles, from the thread that drives the object. Throws std::bad_alloc.
template <class T> std::vector<unsigned char> encode_checkpoint(const PopulationMT<T> &tribes);

/// The checkpoint of an island run: its seed, shape, gene type, migration
/// policy and generation count, and every island's state and stream in
/// island order, so that the bytes depend neither on the number of threads
/// nor on the driver (mpi::Islands saves the same bytes on any number of
/// ranks). The calling thread's generator, which Islands never uses, is not
/// saved. Draws nothing and changes nothing; call it between cycles. Throws
/// std::logic_error when the islands are out of step since a cycle failed,
/// std::bad_alloc.
template <class T> std::vector<unsigned char> encode_checkpoint(const Islands<T> &islands);

/// Loads a tribe's checkpoint from `size` bytes at `data` into `tribe`,
/// which must have been built with the same number of chromosomes, genes per
/// chromosome and gene type (codec tag and size), and with callbacks that
/// can continue the run: a mutation callback if and only if the saved tribe
/// had one, and a crossover callback if crossover type 3 is saved. The
/// calling thread's generator takes the saved state too. Pointers into the
/// current generation stay valid and see the loaded genes.
/// Throws CheckpointError naming what is wrong (CheckpointFault says which
/// check failed) or std::bad_alloc; `tribe` and the calling thread's
/// generator are then unchanged. Reads at most `size` bytes, and allocates
/// nothing that the tribe's own shape does not bound. Called from a callback
/// of the tribe's running cycle, it throws std::logic_error instead of
/// loading.
template <class T>
void decode_checkpoint(Population<T> &tribe, const unsigned char *data, std::size_t size);

/// Loads a multi-tribe checkpoint into `tribes`, which must have been built
/// with the same number of tribes and the same tribe shape, gene type and
/// kind of callbacks (see the Population overload); every tribe, its
/// stream, the best tribe, the all-time best and the calling thread's
/// generator take the saved state. The workers and the thread start
/// function are the object's own: a checkpoint saved with any number of
/// threads continues identically on any other. Call it between cycles:
/// called while a cycle or run of the object goes on (from one of its
/// callbacks or from another thread), it throws std::logic_error. Throws
/// like the Population overload otherwise; nothing is then changed.
template <class T>
void decode_checkpoint(PopulationMT<T> &tribes, const unsigned char *data, std::size_t size);

/// Loads an island run's checkpoint into `islands`, which must have been
/// built with the same seed, island count, tribe shape, gene type, migration
/// policy and kind of callbacks (see the Population overload); any number of
/// threads, and a file that mpi::Islands saved on any number of ranks. Every
/// island and its stream take the saved state (its own settings included),
/// and the run continues as the saved one would have; islands out of step
/// after a failed cycle are in step again. Throws like the Population
/// overload (CheckpointFault::run_settings for another seed or migration
/// policy); nothing is then changed.
template <class T>
void decode_checkpoint(Islands<T> &islands, const unsigned char *data, std::size_t size);

/// The checkpoint of an NSGA run (an Nsga2 or an Nsga3) and the calling
/// thread's generator, as bytes: the current generation (genes, objectives,
/// constraint values, crowding), the generation and evaluation counts, the
/// archive when the run keeps one, and the settings that make the run.
/// Draws nothing and changes nothing; call it between cycles (from run's
/// observer too), on the thread that drives the run. Throws std::bad_alloc.
template <class T> std::vector<unsigned char> encode_checkpoint(const Nsga2<T> &run);

/// Loads an NSGA run's checkpoint into `run`, which must have been built with
/// the same population, length, objectives (count and senses), constraints
/// and gene type, the same crossover, crossover rate, mutation rate (the one
/// in force), archive flag and reference directions (none for an Nsga2),
/// and the same kind of mutation callback; the reference point and the
/// scoring threads may differ. Run and calling thread's generator then
/// continue exactly as the saved run would have, evaluation count included.
/// Throws CheckpointError naming what is wrong (shape, run_settings,
/// callbacks, bad_value for a state no run reaches: a crowding distance that
/// is NaN or negative, an evaluation count other than population ×
/// (generations + 1), an archive that holds a NaN or a point that another
/// dominates or equals), std::bad_alloc; `run` and the generator are then
/// unchanged. Called from one of the run's callbacks while it cycles, it
/// throws std::logic_error instead of loading.
template <class T>
void decode_checkpoint(Nsga2<T> &run, const unsigned char *data, std::size_t size);

/// Saves the checkpoint of `engine` (a Population, PopulationMT or Islands) to
/// `path`, replacing any file there in a way that a crash or a power loss at
/// any moment leaves either the old file or the new one: a temporary file
/// beside it (`path.PROCESS-NONCE-COUNT.tmp`, a name no file has: one
/// taken, as by a stale file that a crashed process of the same id left, is
/// left alone and another tried) is written, flushed to the disk and renamed
/// over it, and the folder is synced. Throws CheckpointError
/// (CheckpointFault::io) naming the path, the step and the system's reason
/// (no space, permission denied, a folder that does not exist ...): the
/// file at `path` is then as it was and the temporary file removed. Only a
/// failure to sync the folder is reported after the new file is in place.
/// A crash may leave a temporary file, which nothing reads.
template <class Engine> void save_checkpoint(const Engine &engine, const std::string &path);

/// Loads the checkpoint at `path` into `engine` (see decode_checkpoint for
/// what must match). Throws CheckpointError naming the path and what is
/// wrong, CheckpointFault::io when the file cannot be read; `engine` is then
/// unchanged.
template <class Engine> void load_checkpoint(Engine &engine, const std::string &path);

/// When run_with_checkpoints saves.
struct CheckpointPolicy {
  /// The checkpoint file; every save replaces it as save_checkpoint does.
  std::string path;
  /// Save after each cycle that leaves get_generations() a multiple of
  /// this; 0 or less never saves for the count.
  int every_generations = 0;
  /// Save after a cycle that ends at least this many seconds after the last
  /// save (or the start of the run); 0 or less never saves for the time.
  double every_seconds = 0.0;
  /// When not null and found true after a cycle, the run saves and returns.
  /// A signal handler may set it (the flag is lock-free).
  const std::atomic<bool> *stop = nullptr;
};

/// Runs `engine` (a Population, PopulationMT or Islands; an Nsga2 or Nsga3,
/// which has no target score, is refused at compile time: call
/// save_checkpoint from Nsga2::run's observer instead) as
/// engine.run(target_score, max_generations) does, the
/// same cycles with the same results, saving a checkpoint as `policy` says,
/// and once more when the run ends with cycles left unsaved, whatever ended
/// it: the target, the limit or the stop flag. Returns what run would: whether
/// the target was reached. Saving draws nothing, so the run is the same with
/// and without checkpoints. Throws what a cycle or save_checkpoint throws;
/// the cycles completed before it stand, and the last checkpoint written
/// stays in place.
template <class Engine>
bool run_with_checkpoints(Engine &engine, float target_score, int max_generations,
                          const CheckpointPolicy &policy);

namespace detail {

/// "checkpoint 'path'", as errors name a file.
inline std::string file_source(const std::string &path) { return "checkpoint '" + path + "'"; }

template <class Engine>
void save_checkpoint(const Engine &engine, const std::string &path, const FileOps &ops) {
  const std::vector<unsigned char> bytes = vorel::encode_checkpoint(engine);
  write_file_atomically(path, bytes.data(), bytes.size(), ops);
}

// The run of run(target_score, max_generations), holding the engine as its
// own run does, with the saves between cycles.
template <class Engine>
bool run_with_checkpoints(Engine &engine, float target_score, int max_generations,
                          const CheckpointPolicy &policy, const FileOps &ops) {
  Saving saving;
  saving.every_generations = policy.every_generations;
  saving.every_seconds = policy.every_seconds;
  saving.stop = policy.stop;
  saving.save = [&engine, &policy, &ops] { save_checkpoint(engine, policy.path, ops); };
  RunOptions options;
  options.saving = &saving;
  const auto hold = RunFace<Engine>::hold(engine);
  static_cast<void>(hold);
  return run_to_target(target_score, max_generations, CycleSteps<Engine>(engine), options);
}

} // namespace detail

template <class T> std::vector<unsigned char> encode_checkpoint(const Population<T> &tribe) {
  static_assert(detail::check_gene_type<T>());
  using Access = detail::CheckpointAccess<T>;
  detail::ByteWriter out =
      detail::begin_frame(detail::CheckpointKind::population, 48 + Access::tribe_bytes(tribe));
  detail::put_gene_type<T>(out);
  Access::put_population(out, tribe);
  return detail::seal_frame(out);
}

template <class T> std::vector<unsigned char> encode_checkpoint(const PopulationMT<T> &tribes) {
  static_assert(detail::check_gene_type<T>());
  using Access = detail::CheckpointAccess<T>;
  detail::ByteWriter out =
      detail::begin_frame(detail::CheckpointKind::population_mt, Access::tribes_bytes(tribes));
  detail::put_gene_type<T>(out);
  Access::put_tribes(out, tribes);
  return detail::seal_frame(out);
}

template <class T> std::vector<unsigned char> encode_checkpoint(const Nsga2<T> &run) {
  static_assert(detail::check_gene_type<T>());
  using Access = detail::Nsga2CheckpointAccess<T>;
  detail::ByteWriter out =
      detail::begin_frame(detail::CheckpointKind::nsga_run, Access::bytes(run));
  detail::put_gene_type<T>(out);
  Access::put(out, run);
  return detail::seal_frame(out);
}

template <class T> std::vector<unsigned char> encode_checkpoint(const Islands<T> &islands) {
  static_assert(detail::check_gene_type<T>());
  return detail::IslandRunCheckpoint<T>::encode(islands);
}

namespace detail {

template <class T>
void decode_checkpoint(Nsga2<T> &run, const unsigned char *data, std::size_t size,
                       const std::string &source) {
  static_assert(check_gene_type<T>());
  ByteReader in = open_frame(data, size, CheckpointKind::nsga_run, source);
  expect_gene_type<T>(in);
  Nsga2CheckpointAccess<T>::load(in, run);
}

template <class T>
void decode_checkpoint(Islands<T> &islands, const unsigned char *data, std::size_t size,
                       const std::string &source) {
  static_assert(check_gene_type<T>());
  IslandRunCheckpoint<T>::decode(islands, data, size, source);
}

template <class T>
void decode_checkpoint(Population<T> &tribe, const unsigned char *data, std::size_t size,
                       const std::string &source) {
  static_assert(check_gene_type<T>());
  ByteReader in = open_frame(data, size, CheckpointKind::population, source);
  expect_gene_type<T>(in);
  CheckpointAccess<T>::load_population(in, tribe);
}

template <class T>
void decode_checkpoint(PopulationMT<T> &tribes, const unsigned char *data, std::size_t size,
                       const std::string &source) {
  static_assert(check_gene_type<T>());
  ByteReader in = open_frame(data, size, CheckpointKind::population_mt, source);
  expect_gene_type<T>(in);
  CheckpointAccess<T>::load_tribes(in, tribes);
}

} // namespace detail

template <class T>
void decode_checkpoint(Population<T> &tribe, const unsigned char *data, std::size_t size) {
  detail::decode_checkpoint(tribe, data, size, "checkpoint data");
}

template <class T>
void decode_checkpoint(PopulationMT<T> &tribes, const unsigned char *data, std::size_t size) {
  detail::decode_checkpoint(tribes, data, size, "checkpoint data");
}

template <class T>
void decode_checkpoint(Islands<T> &islands, const unsigned char *data, std::size_t size) {
  detail::decode_checkpoint(islands, data, size, "checkpoint data");
}

template <class T>
void decode_checkpoint(Nsga2<T> &run, const unsigned char *data, std::size_t size) {
  detail::decode_checkpoint(run, data, size, "checkpoint data");
}

template <class Engine> void save_checkpoint(const Engine &engine, const std::string &path) {
  detail::save_checkpoint(engine, path, detail::system_file_ops());
}

template <class Engine> void load_checkpoint(Engine &engine, const std::string &path) {
  const std::vector<unsigned char> bytes = detail::read_checkpoint_file(path);
  detail::decode_checkpoint(engine, bytes.data(), bytes.size(), detail::file_source(path));
}

namespace detail {
template <class Engine> struct is_nsga_run : std::false_type {};
template <class T> struct is_nsga_run<Nsga2<T>> : std::true_type {};
template <class T> struct is_nsga_run<Nsga3<T>> : std::true_type {};
} // namespace detail

template <class Engine>
bool run_with_checkpoints(Engine &engine, float target_score, int max_generations,
                          const CheckpointPolicy &policy) {
  if constexpr (detail::is_nsga_run<Engine>::value) {
    static_assert(!detail::is_nsga_run<Engine>::value,
                  "vorel: run_with_checkpoints runs to a target score, which an Nsga2 or Nsga3 "
                  "has not; call save_checkpoint from Nsga2::run's observer instead");
    return false;
  } else {
    return detail::run_with_checkpoints(engine, target_score, max_generations, policy,
                                        detail::system_file_ops());
  }
}

} // namespace vorel

#endif // VOREL_CHECKPOINT_HPP
