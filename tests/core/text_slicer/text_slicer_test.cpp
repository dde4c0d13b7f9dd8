/*
 * Drives TextSlicer with numbered lines and checks the slices it gives back: their type, text,
 * ids, line span, byte offset, content flags and document header. Most tests go through
 * slice_lines, which feeds the lines, flushes, and keeps slices pushed along the way apart from
 * those that came out only at the flush. The paragraph tests fix where a paragraph closes, the
 * document tests where blank lines and size limits must not cut, and the remaining ones cover line
 * mode, automatic mode with its tag rules, the detection of special content and very large input.
 * A slicer keeps its id counter across flushes, so tests that reuse one depend on the order of
 * their calls.
 */
#include "core/text_slicer/text_slicer.hpp"

#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/config_loader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// The slicer driven the way the pipeline drives it: lines numbered from 1,
// offsets counting one line feed after each line.
struct SliceRun {
  // Slices that were complete while lines were still coming in.
  std::vector<Slice> pushed;
  // What was still held back when the input ended. Tests compare the two lists separately, since a
  // slice that comes out too early or too late is an error even if its text is right.
  std::vector<Slice> flushed;
};

// Works on the caller's slicer, so ids and a continued document carry over from earlier calls,
// while line numbers and offsets start again at 1 and 0 on each call.
SliceRun slice_lines(TextSlicer& slicer, const std::vector<std::string>& lines) {
  SliceRun run;
  std::uint64_t offset = 0;
  std::uint64_t number = 1;
  for (const std::string& line : lines) {
    slicer.push_slices_by_mode(SliceInput{line, offset, number, std::nullopt}, run.pushed);
    // The lines come without their line feed, so one byte is added for it: "a", "b", "", "c" start
    // at 0, 2, 4 and 5.
    offset += line.size() + 1;
    ++number;
  }
  run.flushed = slicer.flush();
  return run;
}

// Uses a new slicer without a dictionary manager, so ids start at 1 and the case depends on no
// earlier one.
SliceRun slice_lines(SliceMode mode, bool suppress, const std::vector<std::string>& lines) {
  TextSlicer slicer = TextSlicer::with_dict_manager(suppress, mode, nullptr);
  return slice_lines(slicer, lines);
}

// The fields of a slice that the tables state. Content flags and context are left out and have
// tests of their own.
struct Want {
  SliceType type;
  std::string content;
  std::uint64_t id;
  std::uint64_t start_line;
  std::uint64_t end_line;
  // Offset of the first byte of the slice's first line.
  std::uint64_t byte_offset;
};

void expect_slices(const std::vector<Slice>& got, const std::vector<Want>& want) {
  // A size mismatch has to leave the helper here, because the loop indexes both lists with the
  // same i. ASSERT returns from this function only, so the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "slice " << i);
    EXPECT_EQ(got[i].slice_type, want[i].type);
    EXPECT_EQ(got[i].content, want[i].content);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].start_line, want[i].start_line);
    EXPECT_EQ(got[i].end_line, want[i].end_line);
    EXPECT_EQ(got[i].byte_offset, want[i].byte_offset);
  }
}

constexpr SliceType P = SliceType::kParagraph;
constexpr SliceType L = SliceType::kLine;

// A case names the slices in the order they appear, split by whether they came out during the
// input or at the flush.
struct ParagraphCase {
  const char* name;
  bool suppress;
  std::vector<std::string> lines;
  std::vector<Want> pushed;
  std::vector<Want> flushed;
};

// A blank line closes the open paragraph and, with separators on, gives a line slice of its own
// text plus a line feed. When no paragraph is open, the blank line still uses up an id for the
// dropped slice before its separator takes the next one.
TEST(TextSlicerParagraphTest, CutsAtBlankLines) {
  // In SeparatorsKeepTheirWhiteSpace the ids run 1 for "a", 2 for the first separator, then 3 and
  // 5 are dropped, which leaves 4 and 6 for the other separators and 7 for "b". Offsets count
  // bytes and not characters: the no-break space takes two, so "b" starts at 6 + 2 + 1 = 9.
  const ParagraphCase cases[] = {
      {"SeparatorsOn", false, {"a", "b", "", "c"},
       {{P, "a\nb", 1, 1, 2, 0}, {L, "\n", 2, 3, 3, 4}},
       {{P, "c", 3, 4, 4, 5}}},
      {"SeparatorsSuppressed", true, {"a", "b", "", "c"},
       {{P, "a\nb", 1, 1, 2, 0}},
       {{P, "c", 2, 4, 4, 5}}},
      // The second blank line forms a line slice that is dropped but takes id 3.
      {"TwoBlankLinesSeparatorsOn", false, {"a", "", ""},
       {{P, "a", 1, 1, 1, 0}, {L, "\n", 2, 2, 2, 2}, {L, "\n", 4, 3, 3, 3}},
       {}},
      // Each separator holds its blank line as it was, so the text comes back whole.
      {"SeparatorsKeepTheirWhiteSpace", false, {"a", " \t", "", "\xC2\xA0", "b"},
       {{P, "a", 1, 1, 1, 0}, {L, " \t\n", 2, 2, 2, 2}, {L, "\n", 4, 3, 3, 5}, {L, "\xC2\xA0\n", 6, 4, 4, 6}},
       {{P, "b", 7, 5, 5, 9}}},
      {"TwoBlankLinesSuppressedStillTakeAnId", true, {"a", "", "", "b"},
       {{P, "a", 1, 1, 1, 0}},
       {{P, "b", 3, 4, 4, 4}}},
      {"BlankLineFirst", false, {"", "a"},
       {{L, "\n", 2, 1, 1, 0}},
       {{P, "a", 3, 2, 2, 1}}},
      {"WhiteSpaceOnlyLinesAreBlankAndDropped", true, {"a", " \t\v\f\r", "b", "\xC2\xA0\xE3\x80\x80", "c"},
       {{P, "a", 1, 1, 1, 0}, {P, "b", 2, 3, 3, 8}},
       {{P, "c", 3, 5, 5, 16}}},
      {"LinesKeepTheirOwnSpaces", true, {"  a  ", "\tb"},
       {},
       {{P, "  a  \n\tb", 1, 1, 2, 0}}},
      {"NothingPending", true, {"", " "}, {}, {}},
      {"Empty", false, {}, {}, {}},
  };
  for (const ParagraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SliceRun run = slice_lines(SliceMode::kParagraph, c.suppress, c.lines);
    expect_slices(run.pushed, c.pushed);
    expect_slices(run.flushed, c.flushed);
  }
}

