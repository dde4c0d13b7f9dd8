/*
 * Checks the functions that take a block of git output as text and return a shorter text: the
 * router for less common commands and the entry points for stash, diff, status, log and rebase.
 * Many expected values are computed by calling the narrower compactor or the parser on the same
 * input, so those cases pin which path was taken and not its wording. Tests that depend on routing
 * hold a ScopedRouteCapabilities object until the test body ends.
 */
#include "plugins/vcs_git_plugin/git_compact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "plugins/vcs_git_plugin/digests.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_test_support.hpp"

namespace brevitron::vcs_git {
namespace {

using testing::sample;

// Without this route the router returns rm output unchanged, so a test that expects a command
// parser to run must install it first.
RunRouteCapability git_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"git"};
  return route;
}

struct CompactCase {
  const char* name;
  std::string input;
  std::string want;
};

// Takes a plain function pointer, so a lambda with captures does not fit. The comparison is exact,
// final newline included.
void expect_all(std::string (*compact)(std::string_view), const std::vector<CompactCase>& cases) {
  for (const CompactCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(c.input), c.want);
  }
}

TEST(GitRouterTest, PicksTheCompactorByTheFirstWord) {
  const ScopedRouteCapabilities scope({git_route()});
  const std::string help = sample("digests/help_git.txt");
  const std::string rm = sample("rm.txt");
  // The help cases show how loosely help is recognised: capitals match, a bare "git" counts, and
  // "git helpful" matches by prefix. "git log" has its own entry point and comes back untouched
  // here. For grep the blank lines and the final newline go, but the blanks at both ends of a
  // match line stay, because they belong to the matched source text.
  expect_all(
      compact_git_other_for_ai,
      {
          {"Empty", "", ""},
          {"AllBlank", "\n  \n", "\n  \n"},
          {"HelpInCapitals", "GIT --HELP\nusage: git\n\n\n  x\n",
           compact_git_help_for_ai("GIT --HELP\nusage: git\n\n\n  x\n")},
          {"BareGit", "git\nusage: git\n", compact_git_help_for_ai("git\nusage: git\n")},
          {"HelpPrefixWithoutBlank", "git helpful\nx\n", compact_git_help_for_ai("git helpful\nx\n")},
          {"HelpSample", help, compact_git_help_for_ai(help)},
          {"Rm", rm, process_parser(GitRmParser{}, rm)},
          {"LogNotInTheTable", "git log\ncommit abc\n", "git log\ncommit abc\n"},
          {"NotGit", "hg rm x\nremoving x\n", "hg rm x\nremoving x\n"},
          {"Worktree", sample("digests/worktree_list.txt"),
           compact_git_worktree_for_ai(sample("digests/worktree_list.txt"))},
          {"Grep", "git grep -n TODO\n\nsrc/a.rs:3:  // TODO one\n\n  src/b.rs:9: TODO two  \ngit grep -n TODO\n",
           "git grep -n TODO\nsrc/a.rs:3:  // TODO one\n  src/b.rs:9: TODO two  \ngit grep -n TODO"},
      });
}

TEST(GitRouterTest, WithoutAVcsRouteOnlyHelpIsCompacted) {
  // With an empty route list rm output must survive byte for byte, while help is still found, so
  // the help check cannot depend on the route.
  const ScopedRouteCapabilities scope({});
  const std::string rm = sample("rm.txt");
  EXPECT_EQ(compact_git_other_for_ai(rm), rm);
  EXPECT_EQ(compact_git_other_for_ai("git -h\nusage: git\n\n\nx\n"),
            compact_git_help_for_ai("git -h\nusage: git\n\n\nx\n"));
}

TEST(GitCompactorsTest, StashListAnywhereInTheBlock) {
  const std::string list = sample("digests/stash_list.txt");
  EXPECT_EQ(compact_git_stash_for_ai(list), compact_git_stash_list_for_ai(list));
  // The list command sits on the second line, padded and in mixed case, and still selects the list
  // compactor over GitStashParser.
  const std::string buried = "Saved working directory\n   GIT Stash LIST  \nstash@{0}: WIP on main: 2c39ed1 x\n";
  EXPECT_EQ(compact_git_stash_for_ai(buried), compact_git_stash_list_for_ai(buried));
  const std::string pop = sample("stash_pop.txt");
  EXPECT_EQ(compact_git_stash_for_ai(pop), process_parser(GitStashParser{}, pop));
}

