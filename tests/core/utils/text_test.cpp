#include "core/utils/text.hpp"

#include "core/utils/json.hpp"
#include "core/utils/roi.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using namespace std::string_literals;

struct StripCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST(StripAnsiTest, Table) {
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

TEST(PreferNonExpandingTest, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string compact;
    std::string want;
  };
  const Case cases[] = {
      {"TrailingBreakIgnored", "abc\n", "abc", "abc"},
      {"LongerLoses", "ab", "abc", "ab"},
      {"UntrimmedLonger", "abc", "ab\n\n", "abc"},
      {"EqualKeepsCompact", "same", "same", "same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prefer_non_expanding(c.input, c.compact), c.want);
  }
}

TEST(ExtractJsonObjectTest, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    std::optional<std::string_view> want;
    std::size_t start;
    std::size_t end;
  };
  const Case cases[] = {
      {"Embedded", R"(level=info msg={"a":{"b":1}} tail)", R"({"a":{"b":1}})", 15, 28},
      {"BraceInString", R"({"a":"}"})", R"({"a":"}"})", 0, 9},
      {"Unclosed", R"({"a":1)", std::nullopt, 0, 0},
      {"NoBrace", "plain", std::nullopt, 0, 0},
      {"QuotedBraceSkipped", R"(say "{" then {"k":2})", R"({"k":2})", 13, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = extract_json_object(c.input);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->text, *c.want);
    EXPECT_EQ(got->start, c.start);
    EXPECT_EQ(got->end, c.end);
  }
}

TEST(LossyUtf8Test, ReplacesMaximalSubparts) {
  EXPECT_EQ(text::lossy_utf8("ok"), "ok");
  EXPECT_EQ(text::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement character.
  EXPECT_EQ(text::lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  // A surrogate encoding is not valid UTF-8: each byte is replaced.
  EXPECT_EQ(text::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(text::is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(text::is_valid_utf8("\xC0\x80"));
  // A bad or good sequence at every offset of a long ASCII text (read eight bytes at a time).
  for (std::size_t at = 0; at <= 24; ++at) {
    SCOPED_TRACE(at);
    const std::string pad(24, 'x');
    EXPECT_FALSE(text::is_valid_utf8(pad.substr(0, at) + "\xE2\x82" + pad.substr(at)));
    EXPECT_TRUE(text::is_valid_utf8(pad.substr(0, at) + "\xE2\x82\xAC" + pad.substr(at)));
  }
}

TEST(LinesRejoinUnchangedTest, Table) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"", true},         {"a\n", true},   {"a\n\nb\n", true}, {"a\rb\n", true}, {"a", false},
      {"a\r\nb\n", false}, {"a\n\r", false}, {"\r\n", false},   {"a\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::lines_rejoin_unchanged(c.text), c.want);
    // The definition itself: the lines written back, each with its LF.
    std::string rejoined;
    for (std::string_view line : text::lines(c.text)) rejoined.append(line).push_back('\n');
    EXPECT_EQ(rejoined == c.text, c.want);
  }
}

TEST(JsonStringTest, EscapesAtEveryOffsetOfLongText) {
  // Plain bytes are skipped sixteen at a time: put each kind of byte that needs
  // care at every offset around those blocks.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\x01'), "\\u0001"},
      {"\x7F", "\x7F"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& [raw, escaped] : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(at);
      const std::string pad(40, 'a');
      std::string out;
      append_json_string(out, pad.substr(0, at) + raw + pad.substr(at));
      EXPECT_EQ(out, "\"" + pad.substr(0, at) + escaped + pad.substr(at) + "\"");
    }
  }
}

// What is appended, what is counted and what is written into a sized buffer
// must agree byte for byte: large outputs are sized first and then written in
// parallel into place, so a count one byte off would corrupt the output.
TEST(JsonStringTest, SizeAndBufferWriteMatchAppend) {
  std::mt19937 rng(7);
  // Plain letters, every escaped kind, valid and broken UTF-8 pieces.
  const std::string alphabet = "ab \"\\\n\t\x01\x1F\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\x80"s;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = testing_support::random_text(rng, alphabet, 80);
    std::string appended = "prefix";
    append_json_string(appended, text);
    const std::string_view want = std::string_view(appended).substr(6);
    ASSERT_EQ(json_string_size(text), want.size()) << testing::PrintToString(text);
    std::string written(want.size() + 1, '#');
    char* end = write_json_string(written.data(), text);
    ASSERT_EQ(end, written.data() + want.size());
    ASSERT_EQ(std::string_view(written).substr(0, want.size()), want);
    ASSERT_EQ(written.back(), '#');
  }
}

// Every integer of the output's metadata goes through one writer, the widest
// (a 128-bit duration) included.
TEST(JsonIntegerTest, WritesAllDigits) {
  const unsigned __int128 max128 = ~static_cast<unsigned __int128>(0);
  const std::pair<unsigned __int128, std::string_view> cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) + 1, "18446744073709551616"},
      {max128, "340282366920938463463374607431768211455"},
  };
  for (const auto& [value, want] : cases) {
    std::string out = "x";
    append_json_integer(out, value);
    EXPECT_EQ(out, "x" + std::string(want));
  }
}

