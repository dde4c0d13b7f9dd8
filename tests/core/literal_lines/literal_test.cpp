/*
 * Checks how lines meant literally are written, read back and rewritten. A literal line opens with
 * the byte \x10: append_literal_line puts the mark on, read_back_literal_lines takes one mark off,
 * and rewrite_tagged_lines passes such a line by without offering it to its callback. Where a text
 * holds no mark or tag to act on, the wanted result is nullopt rather than a copy.
 */
#include "core/literal_lines/literal.hpp"

#include "core/dictionary/dictionary_engine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

TEST(LiteralLinesTest, ReadBackRemovesOneMarkPerLine) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::string_view> want;
  } cases[] = {
      {"NoMark", "a\nb\n", std::nullopt},
      {"MarkInsideALine", "a\x10 b\n", std::nullopt},
      {"FirstLine", "\x10$PL x\nb\n", "$PL x\nb\n"},
      {"LaterLineWithoutFinalLf", "a\n\x10$$b", "a\n$$b"},
      {"OnlyOneOfTwoMarks", "\x10\x10x\n", "\x10x\n"},
      {"EmptyLiteralLine", "a\n\x10\nb\n", "a\n\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = read_back_literal_lines(c.text);
    // ASSERT leaves the test on a mismatch, so want is not dereferenced while empty when got holds
    // a text.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(LiteralLinesTest, AppendLiteralLineExpandsReferences) {
  Dictionary dict;
  dict.paths.insert_or_assign("$P1", "/src/app");
  std::string out = "x\n";
  append_literal_line(out, "at $P1/main.c and $P9", dict);
  append_literal_line(out, "", dict);
  // $P9 has no dictionary entry and stays as written, while an empty line still gets its mark. The
  // literal is split after \x10 because a hex escape takes in the hex digits that follow, and the
  // a of "at" is one.
  EXPECT_EQ(out, "x\n\x10" "at /src/app/main.c and $P9\n\x10\n");
}

TEST(LiteralLinesTest, PipelineTagOnlyWhereTheConverterWritesIt) {
  // The tag counts at the very start of the line or after a "[T+<number>ms] " prefix, and a space
  // or the end of the line must follow it. So "$PL:" stays as it is, and so does "[T+5ms]$PL" for
  // want of the space.
  const struct {
    std::string_view line;
    std::optional<std::string_view> want;
  } cases[] = {
      {"$PL", "[Pipeline]"},
      {"$PL step one", "[Pipeline] step one"},
      {"[T+120ms] $PL", "[T+120ms] [Pipeline]"},
      {"[T+-5ms] $PL done", "[T+-5ms] [Pipeline] done"},
      {"Step $PL one", std::nullopt},
      {"$PLATFORM", std::nullopt},
      {"$PL_ID x", std::nullopt},
      {"$PL:", std::nullopt},
      {"[T+ms] $PL", std::nullopt},
      {"[T+5ms]$PL", std::nullopt},
      {" $PL", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<std::string> got = expand_pipeline_tag(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(LiteralLinesTest, RewriteTaggedLinesOffersOnlyLinesOpeningWithATag) {
  static constexpr RestoreTrigger kTags[] = {{"<a>", true}, {"<bb>", true}};
  // A line "<a>drop" goes without a trace, "<a>keep" stays; others become literal "[line]".
  const auto rewrite = [](std::string_view line, std::string& out) {
    // True replaces the line with whatever was appended to out, here nothing, so its line feed
    // goes too; false keeps the original line.
    if (line == "<a>drop") return true;
    if (line == "<a>keep") return false;
    out += '\x10';
    // The line arrives without its line feed, so the callback writes one, which is why "q\n<bb>x"
    // gains a final line feed.
    out += "[" + std::string(line) + "]\n";
    return true;
  };
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::string_view> want;
  } cases[] = {
      {"Empty", "", std::nullopt},
      {"NoTag", "a\nb\n", std::nullopt},
      {"TagMidLineIsText", "x <a>1\ny<bb>\n", std::nullopt},
      {"FirstAndLaterLines", "<a>1\nx\n<bb>2\n", "\x10[<a>1]\nx\n\x10[<bb>2]\n"},
      {"LiteralLineIsNotOffered", "\x10<a>1\n<a>2\n", "\x10<a>1\n\x10[<a>2]\n"},
      {"DropAndKeep", "<a>drop\n<a>keep\nz\n", "<a>keep\nz\n"},
      {"LastLineWithoutLf", "q\n<bb>x", "q\n\x10[<bb>x]\n"},
      {"TagsInterleaved", "<bb>1\n<a>2\n<bb>3\n", "\x10[<bb>1]\n\x10[<a>2]\n\x10[<bb>3]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = rewrite_tagged_lines(kTags, c.text, rewrite);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

// A text of several megabytes where most lines are rewritten, to sizes of
// their own: what the lines became is kept across many blocks and the text is
// put together on the worker pool.
TEST(LiteralLinesTest, RewriteTaggedLinesOfALargeText) {
  static constexpr RestoreTrigger kTags[] = {{"<a>", true}};
  const auto rewrite = [](std::string_view line, std::string& out) {
    if (line.ends_with('0')) return false;
    // The padding is as long as the line itself here: "<a>12" has 5 characters and becomes
    // "=====<a>12".
    out.append(line.size() % 97, '=').append(line).push_back('\n');
    return true;
  };
  std::string text;
  std::string want;
  for (int i = 0; i < 300000; ++i) {
    const std::string tagged = "<a>" + std::to_string(i);
    const std::string plain = "plain " + std::to_string(i) + "\n";
    text += tagged + "\n" + plain;
    want += (tagged.ends_with('0') ? tagged : std::string(tagged.size() % 97, '=') + tagged) + "\n" + plain;
  }
  const std::optional<std::string> got = rewrite_tagged_lines(kTags, text, rewrite);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, want);
}

}  // namespace
}  // namespace brevitron
