// W1 on the engine's cycle with inline callables at -O3 -march=native (set by
// bench/CMakeLists.txt).
#define W1_VARIANT O3native_inline
#define W1_LABEL "O3native"
#define W1_INLINE_ENTRY
#include "w1_variant.inc"