TEST(GitCompactorsTest, DiffTreeOnlyForNameListingsOnTheFirstLine) {
  const std::string names = "src/core/a.rs\nsrc/core/b.rs\nsrc/util/c.rs\nsrc/util/d.rs\n";
  const std::string parsed_first = process_parser(GitDiffParser{}, "git diff --NAME-STATUS\n" + names);
  // Inequality shows only that the parser's plain result was not used; the layout of the tree is
  // left open.
  EXPECT_NE(compact_git_diff_for_ai("git diff --NAME-STATUS\n" + names), parsed_first);
  // The leading newline pushes the command to the second line, where the option is not looked for,
  // so the same names go through the parser.
  const std::string second_line = "\ngit diff --name-only\n" + names;
  EXPECT_EQ(compact_git_diff_for_ai(second_line), process_parser(GitDiffParser{}, second_line));
}

TEST(GitCompactorsTest, StatusTreeFromFourPathsUnderOneRoot) {
  // Three files of one status in one directory read cheapest as one group.
  const std::string three = "git status -s\n M src/a.rs\n M src/b.rs\n M src/c.rs\n";
  // The unstaged status " M" is written ".M", which keeps the empty index column visible, and the
  // directory is named once for its three files.
  EXPECT_EQ(compact_git_status_for_ai(three), "git status -s\n.M src/: a.rs b.rs c.rs");
  // The fourth path lies in src/d, so the four share the root src but no longer one directory.
  const std::string four = three + " M src/d/e.rs\n";
  const std::string tree = compact_git_status_for_ai(four);
  EXPECT_NE(tree, process_parser(GitStatusParser{}, four));
  EXPECT_NE(tree.find("src"), std::string::npos);
}

TEST(GitCompactorsTest, ShortStatusThatFoldsNothingStaysAsWritten) {
  // Rewritten a line at a time the short format reads no cheaper, and its
  // branch line costs a token more: it comes back as written.
  const std::string kept[] = {
      "$ git status -sb\n## main...origin/main\n M CMakeLists.txt\n M README.md\nA  scratch.txt\n",
      "## topic\n M lib/core/a.py\n?? notes.txt\n",
      "git status -s\nD  docs/README.md\n M src/core/main.c\n",
  };
  // The inputs cover a "$ " prompt, a block without any command line, and a plain command.
  // Equality includes the leading blank of " M" and the final newline.
  for (const std::string& text : kept) EXPECT_EQ(compact_git_status_for_ai(text), text);
  // A long status is no short one: its lines are still rewritten.
  const std::string long_form = "git status\nOn branch main\nChanges not staged for commit:\n\tmodified:   a.c\n";
  EXPECT_NE(compact_git_status_for_ai(long_form), long_form);
}

TEST(GitCompactorsTest, LogEntryPointDigestsAndNeverExpands) {
  const std::string graph = sample("digests/log_graph.txt");
  // Every commit of a graph and every entry of a reflog keeps its row; a
  // graph of two lanes keeps the fork and the join of its side branch.
  const std::string graphed = compact_git_log_enhanced(graph);
  EXPECT_EQ(std::count(graphed.begin(), graphed.end(), '\n'), 20) << graphed;
  EXPECT_NE(graphed.find("* b68127d Add the engine skeleton"), std::string::npos) << graphed;
  EXPECT_NE(graphed.find("|\\\n| * d5c57ed Parser part 3\n"), std::string::npos) << graphed;
  const std::string reflog = sample("digests/reflog.txt");
  // One line above the heading, the heading itself and 28 rows make 30 lines, joined by 29
  // newlines.
  const std::string shortened = compact_git_log_enhanced(reflog);
  // The 28 selectors count up from HEAD@{0}: they are named once, above the rows.
  EXPECT_EQ(std::count(shortened.begin(), shortened.end(), '\n'), 29) << shortened;
  EXPECT_NE(shortened.find("\n[REFLOG] HEAD@{0..27}, one per row\n2c39ed1 co:"), std::string::npos) << shortened;
  // The range in the heading is spelled "HEAD@{0..27}", so this search can hit only a selector
  // left on a row.
  EXPECT_EQ(shortened.find("HEAD@{1}"), std::string::npos) << shortened;
  // "--graph" wins over "reflog" on the same line.
  const std::string both = "git reflog --graph\n* a1b2c3d first commit\n* b2c3d4e second commit\n";
  // The marks of this single-lane graph do not survive in front of the hashes, unlike those of the
  // two-lane graph above.
  EXPECT_EQ(compact_git_log_enhanced(both).find("* a1b2c3d"), std::string::npos);
  for (const char* name : {"log_full.txt", "log_oneline.txt", "log_stat.txt", "reflog.txt", "shortlog.txt"}) {
    SCOPED_TRACE(name);
    const std::string raw = sample(name);
    // Equality is allowed, since a log that cannot be shortened may come back as it was.
    EXPECT_LE(compact_git_log_enhanced(raw).size(), raw.size());
  }
}