TEST(TextSlicerParagraphTest, ClosesAtTheLineLimitWithThatLine) {
  TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
  std::vector<Slice> out;
  for (std::uint64_t n = 1; n <= 2001; ++n) {
    const std::size_t before = out.size();
    // Each line is one byte plus its line feed, so line n starts at (n - 1) * 2.
    slicer.push_slices_by_mode(SliceInput{"x", (n - 1) * 2, n, std::nullopt}, out);
    if (n < 2000) {
      ASSERT_EQ(out.size(), before) << "line " << n;
    }
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start_line, 1u);
  EXPECT_EQ(out[0].end_line, 2000u);
  // 2000 bytes of text and 1999 joining line feeds make 3999.
  EXPECT_EQ(out[0].content.size(), 2000u * 2 - 1);
  // Line 2001 starts the next paragraph directly: no separator between the two.
  const std::vector<Slice> rest = slicer.flush();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].content, "x");
  EXPECT_EQ(rest[0].start_line, 2001u);
  // 2000 earlier lines of two bytes each.
  EXPECT_EQ(rest[0].byte_offset, 4000u);
  // The suppressed separators leave no gap: a cut by size uses no id besides that of the
  // paragraph.
  EXPECT_EQ(rest[0].id, 2u);
}

// The limit is 131072 bytes of joined content. It is tested after a line has been added, so a
// paragraph can end up well over it, as the single line of 200000 bytes shows.
TEST(TextSlicerParagraphTest, ClosesAtTheByteLimitWithThatLine) {
  struct Case {
    const char* name;
    std::vector<std::size_t> line_sizes;
    // True if the last line pushes the paragraph out at once, false if it waits for the flush.
    bool closed_by_last;
  };
  const Case cases[] = {
      {"OneHugeLine", {200000}, true},
      {"ExactlyAtTheLimit", {131072}, true},
      {"OneByteShort", {131071}, false},
      // 131000 + one joining line feed + 99 = 131100.
      {"CrossesTheLimit", {131000, 99}, true},
      // The joining line feed counts: 131000 + 1 + 71 = 131072.
      {"JoiningLineFeedReachesTheLimit", {131000, 71}, true},
      {"JustBelowWithTheLineFeed", {131000, 70}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
    std::vector<Slice> out;
    std::uint64_t number = 1;
    for (std::size_t size : c.line_sizes) {
      // The offset is 0 for every line because this test looks only at sizes and line numbers.
      slicer.push_slices_by_mode(SliceInput{std::string(size, 'y'), 0, number++, std::nullopt}, out);
    }
    const std::vector<Slice> flushed = slicer.flush();
    // Exactly one of the two lists holds the slice; the selection below relies on that.
    ASSERT_EQ(out.size(), c.closed_by_last ? 1u : 0u);
    EXPECT_EQ(flushed.size(), c.closed_by_last ? 0u : 1u);
    const Slice& slice = c.closed_by_last ? out[0] : flushed[0];
    // Lines are numbered from 1, so an end line equal to the count shows that the line crossing
    // the limit was kept in the slice.
    EXPECT_EQ(slice.end_line, c.line_sizes.size());
  }
}

// The end line is worked out differently at a blank line and at the flush. A blank line ends the
// paragraph at the number before its own, and the flush uses the start line plus the count of
// lines held.
TEST(TextSlicerParagraphTest, EndLineFollowsTheLineNumbersGiven) {
  // The pipeline holds back repeated lines itself, so numbers can jump.
  TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
  std::vector<Slice> out;
  slicer.push_slices_by_mode(SliceInput{"a", 0, 1, std::nullopt}, out);
  slicer.push_slices_by_mode(SliceInput{"b", 2, 2, std::nullopt}, out);
  slicer.push_slices_by_mode(SliceInput{"c", 8, 5, std::nullopt}, out);
  slicer.push_slices_by_mode(SliceInput{"", 10, 6, std::nullopt}, out);
  ASSERT_EQ(out.size(), 1u);
  // The blank line is number 6, so the paragraph ends at 5, although it holds three lines that
  // start at 1.
  EXPECT_EQ(out[0].end_line, 5u);

  // At flush the span is counted from the first line.
  slicer.push_slices_by_mode(SliceInput{"d", 11, 7, std::nullopt}, out);
  slicer.push_slices_by_mode(SliceInput{"e", 13, 9, std::nullopt}, out);
  const std::vector<Slice> flushed = slicer.flush();
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].start_line, 7u);
  EXPECT_EQ(flushed[0].end_line, 8u);

  // A blank line numbered 0 does not wrap around.
  slicer.push_slices_by_mode(SliceInput{"f", 0, 0, std::nullopt}, out);
  slicer.push_slices_by_mode(SliceInput{"", 0, 0, std::nullopt}, out);
  // Taking 1 from an unsigned 0 would give the largest 64-bit value, so the result has to stay at
  // 0. Separators are suppressed, which makes the paragraph "f" the last slice in the list.
  EXPECT_EQ(out.back().end_line, 0u);
}

