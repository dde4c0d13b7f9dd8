#include "core/common/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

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

}  // namespace
}  // namespace brevitron
