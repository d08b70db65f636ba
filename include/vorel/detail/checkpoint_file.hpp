// Checkpoint files: written so that a crash at any moment leaves the old file
// or the new one, never a mixture, and read without trusting any length that
// the file states.
//
// Writing goes to a temporary file beside the target, which is flushed to the
// disk (fsync; _commit on Windows) and closed before it is renamed over the
// target; the rename is atomic, and syncing the folder afterwards makes the
// new name itself durable. On Windows, MoveFileEx with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH does the rename and
// returns only once it is on the disk.
#ifndef VOREL_DETAIL_CHECKPOINT_FILE_HPP
#define VOREL_DETAIL_CHECKPOINT_FILE_HPP

#include "../checkpoint_error.hpp"
#include "checkpoint_bytes.hpp"
#include "config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
// Declared as <windows.h> declares them, which a header should not pull in
// for its users (its min and max macros break standard code).
extern "C" __declspec(dllimport) int __stdcall MoveFileExA(const char *, const char *,
                                                           unsigned long);
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError(void);
#endif

namespace vorel {
namespace detail {

/// The system calls behind saving a checkpoint, in a table so that tests can
/// make any of them fail. Each returns 0 on success or an errno value.
struct FileOps {
  /// Creates `path`, which must not exist, for writing (binary); sets `*fd`.
  int (*create)(const char *path, int *fd);
  /// Writes up to `size` bytes; sets `*written` to how many it wrote.
  int (*write)(int fd, const unsigned char *data, std::size_t size, std::size_t *written);
  /// Flushes the file's data to the disk.
  int (*sync)(int fd);
  int (*close)(int fd);
  /// Renames `from` to `to`, atomically replacing a file at `to`.
  int (*replace)(const char *from, const char *to);
  /// Makes the folder's entries (the rename) durable.
  int (*sync_folder)(const char *folder);
  int (*remove)(const char *path);
};

namespace system_file {

inline int create(const char *path, int *fd) {
#if defined(_WIN32)
  *fd = ::_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int flags = O_WRONLY | O_CREAT | O_EXCL;
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC; // a child started meanwhile must not keep the file open
#endif
  *fd = ::open(path, flags, 0644);
#endif
  return *fd < 0 ? errno : 0;
}

inline int write(int fd, const unsigned char *data, std::size_t size, std::size_t *written) {
  constexpr std::size_t most = std::size_t{1} << 30; // within every platform's count type
  const std::size_t chunk = size < most ? size : most;
#if defined(_WIN32)
  const int n = ::_write(fd, data, static_cast<unsigned int>(chunk));
#else
  const auto n = ::write(fd, data, chunk);
#endif
  if (n < 0) {
    return errno;
  }
  *written = static_cast<std::size_t>(n);
  return 0;
}

inline int sync(int fd) {
#if defined(_WIN32)
  return ::_commit(fd) != 0 ? errno : 0;
#else
  return ::fsync(fd) != 0 ? errno : 0;
#endif
}

inline int close(int fd) {
#if defined(_WIN32)
  return ::_close(fd) != 0 ? errno : 0;
#else
  return ::close(fd) != 0 ? errno : 0;
#endif
}

#if defined(_WIN32)
/// errno values for the Windows errors that a rename meets.
inline int errno_of_windows_error(unsigned long error) noexcept {
  switch (error) {
  case 2: // ERROR_FILE_NOT_FOUND
  case 3: // ERROR_PATH_NOT_FOUND
    return ENOENT;
  case 5:  // ERROR_ACCESS_DENIED
  case 32: // ERROR_SHARING_VIOLATION: another program has the target open
    return EACCES;
  case 17: // ERROR_NOT_SAME_DEVICE
    return EXDEV;
  case 39:  // ERROR_HANDLE_DISK_FULL
  case 112: // ERROR_DISK_FULL
    return ENOSPC;
  default:
    return EIO;
  }
}
#endif

inline int replace(const char *from, const char *to) {
#if defined(_WIN32)
  constexpr unsigned long replace_existing = 0x1; // MOVEFILE_REPLACE_EXISTING
  constexpr unsigned long write_through = 0x8;    // MOVEFILE_WRITE_THROUGH
  if (MoveFileExA(from, to, replace_existing | write_through) == 0) {
    return errno_of_windows_error(GetLastError());
  }
  return 0;
#else
  return std::rename(from, to) != 0 ? errno : 0;
#endif
}

inline int sync_folder(const char *folder) {
#if defined(_WIN32)
  (void)folder; // MoveFileEx wrote the rename through already
  return 0;
#else
  int flags = O_RDONLY;
#if defined(O_DIRECTORY)
  flags |= O_DIRECTORY;
#endif
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC;
#endif
  const int fd = ::open(folder, flags);
  if (fd < 0) {
    return errno;
  }
  // Some file systems cannot sync a folder and say so with EINVAL; there the
  // rename is as durable as they make it.
  const int failed = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  ::close(fd);
  return failed;
#endif
}

inline int remove(const char *path) { return std::remove(path) != 0 ? errno : 0; }

} // namespace system_file

/// The operations of the system itself.
inline const FileOps &system_file_ops() noexcept {
  static constexpr FileOps ops{system_file::create, system_file::write,   system_file::sync,
                               system_file::close,  system_file::replace, system_file::sync_folder,
                               system_file::remove};
  return ops;
}

/// The folder that holds `path`: what precedes its last separator, "." for
/// a bare name.
inline std::string folder_of(const std::string &path) {
#if defined(_WIN32)
  const std::size_t cut = path.find_last_of("/\\");
#else
  const std::size_t cut = path.find_last_of('/');
#endif
  if (cut == std::string::npos) {
    return ".";
  }
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

inline int process_id() noexcept {
#if defined(_WIN32)
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

/// A number worked out once per process from the clocks and where the
/// program was loaded, that tells apart processes which had the same id:
/// PID 1 in every container, or an id reused after a crash. The exclusive
/// create behind it settles any clash that remains. It draws from none of
/// vorel's generators, so saving changes no run.
inline std::uint32_t process_nonce() noexcept {
  static const std::uint32_t nonce = [] {
    static const char here = 0;
    auto mix =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    mix ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
           0x9E3779B97F4A7C15u;
    mix ^=
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here)) * 0xC2B2AE3D27D4EB4Fu;
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9u;
    return static_cast<std::uint32_t>(mix ^ mix >> 32);
  }();
  return nonce;
}

/// A name beside `path` for a save's temporary file: the process, its nonce
/// and a count of this process's tries tell every save's names apart.
inline std::string temporary_name(const std::string &path) {
  static std::atomic<unsigned long> tries{0};
  char nonce[9];
  std::snprintf(nonce, sizeof nonce, "%08x", static_cast<unsigned>(process_nonce()));
  return path + "." + std::to_string(process_id()) + "-" + nonce + "-" + std::to_string(++tries) +
         ".tmp";
}

/// How many names a save tries before it gives up on a folder where every
/// one is taken, which only a folder filled on purpose holds.
constexpr int temporary_name_tries = 100;

/// Creates a temporary file beside `path` under a name that no file has:
/// a name taken (a stale file of a crashed save, or another process's save
/// in progress) is left alone and the next one tried. Sets `temp` and `fd`;
/// returns 0 or the errno value of the last try.
inline int create_temporary(const std::string &path, const FileOps &ops, std::string &temp,
                            int &fd) {
  int error = EEXIST;
  for (int attempt = 0; attempt < temporary_name_tries && error == EEXIST; ++attempt) {
    temp = temporary_name(path);
    error = ops.create(temp.c_str(), &fd);
  }
  return error;
}

[[noreturn]] inline void fail_io(const std::string &path, const std::string &what, int error) {
  throw CheckpointError(CheckpointFault::io,
                        "vorel: cannot save checkpoint '" + path + "': " + what + ": " +
                            std::generic_category().message(error),
                        error);
}

/// Writes all `size` bytes, going on after short writes and interruptions.
inline int write_all(const FileOps &ops, int fd, const unsigned char *data, std::size_t size) {
  while (size > 0) {
    std::size_t written = 0;
    const int error = ops.write(fd, data, size, &written);
    if (error == EINTR) {
      continue;
    }
    if (error != 0) {
      return error;
    }
    if (written == 0 || written > size) {
      return EIO; // a write that makes no progress would loop for ever
    }
    data += written;
    size -= written;
  }
  return 0;
}

/// Replaces the file at `path` by `size` bytes, crash-safely (see the top of
/// this header). Throws CheckpointError (CheckpointFault::io) with the path,
/// the step and the system's reason; up to the rename, the file at `path`
/// is then untouched and the temporary file removed. A failure to sync the
/// folder is reported too, although the new file is then in place.
inline void write_file_atomically(const std::string &path, const unsigned char *data,
                                  std::size_t size, const FileOps &ops) {
  std::string temp;
  int fd = -1;
  if (const int error = create_temporary(path, ops, temp, fd)) {
    fail_io(path, "creating '" + temp + "'", error);
  }
  const auto abandon = [&](const std::string &what, int error, bool open) {
    if (open) {
      ops.close(fd);
    }
    ops.remove(temp.c_str());
    fail_io(path, what, error);
  };
  if (const int error = write_all(ops, fd, data, size)) {
    abandon("writing '" + temp + "'", error, true);
  }
  if (const int error = ops.sync(fd)) {
    abandon("flushing '" + temp + "' to the disk", error, true);
  }
  if (const int error = ops.close(fd)) {
    abandon("closing '" + temp + "'", error, false);
  }
  if (const int error = ops.replace(temp.c_str(), path.c_str())) {
    abandon("renaming '" + temp + "' over it", error, false);
  }
  const std::string folder = folder_of(path);
  if (const int error = ops.sync_folder(folder.c_str())) {
    fail_io(path, "written, but syncing its folder '" + folder + "' failed", error);
  }
}

/// Throws the CheckpointError (CheckpointFault::io) for a checkpoint file
/// at `path` that `what` (opening or reading it) failed on with `error`.
[[noreturn]] inline void fail_checkpoint_read(const std::string &path, const char *what,
                                              int error) {
  throw CheckpointError(CheckpointFault::io,
                        "vorel: cannot load checkpoint '" + path + "': " + what + ": " +
                            std::generic_category().message(error),
                        error);
}

/// How many bytes to read in all once `header` (the first
/// checkpoint_header_size bytes) is in; 0 when it lacks the checkpoint magic.
inline std::size_t checkpoint_bytes_wanted(const std::vector<unsigned char> &header) {
  if (std::memcmp(header.data(), checkpoint_magic, sizeof checkpoint_magic) != 0) {
    return 0;
  }
  // One byte past the announced end, so that trailing bytes show.
  const std::uint64_t announced = get_little_endian<std::uint64_t>(header.data() + 16);
  constexpr std::uint64_t most = std::numeric_limits<std::size_t>::max() - checkpoint_header_size -
                                 checkpoint_trailer_size - 1;
  return checkpoint_header_size + checkpoint_trailer_size + 1 +
         static_cast<std::size_t>(announced < most ? announced : most);
}

/// The size of the open checkpoint `file` where it can be told, 0 otherwise,
/// with `file` rewound to its start.
inline long checkpoint_file_size(std::FILE *file, const std::string &path) {
  long size = 0;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    size = std::ftell(file);
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    fail_checkpoint_read(path, "reading it", errno != 0 ? errno : EIO);
  }
  return size;
}

/// The bytes of the file at `path`, read without trusting its header: at
/// most one byte past the length that the header announces is read, and no
/// more is allocated than the file holds and 64 KiB. Throws CheckpointError
/// (CheckpointFault::io) when the file cannot be opened or read.
inline std::vector<unsigned char> read_checkpoint_file(const std::string &path) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                              &std::fclose);
  if (!file) {
    fail_checkpoint_read(path, "opening it", errno != 0 ? errno : EIO);
  }
  // The first read after the header asks for all of the file at once (far
  // faster than in pieces), and never for more than the file holds, whatever
  // the header says; past that, reads of 64 KiB find the end.
  const long size = checkpoint_file_size(file.get(), path);
  std::vector<unsigned char> bytes;
  std::size_t wanted = checkpoint_header_size;
  std::size_t expected = 0;
  for (;;) {
    constexpr std::size_t chunk = std::size_t{1} << 16;
    const std::size_t at = bytes.size();
    const std::size_t step = std::min(wanted - at, expected > at ? expected - at : chunk);
    bytes.resize(at + step);
    const std::size_t got = std::fread(bytes.data() + at, 1, step, file.get());
    bytes.resize(at + got);
    if (got < step) {
      if (std::ferror(file.get()) != 0) {
        fail_checkpoint_read(path, "reading it", errno != 0 ? errno : EIO);
      }
      return bytes; // the end of the file
    }
    if (bytes.size() == checkpoint_header_size) {
      wanted = checkpoint_bytes_wanted(bytes);
      if (wanted == 0) {
        return bytes;
      }
      if (size > 0) {
        expected = std::min(static_cast<std::size_t>(size), wanted);
        bytes.reserve(expected);
      }
    } else if (bytes.size() == wanted) {
      return bytes;
    }
  }
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_CHECKPOINT_FILE_HPP
