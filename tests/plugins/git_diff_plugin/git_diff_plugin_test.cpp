#include "plugins/git_diff_plugin/git_diff_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/common/thread_switches.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::make_slice;

// The one text token of a compression; the result carries the plugin's name and no metadata.
std::string compressed(std::string_view text) {
  const CompressResult result = testing_support::compress_once(GitDiffPlugin(), text);
  EXPECT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "git_diff");
  EXPECT_FALSE(result.metadata.has_value());
  return testing_support::joined(result);
}

// " c<first>" .. " c<last>", one line each.
std::string context(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += fmt::format(" c{}\n", i);
  return out;
}

// Source-like context lines, long enough that a suppression marker pays off.
std::string source_context(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += fmt::format("   total += weights[{}] * samples[{}];\n", i, i);
  return out;
}

TEST(GitDiffPluginTest, PatternsCompile) {
  auto header = diff_header_re().captures("diff --git a/x b/y b/z");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->str("old"), "x");
  EXPECT_EQ(header->str("new"), "y b/z");
  EXPECT_TRUE(hunk_header_re().is_match("@@ -1,2 +1,3 @@ fn"));
  EXPECT_FALSE(hunk_header_re().is_match("x\n@@ -1,2 +1,3 @@"));
}

TEST(GitDiffPluginTest, ScoresEvidence) {
  const struct {
    const char* name;
    std::string_view input;
    bool matched;
    float confidence;
  } cases[] = {
      {"GitHeaderAlone", "diff --git a/x b/x", true, 0.6F},
      {"FileLinesAlone", "--- a/x\n+++ b/x\n", false, 0.0F},
      {"LeadingHunk", "@@ -1,2 +1,2 @@\n-a\n+b", true, 0.5F},
      {"LaterHunk", "note\n@@ -1,2 +1,2 @@\n-a\n+b", false, 0.0F},
      {"HunkWithFileLines", "@@ -1,2 +1,2 @@\n--- a/x\n+++ b/x", true, 0.9F},
      {"FullHeader", "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@", true, 1.0F},
      // Plain unified diffs: the file pair with a hunk header right under it.
      {"DiffU", "--- old.txt\t2024-01-05 10:00:00 +0000\n+++ new.txt\t2024-01-05 10:01:00 +0000\n@@ -5,3 +5,3 @@\n c\n-d\n+D",
       true, 0.5F},
      {"DiffUOneLineHunk", "--- x\n+++ y\n@@ -1 +1 @@\n-a\n+b", true, 0.5F},
      {"Svn", "Index: cart.py\n====\n--- cart.py\t(revision 1)\n+++ cart.py\t(working copy)\n@@ -1,2 +1,2 @@", true,
       0.5F},
      {"Hg", "diff -r 1a2b3c4d5e6f shop/cart.py\n--- a/shop/cart.py\tThu Jan 01 00:00:00 1970 +0000\n"
             "+++ b/shop/cart.py\tThu Jan 01 00:00:00 1970 +0000\n@@ -1,2 +1,2 @@",
       true, 0.5F},
      // Notes and logs with a "---"/"+++" pair but no hunk header right under it are not diffs.
      {"NotesPair", "--- before\n+++ after\nall tests pass\n", false, 0.0F},
      {"PairThenLaterHunk", "--- x\n+++ y\nnote\n@@ -1,2 +1,2 @@\n", false, 0.0F},
      {"PairThenWordsInAts", "--- x\n+++ y\n@@ release notes @@\n", false, 0.0F},
      {"PairReversed", "+++ y\n--- x\n@@ -1,2 +1,2 @@\n", false, 0.0F},
      // The header counts at a line's head, also under a graph's rails; code quoting it is no diff.
      {"GraphRails", "| diff --git a/x b/x", true, 0.6F},
      {"QuotedInCode", "a1b2c3d4 2024-01-05    7:     if line.startswith(\"diff --git \"):\n", false, 0.0F},
  };
  const GitDiffPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.input));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

