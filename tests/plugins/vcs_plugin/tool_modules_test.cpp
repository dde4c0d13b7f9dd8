// The tool modules' own block tests: those that read only the subcommand, the
// code-hosting command-line tests, and the hg, svn and p4 content rules, each
// with and without a "vcs" route.

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/vcs_az_plugin/az_compact.hpp"
#include "plugins/vcs_bitbucket_plugin/bitbucket_compact.hpp"
#include "plugins/vcs_bzr_plugin/bzr_compact.hpp"
#include "plugins/vcs_cvs_plugin/cvs_compact.hpp"
#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"
#include "plugins/vcs_gerrit_plugin/gerrit_compact.hpp"
#include "plugins/vcs_gh_plugin/gh_compact.hpp"
#include "plugins/vcs_glab_plugin/glab_compact.hpp"
#include "plugins/vcs_hg_plugin/hg_compact.hpp"
#include "plugins/vcs_p4_plugin/p4_compact.hpp"
#include "plugins/vcs_repo_plugin/repo_compact.hpp"
#include "plugins/vcs_svn_plugin/svn_compact.hpp"

#include <gtest/gtest.h>

namespace brevitron {
namespace {

using Detector = bool (*)(std::string_view);

// Holds one table of sample blocks and runs it through the tools' block detectors twice, under two
// different sets of installed route capabilities. Each row pairs a detector function with a text
// and one expected answer per run. Both tests first keep a scoped capability object in a local
// variable, then loop over the table, so the setting stays in force for every call. After the loop
// they check subcommand reading directly, with calls whose signature or input the table does not
// cover.
struct ModuleCase {
  const char* name;
  // A plain function pointer, so a row can only name a free function that takes a string view and
  // returns bool.
  Detector detector;
  // Turned into a string view at the call, which measures up to the first NUL, so a sample with a
  // NUL byte inside would be cut there.
  const char* text;
  // The tools are known by their own program words, so a block reads the
  // same with only the built-in capability as with a "vcs" route.
  bool without_route;  // only the built-in capability
  // Equal to without_route in every row, so a detector that began to depend on the route would
  // fail in one test and pass in the other.
  bool with_route;     // a "vcs" route naming every tool
};

ScopedRouteCapabilities vcs_route() {
  RunRouteCapability route;
  route.name = "vcs";
  // The code-hosting words (gh, glab, az, bitbucket, gerrit, repo) are not in this list, yet their
  // rows must still match under the route.
  route.route.command_keywords = {"hg", "svn", "p4", "cvs", "darcs", "bzr", "fossil"};
  // Returned as a temporary, so it is built straight into the caller's variable and lives as long
  // as that variable. A caller that dropped the result would run without the route.
  return ScopedRouteCapabilities({route});
}

// Many rows come in pairs that fix a rule's edge. For the svn list, "5 alice Jan 01 file.c" has
// five words and matches, while "5 alice Jan file.c" has four and does not. For hg heads,
// "changeset:" must open the text, so one leading line break refuses it, though the hg log rule
// accepts the word on a later, indented line. Keep both halves of a pair when changing a row.
const ModuleCase kCases[] = {
    {"CvsLog", vcs_cvs::is_cvs_log_block, "cvs log src/a.c\nrevision 1.2\n", true, true},
    {"CvsStatus", vcs_cvs::is_cvs_status_block, "cvs -q update\nM a.c\n", true, true},
    {"CvsStatusOtherSub", vcs_cvs::is_cvs_status_block, "cvs diff\n", false, false},
    {"DarcsLog", vcs_darcs::is_darcs_log_block, "darcs changes --last 2\n", true, true},
    {"DarcsStatus", vcs_darcs::is_darcs_status_block, "darcs whatsnew -s\nM ./a.hs\n", true, true},
    {"BzrLog", vcs_bzr::is_bzr_log_block, "bzr push\n", true, true},
    {"BzrStatus", vcs_bzr::is_bzr_status_block, "bzr st\nmodified:\n  a\n", true, true},
    {"FossilLog", vcs_fossil::is_fossil_log_block, "fossil timeline -n 3\n", true, true},
    {"FossilStatus", vcs_fossil::is_fossil_status_block, "fossil changes\nEDITED a.c\n", true, true},
    {"SvnStatus", vcs_svn::is_svn_status_block, "svn status\nM       trunk/a.c\n", true, true},
    {"SvnLogSub", vcs_svn::is_svn_log_block, "svn merge ^/branches/x\n", true, true},
    {"SvnLogLine", vcs_svn::is_svn_log_block, "r5 | bob | 2024 | 1 line\n", true, true},
    {"SvnLogNoSpacedBar", vcs_svn::is_svn_log_block, "r5|bob\n", false, false},
    {"SvnInfo", vcs_svn::is_svn_info_block, "Relative URL: ^/trunk\n", true, true},
    {"SvnListSlash", vcs_svn::is_svn_list_block, "trunk/\n", true, true},
    {"SvnListFiveWords", vcs_svn::is_svn_list_block, "5 alice Jan 01 file.c\n", true, true},
    {"SvnListFourWords", vcs_svn::is_svn_list_block, "5 alice Jan file.c\n", false, false},
    {"SvnProp", vcs_svn::is_svn_prop_block, "Properties on 'trunk':\n", true, true},
    {"SvnBlame", vcs_svn::is_svn_blame_block, "  1042 jsmith x\n", true, true},
    {"SvnBlameWordAlone", vcs_svn::is_svn_blame_block, "1042\n", false, false},
    {"HgHeadsFirstByte", vcs_hg::is_hg_heads_block, "changeset:   5:abc\n", true, true},
    {"HgHeadsBlankFirst", vcs_hg::is_hg_heads_block, "\nchangeset:   5:abc\n", false, false},
    {"HgHeadsSub", vcs_hg::is_hg_heads_block, "hg heads\n\nchangeset: 5\n", true, true},
    {"HgParents", vcs_hg::is_hg_parents_block, "changeset:   5:abc\n", true, true},
    {"HgLogAnywhere", vcs_hg::is_hg_log_block, "x\n changeset: 5\n", true, true},
    {"HgDiff", vcs_hg::is_hg_diff_block, "diff -r abc src/a.c\n", true, true},
    {"HgIncoming", vcs_hg::is_hg_incoming_block, "comparing with default\n", true, true},
    {"HgOutgoing", vcs_hg::is_hg_outgoing_block, "searching for changes\n", true, true},
    {"HgStatusLetter", vcs_hg::is_hg_status_block, "M src/a.c\n", true, true},
    {"HgStatusWithDiff", vcs_hg::is_hg_status_block, "M src/a.c\ndiff -r abc a.c\n", false, false},
    {"HgStatusSub", vcs_hg::is_hg_status_block, "hg summary\nparent: 1\n", true, true},
    {"P4InfoOneLine", vcs_p4::is_p4_info_block, "Server address: ssl:perforce:1666\n", true, true},
    {"P4FstatNoSpace", vcs_p4::is_p4_fstat_block, "... depotFile//depot/a\n", true, true},
    {"P4LabelsBy", vcs_p4::is_p4_labels_block, "Label release1 2024/01/01 'Created by admin.'\n", true, true},
    {"P4LabelsNoBy", vcs_p4::is_p4_labels_block, "Label release1 2024/01/01 'Created.'\n", false, false},
    {"P4Opened", vcs_p4::is_p4_opened_block, "//depot/a.c#3 - edit default change (text)\n", true, true},
    {"P4OpenedDots", vcs_p4::is_p4_opened_block, "... //depot/a.c#3 - add change 5\n", true, true},
    {"P4OpenedSub", vcs_p4::is_p4_opened_block, "p4 opened\n", true, true},
    {"P4Changes", vcs_p4::is_p4_changes_block, "Change 5 on 2024/01/01 by a@b\n", true, true},
    {"Gh", vcs_gh::is_gh_log_block, "  gh pr list\n", true, true},
    {"GhCapitals", vcs_gh::is_gh_log_block, "GH pr list\n", false, false},
    {"Ghq", vcs_gh::is_gh_log_block, "ghq get\n", false, false},
    {"GhSecondLine", vcs_gh::is_gh_log_block, "x\ngh pr list\n", false, false},
    {"Glab", vcs_glab::is_glab_log_block, "\nglab mr list\n", true, true},
    {"Az", vcs_az::is_az_log_block, "az repos pr list\n", true, true},
    {"Bitbucket", vcs_bitbucket::is_bitbucket_log_block, "bitbucket pr list\n", true, true},
    {"Gerrit", vcs_gerrit::is_gerrit_log_block, "gerrit query status:open\n", true, true},
    {"Repo", vcs_repo::is_repo_log_block, "repo status\n", true, true},
};

TEST(ToolModuleDetectorTest, WithoutARoute) {
  // Installed explicitly, so the expected answers do not rest on whatever capabilities were active
  // before.
  const ScopedRouteCapabilities installed(builtin_run_route_capabilities());
  for (const ModuleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, with the trace
    // naming the row that failed.
    EXPECT_EQ(c.detector(c.text), c.without_route);
  }
  EXPECT_EQ(vcs_hg::hg_subcommand_from_raw("hg log"), "log");
  EXPECT_TRUE(vcs_p4::p4_subcommand_is("p4 where", "where"));
}

TEST(ToolModuleDetectorTest, WithAVcsRoute) {
  const ScopedRouteCapabilities route = vcs_route();
  for (const ModuleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.detector(c.text), c.with_route);
  }
  // The leading line break and blanks are skipped, "Log" is lowercased and the "-l 2" after it is
  // ignored, which leaves "log".
  EXPECT_EQ(vcs_hg::hg_subcommand_from_raw("\n  hg Log -l 2\n"), "log");
  EXPECT_EQ(vcs_svn::svn_subcommand_from_raw("svn info"), "info");
  // The flag -c is passed over but its value is not, so "ws" is taken as the subcommand and
  // "where" is not reached.
  EXPECT_TRUE(vcs_p4::p4_subcommand_is("p4 -c ws where //depot/a", "ws"));
  // Here the flag carries its value in the same word, so skipping "-z3" leads straight to "tag",
  // which counts as a log subcommand.
  EXPECT_TRUE(vcs_cvs::is_cvs_log_block("cvs -z3 tag rel"));
}

}  // namespace
}  // namespace brevitron
