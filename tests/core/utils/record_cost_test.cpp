#include "core/utils/record_cost.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace brevitron {
namespace {

TEST(RecordCostTest, ARecordMustCostNoMoreInBytesAndModelTokens) {
  struct Case {
    const char* name;
    std::string_view record;
    std::string_view line;
    bool written;
  };
  const Case cases[] = {
      {"ShorterAndFewerTokens", "$P1|f|9\n", "    at someFunction (/srv/app/lib/module.js:9)", true},
      // Fewer bytes but more tokens: a run of separators against one long word.
      {"FewerBytesMoreTokens", "$A|b|c|d|e", "internationalisation", false},
      {"LongerInBytes", "abcdefgh", "abcdefg", false},
      {"SameLine", "same line", "same line", true},
      // The record's own line feed is not one of its tokens (with it, "x.y\n" would cost three to two).
      {"LineFeedNotCounted", "x.y\n", "xy.yy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(costs_no_more(c.record, c.line), c.written);
  }
}

}  // namespace
}  // namespace brevitron
