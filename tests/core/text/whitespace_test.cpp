#include "core/text/whitespace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

TEST(WhitespaceTest, WhitespaceRunsUseUnicodeWhiteSpace) {
  EXPECT_EQ(text::split_whitespace(" a\u2003b\t\n c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(text::collapse_whitespace("  a \t b\u00a0\u2003c  "), "a b c");
  EXPECT_EQ(text::collapse_whitespace(" \n "), "");
  // Vertical tab and form feed separate words; the file separators and a broken byte do not.
  EXPECT_EQ(text::split_whitespace("a\x1F" "b\x0B" "c\xFF" "d\x0C" "e"),
            (std::vector<std::string_view>{"a\x1F" "b", "c\xFF" "d", "e"}));
}

// Trimming decides ASCII ends on the byte and still trims Unicode white space.
TEST(WhitespaceTest, TrimBothEnds) {
  EXPECT_EQ(text::trim("\xE3\x80\x80 x \t"), "x");
  EXPECT_TRUE(text::is_blank(" \t\xC2\xA0"));
  EXPECT_FALSE(text::is_blank(" x "));
  struct Case {
    std::string_view in, start, end;
  };
  const Case cases[] = {{" \t x \n", "x \n", " \t x"},
                        {"\xC2\xA0x\xE3\x80\x80", "x\xE3\x80\x80", "\xC2\xA0x"},
                        {"x", "x", "x"},
                        {"\x1Fx\x1F", "\x1Fx\x1F", "\x1Fx\x1F"},
                        {"  ", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(text::trim_start(c.in), c.start);
    EXPECT_EQ(text::trim_end(c.in), c.end);
  }
}

}  // namespace
}  // namespace brevitron
