/*
 * Checks how check_toml_guard sorts TOML text into one of three verdicts: fits, header without a
 * key, or nested too deep. Each row pairs a text with its verdict, and the long texts are built by
 * repeated(). A line opening with a keyless bracket is reported even when it lies inside a string
 * or a nested array.
 */
#include "core/utils/toml_guard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

// The part lands between head and tail, so a key that starts in head gets count + 1 segments:
// ("[a", ".a", 2, "]") gives "[a.a.a]".
std::string repeated(std::string_view head, std::string_view part, int count, std::string_view tail) {
  std::string out(head);
  for (int i = 0; i < count; ++i) out += part;
  out += tail;
  return out;
}

struct GuardCase {
  const char* name;
  std::string text;
  // A text with both faults expects kTooDeep, whichever comes first.
  TomlGuard want;
};

TEST(TomlGuardTest, Table) {
  // 100 nested arrays must fit and 200 repeats must not; the exact limit between them is not
  // pinned.
  const GuardCase cases[] = {
      {"Document", "title = \"x\"\n[server]\nhost = \"a\"\n[[server.ports]]\nport = 1\n", TomlGuard::kFits},
      {"QuotedHeaderKey", "[\"a b\".c]\nx = 1\n", TomlGuard::kFits},
      {"NestedValuesUnderLimit", "a = " + repeated("", "[", 100, "") + repeated("", "]", 100, "\n"),
       TomlGuard::kFits},
      {"JsonArray", "[\n  {\"a\": 1}\n]\n", TomlGuard::kHeaderWithoutKey},
      {"NestedArrayOpenedOnItsOwnLine", "a = [\n  [{b = 1}],\n]\n", TomlGuard::kHeaderWithoutKey},
      {"EmptyHeaderAtTheEnd", "x = 1\n[[", TomlGuard::kHeaderWithoutKey},
      // The reader meets these lines too, wherever a string put them.
      {"BareBracketInsideMultiLineString", "a = \"\"\"\n[\n\"\"\"\n", TomlGuard::kHeaderWithoutKey},
      {"BareBracketAfterEscapedLineBreak", "a = \"x\\\n[\n", TomlGuard::kHeaderWithoutKey},
      {"BareBracketInsideMultiLineStringOfHeader", "[a.'''\n[ \n''']\n", TomlGuard::kHeaderWithoutKey},
      {"DeepHeader", repeated("[a", ".a", 200, "]\nx = 1\n"), TomlGuard::kTooDeep},
      {"DeepDottedKey", repeated("b", ".b", 200, " = 1\n"), TomlGuard::kTooDeep},
      {"DeepInlineTables", "a = " + repeated("", "{b = ", 200, "1") + "\n", TomlGuard::kTooDeep},
      {"DeepBeforeKeylessHeader", "[\n" + repeated("b", ".b", 200, " = 1\n"), TomlGuard::kTooDeep},
      {"DeepAfterKeylessHeader", repeated("b", ".b", 200, " = 1\n") + "[\n", TomlGuard::kTooDeep},
      {"DotsInStringsAndCommentsDoNotCount", "a = \"" + std::string(300, '.') + "\" # " + std::string(300, '.') + "\n",
       TomlGuard::kFits},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_toml_guard(c.text), c.want);
  }
}

}  // namespace
}  // namespace brevitron