// Kept lines are the input's lines byte for byte, and a hunk cut where its
// context is suppressed becomes pieces whose headers match their lines.
TEST(GitDiffPluginTest, KeepsOneContextLineAroundChangesAndSplitsTheHunk) {
  const struct {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"TenAroundOneChange",
       "@@ -1,21 +1,21 @@\n" + context(1, 10) + "-old\n+new\n" + context(11, 20),
       "  ... 9 context lines suppressed ...\n@@ -10,3 +10,3 @@\n c10\n-old\n+new\n c11\n"
       "  ... 9 context lines suppressed ...\n"},
      {"TwoBetweenChangesStay",
       "@@ -1,11 +1,10 @@\n-a\n" + context(1, 2) + "-b\n+B\n" + context(3, 9),
       "@@ -1,5 +1,4 @@\n-a\n c1\n c2\n-b\n+B\n c3\n  ... 6 context lines suppressed ...\n"},
      {"ThreeBetweenChangesSplit",
       "@@ -1,5 +1,5 @@\n-a\n+A\n" + context(1, 3) + "-b\n+B\n",
       "@@ -1,2 +1,2 @@\n-a\n+A\n c1\n  ... 1 context lines suppressed ...\n@@ -4,2 +4,2 @@\n c3\n-b\n+B\n"},
      // The enclosing function after the header says where the change is; the first piece keeps it.
      {"FunctionNameKept",
       "@@ -10,5 +10,6 @@ fn main()\n" + context(1, 5) + "+x\n",
       "  ... 4 context lines suppressed ...\n@@ -14,1 +14,2 @@ fn main()\n c5\n+x\n"},
      {"FunctionNameOnTheFirstPieceOnly",
       "@@ -1,5 +1,5 @@ def foo(x):\n-a\n+A\n" + context(1, 3) + "-b\n+B\n",
       "@@ -1,2 +1,2 @@ def foo(x):\n-a\n+A\n c1\n  ... 1 context lines suppressed ...\n@@ -4,2 +4,2 @@\n c3\n-b\n+B\n"},
      {"UnchangedHunkKeepsItsFunction",
       "@@ -3,2 +3,2 @@ class Bar:\n c1\n c2\n",
       "@@ -3,2 +3,2 @@ class Bar:\n c1\n c2\n"},
      {"NoteGoesWithItsLine",
       "@@ -1,5 +1,5 @@\n" + context(1, 4) + "-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n",
       "  ... 3 context lines suppressed ...\n@@ -4,2 +4,2 @@\n c4\n-a\n\\ No newline at end of file\n+b\n"
       "\\ No newline at end of file\n"},
      {"CrLfLines",
       "@@ -1,6 +1,5 @@\r\n" + context(1, 5) + "-a\r\n",
       "  ... 4 context lines suppressed ...\n@@ -5,2 +5,1 @@\n c5\n-a\n"},
      {"EmptyLineIsBlankContext",
       "@@ -1,3 +1,3 @@\n-a\n+b\n\n c2\n",
       "@@ -1,2 +1,2 @@\n-a\n+b\n\n  ... 1 context lines suppressed ...\n"},
      // Tabs, a lone-space blank line and a line of spaces stay as written.
      {"ContextByteForByte",
       "@@ -1,4 +1,4 @@\n \trm -rf out\n-a\n+b\n \n     \n",
       "@@ -1,3 +1,3 @@\n \trm -rf out\n-a\n+b\n \n  ... 1 context lines suppressed ...\n"},
      // A body that does not add up to its header's counts is copied as it is.
      {"CountsThatDoNotAddUp",
       "@@ -1,4 +1,4 @@\n-a\n" + context(1, 9),
       "@@ -1,4 +1,4 @@\n-a\n" + context(1, 9)},
  };
  const GitDiffPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.compact_diff(c.input), c.want);
  }
}

TEST(GitDiffPluginTest, WholeDiffWithHeaders) {
  const std::string input =
      "diff --git a/src/app.c b/src/app.c\n"
      "index 3b18e51..a7f2c19 100644\n"
      "--- a/src/app.c\n"
      "+++ b/src/app.c\n"
      "@@ -1,13 +1,13 @@ int main(void)\n" +
      source_context(1, 6) + "-  return 0;\n+  return 1;\n" + source_context(7, 12) +
      "diff --git a/docs/new.md b/docs/new.md\n"
      "new file mode 100644\n"
      "index 0000000..e69de29\n"
      "--- /dev/null\n"
      "+++ b/docs/new.md\n"
      "@@ -0,0 +1,2 @@\n"
      "+# New\n"
      "+text\n"
      "diff --git a/old.txt b/renamed.txt\n"
      "similarity index 90%\n"
      "rename from old.txt\n"
      "rename to renamed.txt\n";
  const std::string want =
      "diff --git a/src/app.c b/src/app.c\n"
      "index 3b18e51..a7f2c19 100644\n"
      "--- a/src/app.c\n"
      "+++ b/src/app.c\n"
      "  ... 5 context lines suppressed ...\n"
      "@@ -6,3 +6,3 @@ int main(void)\n"
      "   total += weights[6] * samples[6];\n"
      "-  return 0;\n"
      "+  return 1;\n"
      "   total += weights[7] * samples[7];\n"
      "  ... 5 context lines suppressed ...\n"
      "diff --git a/docs/new.md b/docs/new.md\n"
      "new file mode 100644\n"
      "index 0000000..e69de29\n"
      "--- /dev/null\n"
      "+++ b/docs/new.md\n"
      "@@ -0,0 +1,2 @@\n"
      "+# New\n"
      "+text\n"
      "diff --git a/old.txt b/renamed.txt\n"
      "similarity index 90%\n"
      "rename from old.txt\n"
      "rename to renamed.txt\n";
  EXPECT_EQ(compressed(input), want);
  EXPECT_EQ(GitDiffPlugin().decompress(want, Dictionary{}), want);
}

