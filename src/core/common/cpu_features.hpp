#pragma once
// What the processor offers, read with CPUID when first asked, one feature at
// a time. The compiler's own feature checks come with a constructor that runs
// a dozen CPUID instructions when the module loads, in every process, and in a
// virtual machine each one traps to the hypervisor.

namespace brevitron {

// Whether SSSE3 instructions may run.
bool cpu_has_ssse3();

// Whether AVX2 instructions may run: the processor has them and the system
// saves the wide registers.
bool cpu_has_avx2();

}  // namespace brevitron
