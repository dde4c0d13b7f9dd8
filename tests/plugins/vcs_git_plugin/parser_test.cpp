/*
 * Checks the layers under the git parsers: how a record becomes text, the helpers that shorten or
 * classify a single line, and the log parser built for full, one-line, short and reflog formats.
 * The helper tables call one function per table and compare exact strings. The log parser is
 * checked twice, first by its bare records and then by the finished text for real samples, which
 * puts the command line on top.
 */
#include "plugins/vcs_git_plugin/parser.hpp"

#include "plugins/vcs_git_plugin/parser_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::vcs_git {
namespace {

using testing::records_of;
using testing::sample;
using testing::TextCase;

// A template, so that it accepts helpers whatever their exact parameter and return types, as long
// as they take the input string and the result compares with a string.
template <typename F>
void check_all(const std::vector<TextCase>& cases, F&& f) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f(c.input), c.want);
  }
}

TEST(GitRecordTest, Renders) {
  // A changeset is cut to ten characters: 0123456789abcdef loses its last six, "abc" is short
  // enough to stay, and eleven two-byte letters become ten, which is 20 bytes. A status without a
  // code renders as the path alone, with no blank in front.
  const std::vector<std::pair<VcsRecord, std::string>> cases = {
      {VcsRecord::branch("main"), "BR:main"},
      {VcsRecord::status("M", "src/a.rs"), "M src/a.rs"},
      {VcsRecord::status(std::nullopt, "src/a.rs"), "src/a.rs"},
      {VcsRecord::message("Saved"), "Saved"},
      {VcsRecord::changeset("0123456789abcdef"), "CH:0123456789"},
      {VcsRecord::changeset("abc"), "CH:abc"},
      // Cut by characters: a multi-byte character is never split.
      {VcsRecord::changeset("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
       "CH:\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {VcsRecord::note("n"), "n"},
      {VcsRecord::line("l"), "l"},
  };
  // Message, note and line render alike, as their bare text, so the kind of such a record cannot
  // be read back from the output.
  for (const auto& [record, want] : cases) EXPECT_EQ(record.render(), want);
}

TEST(GitSharedTest, DateAuthorReflogSummary) {
  // The day is padded, 5 to 05, and the zone is dropped without shifting the time: 14:03:01 +0100
  // stays 14:03:01. An ISO date already has the wanted order and keeps its zone. An unknown month
  // name is carried through, because a wrong number would be worse than an odd word.
  check_all({{"WeekdayForm", "Date:   Mon Jan 5 14:03:01 2024 +0100", "2024-01-05 14:03:01"},
             {"MonthFirst", "Date: Dec 25, 09:00:00 2023 +0000", "2023-12-25 09:00:00"},
             {"UnknownMonthKept", "Date: Mon Foo 15 10:00:00 2024 +0000", "2024-Foo-15 10:00:00"},
             {"RepeatedLabel", "Date:Date: Tue Mar 12 08:01:02 2024 -0500", "2024-03-12 08:01:02"},
             {"IsoPassesThrough", "Date: 2024-01-05 14:03:01 +0100", "2024-01-05 14:03:01 +0100"},
             {"Relative", "Date:   3 days ago", "3 days ago"}},
            normalize_git_datetime);
  // The name wins over the address. The address is used only when nothing stands before the
  // bracket, and brackets in the wrong order leave the text as it is.
  check_all({{"NameAndAddress", "Author: Dev One <dev1@example.com>", "Dev One"},
             {"LocalAddress", "Author: Dev One <dev1>", "Dev One"},
             {"AddressOnly", "Author: <dev1@example.com>", "dev1@example.com"},
             {"NameOnly", "Author: Dev One", "Dev One"},
             {"ReversedBrackets", "Author: a > b <c", "a > b <c"}},
            author_name);
  // The short form needs both ends of the move. With no "to" the entry is only trimmed, since
  // "co:main->" would suggest a target that git did not give.
  check_all({{"Checkout", "HEAD@{2}: checkout: moving from main to topic", "HEAD@{2}: co:main->topic"},
             {"Commit", "  HEAD@{0}: commit: Fix  ", "HEAD@{0}: commit: Fix"},
             {"NoTarget", "HEAD@{1}: checkout: moving from main", "HEAD@{1}: checkout: moving from main"}},
            compact_git_reflog_line);
  // Singular and plural words end in the same short form, except that "file" and "files" stay
  // distinct.
  check_all({{"Plural", " 3 files changed, 10 insertions(+), 2 deletions(-)", "3 files, 10 ins, 2 del"},
             {"Singular", "1 file changed, 1 insertion(+), 1 deletion(-)", "1 file, 1 ins, 1 del"}},
            compact_git_summary_line);
  // The arrow that marks the checked-out branch survives; only the remote prefix and the tag label
  // are shortened, and the round brackets become square.
  check_all({{"Decoration", "(HEAD -> main, origin/main, tag: stable)", "[HEAD -> main, o/main, t:stable]"}},
            compact_decoration);
}

TEST(GitSharedTest, LineTests) {
  // A conflict is reduced to what follows the last " in ", because earlier ones can belong to the
  // explanation: "a in b deleted in HEAD and modified in x.rs" gives x.rs. Without any " in " the
  // rest of the line is kept, trimmed at its ends only. "fatal:x" has no blank after the colon and
  // is not taken for an error line.
  check_all(
      {{"Fatal", "fatal: not a git repository", "!fatal:not a git repository"},
       {"Error", "error: could not apply 1a2b3c4... Subject", "!error:could not apply 1a2b3c4... Subject"},
       {"Conflict", "CONFLICT (content): Merge conflict in src/lib.rs", "!CONFLICT:src/lib.rs"},
       {"ConflictLastIn", "CONFLICT (modify/delete): a in b deleted in HEAD and modified in x.rs", "!CONFLICT:x.rs"},
       {"ConflictNoIn", "CONFLICT (x):  odd ", "!CONFLICT:(x):  odd"},
       {"Other", "fatal:x", "fatal:x"}},
      normalize_error_line);
  // Only runs of spaces shrink. The two tabs stay, and the line is not trimmed, so one blank
  // remains at each end.
  check_all({{"Runs", " a   b\t\t c  ", " a b\t\t c "}}, collapse_multi_spaces);

  // Holds the expected answers of three independent tests on one line, since a line can satisfy
  // more than one of them.
  struct BoolCase {
    std::string line;
    bool hint;
    bool noise;
    bool path;
  };
  // "Receiving objects: 100% (3/3)" is noise and also passes as a path because of its slash, so
  // the path test alone does not prove that a line names a file. "(use" makes a hint only with a
  // known git command behind it. The extension is compared without regard to case, and a name with
  // neither slash nor extension, such as Makefile, is not recognised.
  const std::vector<BoolCase> bools = {
      {"hint: use --continue", true, false, false},
      {"(use \"git add\" to track)", true, false, false},
      {"(use \"other\")", false, false, false},
      {"Receiving objects: 100% (3/3)", false, true, true},
      {"remote: Total 3 (delta 0)", false, true, false},
      {"src/x", false, false, true},
      {"a\\b", false, false, true},
      {"README.MD", false, false, true},
      {"a.txt", false, false, true},
      {"Makefile", false, false, false},
      {"", false, false, false},
  };
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_git_hint_line(c.line), c.hint);
    EXPECT_EQ(is_git_transfer_noise(c.line), c.noise);
    EXPECT_EQ(looks_like_vcs_path(c.line), c.path);
  }

  using Entry = std::optional<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Entry>> entries = {
      {"MM src/a.rs", Entry{{"M", "src/a.rs"}}},
      {"?? notes.txt", Entry{{"?", "notes.txt"}}},
      {" M src/main.c", Entry{{"M", "src/main.c"}}},
      {"UU lib/x.rs", Entry{{"U", "lib/x.rs"}}},
      {" M Makefile", std::nullopt},
      {"ab", std::nullopt},
      {"Your branch is up to date.", std::nullopt},
  };
  for (const auto& [line, want] : entries) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_simple_status_path(line), want);
  }
}