// The flags describe the joined text of a paragraph, so one line is enough to set them for the
// whole slice. The blank line keeps the two apart: the path in the second paragraph must not show
// up in the first.
TEST(TextSlicerParagraphTest, ParagraphsCarryTheirContentFlags) {
  const SliceRun run = slice_lines(SliceMode::kParagraph, true,
                              {"Traceback:", "  in main", "", "/usr/bin/gcc -DFOO=1 -c a.c -o a.o", "ok"});
  ASSERT_EQ(run.pushed.size(), 1u);
  EXPECT_TRUE(run.pushed[0].is_stack_trace);
  EXPECT_FALSE(run.pushed[0].has_path);
  ASSERT_EQ(run.flushed.size(), 1u);
  EXPECT_TRUE(run.flushed[0].has_path);
  EXPECT_TRUE(run.flushed[0].has_macros);
  EXPECT_TRUE(run.flushed[0].is_compile_command);
}

// Numbers and offsets restart with each call of slice_lines, but the id counter lives in the
// slicer and is not reset by a flush.
TEST(TextSlicerParagraphTest, IdsContinueAfterFlush) {
  TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
  const SliceRun first = slice_lines(slicer, {"a"});
  const SliceRun second = slice_lines(slicer, {"b"});
  ASSERT_EQ(second.flushed.size(), 1u);
  EXPECT_EQ(first.flushed[0].id, 1u);
  EXPECT_EQ(second.flushed[0].id, 2u);
  // The id the next slice will get, one past the last id handed out.
  EXPECT_EQ(slicer.next_slice_id(), 3u);
}

// All slices of a run, in order: those pushed, then those flushed.
std::vector<Slice> all_slices(SliceRun run) {
  // The run is taken by value, so its slices can be moved out without touching the caller's copy.
  std::vector<Slice> out = std::move(run.pushed);
  for (Slice& s : run.flushed) out.push_back(std::move(s));
  return out;
}

// Reduces slices to their text for tests that care only about where the cuts fall.
std::vector<std::string> contents(const std::vector<Slice>& slices) {
  std::vector<std::string> out;
  for (const Slice& s : slices) out.push_back(s.content);
  return out;
}

