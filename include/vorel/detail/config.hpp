// Checks that every vorel header makes before anything else, so that an
// unsupported build fails with one clear message instead of deep inside.
#ifndef VOREL_DETAIL_CONFIG_HPP
#define VOREL_DETAIL_CONFIG_HPP

#if defined(_MSVC_LANG)
#define VOREL_DETAIL_CPLUSPLUS _MSVC_LANG
#else
#define VOREL_DETAIL_CPLUSPLUS __cplusplus
#endif
#if VOREL_DETAIL_CPLUSPLUS < 201703L
#error "vorel needs C++17 or later: compile with -std=c++17 (or link the CMake target vorel::vorel)"
#endif

// For the few small functions of a cycle's inner loop that must be inlined
// for the values they share to stay in registers, whatever the compiler's
// own estimate of their size.
#if defined(__GNUC__) || defined(__clang__)
#define VOREL_DETAIL_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define VOREL_DETAIL_INLINE __forceinline
#else
#define VOREL_DETAIL_INLINE inline
#endif

// For a cold path that would otherwise crowd the registers of the hot loop
// it sits beside.
#if defined(__GNUC__) || defined(__clang__)
#define VOREL_DETAIL_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define VOREL_DETAIL_NOINLINE __declspec(noinline)
#else
#define VOREL_DETAIL_NOINLINE
#endif

#endif // VOREL_DETAIL_CONFIG_HPP
