/*
 * Pins the building blocks that compactors share: picking an opening line, spotting error lines,
 * squeezing blanks, and the guards that run on a finished result. A compactor pushes the anchor
 * first, adds the lines it keeps, falls back to the input if nothing joined the anchor, and last
 * restores an error that got lost. Later tests cover the wrappers that apply a compactor to a
 * tool's own parts or to cleaned output. The two error checks differ: "failed" makes an error line
 * but is no signal that keep_error_signal restores.
 */
#include "plugins/infra_tools_common/line_compaction.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::infra_tools_common {
namespace {

// At most one line is appended, so text made only of blanks leaves the list empty. Trimming also
// takes the CR of a CRLF ending and Unicode blanks, here U+00A0 and U+3000.
TEST(InfraToolsCommonTest, PushAnchor) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Empty", "", {}},
      {"OnlyBreaks", "\n\n", {}},
      {"OnlyBlanks", "  \t\n   ", {}},
      {"FirstNonBlankTrimmed", "\n   first line  \r\nsecond", {"first line"}},
      {"UnicodeBlanksTrimmed", "\xC2\xA0\xE3\x80\x80 x\xC2\xA0\n", {"x"}},
      {"SingleLineNoBreak", "only", {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    push_anchor(lines, c.text);
    EXPECT_EQ(lines, c.want);
  }
  // The anchor goes behind lines already in the list and replaces none of them.
  std::vector<std::string> lines = {"kept"};
  push_anchor(lines, "next");
  EXPECT_EQ(lines, (std::vector<std::string>{"kept", "next"}));
}

// Words match in any ASCII case and inside longer words, as in "ROLLBACK_COMPLETE" and "PaNiCkEd".
// "Failure" does not contain "failed", and the accented first letter of "ÉRROR" is not folded to a
// plain E.
TEST(InfraToolsCommonTest, IsErrorLine) {
  struct Case {
    std::string_view line;
    bool want;
  };
  const Case cases[] = {
      {"FATAL: out of memory", true},
      {"Apply failed", true},
      {"ROLLBACK_COMPLETE", true},
      {"thread 'main' PaNiCkEd at src/main.rs", true},
      {"3 errors generated.", true},
      {"Failure detected", false},
      {"warning: deprecated", false},
      {"", false},
      {"ÉRROR with accent", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(is_error_line(c.line), c.want);
  }
}

// A run of two or more spaces and tabs becomes one space, while a lone tab stays a tab: "a  \t
// b\tc" gives "a b\tc". Line breaks belong to no run, so the blanks on either side of one shrink
// separately.
TEST(InfraToolsCommonTest, CompactSpaces) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  // A quote opens a string only where a value can start, so the apostrophe in "don't" and the
  // quote after the f in f"W-{n}" open nothing. A quote followed by a letter does not close one
  // either: in 'a  b'c the string stays unclosed and its blanks are squeezed.
  const Case cases[] = {
      {"Mixed", "  a  \t b\tc  ", "a b\tc"},
      {"Empty", "", ""},
      {"SpaceThenTab", "a \tb", "a b"},
      {"TabThenSpace", "a\t b", "a b"},
      {"SingleSpaceStays", "a b", "a b"},
      {"LongRun", "a          b", "a b"},
      {"UnicodeBlanksTrimmedNotCompacted", "\xC2\xA0" "a\xC2\xA0\xC2\xA0" "b\xC2\xA0", "a\xC2\xA0\xC2\xA0" "b"},
      {"InnerLineBreaksStay", "a  \n  b", "a \n b"},
      {"OnlyBlanks", " \t ", ""},
      // A quoted string is a value: an assertion fails on its blanks.
      {"SingleQuotedKeepsItsBlanks", "E  assert '> a\\n>   \\n' == 'a  b'", "E assert '> a\\n>   \\n' == 'a  b'"},
      {"DoubleQuotedKeepsItsBlanks", "msg:   \"col1  col2\t\tcol3\"  end", "msg: \"col1  col2\t\tcol3\" end"},
      {"EscapedQuoteInside", "x  'it\\'s  here'  y", "x 'it\\'s  here' y"},
      {"ApostrophesOpenNothing", "don't  stop  it's   fine", "don't stop it's fine"},
      // A string its tool cut short ("... 'col1  col2...") runs to the line's end.
      {"QuoteCutShortRunsToTheLineEnd", "FAILED t - assert 'col1  col2...", "FAILED t - assert 'col1  col2..."},
      {"QuoteCutShortStopsAtTheLineBreak", "a  'b   c...\nd   e", "a 'b   c...\nd e"},
      {"UnclosedQuoteOnAWholeLineIsNoString", "a  'b   c", "a 'b c"},
      {"FormatStringsCloseNothing", "(\"k\", [f\"W-{n}\"])     def  t()", "(\"k\", [f\"W-{n}\"]) def t()"},
      {"StringClosedAfterABraceOpensNothing", "[f\"W-{n}\"])   def  t(x): a...", "[f\"W-{n}\"]) def t(x): a..."},
      {"OpensAfterBracketsAndColons", "{\"k\":\"a  b\"}  ['c  d']", "{\"k\":\"a  b\"} ['c  d']"},
      {"QuoteClosedOnlyBeforeAWordEnd", "x  'a  b'c  d", "x 'a b'c d"},
      {"AfterEqualsSign", "key='v  1'  next", "key='v  1' next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact_spaces(c.text), c.want);
  }
}

// The first error line of the input is added, trimmed, only when the compacted text has no signal
// of its own. "Errors: 1" is signal enough, even though the original message is gone. The joining
// line break is written even after an empty result, which then starts with it.
TEST(InfraToolsCommonTest, KeepErrorSignal) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string compacted;
    std::string_view want;
  };
  const Case cases[] = {
      {"LostErrorComesBack", "ok\nbuild ERROR: missing file\n", "ok", "ok\nbuild ERROR: missing file"},
      {"CompactedStillSaysIt", "ok\nbuild ERROR: missing file\n", "Errors: 1", "Errors: 1"},
      {"FailedIsNoSignal", "step failed\nrollback done\n", "step", "step"},
      {"EmptyCompacted", "start\n  kernel panic - not syncing  \nend", "", "\nkernel panic - not syncing"},
      {"FirstErrorLineOnly", "fatal: one\nerror: two\n", "summary", "summary\nfatal: one"},
      {"NoSignalAnywhere", "all good\n", "all", "all"},
      {"CrLfInput", "x\r\nFatal thing\r\n", "x", "x\nFatal thing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_error_signal(c.input, c.compacted), c.want);
  }
}

// No lines or a single one means nothing was gained, so the input comes back whole, final break
// included. From two lines on they are joined without a final break, and an empty line counts as a
// line.
TEST(InfraToolsCommonTest, FallbackIfAnchorOnly) {
  EXPECT_EQ(fallback_if_anchor_only({}, "input\n"), "input\n");
  EXPECT_EQ(fallback_if_anchor_only({"anchor"}, "anchor\nrest\n"), "anchor\nrest\n");
  EXPECT_EQ(fallback_if_anchor_only({"a", "b"}, "ignored"), "a\nb");
  EXPECT_EQ(fallback_if_anchor_only({"a", "", "c"}, "ignored"), "a\n\nc");
}

// The shape the compactors follow, end to end.
TEST(InfraToolsCommonTest, CompactorShape) {
  // The leading line break makes the anchor the second line, "PLAY [all]".
  const std::string_view input = "\nPLAY [all]\nok: [web1]\nok: [web2]\nfatal: [db1]: FAILED!\n";
  std::vector<std::string> lines;
  push_anchor(lines, input);
  for (std::string_view line : {"ok: [web1]", "ok: [web2]", "fatal: [db1]: FAILED!"}) {
    if (is_error_line(line)) lines.push_back(compact_spaces(line));
  }
  // The list holds the anchor and the fatal line, so there is no fallback, and since "fatal"
  // survived, no error line is added a second time.
  EXPECT_EQ(keep_error_signal(input, fallback_if_anchor_only(std::move(lines), input)),
            "PLAY [all]\nfatal: [db1]: FAILED!");
}

TEST(InfraToolsCommonTest, CompactOwnParts) {
  // The tool's parts hold "build"; the stand-in compactor keeps only its lines
  // that say "FAILED" and adds a summary, as a build reader does.
  const auto own = [](std::string_view part) { return part.find("build") != std::string_view::npos; };
  const auto compact = [](std::string_view part) {
    std::string out;
    for (std::string_view line : text::lines(part, text::LineBreaks::kLf)) {
      if (line.find("FAILED") != std::string_view::npos) out.append(line).push_back('\n');
    }
    // No line break follows the summary, so the break before a later part in the wanted texts must
    // come from compact_own_parts.
    return out + "[SUMMARY]";
  };
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  // Neighbouring commands of the tool form one part and get one summary; a foreign command between
  // them is copied unchanged and splits them, giving two. If "$ 5 paid" were taken for a prompt,
  // its lines would be kept as a foreign part.
  const Case cases[] = {
      {"NoPrompt", "build\nnoise\nFAILED a\n", "FAILED a\n[SUMMARY]"},
      {"OwnPromptsOnly", "$ make build\nnoise\n$ make build2\nFAILED a\n", "FAILED a\n[SUMMARY]"},
      {"OtherCommandAfter", "$ make build\nnoise\nFAILED a\n$ psql -f x.sql\nERROR:  relation\nLINE 1: x\n",
       "FAILED a\n[SUMMARY]\n$ psql -f x.sql\nERROR:  relation\nLINE 1: x\n"},
      {"OtherCommandBetween", "build\nFAILED a\n$ cat r.txt\nkept\n$ make build\nFAILED b\nnoise",
       "FAILED a\n[SUMMARY]\n$ cat r.txt\nkept\nFAILED b\n[SUMMARY]"},
      {"DollarWordIsNoPrompt", "build\nFAILED a\n$ 5 paid\n${HOME}\n", "FAILED a\n[SUMMARY]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact_own_parts(c.text, own, compact), c.want);
  }
}

TEST(InfraToolsCommonTest, CompactToolOutput) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view compacted;  // what the tool's compaction returns for every text
    std::string_view want;
  };
  // In the second row the restored error makes 33 characters, still shorter than the 51 of the
  // input, so the result stands. In the last, 21 characters would replace 4, so the input is
  // returned.
  const Case cases[] = {
      {"CompactionSeesCleanedText", "\x1b[31mstep one\x1b[0m\nstep two\nstep three\n", "step one\nsummary",
       "step one\nsummary"},
      {"LostErrorComesBack", "step one\n  Error: disk full  \nstep three\nstep four\n", "step one\nsummary",
       "step one\nsummary\nError: disk full"},
      {"LongerResultGivesInputBack", "a\nb\n", "a much longer summary", "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    const std::string got = compact_tool_output(c.input, [&](std::string_view cleaned) {
      // Copies the text the compaction receives, so it can be checked for escape bytes after the
      // call.
      seen = cleaned;
      return std::string(c.compacted);
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(seen.find('\x1b'), std::string::npos);
  }
}

TEST(InfraToolsCommonTest, ExceptionSummaryLine) {
  OrderedMap<std::size_t> counts;
  // With nothing counted there is no summary line at all, not one that says 0.
  EXPECT_EQ(exception_summary_line(counts), "");
  counts.insert_or_assign("ValueError", 1);
  counts.insert_or_assign("KeyError", 1);
  counts.insert_or_assign("TypeError", 3);
  // The total is 3 + 1 + 1 = 5. Higher counts come first and ties go by name, so KeyError precedes
  // ValueError although it was inserted later.
  EXPECT_EQ(exception_summary_line(counts), "[SUMMARY] 5 exceptions: 3 TypeError, 1 KeyError, 1 ValueError\n");
}

}  // namespace
}  // namespace brevitron::infra_tools_common
