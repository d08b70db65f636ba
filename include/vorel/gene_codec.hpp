// How a checkpoint stores one gene: a fixed number of bytes in a fixed order,
// the same on every platform. Built in for the arithmetic types; a program
// whose genes are of another type specialises vorel::GeneCodec for it.
#ifndef VOREL_GENE_CODEC_HPP
#define VOREL_GENE_CODEC_HPP

#include "checkpoint_error.hpp"
#include "detail/config.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vorel {

/// How checkpoints store a gene of type T. The primary template has no
/// members: saving or loading a tribe whose gene type has no codec fails to
/// compile with a message that points here. A specialisation provides
///
///     static constexpr std::uint32_t tag;   // the kind of value (below)
///     static constexpr std::uint32_t size;  // bytes per gene in the file, at least 1
///     static void write(const T &gene, unsigned char *out) noexcept;  // `size` bytes
///     static T read(const unsigned char *in);                        // from `size` bytes
///
/// and `read` may throw CheckpointError (CheckpointFault::bad_value) for bytes
/// that are no value of T. The file records tag and size, and loading refuses
/// a file whose tag or size differs from the object's codec. Tags 1 to 255 are
/// the library's: 1 unsigned integer, 2 signed integer (two's complement),
/// 3 IEEE-754 binary floating point, 4 bool, each little-endian; give your own
/// types tags from 256 on.
///
/// Built in: bool, every integer type and float and double (IEEE-754). Types
/// whose size differs between platforms (long on Windows and Linux, wchar_t)
/// load only where the size is the same. long double has none: its layout
/// differs between platforms and compilers.
template <class T, class Enable = void> struct GeneCodec {};

namespace detail {

constexpr std::uint32_t gene_unsigned = 1;
constexpr std::uint32_t gene_signed = 2;
constexpr std::uint32_t gene_ieee754 = 3;
constexpr std::uint32_t gene_bool = 4;

/// Writes `value` as sizeof(U) bytes, least significant first.
template <class U> void put_little_endian(U value, unsigned char *out) noexcept {
  static_assert(std::is_unsigned_v<U>, "bytes are taken from an unsigned value");
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    out[i] = static_cast<unsigned char>(value & 0xFFu);
    value = static_cast<U>(value >> 8);
  }
}

/// Reads sizeof(U) bytes, least significant first.
template <class U> U get_little_endian(const unsigned char *in) noexcept {
  static_assert(std::is_unsigned_v<U>, "bytes are put into an unsigned value");
  U value = 0;
  for (std::size_t i = sizeof(U); i-- > 0;) {
    value = static_cast<U>(static_cast<U>(value << 8) | in[i]);
  }
  return value;
}

/// Whether GeneCodec<T> has been given a tag and a size.
template <class T, class = void> struct has_gene_codec : std::false_type {};
template <class T>
struct has_gene_codec<T, std::void_t<decltype(GeneCodec<T>::tag), decltype(GeneCodec<T>::size)>>
    : std::true_type {};

/// Whether T's codec is a built-in one that writes exactly the bytes that T
/// holds in memory: integers, float and double on a little-endian machine.
/// Arrays of such genes are copied whole instead of value by value.
template <class T> constexpr bool stored_as_in_memory() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
  constexpr bool little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_WIN32)
  constexpr bool little_endian = true; // every Windows target is
#else
  constexpr bool little_endian = false;
#endif
  if constexpr (has_gene_codec<T>::value) {
    constexpr std::uint32_t tag = GeneCodec<T>::tag;
    return little_endian && GeneCodec<T>::size == sizeof(T) && !std::is_same_v<T, bool> &&
           (tag == gene_unsigned || tag == gene_signed || tag == gene_ieee754);
  } else {
    return false;
  }
}

/// Compile-time checks of a gene type before a checkpoint uses it.
template <class T> constexpr bool check_gene_type() {
  static_assert(has_gene_codec<T>::value,
                "vorel checkpoints: this gene type has no vorel::GeneCodec. bool, the integer "
                "types, float and double are built in; for another type specialise "
                "vorel::GeneCodec<T> with tag, size, write and read (see docs/checkpoint.md)");
  static_assert(std::is_nothrow_copy_assignable_v<T>,
                "vorel checkpoints: loading copies genes into the tribe where nothing may throw, "
                "so the gene type must be nothrow copy-assignable");
  return true;
}

} // namespace detail

/// Integers: sizeof(T) bytes, little-endian, two's complement when signed.
template <class T>
struct GeneCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::uint32_t tag =
      std::is_signed_v<T> ? detail::gene_signed : detail::gene_unsigned;
  static constexpr std::uint32_t size = sizeof(T);
  static void write(const T &gene, unsigned char *out) noexcept {
    detail::put_little_endian(static_cast<std::make_unsigned_t<T>>(gene), out);
  }
  static T read(const unsigned char *in) noexcept {
    const auto bits = detail::get_little_endian<std::make_unsigned_t<T>>(in);
    T gene;
    std::memcpy(&gene, &bits, sizeof gene);
    return gene;
  }
};

/// float and double: their IEEE-754 bits, little-endian, NaN payloads included.
template <class T>
struct GeneCodec<T, std::enable_if_t<std::is_same_v<T, float> || std::is_same_v<T, double>>> {
  static_assert(std::numeric_limits<T>::is_iec559,
                "vorel checkpoints store float and double as IEEE-754 values");
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  static_assert(sizeof(Bits) == sizeof(T), "float and double are 4 and 8 bytes");

  static constexpr std::uint32_t tag = detail::gene_ieee754;
  static constexpr std::uint32_t size = sizeof(T);
  static void write(const T &gene, unsigned char *out) noexcept {
    Bits bits;
    std::memcpy(&bits, &gene, sizeof bits);
    detail::put_little_endian(bits, out);
  }
  static T read(const unsigned char *in) noexcept {
    const Bits bits = detail::get_little_endian<Bits>(in);
    T gene;
    std::memcpy(&gene, &bits, sizeof gene);
    return gene;
  }
};

/// bool: one byte, 0 or 1; any other byte is refused.
template <> struct GeneCodec<bool> {
  static constexpr std::uint32_t tag = detail::gene_bool;
  static constexpr std::uint32_t size = 1;
  static void write(const bool &gene, unsigned char *out) noexcept { *out = gene ? 1 : 0; }
  static bool read(const unsigned char *in) {
    if (*in > 1) {
      throw CheckpointError(CheckpointFault::bad_value, "a bool gene holds neither 0 nor 1");
    }
    return *in == 1;
  }
};

} // namespace vorel

#endif // VOREL_GENE_CODEC_HPP
