/*
 * Checks the digests for git output: graph logs, rebase lists, worktrees, stashes, help pages,
 * tags and reflog selectors. One parameterised test calls the digest stored in a row and compares
 * the whole result, and several named tables feed it. After the tables, samples of git output go
 * through the same functions, and one of them through the tree builder for short status. A
 * combined hostile text then checks that seven digests finish in time with something to show, and
 * a last table covers reflog selectors. Many rows want the input back, because a digest that would
 * lose facts or save nothing has to leave the text alone.
 */
#include "plugins/vcs_git_plugin/digests.hpp"

#include "core/tree_restructure/tree_restructure.hpp"
#include "plugins/vcs_git_plugin/git_compact.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <functional>
#include <string>

namespace brevitron::vcs_git {
namespace {

using brevitron::testing::read_test_data;

// Reads by name from the digests directory of the git samples, so the tests below give a bare file
// name.
std::string sample(std::string_view name) { return read_test_data("vcs_git/digests", name); }

// "<prefix>0\n<prefix>1\n..." for `count` lines.
std::string numbered_lines(std::string_view prefix, int count, std::string_view tail = "") {
  // Counting starts at 0 and each line ends with a line break, the last one included. With the
  // prefix "abc123 Fix src/a" and a count of 2 this gives "abc123 Fix src/a0" and "abc123 Fix
  // src/a1", so no two rows are equal and a lost or swapped one shows.
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(prefix) + std::to_string(i) + std::string(tail) + "\n";
  return out;
}

// Holds the digest beside its text, so that one test body serves functions for quite different
// commands.
struct DigestCase {
  // Becomes the last part of the test name, so it must be unique within its table and hold only
  // letters, digits and underscores. "EmptyText" can occur under both Rebase and Help because the
  // table's own name comes first.
  const char* name;
  // std::function accepts anything callable with a string_view whose result converts to a string,
  // so the rows do not depend on the exact signature of each digest.
  std::function<std::string(std::string_view)> digest;
  std::string input;
  std::string want;
};

// Without this GoogleTest would show a failing parameter as raw bytes, as it does for types it
// cannot print.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class DigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, Digests) { EXPECT_EQ(GetParam().digest(GetParam().input), GetParam().want); }

// The next two helpers must keep the same id and subject: the expected text is the input without
// its "* " column, and nothing else may differ.
std::string graph_lines(int count) { return numbered_lines("* abc123 Fix src/a", count); }
std::string cleaned_graph_lines(int count) { return numbered_lines("abc123 Fix src/a", count); }
// Takes off the last line break, which these digests do not put after their final row. The check
// for empty is needed because pop_back on an empty string is undefined behaviour.
std::string chop(std::string s) {
  if (!s.empty()) s.pop_back();
  return s;
}

// What decides is the number of lanes. With one lane the "* " column says nothing and goes; with a
// second lane the drawing carries the parentage and stays. That is why "* lonely", which has no
// subject, is dropped from a flat graph but kept between lanes. In kept drawings trailing spaces
// go and "*   1a2b3c4" shrinks to a single space. A row such as "| |" holds only rails and can go.
// Text without a graph line comes back whole, its final line break included.
INSTANTIATE_TEST_SUITE_P(
    Graph, DigestTest,
    ::testing::Values(
        DigestCase{"TenCommits", compress_log_graph, "git log --graph\n" + graph_lines(10),
                   "git log --graph\n" + chop(cleaned_graph_lines(10))},
        // A join line means a second lane: the drawing stays.
        DigestCase{"JoinKeepsTheDrawing", compress_log_graph, "git log --graph\n" + graph_lines(2) + "|/  \n",
                   "git log --graph\n" + graph_lines(2) + "|/"},
        // A long graph keeps every commit: each id and subject is a fact a reader may look for.
        DigestCase{"ThirtyCommitsAllKept", compress_log_graph, "git log --graph\n" + graph_lines(30),
                   "git log --graph\n" + chop(cleaned_graph_lines(30))},
        DigestCase{"LanesKeepEveryLine", compress_log_graph,
                   "git log --graph\n|\\  \n| * lonely\n* a1 Merge feature/x\nplain text line\n",
                   "git log --graph\n|\\\n| * lonely\n* a1 Merge feature/x\nplain text line"},
        // A graph of one lane loses its "*" columns only; a row without a subject is no commit.
        DigestCase{"OneLaneFlattened", compress_log_graph, "git log --graph\n* lonely\n* a1 Merge feature/x\n",
                   "git log --graph\na1 Merge feature/x"},
        // Without its command line the first row is a commit of its own, and
        // the log entry point knows the graph by it: no side branch is lost.
        DigestCase{"BareGraphKeepsItsFirstRow", compress_log_graph,
                   "*   1a2b3c4 Merge branch 'side'\n|\\  \n| * 5d6e7f8 Side change\n* | 9a8b7c6 Step 30\n|/  \n"
                   "* 0f1e2d3 Step 29\n",
                   "* 1a2b3c4 Merge branch 'side'\n|\\\n| * 5d6e7f8 Side change\n* | 9a8b7c6 Step 30\n|/\n"
                   "* 0f1e2d3 Step 29"},
        DigestCase{"BareGraphThroughTheLogEntryPoint", compact_git_log_enhanced,
                   "*   1a2b3c4 Merge branch 'side'\n|\\  \n| * 5d6e7f8 Side change\n* | 9a8b7c6 Step 30\n|/  \n"
                   "* 0f1e2d3 Step 29\n",
                   "* 1a2b3c4 Merge branch 'side'\n|\\\n| * 5d6e7f8 Side change\n* | 9a8b7c6 Step 30\n|/\n"
                   "* 0f1e2d3 Step 29"},
        // Rails that only run straight on say nothing the rows around them do not.
        DigestCase{"StraightRailsDropped", compress_log_graph,
                   "git log --graph --oneline\n* a1b2c3d Top\n| * b2c3d4e Side\n| |\n* | c3d4e5f Main\n",
                   "git log --graph --oneline\n* a1b2c3d Top\n| * b2c3d4e Side\n* | c3d4e5f Main"},
        DigestCase{"NoGraphLineUnchanged", compress_log_graph, "git log\ncommit a1\nAuthor: x\n",
                   "git log\ncommit a1\nAuthor: x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The count is read from the "# Rebase" comment, wherever it stands, and written directly under
// the first line. Lines starting with '#' are removed, indented ones too, and so are blank lines,
// while the indentation of a kept "pick" stays. No usable count means no summary: "five" is no
// number, 18446744073709551616 is 2^64 and thus one more than 64 unsigned bits can hold, and "(1
// command)" lacks the plural. A later comment without an opening parenthesis does not erase the 2
// already found.
INSTANTIATE_TEST_SUITE_P(
    Rebase, DigestTest,
    ::testing::Values(
        DigestCase{"CountedSummaryLine", compress_rebase_interactive,
                   "git rebase -i HEAD~5\n  pick a1 one\n\npick b2 two\n# Rebase x..y onto x (5 commands)\n"
                   "#\n# Commands:\n  # indented comment\n",
                   "git rebase -i HEAD~5\n[REBASE] 5 commits (interactive mode, help suppressed)\n  pick a1 one\n"
                   "pick b2 two"},
        DigestCase{"PlusSignIsRead", compress_rebase_interactive, "h\npick a\n# Rebase x (+3 commands)\n",
                   "h\n[REBASE] 3 commits (interactive mode, help suppressed)\npick a"},
        DigestCase{"CountThatIsNoNumber", compress_rebase_interactive, "h\npick a\n# Rebase x (five commands)\n",
                   "h\npick a"},
        DigestCase{"CountBeyondSixtyFourBits", compress_rebase_interactive,
                   "h\npick a\n# Rebase x (18446744073709551616 commands)\n", "h\npick a"},
        DigestCase{"SummaryWithoutParenthesisKeepsTheEarlierCount", compress_rebase_interactive,
                   "h\n# Rebase x (2 commands)\npick a\n# Rebase commands) later\n",
                   "h\n[REBASE] 2 commits (interactive mode, help suppressed)\npick a"},
        DigestCase{"SingularCommandGetsNoSummary", compress_rebase_interactive,
                   "h\npick a\n# Rebase x onto y (1 command)\n", "h\npick a"},
        DigestCase{"EmptyText", compress_rebase_interactive, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A shared root counts only if each path goes on after it with a boundary. "/srv/repos/app" is
// followed by a space, '-' or '/', but "main" and "mane" share just "/srv/repos/ma", which ends
// inside a name. The alias must also pay for its legend: for "/w/a" that line costs 17 characters
// with its line break, while "$P0" saves one character in each of two rows. The two accented names
// share the first byte of a two-byte character, and a cut there would leave broken UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Worktree, DigestTest,
    ::testing::Values(
        DigestCase{"SharedRootBecomesAlias", compact_git_worktree_for_ai,
                   "git worktree list\n/srv/repos/app          1a2b3c4 [main]\n"
                   "/srv/repos/app-hotfix   5d6e7f8 [hotfix]\n/srv/repos/app/review   9a8b7c6 (detached HEAD)\n",
                   "git worktree list\n[paths] $P0=/srv/repos/app\n$P0 1a2b3c4 [main]\n$P0-hotfix 5d6e7f8 [hotfix]\n"
                   "$P0/review 9a8b7c6 (detached HEAD)"},
        DigestCase{"RootEndingInsideANameIsNotUsed", compact_git_worktree_for_ai,
                   "git worktree list\n/srv/repos/main          1a2b3c4 [main]\n/srv/repos/mane          5d6e7f8 [mane]\n",
                   "git worktree list\n/srv/repos/main 1a2b3c4 [main]\n/srv/repos/mane 5d6e7f8 [mane]"},
        DigestCase{"ShortRootIsNotUsed", compact_git_worktree_for_ai, "git worktree list\n/w/a              1a2b3c4 [main]\n/w/a-b            5d6e7f8 [b]\n",
                   "git worktree list\n/w/a 1a2b3c4 [main]\n/w/a-b 5d6e7f8 [b]"},
        DigestCase{"SingleRowLongerAsAliasGivesTheInput", compact_git_worktree_for_ai,
                   "/home/me/project 1a2b3c4 [main]", "/home/me/project 1a2b3c4 [main]"},
        DigestCase{"RootNeverEndsInsideACharacter", compact_git_worktree_for_ai,
                   "git worktree list\n/srv/repos/caf\xc3\xa9          1a2b3c4 [main]\n/srv/repos/caf\xc3\xa8          5d6e7f8 [x]\n",
                   "git worktree list\n/srv/repos/caf\xc3\xa9 1a2b3c4 [main]\n/srv/repos/caf\xc3\xa8 5d6e7f8 [x]"},
        DigestCase{"NoRowGivesTheInputTrimmed", compact_git_worktree_for_ai, "  GIT Worktree LIST  \n\n",
                   "GIT Worktree LIST"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the selector and the colons right behind it are cut, so the colon in "fix: keep the colon"
// survives, and "stash@{12}::" loses both of its colons. A selector with no description leaves no
// row. One without its closing brace is not recognised and the line is kept as text. The header is
// written in lower case whatever the input had, and even when there was no input.
INSTANTIATE_TEST_SUITE_P(
    Stash, DigestTest,
    ::testing::Values(
        DigestCase{"DescriptionsUnderTheHeader", compact_git_stash_list_for_ai,
                   "Git Stash List\nstash@{0}: WIP on main: 1a2b3c4 fix: keep the colon\n\n"
                   "  stash@{12}:: On dev: spike\nstash@{1}:\nstash@{2 no brace\nsome other line  \n",
                   "git stash list\nWIP on main: 1a2b3c4 fix: keep the colon\nOn dev: spike\nstash@{2 no brace\n"
                   "some other line"},
        DigestCase{"EmptyTextStillHasTheHeader", compact_git_stash_list_for_ai, "", "git stash list"}),
    [](const auto& info) { return std::string(info.param.name); });

// Indented lines after "usage:" are joined to it until "or:" starts the next form. Further down,
// three blank lines become one, and an option line loses its indentation and its padding, but a
// line that starts with a tab keeps its inner spaces. Blank lines at the top leave one empty first
// line. With a capital "Usage:" the two lines stay apart.
INSTANTIATE_TEST_SUITE_P(
    Help, DigestTest,
    ::testing::Values(
        DigestCase{"UsageJoinedOptionsCompacted", compact_git_help_for_ai,
                   "usage: git tag [-a | -s] <tagname>\n        [-m <msg>]\n        <commit>\n   or: git tag -d\n"
                   "\n\n\n    -l, --list            list tag names   \n\tTabbed  line\n",
                   "usage: git tag [-a | -s] <tagname> [-m <msg>] <commit>\nor: git tag -d\n\n"
                   "-l, --list list tag names\n\tTabbed  line"},
        DigestCase{"BlankTopLeavesAnEmptyFirstLine", compact_git_help_for_ai, "\n  \nNAME\n", "\nNAME"},
        DigestCase{"UsageMustBeLowerCase", compact_git_help_for_ai, "Usage: x\n[y]\n", "Usage: x\n[y]"},
        DigestCase{"EmptyText", compact_git_help_for_ai, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Both passes return the input when nothing would be left, so a text of comments or bare commands
// does not turn into an empty result. They end each kept line with a line break, also where the
// input had none: "pick b2 two" gains one. The tag pass drops a line only if it is the bare
// command, in any case and with any surrounding spaces; "git tag -l" and "git tag v1.0" carry more
// and stay. A carriage return at the line's end is removed.
INSTANTIATE_TEST_SUITE_P(
    Passes, DigestTest,
    ::testing::Values(
        DigestCase{"TodoDropsCommentsKeepsBlanks", compact_git_rebase_todo_for_ai,
                   "pick a1 one\n  # note\n\npick b2 two", "pick a1 one\n\npick b2 two\n"},
        DigestCase{"TodoOnlyCommentsUnchanged", compact_git_rebase_todo_for_ai, "# a\n# b\n", "# a\n# b\n"},
        DigestCase{"TagDropsBareCommandInAnyCase", compact_redundant_git_tag_commands_for_ai,
                   "git tag\n  GIT TAG  \ngit tag -l\ngit tag v1.0\nv1.0\r\n", "git tag -l\ngit tag v1.0\nv1.0\n"},
        DigestCase{"TagOnlyCommandsUnchanged", compact_redundant_git_tag_commands_for_ai, "git tag\n", "git tag\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Real git output, made by make_fixtures.sh in the sample directory.

TEST(GitSampleTest, GraphLogKeepsAllEighteenCommitsAndItsLanes) {
  // The merge's second parent stays in the lane to its right and the branch
  // joins where it forked: a flat list of rows would lose both.
  EXPECT_EQ(compress_log_graph(sample("log_graph.txt")),
            "git log --graph --oneline\n"
            "* 2c39ed1 Merge branch 'feature/parser'\n"
            "|\\\n"
            "| * d5c57ed Parser part 3\n"
            "| * 84f4cf2 Parser part 2\n"
            "| * 6b86be5 Parser part 1\n"
            "* | 8de6d8d Document the build\n"
            "|/\n"
            "* bbb1892 Engine step 12: tighten src/core/engine.rs\n"
            "* a1cff18 Engine step 11: tighten src/core/engine.rs\n"
            "* a09490d Engine step 10: tighten src/core/engine.rs\n"
            "* 705d6d1 Engine step 9: tighten src/core/engine.rs\n"
            "* 89cb9cc Engine step 8: tighten src/core/engine.rs\n"
            "* 73f56d7 Engine step 7: tighten src/core/engine.rs\n"
            "* 38c2a7c Engine step 6: tighten src/core/engine.rs\n"
            "* 80723c1 Engine step 5: tighten src/core/engine.rs\n"
            "* c928bc0 Engine step 4: tighten src/core/engine.rs\n"
            "* 0c7d614 Engine step 3: tighten src/core/engine.rs\n"
            "* ed7dfdc Engine step 2: tighten src/core/engine.rs\n"
            "* fef5e2d Engine step 1: tighten src/core/engine.rs\n"
            "* b68127d Add the engine skeleton");
}

// HEAD~5 and the count of 7 do not conflict. Going by the ids in the graph above, five
// first-parent steps back from the merge leave out 705d6d1 and older, so four engine and build
// commits remain, and the merged branch adds three. The digest takes the number from the text and
// does not derive it from the command.
TEST(GitSampleTest, RebaseTodoOfSevenCommands) {
  EXPECT_EQ(compress_rebase_interactive(sample("rebase_todo.txt")),
            "git rebase -i HEAD~5\n"
            "[REBASE] 7 commits (interactive mode, help suppressed)\n"
            "pick a09490d Engine step 10: tighten src/core/engine.rs\n"
            "pick a1cff18 Engine step 11: tighten src/core/engine.rs\n"
            "pick bbb1892 Engine step 12: tighten src/core/engine.rs\n"
            "pick 8de6d8d Document the build\n"
            "pick 6b86be5 Parser part 1\n"
            "pick 84f4cf2 Parser part 2\n"
            "pick d5c57ed Parser part 3");
  // The same sample through the simpler pass, which removes comments but writes no summary. No '#'
  // may remain anywhere in the result.
  const std::string todo = compact_git_rebase_todo_for_ai(sample("rebase_todo.txt"));
  EXPECT_EQ(todo.find('#'), std::string::npos);
  // The second line break is the blank line that stood between the last command and the comments.
  // This pass keeps blank lines, while the interactive digest above drops them.
  EXPECT_TRUE(todo.ends_with("pick d5c57ed Parser part 3\n\n"));
}

// Adds '_' to the boundaries a shared root may end at: "project_review" becomes "$P0_review", next
// to "-hotfix" and the bare root.
TEST(GitSampleTest, WorktreeListUnderOneParent) {
  EXPECT_EQ(compact_git_worktree_for_ai(sample("worktree_list.txt")),
            "git worktree list\n"
            "[paths] $P0=/home/ada/work/project\n"
            "$P0 2c39ed1 [main]\n"
            "$P0-hotfix 2c39ed1 [hotfix]\n"
            "$P0_review d5c57ed [feature/parser]");
}

// The second stash has a colon in its own message, "engine: half-done retry loop", which must
// survive the removal of the selector.
TEST(GitSampleTest, StashList) {
  EXPECT_EQ(compact_git_stash_list_for_ai(sample("stash_list.txt")),
            "git stash list\n"
            "WIP on main: 2c39ed1 Merge branch 'feature/parser'\n"
            "On main: engine: half-done retry loop");
}

// Help pages are long, so the first is compared by its opening only, and the second by one line
// and by general properties.
TEST(GitSampleTest, HelpPages) {
  const std::string git_help = compact_git_help_for_ai(sample("help_git.txt"));
  // The usage text has to arrive as one line up to "[<args>]", with a single blank line before the
  // first heading. The whole result is printed on failure, since starts_with alone would only
  // report false.
  EXPECT_TRUE(git_help.starts_with(
      "git -h\nusage: git [-v | --version] [-h | --help] [-C <path>] [-c <name>=<value>] [--exec-path[=<path>]] "
      "[--html-path] [--man-path] [--info-path] [-p | --paginate | -P | --no-pager] [--no-replace-objects] [--bare] "
      "[--git-dir=<path>] [--work-tree=<path>] [--namespace=<name>] [--super-prefix=<path>] "
      "[--config-env=<name>=<envvar>] <command> [<args>]\n\n"
      "These are common Git commands used in various situations:\n\n"
      "start a working area (see also: git help tutorial)\n"
      "clone Clone a repository into a new directory\n"))
      << git_help;
  const std::string stash_help = compact_git_help_for_ai(sample("help_stash.txt"));
  // The line breaks on both sides are part of the search: an "or:" form must stand on a line of
  // its own at the left margin and not be joined to the form before it.
  EXPECT_NE(stash_help.find("\nor: git stash drop [-q | --quiet] [<stash>]\n"), std::string::npos) << stash_help;
  EXPECT_FALSE(stash_help.ends_with("\n"));
  EXPECT_LT(stash_help.size(), sample("help_stash.txt").size());
}

// The tree builder belongs to another module and differs from the digests: its result ends with a
// line break. Directories come before files on the same level, so "io" is listed ahead of
// "engine.rs", and the status letters move from the front of the path to the file name.
TEST(GitSampleTest, ShortStatusBecomesATree) {
  EXPECT_EQ(tree_restructure::restructure_as_tree(sample("status_short.txt"), {}),
            "git status --short\n"
            "\u2514\u2500 src\n"
            "   \u251c\u2500 core\n"
            "   \u2502  \u251c\u2500 io\n"
            "   \u2502  \u2502  \u2514\u2500 A reader.rs\n"
            "   \u2502  \u251c\u2500 M engine.rs\n"
            "   \u2502  \u2514\u2500 ?? scratch.rs\n"
            "   \u2514\u2500 util\n"
            "      \u251c\u2500 A fmt.rs\n"
            "      \u2514\u2500 D parse.rs\n");
}

TEST(DigestHostileTest, HugeBinaryAndTruncatedInputsFinish) {
  // 8 << 20 makes one line of 8 MiB without a space. A pass that rescans the line from each
  // position would not finish in reasonable time.
  std::string hostile = "git reflog\n" + std::string(8 << 20, 'x') + "\n";
  // The explicit length is needed because the first byte is zero; built from the plain pointer the
  // string would be empty. No line break follows, so the first row of the loop below continues
  // this line.
  hostile += std::string("\x00\xff\xfe HEAD@{ * | / \\ stash@{", 25);
  // 50,000 rows that mix a graph star, a reflog selector and a '#', so that several digests find
  // something of their own in the same text.
  for (int i = 0; i < 50000; ++i) hostile += "  * a" + std::to_string(i) + " HEAD@{" + std::to_string(i) + "} # x\n";
  // Ends the text inside an open bracket and without a line break, as output that was cut off
  // would.
  hostile += "usage: [";
  const auto start = std::chrono::steady_clock::now();
  // A loop over a braced list needs one common type, so these seven functions must share exactly
  // the same signature. One that differs has to be tested separately or wrapped.
  for (const auto& digest : {compress_log_graph, compress_rebase_interactive,
                             compact_git_worktree_for_ai, compact_git_stash_list_for_ai, compact_git_help_for_ai,
                             compact_git_rebase_todo_for_ai, compact_redundant_git_tag_commands_for_ai}) {
    const std::string got = digest(hostile);
    // What each digest makes of this text is left open, but losing all of it would be wrong, as it
    // holds thousands of ordinary rows.
    EXPECT_FALSE(got.empty());
  }
  // One limit covers all seven calls together. It is generous, so a slow machine passes, while
  // work that grows with the square of the input does not. The steady clock cannot be moved by a
  // change of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Three rows in a row with the same ref and numbers rising by one are enough to replace their
// selectors with one legend line.
TEST(ReflogSelectorsTest, CountingRunsNameTheirSelectorsOnce) {
  // The fourth case shows both sides: main@{5} and main@{6} are only two and keep their selectors,
  // and the "note" line ends that run although 7 would follow. Rows 7 to 9 then form a run of
  // their own, with the legend directly above them and not at the top. In the second case 0, 2, 3
  // leaves just 2 and 3 in sequence, which is too short.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"git reflog\nab12cd3 HEAD@{0}: commit: b\nab12cd4 HEAD@{1}: commit: a\n9f8e7d6 HEAD@{2}: reset: moving to x\n",
       "git reflog\n[REFLOG] HEAD@{0..2}, one per row\nab12cd3 commit: b\nab12cd4 commit: a\n9f8e7d6 reset: moving to x\n"},
      // A run that skips a number, changes ref or is too short keeps every selector.
      {"ab12cd3 HEAD@{0}: a\nab12cd4 HEAD@{2}: b\nab12cd5 HEAD@{3}: c",
       "ab12cd3 HEAD@{0}: a\nab12cd4 HEAD@{2}: b\nab12cd5 HEAD@{3}: c"},
      {"ab12cd3 HEAD@{0}: a\nab12cd4 main@{1}: b\nab12cd5 HEAD@{2}: c",
       "ab12cd3 HEAD@{0}: a\nab12cd4 main@{1}: b\nab12cd5 HEAD@{2}: c"},
      {"ab12cd3 main@{5}: a\nab12cd4 main@{6}: b\nnote\nab12cd5 main@{7}: c\nab12cd6 main@{8}: d\nab12cd7 main@{9}: e",
       "ab12cd3 main@{5}: a\nab12cd4 main@{6}: b\nnote\n[REFLOG] main@{7..9}, one per row\nab12cd5 c\nab12cd6 d\nab12cd7 e"},
      // Dated selectors are no count.
      {"ab12cd3 HEAD@{2024-01-05}: a\nab12cd4 HEAD@{2024-01-04}: b\nab12cd5 HEAD@{2024-01-03}: c",
       "ab12cd3 HEAD@{2024-01-05}: a\nab12cd4 HEAD@{2024-01-04}: b\nab12cd5 HEAD@{2024-01-03}: c"},
  };
  for (const auto& [input, want] : cases) {
    // These cases have no names, so the input itself is attached to a failure message. As
    // EXPECT_EQ does not stop the loop, several failures can appear in one run.
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(number_reflog_selectors_once(input), want);
  }
}

}  // namespace
}  // namespace brevitron::vcs_git
