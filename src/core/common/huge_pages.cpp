#include "core/common/huge_pages.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brevitron {
namespace {

// Below this the few faults that huge pages save do not pay for the system call.
constexpr std::size_t kMinHugeBytes = std::size_t{4} << 20;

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
  advise_whole_pages(data, bytes, kHugePage, kMinHugeBytes, MADV_HUGEPAGE);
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

void fault_in_on_pool(void* data, std::size_t bytes) {
  advise_huge_pages(data, bytes);
  if (data == nullptr || bytes < kMinHugeBytes) return;
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kBlock = std::size_t{2} << 20;
  auto* bytes_at = static_cast<volatile char*>(data);
  tbb::parallel_for(std::size_t{0}, (bytes + kBlock - 1) / kBlock, [&](std::size_t block) {
    const std::size_t end = std::min(bytes, (block + 1) * kBlock);
    for (std::size_t at = block * kBlock; at < end; at += kPage) bytes_at[at] = 0;
  });
}

}  // namespace brevitron
