// Every parser of every tool module is reached through the routing with the
// AI-compact switch on: the block is compressed as the dispatcher would, on a
// system whose "vcs" command route names the tools, and the parser that read
// it is the one made for its subcommand.

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/vcs_bzr_plugin/parser.hpp"
#include "plugins/vcs_cvs_plugin/parser.hpp"
#include "plugins/vcs_darcs_plugin/parser.hpp"
#include "plugins/vcs_fossil_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_hg_plugin/parser.hpp"
#include "plugins/vcs_p4_plugin/parser.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "plugins/vcs_svn_plugin/parser.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace brevitron {
namespace {

using testing::read_test_data;

// One route holds the command words of all eight tools that cases() has rows for. A group of rows
// for a further tool would need its word added here, since the test installs no other route.
RunRouteCapability vcs_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"git", "svn", "hg", "p4", "cvs", "bzr", "fossil", "darcs"};
  return route;
}

// One row of the table: an input block and the type of the parser that has to run on it. The name
// only labels a failure.
struct ReachCase {
  const char* name;
  std::string input;
  // A type_index can be copied, kept in a vector and compared with ==, which the search in the
  // trace relies on. It has no default value, so a row that leaves out its parser does not
  // compile.
  std::type_index parser;
};

// Turns a parser class into the value that the trace is searched for. The typeid of a type needs
// no instance, so no parser is built here, and the type_info it yields converts to type_index on
// return. The class must be complete, hence the parser headers above.
template <typename Parser>
std::type_index of() {
  return typeid(Parser);
}

// Reads a stored sample at once. The whole table is therefore in memory before the first block is
// compressed.
std::string data(std::string_view dir, std::string_view file) { return read_test_data(dir, file); }

