/*
 * Checks the parsers for single git commands, from rm to branch, with hand-written input, with
 * blocks that hold little more than the command, and with samples of real output. The hand-written
 * cases compare the parser's records, which leave out the echoed command. The samples compare the
 * finished text, which has the command as its first line. A change to a parser therefore usually
 * has to agree with a case in both tables.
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

// The cases share some rules: the echoed command is no record, indentation goes, and the wanted
// text has no final newline. Hints differ by parser: rm, merge, push, checkout and branch drop
// them, while tag and switch keep them. A tag listing shows free text beside each name, so a line
// starting with "hint:" cannot be told from content there.
TEST(GitCommandParsersTest, Forms) {
  // Three lines name src/a.rs in different words and give one "D src/a.rs", while a path with an
  // unclosed quote stays as written. Remote rows merge only when name and URL both agree, and the
  // kinds are listed in the order met, so push before fetch gives "(push/fetch)" and a repeated
  // push adds nothing. A mirror with two URLs keeps two rows, as merging them would lose one
  // address.
  const std::vector<ParserCase> cases = {
      {"RmRepeatsOnce", use<GitRmParser>(),
       "git rm -r src\nrm 'src/a.rs'\nremove 'src/a.rs'\ndeleted: src/a.rs\nrm 'src/b.rs'\nrm 'open\nhint: x\n",
       "D src/a.rs\nD src/b.rs\nrm 'open"},
      {"RmSubcommandPrefixEcho", use<GitRmParser>(), "GIT RMX\nrm 'a'\n", "D a"},
      {"TagKeepsHints", use<GitTagParser>(), "git tag -n\nv1.0   First\nhint: x\n", "v1.0   First\nhint: x"},
      {"RemoteMergesKinds", use<GitRemoteParser>(),
       "git remote -v\norigin\thttps://h/r.git (push)\norigin\thttps://h/r.git (fetch)\norigin  https://h/r.git "
       "(push)\n",
       "origin https://h/r.git (push/fetch)"},
      {"RemoteDifferentPushUrl", use<GitRemoteParser>(), "mirror\t/a.git (fetch)\nmirror\t/b.git (push)\n",
       "mirror /a.git (fetch)\nmirror /b.git (push)"},
      {"RemoteWithoutUrlIsPlain", use<GitRemoteParser>(), "origin   (fetch)\nupstream\n", "origin (fetch)\nupstream"},
      {"Merge", use<GitMergeParser>(),
       "git merge topic\nAuto-merging     src/lib.rs\nCONFLICT (content): Merge conflict in src/lib.rs\n"
       "hint: x\nAutomatic merge failed; fix conflicts and then commit the result.\n",
       "Auto-merging src/lib.rs\n!CONFLICT:src/lib.rs\nAutomatic merge failed; fix conflicts and then commit the "
       "result."},
      {"Rebase", use<GitRebaseParser>(),
       "git rebase -i main\n# pick 1a2b3c4 Subject\nApplying:   Fix it\nerror: could not apply\n"
       "Successfully rebased and updated refs/heads/x.\nCurrent branch x is up to date.\n",
       "AP:Fix it\n!error:could not apply\nSuccessfully rebased and updated refs/heads/x.\n"
       "Current branch x is up to date."},
      // Every ref line stays: a new branch is as much a result as a moved one.
      {"FetchFirstHeaderAndRanges", use<GitFetchParser>(),
       "git fetch --all\nremote: Counting objects: 3\nFrom host:a\n   1a2b..3c4d  main -> origin/main\n"
       "From host:b\n * [new branch]      x -> origin/x\n",
       "From host:a\n1a2b..3c4d  main -> origin/main\n* [new branch]      x -> origin/x"},
      // A refused push says so; the server's address of a new change stays.
      {"PushRejectedAndRemoteAddress", use<GitPushParser>(),
       "git push origin main\nremote: Resolving deltas: 100% (3/3)\nremote:   https://h.example/c/p/+/12 Fix [NEW]\n"
       "To h.example:p.git\n ! [rejected]        main -> main (fetch first)\n"
       "error: failed to push some refs to 'h.example:p.git'\nhint: Updates were rejected\n",
       "remote: https://h.example/c/p/+/12 Fix [NEW]\nTo h.example:p.git\n! [rejected]        main -> main (fetch first)\n"
       "!error:failed to push some refs to 'h.example:p.git'"},
      {"Push", use<GitPushParser>(), "git push\nWriting objects: 100%\nTo host:r.git\n   1a2..3b4  main -> main\n",
       "To host:r.git\n1a2..3b4  main -> main"},
      {"Pull", use<GitPullParser>(),
       "git pull\nUpdating 1a2b..3c4d\nFast-forward\n a.rs | 2 +-\n 1 file changed, 1 insertion(+), 1 deletion(-)\n",
       "Updating 1a2b..3c4d\nFast-forward\na.rs | 2 +-\n1 file changed, 1 insertion(+), 1 deletion(-)"},
      // The range the branch moved over stays; the checkout's progress goes.
      {"PullCheckoutProgressGoes", use<GitPullParser>(), "Updating files: 100% (3/3), done.\nUpdating \n",
       "Updating"},
      {"Reset", use<GitResetParser>(),
       "git reset HEAD~1\nUnstaged changes after reset:\n M src/lib.rs\nCommit '0123456789abcdef' x\nGIT RESET\n",
       "M src/lib.rs\nCH:0123456789\nGIT RESET"},
      {"Restore", use<GitRestoreParser>(),
       "git restore a\nRestored path: src/a.rs\nDiscarded changes in  b.rs\nshort\n",
       "Restored: src/a.rs\nDiscarded: b.rs\nshort"},
      {"Switch", use<GitSwitchParser>(),
       "git switch -c x\nSwitched to a new branch 'x'\nSwitched to branch 'main'\n"
       "Previous HEAD position was 1a2b3c4 Subject\nhint: kept\nHEAD is now at 1a2b3c4 Subject\n",
       "BR:*x\nBR:main\nBR:prev@1a2b3c4\nhint: kept\nHEAD is now at 1a2b3c4 Subject"},
      {"Checkout", use<GitCheckoutParser>(),
       "git checkout main\nSwitched to branch 'main'\n  (use \"git push\" to publish)\nhint: gone\n", "BR:main"},
      {"Branch", use<GitBranchParser>(),
       "git branch -vv\n  main  da5405a [origin/main: ahead 2] Greet\n* topic    da5405a    Greet\nhint: x\n",
       "main da5405a [origin/main: ahead 2] Greet\n* topic da5405a Greet"},
  };
  // Fetch keeps the first "From" line and drops the second, but the ref lines below both stay.
  // Reset cuts a commit to ten characters, so 0123456789abcdef becomes CH:0123456789. Switch marks
  // a newly created branch with a star, "BR:*x", against "BR:main" for an existing one, and writes
  // the position left behind as "BR:prev@1a2b3c4".
  expect_records(cases);
}

TEST(GitCommandParsersTest, KindsAndCommandOnlyBlocks) {
  // Ties a command line to its parser and to the kind its document must carry. The command is both
  // the test input and the trace label.
  struct KindCase {
    const char* command;
    // Held through the base class, so one table can mix parser types, and const, so parse must not
    // change the parser.
    std::shared_ptr<const VcsParser> parser;
    VcsDocKind kind;
  };
  // Rm, restore, switch and checkout yield status documents and the others yield logs. The kind is
  // checked here because the record texts in the other tests do not show it.
  const std::vector<KindCase> cases = {
      {"git rm", use<GitRmParser>(), VcsDocKind::kStatus},
      {"git tag", use<GitTagParser>(), VcsDocKind::kLog},
      {"git remote", use<GitRemoteParser>(), VcsDocKind::kLog},
      {"git merge", use<GitMergeParser>(), VcsDocKind::kLog},
      {"git rebase", use<GitRebaseParser>(), VcsDocKind::kLog},
      {"git fetch", use<GitFetchParser>(), VcsDocKind::kLog},
      {"git push", use<GitPushParser>(), VcsDocKind::kLog},
      {"git pull", use<GitPullParser>(), VcsDocKind::kLog},
      {"git reset", use<GitResetParser>(), VcsDocKind::kLog},
      {"git restore x", use<GitRestoreParser>(), VcsDocKind::kStatus},
      {"git switch", use<GitSwitchParser>(), VcsDocKind::kStatus},
      {"git checkout", use<GitCheckoutParser>(), VcsDocKind::kStatus},
      {"git branch", use<GitBranchParser>(), VcsDocKind::kLog},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string block = std::string(c.command) + "\n";
    // A block that holds only the command has nothing to compact and comes back whole, final
    // newline included, although the finished text of the samples below ends without one.
    EXPECT_EQ(process_parser(*c.parser, block), block);
    // Every parser keeps a line "From x a..b -> c" one way or another.
    auto doc = c.parser->parse(block + "To x 1a..2b main -> main\nFrom x 1a..2b main -> main\n");
    // The next line reads through the optional, so an empty one has to end the test here. Two ref
    // lines are supplied because one parser may keep only "To" and another only "From", and either
    // is enough for a document.
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->kind, c.kind);
  }
}

// The first field names the sample file, which supplies the text, so the input field stays empty.
TEST(GitCommandParsersTest, RealOutput) {
  // The wanted text starts with the command as it was typed. In the remote sample origin has one
  // URL and folds into "(fetch/push)", while mirror fetches and pushes at different places and
  // keeps two rows. Fetch, push, pull and tag keep the column padding inside a line, but branch
  // reduces it to single blanks. After a pull the diffstat stays, and so does the range
  // da5405a..db4c705, which tells where the branch moved.
  const std::vector<ParserCase> cases = {
      {"rm.txt", use<GitRmParser>(), "", "git rm -r src/lib.rs docs\nD docs/notes.md\nD src/lib.rs"},
      {"remote_verbose.txt", use<GitRemoteParser>(), "",
       "git remote -v\nmirror /tmp/work/origin.git (fetch)\nmirror /tmp/work/elsewhere.git (push)\n"
       "origin /tmp/work/origin.git (fetch/push)"},
      {"merge_conflict.txt", use<GitMergeParser>(), "",
       "git merge feature\nAuto-merging src/lib.rs\n!CONFLICT:src/lib.rs\n"
       "Automatic merge failed; fix conflicts and then commit the result."},
      // Terminal progress shares the line with the result: the result and the
      // ref it updated stay, the progress goes.
      {"rebase.txt", use<GitRebaseParser>(), "",
       "git rebase main docs-work\nSuccessfully rebased and updated refs/heads/docs-work."},
      {"fetch.txt", use<GitFetchParser>(), "",
       "git fetch mirror\nFrom /tmp/work/origin\n* [new branch]      feature    -> mirror/feature\n"
       "* [new branch]      main       -> mirror/main"},
      {"push.txt", use<GitPushParser>(), "",
       "git push origin main feature\nTo /tmp/work/origin.git\n"
       "7176f27..2a14f09  main -> main\n* [new branch]      feature -> feature"},
      {"pull.txt", use<GitPullParser>(), "",
       "git pull origin main\nFrom /tmp/work/origin\n* branch            main       -> FETCH_HEAD\n"
       "2a14f09..db4c705  main       -> origin/main\nUpdating da5405a..db4c705\nFast-forward\ndocs/notes.md | 1 +\nsrc/lib.rs    | 2 +-\n"
       "2 files changed, 2 insertions(+), 1 deletion(-)"},
      // git separates status and path by a tab, which the status-path reader does not take.
      {"reset.txt", use<GitResetParser>(), "", "git reset HEAD~1\nM\tsrc/lib.rs"},
      {"switch_new.txt", use<GitSwitchParser>(), "", "git switch -c feature\nBR:*feature"},
      {"switch_back.txt", use<GitSwitchParser>(), "", "git switch feature\nBR:feature"},
      {"checkout_main.txt", use<GitCheckoutParser>(), "",
       "git checkout main\nBR:main\nYour branch is ahead of 'origin/main' by 2 commits."},
      {"branch_verbose.txt", use<GitBranchParser>(), "",
       "git branch -vv\nmain da5405a [origin/main: ahead 2] Greet properly\n* topic da5405a Greet properly"},
      {"tag_list.txt", use<GitTagParser>(), "", "git tag -n\nv0.1.0          First release"},
  };
  // These samples guard against drift between the hand-written forms above and what git prints,
  // such as padding, tabs and progress text on the same line as a result.
  expect_samples(cases);
}

}  // namespace
}  // namespace brevitron::vcs_git
