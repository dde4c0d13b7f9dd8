/*
 * Checks that a path token such as $P1 is replaced only where the text after it does not continue
 * it. Each table row drives one parameterised test, which runs the replacement and then a local
 * search over the same text and token. The search asks the boundary predicate about each
 * occurrence until one passes, so the two results together show that predicate and replacement
 * agree.
 */
#include "core/path_optimizer/token_boundary.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace brevitron {
namespace {

// Whether `text` holds an occurrence of `token` that ends at a boundary: the
// replacement's own rule, asked without replacing.
bool contains_path_token_boundary(std::string_view text, std::string_view token) {
  // An empty token is found without moving pos forward, so for "abc" the loop would ask about
  // index 0 forever.
  if (token.empty()) return false;
  for (std::size_t pos = text.find(token); pos != std::string_view::npos; pos = text.find(token, pos + token.size())) {
    // The index passed is one past the token. In "$P12 $P1 " the first hit ends at 3, on the 2,
    // and fails; the search resumes there, finds the next hit at 5 and accepts its end at 8.
    if (is_path_token_boundary(text, pos + token.size())) return true;
  }
  return false;
}

struct BoundaryCase {
  const char* name;
  std::string_view text;
  std::string_view token;
  std::string_view replacement;
  std::string_view want;
  bool want_contains;
};

class PathTokenBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(PathTokenBoundaryTest, ReplacesOnlyWhereTheTokenEnds) {
  const BoundaryCase& c = GetParam();
  EXPECT_EQ(replace_path_token_boundary(c.text, c.token, c.replacement), c.want);
  EXPECT_EQ(contains_path_token_boundary(c.text, c.token), c.want_contains);
}

// A letter, digit, minus or underscore after the token blocks it; the end of the text, other
// punctuation in the table, blanks and a non-ASCII byte do not. What stands before the token is
// not looked at, as "x$P1/a" shows.
INSTANTIATE_TEST_SUITE_P(
    Table, PathTokenBoundaryTest,
    ::testing::Values(
        BoundaryCase{"LongerIdIsAnotherToken", "see $P12/a.c", "$P1", "/src", "see $P12/a.c", false},
        BoundaryCase{"TenIsNotOne", "$P10/x", "$P1", "/src", "$P10/x", false},
        BoundaryCase{"TenItself", "$P10/x", "$P10", "/src", "/src/x", true},
        BoundaryCase{"FollowedBySlash", "$P1/a.c", "$P1", "/src", "/src/a.c", true},
        BoundaryCase{"FollowedByDot", "$P1.c", "$P1", "/src", "/src.c", true},
        BoundaryCase{"FollowedByBlank", "$P1 x", "$P1", "/src", "/src x", true},
        BoundaryCase{"FollowedByLineFeed", "$P1\nx", "$P1", "/src", "/src\nx", true},
        BoundaryCase{"FollowedByParen", "($P1)", "$P1", "/src", "(/src)", true},
        BoundaryCase{"FollowedByDollar", "$P1$P2", "$P1", "/src", "/src$P2", true},
        BoundaryCase{"FollowedByNonAscii", "$P1\xC3\xA9", "$P1", "/src", "/src\xC3\xA9", true},
        BoundaryCase{"FollowedByLetter", "$P1x", "$P1", "/src", "$P1x", false},
        BoundaryCase{"FollowedByMinus", "$P1-x", "$P1", "/src", "$P1-x", false},
        BoundaryCase{"FollowedByUnderscore", "$P1_", "$P1", "/src", "$P1_", false},
        BoundaryCase{"AtEnd", "in $P1", "$P1", "/src", "in /src", true},
        BoundaryCase{"WholeText", "$P1", "$P1", "/src", "/src", true},
        BoundaryCase{"AfterALetterCounts", "x$P1/a", "$P1", "/src", "x/src/a", true},
        BoundaryCase{"ReplacementNotSearchedAgain", "$P1 $P1", "$P1", "$P1/$P1", "$P1/$P1 $P1/$P1", true},
        BoundaryCase{"AdjacentOccurrencesEachJudged", "$P1$P1", "$P1", "/s", "/s/s", true},
        BoundaryCase{"AdjacentSecondBlocked", "$P1$P1x", "$P1", "/s", "/s$P1x", true},
        BoundaryCase{"OnlyTheSecondOfTwo", "$P12 $P1 ", "$P1", "/src", "$P12 /src ", true},
        BoundaryCase{"EmptyText", "", "$P1", "/src", "", false},
        BoundaryCase{"EmptyTokenChangesNothing", "abc", "", "/src", "abc", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevitron
