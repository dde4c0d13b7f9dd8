#include "core/common/string_fill.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace brevitron {
namespace {

// Growing past the capacity is where the standard call misreports the size:
// a string of 20 bytes (capacity 30) grown to 35 came back 60 bytes long.
TEST(StringFillTest, SizeIsTheOneAskedForWhateverTheGrowth) {
  struct Case {
    std::size_t before;
    std::size_t after;
  };
  const Case cases[] = {{0, 0}, {0, 16}, {0, 29}, {20, 35}, {100, 150}, {4000, 4001}, {50, 10}};
  for (const Case& c : cases) {
    std::string s(c.before, 'a');
    overwrite_to_size(s, c.after, [&](char* data) {
      if (c.after > c.before) std::memset(data + c.before, 'b', c.after - c.before);
    });
    std::string want = std::string(std::min(c.before, c.after), 'a');
    if (c.after > c.before) want.append(c.after - c.before, 'b');
    EXPECT_EQ(s, want) << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace brevitron
