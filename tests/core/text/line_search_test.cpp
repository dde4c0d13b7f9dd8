/*
 * Checks a search that hands each line holding a needle to a callback, whose answer decides
 * whether the search ends. Recording the lines handed over shows which were asked and in what
 * order.
 */
#include "core/text/line_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

TEST(LineSearchTest, AsksEachLineThatHoldsTheNeedleOnce) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string> lines;  // the lines asked, in order
  };
  const Case cases[] = {
      {"None", "a\nb\n", {}},
      {"FirstLine", "Error: x\nok\n", {"Error: x"}},
      {"LastLineWithoutLineFeed", "ok\nsee Error: y", {"see Error: y"}},
      {"TwiceOnOneLine", "Error: a Error: b\nok\nError: c\n", {"Error: a Error: b", "Error: c"}},
      {"CrOfALineBreakDropped", "ok\r\nError: z\r\nmore\n", {"Error: z"}},
      {"LoneCrAtTheEndKept", "Error: z\r", {"Error: z\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    // Answering false keeps the search going, so asked collects the matching lines to the end of
    // the text and the whole search answers false.
    EXPECT_FALSE(text::any_line_containing(c.text, "Error: ", [&](std::string_view line) {
      asked.emplace_back(line);
      return false;
    }));
    EXPECT_EQ(asked, c.lines);
  }
}

TEST(LineSearchTest, StopsAtTheFirstLineThatHolds) {
  std::vector<std::string> asked;
  EXPECT_TRUE(text::any_line_containing("x ... ok\ny ... FAIL\nz ... ok\n", " ... ", [&](std::string_view line) {
    asked.emplace_back(line);
    return line.ends_with("FAIL");
  }));
  // The y line answers true and ends the search, so the z line is not asked although it holds the
  // needle too.
  EXPECT_EQ(asked, (std::vector<std::string>{"x ... ok", "y ... FAIL"}));
}

}  // namespace
}  // namespace brevitron