// Builds the table by hand, so a new parser is not covered until it gets a row here. The
// using-directives open eight namespaces at once; this works because the parser names carry their
// tool, as in GitDiffParser, HgDiffParser and SvnDiffParser. An inline input opens with its
// command line, as "hg transplant 3" does, followed by the output if the row has one.
std::vector<ReachCase> cases() {
  using namespace vcs_git;
  using namespace vcs_hg;
  using namespace vcs_svn;
  using namespace vcs_p4;
  using namespace vcs_cvs;
  using namespace vcs_bzr;
  using namespace vcs_darcs;
  using namespace vcs_fossil;
  // The fields are positional: label, input, expected parser. Four rows (GitRestore, HgArchive,
  // SvnRelocate, CvsEdit) consist of the command line alone, so nothing but that line can lead to
  // their parser.
  return {
      // git
      {"GitStatus", data("vcs_git", "status_long.txt"), of<GitStatusParser>()},
      {"GitDiff", data("vcs_git", "diff.txt"), of<GitDiffParser>()},
      {"GitShow", data("vcs_git", "show.txt"), of<GitShowParser>()},
      {"GitLog", data("vcs_git", "log_full.txt"), of<GitLogParser>()},
      {"GitBlame", data("vcs_git", "blame.txt"), of<GitBlameParser>()},
      {"GitRm", data("vcs_git", "rm.txt"), of<GitRmParser>()},
      {"GitTag", data("vcs_git", "tag_list.txt"), of<GitTagParser>()},
      {"GitRemote", data("vcs_git", "remote_verbose.txt"), of<GitRemoteParser>()},
      {"GitMerge", data("vcs_git", "merge_conflict.txt"), of<GitMergeParser>()},
      {"GitRebase", data("vcs_git", "rebase.txt"), of<GitRebaseParser>()},
      {"GitFetch", data("vcs_git", "fetch.txt"), of<GitFetchParser>()},
      {"GitPush", data("vcs_git", "push.txt"), of<GitPushParser>()},
      {"GitPull", data("vcs_git", "pull.txt"), of<GitPullParser>()},
      {"GitReset", data("vcs_git", "reset.txt"), of<GitResetParser>()},
      {"GitRestore", "git restore src/main.rs\n", of<GitRestoreParser>()},
      {"GitSwitch", data("vcs_git", "switch_new.txt"), of<GitSwitchParser>()},
      {"GitBranch", data("vcs_git", "branch_verbose.txt"), of<GitBranchParser>()},
      {"GitCheckout", data("vcs_git", "checkout_main.txt"), of<GitCheckoutParser>()},
      {"GitBisect", data("vcs_git", "bisect_bad.txt"), of<GitBisectParser>()},
      {"GitClean", data("vcs_git", "clean.txt"), of<GitCleanParser>()},
      {"GitSubmodule", data("vcs_git", "submodule_update.txt"), of<GitSubmoduleParser>()},
      {"GitCherryPick", data("vcs_git", "cherry_pick_conflict.txt"), of<GitCherryPickParser>()},
      {"GitRevert", data("vcs_git", "revert.txt"), of<GitRevertParser>()},
      {"GitStash", "git stash list\nstash@{0}: WIP on main: 2584cf7 Retry scheduled jobs\n", of<GitStashParser>()},
      // hg
      {"HgArchive", "hg archive -t tgz ../release.tgz\n", of<HgArchiveParser>()},
      {"HgBackout", data("vcs_hg", "backout.txt"), of<HgBackoutParser>()},
      {"HgBookmarks", data("vcs_hg", "bookmarks.txt"), of<HgBookmarksParser>()},
      {"HgBranches", data("vcs_hg", "branches.txt"), of<HgBranchesParser>()},
      {"HgClone", data("vcs_hg", "clone.txt"), of<HgCloneParser>()},
      {"HgCommit", data("vcs_hg", "commit_verbose.txt"), of<HgCommitParser>()},
      {"HgConfig", data("vcs_hg", "config.txt"), of<HgConfigParser>()},
      {"HgCopy", data("vcs_hg", "copy.txt"), of<HgCopyParser>()},
      {"HgDiff", data("vcs_hg", "diff.txt"), of<HgDiffParser>()},
      {"HgHeads", data("vcs_hg", "heads.txt"), of<HgHeadsParser>()},
      {"HgIdentify", data("vcs_hg", "identify.txt"), of<HgIdentifyParser>()},
      {"HgIncoming", data("vcs_hg", "incoming.txt"), of<HgIncomingParser>()},
      {"HgLog", data("vcs_hg", "log.txt"), of<HgLogParser>()},
      {"HgMerge", data("vcs_hg", "merge.txt"), of<HgMergeParser>()},
      {"HgMove", data("vcs_hg", "move.txt"), of<HgMoveParser>()},
      {"HgOutgoing", data("vcs_hg", "outgoing.txt"), of<HgOutgoingParser>()},
      {"HgParents", data("vcs_hg", "parents.txt"), of<HgParentsParser>()},
      {"HgPaths", data("vcs_hg", "paths.txt"), of<HgPathsParser>()},
      {"HgPhase", data("vcs_hg", "phase.txt"), of<HgPhaseParser>()},
      {"HgPull", data("vcs_hg", "pull.txt"), of<HgPullParser>()},
      {"HgPurge", data("vcs_hg", "purge.txt"), of<HgPurgeParser>()},
      {"HgPush", data("vcs_hg", "push.txt"), of<HgPushParser>()},
      {"HgRollback", data("vcs_hg", "rollback.txt"), of<HgRollbackParser>()},
      {"HgShelve", data("vcs_hg", "shelve.txt"), of<HgShelveParser>()},
      {"HgStatus", data("vcs_hg", "status.txt"), of<HgStatusParser>()},
      {"HgSummarize", "hg summarize\nparent: 1:6253ec550a57 tip\nbranch: default\n", of<HgSummarizeParser>()},
      {"HgTag", data("vcs_hg", "tag.txt"), of<HgTagParser>()},
      {"HgTransplant", "hg transplant 3\napplying 6253ec550a57\n", of<HgTransplantParser>()},
      {"HgUpdate", data("vcs_hg", "update.txt"), of<HgUpdateParser>()},
      {"HgVerify", data("vcs_hg", "verify.txt"), of<HgVerifyParser>()},
      // svn
      {"SvnCleanup", data("vcs_svn", "cleanup.txt"), of<SvnCleanupParser>()},
      {"SvnDiff", data("vcs_svn", "diff.txt"), of<SvnDiffParser>()},
      {"SvnExport", data("vcs_svn", "export.txt"), of<SvnExportParser>()},
      {"SvnInfo", data("vcs_svn", "info.txt"), of<SvnInfoParser>()},
      {"SvnList", data("vcs_svn", "list_verbose.txt"), of<SvnListParser>()},
      {"SvnLock", data("vcs_svn", "lock.txt"), of<SvnLockParser>()},
      {"SvnLog", data("vcs_svn", "log.txt"), of<SvnLogParser>()},
      {"SvnProp", data("vcs_svn", "proplist.txt"), of<SvnPropParser>()},
      {"SvnRelocate", "svn relocate file:///srv/new/trunk\n", of<SvnRelocateParser>()},
      {"SvnResolve", "svn resolve --accept working src/main.c\nResolved conflicted state of 'src/main.c'\n",
       of<SvnResolveParser>()},
      {"SvnRevert", data("vcs_svn", "revert.txt"), of<SvnRevertParser>()},
      {"SvnStatus", data("vcs_svn", "status.txt"), of<SvnStatusParser>()},
      {"SvnSwitch", data("vcs_svn", "switch.txt"), of<SvnSwitchParser>()},
      {"SvnUnlock", data("vcs_svn", "unlock.txt"), of<SvnUnlockParser>()},
      {"SvnUpdate", data("vcs_svn", "update.txt"), of<SvnUpdateParser>()},
      // p4
      {"P4Dirs", "p4 dirs //depot/proj/*\n//depot/proj/main\n//depot/proj/rel\n", of<P4DirsParser>()},
      {"P4Info", data("vcs_p4", "info.txt"), of<P4InfoParser>()},
      {"P4Labels", "p4 labels\nLabel rel-1.0 2024/01/05 'Created by alice. '\n", of<P4LabelsParser>()},
      {"P4Resolve", "p4 resolve -am\n//ws/src/a.c - merging //depot/src/a.c#3\nDiff chunks: 1 yours + 0 theirs\n",
       of<P4ResolveParser>()},
      {"P4Revert", "p4 revert //depot/src/a.c\n//depot/src/a.c#3 - was edit, reverted\n", of<P4RevertParser>()},
      {"P4Unshelve", "p4 unshelve -s 48213\n//depot/src/a.c#3 - unshelved, opened for edit\n",
       of<P4UnshelveParser>()},
      {"P4Where", "p4 where //depot/src/a.c\n//depot/src/a.c //ws/src/a.c /home/a/ws/src/a.c\n", of<P4WhereParser>()},
      // cvs
      {"CvsCommit", data("vcs_cvs", "real_commit.txt"), of<CvsCommitParser>()},
      {"CvsEdit", "cvs edit src/main.c\n", of<CvsEditParser>()},
      {"CvsTag", data("vcs_cvs", "real_tag.txt"), of<CvsTagParser>()},
      {"CvsUpdate", data("vcs_cvs", "real_update.txt"), of<CvsUpdateParser>()},
      // bzr
      {"BzrBranch", data("vcs_bzr", "branch.txt"), of<BzrBranchParser>()},
      {"BzrDiff", data("vcs_bzr", "diff.txt"), of<BzrDiffParser>()},
      {"BzrMerge", data("vcs_bzr", "merge.txt"), of<BzrMergeParser>()},
      {"BzrPull", data("vcs_bzr", "pull.txt"), of<BzrPullParser>()},
      {"BzrPush", "bzr push ../public\nPushed up to revision 2.\n", of<BzrPushParser>()},
      {"BzrResolve", "bzr resolve src/a.c\n1 conflict resolved, 0 remaining\n", of<BzrResolveParser>()},
      // darcs
      {"DarcsAmend", "darcs amend -a -p Fix\nFinished amending patch:\nFix parser crash\n", of<DarcsAmendParser>()},
      {"DarcsDiff", data("vcs_darcs", "diff.txt"), of<DarcsDiffParser>()},
      {"DarcsObliterate", "darcs obliterate -a -p Fix\nFinished obliterating.\n", of<DarcsObliterateParser>()},
      {"DarcsRecord", data("vcs_darcs", "record.txt"), of<DarcsRecordParser>()},
      {"DarcsStatus", "darcs status\nM ./src/parser.c -1 +2\n", of<DarcsStatusParser>()},
      {"DarcsWhatsnew", data("vcs_darcs", "whatsnew.txt"), of<DarcsWhatsnewParser>()},
      // fossil
      {"FossilChanges", data("vcs_fossil", "changes.txt"), of<FossilChangesParser>()},
      {"FossilDiff", data("vcs_fossil", "diff.txt"), of<FossilDiffParser>()},
      {"FossilMerge", "fossil merge trunk\nUPDATE src/main.c\n", of<FossilMergeParser>()},
      {"FossilStash", "fossil stash save -m wip\nstash 1 saved\n", of<FossilStashParser>()},
      {"FossilSync", "fossil sync\nRound-trips: 1   Artifacts sent: 0  received: 2\n", of<FossilSyncParser>()},
      {"FossilTimeline", data("vcs_fossil", "timeline.txt"), of<FossilTimelineParser>()},
      {"FossilUndo", "fossil undo\nUNDO src/main.c\n", of<FossilUndoParser>()},
  };
}

