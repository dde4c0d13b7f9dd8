/*
 * Checks that the revisions named in raw diff output find their way back into a shortened text
 * that has lost them. add_diff_revision_context reads the raw output for revision lines, turns
 * them into short markers such as "revs: 1.2 -> 1.3", and inserts those the text does not hold
 * yet. Their place depends on the text: after the command line if it is there, otherwise near its
 * first line. parse_p4_diff_pair_marker, which splits a Perforce pair line into its two sides, has
 * a table of its own.
 */
#include "plugins/vcs_plugin/ai_compact/revision_context.hpp"

#include "core/plugin_config_loader/plugin_config_loader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace brevitron::vcs {
namespace {

// One side with a revision is enough, as the workspace file shows, but both sides must be present:
// "a - b" names no revision, and "#1 - " has nothing on the right.
TEST(P4DiffPairMarkerTest, Table) {
  using Pair = std::pair<std::string, std::string>;
  const std::pair<std::string_view, std::optional<Pair>> cases[] = {
      {"==== //depot/a.c#3 - //depot/a.c#4 ====", Pair{"//depot/a.c#3", "//depot/a.c#4"}},
      {"  ==== //depot/a.c#3 - /ws/a.c ====  ", Pair{"//depot/a.c#3", "/ws/a.c"}},
      {"==== a - b ====", std::nullopt},
      {"==== //depot/a.c#3 ====", std::nullopt},
      {"==== #1 -  ====", std::nullopt},
      {"===", std::nullopt},
      {"--- a.c#1 - b.c#2", std::nullopt},
  };
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(std::string(line));
    EXPECT_EQ(parse_p4_diff_pair_marker(line), want);
  }
}

struct ContextCase {
  const char* name;
  // The tool's full output, from which the revisions are read.
  std::string_view raw;
  // The shortened text that receives the markers; its lines also decide what counts as already
  // present.
  std::string_view text;
  std::string_view want;
};

