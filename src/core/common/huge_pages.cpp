#include "core/common/huge_pages.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace brevitron {
namespace {

// Below this the few faults saved do not pay for the system call.
constexpr std::size_t kMinBytes = std::size_t{4} << 20;

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < kMinBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  // A refusal (huge pages switched off) leaves ordinary pages, which is fine.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void fault_in_on_pool(void* data, std::size_t bytes) {
  advise_huge_pages(data, bytes);
  if (data == nullptr || bytes < kMinBytes) return;
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kBlock = std::size_t{2} << 20;
  auto* bytes_at = static_cast<volatile char*>(data);
  tbb::parallel_for(std::size_t{0}, (bytes + kBlock - 1) / kBlock, [&](std::size_t block) {
    const std::size_t end = std::min(bytes, (block + 1) * kBlock);
    for (std::size_t at = block * kBlock; at < end; at += kPage) bytes_at[at] = 0;
  });
}

}  // namespace brevitron
