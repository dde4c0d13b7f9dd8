#pragma once
// Large buffers that are written once from end to end (the output of a
// multi-megabyte input, a chunk's arena) take a page fault for every 4 KiB
// they touch. Asking the kernel for huge pages on such a buffer before it is
// first written replaces those faults with one per 2 MiB. A buffer read once
// may hand its pages back as it is read.

#include <cstddef>

namespace brevitron {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes);
// does nothing for buffers under a few megabytes or where the platform has no
// such advice. Only a hint: the memory and its contents are unchanged.
void advise_huge_pages(void* data, std::size_t bytes);

// Gives the whole pages inside [data, data + bytes) back to the system, for a
// large buffer that is read once from end to end and then only freed, so its
// read part is not held while what it is turned into grows. The buffer stays
// allocated and is freed as usual. Does nothing for ranges under a few
// hundred kilobytes.
// REQUIRES: the bytes in the range are never read again (they may read as zeros).
void release_pages(const void* data, std::size_t bytes);

// Lets the system take the whole pages inside [data, data + bytes) when it
// runs short of memory, for a large buffer kept to be written again: until
// then the pages stay mapped, and writing them again costs no page fault
// (where the system has taken a page, the write finds a fresh zeroed one).
// Does nothing for ranges under a few hundred kilobytes.
// REQUIRES: every byte in the range is written before it is read again.
void release_pages_lazily(const void* data, std::size_t bytes);

// Hands the allocator's free memory back to the system once a call that read
// or wrote `bytes` of text is done. Such a call frees far more than it keeps,
// in the heaps of every thread that worked on it, and the allocator keeps
// those pages for reuse: an idle process would hold several times its last
// input. Does nothing under a few megabytes, where the pages are few and
// taking them back costs more than they are worth.
// Safe from any thread; takes the allocator's locks for a moment.
constexpr std::size_t kGiveBackMinBytes = std::size_t{4} << 20;
void give_back_free_memory(std::size_t bytes);

// Has every block of kOwnMappingBytes or more mapped on its own and unmapped
// when freed, for the rest of the process. Left to itself, the allocator
// raises that size to the largest block freed so far: after a first large
// call, the input-sized buffers of every later one come from the heaps of
// the threads that asked for them, where a freed one cannot serve another
// thread and stays resident until the call is over, so a call held several
// copies of its input at once. Call once, before the first large call.
constexpr std::size_t kOwnMappingBytes = std::size_t{256} << 10;
void map_large_blocks_apart();

}  // namespace brevitron
