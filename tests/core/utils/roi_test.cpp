/*
 * Checks that prefer_non_expanding keeps the compact text unless it is longer than the input, in
 * which case the input comes back.
 */
#include "core/utils/roi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

TEST(PreferNonExpandingTest, Table) {
  struct Case {
    // "ab\n\n" counts as four bytes against three, so "abc" wins.
    const char* name;
    std::string_view input;
    std::string compact;
    std::string want;
  };
  const Case cases[] = {
      {"TrailingBreakIgnored", "abc\n", "abc", "abc"},
      {"LongerLoses", "ab", "abc", "ab"},
      {"UntrimmedLonger", "abc", "ab\n\n", "abc"},
      {"EqualKeepsCompact", "same", "same", "same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prefer_non_expanding(c.input, c.compact), c.want);
  }
}

}  // namespace
}  // namespace brevitron
