#include "core/text/line_ends.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brevitron {
namespace {

// One table for every form: the copy leaves the end as given and answers
// nullopt when there is no CR; the in-place form writes what the copy holds;
// terminate_lines also ends the last line.
TEST(NormalizeLineEndsTest, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> copied;
    std::string terminated;
  };
  const Case cases[] = {
      {"", std::nullopt, ""},
      {"a", std::nullopt, "a\n"},
      {"a\nb\n", std::nullopt, "a\nb\n"},
      {"a\r\nb", "a\nb", "a\nb\n"},
      {"a\rb\r", "a\nb\n", "a\nb\n"},
      {"\r\r\n\n\r", "\n\n\n\n", "\n\n\n\n"},
      {"x\r\n", "x\n", "x\n"},
      {"\n\r", "\n\n", "\n\n"},
      {"ab\r\ncd\r\r\nef\rgh\r\n", "ab\ncd\n\nef\ngh\n", "ab\ncd\n\nef\ngh\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::normalize_line_ends(c.in), c.copied);
    std::string in_place = c.in;
    EXPECT_EQ(text::normalize_line_ends_in_place(in_place), c.copied.has_value());
    EXPECT_EQ(in_place, c.copied.value_or(c.in));
    std::string terminated = c.in;
    text::terminate_lines(terminated);
    EXPECT_EQ(terminated, c.terminated);
  }
}

// Only a text whose every break is CR LF can have its LFs given back as
// CR LF; the round trip through normalize_line_ends then restores it.
TEST(NormalizeLineEndsTest, EveryBreakCrLf) {
  struct Case {
    std::string in;
    bool all_crlf;
  };
  const Case cases[] = {
      {"", false},          {"a", false},           {"a\n", false},         {"a\r\n", true},
      {"a\r\nb", true},     {"a\r\n\r\nb\r\n", true}, {"a\r\nb\n", false},    {"a\rb\r\n", false},
      {"a\r\nb\r", false}, {"\r", false},          {"\r\n\n", false},      {"a\r\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::breaks_all_crlf(c.in), c.all_crlf);
    if (c.all_crlf) {
      EXPECT_EQ(text::crlf_breaks(text::normalize_line_ends(c.in).value()), c.in);
    }
  }
}

}  // namespace
}  // namespace brevitron
