/*
 * Checks the functions that recognise version control output by its shape, often with no command
 * line to go by. The first table runs yes-or-no detectors on short texts, and a second test gives
 * a list of them an empty text. The annotation test covers a single function that must also name
 * the tool. The yes-or-no detectors do not exclude one another: the same unified hunk passes for
 * svn, hg and git, so a caller that tries several must choose the order with care. The tests share
 * no state and can run in any order.
 */
#include "plugins/vcs_base/detectors.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace brevitron::vcs {
namespace {

// One row of the table. The text is a C string that is turned into a string_view for the call, so
// a row cannot hold a NUL byte: everything after it would be lost.
struct DetectorCase {
  const char* name;
  // A plain function pointer, so a detector fits only if it takes nothing but the text and needs
  // no route or other context passed in.
  bool (*detector)(std::string_view);
  const char* text;
  bool want;
};

// Many rows stand in pairs, one just inside a rule and one just outside, so loosening or
// tightening the rule breaks one of the two. For example, `commit 1234567` with seven hex digits
// is a log line, while `commit 1a2b3c` with six is not. When a rule changes, move both rows of its
// pair.
TEST(VcsBlockDetectorTest, Table) {
  // Some detectors need two different signs: a bzr log wants revno and committer, in either order
  // and case, and p4 describe wants a Change line besides the affected files. Others need each
  // non-blank line to fit, so one path with a space spoils p4 dirs, and a text of blank lines must
  // not pass just because no line failed. Status letters alone are weak evidence, since hg and cvs
  // print them too: svn status is refused for a bare `M` row, and accepted once a checkout message
  // follows.
  const DetectorCase cases[] = {
      {"GitStatusNeedsSpace", looks_like_git_status, "all good on branch", false},
      {"GitStatusPhrase", looks_like_git_status, "On branch main\n", true},
      {"GitStatusCaseless", looks_like_git_status, "UNTRACKED FILES:\n", true},
      // A long status without its command line: the branch line, then one of git's own.
      {"BareStatusTracking", opens_as_git_status, "\nOn branch main\nYour branch is up to date with 'origin/main'.\n", true},
      {"BareStatusSections", opens_as_git_status, "On branch dev\nChanges not staged for commit:\n", true},
      {"BareStatusDetached", opens_as_git_status, "HEAD detached at 63242e0\nnothing to commit, working tree clean\n", true},
      {"BareStatusCrLf", opens_as_git_status, "On branch main\r\nUntracked files:\r\n", true},
      {"ProseOnABranch", opens_as_git_status, "On branch main we ship weekly.\nReleases are tagged.\n", false},
      {"BranchLineAlone", opens_as_git_status, "On branch main\n", false},
      {"BranchLineNotFirst", opens_as_git_status, "Notes\nOn branch main\nUntracked files:\n", false},
      {"UnifiedDiffSvn", looks_like_svn_diff, "@@ -1 +1 @@\n-a\n+b\n", true},
      {"UnifiedDiffHg", looks_like_hg_diff, "@@ -1 +1 @@\n-a\n+b\n", true},
      {"UnifiedDiffGit", looks_like_git_diff, "@@ -1 +1 @@\n-a\n+b\n", true},
      {"P4DirsAll", looks_like_p4_dirs, "//depot/a\n\n//depot/b\n", true},
      {"P4DirsTabAllowed", looks_like_p4_dirs, "//depot/a\t\n", true},
      {"P4DirsSpace", looks_like_p4_dirs, "//depot/a\n//depot/my file\n", false},
      {"P4DirsBlank", looks_like_p4_dirs, "\n  \n", false},
      {"SvnListDate", looks_like_svn_list, "2024-01-15 alice 1234 trunk/\n", true},
      {"SvnListBadMonth", looks_like_svn_list, "2024-1-15 alice 1234 trunk/\n", false},
      {"SvnListBare", looks_like_svn_list, "branches/\n", true},
      {"CvsStatusLine", looks_like_cvs_status, "M file.c\n", true},
      {"CvsStatusNoSpace", looks_like_cvs_status, "Mfile.c\n", false},
      {"CvsStatusAlone", looks_like_cvs_status, "M\n", false},
      {"SvnStatusWithoutMarkers", looks_like_svn_status, "M       trunk/a.c\n", false},
      {"SvnStatusCheckedOut", looks_like_svn_status, "A    trunk/src/a.c\nChecked out revision 7.\n", true},
      {"P4OpenedAnyDots", looks_like_p4_opened, "x ... //depot/a\n", true},
      {"P4OpenedBareListing", looks_like_p4_opened, "//depot/a.c#1 - edit default change (text)\n", false},
      {"GitLogSecondLine", looks_like_git_log, "commit abc\ncommit 1234567\n", true},
      {"GitLogParenHash", looks_like_git_log, "commit (1a2b3c4d)\n", true},
      {"GitLogUpperHash", looks_like_git_log, "commit ABCDEF0123\n", true},
      {"GitLogShortHash", looks_like_git_log, "commit 1a2b3c\n", false},
      {"GitLogNotHex", looks_like_git_log, "commit g1a2b3c4\n", false},
      {"GitRebaseTodo", looks_like_git_log, "git rebase -i HEAD~3\n", true},
      {"GitRebaseNoSpace", looks_like_git_log, "git rebase -i\n", false},
      {"BzrLogAnyOrder", looks_like_bzr_log, "committer: a\nREVNO: 3\n", true},
      {"BzrLogOnlyRevno", looks_like_bzr_log, "revno: 3\n", false},
      {"NameOnlyMixed", looks_like_git_name_only_or_status, "M src/a.c\nsrc/lib/b.c\n", true},
      {"NameOnlyProse", looks_like_git_name_only_or_status, "M src/a.c\nthis is prose\n", false},
      {"NameOnlyEmpty", looks_like_git_name_only_or_status, "\n\n", false},
      {"GitShowStat", looks_like_git_show, "commit 1a2b3c4d\n 1 file changed, 2 insertions(+)\n", true},
      {"GitShowNeedsCommit", looks_like_git_show, " 1 file changed\n", false},
      {"GitFragmentStatusPath", looks_like_git_status_fragment, "\tmodified:   a.c\n", true},
      {"GitFragmentShort", looks_like_git_status_fragment, " M src/app/main.c\n", true},
      {"GitFragmentShortBareName", looks_like_git_status_fragment, " M main.c\n", false},
      {"GitFragmentHint", looks_like_git_status_fragment, "  (use \"git restore <file>...\")\n", true},
      {"SvnLogLine", looks_like_svn_log, "r12 | bob | date | 1 line\n", true},
      {"SvnInfoTwoPrefixes", looks_like_svn_info, "Path: .\nURL: https://x/y\n", true},
      {"SvnInfoOnePrefix", looks_like_svn_info, "Path: .\n", false},
      {"SvnPropLine", looks_like_svn_prop, "Properties on 'trunk':\n", true},
      {"SvnBlameDigits", looks_like_svn_blame, "  1042   jsmith int x;\n", true},
      {"SvnBlameTwoWords", looks_like_svn_blame, "1042 jsmith\n", false},
      {"HgLogSummary", looks_like_hg_log, "summary: fix\n", true},
      {"HgStatusLine", looks_like_hg_status, "M src/scanner.py\n", true},
      {"P4InfoTwo", looks_like_p4_info, "User name: a\nClient name: b\n", true},
      {"P4InfoOne", looks_like_p4_info, "Server address: ssl:perforce:1666\n", false},
      {"P4FstatNeedsSpace", looks_like_p4_fstat, "... depotFile//depot/a\n", false},
      {"P4FstatLine", looks_like_p4_fstat, "... depotFile //depot/a\n", true},
      {"P4WhereLine", looks_like_p4_where, "//depot/a //ws/a /home/u/ws/a\n", true},
      {"P4LabelsLine", looks_like_p4_labels, "Label rel1 2024/01/01 'x'\n", true},
      {"P4ChangesLine", looks_like_p4_changes, "Change 5 on 2024/01/01 by a@b 'x'\n", true},
      {"P4DescribeAffected", looks_like_p4_describe, "Change 5 by a@b\n\nAffected files ...\n", true},
      {"P4DescribeNoChange", looks_like_p4_describe, "Affected files ...\n", false},
      {"CvsLogLines", looks_like_cvs_log, "revision 1.4\nDATE: 2024/01/01\n", true},
      {"CvsDiffLines", looks_like_cvs_diff, "Index: a.c\n*** a.c\n", true},
      {"BzrDiffLines", looks_like_bzr_diff, "=== modified file 'a'\n@@ -1 +1 @@\n", true},
      {"BzrStatusLine", looks_like_bzr_status, "modified:\n  a.c\n", true},
      {"FossilLogLines", looks_like_fossil_log, "12:00 [abc] x\n(USER: drh)\n", true},
      {"FossilDiffLines", looks_like_fossil_diff, "Index: a.c\n+++ a.c\n", true},
      {"FossilStatusLine", looks_like_fossil_status, "EDITED     src/a.c\n", true},
      {"DarcsLogLines", looks_like_darcs_log, "Author: a\nDate: b\n", true},
      {"DarcsDiffLines", looks_like_darcs_diff, "--- a\n+++ b\n", true},
      {"DarcsStatusLine", looks_like_darcs_status, "A ./src/x.hs\n", true},
      {"DarcsStatusWord", looks_like_darcs_status, "darcs whatsnew\n", true},
  };
  for (const DetectorCase& c : cases) {
    // Attaches the row's name to a failure, which would otherwise show only two differing booleans
    // from the same source line.
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the loop go on, so one run reports each row that fails.
    EXPECT_EQ(c.detector(c.text), c.want);
  }
}

// The case matters most for detectors that require each line to fit: with no lines at all, a loop
// that only looks for a misfit would end in true.
TEST(VcsBlockDetectorTest, EmptyTextIsNothing) {
  // The list is kept by hand, so a new detector is covered only once it is added here. The pointer
  // type is deduced from the list, which compiles only while all entries have the same signature.
  for (auto* detector :
       {looks_like_git_log, looks_like_git_diff, looks_like_git_show, looks_like_git_status, looks_like_git_status_fragment,
        looks_like_git_name_only_or_status, looks_like_svn_log, looks_like_svn_diff, looks_like_svn_info,
        looks_like_svn_list, looks_like_svn_prop, looks_like_svn_blame, looks_like_svn_status, looks_like_hg_log,
        looks_like_hg_diff, looks_like_hg_status, looks_like_p4_dirs, looks_like_p4_info, looks_like_p4_fstat,
        looks_like_p4_where, looks_like_p4_labels, looks_like_p4_opened, looks_like_p4_changes, looks_like_p4_describe,
        looks_like_cvs_log, looks_like_cvs_diff, looks_like_cvs_status, looks_like_bzr_log, looks_like_bzr_diff,
        looks_like_bzr_status, looks_like_fossil_log, looks_like_fossil_diff, looks_like_fossil_status,
        looks_like_darcs_log, looks_like_darcs_diff, looks_like_darcs_status}) {
    EXPECT_FALSE(detector(""));
  }
}

// Two field lines make svn info; one line naming two fields counts once.
TEST(VcsBlockDetectorTest, PrefixedLinesCountEachLineOnce) {
  // The line begins with one field and merely mentions the other, so it counts as one of the two
  // that are needed.
  EXPECT_FALSE(looks_like_svn_info("Path: URL: x\n"));
  // Spaces or a tab in front of a field name do not stop the line from counting.
  EXPECT_TRUE(looks_like_svn_info("  Path: .\n\tURL: x\n"));
}


// Annotation rows as each tool prints them (real output), and texts of other
// tools whose lines come close: numbered lines, grep -n of one file, cat -n.
TEST(VcsAnnotationTest, ToolOfTheOpeningRows) {
  // A separate row type, because the function under test answers with a tool instead of a boolean.
  // Each positive row thus also checks that no other tool's pattern claims the text first.
  struct Case {
    const char* name;
    const char* text;
    // An empty optional means that the text must not be taken for an annotation of any tool.
    std::optional<VcsTool> want;
  };
  // The near misses differ from real rows in small ways. Plain hg rows read 0, 0, 3, repeating and
  // skipping numbers, while the refused list and the grep output count up by one. ClockLines has
  // the end of a dated hg row but no user or revision. CatN has a tab where svn prints a user
  // name. OneRow is a proper svn row, yet one row alone is not enough. In the second svn row the
  // code itself contains `main.c:3:`, which must not turn the text into hg output. Bzr leaves its
  // columns blank on a continued revision, so a row may start with spaces up to the bar.
  const Case cases[] = {
      {"Svn", "     1       root import os\n     2       root main.c:3: error: x\n     2 alexandrina x = 1\n", VcsTool::kSvn},
      {"Hg", "0: import os\n0: \n3: x = 1\n", VcsTool::kHg},
      {"HgUser", "ada 0: import os\nada 1: y\nbob 1: z\n", VcsTool::kHg},
      {"HgDated", "omar 0 43cbcfb14a80 Fri Dec 11 11:01:00 2026 +0000: import os\n"
                  "omar 0 43cbcfb14a80 Fri Dec 11 11:01:00 2026 +0000: \n"
                  "nora 3 9a1e0c2b7d44 Mon Dec 14 14:04:00 2026 +0000: x = 1\n", VcsTool::kHg},
      {"Bzr", "1    ada@exa | import os\n             | \n22   ada@exa | x = 1\n", VcsTool::kBzr},
      {"BzrLong", "1   omar@example.org     20261217 | import os\n                                  | \n"
                  "2   nora@example.org     20261218 | x = 1\n", VcsTool::kBzr},
      {"FossilBlame", "cafe4c0fe4 2026-12-17          omar: import os\ncafe4c0fe4 2026-12-17          omar: \n"
                      "245fc3a82d 2026-12-18          lena: x = 1\n", VcsTool::kFossil},
      // Numbered rows: hg's rows would take these columns too.
      {"FossilAnnotate", "1f6da68225 2026-12-17     1: import os\na44d4100db 2026-12-17     2: import sys\n"
                         "1f6da68225 2026-12-17     3: \n", VcsTool::kFossil},
      {"ClockLines", "10:01:00 2026 +0000: a\n10:02:00 2026 +0000: b\n10:03:00 2026 +0000: c\n", std::nullopt},
      {"Cvs", "Annotations for a.py\n***************\n1.1          (root     17-Dec-26): import os\n"
              "1.2          (root     17-Dec-26): \n", VcsTool::kCvs},
      {"Darcs", "Created patch index.\n1: patch a8b524598cc1d0c15fb25efc5aabc2d05200cd5d\nAuthor: Ada <a@x.test>\n", VcsTool::kDarcs},
      {"NumberedList", "1: first\n2: second\n3: third\n", std::nullopt},
      {"GrepOneFile", "9:    x = 1\n10:    y = 2\n11:    z = 3\n", std::nullopt},
      {"CatN", "     1\timport os\n     2\tx = 1\n", std::nullopt},
      {"TableWithBars", "name | value\nport | 80\n", std::nullopt},
      {"OneRow", "     1       root import os\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // The name is streamed into the message here, since without it a failure would not tell which
    // text was misjudged.
    EXPECT_EQ(annotation_tool(c.text), c.want) << c.name;
  }
}

}  // namespace
}  // namespace brevitron::vcs
