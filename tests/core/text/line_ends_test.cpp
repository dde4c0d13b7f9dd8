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

}  // namespace
}  // namespace brevitron
