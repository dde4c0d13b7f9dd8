#include "core/text/ascii.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace brevitron {
namespace {

// Every byte, classed by hand: the edges of each range and the bytes above 0x7F
// (which a signed char makes negative) are where a class goes wrong.
TEST(AsciiClassTest, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool digit = b >= '0' && b <= '9';
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    SCOPED_TRACE(b);
    EXPECT_EQ(text::is_ascii_digit(c), digit);
    EXPECT_EQ(text::is_ascii_letter(c), letter);
    EXPECT_EQ(text::is_ascii_alnum(c), digit || letter);
    EXPECT_EQ(text::is_ascii_lower(c), b >= 'a' && b <= 'z');
    EXPECT_EQ(text::is_ascii_upper(c), b >= 'A' && b <= 'Z');
    EXPECT_EQ(text::is_ascii_hex(c), digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'));
    EXPECT_EQ(text::is_ascii_lower_hex(c), digit || (b >= 'a' && b <= 'f'));
    EXPECT_EQ(text::ascii_lower(c), b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c);
  }
}

TEST(AsciiClassTest, DigitsAndCaseInsensitivePrefix) {
  struct Case {
    std::string_view text;
    bool digits;
  };
  for (const Case& c : {Case{"", false}, Case{"0", true}, Case{"0123456789", true}, Case{"12a", false},
                        Case{"+1", false}, Case{"1 ", false}, Case{"\xD9\xA3", false}}) {
    EXPECT_EQ(text::is_ascii_digits(c.text), c.digits) << c.text;
  }
  EXPECT_TRUE(text::starts_with_lower_ascii("Fatal: repo", "fatal:"));
  EXPECT_FALSE(text::starts_with_lower_ascii("fat", "fatal:"));
  // A prefix with a capital never matches: the text's capitals are folded, the prefix's are not.
  EXPECT_FALSE(text::starts_with_lower_ascii("Fatal: repo", "Fatal:"));
}

TEST(AsciiClassTest, PrefixAndSubstringSets) {
  constexpr std::array<std::string_view, 2> kWords = {"error", "fail"};
  EXPECT_TRUE(text::starts_with_any("error: x", kWords));
  EXPECT_FALSE(text::starts_with_any("an error", kWords));
  EXPECT_TRUE(text::contains_any("an error", kWords));
  EXPECT_FALSE(text::contains_any("all good", kWords));
  EXPECT_TRUE(text::starts_with_any("npm ERR!", {"yarn", "npm ERR!"}));
  EXPECT_FALSE(text::contains_any("", {"x"}));
  EXPECT_FALSE(text::starts_with_any("abc", std::array<std::string_view, 0>{}));
  static_assert(text::contains_any("abc", {"z", "bc"}));
}

}  // namespace
}  // namespace brevitron