// The slicer must tell a blank line inside a document from one that ends a paragraph. Each
// document case has to come back in one piece, and the plain logs and prose at the end of the
// table must still be cut.
TEST(TextSlicerDocumentTest, BlankLinesStayInsideADocumentThatGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;  // the contents of the slices
  };
  // The hunk promises seven old and seven new lines: six context lines, counting the blank ones,
  // plus one removed and one added. It is complete exactly at " def empty():", so a blank line
  // after that no longer belongs to it.
  const std::vector<std::string> diff = {
      "diff --git a/cart.py b/cart.py",
      "index 1363679..adb5595 100644",
      "--- a/cart.py",
      "+++ b/cart.py",
      "@@ -1,7 +1,7 @@",
      " class Cart:",
      " ",
      "     def total(self):",
      "-        return 0",
      "+        return 1",
      "     ",
      "",  // a context line whose space an editor stripped
      " def empty():",
  };
  const auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
      // Comparing addresses finds the first line by its position. Comparing text would lose the
      // line feed before any later line equal to the first.
      if (&line != &lines.front()) out.push_back('\n');
      out += line;
    }
    return out;
  };
  std::vector<std::string> diff_then_log = diff;
  // The hunk is used up by now, so the empty line is a real gap and the log line after it does not
  // continue a diff.
  diff_then_log.insert(diff_then_log.end(), {"", "2024-05-01 10:00:00 INFO started"});
  // Four kinds of gap in one history: before the message, between the message and its patch,
  // between a finished patch and the next commit, and before the last message. The line of four
  // spaces inside the message is blank as well.
  const std::vector<std::string> log_patch = {
      "commit 0123456789abcdef0123456789abcdef01234567",
      "Author: Dev One <dev1@example.com>",
      "Date:   Fri Jan 5 17:03:01 2024 +0100",
      "",
      "    Apply discounts",
      "    ",
      "    Discounts are taken off the total.",
      "",
      "diff --git a/cart.py b/cart.py",
      "--- a/cart.py",
      "+++ b/cart.py",
      "@@ -1 +1 @@",
      "-a",
      "+b",
      "",
      "commit 89abcdef0123456789abcdef0123456789abcdef",
      "Author: Dev One <dev1@example.com>",
      "",
      "    Add the cart",
  };
  // The first gap falls inside the open array and the second inside the open object, so brackets
  // are still open at both.
  const std::vector<std::string> json = {"{", "  \"a\": [", "    1,", "", "    2", "  ],", "", "  \"b\": true", "}"};
  const std::vector<std::string> yaml = {"---", "kind: List", "items:", "  - a", "", "---", "kind: Map", "",
                                         "data:", "  x: 1"};
  const std::vector<std::string> toml = {"[package]", "name = \"x\"", "", "[dependencies]", "serde = \"1\"", "",
                                         "# tools", "[tool.x]", "on = true"};
  // The first blank line lies inside CDATA, where any text may follow; the second lies between
  // elements while the test suite is still open.
  const std::vector<std::string> xml = {
      "<?xml version=\"1.0\"?>", "<testsuite name=\"t\">", "  <testcase name=\"a\">",
      "    <system-out><![CDATA[line one", "", "line three]]></system-out>", "  </testcase>", "",
      "  <testcase name=\"b\"/>", "</testsuite>"};
  // The line after the gap closes both open brackets, so it is the length of the gap that ends the
  // document and not what follows it.
  std::vector<std::string> long_gap = {"{", "  \"a\": ["};
  long_gap.insert(long_gap.end(), 40, "");
  long_gap.push_back("1]}");
  // Separators are suppressed here, so the expected lists hold only paragraphs, and a blank line
  // shows up either inside a content or as a cut between two.
  const Case cases[] = {
      {"DiffWithBlankContextLines", diff, {joined(diff)}},
      {"DiffThenLog", diff_then_log, {joined(diff), "2024-05-01 10:00:00 INFO started"}},
      {"HistoryWithPatches", log_patch, {joined(log_patch)}},
      {"PrettyJson", json, {joined(json)}},
      {"JsonDocumentsApart", {"{\"a\": 1}", "", "{\"b\": 2}"}, {"{\"a\": 1}", "{\"b\": 2}"}},
      {"JsonThenProse", {"{", "  \"a\": [1,", "", "next step"}, {"{\n  \"a\": [1,", "next step"}},
      {"YamlDocuments", yaml, {joined(yaml)}},
      {"TomlTables", toml, {joined(toml)}},
      {"XmlWithBlankLines", xml, {joined(xml)}},
      // Plain logs and prose are cut at blank lines as they always were.
      {"PlainLog", {"a", "b", "", "c"}, {"a\nb", "c"}},
      {"KeyValueProse", {"Error: disk full", "Hint: free space", "", "Note: retrying"},
       {"Error: disk full\nHint: free space", "Note: retrying"}},
      {"BracketedLog", {"[INFO] Building shop 1.0", "", "[INFO] BUILD SUCCESS"},
       {"[INFO] Building shop 1.0", "[INFO] BUILD SUCCESS"}},
      {"TimestampedLog", {"[2024-05-01 10:00:00] start", "", "[2024-05-01 10:00:01] stop"},
       {"[2024-05-01 10:00:00] start", "[2024-05-01 10:00:01] stop"}},
      {"MarkdownHeading", {"# Title", "", "Some text."}, {"# Title", "Some text."}},
      {"TooLongAGapEndsTheDocument", long_gap, {"{\n  \"a\": [", "1]}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contents(all_slices(slice_lines(SliceMode::kParagraph, true, c.lines))), c.want);
  }
}

// Ending in a line feed is not enough to make a slice a separator, because a paragraph whose last
// line is empty ends in one too. The diff case holds both kinds side by side.
TEST(TextSlicerSeparatorTest, OnlyTheSlicesOfBlankLinesAreSeparators) {
  // The pipeline writes separators out instead of dispatching them: a slice
  // taken for one would never reach a plugin, a separator taken for a slice
  // would be compacted away.
  const std::vector<std::string> diff = {"diff --git a/x b/x", "--- a/x", "+++ b/x", "@@ -1,2 +1,2 @@",
                                         "-old",               "+new",    "",        "",
                                         "  "};
  struct Case {
    const char* name;
    SliceMode mode;
    std::vector<std::string> lines;
    std::vector<std::string> separators;  // the contents of the separators, in order
    // How many slices are not separators.
    std::size_t others;
    // Set only where a slice that is no separator has to end in a line feed, so the case is sure
    // to meet the confusing text.
    bool other_ends_with_line_feed = false;
  };
  const Case cases[] = {
      {"Paragraphs", SliceMode::kParagraph, {"", "a", "  ", "", "b", "\t"}, {"\n", "  \n", "\n", "\t\n"}, 2},
      // The hunk's blank context line ends its paragraph with a line feed.
      {"DiffEndingInABlankContextLine", SliceMode::kParagraph, diff, {"\n", "  \n"}, 1, true},
      {"Auto", SliceMode::kAuto, {"a", " ", "  <html>", "\tcode()", ""}, {" \n", "\n"}, 3},
      {"LinesAreNeverSeparators", SliceMode::kLine, {"a", "", " "}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> separators;
    std::size_t others = 0;
    bool other_ends_with_line_feed = false;
    // Separators are not suppressed, otherwise there would be none to sort out.
    for (const Slice& s : all_slices(slice_lines(c.mode, false, c.lines))) {
      if (is_separator_slice(s)) {
        separators.push_back(s.content);
      } else {
        ++others;
        // Holds once any of the other slices ends in a line feed, whichever it is.
        other_ends_with_line_feed = other_ends_with_line_feed || s.content.ends_with('\n');
      }
    }
    EXPECT_EQ(separators, c.separators);
    EXPECT_EQ(others, c.others);
    EXPECT_EQ(other_ends_with_line_feed, c.other_ends_with_line_feed);
  }
}

TEST(TextSlicerDocumentTest, AWholeDocumentSpansItsLines) {
  const SliceRun run = slice_lines(SliceMode::kParagraph, true, {"x", "", "{", "  \"a\": [", "", "  1]", "}", "", "y"});
  expect_slices(run.pushed, {{P, "x", 1, 1, 1, 0}, {P, "{\n  \"a\": [\n\n  1]\n}", 2, 3, 7, 3}});
  expect_slices(run.flushed, {{P, "y", 3, 9, 9, 23}});
}

TEST(TextSlicerDocumentTest, BlankLinesThatEndADocumentGiveTheSlicesTheyAlwaysGave) {
  // Held back to see whether the document goes on, they take the same ids
  // and give the same separators as blank lines that end a paragraph at once.
  const SliceRun ended = slice_lines(SliceMode::kParagraph, false, {"{", "  \"a\": [", "", "", "plain text"});
  // The second blank line finds no open paragraph, so 3 is used up before its separator gets 4.
  // The offsets follow from 2 bytes for the first line and 9 for the second: 11 and 12 for the
  // blank lines, 13 for the text.
  expect_slices(ended.pushed, {{P, "{\n  \"a\": [", 1, 1, 2, 0}, {L, "\n", 2, 3, 3, 11}, {L, "\n", 4, 4, 4, 12}});
  expect_slices(ended.flushed, {{P, "plain text", 5, 5, 5, 13}});

  // At the end of the input the paragraph is flushed without them.
  const SliceRun at_end = slice_lines(SliceMode::kParagraph, false, {"{", "  \"a\": [", "", ""});
  // The array is still open, so neither the paragraph nor the blank lines can be given out before
  // the end of the input is known.
  EXPECT_TRUE(at_end.pushed.empty());
  expect_slices(at_end.flushed, {{P, "{\n  \"a\": [", 1, 1, 2, 0}, {L, "\n", 2, 3, 3, 11}, {L, "\n", 4, 4, 4, 12}});
}

// `count` W3C or CSV rows, each of its own.
std::vector<std::string> rows(std::size_t count, std::string_view form) {
  std::vector<std::string> out;
  // fmt::runtime is needed because the format arrives as an argument and cannot be checked at
  // compile time. The index makes every row different.
  for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format(fmt::runtime(form), i));
  return out;
}

// When a size limit splits a document, the later slices lose sight of the header at its top, so
// they carry it in their context. The first slice has an empty context because the header is part
// of its own text.
TEST(TextSlicerDocumentTest, SlicesAfterASizeCutCarryTheHeaderOfTheirDocument) {
  const std::string w3c = "#Software: IIS\n#Fields: date time cs-method cs-uri-stem sc-status";
  const std::string csv = "timestamp,method,path,status";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;  // the context of each slice
  };
  // Takes the head by value, since it is extended and returned.
  const auto join = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"W3C", join({"#Software: IIS", "#Fields: date time cs-method cs-uri-stem sc-status"},
                   rows(4500, "2024-03-11 00:00:01 GET /a/{} 200")),
       {"", w3c, w3c}},
      {"Csv", join({csv}, rows(2500, "2024-03-11T00:00:01Z,GET,/a/{},200")), {"", csv}},
      {"NoHeader", rows(2500, "2024-03-11 started job {}"), {"", ""}},
      // A new block in force at the cut replaces the first one.
      {"LatestBlock",
       join(join({"#Fields: date cs-method sc-status"}, rows(1000, "d GET {}")),
            join({"#Fields: date time cs-method sc-status"}, rows(1500, "d t GET {}"))),
       {"", "#Fields: date time cs-method sc-status"}},
      // A blank line ends the document: what follows it starts another.
      {"BlankLineAfterTheCut", join(join({csv}, rows(1999, "1,GET,/{},200")), join({""}, rows(10, "1,GET,/{},200"))),
       {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Slice& s : all_slices(slice_lines(SliceMode::kParagraph, true, c.lines))) got.push_back(s.context);
    EXPECT_EQ(got, c.want);
  }
}

