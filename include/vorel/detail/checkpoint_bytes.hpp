// The bytes of a checkpoint: little-endian writing and bounds-checked reading,
// the CRC-32 over the content, and the frame (magic, version, kind, length,
// checksum) around the content. docs/checkpoint.md gives the layout.
#ifndef VOREL_DETAIL_CHECKPOINT_BYTES_HPP
#define VOREL_DETAIL_CHECKPOINT_BYTES_HPP

#include "../checkpoint_error.hpp"
#include "../gene_codec.hpp"
#include "config.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vorel {
namespace detail {

/// The eight bytes a checkpoint starts with. The first is not ASCII and the
/// middle ones are CR LF, SUB and LF, so that a transfer in text mode, which
/// changes line ends or strips the eighth bit, shows as a wrong magic.
constexpr unsigned char checkpoint_magic[8] = {0x89, 'V', 'R', 'L', '\r', '\n', 0x1A, '\n'};
/// The format version this build writes and the only one it reads.
constexpr std::uint32_t checkpoint_version = 1;
/// Magic, version, kind and content length.
constexpr std::size_t checkpoint_header_size = 24;
/// The CRC-32 after the content.
constexpr std::size_t checkpoint_trailer_size = 4;

/// What a checkpoint holds.
enum class CheckpointKind : std::uint32_t {
  population = 1,
  population_mt = 2,
  island_run = 3,
  nsga_run = 4,
};

inline const char *kind_name(std::uint32_t kind) noexcept {
  switch (kind) {
  case static_cast<std::uint32_t>(CheckpointKind::population):
    return "a Population";
  case static_cast<std::uint32_t>(CheckpointKind::population_mt):
    return "a PopulationMT";
  case static_cast<std::uint32_t>(CheckpointKind::island_run):
    return "an island run";
  case static_cast<std::uint32_t>(CheckpointKind::nsga_run):
    return "an NSGA run";
  default:
    return "an unknown kind of object";
  }
}

/// CRC-32 as zlib and PNG compute it (polynomial 0xEDB88320 reflected,
/// initial value and final xor 0xFFFFFFFF), eight bytes per step.
struct Crc32Tables {
  std::uint32_t table[8][256];

  constexpr Crc32Tables() : table{} {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) {
        c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      table[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
      for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t previous = table[k - 1][i];
        table[k][i] = (previous >> 8) ^ table[0][previous & 0xFFu];
      }
    }
  }
};

inline constexpr Crc32Tables crc32_tables{};

/// CRC-32 of `size` bytes, continuing from `crc` (0 to start).
inline std::uint32_t crc32(const unsigned char *data, std::size_t size,
                           std::uint32_t crc = 0) noexcept {
  const auto &t = crc32_tables.table;
  crc = ~crc;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint32_t low = crc ^ get_little_endian<std::uint32_t>(data);
    const std::uint32_t high = get_little_endian<std::uint32_t>(data + 4);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
          t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
          t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
  }
  for (; size > 0; ++data, --size) {
    crc = t[0][(crc ^ *data) & 0xFFu] ^ (crc >> 8);
  }
  return ~crc;
}

/// Appends little-endian values to a growing buffer.
class ByteWriter {
public:
  /// An empty buffer with room for `expected` bytes.
  explicit ByteWriter(std::size_t expected) { buffer.reserve(expected); }

  /// Appends `n` bytes and returns where they start, for the caller to fill.
  unsigned char *extend(std::size_t n) {
    const std::size_t at = buffer.size();
    buffer.resize(at + n);
    return buffer.data() + at;
  }
  void u32(std::uint32_t value) { put_little_endian(value, extend(4)); }
  void u64(std::uint64_t value) { put_little_endian(value, extend(8)); }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void f32(float value) { GeneCodec<float>::write(value, extend(4)); }

  /// Bytes written so far.
  std::size_t size() const noexcept { return buffer.size(); }
  /// Overwrites the four bytes at `offset` (written earlier) with `value`.
  void patch_u32(std::size_t offset, std::uint32_t value) noexcept {
    put_little_endian(value, buffer.data() + offset);
  }
  void patch_u64(std::size_t offset, std::uint64_t value) noexcept {
    put_little_endian(value, buffer.data() + offset);
  }
  std::vector<unsigned char> take() noexcept { return std::move(buffer); }
  const unsigned char *data() const noexcept { return buffer.data(); }

private:
  std::vector<unsigned char> buffer;
};

