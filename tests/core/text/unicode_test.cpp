#include "core/text/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace brevitron {
namespace {

TEST(UnicodeTest, LowerCasesWithFullMapping) {
  EXPECT_EQ(text::to_lower("\xC3\x84" "BC Error"), "\xC3\xA4" "bc error");
  // Full case mapping: one character may become two.
  EXPECT_EQ(text::to_lower("\xC4\xB0"), "i\xCC\x87");
}

TEST(UnicodeTest, NumericCoversAllThreeNumberCategories) {
  struct Case {
    char32_t c;
    bool numeric;
  };
  // '7' Nd, Arabic-Indic three Nd, Roman numeral one Nl, superscript two No; letters and marks are not.
  for (const Case c : {Case{U'7', true}, Case{U'\u0663', true}, Case{U'\u2160', true}, Case{U'\u00b2', true},
                       Case{U'a', false}, Case{U'\u2716', false}, Case{U' ', false}}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(text::is_numeric(c.c), c.numeric);
  }
}

// The quotes, dashes and spaces of General Punctuation are answered without
// the Unicode library: the answers agree with the library's letters and
// numbers for the whole block, with its White_Space list, and the blocks
// around it still go to the library.
TEST(UnicodeTest, GeneralPunctuationAgreesWithTheLibrary) {
  for (char32_t c = 0x2000; c <= 0x206F; ++c) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(text::is_alphanumeric(c), text::is_alphabetic(c) || text::is_numeric(c));
  }
  struct Case {
    char32_t c;
    bool space;
    bool alphanumeric;
  };
  // Left and right single quotes, em dash, ellipsis, bullet; the spaces and
  // separators of the block and the zero-width characters that are none;
  // superscript zero (a number) and superscript i (a letter) just past it,
  // the ogham and ideographic spaces outside it.
  for (const Case c : {Case{U'\u2018', false, false}, Case{U'\u2019', false, false}, Case{U'\u2014', false, false},
                       Case{U'\u2026', false, false}, Case{U'\u2022', false, false}, Case{U'\u2000', true, false},
                       Case{U'\u200a', true, false}, Case{U'\u200b', false, false}, Case{U'\u2028', true, false},
                       Case{U'\u2029', true, false}, Case{U'\u202f', true, false}, Case{U'\u205f', true, false},
                       Case{U'\u2060', false, false}, Case{U'\u2070', false, true}, Case{U'\u2071', false, true},
                       Case{U'\u1680', true, false}, Case{U'\u3000', true, false}}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(text::is_unicode_whitespace(c.c), c.space);
    EXPECT_EQ(text::is_alphanumeric(c.c), c.alphanumeric);
  }
}

}  // namespace
}  // namespace brevitron