TEST(GitLogParserTest, Forms) {
  // A full 40-digit hash, which the wanted rows repeat uncut.
  const std::string h1 = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
  // A row reads hash, decoration, date, author, then the message on one line, and a part that is
  // missing leaves no gap. A commit line with an empty hash opens no row of its own: author A and
  // the text "first" are carried to abcdef1234567. With --oneline any first word that is long
  // enough counts as a hash, so zzzzzz9 is accepted and "ab" is not; without the option zzzzzz9 is
  // refused because it is not hexadecimal.
  const std::vector<TextCase> cases = {
      {"OnlyCommandLine", "git log\n", "<none>"},
      {"FullCommit",
       "git log\ncommit " + h1 +
           " (HEAD -> main, origin/main)\nMerge: f00d beef\n"
           "Author: Dev One <dev1@example.com>\nDate:   Fri Jan 5 14:03:01 2024 +0100\n\n    Fix the parser\n\n"
           "    Details follow\n",
       h1 + " [HEAD -> main, o/main] 2024-01-05 14:03:01 Dev One: merge=f00d+beef Fix the parser Details follow"},
      {"NoAuthorNoDate", "commit " + h1 + "\n\n    Subject\n", h1 + " Subject"},
      {"NoBody", "commit " + h1 + "\n", h1},
      {"EmptyHashCarriesOver", "commit  (HEAD)\nAuthor: A <a@x>\n    first\ncommit abcdef1234567\n    second\n",
       "abcdef1234567 A: first second"},
      {"OnelineAnyWord", "git log --oneline\nzzzzzz9 Subject here\nab Short\n", "zzzzzz9 Subject here"},
      {"NonHexWithoutOneline", "git log\nzzzzzz9 Subject here\n", "<none>"},
      {"NestedGraphJoinsMessage", "* commit " + h1 + "\n| * commit 1234567\n", h1 + " * commit 1234567"},
      {"ShortlogHeadersAndStrays",
       "git shortlog\nstray line\nDev One (2):\n      first\n      second\nDev Two (1):\nNobody ():\n",
       "stray line\nDev One(2):\nfirst\nsecond\nDev Two(1):\nNobody():"},
      {"ShortlogSummary", "git shortlog -sn\n    41\tBo Chen\n     3\tDev One\n", "41 Bo Chen\n3 Dev One"},
      {"ReflogMode",
       "git reflog\nHEAD@{2}: checkout: moving from main to topic\nab12 HEAD@{0}: checkout: moving from a to b\n",
       "HEAD@{2}: co:main->topic\nab12 HEAD@{0}: co:a->b"},
      {"ReflogEntryWithHash", "git reflog\na1b2c3d HEAD@{0}: checkout: moving from main to topic\n",
       "a1b2c3d HEAD@{0}: co:main->topic"},
      // A reflog is one under any of its command lines, and without one by its entries' shape.
      {"ReflogShowWithDates", "git reflog show --date=iso\na1b2c3d HEAD@{2024-01-05 14:03:01 +0100}: checkout: moving from a to b\n",
       "a1b2c3d HEAD@{2024-01-05 14:03:01 +0100}: co:a->b"},
      {"LogWalkingReflogs", "git log -g --oneline\na1b2c3d HEAD@{0}: checkout: moving from a to b\n",
       "a1b2c3d HEAD@{0}: co:a->b"},
      {"BareReflog", "a1b2c3d HEAD@{0}: checkout: moving from a to b\nb2c3d4e refs/stash@{1}: commit: wip\n",
       "a1b2c3d HEAD@{0}: co:a->b\nb2c3d4e refs/stash@{1}: commit: wip"},
      // A one-line log whose subject mentions a move keeps it as written.
      {"OnelineIsNoReflog", "git log --oneline\na1b2c3d Note: checkout: moving from a to b\n",
       "a1b2c3d Note: checkout: moving from a to b"},
      {"ReflogOutsideReflogMode", "HEAD@{2}: checkout: moving from main to topic\n",
       "HEAD@{2}: checkout: moving from main to topic"},
      // The fuller formats' fields are header fields, never message text; the
      // committer is named where it is not the author at the same time.
      {"FullerSameCommitter",
       "commit " + h1 + "\nAuthor:     Dev One <d@x>\nAuthorDate: Fri Jan 5 14:03:01 2024 +0100\n"
       "Commit:     Dev One <d@x>\nCommitDate: Fri Jan 5 14:03:01 2024 +0100\n\n    Subject\n",
       h1 + " 2024-01-05 14:03:01 Dev One: Subject"},
      {"FullerOtherCommitter",
       "commit " + h1 + "\nAuthor:     Dev One <d@x>\nAuthorDate: Fri Jan 5 14:03:01 2024 +0100\n"
       "Commit:     Bo Chen <b@x>\nCommitDate: Sat Jan 6 09:00:00 2024 +0100\n\n    Subject\n",
       h1 + " 2024-01-05 14:03:01 Dev One: committed by Bo Chen 2024-01-06 09:00:00 Subject"},
      // An author is written once above a run of their rows, once that costs
      // less than the name on each; rows of alternating authors keep theirs.
      {"AuthorOnceAboveItsRun",
       "commit a1b2c3d4e5\nAuthor: Dev One <d@x>\n    one\ncommit b2c3d4e5f6\nAuthor: Dev One <d@x>\n    two\n"
       "commit c3d4e5f6a7\nAuthor: Dev One <d@x>\n    three\ncommit d4e5f6a7b8\nAuthor: Bo Chen <b@x>\n    four\n"
       "commit e5f6a7b8c9\nAuthor: Bo Chen <b@x>\n    five\ncommit f6a7b8c9d0\nAuthor: Dev One <d@x>\n    six\n",
       "OW:@Dev One\na1b2c3d4e5 one\nb2c3d4e5f6 two\nc3d4e5f6a7 three\nOW:@Bo Chen\nd4e5f6a7b8 four\n"
       "e5f6a7b8c9 five\nOW:@Dev One\nf6a7b8c9d0 six"},
      {"AlternatingAuthorsKeepTheirNames",
       "commit a1b2c3d4e5\nAuthor: Dev One <d@x>\n    one\ncommit b2c3d4e5f6\nAuthor: Bo Chen <b@x>\n    two\n"
       "commit c3d4e5f6a7\nAuthor: Dev One <d@x>\n    three\n",
       "a1b2c3d4e5 Dev One: one\nb2c3d4e5f6 Bo Chen: two\nc3d4e5f6a7 Dev One: three"},
      // A row without an author would read as the previous author's under a line above.
      {"UnnamedRowKeepsNamesInline",
       "commit a1b2c3d4e5\nAuthor: Dev One <d@x>\n    one\ncommit b2c3d4e5f6\nAuthor: Dev One <d@x>\n    two\n"
       "commit c3d4e5f6a7\nAuthor: Dev One <d@x>\n    three\ncommit d4e5f6a7b8\n    four\n",
       "a1b2c3d4e5 Dev One: one\nb2c3d4e5f6 Dev One: two\nc3d4e5f6a7 Dev One: three\nd4e5f6a7b8 four"},
      {"ShortDateKept", "commit " + h1 + "\nAuthor: Dev One\nDate: 2024-01-05 14:03:01 +0100\n",
       h1 + " 2024-01-05 14:03:01 +0100 Dev One:"},
  };
  // The author cases can be checked by counting characters. Inline, " Dev One:" costs 9 on each
  // row; a line above costs 12 with its newline. Six rows in three runs cost 54 inline against 36
  // above, so the names move up. Three alternating rows cost 27 against 36, so they stay. The last
  // run has one row and still needs its own line, or it would read as Bo Chen's.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(records_of(GitLogParser{}, c.input), c.want);
  }
}

