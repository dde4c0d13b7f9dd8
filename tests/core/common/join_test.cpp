/*
 * Joins lists of pieces with join_views and compares each result with plain appending, from an
 * empty list up to several megabytes. It also checks that the returned string has the requested
 * spare capacity.
 */
#include "core/common/join.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

TEST(JoinViewsTest, PiecesInOrderWithRoomToSpare) {
  // Large enough that the copy is shared among workers, in pieces of uneven sizes.
  std::vector<std::string> large;
  // Piece 40 is "40" and 40 x's, 42 bytes, while piece 41 is just "41".
  for (int i = 0; i < 200000; ++i) large.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 41), 'x'));
  large.push_back(std::string(3 << 20, 'y'));
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::size_t spare;
  } cases[] = {
      {"Nothing", {}, 0},
      {"OnlyEmptyPieces", {"", "", ""}, 1},
      {"Small", {"ab", "", "c\n", "def"}, 1},
      {"Large", large, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The views point into c.pieces, which outlives the call.
    const std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
    std::string want;
    for (const std::string& piece : c.pieces) want += piece;
    std::string got = join_views(views, c.spare);
    EXPECT_EQ(got, want);
    EXPECT_GE(got.capacity(), got.size() + c.spare);
  }
}

}  // namespace
}  // namespace brevitron
