#include "plugins/vcs_parser_kit/hunks.hpp"

#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron::vcs_kit {
namespace {

// Each line marked by where the tracker puts it: 'h' header, 'b' body, '.' other.
std::string marks(std::string_view text) {
  HunkTracker tracker;
  std::string out;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    switch (tracker.next(line)) {
      case HunkTracker::Line::kHeader: out += 'h'; break;
      case HunkTracker::Line::kBody: out += 'b'; break;
      case HunkTracker::Line::kOther: out += '.'; break;
    }
  }
  return out;
}

TEST(HunkTrackerTest, Table) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"UnifiedByCounts", "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\nafter\n",
       "...hbbbb."},
      // A removed line that reads like a file header is still code while the counts last.
      {"RemovedDashesAreCode", "@@ -1,2 +1,1 @@\n--- sql comment\n keep\n--- a/next\n", "hbb."},
      {"LostSpaceOfABlankContextLine", "@@ -1,3 +1,3 @@\n a\n\n b\nprose\n", "hbbb."},
      {"NoNewlineMarker", "@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\nnext\n", "hbbb."},
      {"OmittedCounts", "@@ -5 +5,2 @@\n-x\n+y\n+z\n+w\n", "hbbb."},
      {"TwoHunks", "@@ -1 +1 @@\n-a\n+b\n@@ -9,0 +10 @@\n+c\n", "hbbhb"},
      {"NotAHeader", "@@ -x +1 @@\n-a\n@@ foo @@\n", "..."},
      {"CutShort", "@@ -1,9 +1,9 @@\n a\n<TRUNCATED> 8 more lines\n b\n", "hb.."},
      {"CombinedDiffOfAMerge", "@@@ -1,2 -1,2 +1,3 @@@\n  a\n- b\n +c\n++d\ndiff --cc x\n", "hbbbb."},
      {"NormalDiff", "12c12,13\n< old\n---\n> new\n> more\nprose\n", "hbbbb."},
      {"ContextDiff", "***************\n*** 1,2 ****\n  a\n! b\n--- 1,2 ----\n  a\n! c\nprose\n", ".hbbhbb."},
      {"DarcsHunk", "hunk ./src/a.c 12\n-x = 1\n+x = 2\naddfile ./b.c\n", "hbb."},
      {"Prose", "a - b\n+1 more\n 12a13 \n", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(marks(c.text), c.want);
  }
}

TEST(OutsideHunksTest, PassSeesOnlyTheLinesAroundHunks) {
  const std::string text = "before 1\n@@ -1 +1 @@\n-code 1\n+code 2\nafter 1\nlast 1";
  const std::string out = outside_hunks(text, [](std::string_view prose) {
    std::string s(prose);
    for (char& c : s) {
      if (c == '1') c = '9';
    }
    return s;
  });
  EXPECT_EQ(out, "before 9\n@@ -1 +1 @@\n-code 1\n+code 2\nafter 9\nlast 9");
  // A pass that drops the final line feed of a run does not glue the run to the hunk.
  EXPECT_EQ(outside_hunks("x\n@@ -0,0 +1 @@\n+y\n", [](std::string_view p) { return std::string(text::trim(p)); }),
            "x\n@@ -0,0 +1 @@\n+y\n");
}

}  // namespace
}  // namespace brevitron::vcs_kit
