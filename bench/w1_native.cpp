// W1 on the engine and on the hand-fused loop at -O3 -march=native (set by
// bench/CMakeLists.txt, where the compiler takes the flags).
#define W1_VARIANT O3native
#define W1_LABEL "O3native"
#include "w1_variant.inc"
