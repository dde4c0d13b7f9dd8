#include "plugins/vcs_base/detectors.hpp"

#include <gtest/gtest.h>

namespace brevitron::vcs {
namespace {

struct DetectorCase {
  const char* name;
  bool (*detector)(std::string_view);
  const char* text;
  bool want;
};

TEST(VcsBlockDetectorTest, Table) {
  const DetectorCase cases[] = {
      {"GitStatusNeedsSpace", is_git_status_block, "all good on branch", false},
      {"GitStatusPhrase", is_git_status_block, "On branch main\n", true},
      {"GitStatusCaseless", is_git_status_block, "UNTRACKED FILES:\n", true},
      {"UnifiedDiffSvn", is_svn_diff_block, "@@ -1 +1 @@\n-a\n+b\n", true},
      {"UnifiedDiffHg", is_hg_diff_block, "@@ -1 +1 @@\n-a\n+b\n", true},
      {"UnifiedDiffGit", is_git_diff_block, "@@ -1 +1 @@\n-a\n+b\n", true},
      {"P4DirsAll", is_p4_dirs_block, "//depot/a\n\n//depot/b\n", true},
      {"P4DirsTabAllowed", is_p4_dirs_block, "//depot/a\t\n", true},
      {"P4DirsSpace", is_p4_dirs_block, "//depot/a\n//depot/my file\n", false},
      {"P4DirsBlank", is_p4_dirs_block, "\n  \n", false},
      {"SvnListDate", is_svn_list_block, "2024-01-15 alice 1234 trunk/\n", true},
      {"SvnListBadMonth", is_svn_list_block, "2024-1-15 alice 1234 trunk/\n", false},
      {"SvnListBare", is_svn_list_block, "branches/\n", true},
      {"CvsStatusLine", is_cvs_status_block, "M file.c\n", true},
      {"CvsStatusNoSpace", is_cvs_status_block, "Mfile.c\n", false},
      {"CvsStatusAlone", is_cvs_status_block, "M\n", false},
      {"SvnStatusWithoutMarkers", is_svn_status_block, "M       trunk/a.c\n", false},
      {"SvnStatusCheckedOut", is_svn_status_block, "A    trunk/src/a.c\nChecked out revision 7.\n", true},
      {"P4OpenedAnyDots", is_p4_opened_block, "x ... //depot/a\n", true},
      {"P4OpenedBareListing", is_p4_opened_block, "//depot/a.c#1 - edit default change (text)\n", false},
      {"GitLogSecondLine", is_git_log_block, "commit abc\ncommit 1234567\n", true},
      {"GitLogParenHash", is_git_log_block, "commit (1a2b3c4d)\n", true},
      {"GitLogUpperHash", is_git_log_block, "commit ABCDEF0123\n", true},
      {"GitLogShortHash", is_git_log_block, "commit 1a2b3c\n", false},
      {"GitLogNotHex", is_git_log_block, "commit g1a2b3c4\n", false},
      {"GitRebaseTodo", is_git_log_block, "git rebase -i HEAD~3\n", true},
      {"GitRebaseNoSpace", is_git_log_block, "git rebase -i\n", false},
      {"BzrLogAnyOrder", is_bzr_log_block, "committer: a\nREVNO: 3\n", true},
      {"BzrLogOnlyRevno", is_bzr_log_block, "revno: 3\n", false},
      {"NameOnlyMixed", is_git_name_only_or_status_block, "M src/a.c\nsrc/lib/b.c\n", true},
      {"NameOnlyProse", is_git_name_only_or_status_block, "M src/a.c\nthis is prose\n", false},
      {"NameOnlyEmpty", is_git_name_only_or_status_block, "\n\n", false},
      {"GitShowStat", is_git_show_block, "commit 1a2b3c4d\n 1 file changed, 2 insertions(+)\n", true},
      {"GitShowNeedsCommit", is_git_show_block, " 1 file changed\n", false},
      {"GitFragmentStatusPath", is_git_status_fragment, "\tmodified:   a.c\n", true},
      {"GitFragmentShort", is_git_status_fragment, " M src/app/main.c\n", true},
      {"GitFragmentShortBareName", is_git_status_fragment, " M main.c\n", false},
      {"GitFragmentHint", is_git_status_fragment, "  (use \"git restore <file>...\")\n", true},
      {"SvnLogLine", is_svn_log_block, "r12 | bob | date | 1 line\n", true},
      {"SvnInfoTwoPrefixes", is_svn_info_block, "Path: .\nURL: https://x/y\n", true},
      {"SvnInfoOnePrefix", is_svn_info_block, "Path: .\n", false},
      {"SvnPropLine", is_svn_prop_block, "Properties on 'trunk':\n", true},
      {"SvnBlameDigits", is_svn_blame_block, "  1042   jsmith int x;\n", true},
      {"SvnBlameTwoWords", is_svn_blame_block, "1042 jsmith\n", false},
      {"HgLogSummary", is_hg_log_block, "summary: fix\n", true},
      {"HgStatusLine", is_hg_status_block, "M src/scanner.py\n", true},
      {"P4InfoTwo", is_p4_info_block, "User name: a\nClient name: b\n", true},
      {"P4InfoOne", is_p4_info_block, "Server address: ssl:perforce:1666\n", false},
      {"P4FstatNeedsSpace", is_p4_fstat_block, "... depotFile//depot/a\n", false},
      {"P4FstatLine", is_p4_fstat_block, "... depotFile //depot/a\n", true},
      {"P4WhereLine", is_p4_where_block, "//depot/a //ws/a /home/u/ws/a\n", true},
      {"P4LabelsLine", is_p4_labels_block, "Label rel1 2024/01/01 'x'\n", true},
      {"P4ChangesLine", is_p4_changes_block, "Change 5 on 2024/01/01 by a@b 'x'\n", true},
      {"P4DescribeAffected", is_p4_describe_block, "Change 5 by a@b\n\nAffected files ...\n", true},
      {"P4DescribeNoChange", is_p4_describe_block, "Affected files ...\n", false},
      {"CvsLogLines", is_cvs_log_block, "revision 1.4\nDATE: 2024/01/01\n", true},
      {"CvsDiffLines", is_cvs_diff_block, "Index: a.c\n*** a.c\n", true},
      {"BzrDiffLines", is_bzr_diff_block, "=== modified file 'a'\n@@ -1 +1 @@\n", true},
      {"BzrStatusLine", is_bzr_status_block, "modified:\n  a.c\n", true},
      {"FossilLogLines", is_fossil_log_block, "12:00 [abc] x\n(USER: drh)\n", true},
      {"FossilDiffLines", is_fossil_diff_block, "Index: a.c\n+++ a.c\n", true},
      {"FossilStatusLine", is_fossil_status_block, "EDITED     src/a.c\n", true},
      {"DarcsLogLines", is_darcs_log_block, "Author: a\nDate: b\n", true},
      {"DarcsDiffLines", is_darcs_diff_block, "--- a\n+++ b\n", true},
      {"DarcsStatusLine", is_darcs_status_block, "A ./src/x.hs\n", true},
      {"DarcsStatusWord", is_darcs_status_block, "darcs whatsnew\n", true},
  };
  for (const DetectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.detector(c.text), c.want);
  }
}

TEST(VcsBlockDetectorTest, EmptyTextIsNothing) {
  for (auto* detector :
       {is_git_log_block, is_git_diff_block, is_git_show_block, is_git_status_block, is_git_status_fragment,
        is_git_name_only_or_status_block, is_svn_log_block, is_svn_diff_block, is_svn_info_block,
        is_svn_list_block, is_svn_prop_block, is_svn_blame_block, is_svn_status_block, is_hg_log_block,
        is_hg_diff_block, is_hg_status_block, is_p4_dirs_block, is_p4_info_block, is_p4_fstat_block,
        is_p4_where_block, is_p4_labels_block, is_p4_opened_block, is_p4_changes_block, is_p4_describe_block,
        is_cvs_log_block, is_cvs_diff_block, is_cvs_status_block, is_bzr_log_block, is_bzr_diff_block,
        is_bzr_status_block, is_fossil_log_block, is_fossil_diff_block, is_fossil_status_block,
        is_darcs_log_block, is_darcs_diff_block, is_darcs_status_block}) {
    EXPECT_FALSE(detector(""));
  }
}

TEST(VcsBlockDetectorTest, PrefixedLinesCountEachLineOnce) {
  EXPECT_FALSE(has_prefixed_lines("Path: URL: x\n", {"Path:", "URL:"}, 2));
  EXPECT_TRUE(has_prefixed_lines("  Path: .\n\tURL: x\n", {"Path:", "URL:"}, 2));
}

}  // namespace
}  // namespace brevitron::vcs
