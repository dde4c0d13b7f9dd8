/*
 * Runs the status, diff, show and blame parsers over small inputs and recorded samples, and
 * compares the text they produce with the exact text wanted. The tables check the records of one
 * parse, where the leading command line does not appear; the sample tests go through
 * `process_parser`, the driver, which puts that command line in front of the same kind of records.
 * A change in how a record is rendered therefore shows in both kinds of test, while a change in
 * the driver's lead line shows in the samples.
 */
#include "plugins/vcs_git_plugin/parser.hpp"

#include "plugins/vcs_git_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_git {
namespace {

using testing::expect_records;
using testing::sample;

// Counts from 1 and ends each line with a newline, so a hunk header can follow directly: ("+t", 3)
// gives "+t1\n+t2\n+t3\n". A count of zero gives an empty string.
std::string numbered_lines(const char* prefix, int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += std::string(prefix) + std::to_string(i) + "\n";
  return out;
}

TEST(GitStatusParserTest, Forms) {
  // The section heading decides the column of a long-form label: "modified:" is "M." under
  // "Changes to be committed", ".M" under "Changes not staged for commit" and a bare "M" with no
  // heading. Tracking sentences are folded into the branch record, and their counts follow as
  // AHEAD and BEHIND. Counts must fit 32 unsigned bits: 4294967295 is kept, 4294967296 gives no
  // record, and the line after it is still read. "+007" reads as 7, while "many" gives nothing.
  expect_records(
      GitStatusParser{},
      {
          // Staged and unstaged columns stay apart ("." for no change); a path needs no directory.
          {"ShortForm", "git status -s\n M Makefile\n M src/main.c\nMM src/a.rs\nA  new.c\nUU lib/x.rs\n?? t.txt\n",
           ".M Makefile\n.M src/main.c\nMM src/a.rs\nA. new.c\nUU lib/x.rs\n? t.txt"},
          {"LongFormWithoutSlash", "\tmodified:   Makefile\n", "M Makefile"},
          // The upstream and its counts are kept with the branch, in git's own words when it gives counts.
          {"BranchHeaders",
           "## main...origin/main [ahead 2, behind 3]\n## ahead 2\n## behind +007\n## ahead many\n## topic\n"
           "## fix...origin/fix [gone]\n## main...origin/main\n",
           "## main...origin/main [ahead 2, behind 3]\nAHEAD:2\nBEHIND:7\nBR:topic\n## fix...origin/fix [gone]\n"
           "BR:main...origin/main"},
          {"TrackingSentences",
           "On branch main\nYour branch is ahead of 'origin/main' by 1 commit.\n"
           "  (use \"git push\" to publish your local commits)\n",
           "BR:main...origin/main\nAHEAD:1"},
          {"BehindSentence", "On branch main\nYour branch is behind 'origin/main' by 3 commits, and can be fast-forwarded.\n",
           "BR:main...origin/main\nBEHIND:3"},
          {"DivergedSentences",
           "On branch main\nYour branch and 'origin/main' have diverged,\n"
           "and have 1 and 2 different commits each, respectively.\n",
           "BR:main...origin/main\nAHEAD:1\nBEHIND:2"},
          {"UpToDate", "On branch main\nYour branch is up to date with 'origin/main'.\n", "BR:main...origin/main"},
          {"DetachedHead", "HEAD detached at 1a2b3c4\nnothing to commit, working tree clean\n",
           "HEAD detached at 1a2b3c4"},
          {"StagedAndUnstagedOfOneFile",
           "Changes to be committed:\n\tmodified:   src/a.c\nChanges not staged for commit:\n\tmodified:   src/a.c\n"
           "\ttypechange: bin/tool\n",
           "M. src/a.c\n.M src/a.c\n.T bin/tool"},
          {"CounterOverflowDropped", "## ahead 4294967296\n## ahead 4294967295\n", "AHEAD:4294967295"},
          {"UntrackedTakesEverything",
           "Untracked files:\n  (use \"git add <file>...\" to include)\n\tMakefile\n\tweird name\n"
           "nothing added to commit but untracked files present\n",
           "? Makefile\n? weird name"},
          {"Unmerged",
           "Unmerged paths:\n\tboth modified:   src/m.rs\n\tadded by them: x.rs\n\tsomething else\n"
           "\tdeleted by us: y.rs\n",
           "UU src/m.rs\nUA x.rs\nDU y.rs"},
          {"BothModifiedInChanges", "Changes to be committed:\n\tboth modified:   src/m.rs\n", "UU src/m.rs"},
          {"LongFormLabels",
           "Changes to be committed:\n\tnew file:   docs/new.md\n\tdeleted:    a.rs\n\trenamed:    a.rs -> b.rs\n"
           "\tcopied: c.rs\nIgnored files:\n\ttarget/\n",
           "A. docs/new.md\nD. a.rs\nR. a.rs -> b.rs\nC. c.rs\nI target/"},
          {"StashDrop", "Dropped refs/stash@{0} (f4903526f853cc2bfaf299ecd1e2f73775786356)\n",
           "Dropped refs/stash@{0} (f4903526f853cc2bfaf299ecd1e2f73775786356)"},
          {"NothingRecognised", "git status\nnothing to commit, working tree clean\n", "<none>"},
      });
  // A lone branch line is enough to make a document, and its kind is status even with no file
  // listed.
  EXPECT_EQ(GitStatusParser{}.parse("On branch main\n")->kind, VcsDocKind::kStatus);
}

TEST(GitStatusParserTest, RealOutput) {
  // The long form spreads its files over sections, yet each comes out as one two-column row. The
  // hint lines in parentheses leave no trace.
  EXPECT_EQ(process_parser(GitStatusParser{}, sample("status_long.txt")),
            "git status\nBR:topic\n.D docs/notes.md\n.M src/big.txt\n.M src/main.rs\n? scratch.txt");
  // Apart from the command line, the short form must give the same five records as the long form,
  // so a reader of the output need not know which one was run.
  EXPECT_EQ(process_parser(GitStatusParser{}, sample("status_short.txt")),
            "git status -sb\nBR:topic\n.D docs/notes.md\n.M src/big.txt\n.M src/main.rs\n? scratch.txt");
}

TEST(GitDiffParserTest, Forms) {
  // The file name comes from the b side of the header, so "a/x b/y" gives y. Without a "b/" part
  // there is no DIFF record, but the hunk is still kept. List mode is decided by the very first
  // line: there "R100" loses its score and becomes "R old.rs -> new.rs", while one blank line
  // ahead of the command leaves the rows with their tabs.
  expect_records(
      GitDiffParser{},
      {
          {"Header", "diff --git a/x b/y\n@@ -1 +1 @@\n-a\n+b\n", "DIFF://y\n@@ -1 +1 @@\n-a\n+b"},
          {"HeaderWithoutB", "diff --git x y\n@@ -1 +1 @@\n", "@@ -1 +1 @@"},
          {"NameOnly", "git diff --name-only\nsrc/a.rs\n", "src/a.rs"},
          {"NameStatus", "git diff --name-status\nM\tsrc/a.rs\nR100\told.rs\tnew.rs\n",
           "M src/a.rs\nR old.rs -> new.rs"},
          {"ListModeOnlyFromFirstLine", "\ngit diff --name-status\nM\tsrc/a.rs\nR100\told.rs\tnew.rs\n",
           "M\tsrc/a.rs\nR100\told.rs\tnew.rs"},
          {"StatAndSummary", "git diff --stat\n a.rs | 3 ++-\n 1 file changed, 2 insertions(+), 1 deletion(-)\n",
           "a.rs | 3 ++-\n1 file, 2 ins, 1 del"},
          {"Binary", "diff --git a/i.png b/i.png\nindex 1..2\nBinary files a/i.png and b/i.png differ\n",
           "DIFF://i.png\nBinary files a/i.png and b/i.png differ"},
          {"OnlyCommand", "git diff\n", "<none>"},
      });
}

// A long file keeps every hunk whole, however many lines it has: each changed
// line is a fact of the diff, and the next file follows under its own header.
TEST(GitDiffParserTest, LongFileKeepsEveryHunk) {
  const std::string input = "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -0,0 +1,150 @@\n" + numbered_lines("+l", 150) +
                            "@@ -10,0 +161,3 @@ fn tail()\n" + numbered_lines("+t", 3) +
                            "diff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -0,0 +1,3 @@\n" + numbered_lines("+m", 3);
  auto doc = GitDiffParser{}.parse(input);
  // Stops the test here if nothing was parsed, since the lines below dereference `doc`.
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->kind, VcsDocKind::kDiff);
  std::vector<std::string> lines;
  for (const VcsRecord& r : doc->records) lines.push_back(r.render());
  // One file header, 151 lines for the first hunk with its "@@" line, 4 for the second, then 1 and
  // 4 for the other file: 161 in all. The "---" and "+++" lines add none. This has to be an
  // ASSERT, because the checks below index up to 160.
  ASSERT_EQ(lines.size(), 1u + 151 + 4 + 1 + 4);
  EXPECT_EQ(lines[0], "DIFF://a");
  // The "@@" line sits at index 1, so "+lN" is at N + 1 and the last of the 150 is at 151.
  EXPECT_EQ(lines[151], "+l150");
  EXPECT_EQ(lines[152], "@@ -10,0 +161,3 @@ fn tail()");
  EXPECT_EQ(lines[155], "+t3");
  EXPECT_EQ(lines[156], "DIFF://b");
  EXPECT_EQ(lines[160], "+m3");
}