/// Reads little-endian values from a range of bytes, refusing to read past
/// its end. Errors name the data's source (a path, or "checkpoint data") and
/// the field being read.
class ByteReader {
public:
  ByteReader(const unsigned char *data, std::size_t size, const std::string &source) noexcept
      : next(data), end(data + size), origin(&source) {}

  [[noreturn]] void fail(CheckpointFault fault, const std::string &what) const {
    throw CheckpointError(fault, "vorel: " + *origin + ": " + what);
  }

  std::size_t remaining() const noexcept { return static_cast<std::size_t>(end - next); }

  /// The next `n` bytes; CheckpointFault::malformed when fewer are left.
  const unsigned char *take(std::size_t n, const char *what) {
    if (n > remaining()) {
      fail(CheckpointFault::malformed, std::string("the content ends inside ") + what);
    }
    const unsigned char *at = next;
    next += n;
    return at;
  }
  std::uint32_t u32(const char *what) { return get_little_endian<std::uint32_t>(take(4, what)); }
  std::uint64_t u64(const char *what) { return get_little_endian<std::uint64_t>(take(8, what)); }
  std::int32_t i32(const char *what) {
    const std::uint32_t bits = u32(what);
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  float f32(const char *what) { return GeneCodec<float>::read(take(4, what)); }

  /// A reader over the next `n` bytes, which this reader skips.
  ByteReader section(std::size_t n, const char *what) {
    const unsigned char *start = take(n, what);
    return ByteReader(start, n, *origin);
  }

  /// CheckpointFault::malformed unless every byte has been read.
  void expect_end(const char *what) const {
    if (remaining() != 0) {
      fail(CheckpointFault::malformed,
           std::to_string(remaining()) + " bytes left over after " + what);
    }
  }

private:
  const unsigned char *next;
  const unsigned char *end;
  const std::string *origin;
};

/// Starts a checkpoint of `kind`: the header, with the content length left
/// for seal_frame to fill in.
inline ByteWriter begin_frame(CheckpointKind kind, std::size_t content_estimate) {
  ByteWriter out(checkpoint_header_size + content_estimate + checkpoint_trailer_size);
  std::memcpy(out.extend(sizeof checkpoint_magic), checkpoint_magic, sizeof checkpoint_magic);
  out.u32(checkpoint_version);
  out.u32(static_cast<std::uint32_t>(kind));
  out.u64(0);
  return out;
}

/// Ends a checkpoint begun by begin_frame: the content length, then the
/// CRC-32 of everything before it.
inline std::vector<unsigned char> seal_frame(ByteWriter &out) {
  out.patch_u64(16, out.size() - checkpoint_header_size);
  const std::uint32_t crc = crc32(out.data(), out.size());
  out.u32(crc);
  return out.take();
}

/// The length of a checkpoint's content, once its magic, the length that
/// its header announces and its checksum have been checked.
inline std::size_t sealed_body_size(const ByteReader &whole, const unsigned char *data,
                                    std::size_t size) {
  if (size == 0) {
    whole.fail(CheckpointFault::truncated, "truncated: the data is empty");
  }
  const std::size_t magic_present = size < sizeof checkpoint_magic ? size : sizeof checkpoint_magic;
  if (std::memcmp(data, checkpoint_magic, magic_present) != 0) {
    whole.fail(CheckpointFault::not_a_checkpoint,
               "not a vorel checkpoint (its first bytes are not the checkpoint magic)");
  }
  constexpr std::size_t smallest = checkpoint_header_size + checkpoint_trailer_size;
  if (size < checkpoint_header_size) {
    whole.fail(CheckpointFault::truncated, "truncated: " + std::to_string(size) +
                                               " bytes, and a checkpoint has at least " +
                                               std::to_string(smallest));
  }
  const std::uint64_t announced = get_little_endian<std::uint64_t>(data + 16);
  const std::size_t content = size - checkpoint_header_size;
  if (content < checkpoint_trailer_size || announced > content - checkpoint_trailer_size) {
    whole.fail(CheckpointFault::truncated,
               "truncated: the header announces " + std::to_string(announced) +
                   " bytes of content and the data holds " +
                   std::to_string(
                       content < checkpoint_trailer_size ? 0 : content - checkpoint_trailer_size));
  }
  const auto body_size = static_cast<std::size_t>(announced);
  if (body_size != content - checkpoint_trailer_size) {
    whole.fail(CheckpointFault::trailing_bytes,
               std::to_string(content - checkpoint_trailer_size - body_size) +
                   " more bytes than the header announces");
  }
  const std::size_t sealed = checkpoint_header_size + body_size;
  if (crc32(data, sealed) != get_little_endian<std::uint32_t>(data + sealed)) {
    whole.fail(CheckpointFault::checksum,
               "corrupt: the content does not match its CRC-32 checksum");
  }
  return body_size;
}

/// Checks the frame of a checkpoint of `kind` in `size` bytes and returns a
/// reader over its content. The checks run from the outside in, so that each
/// fault is named for what it is: magic, length (truncated or trailing
/// bytes), checksum, then version and kind, which only an intact file can
/// be trusted to state.
inline ByteReader open_frame(const unsigned char *data, std::size_t size, CheckpointKind kind,
                             const std::string &source) {
  const ByteReader whole(data, size, source);
  const std::size_t body_size = sealed_body_size(whole, data, size);
  const std::uint32_t version = get_little_endian<std::uint32_t>(data + 8);
  if (version != checkpoint_version) {
    whole.fail(CheckpointFault::unsupported_version,
               "format version " + std::to_string(version) + ", and this build reads version " +
                   std::to_string(checkpoint_version) + " only");
  }
  const std::uint32_t found = get_little_endian<std::uint32_t>(data + 12);
  if (found != static_cast<std::uint32_t>(kind)) {
    whole.fail(CheckpointFault::wrong_kind, std::string("it holds the state of ") +
                                                kind_name(found) + " (kind " +
                                                std::to_string(found) + "), not of " +
                                                kind_name(static_cast<std::uint32_t>(kind)));
  }
  return ByteReader(data + checkpoint_header_size, body_size, source);
}

/// A section of tagged records: its length in bytes, then per record a tag,
/// the value's length and the value. begin_section returns where the length
/// goes; end_section fills it in.
inline std::size_t begin_section(ByteWriter &out) {
  const std::size_t at = out.size();
  out.u32(0);
  return at;
}
inline void end_section(ByteWriter &out, std::size_t at) {
  out.patch_u32(at, static_cast<std::uint32_t>(out.size() - at - 4));
}
inline void put_record_f32(ByteWriter &out, std::uint32_t tag, float value) {
  out.u32(tag);
  out.u32(4);
  out.f32(value);
}
inline void put_record_i32(ByteWriter &out, std::uint32_t tag, std::int32_t value) {
  out.u32(tag);
  out.u32(4);
  out.i32(value);
}

/// Reads a section of tagged records, calling on_record(tag, value reader)
/// for each; `what` names the section in errors. A record that runs past
/// its section, or a tag given twice, is refused here; what a tag means, and
/// refusing one it does not know, is on_record's business. Repeats are
/// tracked for tags below 64, the range that this build's tags use.
template <class OnRecord> void read_section(ByteReader &in, const char *what, OnRecord on_record) {
  const std::uint32_t length = in.u32(what);
  ByteReader records = in.section(length, what);
  std::uint64_t seen = 0;
  while (records.remaining() > 0) {
    const std::uint32_t tag = records.u32(what);
    const std::uint32_t size = records.u32(what);
    ByteReader value = records.section(size, what);
    if (tag < 64) {
      if ((seen >> tag & 1u) != 0) {
        in.fail(CheckpointFault::bad_setting,
                std::string(what) + ": tag " + std::to_string(tag) + " given twice");
      }
      seen |= std::uint64_t{1} << tag;
    }
    on_record(tag, value);
  }
}

} // namespace detail
} // namespace vorel

#endif // VOREL_DETAIL_CHECKPOINT_BYTES_HPP
