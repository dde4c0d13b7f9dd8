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

// advise_huge_pages, then touches every page of [data, data + bytes) on the
// worker pool. The kernel clears a page when it is first touched: a buffer of
// tens of megabytes that one thread is about to fill (a vector about to be
// resized) would otherwise take all of that clearing on that thread. The
// bytes must be free to overwrite; buffers under a few megabytes are left alone.
void fault_in_on_pool(void* data, std::size_t bytes);

}  // namespace brevitron