// Here the limit of 2000 lines gives way to the hunk, which needs 2500 removed lines and no added
// ones. The first slice therefore runs to 4 + 2500 = 2504 lines.
TEST(TextSlicerDocumentTest, ASizeCutWaitsForTheEndOfAHunk) {
  // A deleted file of 2500 lines: its hunk crosses the line limit, and a
  // second file follows. The cut falls after the hunk, before the next file.
  std::vector<std::string> lines = {"diff -ruN a/old.py b/old.py", "--- a/old.py", "+++ b/old.py",
                                    "@@ -1,2500 +0,0 @@"};
  // The format uses the same index twice in each row.
  for (const std::string& row : rows(2500, "-    value_{0} = compute({0})")) lines.push_back(row);
  for (const char* tail : {"diff -ruN a/new.py b/new.py", "--- a/new.py", "+++ b/new.py", "@@ -1 +1 @@", "-x = 1",
                           "+x = 2"}) {
    lines.emplace_back(tail);
  }
  std::vector<std::string> firsts;
  for (const Slice& s : all_slices(slice_lines(SliceMode::kParagraph, true, lines))) {
    // The first line is enough to show where a slice starts. A slice without a line feed is kept
    // whole, because substr accepts npos as a length.
    firsts.push_back(s.content.substr(0, s.content.find('\n')));
  }
  // Two slices and no more: a third entry would mean a cut inside the hunk.
  EXPECT_EQ(firsts, (std::vector<std::string>{"diff -ruN a/old.py b/old.py", "diff -ruN a/new.py b/new.py"}));
}

// For input that starts in the middle of a document: the header is handed over before the first
// line and applies until a blank line ends that document.
TEST(TextSlicerDocumentTest, AContinuedDocumentCarriesItsHeaderUntilItEnds) {
  TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
  slicer.continue_document("#Fields: date cs-method sc-status");
  const std::vector<Slice> slices = all_slices(slice_lines(slicer, {"d1 GET 200", "d2 GET 404", "", "other"}));
  ASSERT_EQ(slices.size(), 2u);
  // Even the first slice has a context here, as its header is not among the lines it was given.
  EXPECT_EQ(slices[0].context, "#Fields: date cs-method sc-status");
  EXPECT_EQ(slices[1].context, "");

  // A chunk whose first line is blank starts after the document has ended.
  TextSlicer after_blank = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
  after_blank.continue_document("time,method");
  const std::vector<Slice> fresh = all_slices(slice_lines(after_blank, {"", "1,GET"}));
  ASSERT_EQ(fresh.size(), 1u);
  // The blank line comes before any row, so the handed-over header is dropped without being used.
  EXPECT_EQ(fresh[0].context, "");
}

