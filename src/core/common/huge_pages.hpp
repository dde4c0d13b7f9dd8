#pragma once
// Large buffers that are written once from end to end (the output of a
// multi-megabyte input, a chunk's arena) take a page fault for every 4 KiB
// they touch. Asking the kernel for huge pages on such a buffer before it is
// first written replaces those faults with one per 2 MiB.

#include <cstddef>

namespace brevitron {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes);
// does nothing for buffers under a few megabytes or where the platform has no
// such advice. Only a hint: the memory and its contents are unchanged.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace brevitron
