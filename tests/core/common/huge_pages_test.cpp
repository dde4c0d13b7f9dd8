#include "core/common/huge_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace brevitron {
namespace {

// A range given back loses the pages wholly inside it, and only those: the
// bytes of a page it shares with what lies before or after it (a piece still
// to be read, an allocation's bookkeeping) stay as they were.
TEST(ReleasePagesTest, GivesBackOnlyThePagesWhollyInside) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    const char* name;
    std::size_t begin;  // from a page edge
    std::size_t size;
  };
  const Case cases[] = {
      {"OffPageEdges", 100, (std::size_t{1} << 20) + 3 * page + 17},
      {"OnPageEdges", 0, std::size_t{1} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(std::size_t{3} << 20, 'x');
    const std::size_t edge = (page - reinterpret_cast<std::uintptr_t>(buffer.data()) % page) % page;
    const std::size_t begin = edge + c.begin;
    release_pages(buffer.data() + begin, c.size);
    EXPECT_EQ(buffer.substr(0, begin).find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(buffer.substr(begin + c.size).find_first_not_of('x'), std::string::npos);
    // The pages given back read as zeros.
    EXPECT_NE(buffer.substr(begin, c.size).find('\0'), std::string::npos);
  }
}

[[maybe_unused]] std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// What a large call frees lies in the middle of the heaps, below what it
// keeps, where freeing alone hands nothing back. After a large call it goes
// back to the system; after a small one it is left for the next call.
TEST(GiveBackFreeMemoryTest, HandsBackFreedHeapAfterALargeCallOnly) {
#if !defined(__GLIBC__) || !defined(__linux__)
  GTEST_SKIP() << "the allocator's own trim is glibc's";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator stands in for glibc's, whose trim has nothing to give back";
#else
  constexpr std::size_t kBlock = 32 << 10;  // under the allocator's threshold for a mapping of its own
  constexpr std::size_t kFreed = std::size_t{48} << 20;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t i = 0; i < kFreed / kBlock; ++i) {
    blocks.emplace_back(new char[kBlock]);
    std::fill_n(blocks.back().get(), kBlock, static_cast<char>(i));
  }
  // Kept past the freed blocks, so that the heap's top stays in use.
  auto kept = std::make_unique<char[]>(kBlock);
  std::fill_n(kept.get(), kBlock, 'k');
  blocks.clear();
  const std::size_t freed = resident_bytes();
  give_back_free_memory(std::size_t{1} << 20);
  const std::size_t after_small = resident_bytes();
  give_back_free_memory(std::size_t{64} << 20);
  const std::size_t after_large = resident_bytes();
  EXPECT_GT(after_small + kFreed / 2, freed) << "a small call's free memory is kept";
  EXPECT_LT(after_large + kFreed / 2, after_small) << "a large call's free memory goes back";
  EXPECT_EQ(kept[kBlock - 1], 'k');
#endif
}

}  // namespace
}  // namespace brevitron
