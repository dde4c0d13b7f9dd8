#include "plugins/vcs_parser_kit/annotation_runs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron::vcs_kit {
namespace {

// Rows as "origin | code" (or "origin |" with no code); a blank origin
// continues the run above, as bzr prints it.
std::optional<AnnotatedRow> read_row(std::string_view line) {
  std::size_t bar = line.find(" | ");
  if (bar == std::string_view::npos && line.ends_with(" |")) bar = line.size() - 2;
  if (bar == std::string_view::npos) return std::nullopt;
  std::string origin(line.substr(0, bar));
  while (!origin.empty() && origin.back() == ' ') origin.pop_back();
  while (!origin.empty() && origin.front() == ' ') origin.erase(0, 1);
  const std::string_view code = bar + 3 <= line.size() ? line.substr(bar + 3) : std::string_view();
  return AnnotatedRow{std::move(origin), code};
}

TEST(AnnotationRunsTest, EachRunUnderOneOriginLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Runs by origin, the code as printed (indentation, blank lines, trailing blanks).
      {"1 ada | int f() {\n1 ada |   return 1;  \n1 ada | \n2 bob | }\n",
       "1 ada |\nint f() {\n  return 1;  \n\n2 bob |\n}\n"},
      // A blank origin continues the run; no final line feed stays so.
      {"1 ada | a\n      | b\n2 bob | c", "1 ada |\na\nb\n2 bob |\nc"},
      // A line that is no row stays where it is, and the run after it names its origin again.
      {"$ tool annotate f\n1 ada | a\nwarning: x\n      | b\n", "$ tool annotate f\n1 ada |\na\nwarning: x\n1 ada |\nb\n"},
      // Code that reads as a row without code, indented, cannot pass for an origin line.
      {"1 ada | x\n1 ada |     3 eve |\n", "1 ada |\nx\n    3 eve |\n"},
      // A carriage return stays with its line of code.
      {"1 ada | a\r\n1 ada | b\r\n", "1 ada |\na\r\nb\r\n"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(write_annotation_runs(input, read_row, " |"), want);
  }
}

TEST(AnnotationRunsTest, TextThatCannotBeWrittenUnambiguouslyStaysAsItCame) {
  const std::string_view cases[] = {
      // A line of code in an origin line's form: written alone it would pass for one.
      "1 ada | a\n1 ada | 3 eve |\n",
      // No rows; a blank origin with no run above it.
      "plain text\nmore\n",
      "      | a\n      | b\n",
      "",
  };
  for (std::string_view input : cases) {
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(write_annotation_runs(input, read_row, " |"), input);
  }
}

}  // namespace
}  // namespace brevitron::vcs_kit
