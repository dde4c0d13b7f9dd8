#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

TEST(LossyUtf8Test, ReplacesMaximalSubparts) {
  EXPECT_EQ(text::lossy_utf8("ok"), "ok");
  EXPECT_EQ(text::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement character.
  EXPECT_EQ(text::lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  // A surrogate encoding is not valid UTF-8: each byte is replaced.
  EXPECT_EQ(text::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(text::is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(text::is_valid_utf8("\xC0\x80"));
  // A bad or good sequence at every offset of a long ASCII text (read eight bytes at a time).
  for (std::size_t at = 0; at <= 24; ++at) {
    SCOPED_TRACE(at);
    const std::string pad(24, 'x');
    EXPECT_FALSE(text::is_valid_utf8(pad.substr(0, at) + "\xE2\x82" + pad.substr(at)));
    EXPECT_TRUE(text::is_valid_utf8(pad.substr(0, at) + "\xE2\x82\xAC" + pad.substr(at)));
  }
}

TEST(CharCountTest, CountsCharactersNotBytes) {
  EXPECT_EQ(text::char_count("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(text::char_count(""), 0u);
  EXPECT_EQ(text::char_count("\xF0\x9F\x98\x80!"), 2u);
}

}  // namespace
}  // namespace brevitron