// Line mode gives every line out at once, blank ones included, with the text unchanged and no line
// feed added. Nothing is held back, so the flush has nothing to return.
TEST(TextSlicerLineTest, EveryLineIsOneSlice) {
  const SliceRun run = slice_lines(SliceMode::kLine, false, {"a", "", "  ", "b/c"});
  expect_slices(run.pushed, {{L, "a", 1, 1, 1, 0}, {L, "", 2, 2, 2, 2}, {L, "  ", 3, 3, 3, 3}, {L, "b/c", 4, 4, 4, 6}});
  // The flags belong to single lines in this mode; the path is found in "b/c" alone.
  EXPECT_TRUE(run.pushed[3].has_path);
  EXPECT_TRUE(run.flushed.empty());
}

// No framework rules: the tag tests go straight from the namespace test to the entity test.
const std::vector<FrameworkDetectionConfig>& no_frameworks() {
  // Built on the first call and deliberately never deleted, so the reference stays valid up to the
  // end of the program.
  static const auto& configs = *new std::vector<FrameworkDetectionConfig>();
  return configs;
}

// Makes a framework that matches when a line contains one given word.
FrameworkDetectionConfig contains_rule(std::string name, std::string word, SliceType type, std::uint8_t priority) {
  FrameworkDetectionConfig config;
  config.name = std::move(name);
  config.slice_type = type;
  config.priority = priority;
  // A single rule that needs any one of its patterns, here the only one.
  config.rules.push_back(DetectionRule{DetectionRule::Any{{FeaturePattern{FeaturePatternType::kContains, word, {}}}}});
  return config;
}

// Already in priority order, as the loader hands them out.
const std::vector<FrameworkDetectionConfig>& test_frameworks() {
  // The order matters, since "v-" also occurs in every line with "v-if": vue has to come before
  // react to win those lines.
  static const auto& configs = *new std::vector<FrameworkDetectionConfig>{
      contains_rule("vue", "v-if", SliceType::kVueComponent, 90),
      contains_rule("react", "v-", SliceType::kReactComponent, 10),
      contains_rule("erb", "<%=", SliceType::kErbTemplate, 5),
      contains_rule("jinja", "&amp;", SliceType::kJinjaTemplate, 1),
  };
  return configs;
}

// The tests run in a fixed order and the first match decides. The colon cases show that position
// counts: "<" ahead of ":" is taken as a tag with a namespace, as in "a < b: c", while "key:
// <value>" is not.
TEST(TagRulesTest, DecidesTheTypeOfATrimmedLine) {
  struct Case {
    const char* name;
    std::string_view trimmed;
    // No value means that none of the tag rules claims the line.
    std::optional<SliceType> want;
  };
  const Case cases[] = {
      {"Empty", "", std::nullopt},
      {"Doctype", "<!DOCTYPE html>", SliceType::kHtmlBlock},
      {"Html", "<html lang=\"en\">", SliceType::kHtmlBlock},
      {"Xml", "<?xml version=\"1.0\"?>", SliceType::kXmlBlock},
      {"Svg", "<svg width=\"10\">", SliceType::kHtmlBlock},
      {"PrefixesAreCaseSensitive", "<HTML>", std::nullopt},
      {"ShellVariable", "echo ${HOME}", SliceType::kHtmlBlock},
      {"HashPlaceholder", "x #{y}", SliceType::kHtmlBlock},
      {"SelfClosingTag", "<br/>", SliceType::kHtmlBlock},
      {"TagBeforeColon", "a < b: c", SliceType::kHtmlBlock},
      {"ColonBeforeTag", "key: <value>", std::nullopt},
      {"TagWithoutColon", "<div>", std::nullopt},
      {"Entity", "Tom &amp; Jerry", SliceType::kHtmlBlock},
      {"NumericEntity", "&#169; 2024", SliceType::kHtmlBlock},
      {"BareAmpersand", "a & b", std::nullopt},
      {"GitDiff", "diff --git a/x b/x", SliceType::kGitDiffBlock},
      {"Plain", "hello world", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tag_slice_type(c.trimmed, &no_frameworks), c.want);
  }
}

// Each line but the second matches more than one rule, so the result shows which comes first. "x
// &amp; y" would be HTML by the entity test, yet the framework rule is tried before it; "a<b:
// v-if" never reaches the frameworks.
TEST(TagRulesTest, FrameworkRulesComeBetweenNamespaceAndEntityTests) {
  struct Case {
    const char* name;
    std::string_view trimmed;
    std::optional<SliceType> want;
  };
  const Case cases[] = {
      {"HigherPriorityWins", "<li v-if=\"ok\">", SliceType::kVueComponent},
      {"LowerPriorityWhenOnlyItMatches", "<li v-show=\"ok\">", SliceType::kReactComponent},
      {"NamespaceTestFirst", "a<b: v-if", SliceType::kHtmlBlock},
      {"FrameworkBeforeEntity", "x &amp; y", SliceType::kJinjaTemplate},
      {"FrameworkBeforeGitDiff", "diff --git <%= x", SliceType::kErbTemplate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tag_slice_type(c.trimmed, &test_frameworks), c.want);
  }
}

