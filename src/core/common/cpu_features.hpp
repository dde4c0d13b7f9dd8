#pragma once
// What the processor offers, read with CPUID when first asked. The compiler's
// own feature checks come with a constructor that runs a dozen CPUID
// instructions when the module loads, in every process, and each one traps to
// the hypervisor in a virtual machine; most processes never ask.

namespace brevitron {

// Whether AVX2 instructions may run: the processor has them and the system
// saves the wide registers.
bool cpu_has_avx2();

}  // namespace brevitron