// An object of string members, written to each of the three outputs: the
// count is the length appended, and the buffer holds the same bytes.
TEST(JsonObjectTest, ThreeOutputsAgree) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"plain", "value"}, {"quote \"q\"", "tab\there"}, {"bad \xFF", "\x01"}};
  const auto write_string = [](auto& o, const std::string& value) { o.string(value); };
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, members.size()}) {
    const std::vector<std::pair<std::string, std::string>> map(members.begin(), members.begin() + count);
    std::string appended;
    JsonStringOut append(appended);
    write_json_object(append, map, write_string);
    JsonSizeOut size;
    write_json_object(size, map, write_string);
    std::string written(size.size, '#');
    JsonBufferOut buffer{written.data()};
    write_json_object(buffer, map, write_string);
    EXPECT_EQ(size.size, appended.size());
    EXPECT_EQ(buffer.at, written.data() + written.size());
    EXPECT_EQ(written, appended);
  }
  std::string appended;
  JsonStringOut append(appended);
  write_json_object(append, members, write_string);
  EXPECT_EQ(appended, "{\"plain\":\"value\",\"quote \\\"q\\\"\":\"tab\\there\",\"bad \xEF\xBF\xBD\":\"\\u0001\"}");
}

TEST(TextHelpersTest, LowerTrimAndCount) {
  EXPECT_EQ(text::to_lower("ÄBC Error"), "äbc error");
  // Full case mapping: one character may become two.
  EXPECT_EQ(text::to_lower("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(text::to_ascii_upper("get é/x"), "GET é/X");
  EXPECT_EQ(text::trim("\xE3\x80\x80 x \t"), "x");
  EXPECT_TRUE(text::is_blank(" \t\xC2\xA0"));
  EXPECT_EQ(text::char_count("héllo"), 5u);
  EXPECT_EQ(text::lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
}

TEST(TextHelpersTest, WhitespaceRunsUseUnicodeWhiteSpace) {
  EXPECT_EQ(text::split_whitespace(" a\u2003b\t\n c "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(text::collapse_whitespace("  a \t b\u00a0\u2003c  "), "a b c");
  EXPECT_EQ(text::collapse_whitespace(" \n "), "");
  // Vertical tab and form feed separate words; the file separators and a broken byte do not.
  EXPECT_EQ(text::split_whitespace("a\x1F" "b\x0B" "c\xFF" "d\x0C" "e"),
            (std::vector<std::string_view>{"a\x1F" "b", "c\xFF" "d", "e"}));
}

TEST(TextHelpersTest, SplitNKeepsTheRestInTheLastPiece) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(text::split_n("a|b|c|d", '|', 3), (V{"a", "b", "c|d"}));
  EXPECT_EQ(text::split_n("a||", '|', 10), (V{"a", "", ""}));
  EXPECT_EQ(text::split_n("", '|', 3), (V{""}));
  EXPECT_EQ(text::split_n("a|b", '|', 1), (V{"a|b"}));
}

TEST(TextHelpersTest, AppendQuotedEscapes) {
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

TEST(TextHelpersTest, NumericCoversAllThreeNumberCategories) {
  struct Case {
    char32_t c;
    bool numeric;
  };
  // '7' Nd, Arabic-Indic three Nd, Roman numeral one Nl, superscript two No; letters and marks are not.
  for (const Case c : {Case{U'7', true}, Case{U'\u0663', true}, Case{U'\u2160', true}, Case{U'\u00b2', true},
                       Case{U'a', false}, Case{U'\u2716', false}, Case{U' ', false}}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(text::is_numeric(c.c), c.numeric);
  }
}

// The line walker agrees with lines() (CR only dropped before LF, no empty
// last line) and stops where asked; trimming decides ASCII ends on the byte and
// still trims Unicode white space.
TEST(TextHelpersTest, LineWalkerAgreesWithLinesAndTrimWithUnicode) {
  for (std::string_view text : {"", "a", "a\n", "a\r\nb\r", "\n\n", "x\r\n\r\ny", "\r"}) {
    std::vector<std::string_view> walked;
    text::for_each_line(text, [&](std::string_view line) { walked.push_back(line); });
    EXPECT_EQ(walked, text::lines(text)) << text;
    std::vector<std::string_view> head;
    const std::size_t taken = text::for_each_head_line(text, 1, [&](std::string_view line) { head.push_back(line); });
    EXPECT_EQ(taken, std::min<std::size_t>(1, walked.size())) << text;
  }
  struct Case {
    std::string_view in, start, end;
  };
  const Case cases[] = {{" \t x \n", "x \n", " \t x"},
                        {"\xC2\xA0x\xE3\x80\x80", "x\xE3\x80\x80", "\xC2\xA0x"},
                        {"x", "x", "x"},
                        {"\x1Fx\x1F", "\x1Fx\x1F", "\x1Fx\x1F"},
                        {"  ", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(text::trim_start(c.in), c.start);
    EXPECT_EQ(text::trim_end(c.in), c.end);
  }
}

TEST(TextHelpersTest, JsonNestingCountsBracketsOutsideStrings) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    bool deeper;
  };
  const Case cases[] = {
      {R"({"a":[1,{"b":[]}]})", 4, false},      {R"({"a":[1,{"b":[]}]})", 3, true},
      {R"({"a":"[[[[[[[[[[[[[[[[[["})", 1, false}, {R"({"a":"\"[[[[","b":1})", 1, false},
      {"[[[[", 3, true},                          {"]]]][[", 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(text::json_nesting_deeper_than(c.text, c.limit), c.deeper) << c.text;
}

}  // namespace
}  // namespace brevitron
