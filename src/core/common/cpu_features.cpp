#include "core/common/cpu_features.hpp"

#include <optional>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace brevitron {
namespace {

struct Registers {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
};

// One CPUID leaf, or nothing where the processor has no such leaf.
std::optional<Registers> cpuid([[maybe_unused]] unsigned leaf, [[maybe_unused]] unsigned subleaf) {
#if defined(__x86_64__)
  Registers r;
  if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return std::nullopt;
  return r;
#else
  return std::nullopt;
#endif
}

bool read_ssse3() {
  constexpr unsigned kSsse3 = 1U << 9;
  const std::optional<Registers> features = cpuid(1, 0);
  return features && (features->ecx & kSsse3) != 0;
}

bool read_avx2() {
  constexpr unsigned kOsSavesState = 1U << 27;
  constexpr unsigned kAvx = 1U << 28;
  const std::optional<Registers> features = cpuid(1, 0);
  if (!features || (features->ecx & kOsSavesState) == 0 || (features->ecx & kAvx) == 0) return false;
#if defined(__x86_64__)
  // The system must save the SSE and AVX halves of the registers (XCR0 bits 1 and 2).
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6U) != 0x6U) return false;
#endif
  constexpr unsigned kAvx2 = 1U << 5;
  const std::optional<Registers> extended = cpuid(7, 0);
  return extended && (extended->ebx & kAvx2) != 0;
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
