#include "core/utils/token_estimate.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace brevitron {
namespace {

TEST(TokenEstimateTest, CountsPiecesAsTokenisersSplitThem) {
  struct Case {
    std::string_view text;
    std::size_t tokens;
  };
  const Case cases[] = {
      {"", 0},
      {"word", 1},
      {"words", 2},           // a token per four letters
      {"two words", 3},       // the blank goes with the word after it
      {"1234567", 3},         // a token per three digits
      {"a|b|c", 5},           // every separator is one
      {"\tat x", 3},          // a tab run is one, then "at", then " x"
      {"a  b", 3},            // two blanks are a run of their own
      {"\u2713 ok", 2},       // a character beyond ASCII is one, whatever its bytes
      {"line\n\nnext", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(estimate_tokens(c.text), c.tokens);
  }
}

TEST(TokenEstimateTest, ARecordMustCostNoMoreInBytesAndTokens) {
  struct Case {
    const char* name;
    std::string_view form;
    std::string_view original;
    bool cheaper;
  };
  const Case cases[] = {
      {"ShorterAndFewerTokens", "$P1|f|9\n", "    at someFunction (/srv/app/lib/module.js:9)", true},
      // Fewer bytes but more tokens: a run of separators against long words.
      {"FewerBytesMoreTokens", "$A|b|c|d|e", "internationalisation", false},
      {"LongerInBytes", "abcdefgh", "abcdefg", false},
      {"SameLine", "same line", "same line", true},
      // The record's own line feed is not one of its tokens (with it, "x.y\n" would cost four to three).
      {"LineFeedNotCounted", "x.y\n", "xy.yy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(costs_no_more(c.form, c.original), c.cheaper);
  }
}

}  // namespace
}  // namespace brevitron
