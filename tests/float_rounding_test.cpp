// The build's floating point: a seed gives the same bytes on every platform
// only if each float and double operation rounds once, to its own type, as it
// does on x86-64 with SSE. Operands are volatile so that the compiler cannot
// fold the arithmetic at build time, where it would round correctly anyway.
#include <gtest/gtest.h>

#include <cfloat>

namespace {

TEST(FloatRounding, ExpressionsAreEvaluatedInTheirOwnType) {
  EXPECT_EQ(FLT_EVAL_METHOD, 0) << "float and double expressions carry excess precision";
}

// An intermediate held in an 80-bit register keeps bits that a rounded one
// loses: (1 + tiny) - 1 then gives back tiny instead of one unit in the last
// place of 1.
TEST(FloatRounding, IntermediatesRoundBeforeTheNextOperation) {
  volatile double one = 1.0;
  volatile double tiny = 0x1p-53 + 0x1p-64;
  EXPECT_EQ((one + tiny) - one, 0x1p-52);

  volatile float onef = 1.0f;
  volatile float tinyf = 0x1p-24f + 0x1p-30f;
  EXPECT_EQ((onef + tinyf) - onef, 0x1p-23f);
}

// Rounding to 64 bits first and then to 53 turns 1 + 2^-53 + 2^-64 into an
// exact tie, which goes to even: 1 instead of the correctly rounded 1 + 2^-52.
TEST(FloatRounding, AStoredSumIsRoundedOnceToDouble) {
  volatile double one = 1.0;
  volatile double tiny = 0x1p-53 + 0x1p-64;
  volatile double sum = one + tiny;
  EXPECT_EQ(sum, 1.0 + 0x1p-52);
}

// x*x is 1 + 2^-26 + 2^-54, rounded to 1 + 2^-26; a fused multiply-add would
// subtract from the unrounded product and leave 2^-54.
TEST(FloatRounding, MultiplyAndAddAreNotFused) {
  volatile double x = 1.0 + 0x1p-27;
  const double product = x * x;
  EXPECT_EQ(x * x - product, 0.0);
}

} // namespace