TEST(GitLogParserTest, RealOutput) {
  // The full and the graph sample hold the same four commits and must give the same rows below the
  // command line. With --stat the file lines and the shortened summary follow the commit they
  // belong to, and the author line above still covers both commits. The patch sample has a single
  // commit, for which a line above would cost more than it saves, so its author stays inline. In
  // the one-line sample the decorations keep git's round brackets, unlike those of full commits.
  const std::vector<TextCase> cases = {
      {"log_full.txt", "",
       "git log\n"
       "OW:@Dev One\n"
       "da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 2024-01-05 19:03:01 Greet properly\n"
       "40795c4594486cc2762b15430a89bd150131e2db 2024-01-05 18:03:01 Add a long text file\n"
       "7176f27ad9b2acb644d6c2616f4ae7fe38b4f961 2024-01-05 17:03:01 Add the library\n"
       "6bb4e403b80e670c8497c0cb6c6641824f6771b6 2024-01-05 16:03:01 Initial layout Adds the binary, the notes and the build file."},
      {"log_graph.txt", "",
       "git log --graph\n"
       "OW:@Dev One\n"
       "da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 2024-01-05 19:03:01 Greet properly\n"
       "40795c4594486cc2762b15430a89bd150131e2db 2024-01-05 18:03:01 Add a long text file\n"
       "7176f27ad9b2acb644d6c2616f4ae7fe38b4f961 2024-01-05 17:03:01 Add the library\n"
       "6bb4e403b80e670c8497c0cb6c6641824f6771b6 2024-01-05 16:03:01 Initial layout Adds the binary, the notes and the build file."},
      {"log_oneline.txt", "",
       "git log --oneline --decorate\nda5405a (HEAD -> main) Greet properly\n40795c4 Add a long text file\n"
       "7176f27 (tag: v0.1.0, origin/main) Add the library\n6bb4e40 Initial layout"},
      {"log_stat.txt", "",
       "git log --stat -2\nOW:@Dev One\n"
       "da5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 2024-01-05 19:03:01 Greet properly\n"
       "src/main.rs | 3 ++-\n1 file, 2 ins, 1 del\n"
       "40795c4594486cc2762b15430a89bd150131e2db 2024-01-05 18:03:01 Add a long text file\n"
       "src/big.txt | 130 ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n1 file, 130 ins"},
      {"log_patch.txt", "", "git log -p -1\nda5405a0a60b1051d5e9cde61f9d1048b2f3ccdc 2024-01-05 19:03:01 Dev One: Greet properly fn main() { }"},
      {"shortlog.txt", "",
       "git shortlog HEAD\nDev One(4):\nInitial layout\nAdd the library\nAdd a long text file\nGreet properly"},
      {"reflog.txt", "",
       "git reflog\nda5405a HEAD@{0}: commit: Greet properly\n40795c4 HEAD@{1}: commit: Add a long text file\n"
       "7176f27 HEAD@{2}: commit: Add the library\n6bb4e40 HEAD@{3}: commit (initial): Initial layout"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the sample's file name, and the unused input field is left empty.
    EXPECT_EQ(process_parser(GitLogParser{}, sample(c.name)), c.want);
  }
}

}  // namespace
}  // namespace brevitron::vcs_git