// The source is a function so that the rules are fetched only if the cheaper tests leave the line
// undecided.
TEST(TagRulesTest, FrameworkRulesAreNotAskedForWhenAnEarlierTestDecides) {
  // Static, so the lambda can use it without a capture.
  static int calls = 0;
  const FrameworkSource counting = [] () -> const std::vector<FrameworkDetectionConfig>& {
    ++calls;
    return no_frameworks();
  };
  // The counter outlives the test body, so a repeated run in the same process has to start from 0
  // again.
  calls = 0;
  EXPECT_EQ(tag_slice_type("<html>", counting), SliceType::kHtmlBlock);
  EXPECT_EQ(tag_slice_type("", counting), std::nullopt);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(tag_slice_type("plain", counting), std::nullopt);
  // An undecided line asks for the rules once.
  EXPECT_EQ(calls, 1);
}

TEST(TextSlicerAutoTest, TagAndIndentLinesInterruptTheParagraph) {
  const SliceRun run = slice_lines(SliceMode::kAuto, false, {"a", "  <html>", "b", "\tcode()", "   ", "c"});
  // The blank line closes the paragraph of a and b, which spans the tag and code lines.
  expect_slices(run.pushed, {{SliceType::kHtmlBlock, "  <html>", 1, 2, 2, 2},
                             {SliceType::kCodeBlock, "\tcode()", 2, 4, 4, 13},
                             {P, "a\nb", 3, 1, 4, 0},
                             {L, "   \n", 4, 5, 5, 21}});
  expect_slices(run.flushed, {{P, "c", 5, 6, 6, 25}});
}

TEST(TextSlicerAutoTest, TagSliceFlagsUseTheUntrimmedLine) {
  const SliceRun run = slice_lines(SliceMode::kAuto, true, {"diff --git a/src/x.c b/src/x.c", "@@ -1 +1 @@"});
  ASSERT_EQ(run.pushed.size(), 1u);
  EXPECT_EQ(run.pushed[0].slice_type, SliceType::kGitDiffBlock);
  // The flags are set on tag slices too, not only on paragraphs.
  EXPECT_TRUE(run.pushed[0].has_path);
  // The hunk header is handled on its own: the diff tag covers one line only.
  ASSERT_EQ(run.flushed.size(), 1u);
  // It matches no tag rule, so it waits as an ordinary paragraph for the flush.
  EXPECT_EQ(run.flushed[0].content, "@@ -1 +1 @@");
}

struct FlagsCase {
  const char* name;
  std::string_view text;
  // Flags not named in a row are false, and the comparison covers the whole struct, so a flag set
  // by mistake fails the case as well.
  ContentFlags want;
};

TEST(SpecialContentTest, FlagsOfTable) {
  constexpr ContentFlags kNone{};
  // Near misses stand next to the matches. "C:\Users\me" is a path but "C:\" is too short;
  // "x86_64-linux-gnu-gcc" starts a compile command but a bare "gcc" does not; a log header needs
  // both the closing Z and the very start of the text. Over several lines, the command and the log
  // header count only at the start, while compiler flags and stack frames are found on any line.
  const FlagsCase cases[] = {
      {"Empty", "", kNone},
      {"NoTriggerWord", "abc", kNone},
      {"UpperCaseTPassesTheGateOnly", "Tea", kNone},
      {"Slash", "src/main.rs", {.has_path = true}},
      {"DriveLetter", "C:\\Users\\me", {.has_path = true}},
      {"ColonTooShortForDrive", "C:\\", kNone},
      {"ColonNotSecondByte", "key: value", kNone},
      {"DashWithoutFlag", "a - b -x", kNone},
      {"CompilerFlags", "gcc -Wall -O2 main.c", {.has_macros = true}},
      {"StdFlag", "-std=c++17", {.has_macros = true}},
      {"CompileCommandWithPath", "/usr/bin/gcc -O2 -c a.c -o a.o",
       {.has_path = true, .has_macros = true, .is_compile_command = true}},
      {"CompileCommandPrefixedCompiler", "x86_64-linux-gnu-gcc -g -c a.c -o a.o", {.is_compile_command = true}},
      // The pattern wants something between the compiler and "-c".
      {"NothingBeforeDashC", "/usr/bin/gcc -c a.c -o a.o", {.has_path = true}},
      {"BareCompilerIsNoCommand", "gcc -g -c a.c -o a.o", kNone},
      {"CommandNeedsOutput", "/usr/bin/clang -c a.c", {.has_path = true}},
      {"CommandAfterTimestamp", "[2024-01-02T03:04:05Z] cc/gcc -g -c a.c -o a.o",
       {.has_path = true, .is_compile_command = true, .is_log_header = true}},
      {"JavaFrame", "    at com.example.Foo.bar(Foo.java:42)", {.is_stack_trace = true}},
      {"ProseWithIn", "error in module", {.is_stack_trace = true}},
      {"InWithoutSpace", "begin:end", kNone},
      {"LogHeader", "[2024-01-02T03:04:05.123Z] started", {.is_log_header = true}},
      {"LogHeaderNotAtStart", "x [2024-01-02T03:04:05Z] started", kNone},
      {"LogHeaderNeedsZ", "[2024-01-02T03:04:05] started", kNone},
      // Long enough that the command's words could be grouped in more ways than
      // any match limit allows, had the pattern let them be.
      {"LongCompileCommand",
       "/usr/bin/x86_64-linux-gnu-gcc -DNDEBUG -g -O2 -Wall -fPIC -I/usr/include/python3.13 -Iinclude "
       "-c src/module.c -o build/temp.linux-x86_64/src/module.o",
       {.has_path = true, .has_macros = true, .is_compile_command = true}},
      {"CommandOnlyOnFirstLine", "make\n/usr/bin/gcc -g -c a.c -o a.o", {.has_path = true}},
      {"LogHeaderOnlyAtVeryStart", "x\n[2024-01-02T03:04:05Z] y", kNone},
      {"FlagsAndFramesAnywhere", "x\ncc -DX=1\n  at Foo", {.has_macros = true, .is_stack_trace = true}},
  };
  // There is no dictionary here, so only the returned flags are under test.
  const TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, nullptr);
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slicer.detect_special(c.text), c.want);
  }
}

