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

// Each lead byte's row of the well-formed table at the edges of its first
// continuation byte's range; a bad sequence becomes one replacement character
// per maximal well-formed prefix.
TEST(LossyUtf8Test, LeadByteRangesAtTheirEdges) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view lossy;
  };
  const Case cases[] = {
      {"\xC2\x80", true, "\xC2\x80"},
      {"\xC1\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xDF\xBF", true, "\xDF\xBF"},
      {"\xE0\xA0\x80", true, "\xE0\xA0\x80"},
      {"\xE0\x9F\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEC\xBF\xBF", true, "\xEC\xBF\xBF"},
      {"\xED\x9F\xBF", true, "\xED\x9F\xBF"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEE\x80\x80", true, "\xEE\x80\x80"},
      {"\xEF\xBF\xBF", true, "\xEF\xBF\xBF"},
      {"\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80"},
      {"\xF0\x8F\xBF\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF3\xBF\xBF\xBF", true, "\xF3\xBF\xBF\xBF"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF5\x80\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x90\x80", false, "\xEF\xBF\xBD"},
      {"\xE1\x80" "A", false, "\xEF\xBF\xBD" "A"},
      {"\xF1\x80\x80\xC0", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(text::lossy_utf8(c.bytes), c.lossy);
  }
}

// The run of ASCII from a place against a byte-by-byte walk, with a byte
// beyond ASCII (0x80 or 0xFF) at every place of texts long and short enough
// to stop the run in each part of its wide and word-wise rounds and in the
// bytes after them, and a second one later that must not count.
TEST(AsciiRunTest, StopsAtTheFirstByteBeyondAscii) {
  const auto walked = [](std::string_view s, std::size_t pos) {
    std::size_t end = pos;
    while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
    return end - pos;
  };
  for (std::size_t size = 0; size <= 80; ++size) {
    for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{17}}) {
      if (from > size) continue;
      const std::string plain(size, 'a');
      EXPECT_EQ(text::ascii_run(plain, from), size - from) << size;
      for (std::size_t at = from; at < size; ++at) {
        std::string text = plain;
        text[at] = at % 2 == 0 ? '\x80' : '\xFF';
        if (at + 20 < size) text[at + 20] = '\xC3';
        EXPECT_EQ(text::ascii_run(text, from), walked(text, from)) << size << " from " << from << " at " << at;
      }
    }
  }
  EXPECT_TRUE(text::is_ascii(std::string(70, 'x')));
  EXPECT_FALSE(text::is_ascii(std::string(69, 'x') + '\x80'));
}

TEST(CharCountTest, CountsCharactersNotBytes) {
  EXPECT_EQ(text::char_count("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(text::char_count(""), 0u);
  EXPECT_EQ(text::char_count("\xF0\x9F\x98\x80!"), 2u);
}

}  // namespace
}  // namespace brevitron
