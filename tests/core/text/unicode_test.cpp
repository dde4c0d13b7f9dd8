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

}  // namespace
}  // namespace brevitron
