/*
 * Checks the parsers for bisect, clean, submodule, cherry-pick, revert and stash by their records,
 * their document kind and their finished text for real samples. A last test then runs these and
 * the parsers for the other git commands over damaged and very large input. That test looks only
 * at termination and output size, so the wording is pinned by the tables before it.
 */
#include "plugins/vcs_git_plugin/parser.hpp"

#include "plugins/vcs_git_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brevitron::vcs_git {
namespace {

using testing::expect_records;
using testing::expect_samples;
using testing::ParserCase;
using testing::use;

// The short bisect form needs a "roughly" part; without one the line stays as written. The count
// is the first number that can be read, and a leading plus is accepted, so "+5" gives 5. Where no
// count comes first, as with "x" or the oversized number, the 2 of "roughly 2 steps" is the first
// readable one and fills both places: "2 left (~2)".
TEST(GitHistoryParsersTest, Forms) {
  // A submodule summary of eight commits keeps five and ends with the marker; the header still
  // says (8), so the reader can tell how many were cut. Clean separates what was removed, "D",
  // from what only would be, "?". Cherry-pick drops sentences it does not know, such as "Done",
  // but keeps "From", ref lines and the branch.
  const std::vector<ParserCase> cases = {
      {"Bisecting", use<GitBisectParser>(),
       "git bisect bad\nBisecting: 3 revisions left to test after this (roughly 2 steps)\nhint: x\n"
       "Bisecting: 3 revisions left to test after this\nBisecting: +5 revisions (roughly +1 step)\n"
       // A count too large for 64 bits is passed over like any other word.
       "Bisecting: 99999999999999999999 left (roughly 2 steps)\n"
       "We are now on branch 'main'\nBisecting: x (roughly 2 steps)\n",
       "Bisecting: 3 left (~2)\nBisecting: 3 revisions left to test after this\nBisecting: 5 left (~1)\n"
       "Bisecting: 2 left (~2)\nBR:main\nBisecting: 2 left (~2)"},
      {"BisectBranchNeedsQuote", use<GitBisectParser>(), "We are now on branch 'main\n1a2b is the first bad commit\n",
       "We are now on branch 'main\n1a2b is the first bad commit"},
      {"Clean", use<GitCleanParser>(),
       "git clean -n\nRemoving build/\nWould remove tmp.log\nDry run complete.\nother\n", "D build/\n? tmp.log\nother"},
      {"SubmoduleForms", use<GitSubmoduleParser>(),
       "git submodule update\nSubmodule path 'lib/x': checked out 'a1b2c3d4e5f6'\n"
       "Submodule 'lib' (https://h/lib.git) registered for path 'lib'\nSubmodule 'open\nSubmodule other\n",
       "lib/x @a1b2c3d4e5f6\nlib  (https://h/lib.git) registered for path 'lib'\nSubmodule 'open\nSubmodule other"},
      {"SubmoduleSummaryCut", use<GitSubmoduleParser>(),
       "* lib 1...2 (8):\n  < c8\n  < c7\n  < c6\n  < c5\n  < c4\n  < c3\n  > c2\n  < c1\n",
       "* lib 1...2 (8):\n< c8\n< c7\n< c6\n< c5\n< c4\n<TRUNCATED>"},
      {"CherryPick", use<GitCherryPickParser>(),
       "git cherry-pick x\nAuto-merging   src/a.rs\nCONFLICT (content): Merge conflict in src/a.rs\n"
       "error: could not apply 1a2b3c4... Subject\nDone\nSome other sentence here\nFrom host:a\nTo host:b\n"
       "[main 1a2b3c4] Subject\n   1a..2b  main -> main\nOn branch main\nhint: x\n",
       "Auto-merging src/a.rs\n!CONFLICT:src/a.rs\n!error:could not apply 1a2b3c4... Subject\nFrom host:a\n"
       "[main 1a2b3c4] Subject\n1a..2b  main -> main\nOn branch main"},
      {"RevertWithParent", use<GitRevertParser>(),
       "git revert x\n[main 9f8e7d6] Revert \"Subject\"\nReverted commit 1a2b3c4.\nmerge with parent 5d6e7f8 here\n",
       "[main 9f8e7d6] Revert \"Subject\"\nReverted commit 1a2b3c4 (parent 5d6e7f8)\nmerge with parent 5d6e7f8 here"},
      {"RevertCommittedOn", use<GitRevertParser>(),
       "with parent 5d6e7f8\nReverting commit 1a2b3c4::\nThis reverts commit 1a2b3c4.\n"
       "which was originally committed on 2024-01-05\nReverted commit 1a2b3c4.\nReverted commit 2b3c4d5\n"
       " 1 file changed, 1 insertion(+), 1 deletion(-)\n a.rs | 2 +-\nfatal: bad\n",
       "with parent 5d6e7f8\nReverting commit 1a2b3c4\nReverted commit 1a2b3c4 (was 20240105; parent 5d6e7f8)\n"
       "Reverted commit 2b3c4d5\n1 file, 1 ins, 1 del\na.rs | 2 +-\n!fatal:bad"},
      {"StashStatusComesLast", use<GitStashParser>(),
       "git stash pop\nOn branch main\n\tmodified:   src/a.rs\n"
       "Saved working directory and index state WIP on main: 1a2b Subject\n a.rs | 2 +-\n"
       " 2 files changed, 5 insertions(+), 1 deletion(-)\n",
       "Saved working directory and index state WIP on main: 1a2b Subject\na.rs | 2 +-\n2 files, 5 ins, 1 del\n"
       "BR:main\nM src/a.rs"},
      {"StashEchoIsCaseSensitive", use<GitStashParser>(), "GIT STASH\n", "<none>"},
  };
  // In the revert cases the parent is found before or after the "Reverted commit" line and is
  // attached to it, along with the date, written 20240105. The details go to 1a2b3c4 only; the
  // following 2b3c4d5 gets none. In the stash case the branch and the modified file come first in
  // the input but follow the message and the statistics in the result.
  expect_records(cases);
}

TEST(GitHistoryParsersTest, Kinds) {
  // The result is read without a test, so each input here must be one for which the parser returns
  // a document.
  EXPECT_EQ(GitBisectParser{}.parse("x")->kind, VcsDocKind::kLog);
  EXPECT_EQ(GitCleanParser{}.parse("x")->kind, VcsDocKind::kStatus);
  EXPECT_EQ(GitSubmoduleParser{}.parse("x")->kind, VcsDocKind::kLog);
  // A line this parser keeps is needed here, since it drops words it does not know.
  EXPECT_EQ(GitCherryPickParser{}.parse("On branch main")->kind, VcsDocKind::kLog);
  EXPECT_EQ(GitRevertParser{}.parse("x")->kind, VcsDocKind::kLog);
  EXPECT_EQ(GitStashParser{}.parse("On branch main")->kind, VcsDocKind::kLog);
}

TEST(GitHistoryParsersTest, RealOutput) {
  // The dry run and the real clean differ only in "?" against "D". Revert keeps its date line in
  // git's own format, unlike the log parser, and shortens the summary to "1 file, 1 ins, 1 del".
  // In the stash pop sample the status rows stand before the "Dropped" line, whose full hash stays
  // because it is the only way back to the dropped stash.
  const std::vector<ParserCase> cases = {
      {"bisect_start.txt", use<GitBisectParser>(), "",
       "git bisect start HEAD 6bb4e403b80e670c8497c0cb6c6641824f6771b6\nBisecting: 2 left (~1)\n"
       "[40795c4594486cc2762b15430a89bd150131e2db] Add a long text file"},
      {"clean_dry.txt", use<GitCleanParser>(), "", "git clean -n\n? scratch.txt"},
      {"clean.txt", use<GitCleanParser>(), "", "git clean -f\nD scratch.txt"},
      {"submodule_summary.txt", use<GitSubmoduleParser>(), "",
       "git submodule summary\n* lib/sub 292d742...6279149 (7):\n< sub change 8\n< sub change 7\n< sub change 6\n"
       "< sub change 5\n< sub change 4\n<TRUNCATED>"},
      {"cherry_pick_conflict.txt", use<GitCherryPickParser>(), "",
       "git cherry-pick feature\nAuto-merging src/lib.rs\n!CONFLICT:src/lib.rs\n"
       "!error:could not apply d739762... Swap the operands"},
      {"revert.txt", use<GitRevertParser>(), "",
       "git revert --no-edit HEAD\n[main c300f8c] Revert \"Wrap on overflow\"\nDate: Fri Jan 5 15:03:01 2024 +0100\n"
       "1 file, 1 ins, 1 del"},
      {"stash_push.txt", use<GitStashParser>(), "",
       "git stash\nSaved working directory and index state WIP on topic: da5405a Greet properly"},
      {"stash_show.txt", use<GitStashParser>(), "",
       "git stash show --stat\ndocs/notes.md |   1 -\n"
       "src/big.txt   | 260 +++++++++++++++++++++++++++++-----------------------------\n"
       "src/main.rs   |   5 +-\n3 files, 131 ins, 135 del"},
      {"stash_pop.txt", use<GitStashParser>(), "",
       "git stash pop\nBR:topic\n.D docs/notes.md\n.M src/big.txt\n.M src/main.rs\n? scratch.txt\n"
       "Dropped refs/stash@{0} (760b59dbc7d4fb5333831633d5371a9d5c95f113)"},
  };
  expect_samples(cases);
}

// Every parser returns a result on hostile input: one huge line, binary bytes,
// input cut inside a multi-byte character, and long runs of repeated forms.
TEST(GitParsersTest, HostileInputNeverBreaksAParser) {
  // A new parser has to be added to this list by hand to be covered.
  const std::vector<std::shared_ptr<const VcsParser>> parsers = {
      use<GitLogParser>(),       use<GitStatusParser>(),     use<GitDiffParser>(),    use<GitShowParser>(),
      use<GitBlameParser>(),     use<GitRmParser>(),         use<GitTagParser>(),     use<GitRemoteParser>(),
      use<GitMergeParser>(),     use<GitRebaseParser>(),     use<GitFetchParser>(),   use<GitPushParser>(),
      use<GitPullParser>(),      use<GitResetParser>(),      use<GitRestoreParser>(), use<GitSwitchParser>(),
      use<GitBranchParser>(),    use<GitCheckoutParser>(),   use<GitBisectParser>(),  use<GitCleanParser>(),
      use<GitSubmoduleParser>(), use<GitCherryPickParser>(), use<GitRevertParser>(),  use<GitStashParser>(),
  };
  std::string many_hashes = "git log --oneline\n";
  std::string many_remotes = "git remote -v\n";
  // The hashes run from abcdef0 to abcdef19999, so they are all distinct and 7 to 11 characters
  // long. The remotes give 40,000 lines over 20,000 names; a merge that scanned the earlier names
  // for each line would need some 400 million comparisons.
  for (int i = 0; i < 20000; ++i) {
    many_hashes += "abcdef" + std::to_string(i) + " subject\n";
    many_remotes += "r" + std::to_string(i) + " u (fetch)\nr" + std::to_string(i) + " u (push)\n";
  }
  // The input with zero bytes passes its length, 45, because the string would otherwise end at the
  // first of them, after eight characters; whoever edits the literal must count again. The "Dev"
  // line after it stops two bytes into a three-byte character. The accented words put six and
  // seven characters, 12 and 14 bytes, where a hash is expected, which catches a mix-up of bytes
  // and characters.
  const std::vector<std::string> inputs = {
      "",
      "\n\r\n \t\n",
      "commit " + std::string(1 << 20, 'a') + " (" + std::string(1 << 16, '(') + "\n",
      std::string("git log\n\0\xff\xfe commit \x80\x81\nAuthor: <\xc3\n(Dev \0 1) x\n", 45),
      "commit abcdef1\nAuthor: Dev \xe2\x82",
      "Date: a b c d e\n## ahead +\nBisecting: + - (roughly +)\nSubmodule path '\nrm '\n'\nCommit '\n",
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 HEAD@{0}: "
      "x\n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 (a b c d) e\n",
      many_hashes,
      many_remotes,
  };
  for (const auto& parser : parsers) {
    for (const std::string& input : inputs) {
      // The driver's header line may repeat a kept first line; nothing grows beyond that.
      const std::string out = process_parser(*parser, input);
      // The fixed 16 bytes matter for short input: an empty block may yield at most 16.
      EXPECT_LE(out.size(), 2 * input.size() + 16);
    }
  }
}

}  // namespace
}  // namespace brevitron::vcs_git