// Collects the registered texts of one category without their tokens.
std::vector<std::string> values(const DictionaryManager& registry, TokenCategory category) {
  std::vector<std::string> out;
  for (const auto& [token, value] : registry.entries(category)) out.push_back(value);
  // Sorted, so the comparisons do not depend on the order in which the registry lists its entries.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SpecialContentTest, RegistersLongFlagsAndTheCompileCommand) {
  auto manager = std::make_shared<DictionaryManager>();
  // Refers to the object the slicer shares, so entries it registers later are visible here.
  const DictionaryManager& registry = *manager;
  const TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, manager);
  // Four flags are found in this line, but only the two long ones are registered. The line is also
  // registered as a whole, as one command.
  const std::string_view line =
      "/usr/bin/gcc -DLONG_MACRO_NAME=1 -Wall -std=c++17 -Ithird_party_include -c a.c -o build/a.o";
  const ContentFlags flags = slicer.detect_special(line);
  EXPECT_TRUE(flags.has_macros);
  EXPECT_TRUE(flags.is_compile_command);
  // -Wall and -std=c are found but are too short to be worth a token.
  EXPECT_EQ(values(registry, TokenCategory::kMacro),
            (std::vector<std::string>{"-DLONG_MACRO_NAME=1", "-Ithird_party_include"}));
  EXPECT_EQ(values(registry, TokenCategory::kCommand), std::vector<std::string>{std::string(line)});

  // The same flags again reuse their entries.
  slicer.detect_special(line);
  // The counts stay at two and one: a text already registered gets no second entry.
  EXPECT_EQ(values(registry, TokenCategory::kMacro).size(), 2u);
  EXPECT_EQ(values(registry, TokenCategory::kCommand).size(), 1u);
}

// Feeding lines is enough to fill the dictionary, with no call to detect_special from outside. A
// direct call afterwards adds to the same dictionary, which brings the count to two.
TEST(SpecialContentTest, SlicerRegistersThroughItsManager) {
  auto registry = std::make_shared<DictionaryManager>();
  TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, registry);
  const SliceRun run = slice_lines(slicer, {"cc -DENABLE_FEATURE_X=1 main.c"});
  ASSERT_EQ(run.flushed.size(), 1u);
  EXPECT_EQ(values(*registry, TokenCategory::kMacro), std::vector<std::string>{"-DENABLE_FEATURE_X=1"});
  EXPECT_EQ(slicer.detect_special("-DANOTHER_FLAG=2").has_macros, true);
  EXPECT_EQ(values(*registry, TokenCategory::kMacro).size(), 2u);
}

// An entity needs its closing semicolon, so "&lt b" does not count. Hexadecimal numbers are
// accepted.
TEST(SpecialContentTest, HtmlEntities) {
  EXPECT_TRUE(contains_html_entities("a &lt; b"));
  EXPECT_TRUE(contains_html_entities("&#x41;"));
  EXPECT_FALSE(contains_html_entities("a &lt b"));
  EXPECT_FALSE(contains_html_entities(""));
}

// Hostile lines come back as one paragraph, whatever the patterns make of them.
TEST(TextSlicerHostileTest, HugeAndBinaryLinesReturn) {
  std::string binary;
  for (int round = 0; round < 4096; ++round) {
    // One MiB holding the byte values in turn, 4096 rounds of 256. The line feed is replaced by a
    // zero byte, since a line handed to the slicer does not contain one.
    for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b == '\n' ? 0 : b));
  }
  // Starts like a compile command but never supplies the "-c" that would complete it, then repeats
  // pieces of flags, stack frames and log headers for 20 MiB, so the patterns meet many partial
  // matches.
  std::string backtracking = "/usr/bin/gcc ";
  while (backtracking.size() < (20u << 20)) backtracking += "a-b at (x in [T-Z ";
  std::string dashes(20u << 20, '-');
  // Pointers, so that the large strings are not copied into the array.
  const std::string* lines[] = {&binary, &backtracking, &dashes};
  for (const std::string* line : lines) {
    // With a dictionary present, the registering step runs on these lines too.
    auto registry = std::make_shared<DictionaryManager>();
    TextSlicer slicer = TextSlicer::with_dict_manager(true, SliceMode::kParagraph, registry);
    std::vector<Slice> out;
    slicer.push_slices_by_mode(SliceInput{*line, 0, 1, std::nullopt}, out);
    // Each line is far above the byte limit, so it closes its paragraph by itself and leaves
    // nothing for the flush.
    ASSERT_EQ(out.size(), 1u);
    // The full length has to survive, zero bytes included.
    EXPECT_EQ(out[0].content.size(), line->size());
    EXPECT_TRUE(slicer.flush().empty());
  }
  // Automatic mode tests the same lines against the tag rules as well.
  TextSlicer auto_slicer = TextSlicer::with_dict_manager(false, SliceMode::kAuto, nullptr);
  std::vector<Slice> out;
  auto_slicer.push_slices_by_mode(SliceInput{binary, 0, 1, std::nullopt}, out);
  auto_slicer.push_slices_by_mode(SliceInput{backtracking, 0, 2, std::nullopt}, out);
  // Only the presence of slices is checked here, not how many there are or of which type.
  EXPECT_FALSE(out.empty());
}

}  // namespace
}  // namespace brevitron
