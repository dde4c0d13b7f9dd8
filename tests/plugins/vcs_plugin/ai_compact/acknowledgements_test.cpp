/*
 * Pins how one line of tool output is shortened, kept or emptied by compact_common_vcs_ack_line,
 * and how prefer_shorter_line picks between two versions of a line. The first function is called
 * with a single line and no other state, so one table of line and result pairs covers it, and a
 * case can be added anywhere in the table. Many rows are near pairs that hold a rule to its exact
 * wording, or show which of two rules wins when both could read the line. Oversized and binary
 * lines are tested apart from the table.
 */
#include "plugins/vcs_plugin/ai_compact/acknowledgements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron::vcs {
namespace {

// Both views point at string literals, which live for the whole run, so nothing here owns text.
struct AckCase {
  std::string_view line;
  // Empty when the rules leave nothing of the line. That is a result of its own and differs from
  // an unmatched line, which comes back as it was.
  std::string_view want;
};

// A rule that matches may still keep part of the line. "HEAD@{0}: checkout: moving from main to
// dev" keeps its selector and becomes "HEAD@{0}: co main->dev", while the reset entry of the same
// log has no shorter form and stays whole. Counted words are judged one by one: "Pull: 3 commits,
// 2 files" gives "Pull: 3c,2f", but in "Push: 1 commit, 1 file" only the file count shrinks.
TEST(AckLineTest, RewritesKeepsAndDrops) {
  // When changing a rule, look for the rows that differ from its match by one character.
  // "Committed revision 42." becomes "r42", yet without the full stop it stays; "Public: true"
  // becomes "public:y", yet with a blank after it it stays. Specific rules must also win over
  // general ones: were "Merging feature" matched first by its leading word, "Merging r5 through r9
  // into '.':" would not come out as "merge r5..r9 into '.':".
  const AckCase cases[] = {
      // Command lines stay whole unless their second word ends with a colon.
      {"git grep foo", "git grep foo"},
      {"git log --oneline", "git log --oneline"},
      {"cvs checkout: Updating src", "updating src"},
      {"cvs checkout: cannot find module", "checkout: cannot find module"},
      {"svn: warning: W155010", "svn: warning: W155010"},
      // Blank and indented lines.
      {"", ""},
      {"   ", ""},
      {"    This reverts commit 1a2b3c.", "This reverts commit 1a2b3c."},
      {"This reverts commit 1a2b3c.", ""},
      {"which was originally committed on 2024-01-01", ""},
      {"  key: value", "  key: value"},
      {" - item", " - item"},
      // Summaries that must survive untouched.
      {"added 2 changesets with 2 changes to 1 files", "added 2 changesets with 2 changes to 1 files"},
      {"pushed 3 commits", "pushed 3 commits"},
      // Order between rows that share a leading phrase.
      {"Merging r5 through r9 into '.':", "merge r5..r9 into '.':"},
      {"Merging from: /trunk", "from: /trunk"},
      {"Merging differences between repository URLs", "repo-merge"},
      {"Merging feature", "merge feature"},
      {"Importing into /repo", "import: /repo"},
      {"Importing a.c", "I a.c"},
      {"x = 1", "x=1"},
      {"removed: a = b", "removed: a=b"},
      {"a - moved from b", "mv b -> a"},
      // Decoration is what makes a hosting notice.
      {"\xE2\x9C\x93 Created pull request #12", "pr+ #12"},
      {"Created pull request #12", "Created pull request #12"},
      {"- Deleted branch feature/x", "del-branch feature/x"},
      {"* Labeled as bug", "label bug"},
      {"Public: true", "public:y"},
      {"Public: false", "public:n"},
      {"Public: true ", "Public: true "},
      {"Committed revision 42.", "r42"},
      {"Committed revision 42", "Committed revision 42"},
      {"Updating '.':", ""},
      {"Updating \".\":", ""},
      {"Transmitting file data ...done", ""},
      {"Switched to branch 'dev'", "branch: dev"},
      {"Switched to branch 'dev' in wt", "branch: dev @ wt"},
      {"Switched to branch \"dev\"", "branch: dev"},
      {"Switched to a new branch 'x'", "new-branch: x"},
      {"URL: x", "url x"},
      {"Files: ", "files:"},
      {"HEAD@{0}: checkout: moving from main to dev", "HEAD@{0}: co main->dev"},
      {"HEAD@{2}: commit (merge): Merge branch 'topic' into main", "HEAD@{2}: merge topic->main"},
      {"HEAD@{1}: commit: Fix parser", "HEAD@{1}: c Fix parser"},
      {"HEAD@{3}: reset: moving to HEAD~1", "HEAD@{3}: reset: moving to HEAD~1"},
      {"Author: x", "au:x"},
      {"Authors: x", "Authors: x"},
      // Perforce file actions, recognised by their ending.
      {"//depot/a.c#3 - opened for edit", "E //depot/a.c#3"},
      {"//depot/a.c#3 - updated", "U //depot/a.c#3"},
      {"//depot/a.c#3 - resolved using 'theirs'", "resolved(theirs) //depot/a.c#3"},
      {"//depot/a.c#3 - skipped (no change)", "skip(no change) //depot/a.c#3"},
      {"... #3 change 123 edit on 2024/01/15 by bob@ws (text) 'Fix'", "#3 ch123 edit on 2024/01/15 bob@ws (text) 'Fix'"},
      {"... #3 change 123 edit on 2024/01/15 by bob@ws (text) 'Fix by hand'",
       "#3 ch123 edit on 2024/01/15 bob@ws (text) 'Fix by hand'"},
      // Dated records keep their time whole, and their message is read by no later row.
      {"bob 2024/01/15 12:34:56 r12 'Fix it'", "bob 2024/01/15 12:34:56 r12 'Fix it'"},
      {"bob 2024/01/15 12:34:56 r12 'key = value'", "bob 2024/01/15 12:34:56 r12 'key = value'"},
      // Other tools.
      {"project src/app/ branch main (dirty)", "p src/app@main d"},
      {"project src/app/ branch main (stale)", "project src/app/ branch main (stale)"},
      {"O 2024-01-15 09:30 +0000 bob mod =mod= <remote>/*", "O 2024-01-15 09:30 +0000 bob mod =mod= <remote>/*"},
      {"cvs tag: Tagging `src'", "tagging src"},
      {"cvs edit: `a.c' is already marked as being edited by bob", "a.c edited by bob"},
      {"bzr merge: x", "merge: x"},
      {"Branched 12 revisions.", "branched 12 revs"},
      {"Pulled 3 revisions.", "pulled 3 revs"},
      {"Pull: 3 commits, 2 files", "Pull: 3c,2f"},
      {"Push: 1 commit, 1 file", "Push: 1 commit,1f"},
      {"5 files updated, 0 files merged", "5 updated,0 merged"},
      {"verified 12 changesets", "verified 12 csets"},
      {"default (draft)", "default d"},
      {"svn propset svn:keywords \"Id\" a.c", "svn propset svn:keywords \"Id\" a.c"},
      // An open quote keeps the tool reader from naming the tool.
      {"svn propset svn:keywords \"Id\" it's.c", "propset svn:keywords Id it's.c"},
      {"property 'svn:eol-style' set on 'a.c'", "prop svn:eol-style set a.c"},
      {"tag 'v1.0' removed", "tag:v1.0 removed"},
      {"tag 'v1.0'", "tag:v1.0"},
      {"Sending        src/a.c", "M src/a.c"},
      {"Merge made by the 'ort' strategy.", "merge: ort"},
      {"* main @ 1a2b3c", "*main@1a2b3c"},
      {"CONFLICT (content): Merge conflict in a.c", "conflict(content): a.c"},
      {"Bisecting: 7 revisions left to test after this (roughly 3 steps)", "bisecting: 7 revs left (~3 steps)"},
      {"Current branch main is up to date.", "up-to-date: main"},
      {"Your branch is up to date with 'origin/main'.", "up-to-date: origin/main"},
      {"Automatic revert of commit 1a2b3c completed successfully.", "revert ok: 1a2b3c"},
      {"Commit 'abc' reset to HEAD.", "reset: abc -> HEAD"},
      {"Updated to revision 12.", "rev: 12"},
      {"Updated 3 files.", "files: +3"},
      {"Submodule path 'lib': checked out '1a2b3c'", "submodule: lib @ 1a2b3c"},
      {"Submodule 'lib' (https://x.org/lib.git)", "submodule: lib <https://x.org/lib.git>"},
      {"'a.c' unlocked.", "unlock a.c"},
      {"'a.c' locked by user 'bob'.", "lock a.c by bob"},
      {"'.", "'."},
      // A row that matches but saves nothing returns the line.
      {"gh pr create --fill", "gh pr create --fill"},
      {"gh pr create --title T --body B", "gh pr create -t T -b B"},
      {"az repos delete --id 1 --project p --yes", "az repos del --id 1 -p p -y"},
      {"nothing to see here", "nothing to see here"},
  };
  // The comparison is exact, blanks included, so a row that expects its own input also proves that
  // the line was not trimmed or respaced.
  for (const auto& [line, want] : cases) {
    SCOPED_TRACE(std::string(line));
    // Each call stands alone. No case depends on the line before it, unlike the whole-text pass,
    // where earlier lines decide whether a line is inside a diff.
    EXPECT_EQ(compact_common_vcs_ack_line(line), want);
  }
}

// These lines are about limits, not wording: a very long line, raw bytes with a zero among them,
// and a time cut through a character.
TEST(AckLineTest, HostileLinesReturn) {
  // 1 << 20 is 1,048,576 characters with no blank or colon for a rule to hold on to, so the line
  // has to come back whole.
  const std::string huge(1 << 20, 'x');
  EXPECT_EQ(compact_common_vcs_ack_line(huge), huge);
  // The length is passed because the text holds a zero byte, at which a plain C string would end.
  // The 20 bytes are 9 before the zero, the zero itself, and the 10 of " - updated", an ending
  // that a Perforce rule looks for.
  const std::string binary("\xff\xfe HEAD@{\x00 - updated", 20);
  // The exact result is left open; the rule checked is that a line does not grow, whatever its
  // bytes are.
  EXPECT_LE(compact_common_vcs_ack_line(binary).size(), binary.size());
  // A time word whose fifth byte ends inside a broken character still returns.
  EXPECT_FALSE(compact_common_vcs_ack_line("u 2024/01/15 12:4\xC3:56 r1 'm'").empty());
}

// The second argument replaces the first only when it has fewer characters.
TEST(PreferShorterLineTest, StrictlyShorterOnly) {
  EXPECT_EQ(prefer_shorter_line("abcd", "abc"), "abc");
  // Equal lengths, 3 against 3, keep the first argument, so a rewrite that saves nothing leaves
  // the tool's own wording.
  EXPECT_EQ(prefer_shorter_line("abc", "xyz"), "abc");
  EXPECT_EQ(prefer_shorter_line("abc", "abcd"), "abc");
}

}  // namespace
}  // namespace brevitron::vcs
