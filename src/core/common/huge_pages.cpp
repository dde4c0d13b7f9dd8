#include "core/common/huge_pages.hpp"

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brevitron {
namespace {

#if defined(__linux__)
// Gives `advice` for the whole pages of `page` bytes inside [data, data + bytes),
// for ranges of at least `min_bytes`. A refusal leaves the pages as they were,
// which is fine for every advice given here.
void advise_whole_pages(const void* data, std::size_t bytes, std::uintptr_t page, std::size_t min_bytes,
                        int advice) {
  if (data == nullptr || bytes < min_bytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (last <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), last - first, advice);
}
#endif

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Below this the few faults saved do not pay for the system call.
  constexpr std::size_t kMinBytes = std::size_t{4} << 20;
  advise_whole_pages(data, bytes, kHugePage, kMinBytes, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void release_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  // Below this the pages given back do not pay for the system call.
  constexpr std::size_t kMinBytes = std::size_t{256} << 10;
  advise_whole_pages(data, bytes, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), kMinBytes, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

void release_pages_lazily(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_FREE)
  constexpr std::size_t kMinBytes = std::size_t{256} << 10;
  advise_whole_pages(data, bytes, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), kMinBytes, MADV_FREE);
#else
  (void)data;
  (void)bytes;
#endif
}

void give_back_free_memory(std::size_t bytes) {
#if defined(__GLIBC__)
  // A call this large takes long enough that the trim, a walk over the free
  // chunks of each heap, is lost in it.
  if (bytes >= kGiveBackMinBytes) (void)malloc_trim(0);
#else
  (void)bytes;
#endif
}

void map_large_blocks_apart() {
#if defined(__GLIBC__)
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
#endif
}

}  // namespace brevitron
