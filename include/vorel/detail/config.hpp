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

#endif // VOREL_DETAIL_CONFIG_HPP