// Lists the parsers that ran, for the failure message only. Each name is followed by a space, and
// an empty list reads "none", so a block that reached no parser can be told from one that reached
// the wrong one.
std::string names(const std::vector<std::type_index>& parsers) {
  std::string out;
  for (const std::type_index& parser : parsers) {
    // Zero after the call means the name was decoded; with another value the raw type name is
    // printed instead.
    int status = 0;
    // With a null buffer the library allocates the result itself, and the caller has to free it.
    char* name = abi::__cxa_demangle(parser.name(), nullptr, nullptr, &status);
    out += status == 0 ? name : parser.name();
    out += ' ';
    // When decoding fails the pointer is null, and free accepts null, so both outcomes take this
    // path.
    std::free(name);
  }
  // The text is empty only when the list was, because each parser adds at least its space.
  return out.empty() ? "none" : out;
}

// Checks that the expected parser is among those that ran, not that it ran alone: a block may pass
// through several parsers and still satisfy its row.
TEST(AiRoutingParsersTest, EveryParserIsReachedThroughTheRouting) {
  // The scope needs a name. An unnamed temporary would be destroyed at the end of this statement,
  // before the first block is compressed.
  const ScopedRouteCapabilities scope({vcs_route()});
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  for (const ReachCase& c : cases()) {
    SCOPED_TRACE(c.name);
    // No profile: the command line and the block's lines alone pick the route.
    const vcs::ScopedAiCompact on(true, 0);
    // Built anew for each row and before the block is compressed. With one trace around the whole
    // loop, a parser run for an earlier row could satisfy a later one.
    const vcs_kit::ScopedParserTrace trace;
    // Each row gets its own dictionary, so paths recorded for one sample cannot change how the
    // next one is written.
    const CompressResult result = testing_support::compress_once(plugin, c.input, std::make_shared<DictionaryManager>());
    // A failed ASSERT leaves the test function, so the rows after this one are not run; a missing
    // parser below is only recorded and the loop goes on.
    ASSERT_EQ(result.tokens.size(), 1u);
    // This reference points into the trace, which lives until the end of the same loop turn, as
    // long as the reference is used.
    const std::vector<std::type_index>& ran = trace.parsers();
    // Null when the result has no metadata or no "mode" entry; the message then prints "-". The
    // mode helps to explain a failure and is not itself checked.
    const std::string* mode = result.metadata ? result.metadata->find("mode") : nullptr;
    // Both sides are type_index values, so the search compares types and not their printed names.
    EXPECT_TRUE(std::find(ran.begin(), ran.end(), c.parser) != ran.end())
        << "route " << (mode != nullptr ? *mode : "-") << ", parsers run: " << names(ran);
  }
}

}  // namespace
}  // namespace brevitron