// With the AI-compact mode on, what the "diff --git" line says is not written
// again and the split hunk headers stand for the suppressed context; file lines
// that say more than the header (a new or renamed file) stay, and every kept
// body line is the input's, tabs and trailing blanks included.
TEST(GitDiffPluginTest, AiCompactModeFoldsWhatTheHeaderSays) {
  const std::string input =
      "diff --git a/src/Makefile b/src/Makefile\n"
      "index 3b18e51..a7f2c19 100644\n"
      "--- a/src/Makefile\n"
      "+++ b/src/Makefile\n"
      "@@ -1,13 +1,13 @@ OBJS = \\\n" +
      source_context(1, 6) + "-\t\t$(srcdir)/a.h \\\n+\t\t$(srcdir)/b.h  \\\n" + source_context(7, 12) +
      "diff --git a/docs/new.md b/docs/new.md\n"
      "new file mode 100644\n"
      "index 0000000..e69de29\n"
      "--- /dev/null\n"
      "+++ b/docs/new.md\n"
      "@@ -0,0 +1,1 @@\n"
      "+# New\n"
      "diff --git a/old.txt b/renamed.txt\n"
      "index 1111111..2222222 100644\n"
      "--- a/old.txt\n"
      "+++ b/renamed.txt\n";
  const std::string want =
      "diff --git a/src/Makefile b/src/Makefile\n"
      "@@ -6,3 +6,3 @@ OBJS = \\\n"
      "   total += weights[6] * samples[6];\n"
      "-\t\t$(srcdir)/a.h \\\n"
      "+\t\t$(srcdir)/b.h  \\\n"
      "   total += weights[7] * samples[7];\n"
      "diff --git a/docs/new.md b/docs/new.md\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "@@ -0,0 +1,1 @@\n"
      "+# New\n"
      "diff --git a/old.txt b/renamed.txt\n";
  const ScopedThreadSwitches on({.ai_compact_mode = true});
  EXPECT_EQ(compressed(input), want);
}

TEST(GitDiffPluginTest, HunkHeaderWithoutCountsIsCopied) {
  const std::string input = "@@ -1 +1 @@\n" + context(1, 4) + "-a\n+b\n";
  EXPECT_EQ(GitDiffPlugin().compact_diff(input), input);
}

TEST(GitDiffPluginTest, NeverExpands) {
  // Each kept context line grows by one byte and nothing is suppressed: the input wins.
  const std::string input = "@@ -1,3 +1,3 @@\n c1\n-a\n+b\n c2";
  EXPECT_GT(GitDiffPlugin().compact_diff(input).size(), input.size());
  EXPECT_EQ(compressed(input), input);
}

TEST(GitDiffPluginTest, ReadsWholeTheDiffsOfEveryTool) {
  // Each tool's head over the same hunk: git's, diff -ruN's and hg's command
  // line, svn's "Index:" block, a bare pair; and text that only quotes a pair.
  const std::string hunk = "@@ -1 +1 @@\n-a\tb\n+a\tc\n";
  struct Case {
    const char* name;
    std::string head;
    bool whole;
  };
  const Case cases[] = {
      {"git", "diff --git a/m b/m\nindex 1..2 100644\n--- a/m\n+++ b/m\n", true},
      {"diff -ruN", "diff -ruN a/m b/m\n--- a/m\t2024-01-05 14:03:01 +0000\n+++ b/m\t2024-01-05 15:03:01 +0000\n", true},
      {"hg", "diff -r fb49a9af2675 -r 5a60822cac69 m\n--- a/m\tFri Jan 05 14:03:01 2024 +0000\n+++ b/m\n", true},
      {"svn", "Index: m\n===================================================================\n--- m\t(revision 1)\n"
              "+++ m\t(revision 2)\n",
       true},
      {"pair", "--- m.orig\n+++ m\n", true},
      {"diff stat line", "diff: m: No such file or directory\nsome text\n", false},
      {"index without rule", "Index: m\n--- m\n+++ m\n", false},
      {"command without pair", "diff -q a b\nFiles a/m and b/m differ\n", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.head + hunk;
    EXPECT_EQ(GitDiffPlugin().reads_whole(text, text), c.whole) << c.name;
  }
}

TEST(GitDiffPluginTest, HostileInputsReturn) {
  const std::string huge = "@@ -1,2 +1,2 @@\n " + std::string(8 << 20, 'x') + "\n-" + std::string(8 << 20, '@');
  EXPECT_EQ(compressed(huge), huge);

  std::string header = "diff --git a/" + std::string(4 << 20, 'b') + " b/" + std::string(1 << 20, ' ');
  EXPECT_EQ(compressed(header), header);

  std::string binary = "@@ -1,3 +1,3 @@\n";
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 37 + 11) % 256));
  EXPECT_FALSE(compressed(binary).empty());
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
TEST(GitDiffPluginTest, PreCheckAgreesWithDetection) {
  testing_support::expect_pre_check_agrees(GitDiffPlugin(), {
      // The two file lines alone weigh exactly the threshold: no match.
      {"--- a/f.txt\n+++ b/f.txt\n", false},
      {"@@ -1,2 +1,2 @@\n-a\n+b\n", true},
      {"--- f.txt\n+++ f.txt\n@@ -1 +1 @@\n-a\n+b\n", true},
  });
}

}  // namespace
}  // namespace brevitron
