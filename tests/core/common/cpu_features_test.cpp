#include "core/common/cpu_features.hpp"

#include <gtest/gtest.h>

namespace brevitron {
namespace {

// The module reads the processor itself; the compiler's own check (fine in a
// test program) must agree with it.
TEST(CpuFeaturesTest, AgreesWithTheCompilersCheck) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(cpu_has_ssse3(), __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
#else
  EXPECT_FALSE(cpu_has_ssse3());
  EXPECT_FALSE(cpu_has_avx2());
#endif
}

}  // namespace
}  // namespace brevitron
