// W1 on the engine's cycle with inline callables at -O2 (set by bench/CMakeLists.txt).
#define W1_VARIANT O2_inline
#define W1_LABEL "O2"
#define W1_INLINE_ENTRY
#include "w1_variant.inc"
