#include "core/common/cpu_features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace brevitron {
namespace {

bool read_ssse3() {
#if defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  constexpr unsigned kSsse3 = 1U << 9;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & kSsse3) != 0;
#else
  return false;
#endif
}

bool read_avx2() {
#if defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kOsSavesState = 1U << 27;
  constexpr unsigned kAvx = 1U << 28;
  if ((ecx & kOsSavesState) == 0 || (ecx & kAvx) == 0) return false;
  // The system must save the SSE and AVX halves of the registers (XCR0 bits 1 and 2).
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6U) != 0x6U) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kAvx2 = 1U << 5;
  return (ebx & kAvx2) != 0;
#else
  return false;
#endif
}

}  // namespace

bool cpu_has_ssse3() {
  static const bool has = read_ssse3();
  return has;
}

bool cpu_has_avx2() {
  static const bool has = read_avx2();
  return has;
}

}  // namespace brevitron