TEST(GitDiffParserTest, RealOutput) {
  // The sample is too long to spell out, so only its start, its end and the seams between hunk
  // parts and files are compared.
  const std::string out = process_parser(GitDiffParser{}, sample("diff.txt"));
  // Mode lines are kept: only index and file-name lines are known to repeat the header.
  EXPECT_TRUE(out.starts_with(
      "git diff\nDIFF://docs/notes.md\ndeleted file mode 100644\n@@ -1 +0,0 @@\n-# Notes\nDIFF://src/big.txt\n"));
  // A file's only hunk is kept whole, however long: its lines match its header.
  EXPECT_NE(out.find("-line 130\n+row 1\n"), std::string::npos);
  // The last added line must touch the next file's header, which leaves no room for a note about
  // omitted lines.
  EXPECT_NE(out.find("+row 130\nDIFF://src/main.rs\n"), std::string::npos);
  // The header "-1,4 +1" matches what follows it: four removed lines and one added. Indentation
  // after the sign is kept.
  EXPECT_TRUE(
      out.ends_with("DIFF://src/main.rs\n@@ -1,4 +1 @@\n-fn main() {\n-    println!(\"hello\");\n-    let x = "
                    "1;\n-}\n+fn main() {}"));
  EXPECT_EQ(process_parser(GitDiffParser{}, sample("diff_name_status.txt")),
            "git diff --name-status\nD docs/notes.md\nM src/big.txt\nM src/main.rs");
  EXPECT_EQ(process_parser(GitDiffParser{}, sample("diff_name_only.txt")),
            "git diff --name-only\ndocs/notes.md\nsrc/big.txt\nsrc/main.rs");
  // The rows lose their leading space but keep the aligned columns. The totals agree with them: 1
  // + 260 + 5 = 266 changed lines, which is 131 + 135.
  EXPECT_EQ(process_parser(GitDiffParser{}, sample("diff_stat.txt")),
            "git diff --stat\ndocs/notes.md |   1 -\n"
            "src/big.txt   | 260 +++++++++++++++++++++++++++++-----------------------------\n"
            "src/main.rs   |   5 +-\n3 files, 131 ins, 135 del");
}

