// W1 on the engine and on the hand-fused loop at -O2 (set by bench/CMakeLists.txt).
#define W1_VARIANT O2
#define W1_LABEL "O2"
#include "w1_variant.inc"