// A message's lines that read like a header field, a removed line, a graph
// mark or another commit are the author's words: the commit keeps its author.
TEST(GitCompactorsTest, LogMessageLinesAreNeverFields) {
  // The first message holds four misleading lines. Only their four-space indent sets them apart
  // from the real header lines, which start in the first column.
  const std::string raw =
      "commit 0a1b2c3d4e5f60718293a4b5c6d7e8f901234567\nAuthor: Ann Lee <ann@example.com>\n"
      "Date:   Mon Jan 15 10:30:45 2024 +0000\n\n    Fix the reader\n\n    Author: Bob Quoted\n"
      "    - dropped the old reader\n    * item @ here\n    commit 1234567890abcdef\n\n"
      "commit 1b2c3d4e5f60718293a4b5c6d7e8f90123456789\nAuthor: Cy Doe <cy@example.com>\n"
      "Date:   Sun Jan 14 10:30:45 2024 +0000\n\n    Start\n";
  const std::string out = compact_git_log_enhanced(raw);
  for (const char* fact : {"Author: Bob Quoted", "- dropped the old reader", "* item @ here", "commit 1234567890abcdef",
                           "Ann Lee", "Cy Doe", "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", "Start"}) {
    EXPECT_NE(out.find(fact), std::string::npos) << fact << "\n" << out;
  }
  // The quoted line has no address, so one behind this name could only come from another line.
  EXPECT_EQ(out.find("Bob Quoted <"), std::string::npos) << out;
}

TEST(GitCompactorsTest, LogPassesRunOnlyWhenTheParserChangedSomething) {
  // The leading blanks and the final newline are part of the check, as a later pass could trim
  // them.
  const std::string untouched = "  # not a commit\n";
  EXPECT_EQ(compact_git_log_for_ai(untouched), untouched);
}

TEST(GitCompactorsTest, InteractiveRebaseNeverExpands) {
  const std::string todo = sample("digests/rebase_todo.txt");
  const std::string out = compact_git_rebase_enhanced(todo);
  EXPECT_LE(out.size(), todo.size());
  EXPECT_NE(out.find("[REBASE] 7"), std::string::npos);
  // A block of one character cannot get shorter and must be returned as it is.
  EXPECT_EQ(compact_git_rebase_enhanced("x"), "x");
}

TEST(GitCompactorsTest, HostileInputsReturn) {
  const ScopedRouteCapabilities scope({git_route()});
  // One line of 1,048,576 letters is followed by bytes that are not valid UTF-8.
  const std::string huge = "git grep x\n" + std::string(1 << 20, 'a') + "\n\xff\xfe\x00 binary\n";
  for (auto* compact :
       {compact_git_other_for_ai, compact_git_status_for_ai, compact_git_diff_for_ai, compact_git_log_enhanced,
        compact_git_rebase_enhanced, compact_git_show_for_ai, compact_git_blame_for_ai, compact_git_checkout_for_ai}) {
    EXPECT_FALSE(compact(huge).empty());
    // The input stops after "commit", with no hash and no newline. Calling twice checks that the
    // result depends on the input alone.
    EXPECT_EQ(compact("git log\ncommit"), compact("git log\ncommit"));
  }
}

}  // namespace
}  // namespace brevitron::vcs_git