TEST(GitShowParserTest, Forms) {
  // A commit becomes one record: hash, date, author, then the message joined by spaces, with a
  // "Merge:" line placed before the subject. The date is rewritten as 2024-01-05 and the zone is
  // dropped without shifting the clock. Missing author and date are simply left out, giving
  // "a1b2c3d S", and the ref names in parentheses go as well.
  expect_records(GitShowParser{},
                 {
                     {"BeforeCommitPassesThrough", "git show\nstray\ncommit a1b2c3d (HEAD -> main)\n    Subject\n",
                      "stray\na1b2c3d Subject"},
                     {"MergeLineJoinsMessage",
                      "commit a1b2c3d4e5f6a7b8\nMerge: 1111111 2222222\nAuthor: Dev One <dev1@example.com>\n"
                      "Date:   Mon Jan 5 14:03:01 2024 +0100\n\n    Merge topic\n",
                      "a1b2c3d4e5f6a7b8 2024-01-05 14:03:01 Dev One: Merge: 1111111 2222222 Merge topic"},
                     {"DiffEndsCommit",
                      "commit a1b2c3d\n    S\ndiff --git a/f b/f\nindex 1..2\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n"
                      "-x\n+y\n",
                      "a1b2c3d S\nDIFF://f\n@@ -1 +1 @@\n-x\n+y"},
                     // A stat's file lines and summary stand under the commit, never in its message.
                     {"StatEndsCommit",
                      "commit a1b2c3d\n    S\n\n src/a.rs | 3 ++-\n b.md     | 1 -\n"
                      " 2 files changed, 2 insertions(+), 2 deletions(-)\n",
                      "a1b2c3d S\nsrc/a.rs | 3 ++-\nb.md     | 1 -\n2 files, 2 ins, 2 del"},
                 });
  // The kind is info although a diff may follow the commit, and a commit with no message still
  // makes a document.
  EXPECT_EQ(GitShowParser{}.parse("commit abcdef1\n")->kind, VcsDocKind::kInfo);
}

