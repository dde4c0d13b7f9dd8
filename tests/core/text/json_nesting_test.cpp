/*
 * Checks a nesting limit on JSON text by a table: a depth equal to the limit passes, and only a
 * greater one counts as deeper.
 */
#include "core/text/json_nesting.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace brevitron {
namespace {

TEST(JsonNestingTest, JsonNestingCountsBracketsOutsideStrings) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    bool deeper;
  };
  // The first text opens { [ { [ and so reaches depth 4, which limit 4 allows and 3 does not.
  // Closers without an opener must not wrap the depth below zero.
  const Case cases[] = {
      {R"({"a":[1,{"b":[]}]})", 4, false},      {R"({"a":[1,{"b":[]}]})", 3, true},
      {R"({"a":"[[[[[[[[[[[[[[[[[["})", 1, false}, {R"({"a":"\"[[[[","b":1})", 1, false},
      {"[[[[", 3, true},                          {"]]]][[", 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(text::json_nesting_deeper_than(c.text, c.limit), c.deeper) << c.text;
}

}  // namespace
}  // namespace brevitron
