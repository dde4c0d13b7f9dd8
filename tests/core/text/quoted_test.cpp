#include "core/text/quoted.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace brevitron {
namespace {

TEST(QuotedTest, AppendQuotedEscapes) {
  // The explicit length 4 keeps the NUL in the third input; a view made from the bare literal
  // would end before it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("\n\r\t\0", 4), "\"\\n\\r\\t\\0\""},
      {"\x01\x7f\xc2\x85", "\"\\u{1}\\u{7f}\\u{85}\""},
      {"\xc3\xa9\xef\xbf\xbd", "\"\xc3\xa9\xef\xbf\xbd\""},
      {"a\xff" "b", "\"a\\xffb\""},
  };
  for (const auto& [input, want] : cases) {
    std::string out;
    text::append_quoted(out, input);
    EXPECT_EQ(out, want);
  }
}

}  // namespace
}  // namespace brevitron