TEST(GitShowParserTest, RealOutput) {
  // Context lines keep their leading space, so the hunk still adds up to its header: three old
  // lines and four new ones.
  EXPECT_EQ(process_parser(GitShowParser{}, sample("show.txt")),
            "git show HEAD\nda5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 2024-01-05 19:03:01 Dev One: Greet properly\nDIFF://src/main.rs\n"
            "@@ -1,3 +1,4 @@\n fn main() {\n-    println!(\"hi\");\n+    println!(\"hello\");\n+    let x = 1;\n }");
}

TEST(GitBlameParserTest, Forms) {
  // A row that repeats the commit, file, author and time of the row above shrinks to "^", its line
  // number and the code, with "<BLANK>" for empty code. A change of file alone brings the full
  // form back. An author written as an address is cut at the "@", which leaves "<dev". The zone
  // may be missing, but a row without a time gives no record.
  expect_records(GitBlameParser{},
                 {
                     {"RepeatCollapses",
                      "git blame src/a.rs\na1b2c3d4 (Dev One 2024-01-05 14:03:01 +0100 12) let x = 1;\n"
                      "a1b2c3d4 (Dev One 2024-01-05 14:03:01 +0100 13)\n",
                      "a1b2c3d4 @Dev One 2024-01-05 14:03:01 12 let x = 1;\n^ 13 <BLANK>"},
                     // A blame that follows lines across files names each line's file.
                     {"FileNameBetween",
                      "a1b2c3d4 src/a.rs (Dev One 2024-01-05 14:03:01 +0100 1) x\n"
                      "a1b2c3d4 src/a.rs (Dev One 2024-01-05 14:03:01 +0100 2) y\n"
                      "a1b2c3d4 src/b.rs (Dev One 2024-01-05 14:03:01 +0100 3) z\n",
                      "a1b2c3d4 src/a.rs @Dev One 2024-01-05 14:03:01 1 x\n^ 2 y\n"
                      "a1b2c3d4 src/b.rs @Dev One 2024-01-05 14:03:01 3 z"},
                     // The first line that is no row is the one the driver leads with.
                     {"Porcelain", "a1b2c3d4e5f6 1 1 1\nauthor Dev One\n\tlet x = 1;\n",
                      "author Dev One\n\tlet x = 1;"},
                     {"EmailLoginAndNoZone", "abcdef12 (<dev@x.org> 2024-01-05 14:03:01 7) y\n",
                      "abcdef12 @<dev 2024-01-05 14:03:01 7 y"},
                     {"TooFewWords", "abcdef12 (Dev 2024-01-05 7) y\n", "<none>"},
                 });
}

// The command line leads once, however it is written; the rows follow.
TEST(GitBlameParserTest, CommandLineLeadsOnce) {
  for (const std::string_view command : {"git blame -e src/a.rs", "$ git blame -e src/a.rs", "repo$ git blame src/a.rs"}) {
    const std::string input = std::string(command) + "\nabcdef12 (<dev@x.org> 2024-01-05 14:03:01 +0100 7) y\n";
    // Comparing the whole output catches a command that is repeated among the rows as well as one
    // that is lost. The prompt in front of it is kept as typed.
    EXPECT_EQ(process_parser(GitBlameParser{}, input), std::string(command) + "\nabcdef12 @<dev 2024-01-05 14:03:01 7 y")
        << command;
  }
}

TEST(GitBlameParserTest, RealOutput) {
  EXPECT_EQ(process_parser(GitBlameParser{}, sample("blame.txt")),
            "git blame src/main.rs\n^6bb4e40 @Dev One 2024-01-05 16:03:01 1 fn main() {\n"
            "da5405a0 @Dev One 2024-01-05 19:03:01 2     println!(\"hello\");\n^ 3     let x = 1;\n"
            "^6bb4e40 @Dev One 2024-01-05 16:03:01 4 }");
}

}  // namespace
}  // namespace brevitron::vcs_git
