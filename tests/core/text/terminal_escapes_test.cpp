/*
 * Checks the removal of terminal escape sequences. The table covers strip_ansi, which also drops
 * sequences such as [0m that have lost their ESC byte, together with its form that answers nullopt
 * when nothing changes. The random test holds the scanner for sequences with a real ESC byte
 * against a regular expression of the same grammar.
 */
#include "core/text/terminal_escapes.hpp"

#include "core/common/regex.hpp"
#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

using namespace std::string_literals;

struct StripCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST(StripAnsiTest, Table) {
  // Naked sequences are sought in what the removal of real ones leaves: in
  // EscapeLeavesNakedBehind, taking out ESC[1m joins the rest to [1m, which then goes too. Escapes
  // spelled out in source text, such as \x1b[1;32m written with a backslash, must stay, or quoted
  // code would be altered.
  const StripCase cases[] = {
      {"Plain", "plain text", "plain text"},
      {"Empty", "", ""},
      {"ColourWord", "\x1B[31merror \x1B[0m", "error "},
      {"BoldGreen", "a\x1B[1;32mb", "ab"},
      {"SingleCharEscape", "a\x1BMb", "ab"},
      {"WindowTitleStays", "\x1B]0;title", "\x1B]0;title"},
      {"NakedReset", "[0m", ""},
      {"NakedInside", "a[1;32mb", "ab"},
      {"NoDigits", "[m", "[m"},
      {"NoLetter", "[31", "[31"},
      {"BracketedStays", "x[0m]", "x[0m]"},
      {"SecondRemoved", "[0m][1m", "]"},
      {"Adjacent", "a[1m[2mb", "ab"},
      {"DoubleBracket", "[[1m", "["},
      {"AccessLogStays", "[12/Dec/2026:10:00:00 +0000] GET", "[12/Dec/2026:10:00:00 +0000] GET"},
      {"EscapeAndNaked", "\x1B[1m[31mred", "red"},
      {"EscapeLeavesNakedBehind", "[\x1B[1m1m", ""},
      {"WrittenHexEscapeStays", R"(return "\x1b[1;32m" + s)", R"(return "\x1b[1;32m" + s)"},
      {"WrittenOctalEscapeStays", R"(printf '\033[0m')", R"(printf '\033[0m')"},
      {"WrittenShellEscapeStays", R"(echo -e "\e[31mred")", R"(echo -e "\e[31mred")"},
      {"JsonEscapeStays", R"({"msg":"\u001b[32mok"})", R"({"msg":"\u001b[32mok"})"},
      {"CaretEscapeStays", "^[[0m", "^[[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::strip_ansi(c.input), c.want);
    // The copy-free form answers "unchanged" exactly when nothing is removed.
    const auto changed = text::strip_ansi_if_changed(c.input);
    EXPECT_EQ(changed.has_value(), c.want != c.input);
    if (changed) {
      EXPECT_EQ(*changed, c.want);
    }
  }
}

// The escape-sequence scanner reads exactly what the pattern
// \x1B(?:[@-Z\-_]|\[[0-?]*[ -/]*[@-~]) matches, on texts made of the bytes
// that open, continue, end or break a sequence (broken UTF-8 among them).
TEST(EscapeSequenceTest, ScannerAgreesWithThePattern) {
  const Regex pattern(R"(\x1B(?:[@-Z\-_]|\[[0-?]*[ -/]*[@-~]))");
  // A fixed seed draws the same texts on each run, so a mismatch can be reproduced.
  std::mt19937 rng(11);
  // ESC and [ are repeated to make sequences likely. The literal is broken after \x1F because the
  // a that follows would otherwise be read as another hex digit.
  const std::string alphabet = "\x1B\x1B\x1B[[[M_-0;9?  /@m~\x7F\x1F" "a\xC3\xA9\xFF\x80]"s;
  for (int round = 0; round < 50000; ++round) {
    const std::string text = testing_support::random_text(rng, alphabet, 24);
    ASSERT_EQ(text::remove_escape_sequences(text), pattern.replace_all(text, "")) << testing::PrintToString(text);
    ASSERT_EQ(text::has_escape_sequence(text), pattern.is_match(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace brevitron
