// What goes wrong with a checkpoint: the one exception type that saving and
// loading throw for their own failures, and what it names.
#ifndef VOREL_CHECKPOINT_ERROR_HPP
#define VOREL_CHECKPOINT_ERROR_HPP

#include "detail/config.hpp"

#include <ostream>
#include <stdexcept>
#include <string>

namespace vorel {

/// Why a checkpoint could not be saved or loaded; CheckpointError::fault()
/// gives one of these, and its what() says the same in words, with the path.
enum class CheckpointFault {
  /// The system refused an operation (open, read, write, sync, rename):
  /// CheckpointError::system_error() holds its error number.
  io,
  /// The data does not start with a checkpoint's magic bytes.
  not_a_checkpoint,
  /// The data ends before the length that its header announces.
  truncated,
  /// The data goes on past the length that its header announces.
  trailing_bytes,
  /// The content does not match its checksum: the file is corrupt.
  checksum,
  /// A format version that this build does not read (a newer vorel wrote it).
  unsupported_version,
  /// A Population's checkpoint given to a PopulationMT, or the other way round.
  wrong_kind,
  /// Tribes, chromosomes or genes per chromosome differ from the object's.
  shape,
  /// The gene type (its tag or size in bytes) differs from the object's.
  gene_type,
  /// The object's callbacks cannot continue the saved run: one has a
  /// mutation callback and the other not, or crossover type 3 is saved and
  /// the object has no crossover callback.
  callbacks,
  /// A setting tag that this build does not know (a newer vorel wrote it).
  unknown_setting,
  /// A setting given twice, or with a value of the wrong size.
  bad_setting,
  /// A value that no run can have: a negative generation count, a
  /// generator state of all zeros, a gene its codec refuses.
  bad_value,
  /// Lengths inside the content that contradict each other: a section that
  /// runs past the end, or bytes left over after the last field.
  malformed,
  /// An island run's seed or migration policy differs from the object's.
  run_settings,
};

/// The enumerator's name ("io"), or "unknown" for a value outside the enum.
constexpr const char *to_string(CheckpointFault value) noexcept {
  switch (value) {
  case CheckpointFault::io:
    return "io";
  case CheckpointFault::not_a_checkpoint:
    return "not_a_checkpoint";
  case CheckpointFault::truncated:
    return "truncated";
  case CheckpointFault::trailing_bytes:
    return "trailing_bytes";
  case CheckpointFault::checksum:
    return "checksum";
  case CheckpointFault::unsupported_version:
    return "unsupported_version";
  case CheckpointFault::wrong_kind:
    return "wrong_kind";
  case CheckpointFault::shape:
    return "shape";
  case CheckpointFault::gene_type:
    return "gene_type";
  case CheckpointFault::callbacks:
    return "callbacks";
  case CheckpointFault::unknown_setting:
    return "unknown_setting";
  case CheckpointFault::bad_setting:
    return "bad_setting";
  case CheckpointFault::bad_value:
    return "bad_value";
  case CheckpointFault::malformed:
    return "malformed";
  case CheckpointFault::run_settings:
    return "run_settings";
  }
  return "unknown";
}

/// Writes to_string(value).
inline std::ostream &operator<<(std::ostream &out, CheckpointFault value) {
  return out << to_string(value);
}

/// Thrown by the checkpoint functions when saving or loading fails; what()
/// names the path (or "checkpoint data" for bytes in memory) and what is
/// wrong. When it is thrown, the object being loaded into and the calling
/// thread's generator are unchanged, and an existing checkpoint file is left
/// as it was.
class CheckpointError : public std::runtime_error {
public:
  /// An error of kind `fault` described by `message`; `system_error` is the
  /// error number of a failed system call (for CheckpointFault::io), else 0.
  CheckpointError(CheckpointFault fault, const std::string &message, int system_error = 0)
      : std::runtime_error(message), kind(fault), code(system_error) {}

  /// What went wrong.
  CheckpointFault fault() const noexcept { return kind; }
  /// The error number (errno values; on Windows also for a failed rename)
  /// of the system call that failed, for CheckpointFault::io; 0 otherwise.
  int system_error() const noexcept { return code; }

private:
  CheckpointFault kind;
  int code;
};

} // namespace vorel

#endif // VOREL_CHECKPOINT_ERROR_HPP
