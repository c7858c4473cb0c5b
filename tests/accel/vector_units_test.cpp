// The one probe of the twins' vector units, and the override that tests narrow it with.
#include "vector_units.h"

#include <gtest/gtest.h>

namespace {

using accel::vector_unit;

constexpr vector_unit kUnits[] = {vector_unit::ssse3, vector_unit::avx2, vector_unit::avx512f,
                                  vector_unit::neon};

const char *name(vector_unit u) {
  switch (u) {
    case vector_unit::ssse3:
      return "ssse3";
    case vector_unit::avx2:
      return "avx2";
    case vector_unit::avx512f:
      return "avx512f";
    case vector_unit::neon:
      return "neon";
  }
  return "?";
}

TEST(VectorUnits, TheTwinsUseWhatTheProcessorHasLessWhatATestWithholds) {
  // This holds only while no override is in force, so a test that narrows the units has to widen
  // them again.
  for (vector_unit u : kUnits) EXPECT_EQ(accel::may_use(u), accel::processor_has(u)) << name(u);
  accel::allow_only({});
  for (vector_unit u : kUnits) EXPECT_FALSE(accel::may_use(u)) << name(u);
  for (vector_unit kept : kUnits) {
    // Each call replaces the previous list, and the override can only withhold: a kept unit that
    // the processor lacks stays unusable.
    accel::allow_only({kept});
    for (vector_unit u : kUnits)
      EXPECT_EQ(accel::may_use(u), u == kept && accel::processor_has(u)) << name(kept) << ": " << name(u);
  }
  accel::allow_all();
  for (vector_unit u : kUnits) EXPECT_EQ(accel::may_use(u), accel::processor_has(u)) << name(u);
}

// On a target that is neither x86-64 nor NEON the body is empty and the test passes.
TEST(VectorUnits, TheProcessorHasItsOwnFamilyOnly) {
#if defined(__x86_64__)
  // Which of the x86 units exist depends on the processor, so only the absence of neon is checked.
  EXPECT_FALSE(accel::processor_has(vector_unit::neon));
#elif defined(__ARM_NEON)
  EXPECT_TRUE(accel::processor_has(vector_unit::neon));
  for (vector_unit u : {vector_unit::ssse3, vector_unit::avx2, vector_unit::avx512f})
    EXPECT_FALSE(accel::processor_has(u)) << name(u);
#endif
}

}  // namespace
