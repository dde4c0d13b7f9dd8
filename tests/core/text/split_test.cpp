/*
 * Checks splitting with a cap on the number of pieces, empty pieces included.
 */
#include "core/text/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

TEST(SplitTest, SplitNKeepsTheRestInTheLastPiece) {
  using V = std::vector<std::string_view>;
  // Three pieces allow two cuts, so the second | is the last one used and c|d stays whole.
  EXPECT_EQ(text::split_n("a|b|c|d", '|', 3), (V{"a", "b", "c|d"}));
  EXPECT_EQ(text::split_n("a||", '|', 10), (V{"a", "", ""}));
  EXPECT_EQ(text::split_n("", '|', 3), (V{""}));
  EXPECT_EQ(text::split_n("a|b", '|', 1), (V{"a|b"}));
}

}  // namespace
}  // namespace brevitron