TEST(DiffRevisionContextTest, Table) {
  // Without markers the text is returned byte for byte, CRLF included, but an insertion rewrites
  // the breaks as LF and drops the last one. Two -r options make a pair, while a single one adds
  // nothing, since it does not name both sides. Subversion headers are read one at a time, so a
  // lone "+++" line still gives "new-rev: 42".
  const ContextCase cases[] = {
      {"NoRevisionLinesLeavesTextAlone", "diff --git a/x b/x\n+a\n", "DIFF://x\r\n+a\n", "DIFF://x\r\n+a\n"},
      {"CvsRevisionOptions", "Index: foo.c\ndiff -r1.2 -r1.3 foo.c\n+x", "Index: foo.c\n+x",
       "Index: foo.c\nrevs: 1.2 -> 1.3\n+x"},
      {"SeparateRevisionWords", "Index: foo.c\ndiff -u -r 1.2 -r 1.3 foo.c", "Index: foo.c",
       "Index: foo.c\nrevs: 1.2 -> 1.3"},
      {"OneRevisionIsNone", "Index: foo.c\ndiff -r 1.2 foo.c", "Index: foo.c", "Index: foo.c"},
      {"UpperCaseOptionIsNone", "Index: foo.c\ndiff -R1.2 -R1.3 foo.c", "Index: foo.c", "Index: foo.c"},
      {"SubversionHeaders", "Index: foo.c\n--- foo.c (revision 41)\n+++ foo.c (working copy)\n@@ -1 +1 @@",
       "Index: foo.c\n@@ -1 +1 @@", "Index: foo.c\nold-rev: 41\nnew-rev: working-copy\n@@ -1 +1 @@"},
      {"NewRevisionHeader", "x\n+++ foo.c (revision 42)", "x", "x\nnew-rev: 42"},
      {"RevisionPhrases", "x\nOld revision: 7\nnew revision:\nRetrieving revision 1.4", "x",
       "x\nold-rev: 7\nrev: 1.4"},
      {"PerforceChangeLine", "x\nChange 123  on 2024/01/15   by bob@ws", "x", "x\nChange 123 on 2024/01/15 by bob@ws"},
      {"PerforcePairLine", "x\n==== //depot/a.c#3 - //depot/a.c#4 ====", "x", "x\nrevs: //depot/a.c#3 -> //depot/a.c#4"},
      {"PresentInAnotherCaseIsNotRepeated", "Index: foo.c\ndiff -r1.2 -r1.3 foo.c", "Index: foo.c\n  Revs: 1.2 -> 1.3",
       "Index: foo.c\n  Revs: 1.2 -> 1.3"},
      {"SameMarkerTwiceInsertedOnce", "x\ndiff -r1.2 -r1.3 a.c\ndiff -r1.2 -r1.3 b.c", "x", "x\nrevs: 1.2 -> 1.3"},
      {"BlankTextGetsTheMarkersAlone", "x\n--- a (revision 1)\n+++ a (revision 2)", " \n", "old-rev: 1\nnew-rev: 2"},
      {"AfterTheCommandLine", "svn diff -r 41:42\n--- a.c (revision 41)", "DIFF://a.c\nsvn diff -r 41:42\n+x",
       "DIFF://a.c\nsvn diff -r 41:42\nold-rev: 41\n+x"},
      {"BeforeTheFirstLineWithoutTheCommandLine", "svn diff\n--- a.c (revision 41)", "DIFF://a.c\n+x",
       "old-rev: 41\nDIFF://a.c\n+x"},
      {"CrLfBecomeLf", "x\r\n--- a (revision 1)\r\n", "x\r\ny\r\n", "x\nold-rev: 1\ny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(add_diff_revision_context(c.raw, std::string(c.text)), c.want);
  }
}

TEST(DiffRevisionContextTest, CommandLineIsNoRevisionLine) {
  // "cvs diff -r1.2 -r1.3 foo.c" is the command itself, not a revision line of the output.
  EXPECT_EQ(add_diff_revision_context("cvs diff -r1.2 -r1.3 foo.c\nIndex: foo.c", "cvs diff -r1.2 -r1.3 foo.c\n+x"),
            "cvs diff -r1.2 -r1.3 foo.c\n+x");
}

TEST(DiffRevisionContextTest, Diff2PairsComeBackWhenRevisionsWereLost) {
  // The command reader has to know "p4" before it can take the first line as a command. The scope
  // object must therefore live until the call below has returned.
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"p4"};
  const ScopedRouteCapabilities scope({route});
  // The pair line does not end in "====", so the right side of the marker keeps everything after
  // the dash, "(text) ==== content" included.
  const std::string raw = "p4 diff2 //depot/a.c //depot/b.c\n==== //depot/a.c#3 (text) - //depot/b.c#1 (text) ==== content\n";
  // The pair line yields a marker through the general tests as well; this
  // checks that the diff2 step adds nothing twice and places it after the command.
  EXPECT_EQ(add_diff_revision_context(raw, "p4 diff2 //depot/a.c //depot/b.c\nDIFF://a.c"),
            "p4 diff2 //depot/a.c //depot/b.c\nrevs: //depot/a.c#3 (text) -> //depot/b.c#1 (text) ==== content\n"
            "DIFF://a.c");
}

TEST(DiffRevisionContextTest, HostileInputReturns) {
  // A diff line of 262,144 dashes, then broken bytes before an equals run, then a "-r" with no
  // revision after it at the very end of the input.
  std::string raw = "diff " + std::string(1 << 18, '-') + "\n" + std::string("\xff\xfe====", 6) + "\n-r";
  // The result is not compared; the case is about the call coming back.
  EXPECT_NO_FATAL_FAILURE(add_diff_revision_context(raw, "x"));
}

}  // namespace
}  // namespace brevitron::vcs
